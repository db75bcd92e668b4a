/*
 * Turns each live bolt into a ribbon that faces the camera. The bolt's stored offsets are applied
 * along two axes perpendicular to it, then each interior point is widened to both sides; the two
 * ends are single vertices. Colour comes from the ramp by age, and the texture offset from
 * scrolling and the restrike jitter.
 */
#include <cmath>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrLightningLocal.h"

namespace {

constexpr unsigned DRAW_HALF_COLOR = 0x2000;

Vec3 Mad(const Vec3& a, const Vec3& b, float k) {
    return {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k};
}

} // namespace

void CIGrLightning::OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                                   uint16_t* indices, const GrMatrix* groups, const GrMatrix& view,
                                   unsigned* transformed, unsigned renderFlags) {
    const unsigned n = m_params.numSegments;
    ASSERT(vertexFvf == CLOUD_VERTEX_FVF);
    ASSERT(vertexCount == m_bolts.Count() * (n * 2 + 2));
    ASSERT(indexCount == m_bolts.Count() * ((n - 1) * 6 + 6));
    *transformed = 0;

    Vec3 viewEye, eye;
    GrMatrixInverseTransformPoint(view, &viewEye, 0, 0, 0);
    // The eye is taken from view space to the world, then into the space of the first group
    // matrix, where it is compared with the bolts' points.
    GrMatrixInverseTransformPoint(groups[0], &eye, viewEye.x, viewEye.y, viewEye.z);

    CloudVertex* pv = (CloudVertex*)vertices;
    uint16_t* pi = indices;
    for (unsigned k = 0; k < m_bolts.Count(); ++k) {
        const LightningBolt& bolt = m_bolts[k];
        Vec3 d = {bolt.end.x - bolt.start.x, bolt.end.y - bolt.start.y, bolt.end.z - bolt.start.z};
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A bolt of no length still writes its vertices, all at its start.
        Vec3 u = length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{1, 0, 0};
        Vec3 w;
        Vec3Cross(&w, {eye.x - bolt.start.x, eye.y - bolt.start.y, eye.z - bolt.start.z}, u);
        float w2 = w.x * w.x + w.y * w.y + w.z * w.z;
        // If the eye lies on the bolt's line the cross product is zero; w then stays zero and the
        // ribbon has no width, with no division by zero.
        if (w2 > 0) {
            MathRecipSqrt(&w2);
            w = {w.x * w2, w.y * w2, w.z * w2};
        }
        Vec3 p1 = {u.y, -u.x, 0};
        Vec3 p2;
        Vec3Cross(&p2, u, p1);

        float f = m_params.scrollRate;
        // The remainder keeps the scroll within one texture repeat however old the bolt is: rate 2
        // and age 0.75 give fmod(-0.75, 0.5) = -0.25, so -0.5.
        float o = (f != 0 ? f * std::fmod(-bolt.age, 1 / f) : 0) + textureJitter;
        if (m_params.flags & GR_LIGHTNING_RANDOM_OFFSET) o += bolt.random;
        // Texture step between neighbouring points: length 6, 2 segments and texture length 4 give
        // 6 / 3 / 4 = 0.5.
        float g = length / (float)(n + 1) / m_params.textureLength;

        uint32_t color = colorTable[MathRoundUnsigned(rampRate * bolt.age)];
        // Halves all four bytes at once; the mask clears the bit each byte receives from its
        // neighbour.
        if (renderFlags & DRAW_HALF_COLOR) color = (color >> 1) & 0x7F7F7F7F;

        unsigned b = (unsigned)(pv - (CloudVertex*)vertices);
        *pv++ = {bolt.start, color, {o, 0.5f}};
        for (unsigned i = 1; i <= n; ++i) {
            Vec3 p = Mad(bolt.start, u, length * (float)i / (float)(n + 1));
            p = Mad(p, p2, bolt.points[i].x * length);
            p = Mad(p, p1, bolt.points[i].y * length);
            float v = o + (float)i * g;
            *pv++ = {Mad(p, w, m_params.halfWidth), color, {v, 0}};
            *pv++ = {Mad(p, w, -m_params.halfWidth), color, {v, 1}};
        }
        *pv++ = {bolt.end, color, {o + (float)(n + 1) * g, 0.5f}};

        auto tri = [&](unsigned a, unsigned c, unsigned e) {
            *pi++ = (uint16_t)a;
            *pi++ = (uint16_t)c;
            *pi++ = (uint16_t)e;
        };
        // With 2 segments and b = 0 the triangles are 0 2 1, then 1 2 3 and 2 4 3 for the quad,
        // then 3 4 5 at the far end.
        tri(b, b + 2, b + 1);
        for (unsigned j = 0; j + 1 < n; ++j) {
            unsigned i = b + 1 + 2 * j;
            tri(i, i + 1, i + 2);
            tri(i + 1, i + 3, i + 2);
        }
        tri(b + 2 * n - 1, b + 2 * n, b + 2 * n + 1);
    }
    ASSERT(pv == (CloudVertex*)vertices + vertexCount);
    ASSERT(pi == indices + indexCount);
}
