// The quest list of the log: selectable groups, each a collapsible header over selectable entries. A quest is filed
// by its flags and area into a group; groups sort by kind and title, entries guide quests first and then by name.
// Whether a group is open is kept by its title for as long as the program runs.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Quest/Quest.h"

namespace {

// GetGroupInfo tests the group flags in a fixed order: QUEST_FLAG_MISSION_GROUP wins over
// QUEST_FLAG_SECOND_GROUP, which wins over QUEST_FLAG_AREA_TITLE. The other two flags play no part
// in grouping; they touch only an entry's text and its place among its neighbours.
constexpr uint32_t QUEST_FLAG_NAME_WRAPPED = 0x2, QUEST_FLAG_GUIDE = 0x4, QUEST_FLAG_MISSION_GROUP = 0x10,
                   QUEST_FLAG_SECOND_GROUP = 0x20, QUEST_FLAG_AREA_TITLE = 0x40;
constexpr TextStringId TEXT_MISSION_GROUP = 1123, TEXT_SECOND_GROUP = 1124, TEXT_AREA_GROUP = 1125,
                       TEXT_AREA_GROUP_ALT = 71288, TEXT_NAME_WRAPPED = 1121, TEXT_MISSION_ENTRY = 1122;
constexpr unsigned PARAM_CODED = 10;
constexpr unsigned GROUPS_STYLE = 0x380, ENTRIES_STYLE = 0x300, CHILD_STYLE = FRAME_STYLE_PARENT_LAYOUT;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr unsigned NAME_STYLE = 0x2000, NAME_MARKUP = 64;
constexpr unsigned ENTRY_GAMEPAD_FLAGS = 48;

// Group messages.
enum : unsigned {
    // These two share their values with the frame list's own item messages, because the outer list
    // is what selects and deselects groups. Renumbering them would cut groups off from the list.
    GROUP_MSG_DESELECTED = CTL_FRAME_LIST_ITEM_MSG_DESELECT,
    GROUP_MSG_SELECTED = CTL_FRAME_LIST_ITEM_MSG_SELECT,
    GROUP_MSG_ADD = FRAME_MSG_EX + 2,
    GROUP_MSG_IS_EMPTY,
    GROUP_MSG_GET_TITLE,
    GROUP_MSG_GET_SELECTED,
    GROUP_MSG_GET_SORT,
    GROUP_MSG_REMOVE,
    GROUP_MSG_SELECT,
};
// Group notifications: select me (the frame list's own), an entry lost or took the selection (data: its tag),
// sort me again, my height changed.
enum : unsigned {
    GROUP_NOTIFY_SELECT_ME = CTL_FRAME_LIST_ITEM_NOTIFY_SELECT,
    GROUP_NOTIFY_CLEARED = FRAME_NOTIFY_EX + 2,
    GROUP_NOTIFY_SELECTED,
    GROUP_NOTIFY_RESORT,
    GROUP_NOTIFY_RESIZED,
};
// Entries are items of a frame list too, but their message ids are declared elsewhere, so the
// build stops if the two sets of values drift apart.
static_assert((unsigned)QUEST_ENTRY_MSG_DESELECTED == CTL_FRAME_LIST_ITEM_MSG_DESELECT &&
              (unsigned)QUEST_ENTRY_MSG_SELECTED == CTL_FRAME_LIST_ITEM_MSG_SELECT);
// Entry notifications.
enum : unsigned {
    ENTRY_NOTIFY_SELECT_ME = CTL_FRAME_LIST_ITEM_NOTIFY_SELECT,
    ENTRY_NOTIFY_RENAMED,
};

// The key is the group's item code in the outer list, so tags that yield the same key share one
// group. The sort code runs from 0 to 3 and ranks the kinds of group before titles are compared.
struct GroupInfo {
    uint32_t key;
    uint32_t sortCode;
    TArray<CodedString> title;
};

// The group a tag files into; false for a quest the character client does not hold.
bool GetGroupInfo(const QuestTag& tag, GroupInfo* info) {
    // Zeroed because a mission tag skips the lookup below and its flags are still read afterwards.
    CharQuestInfo quest = {};
    if (tag.questType == QUEST_TYPE_CHALLENGE) {
        if (!CharCliGetQuest(tag.challengeCode)) return false;
        CharCliGetQuestInfo(tag.challengeCode, &quest);
    }
    if (tag.questType == QUEST_TYPE_MISSION || (quest.flags & QUEST_FLAG_MISSION_GROUP)) {
        info->key = info->sortCode = 0;
        uint32_t mission = MissionCliGetMissionId();
        // A mission id outside the table falls back to text 1, so the table is not indexed past
        // its end. The name becomes a coded parameter nested inside the group's title.
        const CodedString* name = TextEncodeId(mission < MISSIONS ? ConstMissionGetClientData(mission)->name : 1);
        TArray<CodedString> param;
        TextAppendCodedTo(&param, name);
        TextEncodeTo(&info->title, TEXT_MISSION_GROUP, PARAM_CODED, param.Ptr(), 0);
    } else if (quest.flags & QUEST_FLAG_SECOND_GROUP) {
        info->key = info->sortCode = 1;
        TextEncodeIdTo(&info->title, TEXT_SECOND_GROUP);
    } else {
        bool alt = quest.flags & QUEST_FLAG_AREA_TITLE;
        // Quests with equal name strings hash to the same key and gather under one header. The
        // flag is not part of the key, so a group that exists keeps the title and sort code of the
        // quest that created it.
        info->key = StrHash(quest.name);
        info->sortCode = alt ? 2 : 3;
        TextEncodeTo(&info->title, alt ? TEXT_AREA_GROUP_ALT : TEXT_AREA_GROUP, PARAM_CODED, quest.name, 0);
    }
    return true;
}

// The item code of a tag in its group's entry list: 0 for the mission, the quest id shifted by
// QUEST_ENTRY_CODE_FIRST for a quest. The same tag gives the same code each time, which is how
// adding spots a duplicate and how removing and selecting find the entry.
uint32_t EntryCode(const QuestTag& tag) {
    return tag.questType == QUEST_TYPE_CHALLENGE ? QUEST_ENTRY_CODE_FIRST + tag.challengeCode : 0;
}

// Open states by title, for the program's life.
struct GroupOpenState {
    uint32_t hash;
    unsigned titleOffset, titleLength;
    bool open;
};
// Both arrays are only ever appended to, so the index that a Group keeps into states stays valid
// for as long as the program runs.
struct GroupOpenStates {
    TArray<GroupOpenState> states;
    TArray<CodedString> titles;
};

GroupOpenStates& OpenStates() {
    static GroupOpenStates* s_states = new GroupOpenStates; // never freed: it outlives every window
    return *s_states;
}

// The index of the title's open state, made open on first use.
unsigned FindOrAddOpenState(const CodedString* title) {
    GroupOpenStates& states = OpenStates();
    unsigned length = StrLen(title), hash = StrHash(title);
    for (unsigned i = 0; i < states.states.Count(); ++i) {
        const GroupOpenState& state = states.states[i];
        // The hash and length are cheap filters; the text comparison decides, so two titles with
        // the same hash still get separate states. The length must match as well because stored
        // titles have no terminator between them.
        if (state.hash == hash && state.titleLength == length &&
            !StrCmp(&states.titles[state.titleOffset], title, length))
            return i;
    }
    // Taken before the characters are appended, so it marks where this title starts. With a first
    // title of 5 units and a second of 7, the offsets are 0 and 5 and the array then holds 12
    // units.
    unsigned offset = states.titles.Count();
    for (unsigned i = 0; i < length; ++i)
        states.titles.Add(title[i]);
    return states.states.Add({hash, offset, length, true});
}

// Entries.

struct Entry {
    FrameId frameId;
    QuestTag tag;
};

// The bool return turns the flag's 0x4 into 1. QuestEntryCompare relies on that, as it tests two
// answers for being equal. A mission entry, or a quest the client no longer holds, is no guide.
bool EntryIsGuide(const Entry& entry) {
    if (entry.tag.questType != QUEST_TYPE_CHALLENGE || !CharCliGetQuest(entry.tag.challengeCode)) return false;
    CharQuestInfo info;
    CharCliGetQuestInfo(entry.tag.challengeCode, &info);
    return info.flags & QUEST_FLAG_GUIDE;
}

// The mission's text, or the quest's name (wrapped in a text of its own when its flag says so); null for a quest
// the character client no longer holds.
const CodedString* CodedName(const Entry& entry) {
    if (entry.tag.questType == QUEST_TYPE_MISSION) return TextEncodeId(TEXT_MISSION_ENTRY);
    if (!CharCliGetQuest(entry.tag.challengeCode)) return nullptr;
    CharQuestInfo info;
    CharCliGetQuestInfo(entry.tag.challengeCode, &info);
    // The entry shows the quest's desc; its name field serves as the group's title in GetGroupInfo
    // instead.
    return info.flags & QUEST_FLAG_NAME_WRAPPED ? TextEncode(TEXT_NAME_WRAPPED, PARAM_CODED, info.desc, 0) : info.desc;
}

// Asks the entry for its coded name by message, so the entry's record must be in place by now.
// When the answer is null, because the quest has gone, the old text is left standing.
void RefreshName(FrameId entry) {
    FrameId name = FrameGetChild(entry, QUEST_ENTRY_CHILD_NAME);
    const CodedString* coded = nullptr;
    FrameSendMsg(entry, QUEST_ENTRY_MSG_GET_CODED_NAME, nullptr, &coded);
    if (coded) CtlTextMlSetCodedText(name, coded);
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_FLAGS, 0, nullptr);
}

