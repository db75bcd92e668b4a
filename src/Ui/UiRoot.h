// The root frame "Root": the one top frame of the interface, laid out by the form "UiRoot". It holds the window
// buttons of the borderless window and the "Game" screen frame, and answers the program-wide hotkeys (screenshot,
// language peek, display suspension, performance graphs), the confirmation of web links, the chat log of the
// pregame, the per-frame services while no game view exists, and the play-time and rating notices.
#pragma once
#include "Engine/Frame/Frame.h"

// Child codes.
enum : unsigned {
    UI_ROOT_CHILD_OPTIONS = 0,
    UI_ROOT_CHILD_GAME_MENU = 1,
    UI_ROOT_CHILD_GAME = 2,
    UI_ROOT_CHILD_EXIT = 3,
    UI_ROOT_CHILD_RESTORE = 4,
    UI_ROOT_CHILD_MINIMIZE = 5,
    UI_ROOT_CHILD_RATING = 6,
    UI_ROOT_CHILD_URL_CONFIRM = 8,
    UI_ROOT_CHILD_STORE_OFFER = 9,
};
// Timer codes.
enum : unsigned {
    UI_ROOT_TIMER_RATING = 0,
    UI_ROOT_TIMER_PLAY_TIME = 1,
    UI_ROOT_TIMER_GRAPHS = 2,
};

unsigned UiRootProc(const FrameMsgHdr* hdr, void* data, void* result);
// The root's child "Game", which switches between the screens (UiGame.cpp).
unsigned UiGameProc(const FrameMsgHdr* hdr, void* data, void* result);
// Opens the 8-bit address with the shell, the full-screen window out of its way, and tells UI_MSG_URL_OPENED.
void UiRootOpenUrl(const char* url);
// UI_MSG_OPEN_URL: opens at once, or asks first (child UI_ROOT_CHILD_URL_CONFIRM) while the player wants to be
// asked before a link of its kind opens.
void UiRootOpenUrlAsk(FrameId root, const char* url);
