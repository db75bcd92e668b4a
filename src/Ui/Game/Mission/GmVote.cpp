/*
 * Drives two small dialogs with plain message procs: a vote on a named character with a choice of
 * reasons, and a party menu with accept and cancel. Both allocate a record on create, keep it in
 * the frame's param slot and free it on destroy. In the vote dialog a click on a reason is stored
 * as a preference, from which RefreshSelection sets the checked button and the explanation; the
 * vote itself goes out with the reason that is checked. The measure functions add up the same
 * children that the layout functions place, so the two have to change together.
 */
#include "Ui/Game/Mission/GmVote.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

constexpr TextStringId TEXT_CANCEL = 24, TEXT_VOTE = 77606, TEXT_TITLE = 77607, TEXT_LEECH_TIP = 77612;
constexpr unsigned PARAM_LITERAL = 7;
constexpr uint32_t CHAR_VOTE_LEECH = 3, CHAR_VOTE_FALLBACK = 2;
constexpr unsigned RADIO_STYLE = 0x80300, CANCEL_STYLE = 0x42300, VOTE_STYLE = 0x40300, CHILD_STYLE = 0x300;
constexpr unsigned TIP_ALIGN = 5, TIP_STYLE = 10;
constexpr float IMAGE_SIZE = 64, MIN_COLUMN = 450, MIN_EXPLANATION = 80, IMAGE_GAP = 56;

struct Reason {
    uint32_t reason;
    TextStringId label, explanation;
};
// Listed in screen order from the top, which isn't the order of the reason values: button 0 stands
// for reason 2, button 5 for reason 3. Reasons are stored and sent by value, so rows can move
// without changing what a stored preference means.
constexpr Reason kReasons[VOTE_REASON_BUTTONS] = {
    {2, 77613, 77614}, {1, 77610, 77611}, {4, 77617, 77618}, {0, 77608, 77609}, {5, 83740, 83741}, {3, 77615, 77616},
};

// The way back from a reason to its button, for example 4 to button 2. A reason without a row is
// fatal, so each value below CHAR_VOTES needs one.
unsigned ButtonOf(uint32_t reason) {
    for (unsigned i = 0; i < VOTE_REASON_BUTTONS; ++i)
        if (kReasons[i].reason == reason) return i;
    FATAL("reason < CHAR_VOTES");
}

// The stored reason; one from a damaged or foreign store is clamped into the known ones.
uint32_t StoredReason() {
    // The clamped value is only returned, not written back; the preference changes when a reason
    // is clicked.
    uint32_t reason = PrefGetValue(PREF_VALUE_VOTE);
    if (reason < CHAR_VOTES) return reason;
    LogMsgA(LOG_TYPE_ERROR, "VoteProc: stored reason %u clamped", reason);
    return CHAR_VOTES - 1;
}

struct Vote {
    FrameId frameId;
    // Holds the terminating zero as well, so Ptr() can be used as a C string.
    TArray<char16_t> name;
};

Vote& Get(const FrameMsgHdr& hdr) {
    // The slot is filled by Create, so no handler that needs the record can run before it.
    ASSERT(*hdr.param);
    return *(Vote*)*hdr.param;
}

// The reason's button checked and its explanation shown; a disabled button (the leech reason when leeching may not
// be reported) stands for the fallback reason.
void RefreshSelection(FrameId frame) {
    uint32_t reason = StoredReason();
    unsigned button = ButtonOf(reason);
    // The enabled state of the button decides, so Create has to disable the leech button before it
    // calls this.
    if (!FrameIsEnabled(FrameGetChild(frame, VOTE_CHILD_REASON_FIRST + button))) {
        ASSERT(reason == CHAR_VOTE_LEECH);
        // Only the shown choice changes. The preference keeps the leech reason, which is checked
        // again in a dialog that allows it.
        button = ButtonOf(CHAR_VOTE_FALLBACK);
    }
    // Each button is sent its state, so the old choice is cleared in the same pass that sets the
    // new one.
    for (unsigned i = 0; i < VOTE_REASON_BUTTONS; ++i)
        CtlSendValue85(FrameGetChild(frame, VOTE_CHILD_REASON_FIRST + i), i == button);
    CtlTextMlSetCodedText(FrameGetChild(frame, VOTE_CHILD_EXPLANATION), TextEncodeId(kReasons[button].explanation));
}

