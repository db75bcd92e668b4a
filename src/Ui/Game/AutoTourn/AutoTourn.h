// The automated tournament window: the list of the tournaments the game server runs by itself with the detail of
// the selected one, and the view of one tournament's instance with its parties, grouped by the matches they play
// or flat, kept fresh by asking the server for the shown instance every 5 seconds. A small context remembers per
// tournament the instance shown last. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

struct MissionCliTournamentGame;

// The context lives with the in-game UI context: made and ended with it, emptied when it is reset.
void AtnContextCreate();
void AtnContextDestroy();
void AtnContextReset();

// The window: create parameter a pointer to the agent id of the character that offered the tournaments, or null.
// Message 84 (a pointer to a tournament id) opens that tournament directly.
unsigned AutoTournProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned AUTO_TOURN_MSG_OPEN = FRAME_MSG_EX;
enum : unsigned {
    AUTO_TOURN_CHILD_VIEW = 0,
    AUTO_TOURN_CHILD_LIST = 1,
};

// The list page: messages 84 rebuild, 85 update the marks of the player's own tournaments. Notifications 7 close,
// 8 (data tournament id) open that tournament.
unsigned AtnTournamentListPaneProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_LIST_MSG_REBUILD = FRAME_MSG_EX,
    ATN_LIST_MSG_MARKS = FRAME_MSG_EX + 1,
};
enum : unsigned {
    ATN_NOTIFY_BACK = FRAME_NOTIFY_EX, // the list page and the list control: close / activated
    ATN_NOTIFY_OPEN = FRAME_NOTIFY_EX + 1,
};
enum : unsigned {
    ATN_PANE_CHILD_CLOSE = 0,
    ATN_PANE_CHILD_VIEW = 1,
    ATN_PANE_CHILD_HEADING = 2,
    ATN_PANE_CHILD_LIST = 3,
};
// The list control under the page: the scrolling list of entries (child code: tournament id) and the detail.
unsigned AtnTournamentListProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_LIST_CHILD_VIEW = 0,
    ATN_LIST_CHILD_DETAIL = 1,
};
unsigned AtnTournamentEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_ENTRY_CHILD_HIGHLIGHT = 0,
    ATN_ENTRY_CHILD_TEXT = 1,
    ATN_ENTRY_CHILD_MARK = 2, // while the player's party takes part
};
// The detail of a tournament: messages 84 refresh, 85 (data tournament id) set it.
unsigned AtnTournamentDetailProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_DETAIL_MSG_REFRESH = FRAME_MSG_EX,
    ATN_DETAIL_MSG_SET = FRAME_MSG_EX + 1,
};
enum : unsigned {
    ATN_DETAIL_CHILD_DESCRIPTION = 0,
    ATN_DETAIL_CHILD_EXTRA = 1,
    ATN_DETAIL_CHILD_TICKET = 2,
    ATN_DETAIL_CHILD_TITLE = 3,
    ATN_DETAIL_CHILD_TYPE = 4,
    ATN_DETAIL_CHILD_SCHEDULE = 5,
};

// The tournament view: 84 (data flag) shows the back button, 85 refresh, 86 (data instance) set the instance, 87
// (data mode) set the party-list mode, 88 the tournament's data changed, 89 (data tournament id) set the
// tournament. Notifications 7 back, 8 close, 9 (data instance) an instance chosen, 10 (data mode) a mode chosen.
unsigned AtnViewPartiesProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_VIEW_MSG_SHOW_BACK = FRAME_MSG_EX,
    ATN_VIEW_MSG_REFRESH = FRAME_MSG_EX + 1,
    ATN_VIEW_MSG_INSTANCE = FRAME_MSG_EX + 2,
    ATN_VIEW_MSG_MODE = FRAME_MSG_EX + 3,
    ATN_VIEW_MSG_CHANGED = FRAME_MSG_EX + 4,
    ATN_VIEW_MSG_TOURNAMENT = FRAME_MSG_EX + 5,
};
enum : unsigned {
    ATN_VIEW_NOTIFY_BACK = FRAME_NOTIFY_EX,
    ATN_VIEW_NOTIFY_CLOSE = FRAME_NOTIFY_EX + 1,
    ATN_VIEW_NOTIFY_INSTANCE = FRAME_NOTIFY_EX + 2,
    ATN_VIEW_NOTIFY_MODE = FRAME_NOTIFY_EX + 3,
};
enum : unsigned {
    ATN_VIEW_CHILD_DETAIL = 0,
    ATN_VIEW_CHILD_BACK = 1,
    ATN_VIEW_CHILD_CLOSE = 2,
    ATN_VIEW_CHILD_HEADING = 3,
    ATN_VIEW_CHILD_INSTANCES = 4,
    ATN_VIEW_CHILD_MODE = 5,
    ATN_VIEW_CHILD_PARTIES = 6,
};
// Party-list modes, kept in the preference AutoTournPartySort.
enum : unsigned {
    ATN_MODE_GROUPED = 0,
    ATN_MODE_FLAT = 1,
};
// The mode menu's button and entries: the first data word picks the element drawn, the second the mode.
unsigned AtnModeMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result);

// The party list: 84 rebuild, 85 (a pointer to {tournament id, instance id}) set them, 86 (data mode) the mode of
// the next rebuild. Its view (child 0) holds a list of categories (child code: category); the other view (child 1)
// holds the text shown when there are no parties.
unsigned AtnPartyListProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_PARTIES_MSG_REBUILD = FRAME_MSG_EX,
    ATN_PARTIES_MSG_SET = FRAME_MSG_EX + 1,
    ATN_PARTIES_MSG_MODE = FRAME_MSG_EX + 2,
};
enum : unsigned {
    ATN_PARTIES_CHILD_VIEW = 0,
    ATN_PARTIES_CHILD_EMPTY = 1,
};
// The column header: 84 (data tournament type) sets the name column's title.
unsigned AtnPartyListHeaderProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_HEADER_CHILD_SEPARATOR = 0,
    ATN_HEADER_CHILD_NAME = 2,
};
// A category: its collapsible header (child 0) and its rows (child 1, a frame list).
unsigned AtnPartyCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_CATEGORY_CHILD_HEADER = 0,
    ATN_CATEGORY_CHILD_ROWS = 1,
};
// What a category and a row are given of a party: its category, the tournament's phase, its slot (0-3 inside a
// pair of opponents, 4 outside any) and the party record, read only during the call.
struct AtnPartyEntry {
    uint32_t category, phase, slot;
    const MissionCliTournamentGame* party;
};
constexpr uint32_t ATN_SLOT_UNPAIRED = 4;
// A row: create parameter a pointer to its AtnPartyEntry. Columns: 0 name, 1 number, 2 record, 3 score, 4 status.
unsigned AtnPartyRowProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATN_ROW_CHILD_NAME = 0,
    ATN_ROW_CHILD_NUMBER = 1,
    ATN_ROW_CHILD_RECORD = 2,
    ATN_ROW_CHILD_SCORE = 3,
    ATN_ROW_CHILD_STATUS = 4,
};
// The shade of the first party of a pair, slot 0 and slot 2.
constexpr uint32_t ATN_ROW_SHADE[2] = {0x40FFFFFF, 0x20FFFFFF};
