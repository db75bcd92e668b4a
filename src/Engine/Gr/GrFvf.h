// Flexible vertex formats: a 32-bit word of component bits. The components present lie one after the other in
// bit order with no padding, so the stride and every offset follow from the word alone, and two formats that
// differ only in later bits agree on their common leading components. Bit 7 and bits 16-31 name nothing.
#pragma once
#include <bit>
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"

enum : uint32_t {
    GR_FVF_POSITION = 0x1,       // 3 floats
    GR_FVF_GROUP = 0x2,          // u32 transform-group index; conversion reads its low byte
    GR_FVF_NORMAL = 0x4,         // 3 floats
    GR_FVF_DIFFUSE = 0x8,        // u32, opaque to the vertex code
    GR_FVF_TANGENT = 0x10,       // 3 floats
    GR_FVF_BITANGENT = 0x20,     // 3 floats
    GR_FVF_TANGENT_FRAME = 0x40, // normal, tangent, bitangent packed into a u32 each; excludes the three above
    GR_FVF_TEXCOORD0 = 0x100,    // set n is bit 0x100 << n: 2 floats each
};

// The first n texture coordinate sets.
constexpr uint32_t GR_FVF_TEXCOORDS(unsigned n) {
    return ((1u << n) - 1) << 8;
}
// Formats use a contiguous run of sets from set 0: the count is the highest set bit's position.
constexpr unsigned GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
    return (unsigned)std::bit_width((fvf & 0xff00) >> 8);
}

namespace IGrFvf {
// Byte sums of the component bits of an index: bits 0-3, bits 4-6, and each nibble of the texture sets.
inline constexpr uint8_t STRIDE_LOW[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
inline constexpr uint8_t STRIDE_MID[8] = {0, 12, 12, 24, 12, 24, 24, 36};
inline constexpr uint8_t STRIDE_SETS[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};
} // namespace IGrFvf

constexpr unsigned GrFvfGetStride(uint32_t fvf) {
    return IGrFvf::STRIDE_LOW[fvf & 0xf] + IGrFvf::STRIDE_MID[(fvf >> 4) & 0x7] +
           IGrFvf::STRIDE_SETS[(fvf >> 8) & 0xf] + IGrFvf::STRIDE_SETS[(fvf >> 12) & 0xf];
}
// Offset of a component bit inside a vertex of the format.
constexpr unsigned GrFvfGetOffset(uint32_t fvf, uint32_t bit) {
    return GrFvfGetStride(fvf & (bit - 1));
}
constexpr unsigned GrFvfGetTexCoordOffset(uint32_t fvf, unsigned set) {
    return GrFvfGetStride(fvf & 0xff) + 8 * set;
}

// Position and texCoordSets sets, with a normal when withNormal is non-zero and a group index for more than one
// group.
void GrFvfCompose(unsigned withNormal, unsigned texCoordSets, unsigned groupCount, uint32_t* fvf, unsigned* stride);

// One word of the packed tangent frame: x in bits 16-23, y in 8-15, z in 0-7, each byte the top of the mantissa
// of 1.5 + (0.5 - 2^-21) × c, so that [-1, 1] maps onto 0..255 and 1 cannot carry into the exponent. Components
// outside [-1, 1] give meaningless bytes.
uint32_t GrFvfPackVector(const Vec3& vector);

// Converts count vertices from source into destBase starting at vertex destIndex. With transform 1 (or when the
// source has a group index that the destination drops) positions and vectors are mapped by matrices[group & 0xff],
// or matrices[0] for a source without groups; directions are not renormalised. Components only the destination
// has are written as zeros; a tangent frame is packed from a source normal, tangent and bitangent, never
// unpacked. matrices may be null when nothing is transformed.
void ConvertFvf(void* destBase, unsigned destIndex, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                unsigned count, const GrMatrix* matrices, unsigned transform);

// Transforms texture set texCoord of vertices first .. first + count - 1 in place: a translation for flag word 0,
// a scale and translation for flag word GR_MATRIX_SCALE alone, else the full 2 × 2 part and translation.
void GrFvfTransformTexCoords(void* vertices, unsigned first, uint32_t destFvf, unsigned texCoord, unsigned count,
                             const GrMatrix& matrix);

// Callback slots: conversion without an explicit transform (grouped geometry is placed by its group matrices
// exactly when the requested format drops the group), and one depth per vertex against the plane of its whole
// group index (4 floats each), for sorting.
void GrDdiConvertFvf(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, unsigned count,
                     const GrMatrix* groups);
void GrDdiComputeVertexDepths(float* depths, const void* vertices, uint32_t fvf, unsigned count, const float* planes);
