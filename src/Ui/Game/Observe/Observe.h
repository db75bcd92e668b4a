// Observer mode's windows: the browser of the games a player may watch (floating window "ObserveSelect"), the
// options panel an observer's HUD holds, and the observe context that lives with the in-game UI context. The
// games come from the mission client, which asks the server for them at most every 15 seconds. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

void ObContextCreate();
void ObContextDestroy();
void ObContextReset();

// The category a game is listed under, from its game type and event kind; unknown game types share
// OB_CATEGORY_OTHER.
enum : unsigned {
    OB_CATEGORY_EVENT = 0,
    OB_CATEGORY_OPEN = 9, // has no collapse preference: it always starts open
    OB_CATEGORY_SCHEDULED = 10,
    OB_CATEGORY_LATE_EVENT = 12,
    OB_CATEGORY_OTHER = 13,
};
unsigned ObGameCategoryOf(uint32_t gameType, uint32_t eventKind);
// The category's name; unknown game types are named by their number.
const CodedString* ObGameCategoryName(unsigned category, uint32_t gameType, uint32_t eventKind);
// The category's collapse flag preference; PREF_FLAGS for none.
unsigned ObGameCategoryPref(unsigned category);
// The icon of an entry: an image index, or -1 for none.
int ObGameIconOf(uint32_t eventKind, uint32_t missionId);

// The random pick over the listed games: no game comes twice before every allowed one came once. Update gives
// it the keys of every listed game, the excluded ones (sorted) first; SetExcluded changes only the excluded set.
// Pick answers 0 when nothing can be picked.
void ObRandomPickerUpdate(const uint32_t* keys, unsigned count, unsigned excludedCount);
void ObRandomPickerSetExcluded(const uint32_t* sortedKeys, unsigned count);
uint32_t ObRandomPickerPick();

// The browser, row 26 of the in-game view's floating windows. Children below; the list's messages: 86 {mode, out
// key array} collects the keys of collapsed (1), expanded (2) or all (3) categories.
unsigned ObserveSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObGameListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObGameCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObGameEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObGameCardProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObAutoPickProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    OB_SELECT_CHILD_TITLE = 0,
    OB_SELECT_CHILD_LIST = 1,
    OB_SELECT_CHILD_EMPTY = 2,
    OB_SELECT_CHILD_CLOSE = 3,
    OB_SELECT_CHILD_OBSERVE = 4,
    OB_SELECT_CHILD_AUTO_PICK = 5,
    OB_LIST_CHILD_VIEW = 0,
    OB_LIST_CHILD_CARD = 1,
    OB_CATEGORY_CHILD_HEADER = 0,
    OB_CATEGORY_CHILD_LIST = 1,
    OB_AUTO_PICK_CHILD_CHECK = 0,
    OB_AUTO_PICK_CHILD_COUNTDOWN = 1,
};
enum : unsigned {
    OB_LIST_MSG_ADD = FRAME_MSG_EX,
    OB_LIST_MSG_COLLECT = FRAME_MSG_EX + 2,
    OB_LIST_MSG_REMOVE = FRAME_MSG_EX + 3,
    OB_LIST_MSG_SELECT_FIRST = FRAME_MSG_EX + 4,
    OB_CARD_MSG_SHOW = FRAME_MSG_EX + 1,
    OB_AUTO_PICK_MSG_RESTART = FRAME_MSG_EX,
};
enum : unsigned {
    OB_COLLECT_COLLAPSED = 1,
    OB_COLLECT_EXPANDED = 2,
    OB_COLLECT_ALL = 3,
};
struct ObCollect {
    unsigned mode;
    TArray<uint32_t>* keys;
};
// The category item codes of the list: category << 8, plus the event kind for scheduled events.
uint32_t ObGameCategoryCode(unsigned category, uint32_t eventKind);

// The observer options panel, the HUD's "ObserveAuto": the observer camera and the interface hider.
unsigned ObOptionsProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    OB_OPTIONS_CHILD_CAMERA = 0,
    OB_OPTIONS_CHILD_HIDE_UI = 1,
};
