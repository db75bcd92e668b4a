// The UI context: the logged-in account's key and the play-time clock; and the population counts of the districts
// that the district pickers show. Both live from UiInitialize to UiShutdown, on the UI thread.
#pragma once
#include <cstdint>

constexpr unsigned UI_ACCOUNT_KEY_BYTES = 16;

struct UiContext {
    uint8_t accountKey[UI_ACCOUNT_KEY_BYTES]; // zero until the first login
    unsigned startMinutes;                    // TimeGetMinutes of the login
    unsigned noticeMinutes;                   // of the last play-time notice
};

void UiContextCreate();
void UiContextDestroy(); // none is fine
// A login: another account clears the district counts and the in-game context and restarts the clock.
void UiContextSetAccount(const uint8_t key[UI_ACCOUNT_KEY_BYTES]);
UiContext* UiContextGet();

// The district counts, by map and region. The controls below the shell reach the answers as DistrictCountsGet,
// DistrictCountsGetStatus and DistrictCountsQuery, which the start-up hands these to.
namespace DistrictCounts {
void Create();
void Destroy();
// At most one query while pending, and none for 31 s after an answer; UI_MSG_DISTRICT_COUNTS tells of the answer.
void Query(unsigned map, int region);
unsigned GetStatus(unsigned map, int region); // DISTRICT_COUNTS_NONE, _FRESH or _STALE
unsigned Get(unsigned map, int region, int language);
// Drops the records answered more than 300,999 ms ago, and those never answered.
void Purge();
void Clear();
} // namespace DistrictCounts
