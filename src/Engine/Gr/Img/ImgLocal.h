// Inside the image library: the registration records of its per-format operations, their registries, the
// blend table and helpers shared by its files.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Img/Img.h"

static_assert(std::endian::native == std::endian::little, "pixel words are read in memory order");

// Bit replication from s to d bits, and rounded narrowing from s to d bits: the rules of g_imgPrecTable.
#define EQ_UP(d, s, a) (((a) << ((d) - (s))) | ((a) >> (2 * (s) - (d))))
#define EQ_DN(d, s, a) (((a) - ((a) >> (d)) + (1u << ((s) - (d)-1))) >> ((s) - (d)))

// Row f of g_alphaBlendTable at x plus row 15 - f at y draws x over y with weight f (0..15); the two rows
// sum to x when x = y, so no sum passes 255.
extern const std::array<std::array<uint8_t, 256>, 16> g_alphaBlendTable;
// A 4-bit alpha as the alpha byte of an ARGB 8888 word: entry a holds a x 0x11000000.
extern const std::array<uint32_t, 16> g_alphaExpandTable;
void ImgAlphaCheckTables(); // runs at start-up

// Blit converter: a static record registered under (destination, source, blit flags). Convert writes the size
// (pixels of its level) at dest from source; the pitches are bytes between rows (rows of blocks for block
// formats); destInverse is the inverse palette of destPalette (P 8 destinations only).
class ImgConverter {
public:
    ImgConverter(GrFormat destFormat, GrFormat sourceFormat, unsigned flags);
    virtual ~ImgConverter();
    ImgConverter(const ImgConverter&) = delete;
    ImgConverter& operator=(const ImgConverter&) = delete;

    virtual void Convert(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse, unsigned destPitch,
                         const uint8_t* source, const uint32_t* sourcePalette, unsigned sourcePitch,
                         ImgDims size) const = 0;

    GrFormat m_destFormat;
    GrFormat m_sourceFormat;
    unsigned m_flags;
    THashLink<ImgConverter> m_link;
};

// The arguments of one Convert, for converters written as plain functions.
struct ImgBltArgs {
    uint8_t* dest;
    const uint32_t* destPalette;
    const uint8_t* destInverse;
    unsigned destPitch;
    const uint8_t* source;
    const uint32_t* sourcePalette;
    unsigned sourcePitch;
    ImgDims size;
};
using ImgBltProc = void (*)(const ImgBltArgs& args);

class ImgBltProcConverter final : public ImgConverter {
public:
    ImgBltProcConverter(GrFormat destFormat, GrFormat sourceFormat, unsigned flags, ImgBltProc proc);
    void Convert(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse, unsigned destPitch,
                 const uint8_t* source, const uint32_t* sourcePalette, unsigned sourcePitch,
                 ImgDims size) const override;

private:
    ImgBltProc m_proc;
};

// The record of exactly these keys, or null.
const ImgConverter* ImgBltFindConverter(GrFormat destFormat, GrFormat sourceFormat, unsigned flags);
// One converter, or two through ARGB 8888 (passTwo null for one); a missing half is fatal.
void ImgBltGetPasses(GrFormat destFormat, GrFormat sourceFormat, unsigned flags, bool samePalette,
                     const ImgConverter** passOne, const ImgConverter** passTwo);
void ImgBltLevelPitches(GrFormat format, unsigned width, unsigned levels, unsigned* pitches);
// Recomputes rect (in blocks of that level, level >= 1) from the level above with the mip filter.
void ImgBltRegenerateRect(uint8_t* const* destBits, GrFormat destFormat, ImgDims destDims, const unsigned* destPitches,
                          ImgDims blockSize, unsigned bytesPerBlock, ImgRect rect, unsigned level);

// Mip filter: a static record per format. Each operation writes every texel (or block) of dstDims at dst from
// the level above at src; a pitch of 0 means tightly packed.
class ImgMipFilter {
public:
    // Also called ImgMipFilterRegister.
    explicit ImgMipFilter(GrFormat format);
    virtual ~ImgMipFilter();
    ImgMipFilter(const ImgMipFilter&) = delete;
    ImgMipFilter& operator=(const ImgMipFilter&) = delete;

    virtual void ShrinkXY(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                          unsigned srcPitch) const = 0;
    virtual void ShrinkX(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                         unsigned srcPitch) const = 0; // the source height is 1
    virtual void ShrinkY(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                         unsigned srcPitch) const = 0; // the source width is 1

    GrFormat m_format;
    THashLink<ImgMipFilter> m_link;
};

