// The options window with its pages, each writing its settings the moment a control changes, the interface
// customisation dialog and the developer dialogs. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Style bits of the options window: opened outside the game (no key and customisation pages, a placement of its
// own), and opened on the customisation page.
constexpr unsigned UI_OPTIONS_STYLE_PREGAME = 0x1000;
constexpr unsigned UI_OPTIONS_STYLE_CUSTOMIZE = 0x2000;
// The options window "Options"; no create parameter.
unsigned UiOptionsProc(const FrameMsgHdr* hdr, void* data, void* result);

// What the in-game view answers UI_MSG_CUSTOMIZE_QUERY with: its frame and, per customisable window, the window's
// child code under it, flags (UI_CUSTOMIZE_) and window preference; and the first child code it leaves free.
enum : uint32_t {
    UI_CUSTOMIZE_NO_CHECK_BOX = 0x1,
    UI_CUSTOMIZE_NOT_LISTED = 0x2,
};
struct UiCustomizeQuery {
    FrameId view;
    uint32_t count;
    const uint32_t* childCodes;
    const uint32_t* flags;
    const uint32_t* prefs;
    uint32_t firstFreeCode;
};
// The interface customisation dialog: which windows of the in-game view show, and their placements reset or
// restored. Closing it ends customisation (UI_MSG_CUSTOMIZE_END).
unsigned DlgCustomizeProc(const FrameMsgHdr* hdr, void* data, void* result);

// The developer dialogs: the 3-D sound fall-off and distances, edited live (one at a time), and every text style
// and named mark-up colour with a sample.
unsigned DlgDevSoundProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned DlgDevTextProc(const FrameMsgHdr* hdr, void* data, void* result);
