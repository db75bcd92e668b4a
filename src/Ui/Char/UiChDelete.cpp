// The name confirmation: Delete stays disabled until the typed name, normalised as names are, is the one asked for.
#include "Ui/Char/UiChDelete.h"

#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

constexpr TextStringId TEXT_DELETE_CHARACTER = 469, TEXT_REMOVE_MERCENARY = 93646, TEXT_DELETE = 448, TEXT_CANCEL = 24;
constexpr unsigned PARAM_TEXT = 7;
constexpr unsigned NOTIFY_DELETE = 7, NOTIFY_CANCEL = 8;
constexpr float TEXT_WIDTH = 300, BUTTON_WIDTH = 120, MIN_WIDTH = 240;

// One class serves both dialogs, which differ only in the question's text id. The name passed at
// creation is kept in m_name; each change in the name box is compared with it, and a click on
// either button goes through Close, which tells the parent and then removes the dialog.
template <TextStringId QUESTION> class CNameConfirm : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The data points at the create parameter, and that parameter is itself the pointer to the
        // name, hence the double indirection.
        const char16_t* name = *(const char16_t* const*)data;
        ASSERT_TEXT(name, "msg.createParam");
        // The dialog keeps its own copy, as both the comparison and the notification need the name
        // long after creation.
        StrCopy(m_name, name, NET_CHARACTER_NAME_CHARS);
        FrameAddClass(m_frameId, UiCtlDlgProc, 0);
        FrameSetTextStyle(m_frameId, 8);
        FrameCreate(m_frameId, 0x300, UI_CH_DELETE_CHILD_QUESTION, CtlTextProc,
                    (uintptr_t)TextEncode(QUESTION, PARAM_TEXT, m_name, 0u), nullptr);
        FrameId edit = FrameCreate(m_frameId, 0x2C300, UI_CH_DELETE_CHILD_NAME, UiCtlEditProc, 0, nullptr);
        FrameId remove = FrameCreate(m_frameId, 0x44300, UI_CH_DELETE_CHILD_DELETE, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(remove, TextEncodeId(TEXT_DELETE));
        // Delete starts out disabled, and only a matching change in the name box enables it.
        FrameEnable(remove, 0);
        FrameId cancel = FrameCreate(m_frameId, 0x42300, UI_CH_DELETE_CHILD_CANCEL, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
        FrameSetFocus(edit);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case UI_CH_DELETE_CHILD_NAME:
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                char16_t typed[NET_CHARACTER_NAME_CHARS + 1] = {};
                CtlEditGetText(notify.childId, NET_CHARACTER_NAME_CHARS + 1, typed);
                // Only the typed text is normalised. The stored name is compared as it was given,
                // so the creator has to pass it in normalised form or nothing typed can match.
                GmNameNormalize(typed);
                // The box tells of changes while the dialog is still being made.
                if (FrameId remove = Child(UI_CH_DELETE_CHILD_DELETE)) FrameEnable(remove, !StrCmp(typed, m_name));
            }
            break;
        case UI_CH_DELETE_CHILD_DELETE:
            // The name is not compared again here, so the enabling and disabling above is what
            // ties this click to a match.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Close(NOTIFY_DELETE, m_name);
            break;
        case UI_CH_DELETE_CHILD_CANCEL:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Close(NOTIFY_CANCEL, nullptr);
            break;
        }
    }

    // The question and the name box from the top, each followed by a line's gap; the buttons side by side at the
    // bottom.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float line = FrameGetTextHeight(m_frameId);
        MathRect margins = {layout.left, layout.bottom, layout.right, layout.top};
        for (unsigned code : {UI_CH_DELETE_CHILD_QUESTION, UI_CH_DELETE_CHILD_NAME}) {
            // The margins are passed by address so that each stacked child takes its height off
            // the top; the inset that follows then adds the gap of one line.
            FrameSetMargins(Child(code), TOP | FILL_H | STACK_V, &margins, nullptr);
            FrameMarginsInset(line, TOP, &margins);
        }
        FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        FrameSetMargins(Child(UI_CH_DELETE_CHILD_DELETE), BOTTOM | LEFT, &margins, &wide);
        FrameSetMargins(Child(UI_CH_DELETE_CHILD_CANCEL), BOTTOM | RIGHT, &margins, &wide);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float line = FrameGetTextHeight(m_frameId);
        // The width is fixed at 300 so that a long question wraps, while a height of 1e6 leaves
        // the room in effect unbounded.
        MathRect room = {0, 0, TEXT_WIDTH, 1e6f};
        Vec2 size = {0, 0}, button = {0, 0};
        for (unsigned code : {UI_CH_DELETE_CHILD_QUESTION, UI_CH_DELETE_CHILD_NAME}) {
            FrameMarginsOccupy(Child(code), TOP | LEFT | STACK_V, &room, &size, nullptr);
            size.y += line;
        }
        FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        // Only Delete is measured: the buttons share one row, so one height counts, and the width
        // below allows for both.
        FrameMarginsOccupy(Child(UI_CH_DELETE_CHILD_DELETE), BOTTOM | LEFT, &room, &button, &wide);
        // Two buttons of 120 need 240, so a text 200 wide gives 240 and one 280 wide gives 280.
        float width = size.x > 2 * BUTTON_WIDTH ? size.x : 2 * BUTTON_WIDTH;
        measure.size[0] = width > MIN_WIDTH ? width : MIN_WIDTH;
        // The last line is the gap above the buttons. With size.y at 84, a button 24 high and a
        // line of 16, the height is 124.
        measure.size[1] = size.y + button.y + line;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The parent may close the dialog itself when it hears.
    void Close(unsigned notifyId, void* data) {
        // The id is copied first because the parent may destroy this object during the
        // notification, after which no member may be read. The name sent along points into the
        // object too, so a parent must use or copy it before closing the dialog.
        FrameId self = m_frameId;
        FrameNotify(self, notifyId, data, nullptr);
        if (FrameIsValid(self) && !FrameIsDestroying(self)) FrameDestroy(self);
    }

    char16_t m_name[NET_CHARACTER_NAME_CHARS] = {};
};

} // namespace

unsigned UiChDeleteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CNameConfirm<TEXT_DELETE_CHARACTER>>(hdr, data, result);
}

unsigned GmNameConfirmProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CNameConfirm<TEXT_REMOVE_MERCENARY>>(hdr, data, result);
}
