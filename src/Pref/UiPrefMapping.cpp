/*
 * Gives the caller the conversion table for one of five interface preferences, as a pointer to
 * static pairs plus their count. The pairs live as long as the program, so the caller may keep the
 * pointer but has nothing to free.
 */
#include "Pref/UiPrefMapping.h"
#include "Base/Rtl/Types.h"

// Stored forms that old clients wrote: changing one would misread every stored preference.
static const unsigned s_autoTournPartySort[][2] = {{1, 0}, {0, 1}};
static const unsigned s_skillListFilterRarity[][2] = {{2, 2}, {0, 0}, {1, 1}};
// Client values 0 to 2 are stored unchanged, 3 is stored as 7, and 4 to 7 are stored one lower, so
// client 5 becomes stored 4.
static const unsigned s_skillListSortMethod[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
static const unsigned s_skillListViewMode[][2] = {{2, 2}, {0, 0}, {1, 1}};
static const unsigned s_lastLoginMethod[][2] = {{0, 0}, {1, 1}, {2, 2}};

void UiPrefGetMapping(unsigned pref, const unsigned (**table)[2], unsigned* count) {
    *table = nullptr;
    *count = 0;
    switch (pref) {
    case UI_PREF_AUTO_TOURN_PARTY_SORT:
        *table = s_autoTournPartySort;
        *count = arrsize(s_autoTournPartySort);
        break;
    case UI_PREF_SKILL_LIST_FILTER_RARITY:
        *table = s_skillListFilterRarity;
        *count = arrsize(s_skillListFilterRarity);
        break;
    case UI_PREF_SKILL_LIST_SORT_METHOD:
        *table = s_skillListSortMethod;
        *count = arrsize(s_skillListSortMethod);
        break;
    case UI_PREF_SKILL_LIST_VIEW_MODE:
        *table = s_skillListViewMode;
        *count = arrsize(s_skillListViewMode);
        break;
    case UI_PREF_LAST_LOGIN_METHOD:
        *table = s_lastLoginMethod;
        *count = arrsize(s_lastLoginMethod);
        break;
    }
}
