// Model vertex formats: model files describe a geoset's vertices with a flag word of their own and keep each
// component as a stream; these turn both into the graphics core's interleaved vertices.
#pragma once
#include <cstdint>

// Model vertex flags.
enum : uint32_t {
    MODEL_VERTEX_POSITION = 0x1,
    MODEL_VERTEX_GROUP = 0x2,
    MODEL_VERTEX_NORMAL = 0x4,
    MODEL_VERTEX_DIFFUSE = 0x8,
    MODEL_VERTEX_TEXCOORD0 = 0x10, // set n in bit 4 + n
    MODEL_VERTEX_TANGENT = 0x1000,
    MODEL_VERTEX_BITANGENT = 0x2000,
};

uint32_t ModelVertexToFvf(uint32_t modelFlags);
// The flags and stride of a geoset's vertices.
void ModelVertexGetGeosetFormat(bool hasNormal, bool hasTangent, bool hasBitangent, bool forceGroup,
                                unsigned texCoordSets, unsigned groupCount, uint32_t* modelFlags, unsigned* stride);

struct ModelVertexStreams {
    const float* positions; // 3 per vertex
    const float* normals;   // 3 per vertex, when the format has them; so are the next two
    const float* tangents;
    const float* bitangents;
    const float* texCoords[8]; // 2 per vertex, one stream per set
    unsigned groupCount;
    const uint16_t* groupSizes; // vertices per group, in vertex order
};
void ModelVertexInterleave(void* dest, uint32_t fvf, unsigned stride, unsigned vertexCount,
                           const ModelVertexStreams& streams);

// 1 when every texture coordinate pair up to endOffset differs by at most 1/256.
unsigned ModelVertexTexCoordsEqual(uint32_t fvf, unsigned endOffset, const void* a, const void* b);

// From the radius and upper value of bounding cylinder 0.
float ModelVertexDefaultImpostorDistance(const float cylinder[3]);
