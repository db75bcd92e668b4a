/*
 * Creates and arranges the pieces that the template windows have in common: text buttons, the
 * button row and a coloured notice. The functions keep no state of their own; the caller gives its
 * window and a child code, and later finds the child again by that code. A window creates its
 * buttons once, then shows or hides them and has the row placed again at each layout, because
 * hidden buttons in the right-hand group take up no room.
 */
#include "Ui/Game/Templates/TemplatesLocal.h"

#include <algorithm>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"

namespace {

constexpr float BUTTON_MIN_WIDTH = 100;
constexpr unsigned NOTICE_STYLE = 0x24080, NOTICE_MOUSE = 0x11, NOTICE_LAYER = 1;
constexpr uint32_t NOTICE_COLOR = 0xFFFC423B;
constexpr TextStringId TEXT_OPEN = 59775, TEXT_UP = 27, TEXT_LITERAL = 8;
constexpr unsigned TEXT_PARAM_LITERAL = 7, TEXT_PARAM_CODED = 10;

} // namespace

FrameId TemplatesAddButton(FrameId window, unsigned style, unsigned code, TextStringId text) {
    return FrameCreate(window, style, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), nullptr);
}

float TemplatesPlaceButtons(FrameId window, float width, std::initializer_list<unsigned> codesFromRight, FrameId left) {
    float x = width, tallest = 0;
    // x starts at the right edge and moves left by each button's width. In a width of 400, buttons
    // preferring 80 and 120 land at 300 (widened to 100) and at 180.
    auto place = [&](FrameId button, bool fromRight) {
        Vec2 size = FrameGetPreferredSize(button);
        size.x = std::max(size.x, BUTTON_MIN_WIDTH);
        if (fromRight) x -= size.x;
        FrameSetRect(button, {fromRight ? x : 0, 0}, size);
        tallest = std::max(tallest, size.y);
    };
    for (unsigned code : codesFromRight)
        if (FrameId button = FrameGetChild(window, code); button && FrameIsShown(button)) place(button, true);
    if (left) place(left, false);
    return tallest;
}

void TemplatesAddNotice(FrameId window, unsigned code, TextStringId text, const CodedString* name) {
    FrameId notice = FrameCreate(window, NOTICE_STYLE, code, CtlTextProc,
                                 (uintptr_t)TextEncode(text, TEXT_PARAM_CODED, name, 0u), nullptr);
    FrameAddClass(notice, UiCtlTipProc, 0);
    FrameSetMouseFlags(notice, NOTICE_MOUSE, 0);
    FrameSetLayer(notice, NOTICE_LAYER);
    FrameSendMsg(notice, CTL_TEXT_MSG_SET_COLOR, (void*)&NOTICE_COLOR, nullptr);
}

void TemplatesSetOpenText(FrameId button, uint32_t selectedFolder) {
    CtlBtnSetCodedText(button, TextEncodeId(selectedFolder ? TEXT_OPEN : TEXT_UP));
}

const CodedString* TemplatesLiteral(const char16_t* text) {
    return TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL, text, 0u);
}
