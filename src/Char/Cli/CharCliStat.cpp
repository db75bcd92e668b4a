// The character's statistics, faction points, equipment display flags, titles and account name data.
#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"

namespace {

// Message records enter through the CharMsgOn handlers at the end, which unpack words and texts
// and pass them to the CharCliOn functions. State is kept in the shared CharCliContext and is
// written before a UI message about it goes out, so a window that reacts can read the new value
// through the getters. Statistics take a longer path: an addition changes only the running value,
// and a queued callback later copies it to the shown value and reports the change. Titles, tracks
// and account name data own their strings, which the two free functions release.
constexpr unsigned CHAR_STATS_VIS = 8;
constexpr TextStringId TEXT_TENTHS = 33145;
constexpr TextStringId TEXT_NUMBER = 4;
constexpr TextStringId TEXT_TRACK = 33146;
constexpr TextStringId TEXT_TRACK_FIRST = 10;
constexpr TextStringId TEXT_TRACK_OTHER = 11;
constexpr TextStringId TEXT_STAT9_TIER = 84410;

// The value itself travels in the pointer argument, so a receiver must cast it back and not
// dereference it. The other broadcasts here that carry a payload pass the address of real storage.
void BroadcastValue(unsigned code, uint32_t value) {
    FrameBroadcastMsg(code, (const void*)(uintptr_t)value, nullptr);
}

// The old string is freed before the new one is copied, so text must not point into the string
// that the slot holds.
void ReplaceText(char16_t** slot, const char16_t* text) {
    MemFree(*slot);
    *slot = StrDup(text);
}

} // namespace

uint32_t CharCliGetStat(unsigned stat) {
    ASSERT(stat < CHAR_STATS);
    return CharCliContextGet()->stat[stat].shown;
}

// Compares the shown values of statistics 1 and 3: 4 when they are equal, 1 when statistic 3 is
// larger, 0 when statistic 1 is larger. With 12 in statistic 1 and 9 in statistic 3 the result is
// 0.
unsigned CharCliGetStatBalance() {
    const CharStat* stat = CharCliContextGet()->stat;
    if (stat[1].shown == stat[3].shown) return 4;
    return stat[3].shown > stat[1].shown ? 1 : 0;
}

void CharCliOnStatsSet(const uint32_t values[CHAR_STATS]) {
    CharStat* stat = CharCliContextGet()->stat;
    bool changed[CHAR_STATS];
    for (unsigned i = 0; i < CHAR_STATS; ++i) {
        // A statistic that showed 0 is filled without a change message, so a first set of values
        // is silent. Going from 5 to 8 is reported, going from 0 to 8 is not.
        changed[i] = stat[i].shown && stat[i].shown != values[i];
        // Both halves are overwritten, so additions still waiting for CharCliFlushStats are
        // replaced by the new totals and that flush finds nothing to report for them.
        stat[i] = {values[i], values[i]};
    }
    // All are stored first: a window that hears one change reads the others as they now are.
    for (unsigned i = 0; i < CHAR_STATS; ++i)
        if (changed[i]) BroadcastValue(UI_MSG_CHAR_STAT_CHANGED, i);
}

// Steps at 11 and 16: an input of 10 gives 5, 11 to 15 give 10, and 16 or more gives 15.
unsigned CharCliStatTier(uint32_t stat9Tier) {
    return stat9Tier < 11 ? 5 : stat9Tier < 16 ? 10 : 15;
}

// Runs as the callback queued by CharCliOnStatAdd and publishes the sum of the additions made
// since. Additions that cancel out, such as +50 and -50, leave value equal to shown and are not
// reported.
void CharCliFlushStats() {
    CharCliContext* c = CharCliContextGet();
    ASSERT(c->pendingStat == 1);
    // Cleared before the broadcasts, so an addition made while a window reacts can queue a flush
    // of its own.
    --c->pendingStat;
    unsigned changed[CHAR_STATS];
    unsigned count = 0;
    for (unsigned i = 0; i < CHAR_STATS; ++i) {
        if (c->stat[i].value == c->stat[i].shown) continue;
        c->stat[i].shown = c->stat[i].value;
        changed[count++] = i;
    }
    // A second pass, so that the shown values are all up to date before the first listener runs.
    for (unsigned i = 0; i < count; ++i) {
        BroadcastValue(UI_MSG_CHAR_STAT_CHANGED, changed[i]);
        if (changed[i] == 9)
            CommCliShowCodedText(CHAT_CHANNEL_NOTICES,
                                 TextEncode(TEXT_STAT9_TIER, 1, c->stat9Tier, 2, CharCliStatTier(c->stat9Tier), 0));
    }
}

