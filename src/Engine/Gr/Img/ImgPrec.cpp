/*
 * Fills one table at compile time with the EQ_UP and EQ_DN conversions of channel values between
 * 4, 5, 6 and 8 bits, so that pixel code can look them up. Each conversion has its own section,
 * indexed by an IMG_PREC_ offset plus the source value. During static initialisation the table is
 * compared again with the same formulas.
 */
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

constexpr std::array<uint32_t, IMG_PREC_ENTRIES> BuildPrecTable() {
    std::array<uint32_t, IMG_PREC_ENTRIES> table{};
    for (uint32_t a = 0; a < 16; ++a) {
        table[IMG_PREC_UP_5_4 + a] = EQ_UP(5, 4, a);
        table[IMG_PREC_UP_6_4 + a] = EQ_UP(6, 4, a);
        table[IMG_PREC_UP_8_4 + a] = EQ_UP(8, 4, a);
    }
    for (uint32_t a = 0; a < 32; ++a) {
        table[IMG_PREC_DN_4_5 + a] = EQ_DN(4, 5, a);
        table[IMG_PREC_UP_6_5 + a] = EQ_UP(6, 5, a);
        table[IMG_PREC_UP_8_5 + a] = EQ_UP(8, 5, a);
    }
    for (uint32_t a = 0; a < 64; ++a) {
        table[IMG_PREC_DN_4_6 + a] = EQ_DN(4, 6, a);
        table[IMG_PREC_DN_5_6 + a] = EQ_DN(5, 6, a);
        table[IMG_PREC_UP_8_6 + a] = EQ_UP(8, 6, a);
    }
    for (uint32_t a = 0; a < 256; ++a) {
        table[IMG_PREC_DN_4_8 + a] = EQ_DN(4, 8, a);
        table[IMG_PREC_DN_5_8 + a] = EQ_DN(5, 8, a);
        table[IMG_PREC_DN_6_8 + a] = EQ_DN(6, 8, a);
    }
    return table;
}

// Runs as a dynamic initialiser, by which time the constant-initialised table below is already in
// place.
[[maybe_unused]] const bool s_precTableChecked = (ImgPrecCheckTable(), true);

} // namespace

// constinit makes the build fail unless the table is a compile-time constant, so static
// initialisers in other files can read it whatever order they run in.
constinit const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable = BuildPrecTable();

void ImgPrecCheckTable() {
    IImg::CheckPrecTable(g_imgPrecTable);
}

// The parameter carries the table's name so that a failure names the entry and its rule.
void IImg::CheckPrecTable(const std::array<uint32_t, IMG_PREC_ENTRIES>& g_imgPrecTable) {
    // A running offset stands in for the section constants, so the check also covers the layout:
    // sections must follow one another without gaps in this order. The first four start at 0, 16,
    // 32 and 48, and the last ends at 1104.
    unsigned offset = 0;
    for (uint32_t a = 0; a < 16; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_UP(5, 4, a));
    for (uint32_t a = 0; a < 16; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_UP(6, 4, a));
    for (uint32_t a = 0; a < 16; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_UP(8, 4, a));
    for (uint32_t a = 0; a < 32; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_DN(4, 5, a));
    for (uint32_t a = 0; a < 32; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_UP(6, 5, a));
    for (uint32_t a = 0; a < 32; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_UP(8, 5, a));
    for (uint32_t a = 0; a < 64; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_DN(4, 6, a));
    for (uint32_t a = 0; a < 64; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_DN(5, 6, a));
    for (uint32_t a = 0; a < 64; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_UP(8, 6, a));
    for (uint32_t a = 0; a < 256; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_DN(4, 8, a));
    for (uint32_t a = 0; a < 256; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_DN(5, 8, a));
    for (uint32_t a = 0; a < 256; ++a, ++offset)
        ASSERT(g_imgPrecTable[offset] == EQ_DN(6, 8, a));
}
