// The reconnect dialog ("DlgReconnect"): whether to go back to a saved game. Create parameter: a pointer to its
// UiReconnectParam; with the countdown, Yes waits three seconds. It notifies its parent with UI_RECONNECT_YES or
// UI_RECONNECT_NO.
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