// The running value changes at once, but getters keep returning the old shown value until the
// flush.
void CharCliOnStatAdd(uint32_t stat, int32_t amount) {
    if (stat >= CHAR_STATS) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnStatAdd: statistic %u", stat);
        return;
    }
    CharCliContext* c = CharCliContextGet();
    // Unsigned addition wraps, which makes a negative amount subtract: 100 plus -30 gives 70.
    c->stat[stat].value += (uint32_t)amount;
    AgentId agent = CharCliAgentGetControlled();
    // Effects are queued for each addition separately, not for the flushed sum. Without a
    // controlled agent, or with a negative amount, the value still changes but no effect appears.
    if (agent && amount >= 0) {
        switch (stat) {
        case 0: AvCharQueueEffect4(agent, (uint32_t)amount); break;
        case 1: AvCharQueueEffect5(agent, 0, (uint32_t)amount); break;
        case 3: AvCharQueueEffect5(agent, 1, (uint32_t)amount); break;
        case 5: AvCharQueueEffect5(agent, 3, (uint32_t)amount); break;
        case 11: AvCharQueueEffect5(agent, 2, (uint32_t)amount); break;
        default: break;
        }
    }
    // One queued flush serves any number of additions; queuing a second would break the assertion
    // in CharCliFlushStats.
    if (c->pendingStat) return;
    c->pendingStat = 1;
    AvQueueCallback(CharCliFlushStats);
}

uint32_t CharCliGetFactionPoints(unsigned faction) {
    ASSERT(faction < CHAR_FACTIONS);
    return CharCliContextGet()->factionPoints[faction];
}

// Each faction has its own message code, and the message carries no payload: a listener fetches
// the number with CharCliGetFactionPoints, which is why it is stored first.
void CharCliOnFactionPoints(unsigned faction, uint32_t value) {
    static constexpr unsigned kCodes[CHAR_FACTIONS] = {UI_MSG_FACTION_POINTS_0, UI_MSG_FACTION_POINTS_1,
                                                       UI_MSG_FACTION_POINTS_2, UI_MSG_FACTION_POINTS_3};
    ASSERT(faction < CHAR_FACTIONS);
    CharCliContextGet()->factionPoints[faction] = value;
    FrameBroadcastMsg(kCodes[faction], nullptr, nullptr);
}

uint32_t CharCliGetEquipDisplayFlags() {
    return CharCliContextGet()->equipDisplayFlags;
}

bool CharCliTestEquipDisplayFlag(unsigned bit) {
    ASSERT(bit < CHAR_STATS_VIS);
    return (CharCliContextGet()->equipDisplayFlags >> bit) & 1;
}

void CharCliOnEquipDisplayFlags(uint32_t bits, uint32_t mask) {
    CharCliContext* c = CharCliContextGet();
    // Bits under the mask are replaced and the others kept. With flags 0x0F, mask 0x05 and bits
    // 0x04, the kept part is 0x0A and the result 0x0E.
    c->equipDisplayFlags = bits | (c->equipDisplayFlags & ~mask);
    // Listeners get the mask and then the complete new flags, not just the bits that came in.
    const uint32_t msg[2] = {mask, c->equipDisplayFlags};
    FrameBroadcastMsg(UI_MSG_EQUIP_DISPLAY_FLAGS, msg, nullptr);
}

