// The area title label: a centred title and second line that fade in, stay and fade out; a new label fades out
// every label still on screen. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// The payload of UI_MSG_SHOW_LABEL.
struct UiMsgShowLabel {
    const CodedString* title;
    const CodedString* subText; // may be null or empty
    uint32_t emphasis;          // nonzero: the second line in the larger style
    float duration;             // seconds shown; 0 or less: the default
    uint32_t color;
};

// Fades out every label and shows a new one as the child of the code; the new label.
FrameId GmLabelShow(FrameId parent, unsigned childCode, const UiMsgShowLabel& label);
// The label of the map just entered: its name and what kind of place it is, or who holds it.
void GmLabelShowMapName(FrameId parent);
// Fades out every label still on screen.
void GmLabelClearAll();
