/*
 * Builds, for a palette of 256 ARGB entries, a table that turns a 16-bit 5-6-5 colour straight
 * into the index of a close palette entry. Entries of enough alpha are first sorted into
 * overlapping cells of the colour cube, and cells left empty borrow the entry nearest their
 * centre. A colour then searches the list of one cell rather than the whole palette. The lists
 * live in a scratch block freed before the table is returned; the table belongs to the caller, who
 * hands it to ImgPalFreeInverse.
 */
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

// The colour cube is covered by 15 x 15 x 15 overlapping cells; cell k of a channel spans 16k to 16k + 31.
constexpr int CELLS = 15;
constexpr unsigned CELL_COUNT = CELLS * CELLS * CELLS;
constexpr unsigned MAX_NODES = 256 * 8 + CELL_COUNT; // a candidate joins at most 2 x 2 x 2 cells
// MAX_NODES is 2048 + 3375 = 5423, so no node's position can equal this end mark and 16 bits
// suffice for the links.
constexpr uint16_t NO_NODE = 0xffff;
constexpr unsigned OPAQUE_ALPHA = 128;

struct CellNode {
    uint16_t next;
    uint8_t index;
};

struct InverseScratch {
    uint16_t heads[CELL_COUNT];
    CellNode nodes[MAX_NODES];
    unsigned nodeCount;
};

// Squared channel difference, indexed by a - b + 255.
constexpr std::array<uint32_t, 511> BuildSquares() {
    std::array<uint32_t, 511> squares{};
    for (int diff = -255; diff <= 255; ++diff)
        squares[diff + 255] = (uint32_t)(diff * diff);
    return squares;
}
constexpr std::array<uint32_t, 511> s_squares = BuildSquares();

// r, g and b must lie in 0 to 255, or the index leaves the 511 squares.
uint32_t Distance(int r, int g, int b, uint32_t colour) {
    return s_squares[r - (int)((colour >> 16) & 0xff) + 255] + s_squares[g - (int)((colour >> 8) & 0xff) + 255] +
           s_squares[b - (int)(colour & 0xff) + 255];
}

unsigned CellIndex(int kr, int kg, int kb) {
    return (unsigned)((kr * CELLS + kg) * CELLS + kb);
}

// Prepending keeps a list in descending palette order when candidates arrive in ascending order.
void Prepend(InverseScratch* scratch, unsigned cell, unsigned index) {
    CellNode& node = scratch->nodes[scratch->nodeCount];
    node.next = scratch->heads[cell];
    node.index = (uint8_t)index;
    scratch->heads[cell] = (uint16_t)scratch->nodeCount++;
}

int ClampCell(int cell) {
    return cell < 0 ? 0 : cell >= CELLS ? CELLS - 1 : cell;
}

} // namespace

bool ImgPaletteHasAlpha(const uint32_t* palette) {
    for (unsigned index = 0; index < 256; ++index) {
        if ((palette[index] >> 24) != 0xff) return true;
    }
    return false;
}

uint8_t* ImgPalCreateInverse(const uint32_t* palette) {
    uint8_t* inverse = (uint8_t*)MemAlloc(IMG_PAL_INVERSE_BYTES, 0, __FILE__, __LINE__);
    unsigned transparent = 0;
    // The lowest alpha wins, and the strict comparison keeps the lowest index among equals.
    for (unsigned index = 1; index < 256; ++index) {
        if ((palette[index] >> 24) < (palette[transparent] >> 24)) transparent = index;
    }
    inverse[IMG_PAL_INVERSE_TRANSPARENT] = (uint8_t)transparent;

    InverseScratch* scratch = (InverseScratch*)MemAlloc(sizeof(InverseScratch), 0, __FILE__, __LINE__);
    for (uint16_t& head : scratch->heads)
        head = NO_NODE;
    scratch->nodeCount = 0;
    unsigned candidates = 0;
    for (unsigned index = 0; index < 256; ++index) {
        uint32_t colour = palette[index];
        if ((colour >> 24) < OPAQUE_ALPHA) continue;
        ++candidates;
        int r = (int)((colour >> 16) & 0xff) / 16, g = (int)((colour >> 8) & 0xff) / 16, b = (int)(colour & 0xff) / 16;
        // A channel value v lies in cells v / 16 - 1 and v / 16: 100 gives 6, so cells 5 (80 to
        // 111) and 6 (96 to 127). At the ends clamping merges the two, so 5 joins cell 0 alone and
        // 250 cell 14 alone, and no entry enters a cell twice.
        for (int kr = ClampCell(r - 1); kr <= ClampCell(r); ++kr) {
            for (int kg = ClampCell(g - 1); kg <= ClampCell(g); ++kg) {
                for (int kb = ClampCell(b - 1); kb <= ClampCell(b); ++kb)
                    Prepend(scratch, CellIndex(kr, kg, kb), index);
            }
        }
    }

    // Without this exit the fill below would put entry 0 into each cell, whatever its alpha.
    if (!candidates) {
        // No entry is opaque enough to stand for a colour: every colour takes the transparent entry.
        MemSet(inverse, transparent, 65536);
        MemFree(scratch);
        return inverse;
    }

    // After this pass no list is empty, so the lookup below always finds an entry.
    for (int kr = 0; kr < CELLS; ++kr) {
        for (int kg = 0; kg < CELLS; ++kg) {
            for (int kb = 0; kb < CELLS; ++kb) {
                unsigned cell = CellIndex(kr, kg, kb);
                if (scratch->heads[cell] != NO_NODE) continue;
                // An empty cell takes the candidate nearest its centre; ties go to the higher index.
                unsigned nearest = 0;
                uint32_t best = UINT32_MAX;
                for (unsigned index = 0; index < 256; ++index) {
                    if ((palette[index] >> 24) < OPAQUE_ALPHA) continue;
                    uint32_t distance = Distance(16 * kr + 16, 16 * kg + 16, 16 * kb + 16, palette[index]);
                    if (distance <= best) {
                        best = distance;
                        nearest = index;
                    }
                }
                Prepend(scratch, cell, nearest);
            }
        }
    }

    for (unsigned colour = 0; colour < 65536; ++colour) {
        int r = (int)g_imgPrecTable[IMG_PREC_UP_8_5 + (colour >> 11)];
        int g = (int)g_imgPrecTable[IMG_PREC_UP_8_6 + ((colour >> 5) & 0x3f)];
        int b = (int)g_imgPrecTable[IMG_PREC_UP_8_5 + (colour & 0x1f)];
        // Rounding picks the cell whose centre, 16k + 16, is nearest: 100 gives (108 >> 4) - 1 =
        // 5, centre 96. Away from the cube's faces the cell then reaches at least 8 levels beyond
        // the colour on either side, so close entries are in its list.
        unsigned cell =
            CellIndex(ClampCell(((r + 8) >> 4) - 1), ClampCell(((g + 8) >> 4) - 1), ClampCell(((b + 8) >> 4) - 1));
        // Later nodes (lower indices) win ties.
        uint32_t best = UINT32_MAX;
        uint8_t chosen = 0;
        for (uint16_t node = scratch->heads[cell]; node != NO_NODE; node = scratch->nodes[node].next) {
            uint8_t index = scratch->nodes[node].index;
            uint32_t distance = Distance(r, g, b, palette[index]);
            if (distance <= best) {
                best = distance;
                chosen = index;
            }
        }
        inverse[colour] = chosen;
    }
    MemFree(scratch);
    return inverse;
}

void ImgPalFreeInverse(uint8_t* inverse) {
    ASSERT(inverse);
    MemFree(inverse);
}
