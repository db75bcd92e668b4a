/*
 * Turns separate component streams into interleaved vertices. ModelVertexGetGeosetFormat builds
 * the model flags and takes the stride from the layout ModelVertexToFvf gives for them;
 * ModelVertexInterleave then fills a buffer from an FVF and a stride, which have to describe the
 * same layout because the offsets come from the FVF. The last two functions stand apart, one
 * comparing texture coordinates and one choosing a distance. No state is kept between calls.
 */
#include "Engine/Model/ModelVertex.h"

#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr float TEXCOORD_TOLERANCE = 0.00390625f; // 1/256

// Copies `floats` floats per vertex from a packed stream into the component at offset.
void CopyComponent(uint8_t* dest, unsigned offset, unsigned stride, unsigned vertexCount, const float* source,
                   unsigned floats) {
    unsigned bytes = floats * (unsigned)sizeof(float);
    ASSERT(offset + bytes <= stride);
    for (unsigned v = 0; v < vertexCount; ++v)
        MemCopy(dest + (size_t)v * stride + offset, source + (size_t)v * floats, bytes);
}

} // namespace

uint32_t ModelVertexToFvf(uint32_t modelFlags) {
    // The low four bits keep their place, tangent and bitangent move from bits 12-13 to 4-5, and
    // the texture sets from bits 4-11 to 8-15: 0x1035 becomes 0x315.
    return (uint16_t)((modelFlags & 0xF) | ((modelFlags >> 12) & 0x3) << 4 | ((modelFlags >> 4) & 0xFF) << 8);
}

void ModelVertexGetGeosetFormat(bool hasNormal, bool hasTangent, bool hasBitangent, bool forceGroup,
                                unsigned texCoordSets, unsigned groupCount, uint32_t* modelFlags, unsigned* stride) {
    ASSERT(texCoordSets <= 8);
    // Two sets give (4 - 1) << 4 = 0x30. A ninth set would spill into the tangent bit, hence the
    // limit of 8.
    uint32_t flags = MODEL_VERTEX_POSITION | ((1u << texCoordSets) - 1) << 4;
    if (hasNormal) flags |= MODEL_VERTEX_NORMAL;
    if (hasTangent) flags |= MODEL_VERTEX_TANGENT;
    if (hasBitangent) flags |= MODEL_VERTEX_BITANGENT;
    if (forceGroup || groupCount > 1) flags |= MODEL_VERTEX_GROUP;
    *modelFlags = flags;
    *stride = GrFvfGetStride(ModelVertexToFvf(flags));
}

void ModelVertexInterleave(void* dest, uint32_t fvf, unsigned stride, unsigned vertexCount,
                           const ModelVertexStreams& streams) {
    auto* out = (uint8_t*)dest;
    if (fvf & GR_FVF_POSITION) CopyComponent(out, 0, stride, vertexCount, streams.positions, 3);
    if (fvf & GR_FVF_NORMAL)
        CopyComponent(out, GrFvfGetOffset(fvf, GR_FVF_NORMAL), stride, vertexCount, streams.normals, 3);
    // Stops at the first missing set, so sets have to be numbered from 0 without gaps.
    for (unsigned set = 0; set < 8 && (fvf & GR_FVF_TEXCOORD0 << set); ++set)
        CopyComponent(out, GrFvfGetTexCoordOffset(fvf, set), stride, vertexCount, streams.texCoords[set], 2);
    if (fvf & GR_FVF_TANGENT)
        CopyComponent(out, GrFvfGetOffset(fvf, GR_FVF_TANGENT), stride, vertexCount, streams.tangents, 3);
    if (fvf & GR_FVF_BITANGENT)
        CopyComponent(out, GrFvfGetOffset(fvf, GR_FVF_BITANGENT), stride, vertexCount, streams.bitangents, 3);
    if (!(fvf & GR_FVF_GROUP)) return;
    unsigned offset = GrFvfGetOffset(fvf, GR_FVF_GROUP);
    ASSERT(offset + sizeof(uint32_t) <= stride);
    unsigned vertex = 0;
    // Expands run lengths into one 32-bit group index per vertex: sizes {3, 2} write 0, 0, 0, 1,
    // 1. A run is cut at vertexCount so it can't write past the buffer.
    for (uint32_t group = 0; group < streams.groupCount && vertex < vertexCount; ++group) {
        unsigned left = vertexCount - vertex;
        unsigned count = streams.groupSizes[group] < left ? streams.groupSizes[group] : left;
        for (unsigned end = vertex + count; vertex < end; ++vertex)
            MemCopy(out + (size_t)vertex * stride + offset, &group, sizeof group);
    }
}

unsigned ModelVertexTexCoordsEqual(uint32_t fvf, unsigned endOffset, const void* a, const void* b) {
    ASSERT(GR_FVF_TEXCOORDS(8) & fvf);
    // endOffset is exclusive and counted in bytes from the start of the vertex.
    for (unsigned offset = GrFvfGetTexCoordOffset(fvf, 0); offset < endOffset; offset += 2 * sizeof(float)) {
        float pa[2], pb[2];
        MemCopy(pa, (const uint8_t*)a + offset, sizeof pa);
        MemCopy(pb, (const uint8_t*)b + offset, sizeof pb);
        if (std::fabs(pb[0] - pa[0]) > TEXCOORD_TOLERANCE || std::fabs(pb[1] - pa[1]) > TEXCOORD_TOLERANCE) return 0;
    }
    return 1;
}

float ModelVertexDefaultImpostorDistance(const float cylinder[3]) {
    float diameter = 2.0f * cylinder[0];
    float size = diameter > cylinder[1] ? diameter : cylinder[1];
    // Radius 300 and upper value 500 give size 600 and a distance of about 4073, inside the 3000
    // to 16000 limits.
    float distance = size * 5.2083335f / 0.767327f;
    if (distance < 3000.0f) return 3000.0f;
    if (distance > 16000.0f) return 16000.0f;
    return distance;
}
