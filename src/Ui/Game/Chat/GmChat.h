// The chat window: the HUD window through which the player reads and writes chat, with its log of the last 512
// lines. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

unsigned GmChatProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether the player holds a key bound to the call-out key: clicks then call out what is clicked.
bool GmChatIsCalloutKeyHeld();

// The in-game view's messages to the window.
enum : unsigned {
    GM_CHAT_MSG_COLLAPSE = FRAME_MSG_EX,
    GM_CHAT_MSG_FOCUS_INPUT = FRAME_MSG_EX + 1,
    GM_CHAT_MSG_IS_COLLAPSED = FRAME_MSG_EX + 2, // result: u32
    GM_CHAT_MSG_EXPAND = FRAME_MSG_EX + 3,       // when collapsed
    GM_CHAT_MSG_OPEN_INPUT = FRAME_MSG_EX + 4,   // when collapsed
    GM_CHAT_MSG_WHISPER = FRAME_MSG_EX + 5,      // data: a name or null
};
enum : unsigned {
    GM_CHAT_STATE_COLLAPSED = 0,
    GM_CHAT_STATE_EXPANDED = 1,
    GM_CHAT_STATE_INPUT = 2,
    GM_CHAT_STATE_NONE = 3,
};

unsigned GmChatLogProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmChatLogLineProc(const FrameMsgHdr* hdr, void* data, void* result);

// The log's messages and notifications.
enum : unsigned {
    GM_CHAT_LOG_MSG_EXPAND = FRAME_MSG_EX, // data: 1 while the chat window is expanded, else 0
};
enum : unsigned {
    GM_CHAT_LOG_NOTIFY_WHISPER = FRAME_NOTIFY_EX, // data: the player name clicked
};
