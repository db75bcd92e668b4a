// The account context and the account messages of the game server. Every value the server sends is checked here:
// a bad one logs one Error line and the message is dropped, the connection stays.
#include <algorithm>
#include <initializer_list>
#include <new>

#include "Account/Cli/AccountCliLocal.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"
#include "Item/Cli/ItemCli.h"

namespace {

// Applies the game server's account messages to one context kept in a property slot and tells the
// UI what changed. A handler reads its fields from word 1 of the record on, changes timers or
// unlock bits, then broadcasts, so a receiver that reads the context back finds the change in
// place. PvP unlocks have two sets: stage messages collect into the staged set, a commit makes it
// the live one, and single set and remove messages edit the live set directly. Each handler
// returns true, also when it drops a value.
constexpr unsigned kNoticeThresholds[] = {2700, 1800, 600, 300, 60, 30};

// The index counts 32-bit words from the start of the record, with no check against its length.
// Values are little-endian in the message whatever the host's order.
uint32_t Word(const void* record, unsigned index) {
    return ReadLe32((const uint8_t*)record + 4 * index);
}

// The word count is not passed on, so receivers must know it from the message id. The words live
// in a temporary array that ends with this call: a receiver that needs them later must copy them.
void Broadcast(unsigned msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(msgId, words.begin(), nullptr);
}

void UnlockSetFree(AccountUnlockSet* set) {
    set->pool.Free();
    set->entries.Free();
    set->bits.Free();
}

// Copies raw bytes, so T must be trivially copyable. The values must not lie inside the target
// array, because SetCount may move its storage before they are read.
template <typename T> void Append(TArray<T>* array, const T* values, unsigned count) {
    unsigned at = array->Count();
    array->SetCount(at + count);
    MemCopy(array->Ptr() + at, values, (size_t)count * sizeof(T));
}

// The source's elements replace the target's; the source is left empty.
template <typename T> void ArrayMove(TArray<T>* dst, TArray<T>* src) {
    // With the target emptied first, the elements keep their indices. The commit relies on this:
    // an entry's start still points at its own words once the pool has moved.
    dst->Free();
    Append(dst, src->Ptr(), src->Count());
    src->Free();
}

unsigned Now(const AccountCliContext* c) {
    return c->clock ? c->clock() : TimeGetSeconds();
}

// Timer 0 is the running one and ends at the earlier of end1 and end2. A later timer is still
// waiting, so it has its whole span1 left, cut only by end2: at now 1000 with span1 600, an end2
// of 1400 gives 400 and an end2 of 2000 gives 600. Ends are compared before subtracting, since the
// unsigned difference would wrap for a past end.
unsigned Remaining(const AccountCliContext* c, unsigned index, unsigned now) {
    const AccountPromotionTimer& t = c->timers[index];
    if (!index) {
        unsigned end = t.end1 < t.end2 ? t.end1 : t.end2;
        return end > now ? end - now : 0;
    }
    if (t.end2 <= now) return 0;
    unsigned left = t.end2 - now;
    return left < t.span1 ? left : t.span1;
}

// A linear search, because the array's order carries meaning (index 0 is the running timer) and
// cannot be sorted by key.
int FindTimer(const AccountCliContext* c, unsigned key) {
    for (unsigned i = 0; i < c->timers.Count(); ++i)
        if (c->timers[i].key == key) return (int)i;
    return -1;
}

// ACCOUNT_PROMOTIONS itself must be refused too: AccountCliPromotionGetFirst returns it for no
// timer.
bool CheckKey(const char* operation, unsigned key) {
    if (key < ACCOUNT_PROMOTIONS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: promotion key %u is not below %u", operation, key, ACCOUNT_PROMOTIONS);
    return false;
}

bool CheckUnlock(const char* operation, unsigned unlockIndex) {
    if (unlockIndex < ITEM_PVP_UNLOCK_COUNT) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: PvP unlock %u is not below %u", operation, unlockIndex, ITEM_PVP_UNLOCK_COUNT);
    return false;
}

// Skill 0 is none: the skill lists add only skills.
bool CheckSkill(const char* operation, unsigned skill) {
    if (skill && skill < SKILLS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: skill %u is not from 1 below %u", operation, skill, SKILLS);
    return false;
}

// Writes the server's data words for one unlock into the live set. Bits and entries must agree: a
// set bit has an entry, and the entry locates its words in the shared pool.
void UnlockStore(AccountCliContext* c, unsigned unlockIndex, bool quiet, unsigned count, const uint32_t* words) {
    AccountUnlockSet& live = c->pvpUnlocks;
    BitArraySetBit(&live.bits, unlockIndex);
    unsigned at;
    AccountUnlockEntry* entry = live.entries.FindSorted(unlockIndex, &at);
    // The same number of words is overwritten in place. Otherwise the new words go to the end of
    // the pool and the entry is repointed: with 10 words in the pool, an entry of 2 words at 4
    // that now needs 3 gets start 10. The old words stay where they are, so no other entry's start
    // shifts.
    if (entry && entry->count == count) {
        MemCopy(live.pool.Ptr() + entry->start, words, count * sizeof(uint32_t));
    } else {
        if (!entry) {
            // On a miss, FindSorted leaves in at the place that keeps the entries ordered by
            // unlockIndex, which later searches depend on.
            entry = live.entries.InsertAt(at);
            entry->unlockIndex = unlockIndex;
        }
        // Must be read before Append, while the count is still the index of the first new word.
        entry->start = live.pool.Count();
        entry->count = count;
        Append(&live.pool, words, count);
    }
    if (quiet) return;
    AccountPvpUnlockMsg msg = {unlockIndex, nullptr, nullptr, 0};
    // Only now, after the store: the name is built from the words AccountCliUnlockGetData finds,
    // which are the new ones.
    AccountCliUnlockGetName(unlockIndex, 1, &msg.name, &msg.value);
    // The notice shows the unlock's picture: the model file the constant record's first word names.
    msg.firstWord = ConstItemPvpGetUnlock(unlockIndex)->fileId;
    // Only the notice is dropped here; the unlock is already stored.
    if (!msg.firstWord || msg.firstWord > FILE_ID_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "AccountCliUnlockStore: PvP unlock %u has no picture file (%u)", unlockIndex,
                msg.firstWord);
        return;
    }
    FrameBroadcastMsg(UI_MSG_PVP_ITEM_UNLOCKED, &msg, nullptr);
}

} // namespace

AccountCliContext* AccountCliContextGet() {
    return (AccountCliContext*)PropGet(PROP_SLOT_ACCOUNT);
}

// The memory is zeroed before the constructor runs in it. A null clock makes Now use the system
// time.
static void* AccountCliContextCreate() {
    AccountCliContext* c = new (ALLOCZERO(sizeof(AccountCliContext))) AccountCliContext();
    c->timers.SetGrowthStep(12);
    return c;
}

// The context was built with placement new, so its destructor is called by hand before the memory
// is freed. The template store is freed first, while the context still exists.
static void AccountCliContextDestroy(void* value) {
    AccountCliContext* c = (AccountCliContext*)value;
    if (!c) return;
    AccountCliTemplateStoreFree(&c->templates);
    c->~AccountCliContext();
    MemFree(c);
}

void AccountCliRegisterContext() {
    PropRegisterCreate(PROP_SLOT_ACCOUNT, AccountCliContextCreate);
    PropRegisterDestroy(PROP_SLOT_ACCOUNT, AccountCliContextDestroy);
}

#ifdef VANDREL_TEST_HOOKS
void AccountCliSetClockForTest(unsigned (*clock)()) {
    AccountCliContextGet()->clock = clock;
}

void AccountCliSetFeatureValueForTest(unsigned feature, uint32_t value) {
    TArray<uint32_t>& features = AccountCliContextGet()->features;
    // Fills the gap with zeros, the value a feature never set reads as. Feature 100 in an empty
    // array adds 101 elements.
    while (features.Count() <= feature)
        features.Add(0);
    features[feature] = value;
}
#endif

uint32_t AccountCliGetFeatureValue(unsigned feature) {
    const TArray<uint32_t>& features = AccountCliContextGet()->features;
    return feature < features.Count() ? features[feature] : 0;
}

// Only the timers and the staged set go. The live PvP unlocks, the account and skill bits and the
// committed flag outlast a map change.
void AccountCliReset() {
    AccountCliContext* c = AccountCliContextGet();
    c->timers.Free();
    UnlockSetFree(&c->staged);
}

unsigned AccountCliPromotionGetFirst() {
    AccountCliContext* c = AccountCliContextGet();
    return c->timers.Count() ? c->timers[0].key : ACCOUNT_PROMOTIONS;
}

// The pointer stays good across a commit, which refills this same array, but the bits behind it
// change with the messages.
const TBitArray* AccountCliGetPvpUnlockBits() {
    return &AccountCliContextGet()->pvpUnlocks.bits;
}

// Set by the commit alone: PvP unlocks that arrive singly do not count as loaded.
bool AccountCliPvpUnlocksLoaded() {
    return AccountCliContextGet()->flags & ACCOUNT_FLAG_PVP_UNLOCKS_COMMITTED;
}

const TBitArray* AccountCliGetSkillUnlockBits() {
    return &AccountCliContextGet()->skillUnlockBits;
}

const TBitArray* AccountCliGetAccountUnlockBits() {
    return &AccountCliContextGet()->accountUnlockBits;
}

// The words point into the live pool or the constant record. Pool pointers hold only until the
// next unlock message, which may move or free the pool. An override of 0 words still wins over the
// constant record, and on false the outputs are untouched.
bool AccountCliUnlockGetData(unsigned unlockIndex, unsigned* count, const uint32_t** words) {
    if (unlockIndex >= ITEM_PVP_UNLOCK_COUNT) return false;
    AccountUnlockSet& live = AccountCliContextGet()->pvpUnlocks;
    if (BitArrayTestBit(&live.bits, unlockIndex)) {
        if (const AccountUnlockEntry* entry = live.entries.FindSorted(unlockIndex, nullptr)) {
            *count = entry->count;
            *words = live.pool.Ptr() + entry->start;
            return true;
        }
    }
    const ItemPvpUnlock* record = ConstItemPvpGetUnlock(unlockIndex);
    *count = record->dataCount;
    *words = record->data;
    return true;
}

// The index must be below ITEM_PVP_UNLOCK_COUNT, since without data count and words would be
// unset.
void AccountCliUnlockGetName(unsigned unlockIndex, unsigned form, const CodedString** name, const CodedString** value) {
    unsigned count;
    const uint32_t* words;
    bool known = AccountCliUnlockGetData(unlockIndex, &count, &words);
    ASSERT(known);
    ItemCliGetPvpUnlockName(unlockIndex, form, count, words, name, value);
}

// Server messages ------------------------------------------------------------------------------------------------

bool CharMsgAccountUnlockCleared(const void* record, void*) {
    unsigned number = Word(record, 1);
    BitArrayClearBit(&AccountCliContextGet()->accountUnlockBits, number);
    Broadcast(UI_MSG_ACCOUNT_UNLOCK_CLEARED, {number});
    return true;
}

bool CharMsgAccountPvpUnlockRemove(const void* record, void*) {
    unsigned unlockIndex = Word(record, 1);
    AccountUnlockSet& live = AccountCliContextGet()->pvpUnlocks;
    if (!BitArrayTestBit(&live.bits, unlockIndex)) return true;
    unsigned at;
    // A set bit without an entry breaks the set's rule; it is logged and the set left as it is.
    if (!live.entries.FindSorted(unlockIndex, &at)) {
        LogMsgA(LOG_TYPE_ERROR, "AccountCliUnlockRemove: PvP unlock %u is set without its entry", unlockIndex);
        return true;
    }
    BitArrayClearBit(&live.bits, unlockIndex);
    // Keeps the remaining entries sorted for FindSorted. The removed words stay in the pool, so
    // the other starts remain right, and lookups fall back to the constant record.
    live.entries.DeleteOrdered(at);
    Broadcast(UI_MSG_PVP_ITEM_UNLOCK_REMOVED, {unlockIndex});
    return true;
}

bool CharMsgAccountSkillUnlockCleared(const void* record, void*) {
    unsigned skill = Word(record, 1);
    if (!CheckSkill("AccountCliSkillUnlockClear", skill)) return true;
    BitArrayClearBit(&AccountCliContextGet()->skillUnlockBits, skill);
    Broadcast(UI_MSG_SKILL_UNLOCK_CLEARED, {skill});
    return true;
}

bool CharMsgAccountTimerRemove(const void* record, void*) {
    AccountCliContext* c = AccountCliContextGet();
    unsigned key = Word(record, 1);
    if (!CheckKey("AccountCliPromotionRemove", key)) return true;
    int index = FindTimer(c, key);
    if (index < 0) return true;
    // Keeps the order, so when timer 0 goes, the next one moves up to index 0 and becomes the
    // running timer.
    c->timers.DeleteOrdered((unsigned)index);
    Broadcast(UI_MSG_ACCOUNT_TIMER_REMOVED, {key});
    if (!c->timers.Count()) return true;
    unsigned now = Now(c);
    AccountPromotionTimer& first = c->timers[0];
    // The span1 of a timer that moves up begins only now: at now 5000 with span1 900 it ends at
    // 5900. Its end2 is a fixed moment and does not move.
    first.end1 = now + first.span1;
    Broadcast(UI_MSG_ACCOUNT_TIMER_UPDATE, {first.key, first.span1, first.end2 - now, first.end2});
    return true;
}

bool CharMsgAccountTimerSet(const void* record, void*) {
    AccountCliContext* c = AccountCliContextGet();
    unsigned key = Word(record, 1), span1 = Word(record, 2), span2 = Word(record, 3);
    if (!CheckKey("AccountCliPromotionSet", key)) return true;
    int found = FindTimer(c, key);
    // A known key keeps its place in the order; a new one waits at the end.
    unsigned index = found < 0 ? c->timers.Add({}) : (unsigned)found;
    unsigned now = Now(c);
    // Taken after Add, which may move the array.
    AccountPromotionTimer& t = c->timers[index];
    t = {key, span1, now + span1, now + span2, 0};
    unsigned remaining = Remaining(c, index, now);
    // Marks the thresholds already passed, so that no notice is sent for them later. The table
    // descends, so the loop can stop at the first one not above remaining: 500 seconds set bits 0
    // to 2 (2700, 1800, 600), and 300 is the next to be noticed.
    for (unsigned i = 0; i < arrsize(kNoticeThresholds) && remaining < kNoticeThresholds[i]; ++i)
        t.noticeBits |= 1u << i;
    // Waiting timers are stored silently; the update describes only the running one.
    if (!index) Broadcast(UI_MSG_ACCOUNT_TIMER_UPDATE, {key, remaining, span2, t.end2});
    return true;
}

bool CharMsgAccountTimerShorten(const void* record, void*) {
    AccountCliContext* c = AccountCliContextGet();
    unsigned key = Word(record, 1), span = Word(record, 2);
    if (!CheckKey("AccountCliPromotionShorten", key)) return true;
    int index = FindTimer(c, key);
    if (index < 0) return true;
    unsigned now = Now(c);
    AccountPromotionTimer& t = c->timers[(unsigned)index];
    // Can only bring the end forward. At now 1000 with end1 1900, a span of 600 moves it to 1600,
    // while a span of 1000 would give 2000 and changes nothing.
    if (now + span < t.end1) {
        t.span1 = span;
        t.end1 = now + span;
    }
    unsigned remaining = Remaining(c, (unsigned)index, now);
    // Sends one notice for each threshold newly passed, and the bit keeps it from being sent
    // twice. A drop from 2000 to 500 seconds sends two, for 1800 and 600, both carrying 500. The
    // loop also runs when the span was not shortened, so time that simply elapsed counts as well.
    for (unsigned i = 0; i < arrsize(kNoticeThresholds); ++i) {
        if (t.noticeBits & (1u << i)) continue;
        if (remaining >= kNoticeThresholds[i]) break;
        t.noticeBits |= 1u << i;
        Broadcast(UI_MSG_ACCOUNT_TIMER_NOTICE, {key, remaining, 0});
    }
    return true;
}

// The payload points into the record itself and holds only as long as the record does.
bool CharMsgAccountServerText(const void* record, void*) {
    // The message layer terminates the text within its bound.
    FrameBroadcastMsg(UI_MSG_ACCOUNT_SERVER_TEXT, (const uint8_t*)record + 4, nullptr);
    return true;
}

// The notice's doll is the model file and composite geometry file the record names (0: none).
bool CharMsgAccountUnlockSet(const void* record, void*) {
    unsigned number = Word(record, 1);
    // Comes before the checks: a silent message or one with bad file ids still unlocks.
    BitArraySetBit(&AccountCliContextGet()->accountUnlockBits, number);
    // A nonzero word 5 asks for no notice.
    if (Word(record, 5)) return true;
    if (Word(record, 3) > FILE_ID_MAX || Word(record, 4) > FILE_ID_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "AccountCliUnlockSet: unlock %u names files %u and %u", number, Word(record, 3),
                Word(record, 4));
        return true;
    }
    Broadcast(UI_MSG_ACCOUNT_UNLOCK_NOTICE, {number, Word(record, 2), Word(record, 3), Word(record, 4)});
    return true;
}

