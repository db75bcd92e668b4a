// The texture-sheet packer beside stb_rect_pack's skyline packer, on one stream of glyph-page rectangles as text
// models place them: each rectangle goes into the first 256 x 256 sheet that takes it, a new sheet when none
// does. Both sides pack only (no texels, no texture objects); the notes give the sheets each used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include "Bench.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrTextureLocal.h"

namespace {

// Builds one fixed stream of rectangle sizes, packs it with each packer and reports sheet counts,
// fill ratios and timings. Stream() makes the sizes once; PackOurs and PackStb walk them in the
// same order with the same first-fit search and return one Placed per Size, at the same index.
// Check relies on that pairing to test a result and count its sheets, and it runs before the timed
// pair is set up.
constexpr unsigned SHEET_SIDE = 256;
constexpr unsigned STREAM = 1000;

struct Size {
    unsigned w, h;
};
struct Placed {
    unsigned sheet, x, y;
};

// Page sizes of texts of random widths at the UI's cell heights, from the glyph library's band planner, with a
// one-band page cropped to its rows as the text models crop it.
const std::vector<Size>& Stream() {
    static std::vector<Size> stream = [] {
        std::vector<Size> sizes;
        std::mt19937 random(40);
        const unsigned cellHeights[] = {12, 14, 16, 21, 24};
        while (sizes.size() < STREAM) {
            unsigned cellHeight = cellHeights[random() % 5];
            // Nine texts in ten are 8 to 207 wide and the tenth is 200 to 599, so some texts are
            // wider than a sheet.
            unsigned width = random() % 10 ? 8 + random() % 200 : 200 + random() % 400;
            const uint32_t size[2] = {width, cellHeight};
            const float pos[3] = {0, 0, 0}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
            FontBand band;
            FontBandInit(&band, (float)cellHeight, pos, clip, size);
            uint32_t pages, fullDims[2], lastDims[2];
            FontPageLayout(&band, &pages, fullDims, lastDims, nullptr, nullptr);
            unsigned bands = 0;
            uint32_t dims[2];
            while (FontBandGetInfo(&band, bands, dims, nullptr, nullptr))
                ++bands;
            FontBandFree(&band);
            for (uint32_t p = 0; p < pages; ++p) {
                const uint32_t* page = p + 1 < pages ? fullDims : lastDims;
                Size placed = {page[0], page[1]};
                // Rounds cellHeight + 1 up to a multiple of 4: 12 and 14 give 16, 16 gives 20, 21
                // gives 24 and 24 gives 28. The outer min keeps the crop from enlarging a page.
                if (bands < 2) placed.h = std::min(placed.h, std::max(4u, (cellHeight + 4) & ~3u));
                sizes.push_back(placed);
            }
        }
        // A text adds its pages together, so the last text can overshoot STREAM; the cut makes the
        // count exact.
        sizes.resize(STREAM);
        return sizes;
    }();
    return stream;
}

std::vector<Placed> PackOurs(const std::vector<Size>& stream) {
    std::vector<CIGrRectangleSheet*> sheets;
    std::vector<Placed> placed;
    placed.reserve(stream.size());
    for (const Size& size : stream) {
        CIGrRectangleSheet::Node* leaf = nullptr;
        unsigned s = 0;
        // The step past the last sheet opens a new one and tries it in the same pass. Each size
        // must fit an empty sheet, or the loop would add sheets without end.
        for (; s <= sheets.size() && !leaf; ++s) {
            if (s == sheets.size())
                sheets.push_back(IGrTextureSheetCreate({SHEET_SIDE, SHEET_SIDE}, GR_FORMAT_ARGB4444, 0));
            CIGrRectangleSheet* sheet = sheets[s];
            // Too few free texels proves that the rectangle cannot fit and saves the search;
            // enough of them proves nothing, since they may be scattered, so SheetInsert still
            // decides.
            if (size.w * size.h > sheet->m_freeTexels) continue;
            leaf = sheet->SheetInsert(size.w, size.h, sheet->m_root, false);
            if (leaf) sheet->m_freeTexels -= size.w * size.h;
        }
        // The loop's increment runs before its condition sees the leaf, so a rectangle placed in
        // sheet 0 leaves s at 1.
        placed.push_back({s - 1, leaf->x0, leaf->y0});
    }
    for (CIGrRectangleSheet* sheet : sheets)
        IGrTextureSheetDestroy(sheet);
    return placed;
}

// stb's context keeps pointers into itself and into nodes, so a sheet must not move: PackStb
// allocates each one and its vector holds only pointers. One node per unit of width lets stb work
// with exact widths.
struct StbSheet {
    stbrp_context context;
    stbrp_node nodes[SHEET_SIDE];
};

std::vector<Placed> PackStb(const std::vector<Size>& stream) {
    std::vector<StbSheet*> sheets;
    std::vector<Placed> placed;
    placed.reserve(stream.size());
    for (const Size& size : stream) {
        stbrp_rect rect = {};
        rect.w = (int)size.w;
        rect.h = (int)size.h;
        unsigned s = 0;
        for (; s <= sheets.size() && !rect.was_packed; ++s) {
            if (s == sheets.size()) {
                sheets.push_back(new StbSheet);
                stbrp_init_target(&sheets.back()->context, SHEET_SIDE, SHEET_SIDE, sheets.back()->nodes, SHEET_SIDE);
            }
            // A batch would let stb sort the rectangles by height first; one per call keeps the
            // stream's order.
            stbrp_pack_rects(&sheets[s]->context, &rect, 1);
        }
        placed.push_back({s - 1, (unsigned)rect.x, (unsigned)rect.y});
    }
    for (StbSheet* sheet : sheets)
        delete sheet;
    return placed;
}

// Every rectangle inside its sheet and apart from the others; the number of sheets used.
unsigned Check(const char* side, const std::vector<Size>& stream, const std::vector<Placed>& placed) {
    unsigned sheets = 0;
    for (const Placed& p : placed)
        sheets = std::max(sheets, p.sheet + 1);
    std::vector<std::vector<uint8_t>> used(sheets, std::vector<uint8_t>(SHEET_SIDE * SHEET_SIDE));
    for (size_t i = 0; i < stream.size(); ++i) {
        const Placed& p = placed[i];
        // Comes before the painting below, whose grid index is valid only inside the sheet.
        if (p.x + stream[i].w > SHEET_SIDE || p.y + stream[i].h > SHEET_SIDE) {
            std::fprintf(stderr, "sheet_pack %s: rectangle %zu outside its sheet\n", side, i);
            std::exit(1);
        }
        for (unsigned y = p.y; y < p.y + stream[i].h; ++y) {
            for (unsigned x = p.x; x < p.x + stream[i].w; ++x) {
                // The old count is tested, so the first rectangle on a texel reads 0 and a second
                // one reads 1 and fails.
                if (used[p.sheet][y * SHEET_SIDE + x]++) {
                    std::fprintf(stderr, "sheet_pack %s: rectangle %zu overlaps another\n", side, i);
                    std::exit(1);
                }
            }
        }
    }
    return sheets;
}

} // namespace

BENCH_REGISTER(Sheet) {
    const std::vector<Size>& stream = Stream();
    uint64_t area = 0;
    for (const Size& size : stream)
        area += size.w * size.h;
    unsigned ours = Check("ours", stream, PackOurs(stream));
    unsigned theirs = Check("stb_rect_pack", stream, PackStb(stream));
    BenchNote("sheet_pack", "sheets ours", ours);
    BenchNote("sheet_pack", "sheets stb_rect_pack", theirs);
    BenchNote("sheet_pack", "area used ours", (double)area / (ours * SHEET_SIDE * SHEET_SIDE));
    BenchNote("sheet_pack", "area used stb_rect_pack", (double)area / (theirs * SHEET_SIDE * SHEET_SIDE));
    BenchPair(
        "sheet_pack", "stb_rect_pack", (int64_t)stream.size(), "rects",
        [&stream] { benchmark::DoNotOptimize(PackOurs(stream)); },
        [&stream] { benchmark::DoNotOptimize(PackStb(stream)); });
}
