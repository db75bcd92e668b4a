// The quest log (the server's challenges), the mission log and the bit arrays of missions, unlocks and completions.
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"

namespace {

// Raised by CharCliOnQuestDetails once both detail texts are in. CharCliOnQuestDetail2 does
// nothing while it is down.
constexpr uint32_t CHAR_CHALLENGE_FLAG_DESC_FILLED = 1 << 0;
constexpr uint32_t CHAR_CHALLENGE_FLAG_MARKER = 1 << 1;
// The same bit value as CHAR_CHALLENGE_FLAG_MARKER, but kept in the flags of a mission entry, so
// the two never meet.
constexpr uint32_t MISSION_ENTRY_DONE = 1 << 1;
constexpr uint32_t REWARD_KIND = CharQuestCompleteMsg::REWARD_SIMPLE;
// Infinity in both coordinates stands for "no marker". Zero would not do, because (0, 0) passes
// MarkerValid as a point.
constexpr CharMapPoint kNoMarker = {INFINITY, INFINITY, 0, 0};
constexpr char16_t kEmpty[] = u"";
constexpr unsigned QUEST_BIT_LIMIT = 1u << 16;
// The first id that is refused: QuestValid lets 0 to 1451 through.
constexpr uint32_t QUEST_ID_LIMIT = 1452;

// Frees the five texts the entry owns but not the entry itself, whose pointers dangle afterwards.
// The caller has to remove the entry or free the array next.
void FreeChallenge(CharChallenge* quest) {
    for (char16_t* text : {quest->name, quest->desc, quest->text3, quest->detail1, quest->detail2})
        MemFree(text);
}

// The server's texts are decoded later by the windows: one the decoder could not take is kept empty.
void ReplaceText(char16_t** slot, const char16_t* text) {
    // The old text goes first, so the new one must not point into the slot's own string: it would
    // be read after being freed.
    MemFree(*slot);
    if (text && text[0] && !TextValidateCoded(text)) {
        LogMsgA(LOG_TYPE_ERROR, "Quest: a text that is not a coded string was dropped");
        text = u"";
    }
    *slot = StrDup(text);
}

// The log is searched by id and relies on the array staying sorted. Null means the quest is not
// held.
CharChallenge* QuestFind(uint32_t id) {
    return CharCliContextGet()->challengeSortArray.FindSorted(id, nullptr);
}

// The updates that name a quest the client does not hold are dropped.
CharChallenge* QuestCheck(const char* operation, uint32_t id) {
    CharChallenge* quest = QuestFind(id);
    if (!quest) LogMsgA(LOG_TYPE_ERROR, "%s: quest %u not held", operation, id);
    return quest;
}

// Returns the entry for the id, creating it at its sorted place if there is none. The pointer
// refers into the array, so it must not be kept across a later insertion or removal.
CharChallenge* QuestFindOrInsert(uint32_t id, bool* inserted) {
    TArray<CharChallenge>& quests = CharCliContextGet()->challengeSortArray;
    unsigned index;
    // On a miss, index receives the position where the id belongs, which InsertAt needs to keep
    // the order that FindSorted depends on.
    CharChallenge* quest = quests.FindSorted(id, &index);
    *inserted = !quest;
    if (quest) return quest;
    quest = quests.InsertAt(index);
    // The zeroing has to come before any text is set: ReplaceText frees whatever the slot holds,
    // and here that must be null instead of leftover memory.
    MemZero(quest, sizeof *quest);
    quest->id = id;
    quest->marker = kNoMarker;
    // MISSIONS, one past the last mission, means that no mission is known for the quest.
    quest->missionId = MISSIONS;
    return quest;
}

// The notice carries copies of the id, marker and mission. The flags are passed separately because
// CharCliOnQuestAddWithMarker sends those of the message, which can differ from the ones held.
void Broadcast(unsigned code, const CharChallenge* quest, uint32_t flags) {
    const CharQuestNotice notice = {quest->id, quest->marker, quest->missionId, flags};
    FrameBroadcastMsg(code, &notice, nullptr);
}

// Takes the three texts that come with an add message. The two details arrive separately and stay
// as they are.
void SetTexts(CharChallenge* quest, const char16_t* name, const char16_t* desc, const char16_t* text3) {
    ReplaceText(&quest->name, name);
    ReplaceText(&quest->desc, desc);
    ReplaceText(&quest->text3, text3);
}

// A marker is none (both coordinates infinite) or a point that the compass can place: one past every map would
// reach its frames as a position that is no number.
bool MarkerValid(const char* operation, uint32_t id, const CharMapPoint& marker, uint32_t mission) {
    // Both coordinates must be infinite: (INFINITY, 5) is neither none nor a point and is refused.
    const bool none = marker.x == INFINITY && marker.y == INFINITY;
    const bool point = std::fabs(marker.x) <= 1e9f && std::fabs(marker.y) <= 1e9f; // false for a NaN
    // Equality is allowed because a mission of MISSIONS means none.
    if (mission <= MISSIONS && (none || point)) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: quest %u mission %u", operation, id, mission);
    return false;
}

// Quest ids index the quest table of the content, which the windows' links name; the quest log shows the quest by its
// description, a coded string.
bool QuestValid(const char* operation, uint32_t id, const char16_t* desc) {
    // The description is read without a null check, so callers must pass a string, if only an
    // empty one, which is then refused.
    if (id < QUEST_ID_LIMIT && desc[0] && TextValidateCoded(desc)) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: quest %u (or its description)", operation, id);
    return false;
}

// Bits 0 to 65535 pass. A caller that gets false leaves its bit array untouched.
bool BitValid(const char* operation, uint32_t bit) {
    if (bit < QUEST_BIT_LIMIT) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: bit %u", operation, bit);
    return false;
}

// Notes none; count and list 0 without a reward; the mission notice adds the flags held and gained.
void BroadcastRewards(unsigned code, bool any, const uint32_t entry[4], uint32_t held, uint32_t gained) {
    // The payload and the reward entry live on the stack, so a receiver has to copy whatever it
    // wants to keep beyond the broadcast.
    const CharQuestCompleteMsg payload = {nullptr, any ? 1u : 0u, any ? entry : nullptr, held, gained};
    FrameBroadcastMsg(code, &payload, nullptr);
}

// Translates the two low bits of the message into the notice's flags: 3 gives primary and
// secondary together, and higher bits are ignored.
uint32_t GainedFlags(uint32_t flags) {
    return (flags & 1 ? CharQuestCompleteMsg::FLAG_PRIMARY : 0) |
           (flags & 2 ? CharQuestCompleteMsg::FLAG_SECONDARY : 0);
}

} // namespace

