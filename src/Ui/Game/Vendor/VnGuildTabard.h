// The guild tabard editor of the vendor window (service 9) and its three pickers, each a frame that edits its own
// fields of one GuildCape: the colours, the emblem, and the shape with its pattern. A picker's create parameter is
// the guild's cape (null when it has none); it notifies its parent 7 when the player changed a field. UI thread
// only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned VnGuildTabardProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnGuildTabardColorProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnGuildTabardEmblemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnGuildTabardPatternProc(const FrameMsgHdr* hdr, void* data, void* result);
// The small arrow button skin, pushed as a class on a button; its class flags choose the picture.
unsigned VnArrowButtonSkinProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_ARROW_LEFT = 0,
    VN_ARROW_LEFT_LARGE = 1,
    VN_ARROW_RIGHT = 2,
    VN_ARROW_RIGHT_LARGE = 4,
    VN_ARROW_ZOOM = 8,
};

// To a picker: a random value for its fields; its fields into a cape (result); its fields from a cape (data).
enum : unsigned {
    VN_TABARD_PICKER_MSG_RANDOMIZE = FRAME_MSG_EX,
    VN_TABARD_PICKER_MSG_WRITE = FRAME_MSG_EX + 1,
    VN_TABARD_PICKER_MSG_TAKE = FRAME_MSG_EX + 2,
};
constexpr unsigned VN_TABARD_PICKER_NOTIFY_CHANGED = 7;

// The colour picker's colours (also the codes of their buttons) and children.
enum : unsigned {
    VN_TABARD_COLOR_BACKGROUND = 0,
    VN_TABARD_COLOR_EMBLEM = 1,
    VN_TABARD_COLOR_PATTERN = 2,
    VN_TABARD_COLOR_CHILD_BACKGROUND = 0,
    VN_TABARD_COLOR_CHILD_EMBLEM = 1,
    VN_TABARD_COLOR_CHILD_PATTERN = 2,
    VN_TABARD_COLOR_CHILD_BRIGHTNESS = 3,
    VN_TABARD_COLOR_CHILD_PALETTE = 4,
};
// The emblem picker's view; its content is the list of cells, by emblem.
constexpr unsigned VN_TABARD_EMBLEM_CHILD_VIEW = 0;
// The pattern picker's children.
enum : unsigned {
    VN_TABARD_PATTERN_CHILD_TEXT = 1,
    VN_TABARD_PATTERN_CHILD_LEFT_LARGE = 2,
    VN_TABARD_PATTERN_CHILD_LEFT = 3,
    VN_TABARD_PATTERN_CHILD_RIGHT = 4,
    VN_TABARD_PATTERN_CHILD_RIGHT_LARGE = 5,
};

// The editor's children: the help text, the character wearing the design, the pickers, the fee and the buttons.
enum : unsigned {
    VN_TABARD_CHILD_HELP = 0,
    VN_TABARD_CHILD_DOLL = 1,
    VN_TABARD_CHILD_COLOR = 2,
    VN_TABARD_CHILD_EMBLEM = 3,
    VN_TABARD_CHILD_PATTERN = 4,
    VN_TABARD_CHILD_ZOOM = 5,
    VN_TABARD_CHILD_ACCEPT = 6,
    VN_TABARD_CHILD_RANDOM = 7,
    VN_TABARD_CHILD_CANCEL = 8,
    VN_TABARD_CHILD_FEE = 9,
};
