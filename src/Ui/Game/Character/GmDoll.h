// The character doll: one character as a 3-D figure inside a window, which the player turns and zooms with the
// mouse (GmDoll.cpp). Its parent drives it only through the messages below and hears GM_DOLL_NOTIFY_PRESS (the
// mouse record) and GM_DOLL_NOTIFY_MOUSE_OVER (the frame system's word).
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    GM_DOLL_STYLE_BACKGROUND = 0x1000,    // an animated sphere behind the figure
    GM_DOLL_STYLE_HALF_TEXTURES = 0x2000, // its own composite at half texture resolution
    GM_DOLL_STYLE_FIXED_HEIGHT = 0x4000,  // the figure scaled to 72 units
    GM_DOLL_STYLE_MULTI_PASS = 0x8000,    // the background's multi-pass material, drawn before the figure
    GM_DOLL_STYLE_DETAIL = 0x10000,       // its own composite with the second skeleton list
    GM_DOLL_STYLE_NO_EQUIPMENT = 0x20000,
};

enum : unsigned {
    GM_DOLL_MSG_PAUSE = FRAME_MSG_EX,    // pointer to f32: seconds the animation stands still
    GM_DOLL_MSG_SET_APPEARANCE = 85,     // the appearance word
    GM_DOLL_MSG_BACKGROUND_COLOR = 86,   // pointer to {ARGB word, immediate}; GM_DOLL_STYLE_BACKGROUND only
    GM_DOLL_MSG_PART_MASK = 87,          // the composite parts to hide
    GM_DOLL_MSG_SET_COMPOSITE = 88,      // pointer to an HComposite (duplicated), or null for its own figure
    GM_DOLL_MSG_SET_COMPOSITE_TALL = 89, // as 88, measured by the bounds' second cylinder
    GM_DOLL_MSG_SET_ITEM = 90,           // pointer to {item id, equipment slot, dye word}
    GM_DOLL_MSG_INPUT = 91,              // pointer to {interaction, custom cursor, view mode}
    GM_DOLL_MSG_OPACITY = 92,            // pointer to f32 0..1
    GM_DOLL_MSG_CAPE = 93,               // pointer to a GuildCape (copied), or null
    GM_DOLL_MSG_TEAM_COLOR = 94,         // pointer to a u32 team colour (kept, not copied), or null
    GM_DOLL_MSG_FLAGS = 95,              // pointer to {clear mask, set mask} of GM_DOLL_FLAG_*
    GM_DOLL_MSG_VIEW_MODE = 96,          // pointer to {view mode, immediate}
    GM_DOLL_MSG_COMPOSITE_ITEM = 97,     // pointer to {composite item id, variant word, dye}
    GM_DOLL_MSG_EX = 98,                 // first id of classes built on the doll
};

enum : unsigned {
    GM_DOLL_NOTIFY_PRESS = FRAME_NOTIFY_EX,
    GM_DOLL_NOTIFY_MOUSE_OVER = FRAME_NOTIFY_EX + 1,
};

enum : uint32_t {
    GM_DOLL_FLAG_NO_COLORS = 0x1, // the cape and team colour are not applied
    GM_DOLL_FLAG_HIDE_4 = 0x2,    // equipment slots 4, 7 and 8 shown empty
    GM_DOLL_FLAG_HIDE_7 = 0x4,
    GM_DOLL_FLAG_HIDE_8 = 0x8,
};

constexpr unsigned GM_DOLL_VIEW_MODES = 14; // view mode 14 is none
constexpr unsigned GM_DOLL_VIEW_NONE = GM_DOLL_VIEW_MODES;

unsigned GmDollProc(const FrameMsgHdr* hdr, void* data, void* result);