void CharCliOnTitle(uint32_t index, const uint32_t data[8], const char16_t* text1, const char16_t* text2) {
    // The index decides how far the array grows, so it is checked against the limit before
    // CharCliGrowTo.
    if (index >= CHAR_TITLE_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnTitle: title %u", index);
        return;
    }
    CharTitle* title = CharCliGrowTo(&CharCliContextGet()->titleArray, index);
    MemCopy(title->data, data, sizeof title->data);
    ReplaceText(&title->text1, text1);
    ReplaceText(&title->text2, text2);
    BroadcastValue(UI_MSG_TITLE_CHANGED, index);
}

// Updates only the value word of a title that already has its second text. It does not grow the
// array, so a value for an unknown title is dropped without a log line.
void CharCliOnTitleValue(uint32_t index, uint32_t value) {
    TArray<CharTitle>& titles = CharCliContextGet()->titleArray;
    if (index >= titles.Count() || !titles[index].text2) return;
    titles[index].data[1] = value;
    BroadcastValue(UI_MSG_TITLE_CHANGED, index);
}

// Start with the iterator at 0 and call until -1. Titles with value 0 are passed over: for values
// 0, 7, 0, 3 the calls return 1, 3 and then -1, leaving the iterator at 2, 4 and 4.
int CharCliTitleEnum(unsigned* iterator) {
    const TArray<CharTitle>& titles = CharCliContextGet()->titleArray;
    while (*iterator < titles.Count()) {
        unsigned index = (*iterator)++;
        if (titles[index].data[1]) return (int)index;
    }
    return -1;
}

// The result points into titleArray, so it should not be kept across anything that can grow or
// free that array.
const CharTitle* CharCliTitleGet(uint32_t index) {
    TArray<CharTitle>& titles = CharCliContextGet()->titleArray;
    return index < titles.Count() ? &titles[index] : nullptr;
}

// Unlike CharCliTitleGet, this does not answer null for an index outside the array: the caller
// must pass an index known to exist, such as one from CharCliTitleEnum.
const char16_t* CharCliTitleGetText1(uint32_t index) {
    return CharCliContextGet()->titleArray[index].text1;
}

const char16_t* CharCliTitleGetText2(uint32_t index) {
    return CharCliContextGet()->titleArray[index].text2;
}

uint32_t CharCliTitleGetValue(uint32_t index) {
    const TArray<CharTitle>& titles = CharCliContextGet()->titleArray;
    return index < titles.Count() ? titles[index].data[1] : 0;
}

// Nothing is broadcast for a track; the new data is seen at the next CharCliTitleTrackGet or
// CharCliTitleTrackGetText.
void CharCliOnTitleTrack(uint32_t index, uint32_t flags, uint32_t max, const char16_t* text) {
    if (index >= CHAR_TITLE_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnTitleTrack: track %u", index);
        return;
    }
    CharTitleTrack* track = CharCliGrowTo(&CharCliContextGet()->titleTrackArray, index);
    track->flags = flags;
    track->max = max;
    ReplaceText(&track->text, text);
}

const CharTitleTrack* CharCliTitleTrackGet(uint32_t index) {
    TArray<CharTitleTrack>& tracks = CharCliContextGet()->titleTrackArray;
    return index < tracks.Count() ? &tracks[index] : nullptr;
}

// Bit 0 of the flags marks a value counted in tenths: 125 is encoded as the parts 12 and 5, and
// without the bit as plain 125. The closing 0 ends the list of argument pairs.
const char16_t* CharCliFormatTenths(uint32_t flags, uint32_t value) {
    if (flags & 1) return TextEncode(TEXT_TENTHS, 1, value / 10, 2, value % 10, 0);
    return TextEncode(TEXT_NUMBER, 1, value, 0);
}

const char16_t* CharCliTitleTrackGetText(uint32_t index, bool second, bool compose) {
    const CharTitleTrack* track = &CharCliContextGet()->titleTrackArray[index];
    // Without compose the caller gets the track's own string, which the next CharCliOnTitleTrack
    // for this index frees.
    if (!compose) return track->text;
    const char16_t* number = CharCliFormatTenths(track->flags, track->max);
    return TextConcat(TextEncodeId(second ? TEXT_TRACK_FIRST : TEXT_TRACK_OTHER), TEXT_TRACK, 10, track->text, 11,
                      number, 0);
}

