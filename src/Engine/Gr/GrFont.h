// Fonts: characters mapped to run-length coded bitmap glyphs in ranges of consecutive characters, each range held
// from creation or read from its glyph file on first use and dropped again after five idle minutes. A font lays
// text out in pixels of its character cell with tight spacing, measures it and builds text models: models whose
// textures are glyph pages in shared texture sheets. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

DECLARE_HANDLE(HGrFont);
constexpr uint32_t GR_FONT_KEY = HandleKey("grfo");

// Text flags: the low 16 bits reach the band renderer, the low 8 bits the measurement; the other bits below 0x80
// are glyph effects (FONT_EFFECT_...).
enum : uint32_t {
    GR_FONT_BOLD = 0x1,       // one more pixel between glyphs, and the bold glyph effect
    GR_FONT_MNEMONICS = 0x2,  // '_' is not drawn and underlines the next character; "__" draws one '_'
    GR_FONT_STRIKE = 0x80,    // strike-through
    GR_FONT_UNDERLINE = 0x100 // the whole text
};

// automaticMetrics derives the colour ramp's coverage levels from the glyphs' histograms; without it the ramp
// takes the coverage as alpha.
HGrFont GrFontCreate(bool automaticMetrics, const uint32_t cellSize[2]);
// The built-in glyphs, characters 33 to 126.
HGrFont GrFontCreateDefault();
// Characters first to term - 1 come from the glyph file (a path, or an archive file id path), read on first use.
// A file that cannot be read, or whose glyphs are damaged or run past term, is logged once and its characters
// lay out as missing: they advance by the space width.
void GrFontAddRange(HGrFont font, char16_t first, uint32_t term, const char16_t* filename);
void GrFontGetCellSize(HGrFont font, uint32_t cellSize[2]);
// How many of length characters fit maxWidth at the height (in the caller's units, as is width); a NUL ends the
// text early.
void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t length, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width);
// The text at the height, its bitmap's lower left corner at pos, cut to clip (x0, y0, x1, y1); color is
// 0xAARRGGBB.
HGrModel GrFontCreateTextModel(HGrFont font, const char16_t* text, uint32_t length, float height, const float pos[3],
                               const float clip[4], const uint32_t* color, uint32_t flags);
// Drops the glyphs of ranges unused for more than 300,000 ms of the font clock (set at each end of frame).
void GrFontPurgeCache();
