/*
 * Keeps fonts as ranges of glyphs, loads file ranges when a character is first wanted, and lays
 * out and measures runs of text. A lookup goes from FindGlyph to LoadFontRange, then to
 * RecomputeMetrics if new glyphs came in; LayoutChar places what it finds and MeasureRun adds up
 * the result. The fonts share a list, a cache of texture sheets that lives from the first font to
 * the last, and a clock that moves once a frame. GrFontPurgeCache uses that clock to unload file
 * ranges left unused, which a later lookup loads again.
 */
#include <algorithm>
#include <new>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrFontLocal.h"

using namespace IGrFont;

static TListDeclare<GrFont, &GrFont::m_fontLink> s_fonts;
static uint32_t s_serial;
// Time of the last GrFontEndFrame in ms, not the present time; all uses within a frame get the
// same stamp.
static uint32_t s_fontClock;
static FontPageCache* s_pageCache;

static bool IsLetter(char16_t ch) {
    return (ch >= 0x41 && ch <= 0x5A) || (ch >= 0x61 && ch <= 0x7A) || (ch >= 0xC0 && ch <= 0x17F);
}

GrFont::GrFont(const uint32_t cellSize[2], uint32_t metricFlags)
    : m_serial(s_serial++), m_cellSize{cellSize[0], cellSize[1]},
      m_metricFlags(metricFlags), m_levels{0x00, 0xFF, 0xFF, 0xFF} {
    m_ranges.SetGrowthStep(4);
    if (!s_pageCache) {
        s_pageCache = new (MemAlloc(sizeof(FontPageCache), 0, __FILE__, __LINE__)) FontPageCache;
        s_pageCache->sheets.SetGrowthStep(64);
    }
    s_fonts.Link(this, LIST_LINK_BEFORE, nullptr);
}

GrFont::~GrFont() {
    FontColorRampPurge(1);
    // Unlinking comes before the test, so that an empty list means this was the last font and the
    // shared sheets can go.
    s_fonts.Unlink(this);
    if (!s_fonts.Head()) {
        for (unsigned i = 0; i < s_pageCache->sheets.Count(); ++i)
            IGrTextureSheetDestroy(s_pageCache->sheets[i]);
        s_pageCache->~FontPageCache();
        MemFree(s_pageCache);
        s_pageCache = nullptr;
    }
    for (unsigned i = 0; i < m_ranges.Count(); ++i)
        m_ranges[i].~GrFontRange();
}

void GrFont::AddMemoryRange(char16_t first, const uint8_t* data, uint32_t bytes) {
    // Push may move the ranges, which would leave these cached pointers dangling.
    m_rangeA = m_rangeB = nullptr;
    GrFontRange* range = new (m_ranges.Push()) GrFontRange;
    range->state = GR_FONT_RANGE_MEMORY;
    range->first = first;
    range->lastUsed = s_fontClock;
    range->data.AddBytes(data, bytes);
    FontHashInit(&range->hash);
    uint32_t count = 0;
    // The program's own glyphs: a refusal is a fault of the build.
    bool indexed = FontRangeIndex(&range->hash, range->data.Ptr(), bytes, first, 0x10000, m_ranges.Count() - 1, &count);
    ASSERT(indexed);
    range->term = first + count;
    m_dirty = 1;
}

void GrFont::LoadFontRange(GrFontRange* range) {
    // Stamped before the state test, so that each lookup keeps a loaded range from being purged.
    range->lastUsed = s_fontClock;
    // Ranges in memory, loaded or failed stop here; a failed file is thus not opened again for
    // each character.
    if (range->state != GR_FONT_RANGE_NOT_LOADED && range->state != GR_FONT_RANGE_PURGED) return;
    HFile file = FileOpen(range->fileName.Ptr(), FILE_OPEN_READ, nullptr);
    if (!file) {
        LogMsgA(LOG_TYPE_ERROR, "Failed to load font range 0x%x - 0x%x", range->first, range->term);
        range->state = GR_FONT_RANGE_FAILED;
        return;
    }
    unsigned bytes = 0;
    const void* contents = FileLock(file, &bytes);
    if (contents) range->data.AddBytes(contents, bytes);
    if (contents) FileUnlock(file, contents);
    HandleClose(file);
    uint32_t count = 0;
    // Glyph files are content: damaged glyphs refuse the whole range (logged), whose characters then lay out as
    // missing, for good.
    if (!FontRangeIndex(&range->hash, range->data.Ptr(), range->data.Count(), range->first, range->term,
                        (uint32_t)(range - m_ranges.Ptr()), &count)) {
        range->data.Free();
        range->state = GR_FONT_RANGE_FAILED;
        return;
    }
    range->state = GR_FONT_RANGE_LOADED;
    m_dirty = 1;
}

