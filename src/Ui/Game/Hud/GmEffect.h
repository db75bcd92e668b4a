// The effect list: the effects that lie on one agent (or, in upkeep mode, those it maintains on others) as a grid
// of skill icons laid out from the screen corner nearest to the list, with the mission, morale and counter
// indicators among them. Each icon plays an arrival animation (the effect floater) when it arrives or is renewed
// and blinks before it runs out. The HUD and the commanders make lists and send them the agent. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

enum : unsigned {
    GM_EFFECT_STYLE_FILL = 0x1000, // the measure reports the whole available size
    GM_EFFECT_STYLE_UPKEEP = 0x2000,
    GM_EFFECT_STYLE_COMPACT = 0x4000,
};

// Messages of the list: the agent (word, 0 none) and the icon size (pointer to a float).
enum : unsigned {
    GM_EFFECT_MSG_SET_AGENT = FRAME_MSG_EX,
    GM_EFFECT_MSG_SET_ICON_SIZE = FRAME_MSG_EX + 1,
};

// Child codes of the list: indicators, then one frame per skill and one per maintained buff.
enum : unsigned {
    CTL_EFFECT_MISSION = 1,
    CTL_EFFECT_COUNTER = 2,
    CTL_EFFECT_MORALE = 3,
    CTL_EFFECT_SKILL_FIRST = 4,
    CTL_EFFECT_SKILL_TERM = 0x1000004,
    CTL_EFFECT_UPKEEP_FIRST = 0x1000004,
    CTL_EFFECT_UPKEEP_TERM = 0x2000004,
};

// Messages of an effect frame and an indicator: play the arrival animation, the list's placement flags (word),
// and (skill effect frames) one more buff (pointer to a BuffTarget). Notifications to the list: changed, empty.
enum : unsigned {
    GM_EFFECT_CHILD_MSG_ACTIVATE = FRAME_MSG_EX,
    GM_EFFECT_CHILD_MSG_PLACEMENT = FRAME_MSG_EX + 1,
    GM_EFFECT_CHILD_MSG_ADD = FRAME_MSG_EX + 2,
};
enum : unsigned {
    GM_EFFECT_NOTIFY_CHANGED = FRAME_NOTIFY_EX,
    GM_EFFECT_NOTIFY_EMPTY = FRAME_NOTIFY_EX + 1,
};

// The list's placement flags.
enum : unsigned {
    GM_EFFECT_PLACE_RIGHT = 0x1,
    GM_EFFECT_PLACE_UPPER = 0x2,
    GM_EFFECT_PLACE_TALL = 0x4,
};

unsigned GmEffectListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Also called GmEffectIconSize.
float GmEffectGetIconSize();
// The tooltip anchor and alignment of an icon in a list of these placement flags.
void GmEffectTooltipPlacement(FrameId frameId, unsigned placement);

// Key tracks: a key's time counts from the previous key; interpolation 1 linear, 2 ease-in (cube), 3 ease-out
// (cube root), any other value holds the earlier key's value.
struct GmEffectKey {
    float time;
    int interpolation;
    float value;
};
struct GmEffectKey2 {
    float time;
    int interpolation;
    float x, y;
};
struct GmEffectTrack {
    static constexpr unsigned KEYS = 10;
    unsigned count;
    float times[KEYS]; // from the start
    int interpolations[KEYS];
    float values[KEYS][2];
    float Length() const { return times[count - 1]; }
};
void GmEffectTrackLoad(GmEffectTrack* track, const GmEffectKey* keys, unsigned count);
void GmEffectTrackLoad2(GmEffectTrack* track, const GmEffectKey2* keys, unsigned count);
// The value (component 0 or 1) at a time from the start.
float GmEffectTrackValue(const GmEffectTrack& track, float time, unsigned component = 0);

// The floater: a copy of an image model that pops in, overshoots and settles, then notifies its parent with
// GM_EFFECT_NOTIFY_CHANGED. Its size and offset are in units of its own frame with GM_EFFECT_FLOATER_STYLE_RELATIVE,
// else in units.
constexpr unsigned GM_EFFECT_FLOATER_STYLE_RELATIVE = 0x1000;
struct GmEffectFloaterParam {
    HGrModel model; // the floater takes its own reference
    MathRect rect;
    Vec2 scale;
    const GmEffectKey* opacity;
    unsigned opacityCount;
    const GmEffectKey2* offset;
    unsigned offsetCount;
    const GmEffectKey* size;
    unsigned sizeCount;
};
// The floater's message 84 answers what it shows now (result: GmEffectFloaterState).
constexpr unsigned GM_EFFECT_FLOATER_MSG_GET_STATE = FRAME_MSG_EX;
struct GmEffectFloaterState {
    float opacity, scale;
    Vec2 offset;
};
unsigned GmEffectFloaterProc(const FrameMsgHdr* hdr, void* data, void* result);
// The arrival floater as a child of the parent; the caller gives it its layer and releases its own model reference.
FrameId GmEffectCreateFloater(FrameId parentId, unsigned childCode, bool compact, HGrModel model, const MathRect& rect);

// The indicators and the upkeep tooltip (create parameter: the agent id; the tooltip's {buff id, skill id, target}).
unsigned GmEffectMissionProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmEffectCounterProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmEffectMoraleProc(const FrameMsgHdr* hdr, void* data, void* result);