// The reason the vote goes out with: what the dialog shows checked.
uint32_t ChosenReason(FrameId frame) {
    // Asks the buttons and not the preference, because the two differ when the leech reason is
    // stored but its button is disabled.
    for (unsigned i = 0; i < VOTE_REASON_BUTTONS; ++i)
        if (CtlBtnGetChecked(FrameGetChild(frame, VOTE_CHILD_REASON_FIRST + i))) return kReasons[i].reason;
    return CHAR_VOTE_FALLBACK;
}

void Create(const FrameMsgHdr& hdr, const CharVoteMsg* create) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(create && create->text, "create.name");
    // Built in place in a block from ALLOC, which is why VoteProc calls the destructor by hand and
    // then MemFree.
    Vote* vote = new (ALLOC(sizeof(Vote))) Vote{hdr.frameId, {}};
    *hdr.param = vote;
    // The name is copied because it is needed again when the vote is sent, long after the create
    // message.
    for (const char16_t* c = create->text; *c; ++c)
        vote->name.Add(*c);
    vote->name.Add(u'\0');
    FrameId frame = hdr.frameId;
    FrameCreate(frame, CHILD_STYLE, VOTE_CHILD_IMAGE, CtlImageListProc, 0, nullptr);
    FrameId title = FrameCreate(frame, CHILD_STYLE, VOTE_CHILD_TITLE, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetCodedText(title, TextEncode(TEXT_TITLE, PARAM_LITERAL, vote->name.Ptr(), 0u));
    // The child codes follow the rows of kReasons, so a code minus VOTE_CHILD_REASON_FIRST is the
    // row.
    for (unsigned i = 0; i < VOTE_REASON_BUTTONS; ++i)
        FrameCreate(frame, RADIO_STYLE, VOTE_CHILD_REASON_FIRST + i, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(kReasons[i].label), nullptr);
    FrameCreate(frame, CHILD_STYLE, VOTE_CHILD_EXPLANATION, CtlTextMlProc, 0, nullptr);
    // Kind 0 rules out the leech reason: its button stays visible but disabled, with a tip
    // attached.
    if (!create->kind) {
        FrameId leech = FrameGetChild(frame, VOTE_CHILD_REASON_FIRST + ButtonOf(CHAR_VOTE_LEECH));
        FrameEnable(leech, false);
        const CodedString* tip = TextEncodeId(TEXT_LEECH_TIP);
        UiTipSetText(leech, TIP_STYLE, tip);
        FrameSetTooltipStyle(leech, 0, TIP_ALIGN, {0, 0});
    }
    // Needs the reason buttons, their enabled state and the explanation frame, so it can't move
    // further up.
    RefreshSelection(frame);
    FrameCreate(frame, CANCEL_STYLE, VOTE_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CANCEL), nullptr);
    FrameCreate(frame, VOTE_STYLE, VOTE_CHILD_VOTE, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_VOTE), nullptr);
}

void OnNotify(const FrameMsgHdr& hdr, const FrameMsgNotify& notify) {
    if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
    FrameId frame = hdr.frameId;
    // The child code is used directly as the row of kReasons, which requires the reason buttons to
    // have the codes from 0 up.
    if (notify.childCode < VOTE_REASON_BUTTONS) {
        // Stored first, because RefreshSelection reads the choice back from the preference.
        PrefSetValue(PREF_VALUE_VOTE, kReasons[notify.childCode].reason);
        RefreshSelection(frame);
    } else if (notify.childCode == VOTE_CHILD_CANCEL) {
        FrameDestroy(frame);
    } else if (notify.childCode == VOTE_CHILD_VOTE) {
        // Sent before the frame is destroyed, since destroying it frees the name.
        CharCliSendVote(Get(hdr).name.Ptr(), ChosenReason(frame));
        FrameDestroy(frame);
    }
}

Vec2 Size(FrameId frame, unsigned code, float width = 0) {
    return FrameGetPreferredSizeWithin(FrameGetChild(frame, code), {width, 0});
}

