// The skill icon's overlay children: the recharge clock and bar, the adrenaline fill, the requirement badges, the
// state images, the key glyph and the placeholder over an icon whose file has not arrived. The icon creates and
// destroys them; each keeps what it draws. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr unsigned SKILL_STIPULATIONS_WEAPON_TYPES = 9; // also: no weapon needed

// The clock's end, to the icon.
constexpr unsigned GM_CTL_SK_EFFECT_NOTIFY_DONE = FRAME_NOTIFY_EX;

enum : unsigned {
    GM_CTL_SK_EFFECT_MSG_TIMER = FRAME_MSG_EX,            // clock: SkillImageTimer
    GM_CTL_SK_EFFECT_MSG_COLOR = FRAME_MSG_EX,            // bar: ARGB fill colour
    GM_CTL_SK_EFFECT_MSG_TIMER_BAR = FRAME_MSG_EX + 1,    // bar: SkillImageTimer
    GM_CTL_SK_EFFECT_MSG_FILL = FRAME_MSG_EX,             // adrenaline: pointer to the float fraction
    GM_CTL_SK_EFFECT_MSG_BLINK = FRAME_MSG_EX + 1,        // adrenaline: pointer to the float seconds left
    GM_CTL_SK_EFFECT_MSG_ACTION = FRAME_MSG_EX,           // glyph: key action id, 0 none
    GM_CTL_SK_EFFECT_MSG_GET_FAILED = FRAME_MSG_EX,       // badges: result u32
    GM_CTL_SK_EFFECT_MSG_REQUIREMENTS = FRAME_MSG_EX + 1, // badges: GmCtlSkRequirements; result u32 changed
};

// The badges: the combo link given (0-5, 6 none), the link needed (0-4, 6 none), the weapon needed (0-8,
// SKILL_STIPULATIONS_WEAPON_TYPES none) and whether a need is not met.
struct GmCtlSkRequirements {
    uint32_t provided, required, weapon, failed;
};

unsigned GmCtlSkEffectClockProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlSkEffectRechargeBarProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlSkEffectAdrenalineProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlSkEffectRequirementsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The still images, by the child code they serve (each its own class and image list).
template <unsigned CHILD> unsigned GmCtlSkEffectImageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlSkEffectPulseProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlSkEffectGlyphProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the icon file id awaited.
unsigned GmCtlSkEffectPendingProc(const FrameMsgHdr* hdr, void* data, void* result);
