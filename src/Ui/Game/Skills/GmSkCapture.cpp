/*
 * Runs the dialog in which the player picks one skill out of an offer of bosses and skills and
 * captures it. Creation turns the offer into child frames: a line for a boss with a name, and a
 * skill list in which skills the character already has are greyed. The dialog keeps no state of
 * its own; the selection lives in the list child and is asked for when it is needed. Capturing
 * sends command 91 with the selected skill, while cancelling or closing sends command 90.
 */
#include "Ui/Game/Skills/GmSkCapture.h"

#include <algorithm>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"

namespace {

constexpr TextStringId TEXT_CAPTURE = 863, TEXT_CANCEL = 864, TEXT_INTRO = 861, TEXT_OFFER = 865, TEXT_ALL_KNOWN = 866,
                       TEXT_NO_SKILLS = 867, TEXT_TITLE_PAIR = 868, TEXT_TITLE_ONE = 869;
constexpr unsigned PARAM_CODED_1 = 10, PARAM_CODED_2 = 11;
constexpr unsigned CAPTURE_STYLE = 0x440000, BOSS_ITEM_STYLE = 0x80000, INTRO_TEXT_STYLE = 8;
// Both flags are set together on a known skill. UpdateButton tests the greyed one, so without it
// here a known skill could be captured.
constexpr uint32_t FLAG_KNOWN = SKILL_LIST_ENTRY_FLAG_GREYED | SKILL_LIST_ENTRY_FLAG_REMARK_903;
constexpr float MIN_BUTTON = 120, BOSS_INSET = 20;

FrameId List(FrameId frame) {
    return FrameGetChild(frame, SKILL_CAPTURE_CHILD_LIST);
}

// Known means that the inventory holds at least one copy at the time of the call; nothing is
// cached, so an entry added earlier keeps the flags it was given then.
bool Known(SkillId skill) {
    return CharCliSkillInventoryGetCopies(skill) != 0;
}

void AddSkill(FrameId frame, SkillId skill) {
    const SkillListEntry entry = {skill, Known(skill) ? FLAG_KNOWN : 0};
    FrameSendMsg(List(frame), SKILL_LIST_MSG_ADD, (void*)&entry, nullptr);
}

SkillListEntry Selection(FrameId frame) {
    // Zeroed first, so that a list with nothing to report leaves skillId 0, which the callers take
    // as no selection.
    SkillListEntry selection = {};
    FrameSendMsg(List(frame), SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
    return selection;
}

// Capturing needs a selected skill the character does not know.
void UpdateButton(FrameId frame) {
    SkillListEntry selection = Selection(frame);
    FrameEnable(FrameGetChild(frame, SKILL_CAPTURE_CHILD_CAPTURE),
                selection.skillId && !(selection.flags & SKILL_LIST_ENTRY_FLAG_GREYED));
}

const CodedString* ListTitle() {
    AgentId agent = CharCliAgentGetControlled();
    // Without a controlled agent both professions are 0, and the title names profession 0 alone.
    uint32_t primary = agent ? CharCliAgentGetPrimaryProfession(agent) : 0;
    uint32_t secondary = agent ? CharCliAgentGetSecondaryProfession(agent) : 0;
    // An index past the profession table falls back to 0 before it is used for the name lookup.
    if (primary >= CHAR_PROFESSIONS) primary = 0;
    const CodedString* first = TextEncodeId(ConstCharGetProfessionName(primary));
    // The title has one name when the secondary profession is 0 or out of range. With primary 2
    // and secondary 5 the pair text gets both names; with 2 and 0 the single text gets just the
    // first.
    if (!secondary || secondary >= CHAR_PROFESSIONS) return TextEncode(TEXT_TITLE_ONE, PARAM_CODED_1, first, 0u);
    return TextEncode(TEXT_TITLE_PAIR, PARAM_CODED_1, first, PARAM_CODED_2,
                      TextEncodeId(ConstCharGetProfessionName(secondary)), 0u);
}

// Builds the children from the offer. The list has to exist before AddSkill, which finds it by its
// child code, and the notice comes after the skills because its text depends on how they turned
// out.
void Create(const FrameMsgHdr& hdr, const CharTransactionLists* offer) {
    ASSERT_TEXT(offer, "msg.createParam");
    FrameId frame = hdr.frameId;
    FrameCreate(frame, CAPTURE_STYLE, SKILL_CAPTURE_CHILD_CAPTURE, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CAPTURE),
                nullptr);
    FrameCreate(frame, 0, SKILL_CAPTURE_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CANCEL), nullptr);
    FrameId bosses = FrameCreate(frame, 0, SKILL_CAPTURE_CHILD_BOSSES, CtlFrameListProc, 0, nullptr);
    // An offer without bosses is logged but still shown: the skills can be chosen all the same.
    if (!offer->count0) LogMsgA(LOG_TYPE_ERROR, "DlgSkillCaptureProc: an offer without bosses");
    for (unsigned i = 0; i < offer->count0; ++i) {
        const CodedString* name = CharCliAgentGetName(offer->list0[i]);
        // The item code is the boss's index in the offer, so a boss without a name is left out and
        // leaves a gap in the codes instead of shifting the later ones.
        if (name) CtlFrameListAddItem(bosses, BOSS_ITEM_STYLE, i, CtlTextProc, (uintptr_t)name);
    }
    FrameId list = FrameCreate(frame, 0, SKILL_CAPTURE_CHILD_LIST, GmCtlSkListProc, 0, nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, (void*)(uintptr_t)CharCliAgentGetControlled(), nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, (void*)(uintptr_t)GM_CTL_SKILL_LIST_PREF_SKILL_CAPTURE, nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_SET_LABEL, (void*)ListTitle(), nullptr);
    FrameId intro = FrameCreate(frame, 0, SKILL_CAPTURE_CHILD_INTRO, CtlTextMlProc, 0, nullptr);
    FrameSetTextStyle(intro, INTRO_TEXT_STYLE);
    CtlTextMlSetCodedText(intro, TextEncodeId(TEXT_INTRO));
    bool allKnown = true;
    for (unsigned i = 0; i < offer->count1; ++i) {
        // Skill 0 means none and ids from SKILLS up are out of range. Such an entry is logged and
        // skipped without touching allKnown, so it cannot change the notice.
        if (offer->list1[i] >= SKILLS || !offer->list1[i]) {
            LogMsgA(LOG_TYPE_ERROR, "DlgSkillCaptureProc: offered skill %u refused", offer->list1[i]);
            continue;
        }
        AddSkill(frame, offer->list1[i]);
        allKnown = allKnown && Known(offer->list1[i]);
    }
    // Starts as 1, so that a list that gives no answer counts as empty.
    uint32_t empty = 1;
    FrameSendMsg(list, SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    // Emptiness is tested first, because allKnown is still true when no skill was accepted. An
    // offer of {0} gives the no-skills text, one known skill the all-known text, and one known
    // with one unknown the offer text.
    TextStringId notice = empty ? TEXT_NO_SKILLS : allKnown ? TEXT_ALL_KNOWN : TEXT_OFFER;
    CtlTextMlSetCodedText(FrameCreate(frame, 0, SKILL_CAPTURE_CHILD_NOTICE, CtlTextMlProc, 0, nullptr),
                          TextEncodeId(notice));
    // The list is filled by now, so the button starts out matching whatever selection the list
    // has.
    UpdateButton(frame);
    for (unsigned code : {UI_MSG_SKILL_COPIES, UI_MSG_SKILL_CAPTURE_CLOSE})
        FrameRegisterMsg(frame, code);
}

Vec2 Size(FrameId frame, unsigned code, float width = 0) {
    return FrameGetPreferredSizeWithin(FrameGetChild(frame, code), {width, 0});
}

// Buttons side by side at the bottom right; from the top the notice and the introduction a line apart, the bosses
// after an inset; the list fills the rest.
void Layout(FrameId frame, const FrameMsgLayout& layout) {
    Vec2 capture = Size(frame, SKILL_CAPTURE_CHILD_CAPTURE), cancel = Size(frame, SKILL_CAPTURE_CHILD_CANCEL);
    // Both buttons get the larger of the two sizes and at least MIN_BUTTON in width. With
    // preferred widths 90 and 130 each is 130 wide; in a layout 400 wide cancel starts at 270 and
    // capture at 140.
    float buttonWidth = std::max({MIN_BUTTON, capture.x, cancel.x}), buttonHeight = std::max(capture.y, cancel.y);
    FrameSetRect(FrameGetChild(frame, SKILL_CAPTURE_CHILD_CANCEL), {layout.width - buttonWidth, 0},
                 {buttonWidth, buttonHeight});
    FrameSetRect(FrameGetChild(frame, SKILL_CAPTURE_CHILD_CAPTURE), {layout.width - 2 * buttonWidth, 0},
                 {buttonWidth, buttonHeight});
    // The area starts above the button row, since y grows upwards from the bottom. Each STACK_V
    // child takes its height off the top of these margins, so the order of the calls below is the
    // order on the screen.
    MathRect margins = {0, buttonHeight, layout.width, layout.height};
    FrameMarginsParams params = {};
    FrameSetMargins(FrameGetChild(frame, SKILL_CAPTURE_CHILD_NOTICE), STACK_V | TOP | LEFT, &margins, &params);
    FrameMarginsInset(FrameGetTextHeight(frame), TOP, &margins);
    FrameSetMargins(FrameGetChild(frame, SKILL_CAPTURE_CHILD_INTRO), STACK_V | TOP | LEFT, &margins, &params);
    FrameMarginsInset(BOSS_INSET, TOP, &margins);
    FrameSetMargins(FrameGetChild(frame, SKILL_CAPTURE_CHILD_BOSSES), STACK_V | TOP | LEFT, &margins, &params);
    // Has to come last: the list fills what the stacked children have left.
    FrameSetMargins(List(frame), FILL_H | FILL_V, &margins, &params);
}

void OnNotify(FrameId frame, const FrameMsgNotify& notify) {
    if (notify.childCode == SKILL_CAPTURE_CHILD_LIST && notify.notifyId == SKILL_LIST_NOTIFY_SELECTION)
        return UpdateButton(frame);
    if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
    if (notify.childCode == SKILL_CAPTURE_CHILD_CAPTURE) {
        SkillListEntry selection = Selection(frame);
        // The button is enabled just for a selected skill, so a click without one breaks the rule
        // UpdateButton keeps.
        ASSERT(selection.skillId);
        CharCliSendCommand91(selection.skillId);
        FrameDestroy(frame);
    } else if (notify.childCode == SKILL_CAPTURE_CHILD_CANCEL) {
        CharCliSendCommand90();
        FrameDestroy(frame);
    }
}

// A skill learned meanwhile turns its entry into a known one.
void OnCopies(FrameId frame, SkillId skill) {
    uint32_t copies = 0;
    FrameSendMsg(List(frame), SKILL_LIST_MSG_GET_COPY_COUNT, (void*)(uintptr_t)skill, &copies);
    // The message can name a skill that is not in this offer. Without this test AddSkill would put
    // it into the list.
    if (!copies) return;
    // Has to be read before the removal, which takes the selected entry out of the list; the
    // selection is then put back on the new entry.
    bool selected = Selection(frame).skillId == skill;
    FrameSendMsg(List(frame), SKILL_LIST_MSG_REMOVE, (void*)(uintptr_t)skill, nullptr);
    AddSkill(frame, skill);
    if (selected) FrameSendMsg(List(frame), SKILL_LIST_MSG_SELECT, (void*)(uintptr_t)skill, nullptr);
    // If the selected skill has just become known, its new entry is greyed and the capture button
    // goes off.
    UpdateButton(frame);
}

} // namespace

unsigned DlgSkillCaptureProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr, (const CharTransactionLists*)*(const uintptr_t*)data); break;
    // Closing the window counts as declining and sends the same command as the cancel button.
    case FRAME_MSG_QUERY_CLOSE: CharCliSendCommand90(); break;
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(hdr.frameId, *(const FrameMsgNotify*)data); break;
    // Returns at once, so the default handler does not lay the children out again.
    case FRAME_MSG_LAYOUT: Layout(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    case UI_MSG_SKILL_COPIES: OnCopies(hdr.frameId, *(const uint32_t*)data); break;
    case UI_MSG_SKILL_CAPTURE_CLOSE: FrameDestroy(hdr.frameId); break;
    }
    return FrameDefProc(header, data, result);
}
