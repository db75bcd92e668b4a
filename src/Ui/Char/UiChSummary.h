// A character's summary as the account's character list carries it (at most 64 bytes per character), decoded:
// look, chapter, level, professions, last map and equipment. Selection sorts by it, its cards and panel show it,
// the pregame dresses figures from it and the game screen keeps the playing character's up to date. UI thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Net/Cli/NetGameClient.h"

constexpr unsigned UI_CH_SUMMARY_ENTRIES = 5;
constexpr uint32_t UI_CH_SUMMARY_MAP_TAG = 0x6E657762;

struct UiChSummaryEntry {
    uint32_t compositeId; // 16 bits used
    uint32_t color;       // 16 bits used
    uint32_t flags;       // 8 bits used
};

struct UiChSummary {
    uint32_t appearance;
    uint32_t chapter;
    uint32_t location[4];
    TArray<UiChSummaryEntry> equipment;
    uint32_t level;
    uint32_t mapId; // below MISSIONS when valid
    uint32_t mapTag;
    uint32_t pvp;
    uint32_t secondary;
    uint32_t extra;
};

void UiChSummaryInit(UiChSummary* summary);
// False leaves the defaults of a character that cannot be shown. 8 bytes are a bare appearance word and one zero
// byte none; both decode. outConverted (may be null) is set when an old layout had to be converted.
bool UiChSummaryDecode(UiChSummary* summary, unsigned bytes, const uint8_t* data, bool* outConverted);
// The record's own bytes; a length past the record's room is logged and cut.
bool UiChSummaryDecodeCharacter(UiChSummary* summary, const NetCharacter& character, bool* outConverted);
void UiChSummaryEncode(const UiChSummary& summary, TArray<uint8_t>* outBytes);
// False with three zeros past the end of the equipment.
bool UiChSummaryGetComposite(const UiChSummary& summary, unsigned index, uint32_t* compositeId, uint32_t* color,
                             uint32_t* flags);
unsigned UiChSummaryGetProfession(const UiChSummary& summary);
bool UiChSummaryHasLocation(const UiChSummary& summary);
// The game's news of the playing character; true when anything changed. With takeLocation a map that is no
// place to return to (flag 0x400) keeps the previous map, tag and location.
bool UiChSummaryUpdate(UiChSummary* summary, bool pvp, bool takeLocation, uint32_t mapId, uint32_t mapTag,
                       const uint32_t location[4], uint32_t appearance, uint32_t chapter, unsigned count,
                       const uint32_t* compositeIds, const uint32_t* colors, const uint32_t* flags, uint32_t secondary,
                       uint32_t level, uint32_t extra);
