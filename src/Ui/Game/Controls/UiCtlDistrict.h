// The district selector: a skinned drop list of the districts of a map (copies of it per territory, language and
// district number) offering the current district, each district number the counts know, the other languages and
// regions the account may use, and an entry that opens a selection dialog. A choice is reported to the parent,
// or in travel mode asks the game screen to travel there after a confirmation. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

constexpr int32_t UI_CTL_DISTRICT_INTERNATIONAL = -2; // the territory every account may visit
constexpr unsigned UI_CTL_DISTRICT_TERRITORIES = 7;   // also: none
constexpr unsigned UI_CTL_DISTRICT_REGIONS = 6;       // also: none
constexpr unsigned UI_CTL_DISTRICT_NUMBER_MAX = 4095; // the entry word's field

// Mission (877: none), territory, language (18: none), district number (0 any, -1 none).
struct UiCtlDistrictInfo {
    int32_t mission, territory, language, instance;
    bool operator==(const UiCtlDistrictInfo&) const = default;
};

enum : unsigned {
    UI_CTL_DISTRICT_ENTRY_ANY = 0,
    UI_CTL_DISTRICT_ENTRY_CHOOSE_AT = 1,
    UI_CTL_DISTRICT_ENTRY_CHOOSE = 2,
    UI_CTL_DISTRICT_ENTRY_INSTANCE = 3,
    UI_CTL_DISTRICT_ENTRY_NONE = 4, // nothing selected
};
struct UiCtlDistrictEntry {
    int32_t territory, language;
    unsigned kind;
    unsigned number;
};
// Entry data words: territory and language as signed bytes in bits 24-31 and 16-23, the kind in 12-15, the
// district number in 0-11 (a larger number is clamped).
uint32_t UiCtlDistrictEncodeEntry(const UiCtlDistrictEntry& entry);
UiCtlDistrictEntry UiCtlDistrictDecodeEntry(uint32_t data);

// The region of a territory; UI_CTL_DISTRICT_REGIONS for a territory outside the tables.
unsigned UiCtlDistrictRegionOf(int32_t territory);
TextStringId UiCtlDistrictRegionText(unsigned region);
// The code whose name the mission client gives for a territory's language.
unsigned UiCtlDistrictRegionCode(int32_t territory, int32_t language);
const CodedString* UiCtlDistrictLabel(int32_t territory, int32_t language);

enum : unsigned {
    UI_CTL_DISTRICT_STYLE_FULL_WIDTH = 0x1000,
    UI_CTL_DISTRICT_STYLE_TRAVEL = 0x2000, // a choice is a travel request
};
constexpr unsigned UI_CTL_DISTRICT_MSG_SET = FRAME_MSG_EX;        // a pointer to the current UiCtlDistrictInfo
constexpr unsigned UI_CTL_DISTRICT_NOTIFY_CHOSEN = FRAME_NOTIFY_EX; // data: a pointer to the UiCtlDistrictInfo
constexpr unsigned UI_CTL_DISTRICT_CHILD_LIST = 0;
constexpr unsigned UI_CTL_DISTRICT_CHILD_CONFIRM = 2;

unsigned UiCtlDistrictProc(const FrameMsgHdr* hdr, void* data, void* result);
