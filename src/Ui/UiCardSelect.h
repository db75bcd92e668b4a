// The card carousel: a row of picture cards on a curved path in 3-D, scrolled, hovered and picked with the mouse
// and the arrow keys. Character selection, the PvP/PvE choice and the creation pages fill it with cards by class
// messages and listen to its notifications. Create it with style 0x80 and a UiCardSelectParams. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Text/Text.h"

struct UiCardSelectParams {
    float cardWidth, cardHeight; // scene units
    float endDepth;              // depth of the path at its two ends
    float middleDepth;           // depth factor of its middle
    float textScale;             // 1 from every creator
    uint32_t visibleCards;       // at least 3
};

// Class messages.
enum : unsigned {
    UI_CARD_MSG_ADD = FRAME_MSG_EX, // UiCardDesc
    UI_CARD_MSG_CLEAR,
    UI_CARD_MSG_DISABLE,      // data: index
    UI_CARD_MSG_ENABLE,       // data: index
    UI_CARD_MSG_GET_SELECTED, // result: u32 index, -1 for none
    UI_CARD_MSG_IN_VIEW,      // data: index; result: u32, 1 when the card lies on the path
    UI_CARD_MSG_FADE_IN,
    UI_CARD_MSG_SELECT,       // data: index, -1 for none; no notification
    UI_CARD_MSG_SET_MATERIAL, // UiCardMaterial
    UI_CARD_MSG_SET_TEXT,     // UiCardText
};

struct UiCardDesc {
    uint32_t enabled;
    HGrMaterial picture; // the card keeps its own reference
    float texRect[4];    // u0, v0, u1, v1
};
struct UiCardMaterial {
    unsigned index;
    HGrMaterial material;
};
enum : uint32_t { UI_CARD_TEXT_VERTICAL = 0x1 };
struct UiCardText {
    unsigned index;
    uint32_t flags;
    const CodedString* text;
};

// Notifications to the parent.
enum : unsigned {
    UI_CARD_NOTIFY_RAISED = 7,   // UiCardNotify {hit, index}
    UI_CARD_NOTIFY_SELECTED = 8, // UiCardNotify {accepted, index}
    UI_CARD_NOTIFY_DISABLED = 9, // data: the index of the disabled card clicked
};
struct UiCardNotify {
    uint32_t flag;
    uint32_t index;
};

unsigned UiCardSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
#ifdef VANDREL_TEST_HOOKS
// The laid-out lines of a card's title, one glyph model each.
unsigned UiCardSelectTitleLinesForTest(FrameId carousel, unsigned index);
#endif
