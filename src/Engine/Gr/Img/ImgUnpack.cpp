#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

unsigned UnpackHash(GrFormat format, unsigned half) {
    return format << (half != 0 ? 1 : 0);
}

// The low mask doubles alphas below 128 and saturates the rest; the high mask takes 2 (a - 128) and clears
// alphas below 128.
uint32_t UnpackAlpha(uint32_t alpha, unsigned half) {
    if (half) return alpha < 128 ? 2 * alpha : 255;
    return alpha >= 128 ? 2 * (alpha - 128) : 0;
}

// Colour stays as it was.
class CUnpackArgb8888 final : public ImgUnpacker {
public:
    explicit CUnpackArgb8888(unsigned half) : ImgUnpacker(GR_FORMAT_ARGB8888, half) {}

    void Unpack(uint8_t* bits, ImgDims dims) const override {
        size_t pixels = (size_t)dims.x * dims.y;
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t pixel = IImg::Load<4>(bits + 4 * i);
            IImg::Store<4>(bits + 4 * i, (pixel & 0x00ffffff) | UnpackAlpha(pixel >> 24, m_half) << 24);
        }
    }
};

// The alpha half of each block is decoded, mapped and encoded again; a block whose first alpha end value is 0 is
// left alone, and the colour half is never touched.
class CUnpackDxt5 final : public ImgUnpacker {
public:
    explicit CUnpackDxt5(unsigned half) : ImgUnpacker(GR_FORMAT_DXT5, half) {}

    void Unpack(uint8_t* bits, ImgDims dims) const override {
        size_t blocks =
            (size_t)((dims.x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX) * ((dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY);
        for (size_t i = 0; i < blocks; ++i) {
            uint8_t* alphaBlock = bits + 16 * i;
            if (!alphaBlock[0]) continue;
            uint32_t texels[16] = {};
            ImgDxtDecodeAlphaInterpolated(texels, alphaBlock);
            for (uint32_t& texel : texels)
                texel = UnpackAlpha(texel >> 24, m_half) << 24;
            ImgDxtEncodeAlphaInterpolated(alphaBlock, texels);
        }
    }
};

// Built on first use as well as at start-up, whatever the order of initialisation.
void RegisterUnpackers() {
    static CUnpackArgb8888 s_unpackArgb8888Low(1);
    static CUnpackArgb8888 s_unpackArgb8888High(0);
    static CUnpackDxt5 s_unpackDxt5Low(1);
    static CUnpackDxt5 s_unpackDxt5High(0);
}

[[maybe_unused]] const bool s_registered = (RegisterUnpackers(), true);

} // namespace

THashTable<ImgUnpacker>& IImg::UnpackRegistry() {
    static struct Registry : THashTableDeclare<ImgUnpacker, &ImgUnpacker::m_link> {
        Registry() { SetSlotCount(8); }
    } s_registry;
    return s_registry;
}

ImgUnpacker::ImgUnpacker(GrFormat format, unsigned half) : m_format(format), m_half(half) {
    IImg::UnpackRegistry().Add(this, UnpackHash(format, half));
}

ImgUnpacker::~ImgUnpacker() {
    IImg::UnpackRegistry().Remove(this);
}

void ImgUnpackAlpha(uint8_t* const* levelBits, GrFormat format, ImgDims dims, unsigned levels, unsigned half) {
    RegisterUnpackers();
    const ImgUnpacker* unpack = IImg::UnpackRegistry().FindIf(UnpackHash(format, half), [=](const ImgUnpacker* record) {
        return record->m_format == format && (record->m_half != 0) == (half != 0);
    });
    ASSERT(unpack);
    for (unsigned level = 0; level < levels; ++level)
        unpack->Unpack(levelBits[level], {IImg::DimAtLevel(dims.x, level), IImg::DimAtLevel(dims.y, level)});
}