FontGlyph* GrFont::FindGlyph(char16_t ch, const uint8_t** data) {
    if (ch == 32) return nullptr;
    GrFontRange* range;
    // The last two ranges used are tried before the scan, since text tends to stay in one or two.
    // With A and B cached, a hit in a third range C makes the pair C and A.
    if (m_rangeA && m_rangeA->Contains(ch)) {
        range = m_rangeA;
    } else if (m_rangeB && m_rangeB->Contains(ch)) {
        range = m_rangeB;
        std::swap(m_rangeA, m_rangeB);
    } else {
        range = nullptr;
        for (unsigned i = 0; i < m_ranges.Count() && !range; ++i) {
            if (m_ranges[i].Contains(ch)) range = &m_ranges[i];
        }
        if (!range) return nullptr;
        m_rangeB = m_rangeA;
        m_rangeA = range;
    }
    LoadFontRange(range);
    // Glyphs read in the middle of a layout are measured before they are placed.
    if (m_dirty) RecomputeMetrics();
    FontHashEntry* entry = FontHashFind(&range->hash, ch);
    // data is left unset here and in the other null returns, so callers must test the glyph first.
    if (!entry) return nullptr;
    *data = range->data.Ptr();
    return &entry->glyph;
}

void GrFont::RecomputeMetrics() {
    ASSERT(m_dirty);
    m_dirty = 0;
    uint8_t* L = m_levels;
    if (m_metricFlags & GR_FONT_METRIC_LEVELS) {
        // L[2] ends as a minimum over the ranges and L[1] and L[3] as maxima, hence the opposite
        // starting values.
        if (m_metricFlags & GR_FONT_METRIC_L2) L[2] = 255;
        if (m_metricFlags & GR_FONT_METRIC_L1) L[1] = 0;
        if (m_metricFlags & GR_FONT_METRIC_L3) L[3] = 0;
        for (unsigned i = 0; i < m_ranges.Count(); ++i) {
            const GrFontRange& range = m_ranges[i];
            // A range without glyphs in memory has no histogram to speak of; counting it as one would pull L2 to 1.
            if (!range.data.Count()) continue;
            uint32_t H[256];
            FontHistBuild(H, range.data.Ptr(), range.data.Term());
            if (m_metricFlags & GR_FONT_METRIC_L2)
                L[2] = std::min(L[2], FontHistMode(H, FontHistPercentile(H, 1, 254, 50), 254));
            // The neighbours of L[2] split the histogram: with 200, L[1] is taken from 1 to 199
            // and L[3] from 201 to 255.
            uint8_t lo = L[2] > 1 ? L[2] - 1 : L[2];
            uint8_t hi = L[2] < 255 ? L[2] + 1 : L[2];
            if (m_metricFlags & GR_FONT_METRIC_L0) L[0] = 0;
            if (m_metricFlags & GR_FONT_METRIC_L1) L[1] = std::max(L[1], FontHistPercentile(H, 1, lo, 90));
            if (m_metricFlags & GR_FONT_METRIC_L3) L[3] = std::max(L[3], FontHistPercentile(H, hi, 255, 95));
        }
    }
    // Taken before the next lines raise L[1] to L[0]. Levels 0 and 120 give 60; the sum is an int,
    // so it cannot overflow a byte.
    m_threshold = (uint8_t)((L[0] + L[1]) / 2);
    L[1] = std::max(L[1], L[0]);
    L[3] = std::max(L[3], L[2]);
    // A new range can move the threshold, so every glyph is profiled again, not just the new ones.
    for (unsigned i = 0; i < m_ranges.Count(); ++i) {
        GrFontRange& range = m_ranges[i];
        char16_t ch;
        for (FontHashEntry* entry = FontHashNext(&range.hash, nullptr, &ch); entry;
             entry = FontHashNext(&range.hash, entry, &ch))
            FontGlyphGetProfile(&entry->glyph, range.data.Ptr(), m_cellSize, m_threshold, IsLetter(ch));
    }
    // Both divisions round up: a cell height of 25 gives a spacing of 2 and a space width of 7.
    if (m_metricFlags & GR_FONT_METRIC_SPACING) m_spacing = (m_cellSize[1] + 23) / 24;
    if (m_metricFlags & GR_FONT_METRIC_SPACE_WIDTH) m_spaceWidth = (m_cellSize[1] + 3) / 4;
}