// The iterator is a position that the caller starts at 0. With quests 5 and 9 held, the calls
// return 5, 9 and then -1. Adding or removing a quest between calls shifts the positions, so one
// could be skipped or repeated.
int CharCliEnumQuests(unsigned* iterator) {
    const TArray<CharChallenge>& quests = CharCliContextGet()->challengeSortArray;
    if (*iterator >= quests.Count()) return -1;
    return (int)quests[(*iterator)++].id;
}

// Null if the quest is not held. The entry belongs to the log, and CharCliOnQuestRemove frees its
// texts.
const CharChallenge* CharCliGetQuest(uint32_t id) {
    return QuestFind(id);
}

// The quest windows ask only of listed quests.
void CharCliGetQuestInfo(uint32_t id, CharQuestInfo* info) {
    const CharChallenge* quest = QuestFind(id);
    ASSERT(quest);
    *info = {quest->name ? quest->name : kEmpty, quest->desc ? quest->desc : kEmpty, quest->flags};
}

// The details are filled in either way, and the result tells whether they have arrived. Go by the
// result, not by the texts: CharCliOnQuestAdd on a held quest lowers the flag but leaves the
// former details in place.
bool CharCliGetQuestDetails(uint32_t id, CharQuestDetails* details) {
    const CharChallenge* quest = QuestFind(id);
    ASSERT(quest);
    *details = {quest->detail1 ? quest->detail1 : kEmpty, quest->detail2 ? quest->detail2 : kEmpty,
                quest->text3 ? quest->text3 : kEmpty, quest->questValue};
    return quest->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED;
}

// Each output pointer may be null. If the active id names no held quest, the outputs become 0, no
// marker and MISSIONS, and the result is false.
bool CharCliGetActiveQuest(uint32_t* id, CharMapPoint* marker, uint32_t* mission) {
    const CharChallenge* quest = QuestFind(CharCliContextGet()->activeChallenge);
    if (id) *id = quest ? quest->id : 0;
    if (marker) *marker = quest ? quest->marker : kNoMarker;
    if (mission) *mission = quest ? quest->missionId : MISSIONS;
    return quest != nullptr;
}

