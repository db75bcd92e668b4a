/*
 * Shows the engine's text styles and named colours in one top-level dialog. On creation the dialog
 * gets a view whose content is a frame list, and that list is filled once: a sample and a
 * description for each style, then a markup line for each named colour. The descriptions are built
 * from the style records that the engine returns, with the name tables used just to put words to
 * the numbers. When asked for its size, the dialog answers with the preferred size of the view.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/Dlg.h"

namespace {

constexpr unsigned TEXT_STYLES = 15;
constexpr TextStringId TEXT_SAMPLE = 41;
constexpr TextStringId TEXT_LITERAL = 8; // shows its text parameter
constexpr uint32_t COLOR_DESCRIPTION = 0xFFC7F0FE;
constexpr unsigned VIEW_STYLE = 0x20380;
constexpr unsigned MARKUP_TEXT_STYLE = 9;
constexpr unsigned DLG_FLAGS = UI_CTL_DLG_CLOSE | UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B | UI_CTL_DLG_TITLE;

const char16_t* const STYLE_NAMES[] = {
    u"BODY",     u"BODY_EMPHASIS", u"BODY_DEEMPHASIS", u"CONTROL",    u"CONTROL_DISABLED", u"CONTROL_HIGHLIGHT",
    u"TITLEBAR", u"HEADER_1",      u"HEADER_2",        u"BANNER_SUB", u"BANNER",           u"CINECAPTION",
};
const char16_t* const FONT_NAMES[] = {
    u"BODY", u"BODY_EMPHASIS", u"TITLEBAR", u"HEADER_1", u"HEADER_2", u"CINECAPTION", u"BANNER_SUB", u"BANNER",
};
const char16_t* const EFFECT_NAMES[] = {
    u"Bold",           u"Hotkey",      u"Inverse",   u"Outline",   u"Shadow",
    u"Shadow Inverse", u"Shadow Soft", u"Strikeout", u"Underline",
};
const char16_t* const NAMED_COLORS[] = {
    u"@CinName",    u"@ItemCommon",   u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
    u"@ItemUnique", u"@ItemDull",     u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
    u"@ItemCustom", u"@ItemRestrict", u"@Label",       u"@Quest",        u"@Warning",
};

// The table length is deduced from the argument, so an index past the end gives "?" instead of a
// read outside the table. Styles run from 0 to 14 while STYLE_NAMES ends at 11, so style 12 is
// described as "? (12)".
template <size_t N> const char16_t* Name(const char16_t* const (&names)[N], unsigned index) {
    return index < N ? names[index] : u"?";
}

// Part of the parameter type of Describe, so a buffer of another size does not compile.
constexpr unsigned DESCRIPTION_CHARS = 512;

// The style's record in words: names, effects, colour and line height.
void Describe(unsigned style, char16_t (&text)[DESCRIPTION_CHARS]) {
    const FrameTextStyle record = FrameTextStyleGet(style);
    unsigned length = 0;
    // Appends at the current end: length grows by what StrPrintf returns, and the room passed on
    // shrinks by the same amount.
    auto add = [&](const char16_t* format, auto... args) {
        length += StrPrintf(text + length, DESCRIPTION_CHARS - length, format, args...);
    };
    add(u"    * Style: %s (%d)\n    * Font: %s (%d)\n", Name(STYLE_NAMES, style), (int)style,
        Name(FONT_NAMES, record.font), (int)record.font);
    add(u"    * Effects: %#x", record.flags);
    // Bits are cleared as they are named, so what remains decides between a comma and the closing
    // bracket. Flags 0x5 give "(Bold, Inverse)". Flags 0x201 give "(Bold, ?)", because bit 9 has
    // no name and is still set after the loop.
    if (uint32_t effects = record.flags) {
        add(u" (");
        for (unsigned bit = 0; bit < sizeof EFFECT_NAMES / sizeof *EFFECT_NAMES && effects; ++bit) {
            if (!(effects & (1u << bit))) continue;
            effects &= ~(1u << bit);
            add(effects ? u"%s, " : u"%s)", EFFECT_NAMES[bit]);
        }
        if (effects) add(u"?)");
    }
    add(u"\n");
    unsigned red = (record.color >> 16) & 0xFF, green = (record.color >> 8) & 0xFF, blue = record.color & 0xFF;
    add(u"    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", red, green, blue, red, green, blue);
    add(u"    * Height: %.1f\n\n", (double)FrameTextStyleGetHeight(style));
}

void OnCreate(FrameId frameId) {
    const CtlViewFrame content = {0, CtlFrameListProc, 0};
    FrameId view = FrameCreate(frameId, VIEW_STYLE, 0, UiCtlViewProc, (uintptr_t)&content, nullptr);
    FrameId list = CtlViewGetContent(view);
    // Runs on through both loops so that no two items share a code: the styles take 0 to 29, the
    // colours 30 to 44.
    unsigned code = 0;
    char16_t description[DESCRIPTION_CHARS];
    TArray<char16_t> text;
    for (unsigned style = 0; style < TEXT_STYLES; ++style) {
        FrameId sample = CtlFrameListAddItem(list, 0, code++, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_SAMPLE));
        FrameSetTextStyle(sample, style);
        FrameId item = CtlFrameListAddItem(list, 0, code++, CtlTextProc, 0);
        Describe(style, description);
        CtlTextSetText(item, description);
        // The message takes the colour by address, which a namespace-scope constant can give.
        FrameSendMsg(item, CTL_TEXT_MSG_SET_COLOR, (void*)&COLOR_DESCRIPTION, nullptr);
    }
    for (const char16_t* color : NAMED_COLORS) {
        // The name fills both places, so the line shows the colour's name in that very colour.
        StrArrayPrintf(&text, u"<c=%s>%s</c>", color, color);
        FrameId markup = CtlFrameListAddItem(list, 0, code++, CtlTextMlProc,
                                             (uintptr_t)TextEncode(TEXT_LITERAL, 7u, text.Ptr(), 0u));
        FrameSetTextStyle(markup, MARKUP_TEXT_STYLE);
    }
    FrameAddClass(frameId, UiCtlDlgProc, DLG_FLAGS);
    FrameSetTitle(frameId, TextEncode(TEXT_LITERAL, 7u, u"DlgDevText", 0u));
}

} // namespace

unsigned DlgDevTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_TOPLEVEL; break;
    case FRAME_MSG_CREATE: OnCreate(hdr->frameId); break;
    // Child 0 is the view made in OnCreate. Returning here keeps the default handler from
    // replacing the size.
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSize(FrameGetChild(hdr->frameId, 0));
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