// Image at the top left with the title beside it, the reasons below each other, the explanation, then the two
// buttons at the bottom right.
void Layout(FrameId frame, const FrameMsgLayout& layout) {
    float h = FrameGetTextHeight(frame) / 2;
    // With a text height of 16, h is 8 and the column starts at 64, right at the image's edge. The
    // width is kept at 1 or more for a window narrower than that.
    float left = h + IMAGE_GAP, width = std::max(layout.width - left, 1.0f);
    float top = layout.height;
    FrameSetRect(FrameGetChild(frame, VOTE_CHILD_IMAGE), {0, top - IMAGE_SIZE}, {IMAGE_SIZE, IMAGE_SIZE});
    Vec2 title = Size(frame, VOTE_CHILD_TITLE, width);
    FrameSetRect(FrameGetChild(frame, VOTE_CHILD_TITLE), {left, top - title.y}, {width, title.y});
    // Heights count from the lower edge, so y moves down. In a layout 400 high with a title of 20
    // and h = 8 it starts at 372; a button 16 high is placed at 356 and the next one starts from
    // 348.
    float y = top - title.y - h;
    for (unsigned i = 0; i < VOTE_REASON_BUTTONS; ++i) {
        Vec2 button = Size(frame, VOTE_CHILD_REASON_FIRST + i);
        // A rectangle is given by its lower left corner, so the height comes off before the button
        // is placed and the gap after it.
        y -= button.y;
        FrameSetRect(FrameGetChild(frame, VOTE_CHILD_REASON_FIRST + i), {left, y}, {width, button.y});
        y -= h;
    }
    Vec2 explanation = Size(frame, VOTE_CHILD_EXPLANATION, width);
    FrameSetRect(FrameGetChild(frame, VOTE_CHILD_EXPLANATION), {left, y - explanation.y}, {width, explanation.y});
    Vec2 vote = Size(frame, VOTE_CHILD_VOTE), cancel = Size(frame, VOTE_CHILD_CANCEL);
    // Vote sits in the right corner, Cancel to its left with a gap of h.
    FrameSetRect(FrameGetChild(frame, VOTE_CHILD_VOTE), {layout.width - vote.x, 0}, vote);
    FrameSetRect(FrameGetChild(frame, VOTE_CHILD_CANCEL), {layout.width - vote.x - h - cancel.x, 0}, cancel);
}

Vec2 Measure(FrameId frame) {
    float h = FrameGetTextHeight(frame) / 2;
    float widest = 0, buttons = 0;
    for (unsigned i = 0; i < VOTE_REASON_BUTTONS; ++i) {
        Vec2 button = Size(frame, VOTE_CHILD_REASON_FIRST + i);
        widest = std::max(widest, button.x);
        buttons += button.y + h;
    }
    // The widest label gets 4 * h of extra room: with h = 8 a label of 300 stays at the minimum of
    // 450, one of 440 gives 472.
    float column = std::max(MIN_COLUMN, widest + 4 * h);
    Vec2 vote = Size(frame, VOTE_CHILD_VOTE), cancel = Size(frame, VOTE_CHILD_CANCEL);
    float width = h + IMAGE_GAP + std::max(column, cancel.x + vote.x + h);
    // Title and explanation wrap, so their heights are taken at the column width found above.
    float title = Size(frame, VOTE_CHILD_TITLE, column).y;
    float explanation = Size(frame, VOTE_CHILD_EXPLANATION, column).y;
    // The parts in the order Layout places them. Title 20, h 8, buttons 144, explanation 40 raised
    // to 80, a gap of 16 and a vote button of 24 make 292.
    return {width, title + h + buttons + std::max(MIN_EXPLANATION, explanation) + 2 * h + vote.y};
}

// ---- The party context menu ----

struct ContextMenu {
    // Not interpreted here: copied from the create message and handed back when accept is clicked.
    // A plain struct, so MemFree alone is enough to release it.
    uint32_t values[3];
};

