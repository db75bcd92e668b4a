// Unlock blurbs: a small tip window for something the player unlocked (a hero, a PvP item, a map, a skill) with
// its icon or figure, a heading, its name and its description. The view's "UnlockBlurb" queue shows them one at a
// time: a blurb fades in, writes a line about the unlock to the chat log, stays for a time that follows the length
// of its description and fades out; a click dismisses it. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// The kinds of unlock and the payload each points to: the account unlock notice's words {hero, value, model,
// model}, an AccountPvpUnlockMsg, the unlock bit's words {mission, value}, the skill unlock's words {skill, flag}.
enum : uint32_t {
    GM_UNLOCK_BLURB_HERO = 0,
    GM_UNLOCK_BLURB_PVP_ITEM = 1,
    GM_UNLOCK_BLURB_MISSION = 2,
    GM_UNLOCK_BLURB_SKILL = 3,
};
// Create parameter: a pointer to this record, valid during the create.
struct GmUnlockBlurbCreate {
    uint32_t kind;
    const void* data;
};

unsigned GmUnlockBlurbProc(const FrameMsgHdr* hdr, void* data, void* result);
