// The preference values whose stored forms differ from the client's, by their preference index: the interface's
// tables, which the preference definitions name.
#pragma once

constexpr unsigned UI_PREF_AUTO_TOURN_PARTY_SORT = 0;
constexpr unsigned UI_PREF_SKILL_LIST_FILTER_RARITY = 16;
constexpr unsigned UI_PREF_SKILL_LIST_SORT_METHOD = 17;
constexpr unsigned UI_PREF_SKILL_LIST_VIEW_MODE = 18;
constexpr unsigned UI_PREF_LAST_LOGIN_METHOD = 43;
// The stored forms of the mapped preference values: {client, stored} pairs, the first being the default. Both
// outputs are 0 for a value without a mapping.
void UiPrefGetMapping(unsigned pref, const unsigned (**table)[2], unsigned* count);
