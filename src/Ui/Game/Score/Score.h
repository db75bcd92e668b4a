// The match scores of the heads-up display: the summary line of one or two teams' score texts, and the score boxes
// of the current mission's score records, each with a team-tinted icon, a caption, a value and an optional clock,
// placed along the screen edge nearest to the box list. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// UI_MSG_SCORE_SUMMARY's payload, the summary's create parameter and its message 84: team colour ids (0: none) and
// coded texts.
struct ScoreSummaryPayload {
    uint32_t colorA;
    const CodedString* textA;
    uint32_t colorB;
    const CodedString* textB;
};
unsigned ScoreSummaryProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned SCORE_SUMMARY_MSG_UPDATE = FRAME_MSG_EX;
// The two teams' texts, their pulses, and the one text without teams.
enum : unsigned {
    SCORE_SUMMARY_CHILD_A = 0,
    SCORE_SUMMARY_CHILD_B = 1,
    SCORE_SUMMARY_CHILD_PULSE_A = 2,
    SCORE_SUMMARY_CHILD_PULSE_B = 3,
    SCORE_SUMMARY_CHILD_SINGLE = 4,
};

// UI_MSG_MISSION_SCORE's payload: the box (the record's index) and the record's words.
struct ScoreRecord {
    uint32_t flags;        // 0x1 the value in the large text style, 0x2 a clock, 0x4 closable
    uint32_t clockLimitMs; // 0: the clock counts up
    const CodedString* caption;
    uint32_t captionColor;
    const CodedString* value;
    uint32_t valueColor;
    uint32_t icon;
    uint32_t teamColor;
};
struct ScoreMsg {
    uint32_t boxId;
    const ScoreRecord* record;
};

// The box list: one box per score record, its child code the record's index; indexes 0 to 5 have places.
unsigned ScoreBoxListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ScoreBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    SCORE_BOX_CHILD_PULSE = 0,
    SCORE_BOX_CHILD_ICON = 1,
    SCORE_BOX_CHILD_CLOCK = 2,
    SCORE_BOX_CHILD_VALUE = 3,
    SCORE_BOX_CHILD_CAPTION = 4,
};
