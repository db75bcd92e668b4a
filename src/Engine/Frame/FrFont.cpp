// Frame fonts: definitions by font set (a language's), size step and font index; the size step the DPI scale
// chooses; the UI scale factor the font sizes give; and the graphics fonts of the current selection.
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

// Parallel to the file names: range i of a definition belongs to its i-th name in s_namePool, so
// both pools must be filled together.
struct FontRange {
    uint32_t first;
    uint32_t last;
};

// Each entry owns its font handle. An index that falls back to another font holds a duplicate, so
// CacheEmpty can close every entry's handle once.
struct FontCacheEntry {
    HGrFont font; // null: empty
    uint32_t flags;
    int height; // pixels
    float offset;
};

// Set, then size step, then font index.
TArray<TArray<TArray<FrameFontDef>>> s_sets;
// File names back to back, each with its terminating zero. Definitions keep indexes into the pool
// rather than pointers, which stay right while it grows.
TArray<char16_t> s_namePool;
TArray<FontRange> s_rangePool;

unsigned s_fontSet;
int s_uiPreset;
int s_textSize;
int s_scaleStep;
TArray<FontCacheEntry> s_cache;

// Drops the created fonts, and the next FrameFontGet builds them again. Whatever changes the set
// or one of the three parts of the size step has to call it, or old fonts stay in use.
void CacheEmpty() {
    for (unsigned i = 0; i < s_cache.Count(); ++i) {
        if (s_cache[i].font) HandleClose(s_cache[i].font);
    }
    s_cache.Trunc(0);
}

// Grows the array to at least count entries, the new ones empty.
template <typename T> void GrowTo(TArray<TArray<T>>* array, unsigned count) {
    while (array->Count() < count)
        new (array->Push()) TArray<T>;
}

// 0 stands for no usable font 0: no list, an empty one, or a gap left by FrameFontRegister.
int FontZeroHeight(const TArray<FrameFontDef>* defs) {
    return defs && defs->Count() ? (*defs)[0].height : 0;
}

void CreateEntry(FontCacheEntry* entry, const FrameFontDef& def, float extraScale) {
    int height;
    if (def.fileCount) {
        const uint32_t cell[2] = {(uint32_t)def.cellWidth, (uint32_t)def.height};
        entry->font = GrFontCreate(false, cell);
        const char16_t* name = s_namePool.Ptr() + def.firstName;
        for (unsigned i = 0; i < def.fileCount; ++i) {
            const FontRange& range = s_rangePool[def.firstRange + i];
            // An empty name adds no range, but it still takes up one zero in the pool, so the name
            // pointer stays in step with the range index.
            if (*name) GrFontAddRange(entry->font, (char16_t)range.first, range.last & 0xFFFF, name);
            name += StrLen(name) + 1;
        }
        // The height kept is the one the created font reports, which need not equal the one asked
        // for.
        uint32_t size[2];
        GrFontGetCellSize(entry->font, size);
        height = (int)size[1];
    } else {
        // The built-in glyphs are drawn at the definition's height.
        entry->font = GrFontCreateDefault();
        height = def.height;
    }
    entry->flags = def.flags;
    // Cut down to whole pixels: a height of 14 with an extra scale of 1.15 gives 16.1, stored as
    // 16. FrameGetTextScale cuts the same way.
    entry->height = (int)(extraScale * (float)height);
    entry->offset = extraScale * (float)def.verticalOffset;
}

} // namespace

