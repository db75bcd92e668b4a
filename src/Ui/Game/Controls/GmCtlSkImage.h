// The skill icon: one skill's icon texture inside a frame whose shape tells the skill's kind, optionally greyed,
// with overlay children for timers, adrenaline, requirements, key glyphs and highlights that the stronger ones
// hide. Every window that shows a skill makes one with GmCtlSkImageProc and drives it with its messages. The
// icon textures come from one cache shared by every icon. UI thread only.
#pragma once
#include <cstdint>

#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"
#include "Ui/Game/Controls/GmCtlTextureCache.h"

enum : unsigned {
    GM_CTL_SKILL_IMAGE_STYLE_TYPED_FRAME = 0x1000,
    GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000,
};

enum : unsigned {
    // Also called SKILL_IMAGE_MSG_FLASH.
    SKILL_IMAGE_MSG_PLAY_BURST = FRAME_MSG_EX,
    // Also called SKILL_IMAGE_MSG_GET_ICON.
    // SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER is also called SKILL_IMAGE_MSG_ADRENALINE_TIMER.
    SKILL_IMAGE_MSG_GET_ICON_MODEL = FRAME_MSG_EX + 1,       // result: SkillImageIconModel
    SKILL_IMAGE_MSG_SET_AGENT = FRAME_MSG_EX + 2,            // agent id
    SKILL_IMAGE_MSG_SET_ADRENALINE = FRAME_MSG_EX + 3,       // SkillImageAdrenaline or null
    SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER = FRAME_MSG_EX + 4, // pointer to float seconds
    SKILL_IMAGE_MSG_SET_DISABLED = FRAME_MSG_EX + 5,
    // Also called SKILL_IMAGE_MSG_SET_DIMMED.
    SKILL_IMAGE_MSG_SET_DESATURATED = FRAME_MSG_EX + 6,
    SKILL_IMAGE_MSG_SET_RECHARGE_BAR = FRAME_MSG_EX + 7, // SkillImageTimer or null
    SKILL_IMAGE_MSG_SET_UNUSABLE = FRAME_MSG_EX + 8,
    // Also called SKILL_IMAGE_MSG_SET_SELECTED.
    SKILL_IMAGE_MSG_SET_MARK = FRAME_MSG_EX + 9,
    // Also called SKILL_IMAGE_MSG_SET_HOTKEY.
    SKILL_IMAGE_MSG_SET_ACTION = FRAME_MSG_EX + 10, // key action id, 0: none
    // Also called SKILL_IMAGE_MSG_SET_HOVER.
    SKILL_IMAGE_MSG_SET_HIGHLIGHT = FRAME_MSG_EX + 11,
    // Also called SKILL_IMAGE_MSG_SET_PENDING.
    SKILL_IMAGE_MSG_SET_PULSE = FRAME_MSG_EX + 12,
    SKILL_IMAGE_MSG_SET_ACTIVE = FRAME_MSG_EX + 13,
    SKILL_IMAGE_MSG_SET_RECHARGE = FRAME_MSG_EX + 14, // SkillImageTimer or null
    SKILL_IMAGE_MSG_SET_DROP_TARGET = FRAME_MSG_EX + 15,
    // Also called SKILL_IMAGE_MSG_SET_COMBAT.
    SKILL_IMAGE_MSG_SET_READY = FRAME_MSG_EX + 16,
    SKILL_IMAGE_MSG_SET_SKILL = FRAME_MSG_EX + 17, // SkillId below SKILLS
};

// Child codes of the overlays.
enum : unsigned {
    SKILL_IMAGE_CHILD_DISABLED = 0,
    SKILL_IMAGE_CHILD_ADRENALINE = 1,
    SKILL_IMAGE_CHILD_BURST = 2,
    SKILL_IMAGE_CHILD_RECHARGE_BAR = 3,
    SKILL_IMAGE_CHILD_UNUSABLE = 4,
    SKILL_IMAGE_CHILD_MARK = 5,
    SKILL_IMAGE_CHILD_GLYPH = 6,
    SKILL_IMAGE_CHILD_PENDING = 7,
    SKILL_IMAGE_CHILD_HIGHLIGHT = 8,
    SKILL_IMAGE_CHILD_PULSE = 9,
    SKILL_IMAGE_CHILD_ACTIVE = 10,
    SKILL_IMAGE_CHILD_READY = 11,
    SKILL_IMAGE_CHILD_RECHARGE = 12,
    SKILL_IMAGE_CHILD_REQUIREMENTS = 13,
    SKILL_IMAGE_CHILD_DROP_TARGET = 14,
};

struct SkillImageAdrenaline {
    uint32_t current, needed;
};
struct SkillImageTimer {
    float remaining, total; // seconds
};
// A model for the caller to own, and its rectangle.
struct SkillImageIconModel {
    HGrModel model;
    float x0, y0, x1, y1;
};

unsigned GmCtlSkImageProc(const FrameMsgHdr* hdr, void* data, void* result);

// A new quad model (the caller's) over the rectangle showing the image of the material at origin (u, v) and size
// (du, dv), its v origin at the rectangle's y1 edge.
HGrModel GmCtlSkImageDrawIcon(const MathRect& rect, HGrMaterial material, Vec2 origin, Vec2 size);

// The shared icon texture cache, alive while it has holders: every icon class and the game screen.
// Also called GmApiSkillIconCacheAddRef.
void SkillIconCacheAddRef();
// Also called GmApiSkillIconCacheRelease.
void SkillIconCacheRelease();
// Also called GmApiSkillIconPreload.
void SkillIconCachePreload(unsigned count, const uint32_t* iconFileIdFirst);

namespace Controls::SkillImage {
extern GmCtlTextureCache* s_iconTextureCache;
} // namespace Controls::SkillImage
