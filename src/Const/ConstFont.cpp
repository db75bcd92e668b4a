/*
 * Range-checked look-ups in the font tables: an index at or past the limit is fatal, while one
 * below it that has no record yet gets the table's none record.
 */
#include "Const/ConstLocal.h"

const ConstFontData* ConstFontGetData(unsigned index) {
    ASSERT_TEXT(index < CONST_FONTS, "index < arrsize(s_font)");
    return &ConstRecord(s_font, s_fontCount, index);
}

const ConstCharRange* ConstFontGetCharRanges() {
    // The caller gets a bare pointer without a count, so the table must hold exactly the number of
    // ranges the constant promises.
    ASSERT(s_fontCharRangesCount == CONST_FONT_CHAR_RANGES);
    return s_fontCharRanges;
}

const ConstTextStyle* ConstTxtStyleGetData(unsigned index) {
    ASSERT_TEXT(index < CONST_TEXT_STYLES, "index < arrsize(s_textStyle)");
    return &ConstRecord(s_textStyle, s_textStyleCount, index);
}