void CharCliClearActiveQuest() {
    // This value lies beyond QUEST_ID_LIMIT, so no quest accepted by QuestValid can match it and
    // CharCliGetActiveQuest reports none.
    CharCliContextGet()->activeChallenge = (uint32_t)-1;
    FrameBroadcastMsg(UI_MSG_QUEST_ACTIVE_CLEARED, nullptr, nullptr);
    CharMsgSendQuestClearActive();
}

// The choice takes effect locally at once, before the server is told. A quest without a marker
// becomes active without a marker notice.
void CharCliSetActiveQuest(uint32_t id) {
    CharChallenge* quest = QuestFind(id);
    ASSERT(quest); // the windows offer only listed quests
    CharCliContextGet()->activeChallenge = id;
    // One finite coordinate is enough to tell, since MarkerValid admits only pairs that are both
    // finite or both infinite.
    bool hasMarker = quest->marker.x != INFINITY || quest->marker.y != INFINITY;
    if (hasMarker) Broadcast(UI_MSG_QUEST_MARKER, quest, quest->flags);
    CharMsgSendQuestSetActive(id, hasMarker ? 0 : 1);
}

// Only sends the request: the log itself is left unchanged here.
void CharCliQuestLogAction(uint32_t id) {
    ASSERT(QuestFind(id));
    CharMsgSendQuestRequest(id);
}

void CharCliQuestRequestInfo(uint32_t id) {
    ASSERT(QuestFind(id));
    CharMsgSendQuestRequestAgain(id);
}

// Adds a quest without a marker, or overwrites one already held. Unlike
// CharCliOnQuestAddWithMarker, it does not make the quest active.
void CharCliOnQuestAdd(uint32_t id, uint32_t flags, const char16_t* name, const char16_t* desc, const char16_t* text3,
                       uint32_t questValue) {
    if (!QuestValid("CharCliOnQuestAdd", id, desc)) return;
    // This message brings no details, so a flag claiming that they are filled contradicts it and
    // the whole message is refused.
    if (flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnQuestAdd: quest %u flags %u", id, flags);
        return;
    }
    bool inserted;
    CharChallenge* quest = QuestFindOrInsert(id, &inserted);
    quest->flags = flags;
    SetTexts(quest, name, desc, text3);
    quest->questValue = questValue;
    // Needed for a quest that was already held: it may still have a marker and mission from an
    // earlier message.
    quest->marker = kNoMarker;
    quest->missionId = MISSIONS;
    Broadcast(UI_MSG_QUEST_ADDED, quest, quest->flags);
}

void CharCliOnQuestAddWithMarker(uint32_t id, const CharMapPoint& marker, uint32_t mission, uint32_t flags,
                                 const char16_t* name, const char16_t* desc, const char16_t* text3,
                                 uint32_t questValue) {
    if (!QuestValid("CharCliOnQuestAddWithMarker", id, desc) ||
        !MarkerValid("CharCliOnQuestAddWithMarker", id, marker, mission))
        return;
    bool inserted;
    CharChallenge* quest = QuestFindOrInsert(id, &inserted);
    // A quest already held keeps its flags, so details received earlier still count as filled.
    if (inserted) quest->flags = flags;
    SetTexts(quest, name, desc, text3);
    quest->marker = marker;
    quest->missionId = mission;
    quest->questValue = questValue;
    // Set before the broadcast, so a receiver that asks CharCliGetActiveQuest already gets this
    // quest.
    CharCliContextGet()->activeChallenge = id;
    Broadcast(UI_MSG_QUEST_ADDED, quest, flags);
}

// Completes a held quest with its two detail texts. The raised flag also opens the way for later
// changes through CharCliOnQuestDetail2.
void CharCliOnQuestDetails(uint32_t id, const char16_t* detail1, const char16_t* detail2) {
    CharChallenge* quest = QuestCheck("CharCliOnQuestDetails", id);
    if (!quest) return;
    quest->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
    ReplaceText(&quest->detail1, detail1);
    ReplaceText(&quest->detail2, detail2);
    Broadcast(UI_MSG_QUEST_TASK_UPDATE, quest, quest->flags);
}

