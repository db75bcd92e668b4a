// The controller input guide: a column of seven lines, each a gamepad button's glyph and what it does in the window
// that shows the guide, by guide type; while a gamepad modifier is held, the lines of that modifier.
#pragma once
#include "Engine/Frame/Frame.h"

constexpr unsigned GM_INPUT_GUIDE_LINES = 7;
constexpr unsigned GM_INPUT_GUIDE_NO_ROW = ~0u;
enum : unsigned { GM_INPUT_GUIDE_LINE_LEFT_TEXT = 1, GM_INPUT_GUIDE_LINE_RIGHT_TEXT = 2 };

struct GmInputGuideRow {
    unsigned button; // gamepad button, 0 none
    TextStringId text;
    unsigned modifier; // 0 none
    unsigned type;
};

// Create param: the guide type.
unsigned GmInputGuideProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create param: a GmInputGuideLineCreate.
struct GmInputGuideLineCreate {
    unsigned line, type;
};
unsigned GmInputGuideLineProc(const FrameMsgHdr* hdr, void* data, void* result);
// The row the line of the type shows now; GM_INPUT_GUIDE_NO_ROW when none.
unsigned GmInputGuideFindRow(unsigned type, unsigned line);
const GmInputGuideRow* GmInputGuideGetRow(unsigned row);
