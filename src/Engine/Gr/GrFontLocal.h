// The font object, its glyph ranges and the page cache, for the text models and the tests.
#pragma once
#include "Base/Rtl/List.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrTextureLocal.h"

enum : uint32_t {
    GR_FONT_RANGE_LOADED = 0,
    GR_FONT_RANGE_FAILED = 1, // final: the file is never tried again
    GR_FONT_RANGE_NOT_LOADED = 2,
    GR_FONT_RANGE_MEMORY = 3, // held from creation, never purged
    GR_FONT_RANGE_PURGED = 4,
};

// Which metrics RecomputeMetrics derives.
enum : uint32_t {
    GR_FONT_METRIC_L0 = 0x1,
    GR_FONT_METRIC_L1 = 0x2,
    GR_FONT_METRIC_L2 = 0x4,
    GR_FONT_METRIC_L3 = 0x8,
    GR_FONT_METRIC_LEVELS = 0xF,
    GR_FONT_METRIC_SPACING = 0x10,
    GR_FONT_METRIC_SPACE_WIDTH = 0x20,
};

constexpr uint32_t GR_FONT_PURGE_MS = 300000;

struct GrFontRange {
    uint32_t state;
    TArray<char16_t> fileName; // terminated; empty for a memory range
    char16_t first;
    uint32_t lastUsed; // font clock
    uint32_t term;     // exclusive
    TArray<uint8_t> data;
    FontHash hash;

    bool Contains(char16_t ch) const { return first <= ch && ch < term; }
};

// What the pen rules keep between characters.
struct GrFontLayout {
    FontPen pen;
    uint32_t gap;
    uint32_t previous; // the last glyph had an ink profile, or none was placed yet
    uint32_t markNext; // a mnemonic '_' was just read
};

class GrFont : public HandleObject {
public:
    GrFont(const uint32_t cellSize[2], uint32_t metricFlags);
    ~GrFont() override;

    void AddMemoryRange(char16_t first, const uint8_t* data, uint32_t bytes);
    void LoadFontRange(GrFontRange* range);
    // The glyph of a character and the range data it reads, or null; a range read here is measured at once.
    FontGlyph* FindGlyph(char16_t ch, const uint8_t** data);
    void RecomputeMetrics();
    // Lays out the characters from text to end (a NUL ends early) and stops before the first whose pen position
    // passes maxPixels; size receives the last pen position and the cell height.
    uint32_t MeasureRun(uint32_t size[2], const char16_t* text, const char16_t* end, uint32_t maxPixels,
                        uint32_t flags);

    void LayoutStart(GrFontLayout* layout, uint32_t pen, uint32_t flags);
    // One character by the pen rules: null for a mnemonic '_', else the glyph (null when missing) with its x, the
    // new pen position and whether it is marked.
    enum LayoutResult { LAYOUT_MARK, LAYOUT_MISSING, LAYOUT_GLYPH };
    LayoutResult LayoutChar(GrFontLayout* layout, char16_t ch, uint32_t flags, FontGlyph** glyph, const uint8_t** data,
                            uint32_t* x, uint32_t* pen, bool* marked);

    uint32_t m_dirty = 1;
    uint32_t m_serial;
    GrFontRange* m_rangeA = nullptr;
    GrFontRange* m_rangeB = nullptr;
    uint32_t m_cellSize[2];
    uint32_t m_metricFlags;
    uint8_t m_levels[4]; // L0-L1 bound the ramp's alpha, L2-L3 its colour
    uint32_t m_spacing = 0;
    uint32_t m_spaceWidth = 0;
    uint8_t m_threshold = 0;
    TArray<GrFontRange> m_ranges; // constructed in place; AddRange clears A and B before it grows
    TLink<GrFont> m_fontLink;
};

GrFont* IGrFontResolve(HGrFont font);
// The font clock: the time of the last end of frame.
uint32_t IGrFontGetClock();

namespace IGrFont {

// The sheets that every font's pages share: 256 x 256 ARGB 4444 without mip levels, made as needed and kept while
// any font lives.
struct FontPageCache {
    TArray<CIGrRectangleSheet*> sheets;
};
FontPageCache* GetPageCache(); // null while no font lives

// A rectangle of the page's size in the first sheet with room for it (a new sheet when none has), holding the
// top-left part of the page image; the texture object with one reference for the caller.
IGrTexture* FontPageCacheAlloc(ImgDims pageSize, const uint8_t* const* texels, GrFormat format, ImgDims imageSize,
                               unsigned levels, ImgRect* rect);

} // namespace IGrFont
