// What the in-game view and its context call of the window groups that are not built yet (GmSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The window groups' own contexts, which the in-game UI context starts, resets and ends: the help guide.
void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextReset();
// The help guide's entry for a skill shown on the player; the help guide window replaces it.
void GmHelpGuideEntryForSkill(uint32_t skill);

// The skinned image button, the mobile menu button's base, a plain frame until the skins have it.
unsigned UiCtlSkinImageBtnProc(const FrameMsgHdr* hdr, void* data, void* result);

// The floating windows not built yet, plain frames until their modules replace them.
unsigned HelpGuideProc(const FrameMsgHdr* hdr, void* data, void* result);

#ifdef VANDREL_TEST_HOOKS
// Each call of a seam above is handed to the recorder by its name (null: none).
void GmSeamSetRecorderForTest(void (*record)(const char* call));
#endif
