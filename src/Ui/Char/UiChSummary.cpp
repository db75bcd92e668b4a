// Character summaries: the decoded form of the bytes the account's character list keeps per character, read and
// written through the mission client's summary codec.
#include "Ui/Char/UiChSummary.h"

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr unsigned APPEARANCE_BYTES = 8;
constexpr unsigned APPEARANCE_PROFESSION = 3;
constexpr unsigned EQUIPMENT_GROWTH = 21;
constexpr uint32_t MISSION_FLAG_NO_RETURN = 0x400;

// Resets the plain values only. Equipment, pvp and extra are left alone here; UiChSummaryInit
// clears those, so a summary must go through it before its first decode.
void SetDefaults(UiChSummary* s) {
    s->appearance = 0;
    s->chapter = 1;
    s->level = 0;
    s->secondary = 0;
    s->mapId = 0;
    s->mapTag = UI_CH_SUMMARY_MAP_TAG;
    MemZero(s->location, sizeof s->location);
}

// Chapter and profession reach the starter-item tables, which take chapters up to 5 and professions up to 10.
bool InRange(uint32_t appearance, uint32_t chapter) {
    // The profession is packed inside the appearance word, so it has to be decoded before it can
    // be compared. Both limits are exclusive: a value equal to CHAR_PROFESSIONS or CHAPTERS is
    // refused.
    unsigned profession = CharCliAppearanceDecode(APPEARANCE_PROFESSION, appearance);
    if (profession < CHAR_PROFESSIONS && chapter < CHAPTERS) return true;
    LogMsgA(LOG_TYPE_ERROR, "Character summary refused: profession %u, chapter %u", profession, chapter);
    return false;
}

} // namespace

void UiChSummaryInit(UiChSummary* s) {
    SetDefaults(s);
    s->equipment.SetGrowthStep(EQUIPMENT_GROWTH);
    s->equipment.Trunc(0);
    s->pvp = 0;
    s->extra = 0;
}

// Tells the layouts apart by length, and for the one-byte form by its zero byte as well. A refused
// record of either kind falls through to SetDefaults at the end, so each early return marks a full
// success.
bool UiChSummaryDecode(UiChSummary* s, unsigned bytes, const uint8_t* data, bool* outConverted) {
    // Cleared first, so a failed decode or a bare appearance record reports no conversion.
    if (outConverted) *outConverted = false;
    if (bytes == APPEARANCE_BYTES || (bytes == 1 && !data[0])) {
        // Of the 8 bytes just the first 4 are used, as a little-endian word. This form carries no
        // chapter: the check gets 0, and s->chapter, level and equipment keep what they held
        // before the call.
        uint32_t appearance = bytes == APPEARANCE_BYTES ? ReadLe32(data) : 0;
        if (InRange(appearance, 0)) {
            s->appearance = appearance;
            s->mapId = 0;
            s->mapTag = UI_CH_SUMMARY_MAP_TAG;
            MemZero(s->location, sizeof s->location);
            return true;
        }
    } else {
        MissionCliCharSummary unpacked;
        uint32_t converted = 0;
        // The order of the two tests matters: unpacked has no initial values, so InRange may read
        // it only after the unpack has succeeded. Nothing is written to s until both pass.
        if (MissionCliCharSummaryUnpack(bytes, data, &unpacked, &converted) && InRange(unpacked.v0, unpacked.v1)) {
            s->appearance = unpacked.v0;
            s->chapter = unpacked.v1;
            s->location[0] = unpacked.v2;
            s->location[1] = unpacked.v3;
            s->location[2] = unpacked.v4;
            s->location[3] = unpacked.v5;
            s->equipment.SetCount(unpacked.count);
            for (unsigned i = 0; i < unpacked.count; ++i)
                s->equipment[i] = {unpacked.compositeIds[i], unpacked.colors[i], unpacked.values[i]};
            s->level = unpacked.v22;
            s->mapId = unpacked.v23;
            s->mapTag = unpacked.v24;
            s->pvp = unpacked.v25;
            s->secondary = unpacked.v26;
            s->extra = unpacked.v27;
            if (outConverted) *outConverted = converted != 0;
            return true;
        }
    }
    SetDefaults(s);
    return false;
}

bool UiChSummaryDecodeCharacter(UiChSummary* s, const NetCharacter& character, bool* outConverted) {
    unsigned bytes = character.summaryBytes;
    if (bytes > NET_CHARACTER_SUMMARY_BYTES) {
        LogMsgA(LOG_TYPE_ERROR, "Character summary of %u bytes cut to %u", bytes, NET_CHARACTER_SUMMARY_BYTES);
        bytes = NET_CHARACTER_SUMMARY_BYTES;
    }
    return UiChSummaryDecode(s, bytes, character.summary, outConverted);
}