// The highlight and the name's colour show the selection.
void ShowSelected(const Entry& entry, bool selected) {
    // The flag travels in the data pointer itself, while the colour below is passed by address.
    FrameSendMsg(FrameGetChild(entry.frameId, QUEST_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                 (void*)(uintptr_t)selected, nullptr);
    const uint32_t color = selected ? COLOR_SELECTED : COLOR_TEXT;
    FrameSendMsg(FrameGetChild(entry.frameId, QUEST_ENTRY_CHILD_NAME), CTL_TEXTML_MSG_SET_COLOR, (void*)&color,
                 nullptr);
}

// Builds an entry's record and its two children. The tag is copied because the pointer belongs to
// whoever sent the add message and need not outlive it. The record is stored in the frame before
// the children are made, since every later message to this frame asserts that it is there.
void CreateEntry(const FrameMsgHdr& hdr, const QuestTag* tag) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(tag && tag->questType != QUEST_TYPE_NONE, "QUEST_TYPE_CHALLENGE == questTag.questType");
    Entry* entry = new Entry{hdr.frameId, *tag};
    *hdr.param = entry;
    FrameId selection =
        FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, 0, u"Selection");
    // Highlight and name fill the same rectangle, so the highlight goes on a lower layer to keep
    // the text readable.
    FrameSetLayer(selection, -1);
    FrameId name =
        FrameCreate(hdr.frameId, NAME_STYLE | CHILD_STYLE, QUEST_ENTRY_CHILD_NAME, CtlTextMlProc, 0, u"TxtName");
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)NAME_MARKUP, nullptr);
    // The name covers the whole entry, yet hovering and clicking are handled by the entry itself.
    FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
    // Needs both children to exist; besides the highlight it gives the name its first colour.
    ShowSelected(*entry, false);
    FrameGamepadSetFlags(hdr.frameId, ENTRY_GAMEPAD_FLAGS, 0);
    // The mission entry has a fixed text and no quest id, so it has no use for quest updates.
    if (tag->questType == QUEST_TYPE_CHALLENGE) FrameRegisterMsg(hdr.frameId, UI_MSG_QUEST_CHALLENGE_UPDATE);
}

