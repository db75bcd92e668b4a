// The one-time offer of concise skill descriptions: one example skill in both forms and a button for each. Either
// choice sets the description form and clears the offer before the dialog goes, so it never comes back.
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmSkHelpers.h"

namespace {

// These codes serve twice: Layout and Measure look the children up by them, and the dialog
// procedure compares them with the childCode of a click.
enum : unsigned {
    CHILD_CONCISE = 0,
    CHILD_FULL = 1,
    CHILD_INTRO = 2,
    CHILD_CONCISE_TEXT = 3,
    CHILD_FULL_TEXT = 4,
};
constexpr SkillId EXAMPLE_SKILL = 345;
constexpr TextStringId TEXT_CONCISE = 81865, TEXT_FULL = 81866, TEXT_INTRO = 81867, TEXT_CONCISE_FORM = 81868,
                       TEXT_FULL_FORM = 81869;
constexpr unsigned BUTTON_STYLE = 0x40300, TEXT_STYLE = 0x300, CLASS_STYLE = 0x30;
// Tags that go ahead of each value in the argument list of TextEncode, whose end is marked by 0u.
constexpr unsigned PARAM_NAME = 10, PARAM_DESCRIPTION = 11;
constexpr float MIN_WIDTH = 400;

// The example's text in one form: the description is copied first, as the helper's buffer is shared.
const CodedString* ExampleText(TextStringId form, bool concise) {
    TArray<CodedString> description;
    const CodedString* built = GmSkGetDescription(EXAMPLE_SKILL, concise);
    // One element more than the length leaves room for the terminator, so a description of 5
    // characters gets 6 elements.
    description.SetCount(StrLen(built) + 1);
    MemCopy(description.Ptr(), built, StrBytes(built));
    TextStringId name = ConstSkillGetData(EXAMPLE_SKILL)->name;
    // The encoding has to happen inside this function, because the copied description goes away
    // with the local array on return.
    return TextEncode(form, PARAM_NAME, TextEncodeId(name), PARAM_DESCRIPTION, description.Ptr(), 0u);
}

// Buttons are created bare and get their caption by a second call, while the text children take
// their coded text as the creation parameter.
void OnCreate(FrameId dialog) {
    FrameId concise = FrameCreate(dialog, BUTTON_STYLE, CHILD_CONCISE, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(concise, TextEncodeId(TEXT_CONCISE));
    FrameId full = FrameCreate(dialog, BUTTON_STYLE, CHILD_FULL, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(full, TextEncodeId(TEXT_FULL));
    FrameCreate(dialog, TEXT_STYLE, CHILD_INTRO, CtlTextMlProc, (uintptr_t)TextEncodeId(TEXT_INTRO), nullptr);
    // The text form and the flag must agree: true here goes with the concise form, false below
    // with the full one.
    FrameCreate(dialog, TEXT_STYLE, CHILD_CONCISE_TEXT, CtlTextMlProc, (uintptr_t)ExampleText(TEXT_CONCISE_FORM, true),
                nullptr);
    FrameCreate(dialog, TEXT_STYLE, CHILD_FULL_TEXT, CtlTextMlProc, (uintptr_t)ExampleText(TEXT_FULL_FORM, false),
                nullptr);
}

// Stores both preferences before telling the parent, so a receiver that reads them during the
// notification already sees the new choice.
void Choose(FrameId dialog, bool concise) {
    PrefSetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE, concise);
    PrefSetFlag(PREF_FLAG_OFFER_CONCISE_SKILL_TEXT, 0);
    // The notification only tells the two buttons apart. Cancel stands for the full form here, and
    // the preferences have been saved just the same.
    FrameNotify(dialog, concise ? ACT_NOTIFY_DONE : ACT_NOTIFY_CANCEL, nullptr, nullptr);
    // The receiver of the notification may already have destroyed the dialog, so the frame is
    // tested before it is destroyed here.
    if (FrameIsValid(dialog)) FrameDestroy(dialog);
}

// Places the children from the top down, all working on the same rect: intro, full text, full
// button, concise text, concise button. This is not the order of the child codes. The insets
// between them add up to 2 + 1 + 2 + 1 = 6 text lines, the same 6 that Measure adds to the height,
// so a change to one gap needs a change there too.
void Layout(FrameId dialog, const FrameMsgLayout& layout) {
    float line = FrameGetTextHeight(dialog);
    MathRect rect = {layout.left, layout.bottom, layout.right, layout.top};
    FrameSetMargins(FrameGetChild(dialog, CHILD_INTRO), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(2 * line, TOP, &rect);
    FrameSetMargins(FrameGetChild(dialog, CHILD_FULL_TEXT), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(line, TOP, &rect);
    FrameSetMargins(FrameGetChild(dialog, CHILD_FULL), TOP | CENTER | STACK_V, &rect, nullptr);
    FrameMarginsInset(2 * line, TOP, &rect);
    FrameSetMargins(FrameGetChild(dialog, CHILD_CONCISE_TEXT), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(line, TOP, &rect);
    FrameSetMargins(FrameGetChild(dialog, CHILD_CONCISE), TOP | CENTER | STACK_V, &rect, nullptr);
}

// Settles the width first, as the larger of 400 and both buttons, then asks each text for its size
// within that width. With buttons 120 and 450 wide the texts are measured at 450; if one still
// reports 470, the dialog becomes 470 wide but keeps the heights found at 450.
void Measure(FrameId dialog, const FrameMsgMeasure& measure) {
    Vec2 concise = FrameGetPreferredSize(FrameGetChild(dialog, CHILD_CONCISE));
    Vec2 full = FrameGetPreferredSize(FrameGetChild(dialog, CHILD_FULL));
    float width = MIN_WIDTH;
    if (concise.x > width) width = concise.x;
    if (full.x > width) width = full.x;
    float widest = width, height = concise.y + full.y + 6 * FrameGetTextHeight(dialog);
    for (unsigned text : {CHILD_INTRO, CHILD_CONCISE_TEXT, CHILD_FULL_TEXT}) {
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(dialog, text), {width, 0});
        if (size.x > widest) widest = size.x;
        height += size.y;
    }
    // The message itself is const, but the answer goes back through its size member.
    measure.size[0] = widest;
    measure.size[1] = height;
}

} // namespace

unsigned ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    // The bits are added with an or, so styles already set for the class stay.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= CLASS_STYLE; break;
    case FRAME_MSG_CREATE: OnCreate(dialog); break;
    case FRAME_MSG_CREATED: FrameAddClass(dialog, UiCtlDlgProc, 0); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Notifications other than clicks continue to the default procedure. A click returns 0
        // directly, since the dialog may no longer exist after Choose.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        if (notify.childCode == CHILD_CONCISE) Choose(dialog, true);
        if (notify.childCode == CHILD_FULL) Choose(dialog, false);
        return 0;
    }
    case FRAME_MSG_LAYOUT: Layout(dialog, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: Measure(dialog, *(const FrameMsgMeasure*)data); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
