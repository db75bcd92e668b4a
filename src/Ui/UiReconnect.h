// The reconnect dialog ("DlgReconnect"): whether to go back to a saved game. Create parameter: a pointer to its
// UiReconnectParam; with the countdown, Yes waits three seconds. It notifies its parent with UI_RECONNECT_YES or
// UI_RECONNECT_NO.
// The PvP/PvE choice before character creation ("CharCreate-PvpPvm"): two cards, PvE (0) and PvP (1), with Back and
// Next. It notifies its parent with UI_PVP_CHOICE_BACK, or UI_PVP_CHOICE_NEXT with the chosen card's index as the
// data word.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

struct UiReconnectParam {
    uint32_t countdown;
    TextStringId message;
};
enum : unsigned {
    UI_RECONNECT_YES = 7,
    UI_RECONNECT_NO = 8,
};
unsigned UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : unsigned {
    UI_PVP_CHOICE_BACK = 7,
    UI_PVP_CHOICE_NEXT = 8,
};
unsigned UiPvpChoiceProc(const FrameMsgHdr* hdr, void* data, void* result);