// Fills the gaps below the given indexes: set 1, step 2 as the first call also creates an empty
// set 0 and empty steps 0 and 1. Height 0 marks a font index never registered, which is why a zero
// height is refused here.
void FrameFontRegister(unsigned fontSet, unsigned sizeStep, unsigned fontIndex, uint32_t flags,
                       const int32_t extents[2], unsigned fileCount, const char16_t* const* filenames,
                       const uint32_t (*charRange)[2], int verticalOffset) {
    if (!extents[1]) FATAL("extents.y");
    ASSERT(!fileCount || filenames);
    ASSERT(!fileCount || charRange);
    GrowTo(&s_sets, fontSet + 1);
    GrowTo(&s_sets[fontSet], sizeStep + 1);
    TArray<FrameFontDef>& defs = s_sets[fontSet][sizeStep];
    while (defs.Count() <= fontIndex)
        defs.Add(FrameFontDef{});
    FrameFontDef* data = &defs[fontIndex];
    ASSERT(data->fileCount == 0);
    *data = {flags, extents[0], extents[1], fileCount, s_namePool.Count(), s_rangePool.Count(), verticalOffset};
    for (unsigned i = 0; i < fileCount; ++i) {
        const char16_t* name = filenames[i] ? filenames[i] : u"";
        // Copies the terminating zero too; a null file name becomes a lone zero.
        do
            s_namePool.Add(*name);
        while (*name++);
        s_rangePool.Add({charRange[i][0], charRange[i][1]});
    }
}

// A set that is unknown or empty falls back to set 0, and a negative step to step 0. Steps past
// the highest give the highest and 15% more scale for each step missing: with steps 0 to 3, step 5
// returns step 3 and 1.3.
const TArray<FrameFontDef>* FrameFontGetSizeFonts(unsigned fontSet, int sizeStep, float* outExtraScale) {
    if (outExtraScale) *outExtraScale = 1;
    if (!s_sets.Count()) return nullptr;
    if (fontSet >= s_sets.Count() || !s_sets[fontSet].Count()) {
        fontSet = 0;
        if (!s_sets[0].Count()) return nullptr;
    }
    const TArray<TArray<FrameFontDef>>& steps = s_sets[fontSet];
    int highest = (int)steps.Count() - 1;
    if (sizeStep < 0) sizeStep = 0;
    if (sizeStep > highest) {
        if (outExtraScale) *outExtraScale = 1 + 0.15f * (float)(sizeStep - highest);
        sizeStep = highest;
    }
    return &steps[(unsigned)sizeStep];
}

// Fonts are created on first use. The caller receives its own duplicate of the handle, while the
// cache keeps the original.
void FrameFontGet(unsigned fontIndex, HGrFont* outFont, float* outHeight, uint32_t* outFlags, float* outOffset) {
    if (fontIndex >= s_cache.Count() || !s_cache[fontIndex].font) {
        while (s_cache.Count() <= fontIndex)
            s_cache.Add(FontCacheEntry{});
        float extraScale;
        const TArray<FrameFontDef>* defs =
            FrameFontGetSizeFonts(s_fontSet, s_textSize + s_uiPreset + s_scaleStep, &extraScale);
        unsigned index = 0;
        if (!defs || !defs->Count()) {
            if (!s_cache[0].font) s_cache[0] = {GrFontCreateDefault(), 0, 14, 0};
        } else {
            // An index past the end takes the last font, and a gap takes the nearest registered
            // font below it. With fonts 0 and 3 registered, index 7 gives font 3 and index 2 gives
            // font 0.
            index = fontIndex < defs->Count() ? fontIndex : defs->Count() - 1;
            while (!(*defs)[index].height && index > 0)
                --index;
            if (!(*defs)[index].height) FATAL("(*fontDataArray)[fontDataIndex].height != 0");
            if (!s_cache[index].font) CreateEntry(&s_cache[index], (*defs)[index], extraScale);
        }
        if (index != fontIndex) {
            // The plain copy shares the handle for a moment; the duplicate on the next line makes
            // each entry the owner of its own.
            s_cache[fontIndex] = s_cache[index];
            s_cache[fontIndex].font = (HGrFont)HandleDuplicate(s_cache[index].font);
        }
    }
    const FontCacheEntry& entry = s_cache[fontIndex];
    float pixel = FrameGetPixelSize();
    if (outFont) *outFont = (HGrFont)HandleDuplicate(entry.font);
    if (outHeight) *outHeight = pixel * (float)entry.height;
    if (outFlags) *outFlags = entry.flags;
    // Snapped to whole pixels: with a pixel size of 0.5, an offset of 1.3 is 2.6 pixels, rounds to
    // 3 and comes out as 1.5.
    if (outOffset) *outOffset = MathRoundF(entry.offset / pixel) * pixel;
}

