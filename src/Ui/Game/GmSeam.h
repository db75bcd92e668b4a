// What the in-game view and its context call of the window groups that are not built yet (GmSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The window groups' own contexts, which the in-game UI context starts, resets and ends: tournaments, help guide,
// observe, persons; and the skill lists' per-agent caches.
void AtnContextCreate();
void AtnContextDestroy();
void AtnContextReset();
void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextReset();
void ObContextCreate();
void ObContextDestroy();
void ObContextReset();
void PersonCreate();
void PersonDestroy();
void PersonReset();
void GmCtlSkListContextClear();

// The HUD's elements and the world map window, each a plain frame until its own module replaces it; the world map
// shows itself on its open message (84 with 1).
unsigned UiFrameQueueProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlSkinBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlSkinTextBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlSkinImageBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmBundleProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmBundleNoticeProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCameraSwipeZoneProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmMobileActionClusterProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CompassProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmEffectMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmLevelProgressProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmMissionProgressProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmProximityInteractionProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmSkillBarProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmSkillWarmupProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmAgentStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmWeaponBarProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmTaskTrackerProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObserveAutoProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ObservedPartiesHudProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmChatProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmDamageMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmPerfProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmSkillMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmStartMenuBarProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmTargetProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmMissionStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
// The item tooltip window's tips: of an item {item, 255}, of an item in a bag slot {item, slot, 255}, of a PvP item
// and of a PvP unlock {id, 255}.
unsigned TipItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned TipItemBagSlotProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned TipPvpItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned TipPvpUnlockProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned MapWindowProc(const FrameMsgHdr* hdr, void* data, void* result);

#ifdef VANDREL_TEST_HOOKS
// Each call of a seam above is handed to the recorder by its name (null: none).
void GmSeamSetRecorderForTest(void (*record)(const char* call));
#endif
