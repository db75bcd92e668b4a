// Glyph library: run-length coded glyphs, their tables and tight spacing, the bands and pages that a text
// bitmap is cut into, and the colour ramps and converters that turn glyph coverage into page texels.
// UI thread only: the ramp cache and the callback are unlocked globals.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// Effect bits of a text request; FontConvert reads only FONT_EFFECT_MASK of them.
enum : uint32_t {
    FONT_EFFECT_BOLD = 0x01,        // coverage = larger of the pixel and its left neighbour
    FONT_EFFECT_INVERT = 0x04,      // entry for 255 - coverage
    FONT_EFFECT_OUTLINE = 0x08,     // ramp chosen by the 3 x 3 neighbourhood
    FONT_EFFECT_SHADOW = 0x10,      // ramp chosen by the pixel one row up, one column left
    FONT_EFFECT_SHADOW_BACK = 0x20, // ramp chosen by the pixel one row down, one column right
    FONT_EFFECT_GLOW = 0x40,        // ramp chosen by the 5 x 5 neighbourhood
    FONT_EFFECT_MASK = 0x7d,
};

// A ramp set holds FONT_RAMPS tables of 256 packed pixels: ramp 0 is the text colour by coverage, ramp r
// (1 to 16) the same composited over black of coverage 16 x (r - 1).
enum : uint32_t {
    FONT_RAMP_NORMAL = 0,
    FONT_RAMP_BLENDED_BLACK = 256,
    FONT_RAMPS = 17,
};

constexpr uint32_t FONT_MAX_CY = 256; // page height, and the widest band

// A size or a position in pixels.
struct FontDims {
    uint32_t x, y;
};

// Packs an ARGB word 0xAARRGGBB into a pixel of the format; must be deterministic.
using FontColorCallback = uint32_t (*)(uint32_t format, uint32_t argb);
// Used by every ramp built afterwards.
void FontSetCallback(FontColorCallback callback);
// colour is an ARGB word in memory order (blue, green, red, alpha); the ranges are coverage values (low, high),
// colourRange[0] at least 1. The result stays valid until a purge frees it.
const uint32_t* FontColorRamp(uint32_t format, const uint8_t colour[4], const uint8_t alphaRange[2],
                              const uint8_t colourRange[2]);
// 0 ages every ramp by one and frees those unused for more than 6000 purges; nonzero frees all.
void FontColorRampPurge(int all);

// Writes a band's coverage, level by level, into a page image through the converter for the effects.
// destPos is the band's place in the page and destWidth the page width, at level 0, in pixels; every band level
// holds rows of exactly its width in bytes; ramp is a FontColorRamp result; bytesPerPixel is 1, 2 or 4.
void FontConvert(uint8_t* const* destLevels, FontDims destPos, uint32_t destWidth, const uint8_t* const* bandLevels,
                 FontDims bandDims, uint32_t levelCount, uint32_t effects, const uint32_t* ramp,
                 uint32_t bytesPerPixel);

// The visible part of a text bitmap cut into bands of at most 256 columns, stacked in pages of 256 rows.
// Neighbouring bands share one column; band 0 starts one column left of the visible rectangle.
struct FontBand {
    FontDims m_bandDims; // one band's coverage buffer
    uint8_t** levels;    // one block: this table of levelCount pointers, then the levels
    uint32_t levelCount;
    uint32_t x0, y0, x1, y1; // visible texels of the text bitmap, x1 and y1 exclusive; all 0 when none
};

struct FontVertex {
    float x, y, z, u, v;
};

// height: screen height of the text; pos: screen x, y, z of the bitmap; clip: visible screen rectangle x0, y0,
// x1, y1; size: bitmap w, h in texels (row 0 lies at screen y = pos.y + height). The band must be new or freed.
void FontBandInit(FontBand* band, float height, const float pos[3], const float clip[4], const uint32_t size[2]);
void FontBandFree(FontBand* band);
// 0 when band i does not exist; else its buffer size, its text rectangle (left may be -1) and the first column
// of band i + 1. At least one output is given.
int FontBandGetInfo(const FontBand* band, uint32_t i, uint32_t bandDims[2], uint32_t bandClip[4],
                    uint32_t* nextClipLeft);
void FontBandGetLayout(const FontBand* band, uint32_t i, uint32_t* page, uint32_t pos[2]);
uint8_t** FontBandGetLevels(const FontBand* band);
// Returns the level count of the last page; the full pages are 256 x 256 when there are several.
uint32_t FontPageLayout(const FontBand* band, uint32_t* pageCount, uint32_t fullDims[2], uint32_t lastDims[2],
                        uint32_t* fullLevels, uint32_t* lastLevels);
