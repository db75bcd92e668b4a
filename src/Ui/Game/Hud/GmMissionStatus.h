// The mission status frame of the heads-up display: up to two notice items (the party is redirected or waits for
// its leader, the party waits, the mission clock), each a box with a text, an optional clock and buttons, over the
// current game's score boxes, which show only while neither of the first two notices does. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// Children of the frame.
enum : unsigned {
    MISSION_STATUS_CHILD_SCORE = 0,
    MISSION_STATUS_CHILD_REDIRECT = 1,
    MISSION_STATUS_CHILD_PARTY_WAIT = 2,
    MISSION_STATUS_CHILD_CLOCK = 3,
};
// Children of a notice item.
enum : unsigned {
    MISSION_STATUS_ITEM_ENTER = 0,
    MISSION_STATUS_ITEM_CANCEL = 1,
    MISSION_STATUS_ITEM_TOURNAMENT = 2,
    MISSION_STATUS_ITEM_CLOCK = 3,
    MISSION_STATUS_ITEM_TEXT = 4,
};
constexpr uint32_t MISSION_STATUS_FLAG_ALERT = 0x01, MISSION_STATUS_FLAG_ENTER_BUTTON = 0x02,
                   MISSION_STATUS_FLAG_FLASHING = 0x04, MISSION_STATUS_FLAG_CANCEL_BUTTON = 0x08,
                   MISSION_STATUS_FLAG_TIP = 0x10, MISSION_STATUS_FLAG_TOURNAMENT_BUTTON = 0x40;
enum : uint32_t {
    TIMER_TYPE_NONE = 0,
    TIMER_TYPE_COUNTDOWN = 1,
    TIMER_TYPE_COUNT_UP = 2,
    TIMER_TYPE_MISSION_CLOCK = 3,
};

// The frame's message FRAME_MSG_EX: the party state word (the leader wait).
unsigned MissionStatusProc(const FrameMsgHdr* hdr, void* data, void* result);

// A notice item's message FRAME_MSG_EX: the record it shows.
struct MissionStatusItemMsg {
    uint32_t clockSeconds;
    uint32_t reserved;
    uint32_t flags;
    const CodedString* codedText;
    uint32_t timerType;
    uint32_t actionParam;
};
unsigned MissionStatusItemProc(const FrameMsgHdr* hdr, void* data, void* result);