void CharCliOnPlayerTitleValue(uint32_t playerId, uint32_t value) {
    // The id becomes an array index, so it is checked before playerArray may grow to reach it.
    if (!CharCliCheckPlayer("CharCliOnPlayerTitleValue", playerId)) return;
    CharCliGrowTo(&CharCliContextGet()->playerArray, playerId)->titleValue = value;
    const uint32_t msg[2] = {playerId, value};
    FrameBroadcastMsg(UI_MSG_TITLE_VALUE, msg, nullptr);
}

void CharCliOnEffectSummary(uint32_t first, uint32_t second) {
    CharCliContext* c = CharCliContextGet();
    c->effectSummary[0] = first;
    c->effectSummary[1] = second;
    FrameBroadcastMsg(UI_MSG_EFFECT_SUMMARY, c->effectSummary, nullptr);
}

uint32_t CharCliGetEffectSummary(unsigned index) {
    ASSERT(index < 2);
    return CharCliContextGet()->effectSummary[index];
}

void CharCliOnValueFifths(uint32_t value, uint32_t tag) {
    // The quotient is sent as the bits of a float in an integer word, so 7 arrives as 1.4 once the
    // receiver converts the bits back. The tag goes first, the reverse of the parameters.
    const uint32_t msg[2] = {tag, std::bit_cast<uint32_t>((float)value / 5)};
    FrameBroadcastMsg(UI_MSG_CHAR_VALUE_FIFTHS, msg, nullptr);
}

void CharCliOnAcctNameData(const char16_t* name, const uint32_t values[CHAR_ACCT_NAME_VALUES]) {
    CharCliContext* c = CharCliContextGet();
    // Only the first data is accepted; later changes come through CharCliOnAcctNameText and
    // CharCliOnAcctNameValues, which in turn need this object to exist.
    if (c->acctNameData) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAcctNameData: the account name data exists");
        return;
    }
    CharAcctNameData* data = (CharAcctNameData*)ALLOCZERO(sizeof(CharAcctNameData));
    data->text = StrDup(name);
    // Both pointers share one allocation, so only text is ever freed.
    data->name = data->text;
    MemCopy(data->values, values, sizeof data->values);
    c->acctNameData = data;
    FrameBroadcastMsg(UI_MSG_ACCOUNT_NAME_DATA, data, nullptr);
}

void CharCliOnAcctNameText(const char16_t* name) {
    CharAcctNameData* data = CharCliContextGet()->acctNameData;
    if (!data) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAcctNameText: no account name data");
        return;
    }
    ReplaceText(&data->text, name);
    // The string that name pointed to has just been freed, so it must be set again before
    // listeners read it.
    data->name = data->text;
    FrameBroadcastMsg(UI_MSG_ACCOUNT_NAME_TEXT, data, nullptr);
}

void CharCliOnAcctNameValues(const uint32_t values[CHAR_ACCT_NAME_VALUES]) {
    CharAcctNameData* data = CharCliContextGet()->acctNameData;
    if (!data) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAcctNameValues: no account name data");
        return;
    }
    MemCopy(data->values, values, sizeof data->values);
    FrameBroadcastMsg(UI_MSG_ACCOUNT_NAME_VALUES, data, nullptr);
}

const CharAcctNameData* CharCliGetAccountData() {
    return CharCliContextGet()->acctNameData;
}

const char16_t* CharCliGetAcctName() {
    const CharAcctNameData* data = CharCliContextGet()->acctNameData;
    return data ? data->name : nullptr;
}

// Also releases the account name data.
void CharCliTitlesFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->titleArray.Count(); ++i) {
        MemFree(c->titleArray[i].text1);
        MemFree(c->titleArray[i].text2);
    }
    c->titleArray.Free();
    // The text goes before the structure that holds its pointer. Clearing the context pointer
    // afterwards lets CharCliOnAcctNameData accept new data.
    if (c->acctNameData) MemFree(c->acctNameData->text);
    MemFree(c->acctNameData);
    c->acctNameData = nullptr;
}

