// The match scores of the heads-up display: the summary line of one or two teams' score texts, and the score boxes
// of the current mission's score records, each with a team-tinted icon, a caption, a value and an optional clock,
// placed along the screen edge nearest to the box list. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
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

// The score history graph: per team of the match one line of a score column over the time slices, 30 seconds to
// 32 units of x, scrolled by its parent. Create parameter: the score column (0 to 2). Notifies
// SCORE_HISTORY_NOTIFY_RANGE with its scroll range (data word) after its first layout and each new time slice.
unsigned ScoreHistoryProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    SCORE_HISTORY_MSG_ENABLE = FRAME_MSG_EX, // ScoreHistoryEnable*
    SCORE_HISTORY_MSG_COLUMN = 85,           // data word: the score column
    SCORE_HISTORY_MSG_SCROLL = 86,           // data word: the scroll position
};
constexpr unsigned SCORE_HISTORY_NOTIFY_RANGE = 7;
struct ScoreHistoryEnable {
    uint32_t series; // the index among the listed series
    uint32_t enabled;
};
// Consecutive time slices lie 32/15 units apart (2 s a slice); the scroll position counts those units.
constexpr unsigned SCORE_SLICE_UNITS_NUM = 32, SCORE_SLICE_UNITS_DEN = 15;
unsigned ScoreHistoryScrollRange(unsigned slices, float width); // 0 when the slices fit the width
unsigned ScoreHistoryFirstSlice(unsigned scroll);
constexpr unsigned SCORE_HISTORY_LABEL_CHARS = 16;
// "h:mm:ss" from an hour on, else "mm:ss".
void ScoreHistoryLabelText(uint32_t seconds, char16_t text[SCORE_HISTORY_LABEL_CHARS]);
// The line of one series' values from the slice at the scroll position on, at most width points, 3 units thick,
// value 0 at the 12-unit margin and 255 (or more) at the top: three vertices a point (two at the ends), a quad a
// segment and a triangle filling each joint. Answers the vertex count; none below two points.
struct ScoreHistoryVertex {
    float x, y, z, u, v;
};
unsigned ScoreHistoryLine(const uint32_t* values, unsigned count, unsigned scroll, float width, float height,
                          TArray<ScoreHistoryVertex>* vertices, TArray<uint16_t>* indices);

// The score chart window: a drop list of the score column, the graph and a scroll bar along its time axis that
// follows the newest slices while it is at the end. Message SCORE_CHART_MSG_ENABLE (ScoreHistoryEnable*) switches
// a team's line. The chosen column outlives the window.
unsigned ScoreChartProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned SCORE_CHART_MSG_ENABLE = FRAME_MSG_EX;
enum : unsigned {
    SCORE_CHART_CHILD_GRAPH = 0,
    SCORE_CHART_CHILD_DROPLIST = 1,
    SCORE_CHART_CHILD_SCROLL = 2,
};

#ifdef VANDREL_TEST_HOOKS
constexpr unsigned SCORE_HISTORY_TEST_SERIES = 8;
struct ScoreHistoryTestState {
    unsigned scroll, column, labels, cachedLabels;
    unsigned series; // listed, the first SCORE_HISTORY_TEST_SERIES below
    uint32_t teamId[SCORE_HISTORY_TEST_SERIES];
    bool enabled[SCORE_HISTORY_TEST_SERIES];
    unsigned rendered; // models of the last drawing
};
// The graph's state into the result.
constexpr unsigned SCORE_HISTORY_MSG_TEST_STATE = FRAME_MSG_EX + 15;
#endif
