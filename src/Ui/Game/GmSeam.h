// What the in-game view and its context call of the window groups that are not built yet (GmSeam.cpp).
#pragma once

// The window groups' own contexts, which the in-game UI context starts, resets and ends: tournaments, guild, help
// guide, observe, persons; and the skill lists' per-agent caches.
void AtnContextCreate();
void AtnContextDestroy();
void AtnContextReset();
void GuildContextCreate();
void GuildContextDestroy();
void GuildContextReset();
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

#ifdef VANDREL_TEST_HOOKS
// Each call of a seam above is handed to the recorder by its name (null: none).
void GmSeamSetRecorderForTest(void (*record)(const char* call));
#endif
