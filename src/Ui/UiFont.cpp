#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Frame/Frame.h"
#include "Ui/UiLocal.h"

namespace {

// A record is {font set, size step, font index, flags} with its glyph height, cell width, vertical offset and
// files; the 13th file covers the full-width forms, which the character-range table leaves out.
enum : unsigned {
    WORD_SET = 0,
    WORD_STEP = 1,
    WORD_INDEX = 2,
    WORD_FLAGS = 3,
};
constexpr uint32_t FULL_WIDTH_RANGE[2] = {0xFF01, 0xFFE7};
constexpr unsigned FONT_SETS = 32;
constexpr unsigned FONT_STEPS = 32;
constexpr unsigned FONT_INDEXES = 64;

bool InRange(const ConstFontData& font) {
    return font.words[WORD_SET] < FONT_SETS && font.words[WORD_STEP] < FONT_STEPS &&
           font.words[WORD_INDEX] < FONT_INDEXES;
}

} // namespace

// A font of height 0 cannot be registered, and the frame system falls back to font 0 of a size step: a step
// without its font 0 is left out whole, so text of that step keeps to the built-in font.
void IUi::RegisterFonts() {
    uint32_t hasFontZero[FONT_SETS] = {};
    uint32_t reported[FONT_SETS] = {};
    for (unsigned i = 0; i < CONST_FONTS; ++i) {
        const ConstFontData& font = *ConstFontGetData(i);
        if (font.glyphHeight && font.words[WORD_INDEX] == 0 && InRange(font))
            hasFontZero[font.words[WORD_SET]] |= 1u << font.words[WORD_STEP];
    }
    uint32_t ranges[CONST_FONT_FILES][2];
    const ConstCharRange* table = ConstFontGetCharRanges();
    for (unsigned j = 0; j < CONST_FONT_CHAR_RANGES; ++j)
        ranges[j][0] = table[j].first, ranges[j][1] = table[j].last;
    ranges[CONST_FONT_CHAR_RANGES][0] = FULL_WIDTH_RANGE[0];
    ranges[CONST_FONT_CHAR_RANGES][1] = FULL_WIDTH_RANGE[1];
    static_assert(CONST_FONT_CHAR_RANGES + 1 == CONST_FONT_FILES);

    for (unsigned i = 0; i < CONST_FONTS; ++i) {
        const ConstFontData& font = *ConstFontGetData(i);
        if (!font.glyphHeight) continue;
        unsigned set = font.words[WORD_SET], step = font.words[WORD_STEP];
        if (!InRange(font)) {
            LogMsgA(LOG_TYPE_ERROR, "Fonts: font %u names set %u, size step %u, index %u: left out", i, set, step,
                    font.words[WORD_INDEX]);
            continue;
        }
        if (!(hasFontZero[set] >> step & 1)) {
            if (!(reported[set] >> step & 1))
                LogMsgA(LOG_TYPE_ERROR, "Fonts: font set %u size step %u has no font 0 and is left out", set, step);
            reported[set] |= 1u << step;
            continue;
        }
        char16_t paths[CONST_FONT_FILES][FILE_ID_PATH_CHARS];
        const char16_t* names[CONST_FONT_FILES];
        for (unsigned j = 0; j < CONST_FONT_FILES; ++j) {
            names[j] = nullptr;
            if (!font.fileIds[j]) continue;
            FileIdToPath(font.fileIds[j], paths[j]);
            names[j] = paths[j];
        }
        const int32_t extents[2] = {(int32_t)font.size, (int32_t)font.glyphHeight};
        FrameFontRegister(set, step, font.words[WORD_INDEX], font.words[WORD_FLAGS], extents, CONST_FONT_FILES, names,
                          ranges, (int32_t)font.word);
    }
}

void IUi::RegisterTextStyles() {
    for (unsigned i = 0; i < CONST_TEXT_STYLES; ++i) {
        const ConstTextStyle& style = *ConstTxtStyleGetData(i);
        const uint32_t color = 0xFF000000u | (uint32_t)style.red << 16 | (uint32_t)style.green << 8 | style.blue;
        FrameTextStyleRegister(style.style, style.font, style.flags, &color, style.name);
    }
}
