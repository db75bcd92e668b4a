// The mobile HUD's menu: a full-screen dialog that hosts one game window, chosen by page (the create param); the
// window is its child with the page as code.
#pragma once
#include "Engine/Frame/Frame.h"

constexpr unsigned GM_MOBILE_MENU_PAGES = 17; // also "no page"

unsigned GmMobileMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
// The page the menu shows; GM_MOBILE_MENU_PAGES for none.
unsigned GmMobileMenuGetPage(FrameId menu);