void CharCliOnQuestDetail2(uint32_t id, const char16_t* text) {
    CharChallenge* quest = QuestCheck("CharCliOnQuestDetail2", id);
    // A second detail alone is accepted only after the full pair, otherwise the quest would show
    // one detail and lack the other.
    if (!quest || !(quest->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)) return;
    ReplaceText(&quest->detail2, text);
    Broadcast(UI_MSG_QUEST_TASK_UPDATE, quest, quest->flags);
}

// Besides storing the position, this raises the marker flag, which CharCliOnQuestMarkerMove and
// CharCliOnQuestActivate leave alone.
void CharCliOnQuestMarker(uint32_t id, const CharMapPoint& marker, uint32_t mission) {
    CharChallenge* quest = QuestCheck("CharCliOnQuestMarker", id);
    if (!quest || !MarkerValid("CharCliOnQuestMarker", id, marker, mission)) return;
    quest->flags |= CHAR_CHALLENGE_FLAG_MARKER;
    quest->marker = marker;
    quest->missionId = mission;
    Broadcast(UI_MSG_QUEST_CHALLENGE_UPDATE, quest, quest->flags);
}

void CharCliOnQuestMarkerMove(uint32_t id, const CharMapPoint& marker, uint32_t mission) {
    CharChallenge* quest = QuestCheck("CharCliOnQuestMarkerMove", id);
    if (!quest || !MarkerValid("CharCliOnQuestMarkerMove", id, marker, mission)) return;
    quest->marker = marker;
    quest->missionId = mission;
    // The new position is stored for every held quest, but only a move of the active one is
    // announced.
    if (id == CharCliContextGet()->activeChallenge) Broadcast(UI_MSG_QUEST_MARKER, quest, quest->flags);
}

// Makes a held quest the active one and updates its marker in the same step. An unknown quest or a
// bad marker leaves the former active quest in place.
void CharCliOnQuestActivate(uint32_t id, const CharMapPoint& marker, uint32_t mission) {
    CharChallenge* quest = QuestCheck("CharCliOnQuestActivate", id);
    if (!quest || !MarkerValid("CharCliOnQuestActivate", id, marker, mission)) return;
    quest->marker = marker;
    quest->missionId = mission;
    CharCliContextGet()->activeChallenge = id;
    Broadcast(UI_MSG_QUEST_CHANGED, quest, quest->flags);
}

void CharCliOnQuestRemove(uint32_t id) {
    CharCliContext* c = CharCliContextGet();
    unsigned index;
    if (CharChallenge* quest = c->challengeSortArray.FindSorted(id, &index)) {
        // The texts must be freed while the entry still exists, since deleting it loses the
        // pointers. DeleteOrdered then keeps the rest sorted for FindSorted.
        FreeChallenge(quest);
        c->challengeSortArray.DeleteOrdered(index);
    }
    if (c->activeChallenge == id) c->activeChallenge = 0;
    // Sent even if the quest was not held. The id itself travels as the pointer value, so quest 12
    // arrives as the pointer 12 and must not be dereferenced.
    FrameBroadcastMsg(UI_MSG_QUEST_REMOVED, (const void*)(uintptr_t)id, nullptr);
}

void CharCliOnQuestComplete(uint32_t id) {
    if (!BitValid("CharCliOnQuestComplete", id)) return;
    // The bit is set before the removal, so receivers of the removal notice already find the quest
    // completed. An id that BitValid refuses leaves the quest in the log.
    BitArraySetBit(&CharCliContextGet()->challengeCompleteBits, id);
    CharCliOnQuestRemove(id);
}

void CharCliOnQuestCompleteBits(unsigned bytes, const void* data) {
    CharCliContextGet()->challengeCompleteBits.SetBytes(data, bytes);
}

// Shared by the plain and the bonus notice, which differ only in the code.
void CharCliOnQuestCompleteNotice(unsigned code, uint32_t a, uint32_t b, uint32_t c) {
    // The last two values swap places: 10, 20, 30 from the message become kind, 10, 30, 20 in the
    // entry.
    const uint32_t entry[4] = {REWARD_KIND, a, c, b};
    BroadcastRewards(code, a || b || c, entry, 0, 0);
}

void CharCliOnMissionCompleteNotice(uint32_t flags1, uint32_t flags2, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t entry[4] = {REWARD_KIND, a, c, b};
    // The first flags are those gained and the second those already held: flags1 = 2 with flags2 =
    // 1 reports primary as held and secondary as gained. Here b alone does not count as a reward.
    BroadcastRewards(UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL, a || c, entry, GainedFlags(flags2), GainedFlags(flags1));
}