void GrFont::LayoutStart(GrFontLayout* layout, uint32_t pen, uint32_t flags) {
    FontPenInit(&layout->pen, pen);
    // The flag's own value is the extra gap for bold, so changing that constant would change the
    // layout.
    layout->gap = m_spacing + (flags & GR_FONT_BOLD);
    layout->previous = 1;
    layout->markNext = 0;
}

GrFont::LayoutResult GrFont::LayoutChar(GrFontLayout* layout, char16_t ch, uint32_t flags, FontGlyph** glyph,
                                        const uint8_t** data, uint32_t* x, uint32_t* pen, bool* marked) {
    *marked = false;
    *glyph = nullptr;
    if ((flags & GR_FONT_MNEMONICS) && ch == '_' && !layout->markNext) {
        // A mark draws nothing and leaves pen unset, so callers set it beforehand, as MeasureRun
        // does with last.
        layout->markNext = 1;
        *x = layout->pen.pen;
        return LAYOUT_MARK;
    }
    if (layout->markNext) {
        // "__" is one drawn underscore that marks nothing.
        *marked = ch != '_';
        layout->markNext = 0;
    }
    *glyph = FindGlyph(ch, data);
    if (!*glyph) {
        *x = FontPenSkip(&layout->pen, m_spaceWidth);
        *pen = layout->pen.pen;
        layout->previous = 1;
        return LAYOUT_MISSING;
    }
    const FontGlyphProfile* profile = &(*glyph)->profile;
    // A glyph whose profile is not valid commits only the bold extra, so the next valid one asks
    // for the gap when placed. Without bold and with a gap of 1, the sequence valid, not valid,
    // valid commits 1, 0 and 1, and the third is placed with 1.
    uint32_t f = profile->valid;
    if (!f || layout->previous) {
        *x = FontPenPlace(&layout->pen, profile, 0, (int)layout->previous);
        *pen = FontPenCommit(&layout->pen, profile, f ? layout->gap : (flags & GR_FONT_BOLD));
    } else {
        *x = FontPenPlace(&layout->pen, profile, layout->gap, 0);
        *pen = FontPenCommit(&layout->pen, profile, layout->gap);
    }
    layout->previous = f;
    return LAYOUT_GLYPH;
}

uint32_t GrFont::MeasureRun(uint32_t size[2], const char16_t* text, const char16_t* end, uint32_t maxPixels,
                            uint32_t flags) {
    // LayoutStart copies m_spacing, so it must be current first; metrics recomputed during the run
    // do not change its gap.
    if (m_dirty) RecomputeMetrics();
    GrFontLayout layout;
    LayoutStart(&layout, 0, flags);
    uint32_t count = 0, last = 0;
    for (const char16_t* p = text; p < end && *p; ++p) {
        FontGlyph* glyph;
        const uint8_t* data;
        uint32_t x, pen = last;
        bool marked;
        LayoutChar(&layout, *p, flags, &glyph, &data, &x, &pen, &marked);
        // The character that goes over is not counted: pens of 10, 19 and 30 with a limit of 25
        // give a count of 2 and a width of 19.
        if (pen > maxPixels) break;
        last = pen;
        ++count;
    }
    size[0] = last;
    size[1] = m_cellSize[1];
    return count;
}

GrFont* IGrFontResolve(HGrFont font) {
    GrFont* fontPtr = static_cast<GrFont*>(HandleGetObject(font, GR_FONT_KEY));
    ASSERT(fontPtr);
    return fontPtr;
}

uint32_t IGrFontGetClock() {
    return s_fontClock;
}

FontPageCache* IGrFont::GetPageCache() {
    return s_pageCache;
}

IGrTexture* IGrFont::FontPageCacheAlloc(ImgDims pageSize, const uint8_t* const* texels, GrFormat format,
                                        ImgDims imageSize, unsigned levels, ImgRect* rect) {
    TArray<CIGrRectangleSheet*>& sheets = s_pageCache->sheets;
    for (unsigned i = 0; i < sheets.Count(); ++i) {
        if (IGrTexture* texture =
                IGrTextureSheetAllocRect(sheets[i], pageSize, texels, format, imageSize, levels, rect))
            return texture;
    }
    CIGrRectangleSheet* sheet = IGrTextureSheetCreate({256, 256}, GR_FORMAT_ARGB4444, GR_TEXTURE_NO_MIP_LEVELS);
    sheets.Add(sheet);
    return IGrTextureSheetAllocRect(sheet, pageSize, texels, format, imageSize, levels, rect);
}

