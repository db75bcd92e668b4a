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
constexpr unsigned UI_CTL_DISTRICT_MSG_SET = FRAME_MSG_EX;          // a pointer to the current UiCtlDistrictInfo
constexpr unsigned UI_CTL_DISTRICT_NOTIFY_CHOSEN = FRAME_NOTIFY_EX; // data: a pointer to the UiCtlDistrictInfo
constexpr unsigned UI_CTL_DISTRICT_CHILD_LIST = 0;
constexpr unsigned UI_CTL_DISTRICT_CHILD_DIALOG = 1;
constexpr unsigned UI_CTL_DISTRICT_CHILD_CONFIRM = 2;

unsigned UiCtlDistrictProc(const FrameMsgHdr* hdr, void* data, void* result);

// The selection dialog: drop lists of district numbers (child 2), languages (3) and regions (4) with OK (0) and
// Cancel (1). UI_CTL_DISTRICT_MSG_SET sets its district; it tells its parent the district chosen (OK), that it was
// cancelled, and the district currently selected in it, each with a pointer to a UiCtlDistrictInfo.
constexpr unsigned UI_CTL_DISTRICT_DIALOG_STYLE_TRAVEL = 0x1000; // OK reads "Travel"
enum : unsigned {
    UI_CTL_DISTRICT_DIALOG_NOTIFY_OK = 84,
    UI_CTL_DISTRICT_DIALOG_NOTIFY_CANCEL = 85,
    UI_CTL_DISTRICT_DIALOG_NOTIFY_CHANGED = 86,
};
enum : unsigned {
    UI_CTL_DISTRICT_DIALOG_CHILD_OK = 0,
    UI_CTL_DISTRICT_DIALOG_CHILD_CANCEL = 1,
    UI_CTL_DISTRICT_DIALOG_CHILD_NUMBERS = 2,
    UI_CTL_DISTRICT_DIALOG_CHILD_LANGUAGES = 3,
    UI_CTL_DISTRICT_DIALOG_CHILD_REGIONS = 4,
};
unsigned UiCtlDistrictDialogProc(const FrameMsgHdr* hdr, void* data, void* result);