// Replaces the whole array, so a bit absent from the message ends up clear. The count is in words:
// 3 means 12 bytes, starting after the count at byte 8.
static void ReplaceBits(TBitArray* bits, const void* record) {
    unsigned count = Word(record, 1); // bounded by the message layer
    bits->SetBytes((const uint8_t*)record + 8, count * 4);
    bits->DropTrailingZeroWords();
}

bool CharMsgAccountUnlocksLoaded(const void* record, void*) {
    ReplaceBits(&AccountCliContextGet()->accountUnlockBits, record);
    Broadcast(UI_MSG_ACCOUNT_UNLOCKS_LOADED, {});
    return true;
}

bool CharMsgAccountPvpUnlockSet(const void* record, void*) {
    unsigned unlockIndex = Word(record, 1);
    if (!CheckUnlock("AccountCliUnlockStore", unlockIndex)) return true;
    uint32_t words[64];
    unsigned count = Word(record, 3); // at most 64: the message layer refuses more
    for (unsigned i = 0; i < count && i < arrsize(words); ++i)
        words[i] = Word(record, 4 + i);
    // A nonzero word 2 makes the store quiet.
    UnlockStore(AccountCliContextGet(), unlockIndex, Word(record, 2) != 0, count, words);
    return true;
}

bool CharMsgAccountPvpUnlockStage(const void* record, void*) {
    unsigned unlockIndex = Word(record, 1);
    if (!CheckUnlock("AccountCliUnlockStage", unlockIndex)) return true;
    AccountUnlockSet& staged = AccountCliContextGet()->staged;
    unsigned count = Word(record, 2);
    BitArraySetBit(&staged.bits, unlockIndex);
    // The entry goes in before its words, while the pool's count is still their start: with 5
    // words staged, 2 more get start 5. Lookups do not see any of this until the commit.
    staged.entries.Add({unlockIndex, staged.pool.Count(), count});
    for (unsigned i = 0; i < count; ++i)
        staged.pool.Add(Word(record, 3 + i));
    return true;
}

