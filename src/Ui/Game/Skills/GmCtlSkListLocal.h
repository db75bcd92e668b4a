// The skill list's groups and entries, and the option menus of its sort method, view mode and sealed-deck action.
#pragma once
#include "Ui/Game/Skills/GmCtlSkList.h"

// The group: its create parameter, messages and notifications to the list.
struct GmCtlSkListGroupCreate {
    uint32_t sortCode;
    const CodedString* title; // null: no header
    CtlFrameListSortProc entryCompare;
};
enum : unsigned {
    SKILL_LIST_GROUP_MSG_DESELECTED = FRAME_MSG_EX,
    SKILL_LIST_GROUP_MSG_SELECTED = FRAME_MSG_EX + 1,
    SKILL_LIST_GROUP_MSG_ADD = FRAME_MSG_EX + 2,            // const SkillListEntry*
    SKILL_LIST_GROUP_MSG_REMOVE = FRAME_MSG_EX + 3,         // skill id: its last copy
    SKILL_LIST_GROUP_MSG_IS_EMPTY = FRAME_MSG_EX + 4,       // result: u32
    SKILL_LIST_GROUP_MSG_GET_TITLE = FRAME_MSG_EX + 5,      // result: TArray<char16_t>, the decoded title
    SKILL_LIST_GROUP_MSG_GET_SELECTION = FRAME_MSG_EX + 6,  // result: SkillListEntry
    SKILL_LIST_GROUP_MSG_GET_COPY_COUNT = FRAME_MSG_EX + 7, // skill id; result: u32
    SKILL_LIST_GROUP_MSG_GET_ENTRIES = FRAME_MSG_EX + 8,    // TArray<SkillListEntry>*, appended to
    SKILL_LIST_GROUP_MSG_GET_SORT_CODE = FRAME_MSG_EX + 9,  // result: u32
    SKILL_LIST_GROUP_MSG_SELECT_SKILL = FRAME_MSG_EX + 10,  // skill id: its first copy
    SKILL_LIST_GROUP_MSG_SET_AGENT = FRAME_MSG_EX + 11,
    SKILL_LIST_GROUP_MSG_SET_VIEW_MODE = FRAME_MSG_EX + 12,
    SKILL_LIST_GROUP_MSG_SET_OPEN = FRAME_MSG_EX + 13,
    // Non-zero: adds leave the header's count alone; zero: the header shows the count again. A regroup re-adds
    // every entry, and each count shown would be a text decoded and a group re-sorted.
    SKILL_LIST_GROUP_MSG_HOLD_HEADER = FRAME_MSG_EX + 14,
};
enum : unsigned {
    SKILL_LIST_GROUP_NOTIFY_SELECT_ME = 8,
    SKILL_LIST_GROUP_NOTIFY_SELECTION_LOST = 9,
    SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE = 10,
    SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED = 11,
    SKILL_LIST_GROUP_NOTIFY_HEADER_CLICKED = 12,
    SKILL_LIST_GROUP_NOTIFY_TITLE_READY = 13,
    SKILL_LIST_GROUP_NOTIFY_SELECTED = 14, // const SkillListEntry*
};
enum : unsigned {
    SKILL_LIST_GROUP_CHILD_HEADER = 0,
    SKILL_LIST_GROUP_CHILD_ENTRIES = 1,
};
unsigned GmCtlSkListGroupProc(const FrameMsgHdr* hdr, void* data, void* result);
// The entry child code of a copy of a skill.
constexpr unsigned GmCtlSkListEntryCode(unsigned copyIndex, SkillId skill) {
    return (copyIndex << 16) + skill;
}

// The entry: create parameter a const SkillListEntry*.
enum : unsigned {
    SKILL_LIST_ENTRY_MSG_DESELECTED = FRAME_MSG_EX,
    SKILL_LIST_ENTRY_MSG_SELECTED = FRAME_MSG_EX + 1,
    SKILL_LIST_ENTRY_MSG_GET_NAME = FRAME_MSG_EX + 2,  // result: TArray<char16_t>, the decoded name
    SKILL_LIST_ENTRY_MSG_GET_ENTRY = FRAME_MSG_EX + 3, // result: SkillListEntry
    SKILL_LIST_ENTRY_MSG_SET_AGENT = FRAME_MSG_EX + 4,
    SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE = FRAME_MSG_EX + 5,
};
enum : unsigned {
    SKILL_LIST_ENTRY_NOTIFY_SELECT_ME = 8,
    SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE = 9,     // result: Vec2, preset 56 x 56
    SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED = 10, // result: u32, preset 0
    SKILL_LIST_ENTRY_NOTIFY_NAME_READY = 11,
};
enum : unsigned {
    SKILL_LIST_ENTRY_CHILD_SELECTION = 0,
    SKILL_LIST_ENTRY_CHILD_ICON = 1,
    SKILL_LIST_ENTRY_CHILD_COST = 2,
    SKILL_LIST_ENTRY_CHILD_ACTIVATION = 3,
    SKILL_LIST_ENTRY_CHILD_RECHARGE = 4,
    SKILL_LIST_ENTRY_CHILD_UPKEEP = 5,
    SKILL_LIST_ENTRY_CHILD_NAME = 6,
    SKILL_LIST_ENTRY_CHILD_REMARK = 7,
};
unsigned GmCtlSkListEntryProc(const FrameMsgHdr* hdr, void* data, void* result);

// The option menu button: 86 a sort method, 87 a view mode, 88 a sealed-deck value; the parent hears the player's
// pick with 9 (sort method) or 10 (view mode, sealed-deck value) and the value as data.
enum : unsigned {
    SKILL_LIST_MENU_MSG_SORT = FRAME_MSG_EX + 2,
    SKILL_LIST_MENU_MSG_VIEW = FRAME_MSG_EX + 3,
    SKILL_LIST_MENU_MSG_SEALED = FRAME_MSG_EX + 4,
};
enum : unsigned {
    SKILL_LIST_MENU_NOTIFY_SORT = 9,
    SKILL_LIST_MENU_NOTIFY_VALUE = 10,
};
unsigned GmCtlSkListMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlSkListMenuItemProc(const FrameMsgHdr* hdr, void* data, void* result);
// The menu's choices in their order (the values), for a mode 3 (sort), 4 (view) or 5 (sealed deck).
const unsigned* GmCtlSkListMenuOrder(unsigned mode, unsigned* count);