void UiChSummaryEncode(const UiChSummary& s, TArray<uint8_t>* outBytes) {
    ASSERT_TEXT(s.equipment.Count() <= UI_CH_SUMMARY_ENTRIES, "count <= UI_CH_SUMMARY_ENTRIES");
    // Zeroed so that entries past count are 0. The field order mirrors UiChSummaryDecode; a field
    // moved in one must be moved in the other, or a summary will not survive the round trip.
    MissionCliCharSummary packed = {};
    packed.v0 = s.appearance;
    packed.v1 = s.chapter;
    packed.v2 = s.location[0];
    packed.v3 = s.location[1];
    packed.v4 = s.location[2];
    packed.v5 = s.location[3];
    packed.count = s.equipment.Count();
    for (unsigned i = 0; i < packed.count; ++i) {
        packed.compositeIds[i] = s.equipment[i].compositeId;
        packed.colors[i] = s.equipment[i].color;
        packed.values[i] = s.equipment[i].flags;
    }
    packed.v22 = s.level;
    packed.v23 = s.mapId;
    packed.v24 = s.mapTag;
    packed.v25 = s.pvp;
    packed.v26 = s.secondary;
    packed.v27 = s.extra;
    MissionCliCharSummaryPack(packed, outBytes);
}

bool UiChSummaryGetComposite(const UiChSummary& s, unsigned index, uint32_t* compositeId, uint32_t* color,
                             uint32_t* flags) {
    ASSERT(compositeId);
    ASSERT(color);
    bool present = index < s.equipment.Count();
    // An index past the end takes a zeroed entry instead of reading the array. With 2 pieces of
    // equipment, index 1 is copied out and index 2 yields zeros and false.
    const UiChSummaryEntry entry = present ? s.equipment[index] : UiChSummaryEntry{};
    *compositeId = entry.compositeId;
    *color = entry.color;
    if (flags) *flags = entry.flags;
    return present;
}

unsigned UiChSummaryGetProfession(const UiChSummary& s) {
    // There is no profession field: it is read out of appearance each time, so a new appearance
    // word also changes the profession.
    return CharCliAppearanceDecode(APPEARANCE_PROFESSION, s.appearance);
}

bool UiChSummaryHasLocation(const UiChSummary& s) {
    return s.location[0] || s.location[1] || s.location[2] || s.location[3];
}

bool UiChSummaryUpdate(UiChSummary* s, bool pvp, bool takeLocation, uint32_t mapId, uint32_t mapTag,
                       const uint32_t location[4], uint32_t appearance, uint32_t chapter, unsigned count,
                       const uint32_t* compositeIds, const uint32_t* colors, const uint32_t* flags, uint32_t secondary,
                       uint32_t level, uint32_t extra) {
    ASSERT(count <= UI_CH_SUMMARY_ENTRIES);
    // Comparing the counts here keeps the entry loop below from indexing past s->equipment.
    bool same = s->pvp == (uint32_t)pvp && s->appearance == appearance && s->level == level && s->chapter == chapter &&
                s->secondary == secondary && s->equipment.Count() == count;
    // Without takeLocation a different map does not count as a change, since it would not be
    // stored either.
    if (same && takeLocation)
        same = s->mapId == mapId && s->mapTag == mapTag && !MemCmp(s->location, location, sizeof s->location);
    for (unsigned i = 0; same && i < count; ++i) {
        const UiChSummaryEntry& e = s->equipment[i];
        same = e.compositeId == compositeIds[i] && e.color == colors[i] && e.flags == flags[i];
    }
    if (same) return false;
    // The range test comes first because it guards the lookup: an id of MISSIONS or above skips
    // ConstMissionGetClientData and is stored as given.
    if (takeLocation && (mapId >= MISSIONS || !(ConstMissionGetClientData(mapId)->flags & MISSION_FLAG_NO_RETURN))) {
        MemCopy(s->location, location, sizeof s->location);
        s->mapId = mapId;
        s->mapTag = mapTag;
    }
    s->appearance = appearance;
    s->level = level;
    s->secondary = secondary;
    s->chapter = pvp && chapter == 1 ? 0 : chapter;
    s->pvp = pvp;
    s->extra = extra;
    s->equipment.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        s->equipment[i] = {compositeIds[i], colors[i], flags[i]};
    return true;
}
