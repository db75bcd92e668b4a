// The character's progress: the attribute list through which the skills window spends attribute points, and the
// attributes window of the in-game view (portrait, name and professions, experience, level and skill points) with
// its faction, title and account pages. They read the character client's state and follow its broadcasts; a
// raise, a lower or a displayed title goes to the server through the character client. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// The attribute list of one agent. Message 84: the agent to show (0: none). Style 0x1000 leaves the border off.
unsigned AttribListProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned ATTRIB_LIST_MSG_SET_AGENT = FRAME_MSG_EX;
constexpr unsigned ATTRIB_LIST_STYLE_NO_BORDER = 0x1000;
// Children of the list: the scrolling view, its frame list; each row has the attribute id as child code.
constexpr unsigned ATTRIB_LIST_CHILD_VIEW = 0;
// Children of a row, each bound by its name to the form "Attributes-ListItem".
enum : unsigned {
    ATTRIB_ROW_CHILD_DEC = 0,
    ATTRIB_ROW_CHILD_INC = 1,
    ATTRIB_ROW_CHILD_LEVEL = 2,
    ATTRIB_ROW_CHILD_NAME = 3,
};

// The attributes window; its pages have their page codes. The chosen page survives the window within a run.
unsigned AttributesProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATTRIBUTES_CHILD_STATS = 0,
    ATTRIBUTES_CHILD_DOLL = 1,
    ATTRIBUTES_CHILD_PAGES = 2,
    ATTRIBUTES_CHILD_NAME = 3,
    ATTRIBUTES_CHILD_PROFESSIONS = 4,
};
enum : int {
    ATTRIBUTES_PAGE_ACCOUNT = 0,
    ATTRIBUTES_PAGE_FACTIONS = 1,
    ATTRIBUTES_PAGE_TITLES = 2,
};
// The statistics block: the experience bar, the level and the unspent skill points.
unsigned AttribStatsProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATTRIB_STATS_CHILD_BAR = 0,
    ATTRIB_STATS_CHILD_LEVEL = 1,
    ATTRIB_STATS_CHILD_SKILL_POINTS = 2,
};
// The account page: its name line, its text and the group of account statistics.
unsigned AttribAccountPageProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ATTRIB_ACCOUNT_CHILD_NAME = 1,
    ATTRIB_ACCOUNT_CHILD_TEXT = 2,
    ATTRIB_ACCOUNT_CHILD_GROUP = 4,
};
// One account statistic (create parameter: its kind 0-5).
unsigned AttribAccountStatProc(const FrameMsgHdr* hdr, void* data, void* result);

// The factions page: one row per faction (child code the faction) in a frame list in a scrolling view (child 0).
unsigned AttribFactionsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The titles page: one row per title with a value (child code the title index), sorted, likewise.
unsigned AttribTitlesProc(const FrameMsgHdr* hdr, void* data, void* result);
// Children of a faction row and of a title row.
enum : unsigned {
    ATTRIB_FACTION_CHILD_SEPARATOR = 0,
    ATTRIB_FACTION_CHILD_ICON = 1,
    ATTRIB_FACTION_CHILD_BAR = 2,
    ATTRIB_FACTION_CHILD_NAME = 3,
    ATTRIB_TITLE_CHILD_CHECK = 0,
    ATTRIB_TITLE_CHILD_SEPARATOR = 1,
    ATTRIB_TITLE_CHILD_BAR = 2,
    ATTRIB_TITLE_CHILD_NAME = 3,
};