unsigned QuestEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // These messages are answered before the record is looked at: class messages carry no Entry,
    // and creation is what makes it.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: CreateEntry(hdr, *(const QuestTag* const*)data); return FrameDefProc(header, data, result);
    }
    ASSERT(*hdr.param);
    Entry& entry = *(Entry*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The entry reference is dead from here on. The message still goes on to the default
        // handler, which gets only the header and the original arguments.
        delete &entry;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CREATED:
    case QUEST_ENTRY_MSG_REFRESH: RefreshName(hdr.frameId); break;
    case FRAME_MSG_MOUSE_OVER:
        FrameSendMsg(FrameGetChild(hdr.frameId, QUEST_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HIGHLIGHT, data,
                     nullptr);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT)
            FrameNotify(hdr.frameId, ENTRY_NOTIFY_SELECT_ME, nullptr, nullptr);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Sorting compares decoded text, which can arrive after the entry was placed. The group is
        // told so that it can sort this entry again and let its new height take effect.
        if (notify.childCode == QUEST_ENTRY_CHILD_NAME && notify.notifyId == CTL_TEXTML_NOTIFY_DECODED && !notify.data)
            FrameNotify(hdr.frameId, ENTRY_NOTIFY_RENAMED, nullptr, nullptr);
        break;
    }
    // The highlight and the name both cover the entry.
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        for (unsigned code : {QUEST_ENTRY_CHILD_SELECTION, QUEST_ENTRY_CHILD_NAME})
            FrameSetRect(FrameGetChild(hdr.frameId, code), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(hdr.frameId, QUEST_ENTRY_CHILD_NAME),
                                                {measure.width, measure.height});
        // A given width is taken whole and the height is what the name needs within it. If the
        // text prefers 150 by 32, a width of 200 gives 200 by 32, and a width of 0 gives 150 by
        // 32.
        measure.size[0] = measure.width > 0 ? measure.width : size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case UI_MSG_QUEST_CHALLENGE_UPDATE:
        // Each quest entry is registered for this message, so an entry must pick out the notice
        // that carries its own id.
        if (((const CharQuestNotice*)data)->id == entry.tag.challengeCode)
            FrameSendMsg(hdr.frameId, QUEST_ENTRY_MSG_REFRESH, nullptr, nullptr);
        break;
    case QUEST_ENTRY_MSG_DESELECTED: ShowSelected(entry, false); return 0;
    case QUEST_ENTRY_MSG_SELECTED: ShowSelected(entry, true); return 0;
    case QUEST_ENTRY_MSG_IS_GUIDE: *(uint32_t*)result = EntryIsGuide(entry); return 0;
    case QUEST_ENTRY_MSG_GET_DECODED_NAME:
        CtlTextMlGetDecodedText(FrameGetChild(hdr.frameId, QUEST_ENTRY_CHILD_NAME), (TArray<char16_t>*)result);
        return 0;
    case QUEST_ENTRY_MSG_GET_TAG: *(QuestTag*)result = entry.tag; return 0;
    case QUEST_ENTRY_MSG_GET_CODED_NAME: *(const CodedString**)result = CodedName(entry); return 0;
    }
    return FrameDefProc(header, data, result);
}