// Rewards pile up here, one per message, until CharCliOnMissionMedalNotice hands them out
// together, so they have to arrive before that notice.
void CharCliOnMissionReward(const uint32_t values[4]) {
    CharReward reward;
    MemCopy(reward.words, values, sizeof reward.words);
    CharCliContextGet()->accumMissionRewards.Add(reward);
}

void CharCliOnMissionMedalNotice(uint32_t a, const char16_t* text) {
    TArray<CharReward>& rewards = CharCliContextGet()->accumMissionRewards;
    // The notice points straight into the accumulated array. When it is empty there is no first
    // element to point at, hence the null.
    const CharQuestCompleteMsg payload = {text, rewards.Count(), rewards.Count() ? rewards[0].words : nullptr, a, 0};
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, &payload, nullptr);
    // Emptied only after the broadcast, which still reads the array. The next mission then starts
    // with no rewards.
    rewards.Trunc(0);
}

// Works like CharCliEnumQuests, for the keys of the mission log: start at 0 and stop at -1.
int CharCliQuestEnumNext(unsigned* iterator) {
    const TArray<CharMissionEntry>& entries = CharCliContextGet()->missionEntrySortArray;
    if (*iterator >= entries.Count()) return -1;
    return (int)entries[(*iterator)++].key;
}

const CharMissionEntry* CharCliGetMissionEntry(uint32_t key) {
    return CharCliContextGet()->missionEntrySortArray.FindSorted(key, nullptr);
}

void CharCliOnMissionEntry(uint32_t key, uint32_t value, const char16_t* text) {
    TArray<CharMissionEntry>& entries = CharCliContextGet()->missionEntrySortArray;
    unsigned index;
    // The first entry for a key wins and a repeat is dropped without a notice. Changes to its text
    // go through CharCliOnMissionEntryText.
    if (entries.FindSorted(key, &index)) return;
    *entries.InsertAt(index) = {key, StrDup(text), value};
    struct {
        uint32_t key;
        const char16_t* text;
        uint32_t value;
    } payload = {key, text, value};
    FrameBroadcastMsg(UI_MSG_MISSION_ENTRY_UPDATE, &payload, nullptr);
}

void CharCliOnMissionEntryDone(uint32_t key) {
    CharMissionEntry* entry = CharCliContextGet()->missionEntrySortArray.FindSorted(key, nullptr);
    if (!entry) return;
    // The entry stays in the log and is merely marked, so enumeration still returns it.
    entry->flags |= MISSION_ENTRY_DONE;
    FrameBroadcastMsg(UI_MSG_MISSION_ENTRY_DONE, &key, nullptr);
}

void CharCliOnMissionEntryText(uint32_t key, const char16_t* text) {
    CharMissionEntry* entry = CharCliContextGet()->missionEntrySortArray.FindSorted(key, nullptr);
    if (!entry) return;
    // A text that is not a coded string is stored as empty by ReplaceText, so the handler needs no
    // check of its own.
    ReplaceText(&entry->text, text);
    FrameBroadcastMsg(UI_MSG_MISSION_ENTRY_TEXT, &key, nullptr);
}

// The four arrays form two pairs, and second picks the later one. In a pair the first array counts
// 2 and the second 1, giving 0 to 3: a bit set only in the first array yields 2.
unsigned CharCliGetMissionLevel(uint32_t mission, bool second) {
    const TBitArray* bits = CharCliContextGet()->missionBits + (second ? 2 : 0);
    return (BitArrayTestBit(&bits[0], mission) ? 2 : 0) | (BitArrayTestBit(&bits[1], mission) ? 1 : 0);
}

const TBitArray* CharCliGetMissionBits(unsigned array) {
    ASSERT(array < 4);
    return &CharCliContextGet()->missionBits[array];
}
const TBitArray* CharCliGetUnlockBits() {
    return &CharCliContextGet()->unlockBits;
}
const TBitArray* CharCliGetCompletionBits() {
    return &CharCliContextGet()->completionBits;
}
const TBitArray* CharCliGetQuestCompleteBits() {
    return &CharCliContextGet()->challengeCompleteBits;
}