void CreateMenu(const FrameMsgHdr& hdr, const PartyContextMenuCreate* create) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(create && create->headerText, "contextOptions.headerText");
    ContextMenu* menu = (ContextMenu*)ALLOC(sizeof(ContextMenu));
    std::copy(create->values, create->values + 3, menu->values);
    *hdr.param = menu;
    FrameId header = FrameCreate(hdr.frameId, 0x4300, PARTY_CONTEXT_MENU_CHILD_HEADER, CtlTextMlProc, 0, nullptr);
    uint32_t color = 0xFFF0F0F0;
    FrameSendMsg(header, CTL_TEXTML_MSG_SET_COLOR, &color, nullptr);
    CtlTextMlSetCodedText(header, create->headerText);
    FrameCreate(hdr.frameId, 0xC40000, PARTY_CONTEXT_MENU_CHILD_ACCEPT, UiCtlBtnProc, (uintptr_t)create->acceptLabel,
                u"Accept");
    FrameCreate(hdr.frameId, 0x442000, PARTY_CONTEXT_MENU_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)create->cancelLabel,
                u"Cancel");
}

constexpr float MENU_WIDTH = 300, MENU_BUTTON_MIN = 100, MENU_BUTTON_GAP = 4;

// The button's preferred size, widened to 100 if it is narrower; layout and measure share it.
Vec2 MenuButton(FrameId frame, unsigned code) {
    Vec2 size = Size(frame, code);
    return {std::max(size.x, MENU_BUTTON_MIN), size.y};
}

void LayoutMenu(FrameId frame, const FrameMsgLayout& layout) {
    Vec2 header = Size(frame, PARTY_CONTEXT_MENU_CHILD_HEADER, layout.width);
    FrameSetRect(FrameGetChild(frame, PARTY_CONTEXT_MENU_CHILD_HEADER), {0, layout.height - header.y},
                 {layout.width, header.y});
    Vec2 accept = MenuButton(frame, PARTY_CONTEXT_MENU_CHILD_ACCEPT),
         cancel = MenuButton(frame, PARTY_CONTEXT_MENU_CHILD_CANCEL);
    // Centres both buttons with their gap as one group: at width 300 and two buttons of 100,
    // accept starts at 48 and cancel at 152.
    float x = (layout.width - accept.x - MENU_BUTTON_GAP - cancel.x) / 2;
    FrameSetRect(FrameGetChild(frame, PARTY_CONTEXT_MENU_CHILD_ACCEPT), {x, 0}, accept);
    FrameSetRect(FrameGetChild(frame, PARTY_CONTEXT_MENU_CHILD_CANCEL), {x + accept.x + MENU_BUTTON_GAP, 0}, cancel);
}

} // namespace

unsigned VoteProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Create, destroy and child notifications still go on to FrameDefProc after the switch; layout
    // and measure are answered here and return.
    case FRAME_MSG_CREATE: Create(hdr, (const CharVoteMsg*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        // The destructor releases the name's array, MemFree the block itself.
        Get(hdr).~Vote();
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(hdr, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = Measure(hdr.frameId);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned PartyContextMenuProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: CreateMenu(hdr, (const PartyContextMenuCreate*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        if (notify.childCode == PARTY_CONTEXT_MENU_CHILD_ACCEPT) {
            // The notification gets a copy on the stack, which stays valid even if the receiver
            // closes the menu and the record is freed.
            uint32_t values[3];
            std::copy(((const ContextMenu*)*hdr.param)->values, ((const ContextMenu*)*hdr.param)->values + 3, values);
            FrameNotify(hdr.frameId, FRAME_NOTIFY_EX, values, nullptr);
        } else if (notify.childCode == PARTY_CONTEXT_MENU_CHILD_CANCEL) {
            // Cancel closes without sending the values. Accept only notifies and leaves the
            // closing to the receiver.
            FrameClose(hdr.frameId);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: LayoutMenu(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float header = Size(hdr.frameId, PARTY_CONTEXT_MENU_CHILD_HEADER, MENU_WIDTH).y;
        float button = std::max(MenuButton(hdr.frameId, PARTY_CONTEXT_MENU_CHILD_ACCEPT).y,
                                MenuButton(hdr.frameId, PARTY_CONTEXT_MENU_CHILD_CANCEL).y);
        measure.size[0] = MENU_WIDTH;
        // One text line of space separates the header from the taller of the two buttons.
        measure.size[1] = header + FrameGetTextHeight(hdr.frameId) + button;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
