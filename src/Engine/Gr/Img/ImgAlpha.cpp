#include "Engine/Gr/Img/ImgLocal.h"

namespace {

using AlphaBlendTable = std::array<std::array<uint8_t, 256>, 16>;

// Rows 0 to 7 round v x a / 15; rows 8 to 15 are their complements, so row a plus row 15 - a gives v.
constexpr AlphaBlendTable BuildAlphaBlendTable() {
    AlphaBlendTable table{};
    for (unsigned alpha = 0; alpha < 8; ++alpha) {
        for (unsigned value = 0; value < 256; ++value) {
            table[alpha][value] = (uint8_t)((value * alpha + 0x8) / 0xf);
            table[0xf - alpha][value] = (uint8_t)(value - table[alpha][value]);
        }
    }
    return table;
}

constexpr std::array<uint32_t, 16> BuildAlphaExpandTable() {
    std::array<uint32_t, 16> table{};
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        table[alpha] = 0x11000000 * alpha;
    return table;
}

[[maybe_unused]] const bool s_alphaTablesChecked = (ImgAlphaCheckTables(), true);

} // namespace

constinit const AlphaBlendTable g_alphaBlendTable = BuildAlphaBlendTable();
constinit const std::array<uint32_t, 16> g_alphaExpandTable = BuildAlphaExpandTable();

void ImgAlphaCheckTables() {
    IImg::CheckAlphaTables(g_alphaBlendTable);
    IImg::CheckAlphaExpandTable(g_alphaExpandTable);
}

// The parameter carries the table's name so that a failure names the entry and its rule.
void IImg::CheckAlphaTables(const AlphaBlendTable& g_alphaBlendTable) {
    for (unsigned alpha = 0; alpha < 8; ++alpha) {
        for (unsigned value = 0; value < 256; ++value) {
            ASSERT(g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf);
            ASSERT(g_alphaBlendTable[0xf - alpha][value] == value - g_alphaBlendTable[alpha][value]);
        }
    }
}

void IImg::CheckAlphaExpandTable(const std::array<uint32_t, 16>& g_alphaExpandTable) {
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        ASSERT(g_alphaExpandTable[alpha] == 0x11000000 * alpha);
}
