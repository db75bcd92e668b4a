/*
 * Keeps one shared record per model file name, listing the model's animation sequences and action
 * points, and picks from it the sequence to play for an animation code and a set. AnimDataGet
 * finds or builds a record and hands the caller a reference, which AnimDataRelease gives back. The
 * cache holds one reference of its own, so a released record waits on an idle list until
 * AnimDataPurge drops it. Searches fill a table of choices inside the record, so later requests
 * skip them. The cache lives inside s_av->chars, which AnimDataShutdown destroys last.
 */
#include <algorithm>
#include <new>

#include "AgentView/AvChar.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

namespace IAgentView {

// Per code: sequence groups A and B, priority, flag, state bits, extra bits, kept bits, model flags.
const CharAnimation kCharAnimations[CHAR_ANIMATIONS] = {
    {{0x33E48DF5, SEQ_NONE}, 0x0, 0, 0, 0, 0, 0},         // 0
    {{0x33E48D3C, SEQ_NONE}, 0x0, 0, 0, 0, 0, 0},         // 1
    {{0x33E46F23, SEQ_NONE}, 0x0, 0, 0, 0, 0, 0},         // 2
    {{0x3712868A, SEQ_NONE}, 0x1, 0, 0, 0, 0x20, 0},      // 3
    {{0x372F7BDC, SEQ_NONE}, 0x10, 0, 0, 0, 0, 4},        // 4
    {{0x370D234D, 0x33E3FEA7}, 0x10, 0, 0, 0, 0, 4},      // 5
    {{0x33E46E31, SEQ_NONE}, 0x10, 0, 0, 0, 0, 4},        // 6
    {{0x37128598, SEQ_NONE}, 0x11, 0, 0, 0, 0x20, 4},     // 7
    {{0x31B7057B, SEQ_NONE}, 0x18, 0, 0, 0, 0, 4},        // 8
    {{0x372F7CCE, SEQ_NONE}, 0x18, 0, 0, 0, 0, 4},        // 9
    {{0x300025FB, SEQ_NONE}, 0x18, 0, 0, 0, 0, 4},        // 10
    {{0x370D243F, SEQ_NONE}, 0x18, 0, 0, 0, 0, 4},        // 11
    {{SEQ_NONE, SEQ_NONE}, 0x20, 0, 0x2, 0, 0, 4},        // 12
    {{SEQ_NONE, SEQ_NONE}, 0x20, 0, 0x2, 0, 0, 0},        // 13
    {{0x3001CE8E, SEQ_NONE}, 0x30, 0, 0, 0, 0, 4},        // 14
    {{0x30022D0D, SEQ_NONE}, 0x30, 0, 0, 0, 0, 4},        // 15
    {{0x33BBD495, SEQ_NONE}, 0x30, 0, 0, 0, 0, 4},        // 16
    {{0x365BE353, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 17
    {{0x337428C9, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 18
    {{0x3712C1C2, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 19
    {{0x372C6088, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 20
    {{0x365BD0E4, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 21
    {{0x37136D6F, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 22
    {{0x372D0C35, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 23
    {{0x365BEA51, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 24
    {{0x304ED229, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 25
    {{0x304FEF53, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 26
    {{0x371386DC, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 27
    {{0x372D25A2, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 28
    {{0x35A3BF31, 0x00000000}, 0x40, 0, 0x8, 0, 0, 0},    // 29
    {{0x365BF223, 0x37316AC3}, 0x40, 0, 0x8, 0, 0, 0},    // 30
    {{0x36FF1A97, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 31
    {{0x304FEF10, SEQ_NONE}, 0x40, 0, 0x8, 0, 0, 0},      // 32
    {{0x35B1C59C, SEQ_NONE}, 0x50, 0, 0, 0, 0, 4},        // 33
    {{0x33D7112B, 0x300F0B66}, 0x50, 0, 0x400, 0, 0, 4},  // 34
    {{0x3712868A, SEQ_NONE}, 0x110, 0, 0, 0x20, 0, 0},    // 35
    {{0x30321B82, SEQ_NONE}, 0x110, 0, 0x1, 0, 0, 0},     // 36
    {{0x3158BD67, SEQ_NONE}, 0x110, 0, 0x1, 0, 0, 0},     // 37
    {{0x36557AF2, SEQ_NONE}, 0x110, 0, 0x1, 0, 0, 0},     // 38
    {{0x3719E6E0, SEQ_NONE}, 0x110, 0, 0x1, 0, 0, 0},     // 39
    {{0x305EA15B, SEQ_NONE}, 0x110, 0, 0, 0, 0, 0},       // 40
    {{0x337C96C1, SEQ_NONE}, 0x120, 0, 0, 0x20, 0, 4},    // 41
    {{0x3001DCFE, SEQ_NONE}, 0x120, 0, 0, 0x20, 0, 4},    // 42
    {{0x3011E7B1, SEQ_NONE}, 0x120, 0, 0, 0x20, 0, 4},    // 43
    {{0x34D2901F, SEQ_NONE}, 0x120, 1, 0, 0x20, 0, 4},    // 44
    {{SEQ_NONE, SEQ_NONE}, 0x120, 0, 0, 0, 0, 4},         // 45
    {{0x34249693, SEQ_NONE}, 0x120, 0, 0x1, 0, 0, 4},     // 46
    {{0x35621277, SEQ_NONE}, 0x120, 0, 0x1, 0, 0, 4},     // 47
    {{0x30398267, SEQ_NONE}, 0x120, 0, 0x1, 0, 0, 4},     // 48
    {{0x3160244C, SEQ_NONE}, 0x120, 0, 0x1, 0, 0, 4},     // 49
    {{0x305009BE, SEQ_NONE}, 0x120, 0, 0x1, 0, 0, 4},     // 50
    {{0x3176ABA3, SEQ_NONE}, 0x120, 0, 0x1, 0, 0, 4},     // 51
    {{0x37306E37, 0x30500FF1}, 0x120, 0, 0x1, 0, 0, 4},   // 52
    {{0x338019B5, SEQ_NONE}, 0x180, 0, 0, 0, 0, 4},       // 53
    {{0x36738A6D, SEQ_NONE}, 0x180, 0, 0, 0, 0, 4},       // 54
    {{0x338019B5, 0x36D2D133}, 0x200, 0, 0x410, 0, 0, 4}, // 55
    {{0x3001EFF5, SEQ_NONE}, 0x201, 0, 0x410, 0, 0, 4},   // 56
    {{0x33E47BF0, SEQ_NONE}, 0x200, 0, 0x410, 0, 0, 0},   // 57
    {{0x33D7112B, 0x300F0B66}, 0x201, 0, 0x410, 0, 0, 4}, // 58
    {{SEQ_NONE, SEQ_NONE}, 0x300, 0, 0, 0, 0, 4},         // 59
    {{SEQ_NONE, SEQ_NONE}, 0x300, 0, 0, 0, 0, 0},         // 60
    {{0x30213BC4, SEQ_NONE}, 0x500, 0, 0, 0, 0, 7},       // 61
    {{0x30213BC4, SEQ_NONE}, 0x500, 0, 0x400, 0, 0, 4},   // 62
};

namespace {

// One row per set, in set number order. The fallback list holds set numbers in order of preference
// and starts with the row's own number, so trying fallback[0] means trying the set itself.
struct AnimSet {
    char letter;
    uint8_t fallback[8];
};
const AnimSet kAnimSets[CHAR_ANIM_SETS] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}}, {'s', {1, 9, 5, 0, 3, 4, 8, 7}},  {'w', {2, 1, 9, 5, 0, 3, 4, 7}},
    {'h', {3, 4, 2, 1, 9, 0, 8, 7}}, {'b', {4, 1, 2, 9, 0, 3, 8, 7}},  {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}}, {'r', {7, 1, 2, 8, 9, 0, 4, 3}},  {'c', {8, 7, 1, 2, 9, 0, 3, 4}},
    {'d', {9, 1, 2, 5, 0, 3, 8, 4}}, {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

constexpr unsigned ANIM_CHOICES = CHAR_ANIMATIONS * CHAR_ANIM_SETS;
constexpr unsigned ANIM_ENTRIES_MAX = ANIM_CHOICE_NONE; // entry numbers stay below "no sequence"
// Purges run at most once per ANIM_PURGE_MS, and a record must have been idle for more than
// ANIM_IDLE_MS to be dropped.
constexpr uint32_t ANIM_PURGE_MS = 15000;
constexpr uint32_t ANIM_IDLE_MS = 60000;
// Sorted: the special idles a class with the alternate flag may play.
constexpr uint32_t kSpecialIdles[] = {0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6};

AnimCache& Cache() {
    return s_av->chars->anim;
}

// The first entry whose id is not below the key.
unsigned LowerBound(const TArray<AnimSeqEntry>& entries, uint32_t key) {
    // Needs the entries in ascending id order. If every id is below the key the result is Count(),
    // so callers must check the bound before reading.
    unsigned low = 0, high = entries.Count();
    while (low < high) {
        unsigned mid = (low + high) / 2;
        if (entries[mid].id < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Returns 0 for a missing id. That cannot be mistaken for a hit, because Build puts a placeholder
// in entry 0.
unsigned FindEntry(const AnimData* data, uint32_t key) {
    unsigned at = LowerBound(data->entries, key);
    return at < data->entries.Count() && data->entries[at].id == key ? at : 0;
}

bool IsSpecialIdle(uint32_t id) {
    // A cheap remainder test turns away most ids before the list is searched. For example
    // 0x3036F616 less 0x30000000 is 3601942, which leaves 4 when divided by 23, so it goes on to
    // the list.
    if ((id - 0x30000000) % 23 != 4) return false;
    for (uint32_t special : kSpecialIdles) {
        if (special == id) return true;
    }
    return false;
}

// Copies everything it needs, so the caller may free its arrays afterwards. The ids must arrive
// sorted: only adjacent equal ids are merged, and the entries keep the order given, on which
// LowerBound depends.
AnimData* Build(const char16_t* name, const TArray<uint32_t>& ids, const TArray<uint32_t>& actionPoints,
                bool alternate) {
    AnimData* data = new (ALLOC(sizeof(AnimData))) AnimData{};
    data->name = StrDup(name);
    data->actionPoints.SetCountExact(actionPoints.Count());
    std::copy(actionPoints.Ptr(), actionPoints.Term(), data->actionPoints.Ptr());
    uint32_t* points = data->actionPoints.Ptr();
    // AnimDataHasLinkPoint does a binary search, so the points must be sorted here.
    std::sort(points, points + data->actionPoints.Count());
    // The placeholder takes index 0, leaving 0 free to mean "not found" in FindEntry and "not
    // searched yet" in choices.
    data->entries.Add({0, 0, 0});
    for (unsigned i = 0; i < ids.Count(); ++i) {
        AnimSeqEntry& last = data->entries.Top();
        // Equal neighbours become one run with a first index and a count: ids 5, 5, 9 give {5, 0,
        // 2} and {9, 2, 1}. The test on i keeps a first id of 0 from being merged into the
        // placeholder.
        if (i && last.id == ids[i]) {
            ++last.count;
            continue;
        }
        // Entry numbers are stored as uint16_t in choices and must not reach ANIM_CHOICE_NONE, so
        // further runs are left out and the record stays usable.
        if (data->entries.Count() == ANIM_ENTRIES_MAX) {
            LogMsgA(LOG_TYPE_ERROR, "Model %S has more than %u sequence runs", name, ANIM_ENTRIES_MAX - 1);
            break;
        }
        data->entries.Add({ids[i], i, 1});
        // Reached once per run, so an id with several variants is listed only once.
        if (alternate && IsSpecialIdle(ids[i])) data->specialIdles.Add(ids[i]);
    }
    data->choices.SetCountExact(ANIM_CHOICES);
    MemZero(data->choices.Ptr(), ANIM_CHOICES * sizeof(uint16_t));
    return data;
}

// Call only with no references left. The record leaves the name table and the idle list before its
// memory goes, and the destructor is called by hand to match the placement new in Build.
void Destroy(AnimData* data) {
    if (data->refCount) FATAL("!m_refCount");
    Cache().names.Remove(data);
    data->idleLink.Unlink();
    FREE(data->name);
    data->~AnimData();
    FREE(data);
}

void DropReference(AnimData* data) {
    if (data->refCount <= 0) FATAL("prevCount");
    if (!--data->refCount) Destroy(data);
}

} // namespace

void AnimDataInit() {
    AnimCache& cache = Cache();
    cache.names.SetSlotCount(8);
    cache.names.SetMaxSlotCount(1u << 16);
}

// Returns null on a miss. The name is hashed and compared without regard to case. Purging comes
// first, so the record found cannot be dropped before its new reference is counted.
AnimData* AnimDataAcquire(const char16_t* name) {
    AnimDataPurge();
    AnimData* data =
        Cache().names.FindIf(StrHashI(name), [name](const AnimData* node) { return !StrCmpI(node->name, name); });
    if (!data) return nullptr;
    // A record in use must not stay on the idle list, or a purge would take away the cache's
    // reference.
    data->idleLink.Unlink();
    ++data->refCount;
    return data;
}

// Does not look for an existing record of that name; AnimDataGet calls it only after
// AnimDataAcquire has missed.
AnimData* AnimDataAdd(const char16_t* name, const TArray<uint32_t>& sequences, const TArray<uint32_t>& actionPoints,
                      bool alternate) {
    AnimData* data = Build(name, sequences, actionPoints, alternate);
    Cache().names.Add(data, StrHashI(name));
    data->refCount = 2; // the cache's and the caller's
    return data;
}

// A hit returns the record as it was first built, so alternate only matters on a miss.
AnimData* AnimDataGet(HModel model, bool alternate) {
    if (!model) return nullptr;
    char16_t name[MAX_PATH];
    ModelGetFileName(model, MAX_PATH, name);
    if (AnimData* data = AnimDataAcquire(name)) return data;
    TArray<uint32_t> sequences, actionPoints;
    ModelGetSequenceIds(model, &sequences);
    ModelGetActionPointIds(model, &actionPoints);
    AnimData* data = AnimDataAdd(name, sequences, actionPoints, alternate);
    sequences.Free();
    actionPoints.Free();
    return data;
}

void AnimDataRelease(AnimData* data) {
    AnimDataPurge();
    DropReference(data);
    // A count of 1 means that only the cache still holds the record, so its idle time starts now.
    if (data->refCount == 1) {
        Cache().idle.Link(data, LIST_LINK_BEFORE, nullptr);
        data->lastUse = TimeGetMs();
    }
}

void AnimDataPurge() {
    AnimCache& cache = Cache();
    if (!cache.idle.Head()) return;
    const uint32_t now = TimeGetMs();
    // Unsigned subtraction stays right when the clock wraps: 0x100 - 0xFFFFFF00 is 0x200, or 512
    // ms.
    if (now - cache.lastPurge < ANIM_PURGE_MS) return;
    cache.lastPurge = now;
    for (AnimData *data = cache.idle.Head(), *next; data; data = next) {
        // Read the next link first, since DropReference may free the record.
        next = cache.idle.Next(data);
        if (now - data->lastUse > ANIM_IDLE_MS) DropReference(data);
    }
}

void AnimDataShutdown() {
    AnimCache& cache = Cache();
    // Dropping the cache's reference destroys the record and unlinks it, so the head moves on each
    // time. This has to finish before chars is freed, because the list and the name table are
    // inside it.
    while (AnimData* data = cache.idle.Head()) {
        if (data->refCount != 1) FATAL("ptr->GetRefCount() == 1");
        DropReference(data);
    }
    // The last of the character units to stop.
    s_av->chars->~CharViews();
    FREE(s_av->chars);
    s_av->chars = nullptr;
}

// Tries four letters in turn. For set 2 they are w, s, d and u: row 2 falls back to set 1, whose
// row falls back to set 9. On failure first is 0, which is also a valid index, so check the return
// value.
bool AnimDataFindSequence(const AnimData* data, unsigned set, uint32_t base, uint32_t* first) {
    ASSERT(set < CHAR_ANIM_SETS);
    // The set's letter, that of its first fallback set and of that set's first fallback, then u.
    const unsigned second = kAnimSets[set].fallback[1];
    const unsigned third = kAnimSets[second].fallback[1];
    const uint32_t letters[4] = {AvSeqLetterIndex(kAnimSets[set].letter), AvSeqLetterIndex(kAnimSets[second].letter),
                                 AvSeqLetterIndex(kAnimSets[third].letter), AvSeqLetterIndex('u')};
    for (uint32_t letter : letters) {
        const uint32_t id = AvSeqLetterId(base, letter);
        unsigned at = LowerBound(data->entries, id);
        if (at < data->entries.Count() && data->entries[at].id == id) {
            *first = data->entries[at].first;
            return true;
        }
    }
    *first = 0;
    return false;
}

AnimChoice AnimDataChooseSequence(AnimData* data, unsigned set, unsigned code) {
    if (!data) return {false, SEQ_NONE, 0};
    // Each code owns a block with one slot per set: with the twelve sets above, set 2 and code 5
    // use slot 2 + 12 * 5 = 62.
    const unsigned i = set + CHAR_ANIM_SETS * code;
    if (i >= data->choices.Count()) FATAL("index < m_count");
    uint16_t choice = data->choices[i];
    if (!choice) {
        // Stored even when nothing matches, so a failed search is not repeated.
        choice = ANIM_CHOICE_NONE;
        const CharAnimation& animation = kCharAnimations[code];
        // Group B is tried only after group A has failed with all its fallback ids. For each id,
        // the set's eight preferred sets come before the rest.
        for (unsigned g = 0; g < 2 && choice == ANIM_CHOICE_NONE; ++g) {
            if (animation.groups[g] == SEQ_NONE) continue;
            for (unsigned attempt = 0; attempt <= SEQ_FALLBACKS && choice == ANIM_CHOICE_NONE; ++attempt) {
                const uint32_t candidate = AvSeqFallback(animation.groups[g], attempt);
                if (candidate == SEQ_NONE) continue;
                // With the flag set, the group's first id is accepted only in the set's own
                // letter; later attempts search all sets again.
                const unsigned n = !attempt && (animation.flag & 1) ? 1 : 8;
                bool tried[CHAR_ANIM_SETS] = {};
                for (unsigned k = 0; k < n && choice == ANIM_CHOICE_NONE; ++k) {
                    const unsigned t = kAnimSets[set].fallback[k];
                    tried[t] = true;
                    if (unsigned at = FindEntry(data, AvSeqLetterId(candidate, AvSeqLetterIndex(kAnimSets[t].letter))))
                        choice = (uint16_t)at;
                }
                // Sweeps the sets missing from the preferred list, in table order. A search
                // limited to one set skips this.
                for (unsigned t = 0; n == 8 && t < CHAR_ANIM_SETS && choice == ANIM_CHOICE_NONE; ++t) {
                    if (tried[t]) continue;
                    if (unsigned at = FindEntry(data, AvSeqLetterId(candidate, AvSeqLetterIndex(kAnimSets[t].letter))))
                        choice = (uint16_t)at;
                }
            }
        }
        data->choices[i] = choice;
    }
    if (choice == ANIM_CHOICE_NONE) return {false, SEQ_NONE, 0};
    const AnimSeqEntry& entry = data->entries[choice];
    // Only the run is remembered; the variant is drawn anew on each call. A run with first 7 and
    // count 3 gives 7, 8 or 9.
    const uint32_t variant = entry.count < 2 ? 0 : RandUnsigned() % entry.count;
    return {true, entry.id, (int32_t)(entry.first + variant)};
}

// Gives SEQ_NONE for a null record or one without special idles, which includes each record built
// without alternate.
uint32_t AnimDataPickIdle(const AnimData* data) {
    if (!data || !data->specialIdles.Count()) return SEQ_NONE;
    return data->specialIdles[RandUnsigned() % data->specialIdles.Count()];
}

bool AnimDataHasLinkPoint(const AnimData* data, uint32_t id) {
    const uint32_t* points = data->actionPoints.Ptr();
    return std::binary_search(points, points + data->actionPoints.Count(), id);
}

} // namespace IAgentView