void CharCliTitleTracksFree(CharCliContext* c) {
    // The strings are reachable only through the elements, so they are freed before the array.
    for (unsigned i = 0; i < c->titleTrackArray.Count(); ++i)
        MemFree(c->titleTrackArray[i].text);
    c->titleTrackArray.Free();
}

// Handlers.

bool CharMsgOnAcctNameData(const void* record, void*) {
    // The name begins at word 1 and the values at word 17.
    CRecord msg(record);
    uint32_t values[CHAR_ACCT_NAME_VALUES];
    for (unsigned i = 0; i < CHAR_ACCT_NAME_VALUES; ++i)
        values[i] = msg.Word(17 + i);
    CharCliOnAcctNameData(msg.Text(1), values);
    return true;
}

bool CharMsgOnAcctNameText(const void* record, void*) {
    CharCliOnAcctNameText(CRecord(record).Text(1));
    return true;
}

bool CharMsgOnAcctNameValues(const void* record, void*) {
    CRecord msg(record);
    uint32_t values[CHAR_ACCT_NAME_VALUES];
    for (unsigned i = 0; i < CHAR_ACCT_NAME_VALUES; ++i)
        values[i] = msg.Word(1 + i);
    CharCliOnAcctNameValues(values);
    return true;
}

bool CharMsgOnValueFifths(const void* record, void*) {
    CRecord msg(record);
    CharCliOnValueFifths(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnStatsSet(const void* record, void*) {
    CRecord msg(record);
    uint32_t values[CHAR_STATS];
    for (unsigned i = 0; i < CHAR_STATS; ++i)
        values[i] = msg.Word(1 + i);
    CharCliOnStatsSet(values);
    return true;
}

// This handler and the next three differ only in the faction index, which comes from the message
// type and not from the record.
bool CharMsgOnFactionPoints0(const void* record, void*) {
    CharCliOnFactionPoints(0, CRecord(record).Word(1));
    return true;
}
bool CharMsgOnFactionPoints1(const void* record, void*) {
    CharCliOnFactionPoints(1, CRecord(record).Word(1));
    return true;
}
bool CharMsgOnFactionPoints2(const void* record, void*) {
    CharCliOnFactionPoints(2, CRecord(record).Word(1));
    return true;
}
bool CharMsgOnFactionPoints3(const void* record, void*) {
    CharCliOnFactionPoints(3, CRecord(record).Word(1));
    return true;
}

bool CharMsgOnStatAdd(const void* record, void*) {
    CRecord msg(record);
    CharCliOnStatAdd(msg.Word(1), (int32_t)msg.Word(2));
    return true;
}

bool CharMsgOnEquipDisplayFlags(const void* record, void*) {
    CRecord msg(record);
    // The record holds the mask before the bits, so the words are swapped for the call.
    CharCliOnEquipDisplayFlags(msg.Word(2), msg.Word(1));
    return true;
}

bool CharMsgOnTitleTrack(const void* record, void*) {
    CRecord msg(record);
    CharCliOnTitleTrack(msg.Word(1), msg.Word(2), msg.Word(3), msg.Text(4));
    return true;
}

bool CharMsgOnPlayerTitleValue(const void* record, void*) {
    CRecord msg(record);
    CharCliOnPlayerTitleValue(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnTitleValue(const void* record, void*) {
    CRecord msg(record);
    CharCliOnTitleValue(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnTitle(const void* record, void*) {
    // Word 1 is the index, words 2 to 9 the data, and the two texts begin at words 10 and 14.
    CRecord msg(record);
    uint32_t data[8];
    for (unsigned i = 0; i < 8; ++i)
        data[i] = msg.Word(2 + i);
    CharCliOnTitle(msg.Word(1), data, msg.Text(10), msg.Text(14));
    return true;
}

bool CharMsgOnEffectSummary(const void* record, void*) {
    CRecord msg(record);
    CharCliOnEffectSummary(msg.Word(1), msg.Word(2));
    return true;
}
