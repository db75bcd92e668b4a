// The quests of the player: the quest log window (a list of the character's quests in collapsible groups beside a
// detail pane, with the abandon button), and the task tracker of the heads-up display, which shows the open steps of
// the active quest or the open objectives of the current mission. Both read the character client and follow its
// quest broadcasts. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

// What a list entry or a detail pane shows: a quest of the character's quest table (the code is its id), the
// objectives of the current mission, or nothing (code -1).
enum : uint32_t {
    QUEST_TYPE_CHALLENGE = 0,
    QUEST_TYPE_MISSION = 1,
    QUEST_TYPE_NONE = 2,
};
struct QuestTag {
    uint32_t questType;
    uint32_t challengeCode;
};

// A steps text is a run of steps, each opened by "{s}" (open) or "{sc}" (completed), either case; text before the
// first keyword is an open step of its own. Each call copies the next step's text, terminated, into the buffer and
// advances the cursor; false at the end.
bool QuestStepsParseNext(const char16_t** cursor, TArray<char16_t>* step, bool* done);

// A quest's detail asked of the server: again only once a second has passed since the last ask, unless forced.
struct QuestDetailRequest {
    bool asked;
    unsigned askedMs;
};
void QuestRequestDetails(QuestDetailRequest* request, uint32_t questId, bool force);

// The quest log, the floating window "Quest".
unsigned QuestProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    QUEST_CHILD_ABANDON = 0,
    QUEST_CHILD_CONFIRM = 1,
    QUEST_CHILD_LIST = 3,
    QUEST_CHILD_LIST_LABEL = 4,
    QUEST_CHILD_DETAIL_LABEL = 5,
    QUEST_CHILD_DETAIL = 6,
};

// The quest list inside the log's view: groups of entries. The messages the log sends: add a tag, the selected tag
// (result: QuestTag), remove a tag from every group, select a tag (QUEST_TYPE_NONE clears the selection).
unsigned QuestListProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    QUEST_LIST_MSG_ADD = FRAME_MSG_EX,
    QUEST_LIST_MSG_GET_SELECTED,
    QUEST_LIST_MSG_REMOVE,
    QUEST_LIST_MSG_SELECT,
};
// Notifications to the log: the selection cleared, a tag selected (data: the QuestTag).
enum : unsigned {
    QUEST_LIST_NOTIFY_CLEARED = FRAME_NOTIFY_EX,
    QUEST_LIST_NOTIFY_SELECTED,
};
// The list's frames: child 0 of the list holds the groups, by their key; a group holds the header (0) and the
// entries (1), a quest's entry coded QUEST_ENTRY_CODE_FIRST + its id, the mission's 0.
constexpr unsigned QUEST_LIST_CHILD_GROUPS = 0;
enum : unsigned {
    QUEST_GROUP_CHILD_HEADER = 0,
    QUEST_GROUP_CHILD_ENTRIES = 1,
};
constexpr uint32_t QUEST_ENTRY_CODE_FIRST = 0x80000000;
enum : unsigned {
    QUEST_ENTRY_CHILD_SELECTION = 0,
    QUEST_ENTRY_CHILD_NAME = 1,
};
// An entry's messages: deselected, selected (by its list), whether a guide quest (u32), the decoded name
// (TArray<char16_t>), the tag (QuestTag), refresh the name, the coded name (const CodedString*, null for a quest no
// longer held).
enum : unsigned {
    QUEST_ENTRY_MSG_DESELECTED = FRAME_MSG_EX,
    QUEST_ENTRY_MSG_SELECTED = FRAME_MSG_EX + 1,
    QUEST_ENTRY_MSG_IS_GUIDE = FRAME_MSG_EX + 2,
    QUEST_ENTRY_MSG_GET_DECODED_NAME = FRAME_MSG_EX + 3,
    QUEST_ENTRY_MSG_GET_TAG = FRAME_MSG_EX + 4,
    QUEST_ENTRY_MSG_REFRESH = FRAME_MSG_EX + 5,
    QUEST_ENTRY_MSG_GET_CODED_NAME = FRAME_MSG_EX + 6,
};
// The entries' order within a group: guide quests first, then names by UTF-16 units; nonzero when a sorts after b.
int QuestEntryCompare(FrameId a, FrameId b);
// Quest ids at or above this cannot be coded as entries.
constexpr uint32_t QUEST_ID_LIMIT = 0x7FFFFFFF;

// The detail panes: a quest's (create parameter: its QuestTag) and the mission's objectives. Message 84 answers the
// pane's QuestTag.
unsigned QuestChallengeDetailProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned QuestMissionDetailProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned QUEST_DETAIL_MSG_GET_TAG = FRAME_MSG_EX;
enum : unsigned {
    QUEST_DETAIL_CHILD_STEPS = 0,
    QUEST_DETAIL_CHILD_DESCRIPTION = 1,
    QUEST_DETAIL_CHILD_ORIGIN = 2,
};
// A row of a step or objective list: create parameter a QuestTaskCreate; without a bullet at style 0x1000.
// Messages: the done state (word), a new coded text.
struct QuestTaskCreate {
    const CodedString* text;
    uint32_t done;
};
unsigned QuestTaskProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned QUEST_TASK_STYLE_NO_BULLET = 0x1000;
enum : unsigned {
    QUEST_TASK_MSG_SET_DONE = FRAME_MSG_EX,
    QUEST_TASK_MSG_SET_TEXT,
};
enum : unsigned {
    QUEST_TASK_CHILD_BULLET = 0,
    QUEST_TASK_CHILD_TEXT = 1,
};

// The task tracker of the heads-up display: the tracker entry (child 0) and the controller input guide (1000).
unsigned QuestTaskTrackerProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    QUEST_TRACKER_CHILD_ENTRY = 0,
    QUEST_TRACKER_CHILD_GUIDE = 1000,
};
// The entry: its label (1) and icon (0).
unsigned QuestTaskTrackerEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    QUEST_TRACKER_ENTRY_CHILD_ICON = 0,
    QUEST_TRACKER_ENTRY_CHILD_LABEL = 1,
};
