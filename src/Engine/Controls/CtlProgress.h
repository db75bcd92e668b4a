// The engine's progress bar: a fill of current / maximum with an optional text (a coded text, or automatically the
// percentage or the count), and an optional timed run that counts the value up or down at a number of increments
// per second and reports when it reaches an end. A bar taller than wide is vertical and fills upwards. Fill and
// text are drawn through two hook messages a skin may answer; without one no fill is drawn. It ignores the mouse.
// UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrModel.h"

enum : unsigned {
    CTL_PROGRESS_STYLE_PERCENT = 0x2000, // "46%"; wins over COUNT
    CTL_PROGRESS_STYLE_COUNT = 0x4000,   // "37 / 80"
    CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000,
};

// Sent to the parent when a timed run ends.
constexpr unsigned CTL_PROGRESS_NOTIFY_DONE = FRAME_NOTIFY_EX;

// Messages: 84 and 85 write the current value and the maximum (u32); CtlSendValue86 the current value; 87 a
// pointer to the increments per second (a float, negative counts down, 0 stops); 88 the maximum; CtlSendValue89 a
// percentage of the maximum; CtlSendValue90 a coded text or null (not with an automatic text); 91 the text hook
// (a FrameTextMsg); 92 the draw hook (a CtlProgressDraw); CtlSendValue93 the parts to invalidate (bits 0 and 1
// the fill, bit 2 the text). Element 1 is the fill, asked on layer 4.
enum : unsigned {
    CTL_PROGRESS_MSG_GET_CURRENT = FRAME_MSG_EX,
    CTL_PROGRESS_MSG_GET_MAX = FRAME_MSG_EX + 1,
    CTL_PROGRESS_MSG_SET_CURRENT = FRAME_MSG_EX + 2,
    CTL_PROGRESS_MSG_SET_RATE = FRAME_MSG_EX + 3,
    CTL_PROGRESS_MSG_SET_MAX = FRAME_MSG_EX + 4,
    CTL_PROGRESS_MSG_SET_PERCENT = FRAME_MSG_EX + 5,
    CTL_PROGRESS_MSG_SET_TEXT = FRAME_MSG_EX + 6,
    CTL_PROGRESS_MSG_TEXT = FRAME_MSG_EX + 7,
    CTL_PROGRESS_MSG_DRAW = FRAME_MSG_EX + 8,
    CTL_PROGRESS_MSG_INVALIDATE = FRAME_MSG_EX + 9,
};
constexpr unsigned CTL_PROGRESS_FILL = 1;

struct CtlProgressDraw {
    unsigned invalid; // layer mask
    MathRect frame;
    MathRect visible;
    unsigned current, max;
    const char16_t* text; // null when empty
};

unsigned CtlProgressProc(const FrameMsgHdr* hdr, void* data, void* result);

unsigned CtlProgressGetMax(FrameId frameId);
void CtlProgressSetIncrementsPerSecond(FrameId frameId, float incrementsPerSecond);
// For skins drawing vertical bars: a vertical rectangle {left, bottom, right, top} becomes {bottom, -right, top,
// -left}, and the models built over it are turned back.
bool CtlProgressRectIsVertical(const MathRect& rect);
void CtlProgressRectRotate(MathRect* rect);
void CtlProgressModelsRotate(unsigned count, const HGrModel* models);
