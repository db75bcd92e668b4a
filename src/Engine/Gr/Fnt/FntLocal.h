#pragma once
#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Fnt/Fnt.h"

namespace IFnt {

// One cached ramp set, allocated whole.
struct CFontColor {
    uint32_t format; // only the callback interprets it
    uint8_t colour[4];
    uint8_t alphaRange[2];
    uint8_t colourRange[2];
    uint32_t m_ramp[FONT_RAMPS * 256]; // entry r x 256 + v: ramp r at coverage v
    uint32_t age;                      // purges survived since the last use
    THashLink<CFontColor> cacheLink;
};

void FontColorBuild(CFontColor* record, FontColorCallback callback);

// Maps every coverage byte of a band (and, for effects, its neighbours) to one ramp entry. The objects are
// statics that register themselves while the program starts and leave the registry at exit.
class FontConverter {
public:
    FontConverter(uint32_t bytesPerPixel, uint32_t effect);
    FontConverter(const FontConverter&) = delete;
    FontConverter& operator=(const FontConverter&) = delete;

    // destPitch is in pixels; source rows are exactly size[0] bytes; writes the low bytesPerPixel bytes of one
    // ramp entry per pixel and reads nothing outside the source.
    virtual void Convert(uint8_t* dest, uint32_t destPitch, const uint8_t* source, const uint32_t size[2],
                         const uint32_t* ramp) const = 0;

    uint32_t bytesPerPixel;
    uint32_t effect;
    THashLink<FontConverter> registryLink;

protected:
    ~FontConverter();
};

void FontConverterRegister(FontConverter* converter);
FontConverter* FontConverterFind(uint32_t bytesPerPixel, uint32_t effect);

void FontBandLayout(FontBand* band, int mipmapped);

// Reader over one glyph code. Nibbles are read low nibble first; a code is a header of three numbers (top,
// width - 1, height - 1), a type nibble and spans of pixels row by row.
struct FontRle {
    const uint8_t* m_byte;
    uint32_t m_phase; // 1: the next nibble is the high one of m_byte
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_top;
    uint32_t m_remaining; // pixels not yet read
    uint32_t m_spanCount; // pixels left in the current span
    uint8_t m_spanValue;
    uint32_t m_rleType; // 0 and 15: alternating runs of 0 and 255 (starting with that level); 1: levels
};

extern const uint8_t FONT_RLE_LEVELS[16];

void FontRleOpen(FontRle* reader, const uint8_t* code);
int FontRleReadPixel(FontRle* reader, uint8_t* value);
int FontRleReadSpan(FontRle* reader, uint8_t* value, uint32_t* count);
int FontRleSkip(FontRle* reader, uint32_t n);
const uint8_t* FontRleEnd(const FontRle* reader);
uint32_t FontRleReadNumber(FontRle* reader);
uint32_t FontRleReadRunLength(FontRle* reader);
// Up to maxCount pixels of the current span; their number.
uint32_t FontRleReadRun(FontRle* reader, uint32_t maxCount, uint8_t* value);
// Length in bytes of a well-formed code that lies wholly in code..end, else 0 with the broken rule in *fault.
uint32_t FontRleCheck(const uint8_t* code, const uint8_t* end, const char** fault);

void FontProfileCompute(FontGlyphProfile* profile, FontRle* reader, uint32_t top, uint32_t bottom, uint32_t threshold);
void FontProfileInit(FontGlyphProfile* profile, const uint32_t size[2]);

constexpr char16_t FONT_DEFAULT_FIRST = 33;
constexpr uint32_t FONT_DEFAULT_BYTES = 4293;
constexpr uint32_t FONT_DEFAULT_CX = 18;
constexpr uint32_t FONT_DEFAULT_CY = 21;
extern const uint8_t FontDefaultFont[FONT_DEFAULT_BYTES];

} // namespace IFnt
