/*
 * Turns bands of glyph coverage bytes into pixels by looking each byte up in a ramp table, with
 * one converter object for each supported pixel size and effect. The converters are statics whose
 * base constructor enters them in a hash registry. FontConvert looks up the pair it needs, falls
 * back to the plain converter if there is none, and runs the result over each mip level. Some
 * effects also fold neighbouring coverage into a ramp number, so the table index becomes ramp x
 * 256 + coverage.
 */
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Fnt/FntLocal.h"

using namespace IFnt;

namespace {

constexpr unsigned REGISTRY_SLOTS = 32;

uint32_t RegistryHash(uint32_t bytesPerPixel, uint32_t effect) {
    // Sizes 1, 2 and 4 leave 1, 2 and 0 in the low two bits, so these keys stay distinct: effect 3
    // at 2 bytes gives 12 ^ 2 = 14. Other sizes can collide, which is why the search compares both
    // fields.
    return (effect << 2) ^ bytesPerPixel;
}

// Built on first use, so it exists before the first registration whatever the order of static initialisation,
// and goes after the last registration has left it.
THashTable<FontConverter>& Registry() {
    static THashTableDeclare<FontConverter, &FontConverter::registryLink> s_registry;
    if (!s_registry.SlotCount()) s_registry.SetSlotCount(REGISTRY_SLOTS);
    return s_registry;
}

// Coverage outside the band counts as 0.
struct CSource {
    const uint8_t* bits;
    int width;
    int height;

    uint32_t At(int x, int y) const { return (x < 0 || y < 0 || x >= width || y >= height) ? 0 : bits[y * width + x]; }
    // Adds up a square of 2 x radius + 1 pixels a side, centre included. At supplies zeros past
    // the border, so edge pixels need no special case.
    uint32_t Sum(int x, int y, int radius) const {
        uint32_t sum = 0;
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx)
                sum += At(x + dx, y + dy);
        }
        return sum;
    }
};

uint32_t RampOf(uint32_t n) {
    // Ramp 0 is kept for no coverage at all; 1 to 255 map to ramps 1 to 16. Callers limit n to
    // 255, so the ramp table needs 17 ramps for these effects.
    return n ? (n >> 4) + 1 : 0;
}

template <uint32_t Effect> uint32_t RampEntry(const CSource& source, int x, int y) {
    uint32_t v = source.At(x, y);
    if constexpr (Effect == 0) {
        return v;
    } else if constexpr (Effect == FONT_EFFECT_BOLD) {
        // Taking the larger of a pixel and its left neighbour widens each stroke by one pixel to
        // the right.
        uint32_t left = source.At(x - 1, y);
        return v > left ? v : left;
    } else if constexpr (Effect == FONT_EFFECT_INVERT) {
        return 255 - v;
    } else if constexpr (Effect == FONT_EFFECT_OUTLINE) {
        // One full pixel among the nine gives 255 / 2 = 127, hence ramp 8, and an empty centre
        // then reads entry 2048. Two full pixels already reach ramp 16; the clamp holds larger
        // sums there.
        uint32_t s = source.Sum(x, y, 1) / 2;
        return RampOf(s < 255 ? s : 255) * 256 + v;
    } else if constexpr (Effect == FONT_EFFECT_GLOW) {
        // The wider square and larger divisor fade more slowly: a single full pixel gives 255 / 12
        // = 21, which is ramp 2.
        uint32_t s = source.Sum(x, y, 2) / 12;
        return RampOf(s < 255 ? s : 255) * 256 + v;
    } else if constexpr (Effect == FONT_EFFECT_SHADOW) {
        // Looking up and to the left makes the shadow fall down and to the right; the last branch
        // looks the other way.
        return RampOf(source.At(x - 1, y - 1)) * 256 + v;
    } else {
        static_assert(Effect == FONT_EFFECT_SHADOW_BACK);
        return RampOf(source.At(x + 1, y + 1)) * 256 + v;
    }
}

