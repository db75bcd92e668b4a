// The help guide: a floating window that points the player at pages of the game's wiki and help site, with a search
// box and groups of links (fixed pages, the quests and current map, guilds, recently visited maps, recently viewed
// skills, the character's professions and skill bar). Its context keeps the recent maps (at most 5) and skills (at
// most 18), newest first; the in-game UI context makes, resets and ends it. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextReset();
// A map the player entered (map kind as MissionCliGetMap), a skill the player looked at; each change is broadcast
// as UI_MSG_HELP_GUIDE_MISSIONS_CHANGED or UI_MSG_HELP_GUIDE_SKILLS_CHANGED. Ids out of range are logged and
// dropped; without the in-game UI's context nothing is kept.
void GmHelpGuideEntryForMission(uint32_t missionId, unsigned mapKind);
void GmHelpGuideEntryForSkill(uint32_t skill);

unsigned HelpGuideProc(const FrameMsgHdr* hdr, void* data, void* result);

// Children of the window: the search button, the search text, the divider and the scrolling view of the groups.
enum : unsigned {
    HELP_GUIDE_CHILD_SEARCH = 0,
    HELP_GUIDE_CHILD_TEXT = 1,
    HELP_GUIDE_CHILD_VIEW = 3,
};

#ifdef VANDREL_TEST_HOOKS
#include "Base/Rtl/Array.h"

// The recent maps {mission, map kind} and skills, newest first.
struct GmHelpGuideRecentMap {
    uint32_t missionId;
    unsigned mapKind;
};
void GmHelpGuideGetRecentForTest(TArray<GmHelpGuideRecentMap>* maps, TArray<uint32_t>* skills);
#endif