// The first four blocks fill the mission arrays and the fifth the unlocks. One notice follows
// after all five, so no receiver sees a mixture of old and new bits.
void CharCliOnMissionBits(const unsigned bytes[5], const void* const data[5]) {
    CharCliContext* c = CharCliContextGet();
    for (unsigned i = 0; i < 4; ++i)
        c->missionBits[i].SetBytes(data[i], bytes[i]);
    c->unlockBits.SetBytes(data[4], bytes[4]);
    FrameBroadcastMsg(UI_MSG_MISSION_BITS_CHANGED, nullptr, nullptr);
}

// Bit 2 of the flags picks the pair, and bits 0 and 1 give the new state of its two arrays. Flags
// 5 sets the mission in missionBits[2] and clears it in missionBits[3]. Note the weights in
// CharCliGetMissionLevel: flags 1 reads back as level 2, and flags 2 as level 1.
void CharCliOnMissionBit(uint32_t mission, uint32_t flags) {
    TBitArray* pair = CharCliContextGet()->missionBits + (flags & 4 ? 2 : 0);
    for (unsigned i = 0; i < 2; ++i) {
        if (flags & (1u << i))
            BitArraySetBit(&pair[i], mission);
        else
            BitArrayClearBit(&pair[i], mission);
    }
    FrameBroadcastMsg(UI_MSG_MISSION_BITS_CHANGED, nullptr, nullptr);
}

void CharCliOnUnlockBit(uint32_t bit, uint32_t value) {
    BitArraySetBit(&CharCliContextGet()->unlockBits, bit);
    // The value is only passed on to the receivers, while the bit alone is kept.
    const uint32_t msg[2] = {bit, value};
    FrameBroadcastMsg(UI_MSG_UNLOCK_BIT_SET, msg, nullptr);
}

void CharCliOnCompletionBits(unsigned bytes, const void* data) {
    CharCliContextGet()->completionBits.SetBytes(data, bytes);
}

// Records one completion and announces it with exactly one reward entry, even if both amounts are
// 0.
void CharCliOnCompletionBit(uint32_t bit, uint32_t a, uint32_t b) {
    if (!BitValid("CharCliOnCompletionBit", bit)) return;
    BitArraySetBit(&CharCliContextGet()->completionBits, bit);
    const uint32_t entry[4] = {REWARD_KIND, a, 0, b};
    const CharQuestCompleteMsg payload = {nullptr, 1, entry, 0, 0};
    FrameBroadcastMsg(UI_MSG_QUEST_COMPLETE_UNLOCK, &payload, nullptr);
}

// Frees the quests with their texts, the mission log and any rewards not yet handed out. The texts
// go before the array, which is the only way to reach them.
void CharCliQuestsFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->challengeSortArray.Count(); ++i)
        FreeChallenge(&c->challengeSortArray[i]);
    c->challengeSortArray.Free();
    c->activeChallenge = 0;
    CharCliMissionEntriesFree(c);
    c->accumMissionRewards.Free();
}

void CharCliMissionEntriesFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->missionEntrySortArray.Count(); ++i)
        MemFree(c->missionEntrySortArray[i].text);
    c->missionEntrySortArray.Free();
}

// Handlers.

static CharMapPoint ReadPoint(const CRecord& msg, unsigned index) {
    return {msg.Float(index), msg.Float(index + 1), msg.Word(index + 2), 0};
}

// 72: quest, point, plane, mission, flags, name, description, text, second mission.
bool CharMsgOnQuestAddWithMarker(const void* record, void*) {
    CRecord msg(record);
    // The texts start four words apart, which leaves eight UTF-16 units for each.
    CharCliOnQuestAddWithMarker(msg.Word(1), ReadPoint(msg, 2), msg.Word(5), msg.Word(6), msg.Text(7), msg.Text(11),
                                msg.Text(15), msg.Word(19));
    return true;
}

