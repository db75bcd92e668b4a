// The game's skins of the progress bar: each names CtlProgressProc as its base and answers its draw hook with the
// game's art. Stat bars (health, energy, experience) pick a fill by stat skin or team colour and can show a
// marker, rate arrows and a highlight; action bars (casting) have four skins and two pulses; goal bars blend
// their fill and border colours; flash bars are two thin rectangles that flash white. UI thread only.
#pragma once
#include "Engine/Controls/CtlProgress.h"

// Styles of the stat bar.
enum : unsigned {
    UI_CTL_PROGRESS_STYLE_TEXT_ALWAYS = 0x8000, // also on vertical and low bars, never wrapped
    UI_CTL_PROGRESS_STYLE_LARGE_BORDER = 0x10000,
    UI_CTL_PROGRESS_STYLE_FAINT = 0x20000, // no fill fade, everything at alpha 60
    UI_CTL_PROGRESS_STYLE_OPEN_RIGHT = 0x40000,
    UI_CTL_PROGRESS_STYLE_OPEN_LEFT = 0x80000,
};
constexpr unsigned UI_CTL_PROGRESS_STAT_SKINS = 9; // 9: none
constexpr unsigned UI_CTL_PROGRESS_ACTION_SKINS = 4;
constexpr unsigned UI_CTL_PROGRESS_COLOR_NONE = 8;

// Messages of the skins (FRAME_MSG_EX + 10 on). Stat: highlight flags (bits 0 and 1), the marker value (-1 or
// not below the maximum: none), the signed rate-arrow count, the stat skin 0-9 and the team colour id 0-8.
// Action: the two pulses and the skin 0-4. Goal: pointers to the ARGB border and fill colours, the rate arrows.
// Flash: the flash, the ARGB bar colour.
enum : unsigned {
    UI_CTL_PROGRESS_MSG_HIGHLIGHT = FRAME_MSG_EX + 10,
    UI_CTL_PROGRESS_MSG_MARKER = FRAME_MSG_EX + 11,
    UI_CTL_PROGRESS_MSG_ARROWS = FRAME_MSG_EX + 12,
    UI_CTL_PROGRESS_MSG_HIGHLIGHT_2 = FRAME_MSG_EX + 13,
    UI_CTL_PROGRESS_MSG_STAT_SKIN = FRAME_MSG_EX + 14,
    UI_CTL_PROGRESS_MSG_COLOR_ID = FRAME_MSG_EX + 15,
    UI_CTL_PROGRESS_ACTION_MSG_PULSE_0 = FRAME_MSG_EX + 10,
    UI_CTL_PROGRESS_ACTION_MSG_PULSE_1 = FRAME_MSG_EX + 11,
    UI_CTL_PROGRESS_ACTION_MSG_SKIN = FRAME_MSG_EX + 12,
    UI_CTL_PROGRESS_GOAL_MSG_BORDER_COLOR = FRAME_MSG_EX + 10,
    UI_CTL_PROGRESS_GOAL_MSG_FILL_COLOR = FRAME_MSG_EX + 11,
    UI_CTL_PROGRESS_GOAL_MSG_ARROWS = FRAME_MSG_EX + 12,
    UI_CTL_PROGRESS_FLASH_MSG_FLASH = FRAME_MSG_EX + 10,
    UI_CTL_PROGRESS_FLASH_MSG_COLOR = FRAME_MSG_EX + 11,
    UI_CTL_PROGRESS_FILL_MSG_JUMP_FULL = FRAME_MSG_EX + 10, // the bar full at once
    UI_CTL_PROGRESS_FILL_MSG_COLOR = FRAME_MSG_EX + 11,     // the ARGB fill colour
};

unsigned UiCtlProgressProc(const FrameMsgHdr* hdr, void* data, void* result);
// Also called UiCtlActionProgressProc.
unsigned UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlProgressGoalProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlProgressFlashProc(const FrameMsgHdr* hdr, void* data, void* result);
// A plain fill of one colour, three pixels high.
unsigned UiCtlProgressFillProc(const FrameMsgHdr* hdr, void* data, void* result);

// A cell of fill art: its material, texture window, size and the caps that stay unstretched at its ends.
struct UiCtlProgressFillSource {
    HGrMaterial material;
    float u0, v0, u1, v1;
    uint32_t cellWidth, cellHeight;
    uint32_t leftCap, rightCap;
};
// Where a fill of fraction f over [x0, x1] puts its vertices: 4, 6 or 8 of them, two at each x with that u.
struct UiCtlProgressFillSpan {
    unsigned columns; // 2 to 4
    float x[4];
    float u[4];
};
void UiCtlProgressFillLayout(const UiCtlProgressFillSource& source, float x0, float x1, float fraction,
                             UiCtlProgressFillSpan* span);
// 3c² - 2c³ of c = 1 - a / b, clamped to [0, 1]; 1 when b <= 0.
float UiCtlProgressSmoothstep(float a, float b);
// Byte-wise blend of two ARGB colours: to at 0, from at 0.5.
uint32_t UiCtlProgressBlend(float x, uint32_t from, uint32_t to);
// Rate arrows of the signed count beside the centre of the rectangle, appended to models (the caller's
// references).
void UiCtlProgressAddRateArrows(FrameId frameId, const MathRect& rect, unsigned layer, int arrows, float arrowHeight,
                                float textWidth, TArray<HGrModel>* models);
// The stat bars' fill sources 0-17 (10-17 the team colours 0-7), while a stat bar exists.
const UiCtlProgressFillSource& UiCtlProgressGetStatFillSource(unsigned index);