bool CharMsgAccountPvpUnlocksCommit(const void*, void*) {
    AccountCliContext* c = AccountCliContextGet();
    // The whole live set is replaced, including unlocks that arrived singly before. Pool and
    // entries must move together, as the starts refer to this pool.
    ArrayMove(&c->pvpUnlocks.pool, &c->staged.pool);
    ArrayMove(&c->pvpUnlocks.entries, &c->staged.entries);
    ArrayMove<uint32_t>(&c->pvpUnlocks.bits, &c->staged.bits);
    // Lookups search the live entries by index; staged ones arrive in any order.
    AccountUnlockEntry* e = c->pvpUnlocks.entries.Ptr();
    // Sorting moves entries but not words, so each start stays right.
    std::sort(e, e + c->pvpUnlocks.entries.Count(),
              [](const AccountUnlockEntry& a, const AccountUnlockEntry& b) { return a.unlockIndex < b.unlockIndex; });
    // Set before the broadcast, so that receivers already find the unlocks loaded.
    c->flags |= ACCOUNT_FLAG_PVP_UNLOCKS_COMMITTED;
    Broadcast(UI_MSG_PVP_UNLOCKS_LOADED, {});
    return true;
}

bool CharMsgAccountSkillUnlocked(const void* record, void*) {
    unsigned skill = Word(record, 1);
    if (!CheckSkill("AccountCliSkillUnlock", skill)) return true;
    BitArraySetBit(&AccountCliContextGet()->skillUnlockBits, skill);
    Broadcast(UI_MSG_SKILL_UNLOCKED, {skill, Word(record, 2)});
    return true;
}

bool CharMsgAccountSkillUnlocksLoaded(const void* record, void*) {
    ReplaceBits(&AccountCliContextGet()->skillUnlockBits, record);
    Broadcast(UI_MSG_SKILL_UNLOCKS_LOADED, {});
    return true;
}
