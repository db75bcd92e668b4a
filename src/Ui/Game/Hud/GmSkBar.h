// The skill bar: the eight slots of one agent's hot keys, laid out in the grid that best fits the bar's shape,
// bordered by art that follows the screen edge the bar is docked to and whether skills may be changed on the map,
// with the gamepad's modifier glyphs beside each group of four while the gamepad is in use. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

// Frame styles; the slot styles are handed on to every slot.
enum : unsigned {
    SKILL_SLOT_STYLE_ALWAYS_TOOLTIP = 0x1000,      // the tooltip shows even where the player hid skill tooltips
    SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000, // a click opens the deck builder; dimmed on its request
    SKILL_SLOT_STYLE_ACTIVE_BAR = 0x4000,          // the bar the agent fights with: clicks use skills
    SKILL_SLOT_STYLE_NO_HOTKEY_LABEL = 0x8000,     // slots only
    SKILL_BAR_STYLE_BORDER = 0x8000,               // bars only
    SKILL_BAR_STYLE_SINGLE_ROW = 0x10000,
    SKILL_BAR_SLOT_STYLES =
        SKILL_SLOT_STYLE_ALWAYS_TOOLTIP | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_SLOT_STYLE_ACTIVE_BAR,
};

// Edges of the parent the bar is docked to, and whether the map lets skills change.
enum : unsigned {
    SKILL_BAR_EDGE_TOP = 0,
    SKILL_BAR_EDGE_LEFT = 1,
    SKILL_BAR_EDGE_RIGHT = 2,
    SKILL_BAR_EDGE_BOTTOM = 3,
    SKILL_BAR_MODE_EDGES = 4,
    SKILL_BAR_TYPE_LOCKED = 0,
    SKILL_BAR_TYPE_UNLOCKED = 1,
    SKILL_BAR_MODE_TYPES = 2,
};

enum : unsigned {
    SKILL_BAR_MSG_GET_ICON_SIZE = FRAME_MSG_EX, // result: Vec2, slot 0's size
    SKILL_BAR_MSG_SET_AGENT = FRAME_MSG_EX + 1, // agent id
};
constexpr unsigned SKILL_BAR_CHILD_GLYPH_FIRST = 9; // children 9 and 10: the glyphs of modifiers 1 and 2

// One row of the layout table, by mode type and edge.
struct SkillBarLayout {
    uint32_t artFileId;
    float insets[4]; // left, top, right, bottom
    unsigned tipAnchor, tipAlign;
    Vec2 tipOffset;
    unsigned mirror; // bit 0 swaps left and right, bit 1 top and bottom
};
const SkillBarLayout& GmSkBarGetLayout(unsigned modeType, unsigned modeEdge);

struct SkillBarGrid {
    unsigned columns, rows;
    float icon;
};
// The grid of eight icons in an area of w x h; the gap is the room the gamepad's glyph groups leave between fours.
SkillBarGrid GmSkBarComputeGrid(float w, float h, bool singleRow, float gap);
// The docking edge of a bar at (x, y, width, height) in a parent of that size (y from the bottom).
unsigned GmSkBarGetEdge(const FrameMsgRect& rect);

unsigned GmSkBarProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmSkBarGlyphProc(const FrameMsgHdr* hdr, void* data, void* result);
