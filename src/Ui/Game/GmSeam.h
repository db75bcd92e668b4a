// What the in-game view and its context call of the window groups that are not built yet (GmSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The window groups' own contexts, which the in-game UI context starts, resets and ends: tournaments, help guide,
// observe.
void AtnContextCreate();
void AtnContextDestroy();
void AtnContextReset();
void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextReset();
// The help guide's entry for a skill shown on the player; the help guide window replaces it.
void GmHelpGuideEntryForSkill(uint32_t skill);
void ObContextCreate();
void ObContextDestroy();
void ObContextReset();

// The HUD's elements and the world map screen, each a plain frame until its own module replaces it; the world map
// screen shows itself on its open message (84 with 1).
unsigned GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCameraSwipeZoneProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmProximityInteractionProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObserveAutoProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObservedPartiesHudProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned WorldMapProc(const FrameMsgHdr* hdr, void* data, void* result);

// The floating windows not built yet, plain frames until their modules replace them.
unsigned AgentCommanderProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AutoTournProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned HelpGuideProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObserveSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PartyBattleProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PvpItemCreateProc(const FrameMsgHdr* hdr, void* data, void* result);
// The agent dialogue popup.
unsigned GmAgentDialogueProc(const FrameMsgHdr* hdr, void* data, void* result);
// The party window's observation panel.
unsigned PtObserveProc(const FrameMsgHdr* hdr, void* data, void* result);
// The mission picture of a mission (the create parameter).
unsigned UiTabardProc(const FrameMsgHdr* hdr, void* data, void* result);

#ifdef VANDREL_TEST_HOOKS
// Each call of a seam above is handed to the recorder by its name (null: none).
void GmSeamSetRecorderForTest(void (*record)(const char* call));
#endif
