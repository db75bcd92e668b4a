// The skill progress bar: a skill being cast, as the skill's icon beside a bar that fills in real time over the
// cast and carries the skill's name, with short art flashes when the cast completes, is interrupted or stops. On
// a wide frame the bar lies right of the icon; on a narrow one before or after it, on the side that faces the
// middle of the screen. The warm-up windows make and drive it. UI thread only.
#pragma once
#include <cstdint>

#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"

constexpr unsigned GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON = 0x1000; // no icon and no flashes

enum : unsigned {
    SKILL_PROGRESS_MSG_INTERRUPT = FRAME_MSG_EX,
    SKILL_PROGRESS_MSG_COMPLETE = FRAME_MSG_EX + 1,  // the bar full at once
    SKILL_PROGRESS_MSG_STOP = FRAME_MSG_EX + 2,      // freezes the bar
    SKILL_PROGRESS_MSG_GET_SKILL = FRAME_MSG_EX + 3, // result: SkillId
    SKILL_PROGRESS_MSG_SET_SKILL = FRAME_MSG_EX + 4,
    SKILL_PROGRESS_MSG_START = FRAME_MSG_EX + 5, // pointer to the float seconds of the cast
};
enum : unsigned {
    SKILL_PROGRESS_CHILD_ICON = 0,
    SKILL_PROGRESS_CHILD_END_FLASH = 1,
    SKILL_PROGRESS_CHILD_STOP_FLASH = 2,
    SKILL_PROGRESS_CHILD_STOP_FLASH_2 = 3,
    SKILL_PROGRESS_CHILD_BAR = 4,
};
// Told to the parent: the bar ran full; a child was pressed (the frame system's mouse-down data and result).
enum : unsigned {
    SKILL_PROGRESS_NOTIFY_FULL = FRAME_NOTIFY_EX,
    SKILL_PROGRESS_NOTIFY_MOUSE_DOWN = FRAME_NOTIFY_EX + 1,
};

unsigned GmCtlSkProgressProc(const FrameMsgHdr* hdr, void* data, void* result);

// A flash: tiled art that fades in to an opacity and, unless fadeOut is +infinity, out again.
struct GmCtlSkProgressArtCreate {
    const char16_t* artworkStaticFilename; // an archive path, copied
    unsigned artWidth, artHeight;
    float edges[4];                 // left, top, right, bottom
    float fadeIn, opacity, fadeOut; // seconds, 0..1, seconds
};
unsigned GmCtlSkProgressArtProc(const FrameMsgHdr* hdr, void* data, void* result);
