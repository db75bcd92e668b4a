// The feat board: one of the feat boards' ranked records on three pages, each entry with its rank (a medal icon
// for the first three), its score and its text, and a tooltip naming the party. The mission client fetches the
// pages; the board asks for the shown page at once and every 30 seconds. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

constexpr unsigned FEAT_BOARDS = 13, FEAT_BOARD_NONE = 13;
constexpr unsigned FEAT_PAGES = 3;
// The tab title of a page code.
TextStringId FeatBoardPageTitle(unsigned page);

unsigned FeatBoardProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    FEAT_BOARD_CHILD_DESCRIPTION = 0,
    FEAT_BOARD_CHILD_PAGES = 1,
};
// A page's content: create parameter the page code. Message 84 adds an entry (a MissionCliFeatEntry*), 85 clears
// them.
unsigned FeatBoardPageProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    FEAT_PAGE_MSG_ADD = FRAME_MSG_EX,
    FEAT_PAGE_MSG_CLEAR = FRAME_MSG_EX + 1,
};
enum : unsigned {
    FEAT_PAGE_CHILD_LABEL = 0,
    FEAT_PAGE_CHILD_LIST = 1,
};
// One entry, its child code in the list the rank index: create parameter its MissionCliFeatEntry*.
unsigned FeatEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    FEAT_ENTRY_CHILD_RANK = 0, // rank indexes 3 on
    FEAT_ENTRY_CHILD_SCORE = 1,
    FEAT_ENTRY_CHILD_TEXT = 2,
    FEAT_ENTRY_CHILD_ICON = 3, // rank indexes 0 to 2
};
constexpr uint32_t FEAT_ENTRY_SHADE = 0x20FFFFFF;
// The entry's tooltip: create parameter a FeatDetailParam. Children: the medal, the title line, the map name, the
// member names (3 on) and the bullets between them (11 on).
struct FeatDetailParam {
    uint32_t board, page, rank;
};
unsigned FeatDetailProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    FEAT_DETAIL_CHILD_MEDAL = 0,
    FEAT_DETAIL_CHILD_TITLE = 1,
    FEAT_DETAIL_CHILD_MAP = 2,
    FEAT_DETAIL_CHILD_NAME = 3,
    FEAT_DETAIL_CHILD_BULLET = 11,
};
constexpr unsigned FEAT_DETAIL_NAMES = 8;
