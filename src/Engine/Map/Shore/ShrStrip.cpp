// Shore strips: a band along each chain reaching inland, opaque at the water and clear at its far edge, and the
// two wave layers that slide its texture up the beach.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Shore/ShoreLocal.h"

// 112 texels of the shore texture span 96 map units.
constexpr float SHORE_TEXELS_PER_96 = 112;

// The strip's v coordinate runs from 0 at the water to 1 at the far edge, so the texture's full
// height covers this width: 112 texels give 96 units, 56 give 48.
float ShrStripWidth(unsigned textureHeight) {
    return (float)textureHeight * 96 / SHORE_TEXELS_PER_96;
}

// Points lie as x, y pairs, hence the doubled index. On a loop, adding count before the second
// modulo brings negatives into range: with 5 points, -1 becomes 4. An open chain may not be
// indexed past its ends.
static const float* Point(const CShoreChain* chain, unsigned count, int64_t index) {
    ASSERT_TEXT((chain->loop || (index >= 0 && index < count)), "loop || index < pointCount");
    int64_t wrapped = ((index % count) + count) % count;
    return &chain->points[(unsigned)(2 * wrapped)];
}

// Sums the perpendiculars (-dy, dx) of up to k segments on either side of the point, so longer
// segments weigh more. An open chain skips those past its ends. Small loops use one per side: in a
// loop of 4 points, two steps either way meet at the same point and the sum would be zero.
static void PointNormal(const CShoreChain* chain, unsigned count, unsigned i, float normal[2]) {
    int64_t k = chain->loop && count < 8 ? 1 : 2;
    float sum[2] = {0, 0};
    for (int64_t j = (int64_t)i - k; j < (int64_t)i + k; ++j) {
        if (!chain->loop && (j < 0 || j + 1 >= count)) continue;
        const float* a = Point(chain, count, j);
        const float* b = Point(chain, count, j + 1);
        sum[0] += -(b[1] - a[1]);
        sum[1] += b[0] - a[0];
    }
    MathNormalize2(normal, sum);
}

// The upper edges are excluded, so a point on the border between two adjoining cells falls in one
// of them.
static bool InCell(const float* p, const float cell[4]) {
    return p[0] >= cell[0] && p[0] < cell[2] && p[1] >= cell[1] && p[1] < cell[3];
}