// Ascending order: a sorts after b when the first differing key of a is larger.
int CompareTexts(const TArray<char16_t>& a, const TArray<char16_t>& b) {
    // An empty array is compared as an empty string rather than through its pointer, so a text not
    // yet decoded sorts before the others.
    return StrCmp(a.Count() ? a.Ptr() : u"", b.Count() ? b.Ptr() : u"");
}

} // namespace

// Sort handler of the entry list. It returns 1 when a belongs after b and 0 otherwise, ties
// included; it never returns a negative number.
int QuestEntryCompare(FrameId a, FrameId b) {
    uint32_t guideA = 0, guideB = 0;
    FrameSendMsg(a, QUEST_ENTRY_MSG_IS_GUIDE, nullptr, &guideA);
    FrameSendMsg(b, QUEST_ENTRY_MSG_IS_GUIDE, nullptr, &guideB);
    // With a plain and b a guide quest the values are 0 and 1, and the result 1 puts a after b.
    // Swapped, the result is 0 and the guide quest stays in front.
    if (guideA != guideB) return guideB != 0;
    TArray<char16_t> nameA, nameB;
    FrameSendMsg(a, QUEST_ENTRY_MSG_GET_DECODED_NAME, nullptr, &nameA);
    FrameSendMsg(b, QUEST_ENTRY_MSG_GET_DECODED_NAME, nullptr, &nameB);
    return CompareTexts(nameA, nameB) > 0;
}

