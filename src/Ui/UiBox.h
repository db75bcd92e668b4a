// The boxes every screen reports through: child frames of the caller's frame with a child code it chooses. A box
// tells its parent 7 when it is closed with its button; the confirmation box tells 8 for its first button and 7 for
// its second. The error boxes show the error's text inside text 1240 with the code's number.
//
// The network wait dialog stays invisible for its first 3 seconds, so a quick reply never shows it; its button
// tells the parent the skinned message box's notification 8 (cancel), and the parent cancels the request and
// destroys it. Callers create it with FrameCreate (parent, 0, child code, DlgNetCancelProc, 0). UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    UI_BOX_NOTIFY_OK = 7,
    UI_BOX_NOTIFY_CONFIRM = 8,
};

// Flags: no icon (first), a wide box (second).
FrameId UiMessageBoxCreate(FrameId parent, unsigned childCode, const CodedString* text, bool first, bool second);
FrameId UiErrorBoxCreateForCode(FrameId parent, unsigned childCode, uint32_t errorCode);
// Code 58 offers the update, 104 asks for a confirmation (without the number), any other shows the text.
FrameId UiErrorBoxCreateWithText(FrameId parent, unsigned childCode, const CodedString* text, uint32_t errorCode);
// The text of an error code alone; codes without one share a general text.
const CodedString* UiErrorTextForCode(uint32_t errorCode);
unsigned DlgNetCancelProc(const FrameMsgHdr* hdr, void* data, void* result);
