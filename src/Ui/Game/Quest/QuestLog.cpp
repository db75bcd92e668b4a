// The quest log window: the quest list beside (or, without a controlled character, above) the detail pane of the
// selected quest or of the mission's objectives, and the abandon button, which works only in an outpost. Selecting
// a quest makes it the active one; selecting the mission entry clears the active quest.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Quest/Quest.h"

namespace {

constexpr uint32_t QUEST_FLAG_NO_ABANDON = 0x8, QUEST_FLAG_MISSION_GROUP = 0x10;
constexpr TextStringId TEXT_ABANDON = 1117, TEXT_CONFIRM = 1118, TEXT_NOT_HERE = 1119, TEXT_QUESTS = 1120,
                       TEXT_DETAIL = 1128, TEXT_CANNOT_ABANDON = 73947, TEXT_YES = 23, TEXT_NO = 24;
constexpr unsigned BUTTON_STYLE = 0x40100, CONFIRM_STYLE = 0x89000, VIEW_STYLE = 0x20100;
constexpr unsigned LABEL_STYLE = 0x90100, LABEL_STYLE_BESIDE = 0xC0100;
constexpr unsigned LABEL_TEXT_STYLE = 8;
constexpr uint32_t COLOR_HEADING = 0xFFFFEAB8;
constexpr unsigned TIP_ANCHOR = 4, TIP_ALIGN = 2;
constexpr float ABANDON_MIN_WIDTH = 100, LIST_MIN_HEIGHT = 80;

FrameId Child(FrameId window, unsigned code) {
    return FrameGetChild(window, code);
}

// Create asks this once to choose styles and borders, while Arrange asks again at each layout.
bool ControlsAgent() {
    return CharCliAgentGetControlled() != 0;
}

QuestTag SelectedTag(FrameId window) {
    // Preset to the empty tag, so the result is well defined even if nothing fills it in.
    QuestTag tag = {QUEST_TYPE_NONE, (uint32_t)-1};
    FrameSendMsg(Child(window, QUEST_CHILD_LIST), QUEST_LIST_MSG_GET_SELECTED, nullptr, &tag);
    return tag;
}

// The quest's flags, when the character client still holds it.
bool QuestFlags(uint32_t id, uint32_t* flags) {
    // On failure flags is not written, so the caller's starting value stands.
    if (!CharCliGetQuest(id)) return false;
    CharQuestInfo info;
    CharCliGetQuestInfo(id, &info);
    *flags = info.flags;
    return true;
}

void SetTip(FrameId button, TextStringId text) {
    const CodedString* tip = TextEncodeId(text);
    UiTipSetText(button, 0, tip);
    FrameSetTooltipStyle(button, TIP_ANCHOR, TIP_ALIGN, {0, 0});
}

// Offered for a quest outside the mission's group, enabled only in an outpost and for a quest that allows it.
void UpdateAbandon(FrameId window) {
    FrameId button = Child(window, QUEST_CHILD_ABANDON);
    QuestTag tag = SelectedTag(window);
    uint32_t flags = 0;
    switch (tag.questType) {
    case QUEST_TYPE_CHALLENGE:
        // A quest that has left the client, or that belongs to the mission's group, falls out of
        // the switch to the common end, where the button is hidden.
        if (QuestFlags(tag.challengeCode, &flags) && !(flags & QUEST_FLAG_MISSION_GROUP)) {
            FrameShow(button, 1);
            bool outpost = MissionCliGetMap() == MISSION_MAP_OUTPOST;
            if (flags & QUEST_FLAG_NO_ABANDON || !outpost) {
                FrameEnable(button, 0);
                // When both reasons apply, the tip names the lasting one: a quest that can never
                // be abandoned says so even outside an outpost.
                SetTip(button, flags & QUEST_FLAG_NO_ABANDON ? TEXT_CANNOT_ABANDON : TEXT_NOT_HERE);
            } else {
                FrameEnable(button, 1);
                // A tip from an earlier disabled state would otherwise stay on the working button.
                FrameClearTooltip(button);
            }
            return;
        }
        break;
    case QUEST_TYPE_MISSION:
    case QUEST_TYPE_NONE: break;
    default: ASSERT_SWITCH(questTag.questType);
    }
    FrameShow(button, 0);
    FrameEnable(button, 0);
    FrameClearTooltip(button);
}

// Shows the tag's detail unless the pane shows it already; tellList selects it in the list first.
void Select(FrameId window, const QuestTag& tag, bool tellList) {
    FrameId list = Child(window, QUEST_CHILD_LIST);
    if (tellList) {
        // Selecting in the list reports back through ChildNotify and OnListSelected, which calls
        // this function again with tellList false. When the message returns, the pane may already
        // show the tag, and the comparison further down ends the work there.
        FrameSendMsg(list, QUEST_LIST_MSG_SELECT, (void*)&tag, nullptr);
        // A quest the list does not hold stays unselected.
        if (!FrameIsValid(window)) return;
        // Asks the list what is really selected, since the request may have had no effect; the
        // detail must not show a quest the list does not mark.
        QuestTag selected = SelectedTag(window);
        if (selected.questType != tag.questType || selected.challengeCode != tag.challengeCode) return;
    }
    FrameId pane = Child(window, QUEST_CHILD_DETAIL);
    QuestTag shown = {QUEST_TYPE_NONE, (uint32_t)-1};
    // An empty pane has no content to ask, so shown keeps the empty tag and equals a request for
    // no selection. The comparison spares the content from being built anew when nothing changes.
    if (FrameId content = CtlViewGetContent(pane)) FrameSendMsg(content, QUEST_DETAIL_MSG_GET_TAG, nullptr, &shown);
    if (shown.questType == tag.questType && shown.challengeCode == tag.challengeCode) return;
    switch (tag.questType) {
    case QUEST_TYPE_CHALLENGE: CtlViewSetContent(pane, 0, QuestChallengeDetailProc, (uintptr_t)&tag); break;
    case QUEST_TYPE_MISSION: CtlViewSetContent(pane, 0, QuestMissionDetailProc, (uintptr_t)&tag); break;
    case QUEST_TYPE_NONE: CtlViewSetContent(pane, 0, nullptr, 0); break;
    default: ASSERT_SWITCH(questTag.questType);
    }
    UpdateAbandon(window);
}

// The enumeration ends with a negative id, so a first result of 0 or more proves there is at least
// one objective.
bool HasObjectives() {
    unsigned iterator = 0;
    return CharCliQuestEnumNext(&iterator) >= 0;
}

// The active quest when its marker is set; else the mission's objectives when there are any; else the active quest.
QuestTag FirstSelection() {
    uint32_t active = 0;
    CharMapPoint marker;
    bool any = CharCliGetActiveQuest(&active, &marker, nullptr);
    // A marker counts as unset only when both coordinates are INFINITY; one finite coordinate is
    // enough to make it set.
    bool marked = any && (marker.x != INFINITY || marker.y != INFINITY);
    // An active quest without a marker gives way to the mission's objectives, but is still chosen
    // when there are none.
    if (marked || (any && !HasObjectives())) return {QUEST_TYPE_CHALLENGE, active};
    if (HasObjectives()) return {QUEST_TYPE_MISSION, (uint32_t)-1};
    return {QUEST_TYPE_NONE, (uint32_t)-1};
}

// Builds the children, fills the list, makes the first selection and then registers for updates.
// The list must be filled before selecting, because Select gives up on a tag the list does not
// hold.
void Create(FrameId window) {
    bool beside = ControlsAgent();
    FrameId button = FrameCreate(window, BUTTON_STYLE, QUEST_CHILD_ABANDON, UiCtlBtnProc,
                                 (uintptr_t)TextEncodeId(TEXT_ABANDON), nullptr);
    FrameSubclass(button, UiCtlBtnProc, 1, 0);
    // The list is the content of a view. Child with QUEST_CHILD_LIST gives the view's frame, and
    // the list messages in this file are sent there.
    const CtlViewFrame list = {0, QuestListProc, 0};
    FrameId view = FrameCreate(window, VIEW_STYLE, QUEST_CHILD_LIST, UiCtlViewProc, (uintptr_t)&list, nullptr);
    FrameAddClass(view, UiCtlBorderProc, UI_CTL_BORDER_FRAME);
    const std::pair<unsigned, TextStringId> labels[] = {{QUEST_CHILD_LIST_LABEL, TEXT_QUESTS},
                                                        {QUEST_CHILD_DETAIL_LABEL, TEXT_DETAIL}};
    for (auto [code, text] : labels) {
        unsigned style = code == QUEST_CHILD_LIST_LABEL && beside ? LABEL_STYLE_BESIDE : LABEL_STYLE;
        FrameId label = FrameCreate(window, style, code, CtlTextProc, (uintptr_t)TextEncodeId(text), nullptr);
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
        uint32_t color = COLOR_HEADING;
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }
    FrameId pane = FrameCreate(window, VIEW_STYLE, QUEST_CHILD_DETAIL, UiCtlViewProc, 0, nullptr);
    if (beside) FrameAddClass(pane, UiCtlBorderProc, UI_CTL_BORDER_FRAME);
    unsigned iterator = 0;
    FrameId listFrame = Child(window, QUEST_CHILD_LIST);
    // The id is kept signed because a negative value ends the enumeration; 0 is still handled as a
    // quest.
    for (int id; (id = CharCliEnumQuests(&iterator)) >= 0;) {
        QuestTag tag = {QUEST_TYPE_CHALLENGE, (uint32_t)id};
        FrameSendMsg(listFrame, QUEST_LIST_MSG_ADD, &tag, nullptr);
    }
    if (HasObjectives()) {
        QuestTag mission = {QUEST_TYPE_MISSION, (uint32_t)-1};
        FrameSendMsg(listFrame, QUEST_LIST_MSG_ADD, &mission, nullptr);
    }
    Select(window, FirstSelection(), true);
    // Called again because Select returns early when the pane already shows the tag. With nothing
    // to select, the empty pane matches at once and the button would keep the state it was created
    // with.
    UpdateAbandon(window);
    FrameRegisterMsg(window, UI_MSG_QUEST_ADDED);
    FrameRegisterMsg(window, UI_MSG_QUEST_REMOVED);
    FrameRegisterMsg(window, UI_MSG_QUEST_CHANGED);
    FrameRegisterMsg(window, UI_MSG_MISSION_ENTRY_UPDATE);
    FrameRegisterMsg(window, UI_MSG_MAP_ENTERED);
}

void AskAbandon(FrameId window) {
    QuestTag tag = SelectedTag(window);
    // The button can outlive the outpost it was enabled in.
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST || tag.questType != QUEST_TYPE_CHALLENGE) return;
    // At most one confirmation box exists; a new question replaces the old one.
    if (FrameId child = Child(window, QUEST_CHILD_CONFIRM)) FrameDestroy(child);
    const CodedString* text = TextEncodeId(TEXT_CONFIRM);
    FrameId box = FrameCreate(window, CONFIRM_STYLE, QUEST_CHILD_CONFIRM, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_5, TextEncodeId(TEXT_YES));
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_2, TextEncodeId(TEXT_NO));
    // The box remembers the quest it asks about, so changing the selection while it is open does
    // not change which quest is abandoned.
    FrameSetUserData(box, tag.challengeCode);
}

