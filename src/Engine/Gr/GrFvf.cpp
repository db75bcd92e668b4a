/*
 * Turns arrays of vertices from one component format into another and edits texture coordinates
 * and depths in vertex memory. ConvertFvf is the hub: equal formats are block-copied, known format
 * pairs go to a compiled converter, and the rest take the component walk of ConvertGeneral. Both
 * of these converting paths pack tangent frames through GrFvfPackVector, so their bytes agree.
 * Strides and offsets are worked out from the format word on each call, and nothing is kept
 * between calls.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvfLocal.h"

using namespace IGrFvf;

namespace {

constexpr uint32_t FRAME_VECTORS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

// 0.5 - 2^-21 as a double: c = 1 lands just below 2.0, so the byte never carries into the exponent.
constexpr double PACK_SCALE = 0.4999995231628418;

// For c in [-1, 1] the sum stays in [1, 2), where the float's exponent is fixed and only the
// mantissa changes. Shifting by 15 leaves the top 8 of its 23 mantissa bits: c = -1 gives 0, c = 0
// gives 1.5 and so 128, c = 1 gives 255.
uint32_t PackComponent(float c) {
    float v = (float)(1.5 + PACK_SCALE * (double)c);
    return (std::bit_cast<uint32_t>(v) >> 15) & 0xff;
}

} // namespace

// With a normal, 2 sets and 3 groups the word is 0x1 | 0x300 | 0x4 | 0x2 = 0x307 and the stride 28
// + 16 = 44 bytes.
void GrFvfCompose(unsigned withNormal, unsigned texCoordSets, unsigned groupCount, uint32_t* fvf, unsigned* stride) {
    uint32_t result = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordSets);
    if (withNormal) result |= GR_FVF_NORMAL;
    if (groupCount > 1) result |= GR_FVF_GROUP;
    *fvf = result;
    *stride = GrFvfGetStride(result);
}

uint32_t GrFvfPackVector(const Vec3& vector) {
    return PackComponent(vector.x) << 16 | PackComponent(vector.y) << 8 | PackComponent(vector.z);
}

void ConvertFvf(void* destBase, unsigned destIndex, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                unsigned count, const GrMatrix* matrices, unsigned transform) {
    unsigned destStride = GrFvfGetStride(destFvf);
    uint8_t* dest = (uint8_t*)destBase + (size_t)destIndex * destStride;
    // Equal formats without a transform need no walk, and grouped vertices keep their group index
    // here, so matrices is not read.
    if (!transform && destFvf == sourceFvf) {
        MemCopy(dest, source, (size_t)count * destStride);
        return;
    }
    // A transformed vertex has already been placed by its matrix, so it must not carry a group
    // index onwards.
    ASSERT(!transform || !(destFvf & GR_FVF_GROUP));
    // A grouped vertex cannot lose its group without being placed by its matrix.
    transform = transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP));
    // The lookup compares transform for equality; the line above has reduced any non-zero value to
    // 1, the form in which converters register.
    if (const GrFvfConverter* converter = FindConverter(destFvf, sourceFvf, transform)) {
        converter->Convert(dest, dest + (size_t)count * destStride, (const uint8_t*)source, count, matrices);
        return;
    }
    LogMsgA(LOG_TYPE_DEBUG, "ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s", sourceFvf,
            destFvf, transform ? "true" : "false");
    ConvertGeneral(dest, destFvf, (const uint8_t*)source, sourceFvf, count, matrices, transform);
}

// Walks source and destination together, one component bit at a time, with a separate cursor for
// each. For 0x101 to 0x105 the position is copied, the normal's 12 bytes are zeroed while s stays
// at 12, and the texture pair then goes from source offset 12 to destination offset 24.
void IGrFvf::ConvertGeneral(uint8_t* dest, uint32_t destFvf, const uint8_t* source, uint32_t sourceFvf, unsigned count,
                            const GrMatrix* matrices, unsigned transform) {
    if (transform) ASSERT(!(destFvf & GR_FVF_GROUP));
    unsigned destStride = GrFvfGetStride(destFvf);
    unsigned sourceStride = GrFvfGetStride(sourceFvf);
    unsigned groupAt = GrFvfGetOffset(sourceFvf, GR_FVF_GROUP);
    // A packed frame needs all three vectors; with one missing, the frame is zeroed like any other
    // absent component.
    bool pack = (sourceFvf & FRAME_VECTORS) == FRAME_VECTORS;
    const unsigned frameAt[3] = {GrFvfGetOffset(sourceFvf, GR_FVF_NORMAL), GrFvfGetOffset(sourceFvf, GR_FVF_TANGENT),
                                 GrFvfGetOffset(sourceFvf, GR_FVF_BITANGENT)};
    for (unsigned i = 0; i < count; ++i, dest += destStride, source += sourceStride) {
        const GrMatrix* matrix = nullptr;
        if (transform) matrix = &matrices[(sourceFvf & GR_FVF_GROUP) ? LoadU32(source + groupAt) & 0xff : 0];
        uint8_t* d = dest;
        const uint8_t* s = source;
        // Ascending order matters, because components lie in memory in bit order. Bit 7 has size 0
        // and moves neither cursor.
        for (uint32_t bit = GR_FVF_POSITION; bit <= 0x8000; bit <<= 1) {
            unsigned size = GrFvfGetStride(bit);
            if (destFvf & bit) {
                if (sourceFvf & bit) {
                    if (matrix && bit == GR_FVF_POSITION) {
                        Vec3 point;
                        GrMatrixTransformPoint(*matrix, &point, LoadVec3(s));
                        StoreVec3(d, point);
                    } else if (matrix && (bit & FRAME_VECTORS)) {
                        Vec3 vector;
                        GrMatrixTransformVector(*matrix, &vector, LoadVec3(s));
                        StoreVec3(d, vector);
                    } else {
                        MemCopy(d, s, size);
                    }
                } else if (bit == GR_FVF_TANGENT_FRAME && pack) {
                    for (unsigned v = 0; v < 3; ++v) {
                        // Read from the start of the vertex, not from s, which has already moved
                        // past these vectors when the frame's bit comes up.
                        Vec3 vector = LoadVec3(source + frameAt[v]);
                        if (matrix) GrMatrixTransformVector(*matrix, &vector, vector);
                        StoreU32(d + 4 * v, GrFvfPackVector(vector));
                    }
                } else {
                    MemZero(d, size);
                }
                d += size;
            }
            // The source cursor moves on for a component the destination drops too, or every later
            // one would be read from the wrong place.
            if (sourceFvf & bit) s += size;
        }
    }
}

void GrFvfTransformTexCoords(void* vertices, unsigned first, uint32_t destFvf, unsigned texCoord, unsigned count,
                             const GrMatrix& matrix) {
    ASSERT(texCoord < GR_FVF_TEXCOORD_COUNT(destFvf));
    const float(*m)[4] = matrix.m;
    // Flag word 0 with no offset leaves every pair as it is, so the vertices need no pass.
    if (!matrix.flags && m[0][3] == 0.0f && m[1][3] == 0.0f) return;
    unsigned stride = GrFvfGetStride(destFvf);
    uint8_t* pair = (uint8_t*)vertices + (size_t)first * stride + GrFvfGetTexCoordOffset(destFvf, texCoord);
    for (unsigned i = 0; i < count; ++i, pair += stride) {
        float uv[2];
        MemCopy(uv, pair, sizeof uv);
        // Both inputs are held in locals because the general case needs the old u after uv[0] has
        // been overwritten.
        float u = uv[0];
        float v = uv[1];
        if (!matrix.flags) {
            uv[0] = u + m[0][3];
            uv[1] = v + m[1][3];
        } else if (matrix.flags == GR_MATRIX_SCALE) {
            uv[0] = m[0][0] * u + m[0][3];
            uv[1] = m[1][1] * v + m[1][3];
        } else {
            uv[0] = m[0][0] * u + m[0][1] * v + m[0][3];
            uv[1] = m[1][0] * u + m[1][1] * v + m[1][3];
        }
        MemCopy(pair, uv, sizeof uv);
    }
}

void GrDdiConvertFvf(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, unsigned count,
                     const GrMatrix* groups) {
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, groups, 0);
}

// A format without group indices measures every vertex against the first plane.
void GrDdiComputeVertexDepths(float* depths, const void* vertices, uint32_t fvf, unsigned count, const float* planes) {
    unsigned stride = GrFvfGetStride(fvf);
    unsigned groupAt = GrFvfGetOffset(fvf, GR_FVF_GROUP);
    const uint8_t* vertex = (const uint8_t*)vertices;
    for (unsigned i = 0; i < count; ++i, vertex += stride) {
        const float* plane = planes + 4 * (size_t)((fvf & GR_FVF_GROUP) ? LoadU32(vertex + groupAt) : 0);
        Vec3 p = LoadVec3(vertex);
        depths[i] = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
    }
}
