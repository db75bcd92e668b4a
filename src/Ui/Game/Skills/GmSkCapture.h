// The dialogs through which the player gains skills: the skill capture dialog offers the skills of defeated bosses,
// the skill placement dialog asks which hot key a newly gained skill goes on. Each ends with one request to the
// server and destroys itself. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    SKILL_CAPTURE_CHILD_CAPTURE = 0,
    SKILL_CAPTURE_CHILD_CANCEL = 1,
    SKILL_CAPTURE_CHILD_BOSSES = 2,
    SKILL_CAPTURE_CHILD_LIST = 3,
    SKILL_CAPTURE_CHILD_INTRO = 4,
    SKILL_CAPTURE_CHILD_NOTICE = 5,
};
// Create parameter: a CharTransactionLists, the bosses (first list) and the offered skills (second).
unsigned DlgSkillCaptureProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : unsigned {
    SKILL_PLACE_CHILD_TITLE = 0,
    SKILL_PLACE_CHILD_LEARNED = 1,
    SKILL_PLACE_CHILD_CARD = 2,
    SKILL_PLACE_CHILD_NO_ROOM = 3,
    SKILL_PLACE_CHILD_LATER = 4,
    SKILL_PLACE_CHILD_EQUIP = 5,
    SKILL_PLACE_CHILD_CANCEL = 6,
    SKILL_PLACE_CHILD_BORDER = 7,
    SKILL_PLACE_CHILD_NEW_SKILL = 8,
    SKILL_PLACE_CHILD_HOTKEY_FIRST = 9, // to 16: the player's hot keys
};
// Create parameter: {skill, agent, owned flag} (UI_MSG_SKILL_PLACE_OPEN's payload).
unsigned DlgSkillPlaceProc(const FrameMsgHdr* hdr, void* data, void* result);
// The placement dialog's hot key icons: the skill image with its skill's tooltip, drawn larger under the mouse.
unsigned GmSkPlaceIconProc(const FrameMsgHdr* hdr, void* data, void* result);

// The skill tome: the player learns one skill of a profession with a tome item.
enum : unsigned {
    SKILL_TOME_CHILD_LEARN = 0,
    SKILL_TOME_CHILD_CANCEL = 1,
    SKILL_TOME_CHILD_LIST = 2,
    SKILL_TOME_CHILD_TEXT = 3,
};
struct SkillTomeCreate {
    uint32_t tomeItemId; // nonzero
    uint32_t profession; // below CHAR_PROFESSIONS
    uint32_t elite;
};
// Create parameter: a SkillTomeCreate.
unsigned SkillTomeProc(const FrameMsgHdr* hdr, void* data, void* result);
