// The stylist window: rows of head portraits for hair style, hair colour, face and skin colour, a height slider and
// a gender box, all applied at once to a preview of the controlled character; Apply asks for confirmation and sends
// the new appearance word. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

enum : unsigned {
    HAIR_STYLE_CHILD_APPLY = 0,
    HAIR_STYLE_CHILD_CANCEL = 1,
    HAIR_STYLE_CHILD_RANDOM = 3,
    HAIR_STYLE_CHILD_PREVIEW = 4,
    HAIR_STYLE_CHILD_LABEL_FIRST = 5, // five labels, named for the form
    HAIR_STYLE_CHILD_GENDER = 12,
    HAIR_STYLE_CHILD_HELM = 13,
    HAIR_STYLE_CHILD_STYLE_PICKER = 14,
    HAIR_STYLE_CHILD_COLOR_PICKER = 15,
    HAIR_STYLE_CHILD_FACE_PICKER = 16,
    HAIR_STYLE_CHILD_SKIN_PICKER = 17,
    HAIR_STYLE_CHILD_SIZE = 18,
    HAIR_STYLE_CHILD_CONFIRM = 19,
};

// The picker's messages: 98 the base appearance word, 99 select an index, 100 the highest index (rebuilds the
// icons; -1 none), 101 the appearance slot shown, 102 refresh and scroll to the selection. It notifies
// HAIR_STYLE_PICKER_NOTIFY_CHOSEN with the icon's index.
enum : unsigned {
    HAIR_STYLE_PICKER_MSG_BASE = 98,
    HAIR_STYLE_PICKER_MSG_SELECT = 99,
    HAIR_STYLE_PICKER_MSG_HIGHEST = 100,
    HAIR_STYLE_PICKER_MSG_SLOT = 101,
    HAIR_STYLE_PICKER_MSG_REFRESH = 102,
};
constexpr unsigned HAIR_STYLE_PICKER_NOTIFY_CHOSEN = 9;

// The appearance word the window sends: the current word with each choice in range set (hair style below 64, the
// others below 32, the height position 0 to 15 as position - 8), and the sex flipped with the gender flag.
uint32_t GmHairStyleCompose(uint32_t current, unsigned hairStyle, unsigned hairColor, unsigned skinColor, unsigned face,
                            unsigned heightPosition, bool changeGender);
// The hair style a hair colour portrait shows for the word: some styles of some professions and sexes hide the
// colour and are shown as another.
uint32_t GmHairStyleFixColorIcon(uint32_t word);

// The portraits' fade-in over one second, stepped by the frame's timer GM_PORTRAIT_FADE_TIMER every 60th of a second.
constexpr unsigned GM_PORTRAIT_FADE_TIMER = 1;
struct GmPortraitFade {
    float elapsed = 1;

    void Start(FrameId frame);
    // The opacity after the timer's step.
    float Step(FrameId frame, float seconds);
};

// The row of head portraits a picker shows (the stylist's and the mercenary roster's): a skinned view "Icons" (the
// picker's child 0) whose content, returned, is a frame list laying its icons out in one row.
FrameId GmHairStyleCreateIconRow(FrameId picker);
// A head portrait: a doll of 84 x 84 units without interaction, highlighted by GM_PORTRAIT_MSG_SELECTED (1 or 0); a
// left press tells the parent GM_PORTRAIT_NOTIFY_PRESS with its index, the create parameter. The stylist's frame the
// head (view mode 14, none).
constexpr unsigned GM_PORTRAIT_MSG_SELECTED = 98, GM_PORTRAIT_NOTIFY_PRESS = 9;
unsigned GmHairStyleIconProc(const FrameMsgHdr* hdr, void* data, void* result);

unsigned HairStyleProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmHairStylePickerProc(const FrameMsgHdr* hdr, void* data, void* result);