// The server may have removed the quest while the box was open.
void Abandon(FrameId box) {
    uint32_t id = (uint32_t)FrameGetUserData(box);
    if (!CharCliGetQuest(id)) {
        LogMsgA(LOG_TYPE_ERROR, "Quest: quest %u left before it was abandoned", id);
        return;
    }
    // The list is not touched here; the entry goes when UI_MSG_QUEST_REMOVED reaches
    // OnQuestRemoved.
    CharCliQuestLogAction(id);
}

void OnListSelected(const QuestTag& tag, FrameId window) {
    // The list has made the selection already, so it is not told again.
    Select(window, tag, false);
    switch (tag.questType) {
    case QUEST_TYPE_CHALLENGE: {
        uint32_t active = 0;
        bool any = CharCliGetActiveQuest(&active, nullptr, nullptr);
        // Setting the active quest is skipped when it is the active one already, and when the
        // quest has left the client.
        if ((!any || active != tag.challengeCode) && CharCliGetQuest(tag.challengeCode))
            CharCliSetActiveQuest(tag.challengeCode);
        break;
    }
    case QUEST_TYPE_MISSION: CharCliClearActiveQuest(); break;
    default: ASSERT_SWITCH(questTag.questType);
    }
}

void ChildNotify(FrameId window, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case QUEST_CHILD_ABANDON:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) AskAbandon(window);
        break;
    case QUEST_CHILD_CONFIRM:
        // Only the button labelled with TEXT_YES acts. The childId is the box's frame, from which
        // Abandon reads the quest id.
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_5) Abandon(notify.childId);
        break;
    case QUEST_CHILD_LIST:
        // A move from one quest to another can pass through here first, which empties the pane;
        // the selected notification that follows fills it again.
        if (notify.notifyId == QUEST_LIST_NOTIFY_CLEARED) Select(window, {QUEST_TYPE_NONE, (uint32_t)-1}, false);
        if (notify.notifyId == QUEST_LIST_NOTIFY_SELECTED) OnListSelected(*(const QuestTag*)notify.data, window);
        break;
    }
}