// A segment belongs to the cell that holds its start point, even if it ends outside. Output is
// appended, and indices count from the first vertex of their piece. False means no segment starts
// in the cell.
bool ShrStripBuild(const CShoreChain* chain, const float cell[4], unsigned textureWidth, unsigned textureHeight,
                   unsigned maxVertices, TArray<ShoreVertex>* vertices, TArray<uint16_t>* indices,
                   TArray<ShorePiece>* pieces) {
    unsigned count = chain->points.Count() / 2;
    ASSERT_TEXT(count >= 2, "pointCount >= 2");
    ASSERT(maxVertices >= 8 && maxVertices <= SHORE_PIECE_VERTICES);
    float width = ShrStripWidth(textureHeight);
    float inner = chain->height - 1, outer = inner / 2;
    float alpha = std::floor(chain->alpha * 255);
    // Alpha goes into the top byte over white: 0.5 becomes 127, giving 0x7FFFFFFF.
    uint32_t innerColor = 0xFFFFFF | (uint32_t)std::fmin(std::fmax(alpha, 0.0f), 255.0f) << 24;
    float uScale = textureWidth ? SHORE_TEXELS_PER_96 / (96 * (float)textureWidth) : 0;
    unsigned segments = chain->loop ? count : count - 1;
    unsigned piece = ~0u;
    bool open = false; // the last pair waits for the next segment's pair
    float u = 0;
    // Pushes the far vertex, then the water vertex, with the value u has at the call. Callers must
    // therefore advance u between a segment's two ends.
    auto pair = [&](unsigned i, bool clear) {
        const float* p = Point(chain, count, i);
        float n[2];
        PointNormal(chain, count, i, n);
        *vertices->Push() = {p[0] + width * n[0], p[1] + width * n[1], outer, 0xFFFFFF, u, 1};
        *vertices->Push() = {p[0], p[1], inner, clear ? 0xFFFFFFu : innerColor, u, 0};
        (*pieces)[piece].vertexCount += 2;
    };
    for (unsigned i = 0; i < segments; ++i) {
        const float* p = Point(chain, count, i);
        if (!InCell(p, cell)) continue;
        if (!open) {
            piece = pieces->Count();
            *pieces->Push() = {vertices->Count(), 0, indices->Count(), 0};
        }
        ShorePiece& current = (*pieces)[piece];
        unsigned b = current.vertexCount;
        float n0[2];
        PointNormal(chain, count, i, n0);
        pair(i, !chain->loop && i == 0);
        const float* q = Point(chain, count, i + 1);
        // The quad must face up (z grows downwards) whichever way the chain runs: check its second triangle.
        float m[2];
        PointNormal(chain, count, (i + 1) % count, m);
        float ox = p[0] + width * n0[0], oy = p[1] + width * n0[1];
        float ex = q[0] + width * m[0] - ox, ey = q[1] + width * m[1] - oy, fx = q[0] - ox, fy = q[1] - oy;
        bool flip = ex * fy - ey * fx >= 0;
        // Within the piece, b and b + 1 are the far and water vertices at the segment's start, b +
        // 2 and b + 3 those at its end. The end pair is pushed later, by the next segment or by
        // the closing call below.
        const uint16_t a[6] = {(uint16_t)b, (uint16_t)(b + 3), (uint16_t)(b + 1),
                               (uint16_t)b, (uint16_t)(b + 2), (uint16_t)(b + 3)};
        const uint16_t f[6] = {(uint16_t)b, (uint16_t)(b + 1), (uint16_t)(b + 3),
                               (uint16_t)b, (uint16_t)(b + 3), (uint16_t)(b + 2)};
        for (uint16_t index : flip ? f : a)
            *indices->Push() = index;
        (*pieces)[piece].indexCount += 6;
        float dx = q[0] - p[0], dy = q[1] - p[1];
        u += std::sqrt(dx * dx + dy * dy) * uScale;
        // A loop's closing segment ends on a pair of its own at point 0; a full piece ends like a chain.
        bool end = i + 1 == segments || !InCell(q, cell) || (*pieces)[piece].vertexCount + 4 > maxVertices;
        // Another segment may need its own pair and a closing one, hence the 4. With maxVertices
        // 8, the third segment finds 6 vertices, closes the piece and fills it to exactly 8.
        if (end) {
            pair((i + 1) % count, !chain->loop && i + 1 == count - 1);
            open = false;
        } else {
            open = true;
        }
    }
    return piece != ~0u;
}

// The layers run half a period apart: t = 3 with period 4 gives 0.75 and 0.25. A period of 0 would
// divide by zero, so both rest at 0.5, where ShrWave answers alpha 0.
void ShrWavePhases(double t, float period, double* a, double* b) {
    if (period == 0) {
        *a = *b = 0.5;
        return;
    }
    *a = std::fmod(t / period, 1.0);
    *b = std::fmod((t + 0.5 * period) / period, 1.0);
}

void ShrWave(double phase, bool layerB, unsigned* alpha, float* uShift, float* vShift) {
    float s = (float)phase, a, offset;
    // From phase 0 to 0.5 alpha climbs from 0.5 towards 0.9, mostly near the end, while vShift
    // falls from 0.0625 to -1. At 0.5 alpha restarts from 0 at that same shift, then rises as the
    // texture slides back: phase 0.75 gives alpha 162 and vShift about -0.59.
    if (s < 0.5f) {
        a = 0.5f + 0.4f * std::pow(2 * s, 8.0f);
        offset = std::cos(3.14159265f * s);
    } else {
        float d = (s - 0.5f) * 3.14159265f;
        a = 0.9f * std::sin(d);
        offset = std::sin(d / 2);
    }
    *vShift = offset * 1.0625f - 1.0f;
    *uShift = layerB ? -0.65f : 0;
    *alpha = (unsigned)std::floor(std::fmin(std::fmax(a * 255, 0.0f), 255.0f));
}