// Alpha unpacker: a static record per (format, half); half != 0 keeps the low mask (0..127).
class ImgUnpacker {
public:
    // Also called ImgUnpackRegister.
    ImgUnpacker(GrFormat format, unsigned half);
    virtual ~ImgUnpacker();
    ImgUnpacker(const ImgUnpacker&) = delete;
    ImgUnpacker& operator=(const ImgUnpacker&) = delete;

    virtual void Unpack(uint8_t* bits, ImgDims dims) const = 0;

    GrFormat m_format;
    unsigned m_half;
    THashLink<ImgUnpacker> m_link;
};

// Flip converter: a static record per (pixel kind, horizontal, vertical). The kind is the bit count of an
// uncompressed format, or the block layout of a block format (IMG_FLIP_KIND_...). Flip mirrors one level in
// place; pitch is the byte distance between rows (rows of blocks for block kinds).
enum : unsigned {
    IMG_FLIP_KIND_COLOR = 0,        // DXT1: a colour block
    IMG_FLIP_KIND_EXPLICIT = 1,     // DXT2, DXT3: explicit alpha, then a colour block
    IMG_FLIP_KIND_INTERPOLATED = 2, // DXT4, DXT5, DXTL, DXTN: interpolated alpha, then a colour block
    IMG_FLIP_KIND_ALPHA = 3,        // DXTA: interpolated alpha alone
};
class ImgFlipConverter {
public:
    // Also called ImgFlipRegister.
    ImgFlipConverter(unsigned kind, unsigned horizontal, unsigned vertical);
    virtual ~ImgFlipConverter();
    ImgFlipConverter(const ImgFlipConverter&) = delete;
    ImgFlipConverter& operator=(const ImgFlipConverter&) = delete;

    virtual void Flip(uint8_t* bits, ImgDims dims, unsigned pitch) const = 0;

    unsigned m_kind;
    unsigned m_horizontal;
    unsigned m_vertical;
    THashLink<ImgFlipConverter> m_link;
};

// Colour adjuster: a static record per format. Adjust recolours one tightly packed level through the matrix in
// 16.16 fixed point (IMG_ADJ_MATRIX_VALUES values, row by row).
constexpr unsigned IMG_ADJ_MATRIX_VALUES = 12;
class ImgAdjuster {
public:
    // Also called ImgAdjRegister.
    explicit ImgAdjuster(GrFormat format);
    virtual ~ImgAdjuster();
    ImgAdjuster(const ImgAdjuster&) = delete;
    ImgAdjuster& operator=(const ImgAdjuster&) = delete;

    virtual void Adjust(uint8_t* bits, ImgDims dims, const int32_t* matrix) const = 0;

    GrFormat m_format;
    THashLink<ImgAdjuster> m_link;
};

extern const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable;

namespace IImg {

// Registries exist from their first use, so a record may register from any static initialiser.
THashTable<ImgConverter>& BltRegistry();
THashTable<ImgMipFilter>& MipRegistry();
THashTable<ImgUnpacker>& UnpackRegistry();
THashTable<ImgFlipConverter>& FlipRegistry();
THashTable<ImgAdjuster>& AdjRegistry();

void CheckPrecTable(const std::array<uint32_t, IMG_PREC_ENTRIES>& g_imgPrecTable);
void CheckAlphaTables(const std::array<std::array<uint8_t, 256>, 16>& g_alphaBlendTable);
void CheckAlphaExpandTable(const std::array<uint32_t, 16>& g_alphaExpandTable);

// value rounded up to a multiple of a power of two.
uint64_t RoundUp(uint64_t value, unsigned multiple);

inline unsigned DimAtLevel(unsigned dim, unsigned level) {
    unsigned value = level < 32 ? dim >> level : 0;
    return value ? value : 1;
}

// Pixels of 1 to 4 bytes as little-endian words; pointers need no alignment.
template <unsigned BYTES> using TPixelWord = std::conditional_t<BYTES == 2, uint16_t, uint32_t>;

template <unsigned BYTES> inline uint32_t Load(const uint8_t* pixel) {
    if constexpr (BYTES == 1) {
        return pixel[0];
    } else if constexpr (BYTES == 3) {
        return pixel[0] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[2] << 16;
    } else {
        TPixelWord<BYTES> value;
        std::memcpy(&value, pixel, BYTES);
        return value;
    }
}

template <unsigned BYTES> inline void Store(uint8_t* pixel, uint32_t value) {
    if constexpr (BYTES == 1) {
        pixel[0] = (uint8_t)value;
    } else if constexpr (BYTES == 3) {
        pixel[0] = (uint8_t)value;
        pixel[1] = (uint8_t)(value >> 8);
        pixel[2] = (uint8_t)(value >> 16);
    } else {
        TPixelWord<BYTES> narrow = (TPixelWord<BYTES>)value;
        std::memcpy(pixel, &narrow, BYTES);
    }
}

} // namespace IImg