// With a controlled character the list fills the left half under its label and the detail the right half under
// the abandon button; without one the list takes the upper part.
void Arrange(FrameId window, float width, float height) {
    FrameId label = Child(window, QUEST_CHILD_LIST_LABEL), list = Child(window, QUEST_CHILD_LIST);
    FrameId button = Child(window, QUEST_CHILD_ABANDON), detailLabel = Child(window, QUEST_CHILD_DETAIL_LABEL);
    float buttonHeight = FrameGetPreferredSize(button).y;
    // The taller label lines the list up with the detail pane. With a button of 20 the label is at
    // least 25 high, and 4 more puts the list's top at 29; on the right, 4 plus 20 plus 5 is also
    // 29 when the button is shown and is the taller of the two.
    FrameMarginsParams labelSize = {FrameMarginsParams::INPUT_HEIGHT_MIN, 0, buttonHeight + 5};
    MathRect detail;
    if (ControlsAgent()) {
        MathRect left = {0, 0, width / 2, height};
        FrameSetMargins(label, FILL_H | TOP | STACK_V, &left, &labelSize);
        FrameMarginsInset(4, TOP, &left);
        FrameMarginsInset(2, LEFT | RIGHT, &left);
        FrameSetMargins(list, FILL_H | FILL_V, &left, nullptr);
        // At a width of 400 the detail spans 206 to 398. At a width of 10 the right edge would be
        // 8, left of the start at 11, so the maximum makes it 11 and the width 0 instead of
        // negative.
        detail = {width / 2 + 6, 0, std::max(width / 2 + 6, width - 2), height};
    } else {
        MathRect all = {0, 0, width, height};
        FrameSetMargins(label, FILL_H | TOP | STACK_V, &all, nullptr);
        FrameMarginsInset(4, TOP, &all);
        FrameMarginsInset(2, LEFT | RIGHT, &all);
        MathRect upper = all;
        // Here y grows upwards, so the larger y is the top. An area from 0 to 300 gives a lower
        // bound of 180, which offers the list the top 40 percent, 120 units.
        upper.y0 = all.y1 - (all.y1 - all.y0) * 0.4f;
        FrameMarginsParams listSize = {FrameMarginsParams::INPUT_HEIGHT_MIN, 0, LIST_MIN_HEIGHT};
        FrameSetMargins(list, FILL_H | TOP | STACK_V, &upper, &listSize);
        // The detail takes what lies below the list's placed lower edge. That edge can drop under
        // 0 in a low window because of the list's minimum height, so it is held at 0.
        detail = {all.x0, 0, all.x1, std::max(0.0f, listSize.y)};
    }
    FrameMarginsInset(4, TOP, &detail);
    // Placing the button and the label eats into the margins from both sides; the copy gives the
    // pane back its full width.
    const MathRect pane = detail;
    FrameMarginsParams buttonSize = {FrameMarginsParams::INPUT_WIDTH_MIN, ABANDON_MIN_WIDTH, 0};
    // The button goes first so that it keeps its place on the right and the label gets the rest.
    FrameSetMargins(button, RIGHT | TOP | STACK_H, &detail, &buttonSize);
    FrameMarginsParams detailLabelSize = {};
    FrameSetMargins(detailLabel, LEFT | TOP | STACK_H, &detail, &detailLabelSize);
    // A hidden button takes no height. With a button of 24 and a label of 18 the pane is inset by
    // 29 while the button shows, and by 23 when it is hidden.
    float taller = std::max(FrameIsShown(button) ? buttonSize.placedHeight : 0, detailLabelSize.placedHeight);
    detail = pane;
    FrameMarginsInset(taller + 5, TOP, &detail);
    FrameSetMargins(Child(window, QUEST_CHILD_DETAIL), FILL_H | FILL_V, &detail, nullptr);
}