// Like the other handlers here, it returns true even if the update was refused.
bool CharMsgOnQuestComplete(const void* record, void*) {
    CharCliOnQuestComplete(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnQuestCompleteBits(const void* record, void*) {
    CRecord msg(record);
    // The record counts words while SetBytes takes bytes: a count of 3 becomes 12 bytes.
    CharCliOnQuestCompleteBits(4 * msg.Word(1), msg.Bytes(2));
    return true;
}

bool CharMsgOnQuestDetails(const void* record, void*) {
    CRecord msg(record);
    // The first detail occupies words 2 to 65, that is 128 UTF-16 units, and the second starts
    // right behind it.
    CharCliOnQuestDetails(msg.Word(1), msg.Text(2), msg.Text(66));
    return true;
}

bool CharMsgOnQuestMarker(const void* record, void*) {
    CRecord msg(record);
    CharCliOnQuestMarker(msg.Word(1), ReadPoint(msg, 2), msg.Word(5));
    return true;
}

bool CharMsgOnQuestCompleteNotice(const void* record, void*) {
    CRecord msg(record);
    CharCliOnQuestCompleteNotice(UI_MSG_QUEST_COMPLETE, msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

// 79: quest, flags, name, description, text, value.
bool CharMsgOnQuestAdd(const void* record, void*) {
    CRecord msg(record);
    CharCliOnQuestAdd(msg.Word(1), msg.Word(2), msg.Text(3), msg.Text(7), msg.Text(11), msg.Word(15));
    return true;
}

bool CharMsgOnQuestMarkerMove(const void* record, void*) {
    CRecord msg(record);
    CharCliOnQuestMarkerMove(msg.Word(1), ReadPoint(msg, 2), msg.Word(5));
    return true;
}

bool CharMsgOnQuestRemove(const void* record, void*) {
    CharCliOnQuestRemove(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnQuestActivate(const void* record, void*) {
    CRecord msg(record);
    CharCliOnQuestActivate(msg.Word(1), ReadPoint(msg, 2), msg.Word(5));
    return true;
}

bool CharMsgOnQuestDetail2(const void* record, void*) {
    CRecord msg(record);
    CharCliOnQuestDetail2(msg.Word(1), msg.Text(2));
    return true;
}

bool CharMsgOnQuestBonusNotice(const void* record, void*) {
    CRecord msg(record);
    CharCliOnQuestCompleteNotice(UI_MSG_QUEST_COMPLETE_BONUS, msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

// 147: five word arrays of at most 32.
bool CharMsgOnMissionBits(const void* record, void*) {
    CRecord msg(record);
    unsigned bytes[5];
    const void* data[5];
    for (unsigned i = 0; i < 5; ++i) {
        // Each array takes 33 words, its count and then room for 32 data words, whatever the count
        // says. The counts are thus at words 1, 34, 67, 100 and 133.
        bytes[i] = 4 * msg.Word(1 + 33 * i);
        data[i] = msg.Bytes(2 + 33 * i);
    }
    CharCliOnMissionBits(bytes, data);
    return true;
}

bool CharMsgOnMissionBit(const void* record, void*) {
    CRecord msg(record);
    CharCliOnMissionBit(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnMissionCompleteNotice(const void* record, void*) {
    CRecord msg(record);
    CharCliOnMissionCompleteNotice(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4), msg.Word(5));
    return true;
}

bool CharMsgOnMissionMedalNotice(const void* record, void*) {
    CRecord msg(record);
    CharCliOnMissionMedalNotice(msg.Word(1), msg.Text(2));
    return true;
}

bool CharMsgOnMissionReward(const void* record, void*) {
    CRecord msg(record);
    const uint32_t values[4] = {msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4)};
    CharCliOnMissionReward(values);
    return true;
}

bool CharMsgOnUnlockBit(const void* record, void*) {
    CRecord msg(record);
    CharCliOnUnlockBit(msg.Word(1), msg.Word(2));
    return true;
}

// The tracker nests the entry's text in its own as a coded parameter.
bool CharMsgOnMissionEntry(const void* record, void*) {
    CRecord msg(record);
    const char16_t* text = msg.Text(3);
    // The check is made here because CharCliOnMissionEntry copies the text as it comes, without
    // going through ReplaceText. The entry is still added, only with an empty text.
    if (!CharCliCheckCoded("CharCliOnMissionEntry", text)) text = u"";
    CharCliOnMissionEntry(msg.Word(1), msg.Word(2), text);
    return true;
}

bool CharMsgOnMissionEntryDone(const void* record, void*) {
    CharCliOnMissionEntryDone(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnMissionEntryText(const void* record, void*) {
    CRecord msg(record);
    CharCliOnMissionEntryText(msg.Word(1), msg.Text(2));
    return true;
}

bool CharMsgOnCompletionBits(const void* record, void*) {
    CRecord msg(record);
    CharCliOnCompletionBits(4 * msg.Word(1), msg.Bytes(2));
    return true;
}

bool CharMsgOnCompletionBit(const void* record, void*) {
    CRecord msg(record);
    CharCliOnCompletionBit(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}
