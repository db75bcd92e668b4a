// What the attribute list's files and the window's pages share.
#pragma once
#include <cstdint>

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

// The create parameter of a row and of each of its parts: a pointer to this record, copied at creation.
struct AttribRowParam {
    uint32_t agent;
    uint32_t attrib;
};
// A server's attribute id past the table is skipped with one line; the list's own ids are checked as invariants.
bool AttribIsKnown(const char* operation, uint32_t agent, uint32_t attrib);

unsigned AttribListItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AttribBtnDecProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AttribBtnIncProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AttribBtnSkinProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AttribLevelProc(const FrameMsgHdr* hdr, void* data, void* result);

// The rows of the two pages: create parameter the faction or the title index. A title row tells the page that its
// title changed (notification 7), so that the page sorts it again.
unsigned AttribFactionRowProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AttribTitleRowProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned ATTRIB_TITLE_NOTIFY_CHANGED = FRAME_NOTIFY_EX;

// The rows of the faction and title pages: control message 84 gives the row's place among the shown rows.
constexpr uint32_t ATTRIB_ROW_FIRST = 0x1, ATTRIB_ROW_LAST = 0x2;
constexpr unsigned ATTRIB_ROW_MSG_POSITION = FRAME_MSG_EX;
// Sends every row of the list its place among the shown rows (hidden rows get 0).
void AttribRowsUpdatePositions(FrameId list);
// A row's answer to its new place: the separator below every row but the last, and a new layout.
void AttribRowSetPosition(FrameId row, unsigned separatorCode, uint32_t* position, uint32_t next);
// The separator and the top gap of a row placed from the top: TOP-stacked into the rectangle; measured when size
// is given.
void AttribRowPlaceSeparator(FrameId row, unsigned separatorCode, uint32_t position, MathRect* rect, Vec2* size);
constexpr float ATTRIB_ROW_GAP = 6;
// What a faction or title row keeps first: its frame and its place among the shown rows.
struct AttribRow {
    FrameId frameId;
    uint32_t position;
};
// What the two kinds of row answer alike: the class messages, creation (`create` makes the row's record), destruction,
// layout and measure (`arrange` lays the row out in width by height, placing its parts when asked, and answers its
// size) and the row's place. Answers true with the proc's answer in *answer when it handled the message.
struct AttribRowKind {
    void (*create)(const FrameMsgHdr& hdr, uintptr_t param);
    Vec2 (*arrange)(const AttribRow& row, float width, float height, bool place);
    unsigned separatorCode;
};
bool AttribRowCommonProc(const AttribRowKind& kind, const FrameMsgHdr* header, void* data, void* result,
                         unsigned* answer);
