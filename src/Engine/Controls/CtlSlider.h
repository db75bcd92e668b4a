// The engine's slider: a thumb along a track standing for an integer value in a range. Dragged, walked towards a
// press on the track, or stepped with the arrow keys; changes are reported to the parent. The thumb is one model
// that is only moved when the value changes. Its art comes from content elements a skin may answer. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"

constexpr unsigned CTL_SLIDER_STYLE_VERT = 0x2000; // the value runs up y; without it along x

// Notifications to the parent: 7 pressed, 8 the value changed while used (data: the value), 9 released (data: the
// final value).
enum : unsigned {
    CTL_SLIDER_NOTIFY_PRESSED = FRAME_NOTIFY_EX,
    CTL_SLIDER_NOTIFY_CHANGED = FRAME_NOTIFY_EX + 1,
    CTL_SLIDER_NOTIFY_RELEASED = FRAME_NOTIFY_EX + 2,
};

// Messages: 84 a pointer to a new CtlSliderRange; CtlSendValue85 the value, without notification; 86 the value
// (CtlBtnGetChecked); 87 the metrics query the slider sends itself (CtlSliderMetrics, zero unless a skin
// answers). Content elements: 1 the track (layer 4), 2 the thumb (layer 5).
enum : unsigned {
    CTL_SLIDER_MSG_SET_RANGE = FRAME_MSG_EX,
    CTL_SLIDER_MSG_SET_VALUE = FRAME_MSG_EX + 1,
    CTL_SLIDER_MSG_GET_VALUE = FRAME_MSG_EX + 2,
    CTL_SLIDER_MSG_METRICS = FRAME_MSG_EX + 3,
};
enum : unsigned {
    CTL_SLIDER_TRACK = 1,
    CTL_SLIDER_THUMB = 2,
};

struct CtlSliderRange {
    int32_t min, max;
};
struct CtlSliderMetrics {
    float thickness, thumbHeight, thumbWidth;
};

// Create parameter: a pointer to a CtlSliderRange, or null for {0, 0}.
unsigned CtlSliderProc(const FrameMsgHdr* hdr, void* data, void* result);