template <typename Pixel, uint32_t Effect> class TFontConverter final : public FontConverter {
public:
    TFontConverter() : FontConverter(sizeof(Pixel), Effect) {}

    void Convert(uint8_t* dest, uint32_t destPitch, const uint8_t* source, const uint32_t size[2],
                 const uint32_t* ramp) const override {
        CSource band = {source, (int)size[0], (int)size[1]};
        for (int y = 0; y < band.height; ++y) {
            uint8_t* row = dest + (size_t)y * destPitch * sizeof(Pixel);
            for (int x = 0; x < band.width; ++x) {
                Pixel pixel = (Pixel)ramp[RampEntry<Effect>(band, x, y)];
                // The destination is a plain byte pointer with no promised alignment for Pixel, so
                // the value is copied bytewise.
                std::memcpy(row + (size_t)x * sizeof(Pixel), &pixel, sizeof(Pixel));
            }
        }
    }
};

// A pixel size and effect registered once: no two registrations share a key.
TFontConverter<uint8_t, 0> FontConvCopy8;
TFontConverter<uint16_t, 0> FontConvCopy16;
TFontConverter<uint32_t, 0> FontConvCopy32;
TFontConverter<uint16_t, FONT_EFFECT_BOLD> FontConvBold16;
TFontConverter<uint8_t, FONT_EFFECT_INVERT> FontConvInvert8;
TFontConverter<uint16_t, FONT_EFFECT_INVERT> FontConvInvert16;
TFontConverter<uint32_t, FONT_EFFECT_INVERT> FontConvInvert32;
TFontConverter<uint16_t, FONT_EFFECT_OUTLINE> FontConvOutline16;
TFontConverter<uint8_t, FONT_EFFECT_SHADOW> FontConvShadow8;
TFontConverter<uint16_t, FONT_EFFECT_SHADOW> FontConvShadow16;
TFontConverter<uint32_t, FONT_EFFECT_SHADOW> FontConvShadow32;
TFontConverter<uint16_t, FONT_EFFECT_SHADOW_BACK> FontConvShadowBack16;
TFontConverter<uint16_t, FONT_EFFECT_GLOW> FontConvGlow16;

} // namespace

FontConverter::FontConverter(uint32_t bytesPerPixel, uint32_t effect) : bytesPerPixel(bytesPerPixel), effect(effect) {
    // The derived object is not built yet, but registering needs just the two key fields, which
    // the initialiser list has already set.
    FontConverterRegister(this);
}

FontConverter::~FontConverter() {
    Registry().Remove(this);
}

// Appended at the tail of its slot: of two equal keys the first registered is found.
void IFnt::FontConverterRegister(FontConverter* converter) {
    Registry().Add(converter, RegistryHash(converter->bytesPerPixel, converter->effect));
}

FontConverter* IFnt::FontConverterFind(uint32_t bytesPerPixel, uint32_t effect) {
    return Registry().FindIf(RegistryHash(bytesPerPixel, effect), [&](const FontConverter* converter) {
        return converter->bytesPerPixel == bytesPerPixel && converter->effect == effect;
    });
}

void FontConvert(uint8_t* const* destLevels, FontDims destPos, uint32_t destWidth, const uint8_t* const* bandLevels,
                 FontDims bandDims, uint32_t levelCount, uint32_t effects, const uint32_t* ramp,
                 uint32_t bytesPerPixel) {
    ASSERT(destWidth >= bandDims.x);
    uint32_t masked = effects & FONT_EFFECT_MASK;
    const FontConverter* conv = FontConverterFind(bytesPerPixel, masked);
    if (!conv) {
        // The plain converter reads ramp 0 alone, so text still appears without its effect. Plain
        // converters exist for 1, 2 and 4 bytes; another size ends at the assert.
        LogMsg(LOG_TYPE_ERROR, u"FontConvert(): No converter available for effects 0x%x", masked);
        conv = FontConverterFind(bytesPerPixel, 0);
        ASSERT(conv);
    }
    for (uint32_t i = 0; i < levelCount; ++i) {
        // Sizes halve per level but stay at least 1. With width 64 and position (8, 4), level 2
        // has rows of 16 pixels and starts at pixel 1 x 16 + 2 = 18.
        uint32_t w = destWidth >> i ? destWidth >> i : 1;
        uint32_t size[2] = {bandDims.x >> i ? bandDims.x >> i : 1, bandDims.y >> i ? bandDims.y >> i : 1};
        uint8_t* dest = destLevels[i] + (size_t)bytesPerPixel * ((size_t)(destPos.y >> i) * w + (destPos.x >> i));
        conv->Convert(dest, w, bandLevels[i], size, ramp);
    }
}
