// The visibility grid: a horizon sweep over the block heights of a window around the camera, then the view
// frustum's mask and four 2 x 2 reductions, for the direct view and for the water's reflection.
#include <cfloat>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Map/MapVisLocal.h"

using namespace IMapVis;

namespace IMapVis {
// Holds all the state of the visibility grid between calls. MapVisUpdate places a window of whole
// chunks around the camera, refills the block heights when the window moves and repeats the sweep
// when the camera block, eye height or water height calls for it. On every call it then masks the
// raw bits with the frustum's row spans and reduces them to coarser levels, which MapVisGetLevel
// exposes.
State s_vis;
} // namespace IMapVis

// Entry j has bit k set when bit 2k or 2k + 1 of j is set.
struct PairMergeTable {
    uint16_t entries[65536];
};
static PairMergeTable MapVisInit() {
    PairMergeTable table;
    for (unsigned j = 0; j < 65536; ++j) {
        unsigned bits = 0;
        // The multiplication binds first, then the shift, then the mask. For j = 6, bits 1 and 2
        // are set, so pairs 0 and 1 both count and the entry is 3.
        for (unsigned k = 0; k < 8; ++k)
            if (j >> 2 * k & 3) bits |= 1u << k;
        table.entries[j] = (uint16_t)bits;
    }
    return table;
}
static const PairMergeTable s_pairMerge = MapVisInit();

static void CullSpans(int firstRow, GrCullSpan spans[MAP_CY]) {
    GrCullGridLines({MAP_VIS_BLOCK, MAP_VIS_BLOCK}, {firstRow, firstRow + (int)MAP_CY}, spans, nullptr);
}

#ifdef VANDREL_TEST_HOOKS
void MapVisSetSpansForTest(MapVisSpanProc proc) {
    s_vis.spanProc = proc;
}
#endif

// The pointers lead into the shared state, so the next update changes what they show. The end is
// one past the last word and may be left out by passing null.
const uint32_t* MapVisGetLevel(unsigned visType, unsigned level, const uint32_t** end) {
    ASSERT(visType < MAP_VIS_TYPES);
    ASSERT(level < MAP_VIS_MIP_LEVELS);
    const uint32_t* start = s_vis.levels[visType] + LevelStart(level);
    if (end) *end = start + LevelWords(level);
    return start;
}

// An infinite topLimit makes the next MapVisUpdate refill the heights and sweep again. The margin
// returns to its default too, so a MapVisSetMargin call has to come after this one.
void MapVisResetCache() {
    for (MapVisChunkCacheEntry& entry : s_vis.cache)
        entry.valid = false;
    s_vis.eyeZ = HUGE_VALF;
    s_vis.topLimit = HUGE_VALF;
    s_vis.margin = MAP_VIS_DEFAULT_MARGIN;
}

void MapVisToggleOption() {
    s_vis.useData = !s_vis.useData;
    MapVisResetCache();
}

void MapVisSetMargin(float margin) {
    s_vis.margin = margin;
}

// Fills the finished levels but not the raw bits, so it lasts only until the next MapVisUpdate
// rebuilds them.
void MapVisSetAllVisible() {
    for (uint32_t* levels : s_vis.levels)
        for (unsigned i = 0; i < MAP_VIS_LEVEL_WORDS; ++i)
            levels[i] = 0xFFFFFFFF;
}

// A camera that is not a number stands at the map's corner.
static float Clamp(float value, float low, float high) {
    // Comparisons with a NaN are false, so the negated test sends it to low, before it could reach
    // the conversion to an integer.
    return !(value >= low) ? low : value > high ? high : value;
}

static unsigned ClampBlock(int block) {
    return block < 1 ? 1u : block > (int)MAP_CX - 2 ? MAP_CX - 2 : (unsigned)block;
}