namespace {

// Groups.

struct GroupCreate {
    const CodedString* title;
    uint32_t sortCode;
};

struct Group {
    FrameId frameId;
    uint32_t sortCode;
    // An index into the states of OpenStates, not a pointer, since that array grows as new titles
    // appear.
    unsigned openState;
};

FrameId Entries(FrameId group) {
    return FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
}

// Without an entry the result is the empty tag, QUEST_TYPE_NONE with code -1, which the list and
// the log use throughout to mean no selection.
QuestTag EntryTag(FrameId entry) {
    QuestTag tag = {QUEST_TYPE_NONE, (uint32_t)-1};
    if (entry) FrameSendMsg(entry, QUEST_ENTRY_MSG_GET_TAG, nullptr, &tag);
    return tag;
}

QuestTag SelectedEntryTag(FrameId group) {
    unsigned code;
    if (!CtlFrameListGetSelection(Entries(group), &code)) return {QUEST_TYPE_NONE, (uint32_t)-1};
    return EntryTag(CtlFrameListGetItemFrameId(Entries(group), code));
}

// Sets up a group's record, its header and its entry list, then restores the open state remembered
// for the title. A group that was emptied and removed therefore comes back the way the player left
// it.
void CreateGroup(const FrameMsgHdr& hdr, const GroupCreate* create) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(create, "msg.createParam");
    Group* group = new Group{hdr.frameId, create->sortCode, FindOrAddOpenState(create->title)};
    *hdr.param = group;
    FrameId header = FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                                 (uintptr_t)create->title, nullptr);
    FrameId entries =
        FrameCreate(hdr.frameId, ENTRIES_STYLE, QUEST_GROUP_CHILD_ENTRIES, CtlFrameListSelectProc, 0, nullptr);
    // Set before the group receives its first entry, so that no entry is added to a list without
    // an order.
    CtlFrameListSetSortHandler(entries, QuestEntryCompare);
    bool open = OpenStates().states[group->openState].open;
    // The header and the entry list are told separately; both must get the same value or the
    // header would show one state and the list another.
    FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)(uintptr_t)open, nullptr);
    FrameShow(entries, open);
}

// Turns what the two children report into the group's own notifications. Item codes mean nothing
// outside the group, so selection changes leave here as quest tags.
void GroupChildNotify(Group* group, const FrameMsgNotify& notify) {
    FrameId frameId = group->frameId;
    if (notify.childCode == QUEST_GROUP_CHILD_HEADER) {
        if (notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            // The state is in the pointer itself: null means closed.
            bool open = notify.data != nullptr;
            FrameShow(Entries(frameId), open);
            // Showing or hiding the entries changes the height that ArrangeGroup reports, so the
            // group has to be laid out again.
            FrameInvalidateRect(frameId);
            FrameUpdateRect(frameId);
            OpenStates().states[group->openState].open = open;
        }
        // The title is known now, and the outer list sorts by it, so the group asks to be placed
        // again.
        if (notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_NAME && !notify.data)
            FrameNotify(frameId, GROUP_NOTIFY_RESORT, nullptr, nullptr);
        return;
    }
    switch (notify.notifyId) {
    case CTL_FRAME_LIST_NOTIFY_ITEM: {
        // The list wraps what an item reported: the outer data points to a second notification,
        // whose childCode is the entry's item code.
        const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
        if (item.notifyId != ENTRY_NOTIFY_RENAMED) return;
        // The name sets the entry's height, and so the group's: every list around it lays out again, also when
        // the entry keeps its place.
        CtlFrameListSortItem(Entries(frameId), item.childCode);
        FrameInvalidateRect(Entries(frameId));
        FrameNotify(frameId, GROUP_NOTIFY_RESIZED, nullptr, nullptr);
        return;
    }
    case CTL_FRAME_LIST_NOTIFY_DESELECTED: {
        QuestTag tag = EntryTag(CtlFrameListGetItemFrameId(Entries(frameId), (unsigned)(uintptr_t)notify.data));
        FrameNotify(frameId, GROUP_NOTIFY_CLEARED, &tag, nullptr);
        return;
    }
    case CTL_FRAME_LIST_NOTIFY_SELECTED: {
        // The tag is copied before anyone is notified, because the handlers may destroy the entry
        // or the whole group. The copy lives on this stack frame until both notifications have
        // returned.
        QuestTag tag = EntryTag(CtlFrameListGetItemFrameId(Entries(frameId), (unsigned)(uintptr_t)notify.data));
        // The list selects this group first, which clears the group selected before.
        FrameNotify(frameId, GROUP_NOTIFY_SELECT_ME, nullptr, nullptr);
        // Sent last, so that a listener hears of the old selection being cleared before it hears
        // of the new one. The group may be gone after the first notification, hence the check.
        if (FrameIsValid(frameId)) FrameNotify(frameId, GROUP_NOTIFY_SELECTED, &tag, nullptr);
        return;
    }
    }
}