// Picks the step of set 0 whose font 0, relative to step 0, comes nearest to the DPI scale.
// Heights 10, 12, 15 and 20 give ratios 1, 1.2, 1.5 and 2, so a scale of 1.5 selects step 2. On a
// tie the lower step stays.
void FrameFontSelectScale(float dpiScale) {
    int best = 0;
    const TArray<FrameFontDef>* base = s_sets.Count() && s_sets[0].Count() ? &s_sets[0][0] : nullptr;
    int baseHeight = FontZeroHeight(base);
    if (baseHeight) {
        float bestDiff = std::fabs(dpiScale - 1);
        const TArray<TArray<FrameFontDef>>& steps = s_sets[0];
        for (unsigned i = 1; i < steps.Count(); ++i) {
            int height = FontZeroHeight(&steps[i]);
            if (!height) continue;
            float ratio = (float)height / (float)baseHeight;
            if (std::fabs(ratio - dpiScale) < bestDiff) {
                best = (int)i;
                bestDiff = std::fabs(ratio - dpiScale);
            }
            // Counts on heights that rise with the step: once a ratio has passed the scale, later
            // ones only lie further off.
            if (dpiScale < ratio) break;
        }
    }
    if (best == s_scaleStep) return;
    s_scaleStep = best;
    CacheEmpty();
}

// The player's text size step is left out, so it changes the fonts but not this factor. Negative
// sums shrink by a tenth per step, -3 giving 0.7, and the assert keeps the result above zero.
float FrameGetTextScale() {
    int scale = s_scaleStep + s_uiPreset;
    ASSERT(scale > -10);
    if (scale < 0) return 1 + 0.1f * (float)scale;
    float extraScale;
    const TArray<FrameFontDef>* base = FrameFontGetSizeFonts(0, 0, nullptr);
    const TArray<FrameFontDef>* current = FrameFontGetSizeFonts(s_fontSet, scale, &extraScale);
    if (base == current) return extraScale;
    int baseHeight = FontZeroHeight(base);
    if (!baseHeight) return extraScale;
    // Base height 10, current height 15 and an extra scale of 1.15 give 17.25, cut to 17, so the
    // factor is 1.7.
    return (float)(int)(extraScale * (float)FontZeroHeight(current)) / (float)baseHeight;
}

float FrameGetFontScale() {
    return FrameGetTextScale();
}

void FrameFontSetLanguage(unsigned language) {
    s_fontSet = language;
    CacheEmpty();
}

void FrameFontSetUiPreset(int preset) {
    s_uiPreset = preset;
    CacheEmpty();
}

int FrameFontGetUiPreset() {
    return s_uiPreset;
}

void FrameFontSetTextSize(int step) {
    if (step == s_textSize) return;
    s_textSize = step;
    CacheEmpty();
}

void FrameFontFlush() {
    CacheEmpty();
}

// Bit 0 of the flags leaves fonts and layout alone and only announces the language; bit 1 is
// passed on in the message. The font set has to change before the screen size is set again and the
// frames are laid out.
void FrameSetLanguage(unsigned language, unsigned flags) {
    if (!(flags & 1)) {
        FrameFontSetLanguage(language);
        unsigned dpi[2], size[2];
        EventGetDpi(dpi);
        EventGetWindowSize(size);
        FrameSetScreenSize(size, DpiScale(dpi));
        FrameRelayoutAll();
    }
    NonclientLanguageChanged();
    const FrameMsgLanguage msg = {language, (flags >> 1) & 1};
    Broadcast(FRAME_MSG_LANGUAGE, &msg, nullptr);
}

void IFrame::FontsFree() {
    CacheEmpty();
    s_cache.Free();
    for (unsigned set = 0; set < s_sets.Count(); ++set) {
        for (unsigned step = 0; step < s_sets[set].Count(); ++step)
            s_sets[set][step].Free();
        s_sets[set].Free();
    }
    s_sets.Free();
    s_namePool.Free();
    s_rangePool.Free();
    s_fontSet = 0;
    s_uiPreset = 0;
    s_textSize = 0;
    s_scaleStep = 0;
}
