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
// An error record holds the u32 error code, then by its source (the network client's result event that failed, or
// the reporting screen's own), packed little-endian; a text is UTF-16 ending at its first 0 or its field's end, an
// address an IoAddress (all zero: none):
//   13: text (256 units), server address
//   14: a NetLoginResult: its account name, server address, territory, four diagnostic values and the duration in
//       minutes with its kind
//   16, 18, 37, 203: text (to the record's end)
//   22, 209: server address
//   35: a NetCharacterSelectResult: its server address
//   29: flag word, game-server address
//   30: two words, server address
//   55, 59: detail code (u32)
// A record too short for its source's fields is logged and shows the text of its code alone.
FrameId UiErrorBoxCreate(FrameId parent, unsigned childCode, unsigned source, const void* record, unsigned bytes);
FrameId UiErrorBoxCreateForCode(FrameId parent, unsigned childCode, uint32_t errorCode);
// Codes 25, 29 and 31 name what is wrong with the name; the box always shows the code's number.
FrameId UiNameErrorBoxCreate(FrameId parent, unsigned childCode, const char16_t* name, uint32_t errorCode);
// Asks for the password again: the parent hears 7 once logged in again, 8 when the player gave up.
FrameId UiReauthBoxCreate(FrameId parent, unsigned childCode);
// The re-authentication prompt: a text and a button that opens the re-authentication box as child 2.
unsigned UiReauthProc(const FrameMsgHdr* hdr, void* data, void* result);
// Code 104 asks for a confirmation (without the number), any other shows the text with the number.
FrameId UiErrorBoxCreateWithText(FrameId parent, unsigned childCode, const CodedString* text, uint32_t errorCode);
// The text of an error record with the server's address; *errorCode gets the code to show with it.
const CodedString* UiErrorText(unsigned source, const void* record, unsigned bytes, uint32_t* errorCode);
// The text of an error code alone; codes without one share a general text.
const CodedString* UiErrorTextForCode(uint32_t errorCode);
// A ban's or a suspension's duration by its kind: its hours, or the kind's own text from a year on.
const CodedString* UiErrorTextDuration(uint32_t minutes, uint32_t kind);
// A store service's error; *shown gets the code the box shows, which carries the detail code of the detailed
// services.
const CodedString* UiErrorTextService(uint32_t errorCode, uint32_t detail, uint32_t* shown);
unsigned DlgNetCancelProc(const FrameMsgHdr* hdr, void* data, void* result);