void OnQuestRemoved(FrameId window, uint32_t id) {
    QuestTag tag = {QUEST_TYPE_CHALLENGE, id};
    FrameSendMsg(Child(window, QUEST_CHILD_LIST), QUEST_LIST_MSG_REMOVE, &tag, nullptr);
    FrameId box = Child(window, QUEST_CHILD_CONFIRM);
    // A question about the removed quest has no more purpose; a box about another quest stays
    // open.
    if (box && (uint32_t)FrameGetUserData(box) == id) FrameDestroy(box);
}

} // namespace

unsigned QuestProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr.frameId); break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(hdr.frameId, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Arrange(hdr.frameId, layout.width, layout.height);
        return 0;
    }
    case UI_MSG_QUEST_ADDED: {
        QuestTag tag = {QUEST_TYPE_CHALLENGE, ((const CharQuestNotice*)data)->id};
        // The quest must be in the list before it is selected. Through OnListSelected the new
        // selection also becomes the active quest.
        FrameSendMsg(Child(hdr.frameId, QUEST_CHILD_LIST), QUEST_LIST_MSG_ADD, &tag, nullptr);
        Select(hdr.frameId, tag, true);
        break;
    }
    // The id sits in the data pointer itself, unlike the added and changed messages, whose data
    // points to a notice.
    case UI_MSG_QUEST_REMOVED: OnQuestRemoved(hdr.frameId, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_QUEST_CHANGED:
        Select(hdr.frameId, {QUEST_TYPE_CHALLENGE, ((const CharQuestNotice*)data)->id}, true);
        break;
    case UI_MSG_MISSION_ENTRY_UPDATE: {
        QuestTag mission = {QUEST_TYPE_MISSION, (uint32_t)-1};
        // Safe to repeat, as a group keeps one entry per tag. The mission is selected only when
        // nothing else is, so an update does not pull the player away from a quest.
        FrameSendMsg(Child(hdr.frameId, QUEST_CHILD_LIST), QUEST_LIST_MSG_ADD, &mission, nullptr);
        if (SelectedTag(hdr.frameId).questType == QUEST_TYPE_NONE) Select(hdr.frameId, mission, true);
        break;
    }
    // Entering a map can change whether this is an outpost while the selection stays the same, so
    // the button is judged again.
    case UI_MSG_MAP_ENTERED: UpdateAbandon(hdr.frameId); break;
    }
    return FrameDefProc(header, data, result);
}
