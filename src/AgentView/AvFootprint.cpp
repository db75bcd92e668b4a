/*
 * Lays footprints on the terrain and collects them in square map chunks, each with its own vertex
 * buffer and model. AvFootprintAdd filters a step and finds the chunk; then BuildQuad cuts the
 * print along the terrain's triangles, Convert writes the vertices in the chunk's format and Store
 * puts them into the chunk. These three share scratch buffers and must run in that order. Chunks
 * sit in a hash table and in a list ordered by use, which AvFootprintCollect refreshes for those
 * near the viewer. Apart from the prints, a coarse grid remembers visited places for
 * AvFootprintMarkVisit.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include "AgentViewMaterials.h"

namespace IAgentView {

constexpr float CELL = 96; // terrain cell, split along y - x = constant
constexpr float HALF_WIDTH = 3.5f;
constexpr float HALF_LENGTH = 7;
// Squared distance: a step less than 3 units from the previous one leaves no print.
constexpr float SPACING_SQ = 9;
constexpr uint32_t RELIEF_FVF = 0x135; // position, normal, tangent, bitangent, one coordinate pair
constexpr uint32_t PLAIN_FVF = 0x101;  // position, one coordinate pair
// Four vectors of three floats and one coordinate pair make 14; the plain format has one vector
// and the pair, which makes 5.
constexpr unsigned RELIEF_FLOATS = 14;
constexpr unsigned PLAIN_FLOATS = 5;
constexpr unsigned SCRATCH_FLOATS = 5; // x, y, z, u, v
// Of the masked bits exactly those in RELIEF_CAPS must be set, so bit 0x200 has to be clear.
constexpr uint32_t RELIEF_CAPS_MASK = 0x2008200;
constexpr uint32_t RELIEF_CAPS = 0x2008000;
// Vertices this close to a cutting plane count as lying on it, so rounding doesn't produce
// slivers.
constexpr float SIDE_EPSILON = 1e-8f;
// One over the square root of 2. It gives the diagonal's plane a normal of length 1, so
// SIDE_EPSILON means the same distance as for the other planes.
constexpr float DIAGONAL = 0.70710677f;
// Keeps a mark nonzero even when both its offsets are 0, because 0 means a cell without a visit.
// The offsets use the low 12 bits.
constexpr uint32_t VISIT_MARK = 0x8000;
constexpr float VISIT_NEAR_SQ = 1327104; // 1152 squared

// Relief factor and atlas row, by surface / 4.
struct SurfacePrint {
    float relief;
    unsigned row;
};
// The 13 rows cover surfaces 0 to 51: surface 48 gives row 12 of the table, with relief 4 and
// atlas row 1.
static const SurfacePrint kSurfaces[13] = {
    {0, 0}, {1, 0}, {1, 0}, {4, 0}, {4, 0}, {1, 0}, {0.1f, 0}, {4, 0}, {1, 0}, {1, 0}, {2, 0}, {0.15f, 0}, {4, 1},
};

static Footprints& F() {
    return s_av->footprints;
}

// The atlas: 4 columns of prints (a left and a right foot of each kind) in 2 rows (soft and hard ground). The
// colour holds the print's slopes across and along it, biased into 0..255; the alpha the print's depth.
static HGrTexture CreateAtlas(bool relief) {
    constexpr unsigned W = 128, H = 64, CW = W / 4, CH = H / 2;
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {W, H}, 1, nullptr);
    for (unsigned y = 0; y < H; ++y) {
        for (unsigned x = 0; x < W; ++x) {
            // A sole (upper two thirds) and a heel, centred in the cell; the other foot mirrors it.
            const float cx = ((float)(x % CW) + 0.5f) / CW - 0.5f, cy = ((float)(y % CH) + 0.5f) / CH - 0.5f;
            // Odd columns flip the x coordinate, which turns the same shape into the other foot.
            const float sx = (x / CW) % 2 ? -cx : cx;
            // Both values are 1 on the edge of their ellipse and 0 at its centre. Taking the
            // smaller one joins the two shapes, so depth is 1 at a centre and 0 outside both.
            const float sole = (sx * sx) / 0.09f + (cy + 0.12f) * (cy + 0.12f) / 0.1f;
            const float heel = (sx * sx) / 0.05f + (cy - 0.3f) * (cy - 0.3f) / 0.02f;
            const float depth = std::fmax(1 - std::fmin(sole, heel), 0.0f);
            // The second row is stronger: a depth of 0.5 gives alpha 127 in the first row and 191
            // in the second.
            const float edge = y / CH ? 1.5f : 1.0f;
            const uint32_t alpha = (uint32_t)std::fmin(255 * depth * edge, 255.0f);
            // cx and cy stay within half a unit of 0, so the slopes stay within 50 of the neutral
            // 128.
            const uint32_t slopeX = (uint32_t)(128 + 100 * cx), slopeY = (uint32_t)(128 + 100 * cy);
            const uint32_t rgb = relief ? slopeX << 16 | slopeY << 8 | 128 : 0x302820;
            WriteLe32(bits[0] + (y * W + x) * 4, alpha << 24 | rgb);
        }
    }
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {W, H}, 1, 0);
    GrImageFree(bits);
    return texture;
}

void AvFootprintInit() {
    Footprints& f = F();
    f.chunks.SetSlotCount(64);
    f.chunks.SetMaxSlotCount(FOOT_CHUNKS_MAX);
    // Without a device the material stays null and AvFootprintAdd returns early; the visit grid
    // below is set up all the same.
    if (GrDeviceExists()) {
        f.relief = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & RELIEF_CAPS_MASK) == RELIEF_CAPS;
        HGrTexture texture = CreateAtlas(f.relief);
        if (f.relief) {
            f.material = GrMaterialCreateFromData(sizeof AMAT_FOOTPRINT_RELIEF, AMAT_FOOTPRINT_RELIEF, 1, &texture, 0,
                                                  nullptr, 0);
        } else {
            const uint32_t texOp = 14, texFlags = 0x180;
            f.material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x40, 4);
        }
        HandleClose(texture);
    }
    float rect[4];
    AvMapGetRect(rect);
    // The extra cell holds points exactly on the map's far edge, which AvFootprintMarkVisit
    // accepts.
    f.visitDims[0] = (uint32_t)std::floor((rect[2] - rect[0]) / FOOT_VISIT_CELL) + 1;
    f.visitDims[1] = (uint32_t)std::floor((rect[3] - rect[1]) / FOOT_VISIT_CELL) + 1;
    f.visits.SetCount(f.visitDims[0] * f.visitDims[1]);
    // A zero entry means not visited, so the grid has to start cleared.
    memset(f.visits.Ptr(), 0, f.visits.Count() * sizeof(uint16_t));
}

// Takes the chunk out of the table, the list and the count before deleting it; the limit in
// FindOrCreateChunk relies on the count matching the list.
static void DestroyChunk(FootChunk* chunk) {
    Footprints& f = F();
    f.chunks.Remove(chunk);
    f.lru.Unlink(chunk);
    --f.chunkCount;
    HandleCloseSafe(chunk->model);
    HandleCloseSafe(chunk->dynaset);
    chunk->prints.Free();
    chunk->indices.Free();
    delete chunk;
}

void AvFootprintShutdown() {
    Footprints& f = F();
    while (FootChunk* chunk = f.lru.Head())
        DestroyChunk(chunk);
    HandleCloseSafe(f.material);
    f.material = nullptr;
    f.visits.Free();
    f.s_bufferVertex.Free();
    f.indices.Free();
    f.polys.Free();
    f.pool.Free();
    f.output.Free();
}

// Packs both cell numbers into one key: (1, -1) becomes 0x0001FFFF. Without the mask the upper
// bits of a negative y would flip the half that holds x. Keys stay distinct while cell numbers fit
// in 16 bits.
static uint32_t CellKey(int32_t x, int32_t y) {
    return (uint32_t)x << 16 ^ ((uint32_t)y & 0xFFFF);
}

static FootChunk* FindOrCreateChunk(int32_t x, int32_t y) {
    Footprints& f = F();
    const uint32_t key = CellKey(x, y);
    if (FootChunk* chunk = f.chunks.Find(key)) return chunk;
    // The head is the chunk that has gone longest without being created or collected. Adding a
    // print to an existing chunk doesn't move it in the list.
    if (f.chunkCount >= FOOT_CHUNKS_MAX) DestroyChunk(f.lru.Head());
    FootChunk* chunk = new FootChunk{};
    chunk->key = key;
    chunk->cellX = x;
    chunk->cellY = y;
    // An empty range, so that the first print sets both bounds through fmin and fmax.
    chunk->lowZ = HUGE_VALF;
    chunk->highZ = -HUGE_VALF;
    chunk->dynaset = GrDynasetCreate(f.relief ? RELIEF_FVF : PLAIN_FVF, 0);
    const HGrGeoset geometry = (HGrGeoset)chunk->dynaset;
    chunk->model = GrModelCreate(1, &geometry, &f.material, nullptr, nullptr);
    GrModelSetLayer(chunk->model, 2);
    // The vertices are already in world coordinates, so the model must take an identity transform,
    // whatever world matrix is current.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(chunk->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    f.chunks.Add(chunk, HashDword(&key));
    f.lru.Link(chunk, LIST_LINK_BEFORE, nullptr);
    ++f.chunkCount;
    return chunk;
}

// With z growing downward, subtracting 1 lifts the print just above the ground so that the terrain
// doesn't cover it.
static float Ground(float x, float y) {
    return AvMapGetAltitude({{x, y}, 0}, 0) - 1;
}

// The height is looked up for each vertex, cut points included, so the print follows the terrain
// between its corners.
static unsigned AddVertex(float x, float y, float u, float v) {
    TArray<float>& buffer = F().s_bufferVertex;
    const unsigned index = buffer.Count() / SCRATCH_FLOATS;
    const float vertex[SCRATCH_FLOATS] = {x, y, Ground(x, y), u, v};
    for (float value : vertex)
        buffer.Add(value);
    return index;
}

// The pointer is good only until the next AddVertex, which may move the buffer. Split therefore
// reads all it needs from its two vertices before the cut is added.
static const float* ScratchVertex(unsigned index) {
    return &F().s_bufferVertex[index * SCRATCH_FLOATS];
}

// Splits polygon p by the plane a x + b y + d = 0: it keeps its front part and its back part is appended.
static void Split(unsigned p, float a, float b, float d) {
    Footprints& f = F();
    // A copy, because adding to the list of polygons at the end may move it.
    const FootPoly poly = f.polys[p];
    ASSERT_TEXT(poly.count, "poly.Count()");
    bool front = false, back = false;
    for (unsigned i = 0; i < poly.count; ++i) {
        const float* v = ScratchVertex(f.pool[poly.start + i]);
        const float distance = a * v[0] + b * v[1] + d;
        front |= distance > SIDE_EPSILON;
        back |= distance < -SIDE_EPSILON;
    }
    // A polygon that lies on one side, or only touches the plane, stays whole and adds nothing.
    if (!front || !back) return;
    // Both parts go to the pool's end: the front part first, then the back part after it.
    TArray<uint16_t> backPart;
    const unsigned frontStart = f.pool.Count();
    for (unsigned i = 0; i < poly.count; ++i) {
        const uint16_t index = f.pool[poly.start + i], nextIndex = f.pool[poly.start + (i + 1) % poly.count];
        const float* v = ScratchVertex(index);
        const float* w = ScratchVertex(nextIndex);
        const float dv = a * v[0] + b * v[1] + d, dw = a * w[0] + b * w[1] + d;
        // A vertex on the plane passes both tests and goes into both parts, so they share that
        // corner without a cut.
        if (dv >= -SIDE_EPSILON) f.pool.Add(index);
        if (dv <= SIDE_EPSILON) backPart.Add(index);
        if ((dv > SIDE_EPSILON && dw < -SIDE_EPSILON) || (dv < -SIDE_EPSILON && dw > SIDE_EPSILON)) {
            // The cut's share of the way from v to w: distances 3 and -1 give 0.75. The signs
            // differ here, so the divisor can't be zero.
            const float t = dv / (dv - dw);
            const uint16_t cut = (uint16_t)AddVertex(v[0] + t * (w[0] - v[0]), v[1] + t * (w[1] - v[1]),
                                                     v[3] + t * (w[3] - v[3]), v[4] + t * (w[4] - v[4]));
            f.pool.Add(cut);
            backPart.Add(cut);
        }
    }
    // The polygon's old indices stay in the pool unused until BuildQuad empties it for the next
    // print.
    f.polys[p] = {frontStart, f.pool.Count() - frontStart};
    const unsigned backStart = f.pool.Count();
    for (unsigned i = 0; i < backPart.Count(); ++i)
        f.pool.Add(backPart[i]);
    f.polys.Add({backStart, backPart.Count()});
    backPart.Free();
}

static void SplitAll(float a, float b, float d) {
    // The count is taken before the loop: parts appended during it already lie on one side of this
    // plane and needn't be tested.
    const unsigned count = F().polys.Count();
    for (unsigned p = 0; p < count; ++p)
        Split(p, a, b, d);
}

// The diagonal y - x = 96 k.
static void SplitDiagonal(int32_t k) {
    SplitAll(-DIAGONAL, DIAGONAL, -DIAGONAL * CELL * (float)k);
}

// Lays the quad about centre c with side s and length l into the scratch buffers, cut along the terrain's
// triangles; indices count from base.
static void BuildQuad(const Vec3& c, const Vec3& s, const Vec3& l, unsigned kind, unsigned row, unsigned base) {
    Footprints& f = F();
    f.s_bufferVertex.Trunc(0);
    f.indices.Trunc(0);
    f.polys.Trunc(0);
    f.pool.Trunc(0);
    const bool mirrored = kind == 1 || kind == 3;
    // Kinds 0 and 1 use the right half of the atlas, 2 and 3 the left half, and chance picks one
    // of the two columns there. Mirrored kinds swap the edges: kind 1 with the random bit set runs
    // from u 1 down to 0.75.
    const float u0 = 0.25f * (float)(RandUnsigned() & 1) + (kind < 2 ? 0.5f : 0.0f);
    const float uA = mirrored ? u0 + 0.25f : u0, uB = mirrored ? u0 : u0 + 0.25f;
    const float vA = row ? 0.5f : 0.0f, vB = row ? 1.0f : 0.5f;
    const float corners[4][4] = {
        {c.x - s.x + l.x, c.y - s.y + l.y, uA, vA},
        {c.x + s.x + l.x, c.y + s.y + l.y, uB, vA},
        {c.x + s.x - l.x, c.y + s.y - l.y, uB, vB},
        {c.x - s.x - l.x, c.y - s.y - l.y, uA, vB},
    };
    float minX = HUGE_VALF, maxX = -HUGE_VALF, minY = HUGE_VALF, maxY = -HUGE_VALF;
    for (const float* corner : corners) {
        f.pool.Add((uint16_t)AddVertex(corner[0], corner[1], corner[2], corner[3]));
        minX = std::fmin(minX, corner[0]), maxX = std::fmax(maxX, corner[0]);
        minY = std::fmin(minY, corner[1]), maxY = std::fmax(maxY, corner[1]);
    }
    f.polys.Add({0, 4});
    const int32_t x0 = (int32_t)std::floor(minX / CELL), x1 = (int32_t)std::ceil(maxX / CELL);
    const int32_t y0 = (int32_t)std::floor(minY / CELL), y1 = (int32_t)std::ceil(maxY / CELL);
    // A print from x 90 to 100 gives x0 = 0 and x1 = 2, so it may cross cell borders and is cut by
    // the grid lines and by the diagonals in its range. Otherwise it lies in a single cell, where
    // only that cell's diagonal can cross it.
    if (x1 - x0 >= 2 || y1 - y0 >= 2) {
        for (int32_t i = x0; i <= x1; ++i)
            SplitAll(1, 0, -CELL * (float)i);
        for (int32_t j = y0; j <= y1; ++j)
            SplitAll(0, 1, -CELL * (float)j);
        for (int32_t k = y0 - x1 + 1; k <= y1 - x0; ++k)
            SplitDiagonal(k);
    } else {
        SplitDiagonal(y0 - x0);
    }
    for (unsigned p = 0; p < f.polys.Count(); ++p) {
        const FootPoly& poly = f.polys[p];
        // The parts of a quad cut by straight lines stay convex, so a fan from the first vertex
        // covers them: five vertices give the triangles 0 1 2, 0 2 3 and 0 3 4.
        for (unsigned i = 1; i + 1 < poly.count; ++i) {
            for (unsigned corner : {0u, i, i + 1})
                f.indices.Add((uint16_t)(f.pool[poly.start + corner] + base));
        }
    }
}

// The scratch vertices in the chunk's format.
static void Convert(const Vec3& n, const Vec3& tangent, const Vec3& bitangent) {
    Footprints& f = F();
    const unsigned count = f.s_bufferVertex.Count() / SCRATCH_FLOATS;
    const unsigned floats = f.relief ? RELIEF_FLOATS : PLAIN_FLOATS;
    f.output.SetCount(count * floats * 4);
    float* out = (float*)f.output.Ptr();
    for (unsigned i = 0; i < count; ++i) {
        const float* v = ScratchVertex(i);
        *out++ = v[0], *out++ = v[1], *out++ = v[2];
        if (f.relief) {
            for (const Vec3* w : {&n, &tangent, &bitangent})
                *out++ = w->x, *out++ = w->y, *out++ = w->z;
        }
        *out++ = v[3], *out++ = v[4];
    }
}

// Appends, or overwrites the oldest prints once the chunk is full.
static void Store(FootChunk* chunk) {
    Footprints& f = F();
    const unsigned count = f.s_bufferVertex.Count() / SCRATCH_FLOATS;
    const unsigned stride = (unsigned)f.output.Count() / count;
    uint8_t* vertices;
    if (chunk->vertexCount + count <= FOOT_CHUNK_VERTICES) {
        vertices = (uint8_t*)GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount + count);
        memcpy(vertices + chunk->vertexCount * stride, f.output.Ptr(), f.output.Count());
        chunk->vertexCount += count;
        for (unsigned i = 0; i < f.indices.Count(); ++i)
            chunk->indices.Add(f.indices[i]);
    } else {
        // The chunk is full, so its vertices now work as a ring: vertexCount stays fixed and
        // vertexIndex is the next slot to overwrite.
        ASSERT(chunk->vertexIndex < chunk->vertexCount);
        ASSERT_TEXT(count < chunk->vertexCount, "s_bufferVertex.Count() < chunk->vertexCount");
        unsigned dropped = 0;
        // Drops whole prints, oldest first, until enough slots are free. If 6 vertices are needed
        // and the oldest prints have 4 and 5, both go; surplus reaches 9, and the 3 slots left
        // over serve the next print.
        while (chunk->surplus < count) {
            ASSERT_TEXT(chunk->prints.Count(), "m_count");
            chunk->surplus += chunk->prints[0].vertexCount;
            dropped += chunk->prints[0].indexCount;
            chunk->prints.DeleteOrdered(0);
        }
        // Indices are stored in the order of the prints, so those of the dropped prints are at the
        // front. They must go, or old triangles would be drawn with the new vertices.
        memmove(chunk->indices.Ptr(), chunk->indices.Ptr() + dropped,
                (chunk->indices.Count() - dropped) * sizeof(uint16_t));
        chunk->indices.Trunc(chunk->indices.Count() - dropped);
        vertices = (uint8_t*)GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount);
        const unsigned base = chunk->vertexCount;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned slot = (chunk->vertexIndex + i) % chunk->vertexCount;
            memcpy(vertices + slot * stride, f.output.Ptr() + i * stride, stride);
        }
        // BuildQuad counted these indices from vertexCount, so that base is taken off and the ring
        // position added. With 100 vertices and vertexIndex 98, index 103 becomes (98 + 103 - 100)
        // % 100 = 1.
        for (unsigned i = 0; i < f.indices.Count(); ++i)
            chunk->indices.Add((uint16_t)((chunk->vertexIndex + f.indices[i] - base) % chunk->vertexCount));
        chunk->vertexIndex = (chunk->vertexIndex + count) % chunk->vertexCount;
        chunk->surplus -= count;
    }
    const float x0 = (float)chunk->cellX * FOOT_CHUNK, y0 = (float)chunk->cellY * FOOT_CHUNK;
    GrDynasetUnlockVertices(chunk->dynaset, {x0, y0, chunk->lowZ}, {x0 + FOOT_CHUNK, y0 + FOOT_CHUNK, chunk->highZ});
    GrDynasetSetIndices(chunk->dynaset, chunk->indices.Count(), chunk->indices.Ptr());
    // Recorded last, so the drop loop above sees only earlier prints. Its two counts are what that
    // loop later uses to free the space.
    chunk->prints.Add({f.indices.Count(), count});
}

static Vec3 Scaled(const Vec3& v, float k) {
    return {v.x * k, v.y * k, v.z * k};
}

void AvFootprintAdd(const AgentPoint& position, const Vec3& foot, const float facing[2], float scale, unsigned kind) {
    Footprints& f = F();
    const float reach = HALF_LENGTH * scale;
    float rect[4];
    AvMapGetRect(rect);
    // Hostile values (not numbers) fail these comparisons too.
    if (!f.material || !(foot.x - reach >= rect[0] && foot.x + reach <= rect[2] && foot.y - reach >= rect[1] &&
                         foot.y + reach <= rect[3]))
        return;
    const float dx = foot.x - f.previous.x, dy = foot.y - f.previous.y, dz = foot.z - f.previous.z;
    if (dx * dx + dy * dy + dz * dz < SPACING_SQ) return;
    // One previous position serves all callers. It is set before the checks below, so a step
    // rejected there still counts for the spacing.
    f.previous = foot;
    // Only plane 0 takes prints, since Ground reads heights from that plane. The negated test also
    // rejects a scale that is not a number.
    if (position.plane != 0 || kind > 3 || !std::isfinite(foot.z) || !(scale > 0)) return;
    const uint32_t surface = AvMapGetSurface(position);
    // These surfaces take no prints in either format.
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40) return;
    // The relief format keeps this default for surfaces past the end of the table.
    SurfacePrint print = {1, 0};
    if (f.relief) {
        if (surface / 4 < 13) print = kSurfaces[surface / 4];
    } else {
        print.row = surface == 24 || surface == 44 || surface == 48 ? 0 : 1;
    }
    FootChunk* chunk =
        FindOrCreateChunk((int32_t)std::floor(foot.x / FOOT_CHUNK), (int32_t)std::floor(foot.y / FOOT_CHUNK));
    float altitude;
    Vec3 n = {0, 0, -1};
    if (!AvMapQueryAltitude(position, 0, 0, &altitude, &n)) n = {0, 0, -1};
    Vec3 forward;
    // Takes out the part of the facing that points along the normal, so on a slope the print lies
    // in the ground's plane. On flat ground, with normal (0, 0, -1), a facing of (1, 0) stays (1,
    // 0, 0).
    Vec3Cross(Vec3Cross(&forward, {facing[0], facing[1], 0}, n), n, forward);
    float length = forward.x * forward.x + forward.y * forward.y + forward.z * forward.z;
    // A zero facing has no direction and would divide by zero below; values that aren't finite are
    // stopped here too.
    if (!(length > 0) || !std::isfinite(length)) return;
    forward = Scaled(forward, 1 / std::sqrt(length));
    Vec3 side;
    side = Scaled(*Vec3Cross(&side, n, forward), HALF_WIDTH * scale);
    const Vec3 along = Scaled(forward, HALF_LENGTH * scale);
    // The indices are based on the chunk's current vertexCount, so the chunk must not change
    // between this call and Store.
    BuildQuad(foot, side, along, kind, print.row, chunk->vertexCount);
    if (!f.indices.Count()) return;
    const bool mirrored = kind == 1 || kind == 3;
    // The vectors follow the texture's directions: u runs the other way for mirrored kinds, and v
    // grows from the front of the print to its back.
    Convert(n, Scaled(side, mirrored ? -print.relief : print.relief), Scaled(along, -print.relief));
    chunk->lowZ = std::fmin(chunk->lowZ, foot.z - HALF_LENGTH);
    chunk->highZ = std::fmax(chunk->highZ, foot.z + HALF_LENGTH);
    Store(chunk);
}

// Gives the frame the chunks in the 3 by 3 block around the viewer and moves them to the end of
// the list, so chunks away from the viewer are the first to be evicted.
void AvFootprintCollect(TArray<HGrModel>* models) {
    Footprints& f = F();
    const Vec3* viewer = AvGetViewerPosition();
    if (!viewer || !f.chunkCount) return;
    const int32_t cx = (int32_t)std::floor(viewer->x / FOOT_CHUNK), cy = (int32_t)std::floor(viewer->y / FOOT_CHUNK);
    for (int32_t y = cy - 1; y <= cy + 1; ++y) {
        for (int32_t x = cx - 1; x <= cx + 1; ++x) {
            FootChunk* chunk = f.chunks.Find(CellKey(x, y));
            if (!chunk) continue;
            models->Add((HGrModel)HandleDuplicate(chunk->model)); // the frame's reference, as the views give theirs
            f.lru.Unlink(chunk);
            f.lru.Link(chunk, LIST_LINK_BEFORE, nullptr);
        }
    }
}

void AvFootprintMarkVisit(float x, float y) {
    Footprints& f = F();
    float rect[4];
    AvMapGetRect(rect);
    if (!(x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3])) return;
    const float fx = (x - rect[0]) / FOOT_VISIT_CELL, fy = (y - rect[1]) / FOOT_VISIT_CELL;
    const int32_t cx = (int32_t)std::floor(fx), cy = (int32_t)std::floor(fy);
    const int32_t w = (int32_t)f.visitDims[0], h = (int32_t)f.visitDims[1];
    // The first visit recorded in a cell stays; later ones don't replace it.
    if (cx < 0 || cy < 0 || cx >= w || cy >= h || f.visits[(unsigned)(cy * w + cx)]) return;
    // The place inside the cell is kept in steps of 1/63: halfway across gives 31.
    const uint32_t ox = (uint32_t)std::floor((fx - (float)cx) * 63), oy = (uint32_t)std::floor((fy - (float)cy) * 63);
    for (int32_t j = std::max(cy - 1, 0); j <= std::min(cy + 1, h - 1); ++j) {
        for (int32_t i = std::max(cx - 1, 0); i <= std::min(cx + 1, w - 1); ++i) {
            const uint16_t mark = f.visits[(unsigned)(j * w + i)];
            if (!mark) continue;
            const float mx = (float)i + (float)(mark & 63) / 63, my = (float)j + (float)(mark >> 6 & 63) / 63;
            const float ddx = (mx - fx) * FOOT_VISIT_CELL, ddy = (my - fy) * FOOT_VISIT_CELL;
            // A mark within 1152 units, in this cell's neighbours, makes a new one needless, so
            // the marks stay spread out.
            if (ddx * ddx + ddy * ddy < VISIT_NEAR_SQ) return;
        }
    }
    // Offsets 31 across and 10 down give 0x8000 + 10 * 64 + 31 = 0x829F, which the loop above
    // unpacks with & 63 and >> 6.
    f.visits[(unsigned)(cy * w + cx)] = (uint16_t)(VISIT_MARK + oy * 64 + ox);
}

} // namespace IAgentView