void MapVisUpdate(float cx, float cy, float cz, float waterZ, bool* changed, bool* waterVisible) {
    float r[4];
    MapGetRect(r);
    cx = Clamp(cx, r[0], r[2]);
    cy = Clamp(cy, r[1], r[3]);
    unsigned sc = (unsigned)std::floor((cx - r[0]) / MAP_VIS_SAMPLE);
    unsigned sr = (unsigned)std::floor((r[3] - cy) / MAP_VIS_SAMPLE);
    // Dividing first rounds down to a whole chunk, and the camera's chunk lands at CAMERA_CHUNK_X
    // in the window. If chunks had 32 samples and CAMERA_CHUNK_X were 3, sample 70 would be in
    // chunk 2 and ox would be -32; a window may start outside the map.
    int ox = ((int)(sc / MAP_CHUNK_SIZE) - (int)CAMERA_CHUNK_X) * (int)MAP_CHUNK_SIZE;
    int oy = ((int)(sr / MAP_CHUNK_SIZE) - (int)CAMERA_CHUNK_Y) * (int)MAP_CHUNK_SIZE;
    s_vis.cornerX = r[0] + MAP_VIS_SAMPLE * (float)ox;
    s_vis.cornerY = r[3] - MAP_VIS_SAMPLE * (float)oy;

    // The map holds whole chunks, so every edge here is a multiple of the chunk size.
    MapVisIntersection& in = s_vis.intersection;
    in.x0 = ox > 0 ? ox : 0;
    in.y0 = oy > 0 ? oy : 0;
    // Rounded, because the float division can land just below the whole number.
    int columns = (int)std::lround((r[2] - r[0]) / MAP_VIS_SAMPLE);
    int rows = (int)std::lround((r[3] - r[1]) / MAP_VIS_SAMPLE);
    in.x1 = columns < ox + 2 * (int)MAP_CX ? columns : ox + 2 * (int)MAP_CX;
    in.y1 = rows < oy + 2 * (int)MAP_CY ? rows : oy + 2 * (int)MAP_CY;
    ASSERT_TEXT(!(in.x0 % MAP_CHUNK_SIZE), "!(s_intersection.x0 % MAP_CHUNK_SIZE)");
    ASSERT_TEXT(!(in.y0 % MAP_CHUNK_SIZE), "!(s_intersection.y0 % MAP_CHUNK_SIZE)");
    ASSERT_TEXT(!(in.x1 % MAP_CHUNK_SIZE), "!(s_intersection.x1 % MAP_CHUNK_SIZE)");
    ASSERT_TEXT(!(in.y1 % MAP_CHUNK_SIZE), "!(s_intersection.y1 % MAP_CHUNK_SIZE)");
    ASSERT_TEXT(!((in.x1 - in.x0) % MAP_CHUNK_SIZE), "!((s_intersection.x1 - s_intersection.x0) % MAP_CHUNK_SIZE)");
    ASSERT_TEXT(!((in.y1 - in.y0) % MAP_CHUNK_SIZE), "!((s_intersection.y1 - s_intersection.y0) % MAP_CHUNK_SIZE)");

    *changed = false;
    if (!s_vis.originSet || ox != s_vis.originX || oy != s_vis.originY || s_vis.topLimit == HUGE_VALF) {
        s_vis.originSet = true;
        s_vis.originX = ox;
        s_vis.originY = oy;
        *changed = true;
        MapVisFillHeights();
        // Forces the sweep below, since the old result belongs to the previous heights.
        s_vis.eyeZ = HUGE_VALF;
    }

    unsigned bx = ClampBlock(((int)sc - ox) >> 1);
    unsigned by = ClampBlock(((int)sr - oy) >> 1);
    ASSERT_TEXT(bx >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X, "cameraBlock.x >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
    ASSERT_TEXT(by >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y, "cameraBlock.y >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
    ASSERT_TEXT(bx < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X,
                "cameraBlock.x < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X");
    ASSERT_TEXT(by < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y,
                "cameraBlock.y < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y");

    // Moving down within the block keeps the result; rising above the last eye does not.
    if (bx != s_vis.cameraBlockX || by != s_vis.cameraBlockY || cz < s_vis.eyeZ || waterZ != s_vis.waterZ) {
        s_vis.cameraBlockX = bx;
        s_vis.cameraBlockY = by;
        s_vis.waterZ = waterZ;
        // Leaves 50 units of headroom: a sweep at cz = -100 stores -150, and within the same block
        // the next one waits until cz drops below that.
        s_vis.eyeZ = cz - 50;
        *changed = true;
        MapVisSweep();
    }

    int firstRow = (int)std::lround(s_vis.cornerY / MAP_VIS_BLOCK) - (int)MAP_CY;
    (s_vis.spanProc ? s_vis.spanProc : CullSpans)(firstRow, s_vis.spans);
    for (unsigned type = 0; type < MAP_VIS_TYPES; ++type) {
        MapVisBuildLevel(type);
        MapVisReduce(type);
    }
    const uint32_t* end;
    // The coarsest level is enough to check, as each of its bits gathers the bits beneath it.
    const uint32_t* word = MapVisGetLevel(MAP_VIS_TYPE_WATER, MAP_VIS_MIP_LEVELS - 1, &end);
    *waterVisible = false;
    for (; word != end; ++word)
        if (*word) *waterVisible = true;
}

// Row by row, the raw bits with the columns outside the row's frustum span cleared.
void IMapVis::MapVisBuildLevel(unsigned visType) {
    int o = (int)std::lround(s_vis.cornerX / MAP_VIS_BLOCK);
    const uint32_t* raw = s_vis.raw[visType];
    uint32_t* dest = s_vis.levels[visType];
    for (unsigned y = 0; y < MAP_CY; ++y) {
        ASSERT_TEXT((unsigned)(dest - s_vis.levels[visType]) == y * MAP_CX_DWORDS,
                    "(unsigned)(dest - s_level[visType][0].Ptr()) == y * MAP_CX_DWORDS");
        // Spans run upward in y while the bit rows start at the window's top, hence the reversed
        // index.
        const GrCullSpan& span = s_vis.spans[MAP_CY - 1 - y];
        int begin = span.first < o ? 0 : span.first - o;
        int end = span.last > o + (int)MAP_CX ? (int)(32 * MAP_CX_DWORDS) : span.last - o;
        for (unsigned w = 0; w < MAP_CX_DWORDS; ++w) {
            int low = begin - 32 * (int)w;
            int high = end - 32 * (int)w;
            low = low < 0 ? 0 : low;
            high = high > 32 ? 32 : high;
            uint32_t mask = 0;
            // A shift by 32 is undefined, so a full word gets its own case. With begin 5 and end
            // 40, word 0 keeps bits 5 to 31 and word 1 keeps bits 0 to 7.
            if (low < high) mask = (high - low == 32 ? 0xFFFFFFFFu : ((1u << (high - low)) - 1)) << low;
            *dest++ = raw[y * MAP_CX_DWORDS + w] & mask;
        }
    }
    ASSERT_TEXT(dest == s_vis.levels[visType] + LevelWords(0), "dest == s_level[visType][0].Term()");
}

// Each level from the one above: a bit is the OR of the 2 x 2 bits under it, 16 output bits at a time.
void IMapVis::MapVisReduce(unsigned visType) {
    const uint16_t* t = s_pairMerge.entries;
    for (unsigned level = 1; level < MAP_VIS_MIP_LEVELS; ++level) {
        const uint32_t* source = s_vis.levels[visType] + LevelStart(level - 1);
        unsigned sourceWords = LevelWordsPerRow(level - 1);
        uint32_t* target = s_vis.levels[visType] + LevelStart(level);
        for (unsigned y = 0; y < MAP_CY >> level; ++y) {
            const uint32_t* rowA = source + 2 * y * sourceWords;
            const uint32_t* rowB = rowA + sourceWords;
            uint32_t pending = 0;
            for (unsigned j = 0; j < sourceWords; ++j) {
                uint32_t a = rowA[j], b = rowB[j];
                // Each 16-bit half shrinks to 8 bits and the two rows are ORed. If only bits 16
                // and 17 of a are set, t[3] = 1 moves up by 8 and half is 0x100. Two such halves
                // fill one output word, the even one low.
                uint32_t half = (uint32_t)(t[a >> 16] | t[b >> 16]) << 8 | t[a & 0xFFFF] | t[b & 0xFFFF];
                if (j & 1)
                    *target++ = pending | half << 16;
                else
                    pending = half;
            }
            // An odd source row pads its output with a zero half word.
            if (sourceWords & 1) *target++ = pending;
        }
        ASSERT_TEXT(target == s_vis.levels[visType] + LevelStart(level) + LevelWords(level),
                    "target == (word *)s_level[visType][level].Term()");
    }
}