// The header on top, the shown entries below it.
void ArrangeGroup(FrameId group, float width, float height, Vec2* size) {
    MathRect margins = {0, 0, width, height};
    FrameId header = FrameGetChild(group, QUEST_GROUP_CHILD_HEADER), entries = Entries(group);
    if (size) {
        FrameMarginsOccupy(header, FILL_H | TOP | STACK_V, &margins, size, nullptr);
        // Closed entries add nothing: with a header of 20 and entries of 60 the group is 80 high
        // when open and 20 when closed.
        if (FrameIsShown(entries)) size->y += FrameGetPreferredSizeWithin(entries, {width, 0}).y;
        return;
    }
    FrameSetMargins(header, FILL_H | TOP | STACK_V, &margins, nullptr);
    // The header has taken its strip out of the margins by now, so the entries fill what is left.
    if (FrameIsShown(entries)) FrameSetMargins(entries, FILL_H | FILL_V, &margins, nullptr);
}

unsigned QuestEntryGroupProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE:
        CreateGroup(hdr, *(const GroupCreate* const*)data);
        return FrameDefProc(header, data, result);
    }
    ASSERT(*hdr.param);
    Group& group = *(Group*)*hdr.param;
    FrameId entries = Entries(hdr.frameId);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete &group;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: GroupChildNotify(&group, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        ArrangeGroup(hdr.frameId, layout.width, layout.height, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {0, 0};
        ArrangeGroup(hdr.frameId, measure.width, measure.height > 0 ? measure.height : 100000, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    // Each group has a selection of its own, so the group losing the outer selection must drop its
    // entry's. Otherwise two groups could each show a selected entry.
    case GROUP_MSG_DESELECTED: CtlFrameListClearSelection(entries); return 0;
    case GROUP_MSG_SELECTED: {
        unsigned code;
        FrameId first = 0;
        // When an entry is already selected, first stays 0 and the selection is left alone; that
        // is the case when clicking an entry brought the group here. Only a group selected without
        // an entry picks its first one, and an empty group picks none.
        if (!CtlFrameListGetSelection(entries, &code))
            CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &first, &code);
        if (first) CtlFrameListSelectItem(entries, code);
        return 0;
    }
    case GROUP_MSG_ADD: {
        const QuestTag& tag = *(const QuestTag*)data;
        // Adding a tag twice leaves one entry, so callers may send the mission entry again on each
        // update.
        if (!CtlFrameListGetItemFrameId(entries, EntryCode(tag)))
            CtlFrameListAddItem(entries, 0, EntryCode(tag), QuestEntryProc, (uintptr_t)&tag);
        FrameInvalidateRect(hdr.frameId);
        return 0;
    }
    case GROUP_MSG_IS_EMPTY: *(uint32_t*)result = CtlFrameListIsEmpty(entries); return 0;
    case GROUP_MSG_GET_TITLE:
        FrameSendMsg(FrameGetChild(hdr.frameId, QUEST_GROUP_CHILD_HEADER), UI_CTL_GROUP_HEADER_MSG_GET_NAME, result,
                     nullptr);
        return 0;
    case GROUP_MSG_GET_SELECTED: *(QuestTag*)result = SelectedEntryTag(hdr.frameId); return 0;
    case GROUP_MSG_GET_SORT: *(uint32_t*)result = group.sortCode; return 0;
    case GROUP_MSG_REMOVE: {
        unsigned code = EntryCode(*(const QuestTag*)data);
        // Remove asks every group in turn, so a group that does not hold the tag is an ordinary
        // case.
        if (CtlFrameListGetItemFrameId(entries, code)) CtlSendValue86(entries, code);
        FrameInvalidateRect(hdr.frameId);
        return 0;
    }
    case GROUP_MSG_SELECT: {
        unsigned code = EntryCode(*(const QuestTag*)data);
        if (!CtlFrameListGetItemFrameId(entries, code)) return 0;
        // The entry is selected before the group: when the group's selected message arrives it
        // finds a selection and does not replace it with the first entry. Handlers run in between,
        // so the frame is checked before it is used again.
        CtlFrameListSelectItem(entries, code);
        if (FrameIsValid(hdr.frameId)) FrameNotify(hdr.frameId, GROUP_NOTIFY_SELECT_ME, nullptr, nullptr);
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// Sort handler of the outer list, with the same 1 or 0 result as QuestEntryCompare. Sort codes 3
// and 2 give 1, so a goes after b whatever their titles; titles matter only between groups of one
// kind.
int CompareGroups(FrameId a, FrameId b) {
    uint32_t sortA = 0, sortB = 0;
    FrameSendMsg(a, GROUP_MSG_GET_SORT, nullptr, &sortA);
    FrameSendMsg(b, GROUP_MSG_GET_SORT, nullptr, &sortB);
    if (sortA != sortB) return sortA > sortB;
    TArray<char16_t> titleA, titleB;
    FrameSendMsg(a, GROUP_MSG_GET_TITLE, nullptr, &titleA);
    FrameSendMsg(b, GROUP_MSG_GET_TITLE, nullptr, &titleB);
    return CompareTexts(titleA, titleB) > 0;
}

// The list.

FrameId Groups(FrameId list) {
    return FrameGetChild(list, QUEST_LIST_CHILD_GROUPS);
}

// Files a tag into its group and creates the group on first need. Ids from QUEST_ID_LIMIT up are
// logged and refused; a quest the client does not hold is dropped without a message.
void Add(FrameId list, const QuestTag& tag) {
    if (tag.questType == QUEST_TYPE_CHALLENGE && tag.challengeCode >= QUEST_ID_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "QuestList: quest %u not listed", tag.challengeCode);
        return;
    }
    GroupInfo info;
    if (!GetGroupInfo(tag, &info)) return;
    FrameId groups = Groups(list);
    FrameId group = CtlFrameListGetItemFrameId(groups, info.key);
    if (!group) {
        // Points into info, which stays alive until the group has been created and has used the
        // title.
        GroupCreate create = {info.title.Ptr(), info.sortCode};
        group = CtlFrameListAddItem(groups, 0, info.key, QuestEntryGroupProc, (uintptr_t)&create);
    }
    FrameSendMsg(group, GROUP_MSG_ADD, (void*)&tag, nullptr);
    FrameInvalidateRect(list);
}

// Asks every group instead of working out the right one: GetGroupInfo fails once the client has
// dropped the quest, which may already be so when a removal is announced.
void Remove(FrameId list, const QuestTag& tag) {
    FrameId groups = Groups(list);
    // Codes of groups left empty are collected first and dealt with after the walk, because each
    // step of the walk finds the next group from the code of the current one.
    TArray<unsigned> empty;
    FrameId group = 0;
    unsigned code = 0;
    for (CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_FIRST, 0, &group, &code); group;
         CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_NEXT, code, &group, &code)) {
        FrameSendMsg(group, GROUP_MSG_REMOVE, (void*)&tag, nullptr);
        uint32_t isEmpty = 0;
        FrameSendMsg(group, GROUP_MSG_IS_EMPTY, nullptr, &isEmpty);
        if (isEmpty) empty.Add(code);
    }
    for (unsigned i = 0; i < empty.Count(); ++i)
        CtlSendValue86(groups, empty[i]);
    FrameInvalidateRect(list);
}

