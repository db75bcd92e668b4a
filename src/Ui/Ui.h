// The game UI shell.
// FIXME: the UI shell is not built yet: its start-up binds the sound to a stand-in window, loads the model effects
// and the mark-up bullet art, and starts nothing else.
#pragma once

struct MainStartupInfo;

// Starts the UI and the engine; false when it failed, already reported.
bool UiInitialize(const MainStartupInfo* startupInfo);
void UiCreateRoot();
void UiShutdown();
void UiSetFrameRateLimit(unsigned fps); // 0: the upper bound
// The preference values whose stored forms differ from the client's, by their preference index.
constexpr unsigned UI_PREF_AUTO_TOURN_PARTY_SORT = 0;
constexpr unsigned UI_PREF_SKILL_LIST_FILTER_RARITY = 16;
constexpr unsigned UI_PREF_SKILL_LIST_SORT_METHOD = 17;
constexpr unsigned UI_PREF_SKILL_LIST_VIEW_MODE = 18;
constexpr unsigned UI_PREF_LAST_LOGIN_METHOD = 43;
// The stored forms of the mapped preference values: {client, stored} pairs, the first being the default. Both
// outputs are 0 for a value without a mapping.
void UiPrefGetMapping(unsigned pref, const unsigned (**table)[2], unsigned* count);
