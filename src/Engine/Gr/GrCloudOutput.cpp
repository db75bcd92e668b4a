/*
 * Turns a cloud's particles into quads or single triangles in the caller's vertex and index
 * buffers. OutputVertices takes the scale from the first group matrix, may sort the particles by
 * depth, and then walks the array once. For each particle it looks up colour and size by age,
 * moves the centre through the matrix and adds the corner offsets. The offsets skip that matrix,
 * so its scale is worked into them separately.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrCloudLocal.h"

namespace {

// Draw flags: bits that ask for particles sorted far to near, and the bit that halves every colour channel.
constexpr unsigned DRAW_DEPTH_SORT = 0xE0000;
constexpr unsigned DRAW_HALF_COLOR = 0x2000;

constexpr Vec2 QUAD_UV[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// With the corners (0, 1.5), (1, -0.5) and (-1, -0.5) from OutputVertices, u is 0.5 + x and v is
// 0.5 - y. The 0 to 1 range thus falls on the same square that an unturned quad of that size
// covers.
constexpr Vec2 TRIANGLE_UV[3] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};

// Corners of the turned quads: entry i at i × 22.5 degrees.
const std::array<Vec2, 16>& RotatedCorners() {
    static const std::array<Vec2, 16> s_corners = [] {
        std::array<Vec2, 16> corners;
        for (unsigned i = 0; i < 16; ++i) {
            double angle = i * 22.5 * 3.14159265358979323846 / 180;
            corners[i] = {(float)(0.5 * std::cos(angle)), (float)(-0.5 * std::sin(angle))};
        }
        return corners;
    }();
    return s_corners;
}

// A corner given in view space, in the space of the output: the view maps the world to the camera, so its
// rotation taken back turns the corner to face the camera.
Vec3 FromView(const GrMatrix& view, float x, float y) {
    Vec3 out;
    GrMatrixInverseTransformVector(view, &out, x, y, 0);
    return out;
}

void Write(uint8_t* dest, const Vec3& center, const Vec3& corner, float scale, uint32_t color, const Vec2& uv) {
    CloudVertex vertex = {
        {center.x + corner.x * scale, center.y + corner.y * scale, center.z + corner.z * scale}, color, uv};
    memcpy(dest, &vertex, sizeof vertex);
}

} // namespace

void CIGrCloud::OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                               uint16_t* indices, const GrMatrix* groups, const GrMatrix& view, unsigned* transformed,
                               unsigned renderFlags) {
    bool quads = (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0;
    unsigned count = m_particleArray.Count();
    ASSERT(vertexFvf == CLOUD_VERTEX_FVF);
    ASSERT(vertexCount == (quads ? 4 * count : 3 * count));
    ASSERT(indexCount == (quads ? 6 * count : 0));
    *transformed = 1;
    const GrMatrix& m = groups[0];
    // The length of the first row stands for the whole scale, which holds for a matrix that scales
    // all axes alike.
    float s = m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2];
    MathSqrt(&s);

    if (renderFlags & DRAW_DEPTH_SORT) {
        // The camera's forward axis taken back through the group's rotation: depth is a dot product with it.
        Vec3 e;
        for (unsigned j = 0; j < 3; ++j)
            (&e.x)[j] = m.m[0][j] * view.m[2][0] + m.m[1][j] * view.m[2][1] + m.m[2][j] * view.m[2][2];
        // The group's translation is left out, as it would add the same amount to each depth and
        // change no order.
        auto depth = [&](const CloudParticle& p) {
            return e.x * p.position.x + e.y * p.position.y + e.z * p.position.z;
        };
        // The sort moves the particles in the cloud's own array, so indices into it do not survive
        // this call.
        std::sort(m_particleArray.Ptr(), m_particleArray.Term(),
                  [&](const CloudParticle& a, const CloudParticle& b) { return depth(a) > depth(b); });
    }

    bool tableScales = scaleTable.Count() != 0;
    bool rotated = (m_flags & GR_CLOUD_ROTATED) != 0;
    Vec3 corners[4];
    if (!quads) {
        float size = tableScales ? s : s * scale;
        corners[0] = FromView(view, 0, 1.5f * size);
        corners[1] = FromView(view, size, -0.5f * size);
        corners[2] = FromView(view, -size, -0.5f * size);
    } else if (!rotated) {
        float h = 0.5f * s;
        corners[0] = FromView(view, -h, h);
        corners[1] = FromView(view, h, h);
        corners[2] = FromView(view, h, -h);
        corners[3] = FromView(view, -h, -h);
    }

    uint8_t* out = (uint8_t*)vertices;
    for (unsigned i = 0; i < count; ++i) {
        const CloudParticle& particle = m_particleArray[i];
        // Ages past the end of the ramp stay on the last entry: at a rate of 10, age 1.2 gives 12,
        // which a table of 8 entries turns into 7.
        unsigned k = std::min(MathRoundUnsigned(particle.age * rampRate), colorTable.Count() - 1);
        uint32_t color = colorTable[k];
        // The mask drops the bit each channel shifts into its lower neighbour: 0xFF804020 becomes
        // 0x7FC02010, then 0x7F402010.
        if (renderFlags & DRAW_HALF_COLOR) color = (color >> 1) & 0x7F7F7F7F;
        float size = tableScales ? scaleTable[k] : scale;
        Vec3 center;
        GrMatrixTransformPoint(m, &center, particle.position);
        if (!quads) {
            float cornerScale = tableScales ? size : 1;
            for (unsigned c = 0; c < 3; ++c, out += sizeof(CloudVertex))
                Write(out, center, corners[c], cornerScale, color, TRIANGLE_UV[c]);
            continue;
        }
        if (rotated) {
            const std::array<Vec2, 16>& table = RotatedCorners();
            for (unsigned c = 0; c < 4; ++c) {
                // Steps of 4 entries are 90 degrees: variation 3 takes entries 3, 7, 11 and 15.
                // These corners lie in the output's xy plane and do not follow the camera.
                const Vec2& q = table[(particle.variation + 4 * c) & 15];
                corners[c] = {q.x * s, q.y * s, 0};
            }
        }
        const Vec2* uv = QUAD_UV;
        if (flipbook.count) {
            // The frame is rounded, then wrapped: fps 10 at age 1.26 gives 13, and with a count of
            // 8 that picks quad 5.
            double frame = std::fmod(std::floor((double)(flipbook.fps * particle.age) + 0.5), flipbook.count);
            uv = flipbook.quads[(unsigned)frame].corner;
        }
        for (unsigned c = 0; c < 4; ++c, out += sizeof(CloudVertex))
            Write(out, center, corners[c], size, color, uv[c]);
        uint16_t b = (uint16_t)(4 * i);
        const uint16_t quad[6] = {
            b, (uint16_t)(b + 1), (uint16_t)(b + 3), (uint16_t)(b + 3), (uint16_t)(b + 1), (uint16_t)(b + 2)};
        memcpy(indices + 6 * i, quad, sizeof quad);
    }
}
