/*
 * Flips block-compressed levels without decoding them: blocks trade places and the per-texel
 * indices inside each are reordered, while the endpoints are left alone. A table of 16 source
 * positions describes the reordering; TBlockFlip uses a fixed table per direction, and
 * ImgFlipSmallBlock builds one from the size of the level. Both hand it to PermuteBlock, which
 * knows where each block kind keeps its index fields. The converters are function-local statics
 * that register themselves when constructed.
 */
#include "Engine/Gr/Img/ImgFlipLocal.h"

namespace {

constexpr unsigned HALF_BLOCK_BYTES = 8;
constexpr unsigned BLOCK_TEXELS = 16;

// Byte 0 lands in the lowest bits, so texel 0 of an index field starts at bit 0 on any host. At
// most 8 bytes fit.
uint64_t LoadLe(const uint8_t* bytes, unsigned count) {
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value |= (uint64_t)bytes[i] << (8 * i);
    return value;
}
void StoreLe(uint8_t* bytes, unsigned count, uint64_t value) {
    for (unsigned i = 0; i < count; ++i)
        bytes[i] = (uint8_t)(value >> (8 * i));
}

// Texel p of the field takes the BITS-bit value of texel from[p]; the field is `bytes` bytes at `at`.
template <unsigned BITS> void PermuteField(uint8_t* at, unsigned bytes, const uint8_t* from) {
    // The result is gathered in a second word, so no index is overwritten before it has been read.
    // With 2-bit indices and from[0] = 3, bits 6 and 7 move to bits 0 and 1.
    uint64_t field = LoadLe(at, bytes), moved = 0;
    for (unsigned p = 0; p < BLOCK_TEXELS; ++p)
        moved |= (field >> (BITS * from[p]) & ((1u << BITS) - 1)) << (BITS * p);
    StoreLe(at, bytes, moved);
}

// Endpoints stay; only the indices (and alpha nibbles) move.
void PermuteBlock(unsigned kind, uint8_t* block, const uint8_t* from) {
    // The field sizes follow from 16 texels: 2-bit colour indices fill 4 bytes after the two
    // 16-bit endpoints, 4-bit alpha fills 8 bytes with no endpoints, and 3-bit alpha indices fill
    // 6 bytes after two endpoint bytes. In 16-byte blocks the alpha half comes first and the
    // colour half second.
    switch (kind) {
    case IMG_FLIP_KIND_COLOR: PermuteField<2>(block + 4, 4, from); break;
    case IMG_FLIP_KIND_EXPLICIT:
        PermuteField<4>(block, 8, from);
        PermuteField<2>(block + HALF_BLOCK_BYTES + 4, 4, from);
        break;
    case IMG_FLIP_KIND_INTERPOLATED:
        PermuteField<3>(block + 2, 6, from);
        PermuteField<2>(block + HALF_BLOCK_BYTES + 4, 4, from);
        break;
    case IMG_FLIP_KIND_ALPHA: PermuteField<3>(block + 2, 6, from); break;
    default: ASSERT_SWITCH(kind);
    }
}

// The texel order of a block mirrored in the flipped directions.
struct Mirror {
    uint8_t from[BLOCK_TEXELS];
};
constexpr Mirror MakeMirror(bool horizontal, bool vertical) {
    Mirror mirror = {};
    for (unsigned p = 0; p < BLOCK_TEXELS; ++p) {
        unsigned row = p / DXT_BLOCK_CX, column = p % DXT_BLOCK_CX;
        // Texel 1 (row 0, column 1) takes texel 2 when flipped horizontally, 13 vertically and 14
        // both ways. The mapping is its own inverse, so applying it twice restores the block.
        mirror.from[p] = (uint8_t)((vertical ? DXT_BLOCK_CY - 1 - row : row) * DXT_BLOCK_CX +
                                   (horizontal ? DXT_BLOCK_CX - 1 - column : column));
    }
    return mirror;
}

// Levels of whole blocks across (and down, when flipped vertically): block (r, c) trades places with its mirror
// and both get their texels mirrored; a block that is its own mirror is mirrored in place.
template <unsigned KIND, bool HORIZONTAL, bool VERTICAL> class TBlockFlip final : public ImgFlipConverter {
public:
    TBlockFlip() : ImgFlipConverter(KIND, HORIZONTAL, VERTICAL) {}

    void Flip(uint8_t* bits, ImgDims dims, unsigned pitch) const override {
        ASSERT(!(dims.x % DXT_BLOCK_CX));
        if constexpr (VERTICAL) ASSERT(!(dims.y % DXT_BLOCK_CY));
        static constexpr Mirror MIRROR = MakeMirror(HORIZONTAL, VERTICAL);
        unsigned columns = dims.x / DXT_BLOCK_CX;
        unsigned rows = (dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY; // a short level is still one row of blocks
        for (unsigned r = 0; r < rows; ++r) {
            unsigned mirrorRow = VERTICAL ? rows - 1 - r : r;
            for (unsigned c = 0; c < columns; ++c) {
                unsigned mirrorColumn = HORIZONTAL ? columns - 1 - c : c;
                size_t index = (size_t)r * columns + c, mirrorIndex = (size_t)mirrorRow * columns + mirrorColumn;
                // Each pair is handled once, from its lower index: with 4 columns flipped
                // horizontally, column 0 trades with 3 and 1 with 2, then 2 and 3 are skipped.
                if (mirrorIndex < index) continue; // done with its mirror
                uint8_t* a = bits + (size_t)r * pitch + c * BLOCK_BYTES;
                uint8_t* b = bits + (size_t)mirrorRow * pitch + mirrorColumn * BLOCK_BYTES;
                PermuteBlock(KIND, a, MIRROR.from);
                // A block that is its own mirror must stop here, since a second permutation would
                // undo the first.
                if (a == b) continue;
                PermuteBlock(KIND, b, MIRROR.from);
                uint8_t swap[BLOCK_BYTES];
                std::memcpy(swap, a, BLOCK_BYTES);
                std::memcpy(a, b, BLOCK_BYTES);
                std::memcpy(b, swap, BLOCK_BYTES);
            }
        }
    }

private:
    static constexpr unsigned BLOCK_BYTES =
        KIND == IMG_FLIP_KIND_COLOR || KIND == IMG_FLIP_KIND_ALPHA ? HALF_BLOCK_BYTES : 2 * HALF_BLOCK_BYTES;
};

// Each instantiation owns four converters, built and registered on its first call; later calls
// change nothing.
template <bool HORIZONTAL, bool VERTICAL> void RegisterGroup() {
    static TBlockFlip<IMG_FLIP_KIND_COLOR, HORIZONTAL, VERTICAL> s_flipColor;
    static TBlockFlip<IMG_FLIP_KIND_EXPLICIT, HORIZONTAL, VERTICAL> s_flipExplicit;
    static TBlockFlip<IMG_FLIP_KIND_INTERPOLATED, HORIZONTAL, VERTICAL> s_flipInterpolated;
    static TBlockFlip<IMG_FLIP_KIND_ALPHA, HORIZONTAL, VERTICAL> s_flipAlpha;
}

} // namespace

void IImgFlip::RegisterBlockFlips() {
    // There is no group for neither direction, because ImgFlip returns before looking one up.
    RegisterGroup<true, false>();
    RegisterGroup<false, true>();
    RegisterGroup<true, true>();
}

void ImgFlipSmallBlock(unsigned kind, uint8_t* block, ImgDims dims, bool horizontal, bool vertical) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    ASSERT(dims.x < DXT_BLOCK_CX);
    ASSERT(dims.y < DXT_BLOCK_CY);
    uint8_t from[BLOCK_TEXELS];
    for (unsigned p = 0; p < BLOCK_TEXELS; ++p) {
        unsigned row = p / DXT_BLOCK_CX, column = p % DXT_BLOCK_CX;
        // Mirrors within the size of the level, not of the block: in a level 2 texels wide flipped
        // horizontally, columns 0 and 1 trade places while 2 and 3 map to themselves. Using the
        // full block width would pull padding texels into the image.
        if (row < dims.y && column < dims.x) {
            row = vertical ? dims.y - 1 - row : row;
            column = horizontal ? dims.x - 1 - column : column;
        }
        from[p] = (uint8_t)(row * DXT_BLOCK_CX + column);
    }
    PermuteBlock(kind, block, from);
}

namespace {

[[maybe_unused]] const bool s_registered = (IImgFlip::RegisterBlockFlips(), true);

} // namespace