// A tag in a group the list does not hold selects nothing.
void Select(FrameId list, const QuestTag& tag) {
    FrameId groups = Groups(list);
    if (tag.questType == QUEST_TYPE_NONE) return CtlFrameListClearSelection(groups);
    GroupInfo info;
    FrameId group = GetGroupInfo(tag, &info) ? CtlFrameListGetItemFrameId(groups, info.key) : 0;
    if (!group) {
        LogMsgA(LOG_TYPE_ERROR, "QuestList: no group holds quest %u", tag.challengeCode);
        return;
    }
    // The group selects its entry and then asks the outer list to select the group itself.
    FrameSendMsg(group, GROUP_MSG_SELECT, (void*)&tag, nullptr);
}

// Follows the selected group to its selected entry. If either is missing, the empty tag set here
// comes back.
QuestTag Selected(FrameId list) {
    QuestTag tag = {QUEST_TYPE_NONE, (uint32_t)-1};
    unsigned code;
    if (CtlFrameListGetSelection(Groups(list), &code))
        FrameSendMsg(CtlFrameListGetItemFrameId(Groups(list), code), GROUP_MSG_GET_SELECTED, nullptr, &tag);
    return tag;
}

void ListChildNotify(FrameId list, const FrameMsgNotify& notify) {
    // Only notifications from items of the groups list matter here; the group's own notification
    // is unpacked from the data just as in GroupChildNotify.
    if (notify.childCode != QUEST_LIST_CHILD_GROUPS || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
    const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
    switch (item.notifyId) {
    // The tag pointer is handed on as it is. It points to the stack of GroupChildNotify, so a
    // receiver that wants to keep the tag has to copy it.
    case GROUP_NOTIFY_CLEARED: FrameNotify(list, QUEST_LIST_NOTIFY_CLEARED, item.data, nullptr); break;
    case GROUP_NOTIFY_SELECTED: FrameNotify(list, QUEST_LIST_NOTIFY_SELECTED, item.data, nullptr); break;
    case GROUP_NOTIFY_RESORT: CtlFrameListSortItem(Groups(list), item.childCode); break;
    case GROUP_NOTIFY_RESIZED:
        FrameInvalidateRect(Groups(list));
        FrameInvalidateRect(FrameGetParent(list)); // the view sizes the list from its measure
        break;
    }
}

} // namespace

// The list keeps no record of its own: the selection lives in the frame lists, and the open states
// live in OpenStates.
unsigned QuestListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        FrameId groups =
            FrameCreate(hdr.frameId, GROUPS_STYLE, QUEST_LIST_CHILD_GROUPS, CtlFrameListSelectProc, 0, nullptr);
        // In place before the first group is added, since adding relies on it for the order.
        CtlFrameListSetSortHandler(groups, CompareGroups);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: ListChildNotify(hdr.frameId, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(Groups(hdr.frameId), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case QUEST_LIST_MSG_ADD: Add(hdr.frameId, *(const QuestTag*)data); return 0;
    case QUEST_LIST_MSG_GET_SELECTED: *(QuestTag*)result = Selected(hdr.frameId); return 0;
    case QUEST_LIST_MSG_REMOVE: Remove(hdr.frameId, *(const QuestTag*)data); return 0;
    case QUEST_LIST_MSG_SELECT: Select(hdr.frameId, *(const QuestTag*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}
