// The root's second class: the game menu (resume, back to character selection, log out, quit) and the options
// window, opened by their key actions and by UI_MSG_OPEN_GAME_MENU and UI_MSG_OPEN_OPTIONS as children
// UI_ROOT_CHILD_GAME_MENU and UI_ROOT_CHILD_OPTIONS of the root. A map load closes both.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned UiScreenProc(const FrameMsgHdr* hdr, void* data, void* result);