static HGrFont MakeHandle(GrFont* font) {
    ASSERT(PropIsInteractive());
    return (HGrFont)HandleCreate(font, "HGrFont", GR_FONT_KEY, nullptr, nullptr);
}

HGrFont GrFontCreate(bool automaticMetrics, const uint32_t cellSize[2]) {
    ASSERT(PropIsInteractive());
    uint32_t flags = automaticMetrics ? 0xFFFFFFFF : GR_FONT_METRIC_SPACING | GR_FONT_METRIC_SPACE_WIDTH;
    return MakeHandle(new (__FILE__, __LINE__) GrFont(cellSize, flags));
}

HGrFont GrFontCreateDefault() {
    char16_t first;
    const uint8_t* data;
    uint32_t bytes, cell[2];
    FontDefaultParams(&first, &data, &bytes, cell);
    GrFont* font = new (__FILE__, __LINE__) GrFont(cell, GR_FONT_METRIC_SPACING | GR_FONT_METRIC_SPACE_WIDTH);
    font->AddMemoryRange(first, data, bytes);
    return MakeHandle(font);
}

void GrFontAddRange(HGrFont font, char16_t first, uint32_t term, const char16_t* filename) {
    GrFont* fontPtr = IGrFontResolve(font);
    fontPtr->m_rangeA = fontPtr->m_rangeB = nullptr;
    GrFontRange* range = new (fontPtr->m_ranges.Push()) GrFontRange;
    range->state = GR_FONT_RANGE_NOT_LOADED;
    for (const char16_t* c = filename;; ++c) {
        range->fileName.Add(*c);
        if (!*c) break;
    }
    range->first = first;
    range->lastUsed = s_fontClock;
    range->term = term;
    FontHashInit(&range->hash);
    // GrFontPurgeCache resets the table with the same formula: 0x100 to 0x180 gives 129 slots, and
    // an empty or reversed range gives 1.
    FontHashSetSlots(&range->hash, term > first ? term - first + 1 : 1);
}

void GrFontGetCellSize(HGrFont font, uint32_t cellSize[2]) {
    GrFont* fontPtr = IGrFontResolve(font);
    cellSize[0] = fontPtr->m_cellSize[0];
    cellSize[1] = fontPtr->m_cellSize[1];
}

void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t length, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width) {
    GrFont* fontPtr = IGrFontResolve(font);
    ASSERT(text);
    ASSERT(height > 0);
    ASSERT(chars || width);
    float cellHeight = (float)fontPtr->m_cellSize[1];
    // Converts to cell pixels, rounded to nearest: a width of 50 at height 12 with 24-pixel cells
    // gives 100.5, cut to 100.
    float pixels = (height / 2 + cellHeight * maxWidth) / height;
    // Converting a float out of range to uint32_t is undefined, so large values are clamped and
    // negative ones become 0 first.
    uint32_t maxPixels = pixels >= 4294967296.0f ? 0xFFFFFFFF : pixels > 0 ? (uint32_t)pixels : 0;
    uint32_t size[2];
    uint32_t count = fontPtr->MeasureRun(size, text, text + length, maxPixels, flags & 0xFF);
    if (chars) *chars = count;
    if (width) *width = (float)size[0] * height / cellHeight;
}

void GrFontPurgeCache() {
    for (GrFont* font = s_fonts.Head(); font; font = s_fonts.Next(font)) {
        for (unsigned i = 0; i < font->m_ranges.Count(); ++i) {
            GrFontRange& range = font->m_ranges[i];
            // Only ranges loaded from files qualify, as those in memory have no file to come back
            // from. Unsigned subtraction stays right when the clock wraps: 5 - 0xFFFFFFFB is 10.
            if (range.state != GR_FONT_RANGE_LOADED || s_fontClock - range.lastUsed <= GR_FONT_PURGE_MS) continue;
            FontHashInit(&range.hash);
            FontHashSetSlots(&range.hash, range.term > range.first ? range.term - range.first + 1 : 1);
            // Data pointers that FindGlyph gave out for this range are void from here, so no
            // layout may span a purge.
            range.data.Free();
            range.state = GR_FONT_RANGE_PURGED;
        }
    }
}

void GrFontEndFrame() {
    // There is no cache before the first font or after the last.
    if (s_pageCache) IGrPerfAddCounter(GR_COUNTER_FONT_SHEETS, s_pageCache->sheets.Count());
    s_fontClock = TimeGetMs();
}