// Zeroes dims.x x dims.y bytes of level 0 and returns it.
uint8_t* FontBandClear(FontBand* band, const uint32_t dims[2]);
// One quad per band (four vertices, six indices counted from the page's first vertex); pageStarts gets
// pageCount + 1 entries, page p owning vertices pageStarts[p] .. pageStarts[p + 1] - 1.
void FontPageGeometry(float height, const float pos[3], const float clip[4], const uint32_t size[2],
                      const FontBand* band, uint32_t bandCount, TArray<FontVertex>* vertices, TArray<uint16_t>* indices,
                      TArray<uint32_t>* pageStarts);

// Ink of a glyph in each quarter of the cell height: first inked column (all bits set when none) and inked
// columns from there (0 when none); valid is 1 when measured from ink, 0 for the plain box.
struct FontGlyphProfile {
    uint32_t left[4];
    uint32_t width[4];
    uint32_t valid;
};

struct FontGlyph {
    uint32_t offset; // of its code from the start of the range data
    FontGlyphProfile profile;
    uint32_t rangeIndex;
};

struct FontHashEntry {
    FontGlyph glyph;
    char16_t ch;   // 0: empty slot
    uint32_t next; // entry index of the chain's next entry; 0 ends it
};

// Entries 0..mask are the slots; colliding entries live above them.
struct FontHash {
    TArray<FontHashEntry> entries;
    uint32_t mask;
};

struct FontPen {
    uint32_t pen;     // next glyph origin
    uint32_t edge[4]; // rightmost ink edge so far in each quarter of the cell height
};

// Range data is a concatenation of glyph codes that FontRangeIndex has accepted; the other calls trust it.
// Enters the codes under characters firstChar, firstChar + 1, ... and gives their number. Data that is not whole
// well-formed codes, or that holds a glyph for termChar or beyond, is logged and refused (false), and the hash is
// left as it was.
bool FontRangeIndex(FontHash* hash, const uint8_t* data, uint32_t bytes, char16_t firstChar, uint32_t termChar,
                    uint32_t rangeIndex, uint32_t* glyphCount);
// Fills offset and rangeIndex; returns the code's length in bytes.
uint32_t FontGlyphInit(FontGlyph* glyph, const uint8_t* data, uint32_t offset, uint32_t rangeIndex);
void FontRleGetSize(const FontGlyph* glyph, const uint8_t* data, uint32_t size[2]);
// detailed: the ink profile at coverage threshold and up; else the glyph's box.
void FontGlyphGetProfile(FontGlyph* glyph, const uint8_t* data, const uint32_t cell[2], uint32_t threshold,
                         int detailed);
// Draws the glyph's coverage into an 8-bit bitmap, keeping the larger value where glyphs overlap. clip is
// {x0, y0, x1, y1}, x in glyph columns and y in cell rows; dest addresses column x0 of cell row y0.
void FontRleReadGlyph(const FontGlyph* glyph, uint8_t* dest, const uint8_t* data, int32_t destPitch,
                      const uint32_t clip[4]);

// Slot mask 2047, no entries (frees any the table had).
void FontHashInit(FontHash* hash);
// n slots rounded up to a power of two; only while the table is empty.
void FontHashSetSlots(FontHash* hash, uint32_t n);
// The newest glyph of a character shadows older ones.
void FontHashInsert(FontHash* hash, char16_t ch, const FontGlyph* glyph);
FontHashEntry* FontHashFind(FontHash* hash, char16_t ch);
// The used entry after entry (the first when null), or null at the end.
FontHashEntry* FontHashNext(FontHash* hash, const FontHashEntry* entry, char16_t* ch);

// Coverage counts of every pixel of the codes from begin to end.
uint32_t* FontHistBuild(uint32_t hist[256], const uint8_t* begin, const uint8_t* end);
// The value with the largest count in first..last (the lowest of equals).
uint8_t FontHistMode(const uint32_t hist[256], uint8_t first, uint8_t last);
// The value at that percentile of the counts in first..last.
uint8_t FontHistPercentile(const uint32_t hist[256], uint8_t first, uint8_t last, uint32_t percent);

void FontPenInit(FontPen* pen, uint32_t x);
void FontPenClear(FontPen* pen);
// Moves past everything placed so far plus gap (a space or a missing glyph); returns the edge it started from.
uint32_t FontPenSkip(FontPen* pen, uint32_t gap);
// The glyph's origin, as far left as its profile allows against the glyphs before it.
uint32_t FontPenPlace(FontPen* pen, const FontGlyphProfile* profile, uint32_t gap, int force);
// Moves the edges past the placed glyph; returns the new pen position.
uint32_t FontPenCommit(FontPen* pen, const FontGlyphProfile* profile, uint32_t gap);

// The built-in font: glyphs for characters 33 to 126 in an 18 x 21 cell.
void FontDefaultParams(char16_t* firstChar, const uint8_t** data, uint32_t* bytes, uint32_t cell[2]);
