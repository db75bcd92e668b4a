/*
 * Works out which sequence of a model answers a requested id and reads the length and key times of
 * the one chosen. One constant table serves two routes: AvSeqFallback looks up an id's
 * alternatives by attempt number, and AvSeqRegister expands the table into pairs of lettered id
 * and substitute for the model system. AvSeqPickVariant turns an id into an index within one
 * model, or -1 when the model has none, and AvSeqDuration and AvSeqKeyTime both accept that -1.
 */
#include <cmath>

#include "AgentView/AvChar.h"
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Random.h"
#include "Engine/Model/ModelFile.h"

namespace IAgentView {

namespace {

constexpr uint32_t SEQ_VARIANT_TARGET = 0x9F04883F;

// One id with its alternatives in the order they are tried, padded with SEQ_NONE. Its lettered
// forms map to variantTarget; SEQ_NONE there keeps the record out of AvSeqVariantPairs.
struct SeqFallback {
    uint32_t id;
    uint32_t fallback[SEQ_FALLBACKS];
    uint32_t variantTarget;
};

// Fallbacks name records of their own but are never followed, so records that name each other form no loop.
const SeqFallback kFallbacks[] = {
    {0x337C96C1, 0x3712868A, SEQ_NONE, SEQ_VARIANT_TARGET},
    {0x34D2901F, 0x337C96C1, 0x3712868A, SEQ_VARIANT_TARGET},
    {0x30213BC4, 0x3001EFF5, SEQ_NONE, SEQ_VARIANT_TARGET},
    {0x3001DCFE, 0x337C96C1, 0x3712868A, SEQ_VARIANT_TARGET},
    {0x33E47BF0, SEQ_NONE, SEQ_NONE, SEQ_NONE},
    {0x3001EFF5, 0x338019B5, SEQ_NONE, SEQ_VARIANT_TARGET},
    {0x37128598, 0x3712868A, 0x33E46F23, SEQ_NONE},
    {0x33E46E31, 0x33E46F23, SEQ_NONE, SEQ_NONE},
    {0x370D234D, 0x33E48D3C, SEQ_NONE, SEQ_NONE},
    {0x372F7BDC, 0x33E48DF5, SEQ_NONE, SEQ_NONE},
    {0x30022D0D, 0x3001CE8E, SEQ_NONE, SEQ_NONE},
    {0x3001CE8E, 0x3001EFF5, SEQ_NONE, SEQ_VARIANT_TARGET},
    {0x3011E7B1, 0x337C96C1, SEQ_NONE, SEQ_VARIANT_TARGET},
    {0x35B1C59C, 0x33E46F23, SEQ_NONE, SEQ_NONE},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, SEQ_VARIANT_TARGET},
    {0x37136D6F, 0x371386DC, 0x365BEA51, SEQ_VARIANT_TARGET},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, SEQ_VARIANT_TARGET},
    {0x35A3BF31, 0x365BE353, 0x365BEA51, SEQ_VARIANT_TARGET},
    {0x365BEA51, 0x37316AC3, 0x365BE353, SEQ_VARIANT_TARGET},
    {0x371386DC, 0x365BEA51, 0x365BE353, SEQ_VARIANT_TARGET},
    {0x372D25A2, 0x365BEA51, 0x365BE353, SEQ_VARIANT_TARGET},
    {0x304ED229, 0x365BEA51, 0x365BE353, SEQ_VARIANT_TARGET},
    {0x304FEF53, 0x365BEA51, 0x365BE353, SEQ_VARIANT_TARGET},
    {0x37316AC3, 0x365BEA51, 0x365BE353, SEQ_VARIANT_TARGET},
    {0x300025FB, 0x33E46F23, SEQ_NONE, SEQ_NONE},
    {0x33E48D3C, 0x33E46F23, SEQ_NONE, SEQ_NONE},
    {0x305EA15B, 0x30321B82, 0x3158BD67, SEQ_VARIANT_TARGET},
    {0x34249693, 0x35731EB7, 0x305009BE, SEQ_VARIANT_TARGET},
    {0x30398267, 0x305009BE, 0x337C96C1, SEQ_VARIANT_TARGET},
    {0x3160244C, 0x30398267, 0x305009BE, SEQ_VARIANT_TARGET},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, SEQ_VARIANT_TARGET},
    {0x3176ABA3, 0x305009BE, 0x337C96C1, SEQ_VARIANT_TARGET},
    {0x3869A0D8, 0x3712868A, SEQ_NONE, SEQ_NONE},
    {0x37306E37, 0x305009BE, 0x337C96C1, SEQ_VARIANT_TARGET},
    {0x30500FF1, 0x37306E37, 0x337C96C1, SEQ_VARIANT_TARGET},
    {0x35621277, 0x35731EB7, 0x305009BE, SEQ_VARIANT_TARGET},
    {0x30321B82, 0x3158BD67, 0x3712868A, SEQ_VARIANT_TARGET},
    {0x3158BD67, 0x30321B82, 0x3712868A, SEQ_VARIANT_TARGET},
    {0x36557AF2, 0x30321B82, 0x3158BD67, SEQ_VARIANT_TARGET},
    {0x3719E6E0, 0x30321B82, 0x33E46F23, SEQ_VARIANT_TARGET},
    {0x300F0B66, 0x3712868A, SEQ_NONE, SEQ_NONE},
    {0x3712868A, 0x33E46F23, SEQ_NONE, SEQ_NONE},
    {0x33D7112B, 0x300F0B66, 0x3712868A, SEQ_NONE},
    {0x33E46F23, 0x3712868A, SEQ_NONE, SEQ_NONE},
    {0x370D243F, 0x33D7112B, SEQ_NONE, SEQ_NONE},
    {0x372F7CCE, 0x370D243F, SEQ_NONE, SEQ_NONE},
    {0x338019B5, SEQ_NONE, SEQ_NONE, SEQ_NONE},
    {0x36FF1A97, 0x304FEF10, 0x33E46F23, SEQ_VARIANT_TARGET},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, SEQ_VARIANT_TARGET},
    {0x33E48DF5, 0x33E48D3C, 0x33E46F23, SEQ_NONE},
    {0x36738A6D, 0x338019B5, SEQ_NONE, SEQ_NONE},
    {0x31B7057B, 0x300025FB, 0x33E46F23, SEQ_NONE},
    {0x33BBD495, 0x300F0B66, 0x305009BE, SEQ_VARIANT_TARGET},
    {0x337428C9, 0x365BE353, SEQ_NONE, SEQ_VARIANT_TARGET},
    {0x3712C1C2, 0x365BE353, SEQ_NONE, SEQ_VARIANT_TARGET},
    {0x372C6088, 0x365BE353, SEQ_NONE, SEQ_VARIANT_TARGET},
    {0x365BE353, 0x365BEA51, 0x337428C9, SEQ_VARIANT_TARGET},
};
constexpr unsigned FALLBACKS = sizeof kFallbacks / sizeof kFallbacks[0];
constexpr char kVariantLetters[] = "bhwsutpd";

// Twice the power of two above the record count, so probes stay short.
constexpr unsigned SlotCount() {
    unsigned n = 1;
    // With 57 records n stops at 64 and the result is 128. It has to be a power of two, as the
    // probes wrap with a mask.
    while (n < FALLBACKS + 1)
        n <<= 1;
    return n * 2;
}
constexpr unsigned SLOTS = SlotCount();

// Open-addressed copy of the table with linear probing. Nothing is removed after construction, so
// an empty slot, marked by SEQ_NONE, ends a search; no record may use SEQ_NONE as its id.
struct FallbackIndex {
    SeqFallback slots[SLOTS];
    FallbackIndex() {
        for (SeqFallback& slot : slots)
            slot = {SEQ_NONE, {SEQ_NONE, SEQ_NONE}, SEQ_NONE};
        for (const SeqFallback& record : kFallbacks) {
            unsigned at = HashDword(&record.id) & (SLOTS - 1);
            while (slots[at].id != SEQ_NONE)
                at = (at + 1) & (SLOTS - 1);
            slots[at] = record;
        }
    }
};

// Builds the index on the first call, then probes from the id's hash until it meets the id or an
// empty slot. Asking for SEQ_NONE matches an empty slot, whose fallbacks are SEQ_NONE too.
const SeqFallback* FindFallback(uint32_t id) {
    static const FallbackIndex s_index;
    for (unsigned at = HashDword(&id) & (SLOTS - 1);; at = (at + 1) & (SLOTS - 1)) {
        const SeqFallback& slot = s_index.slots[at];
        if (slot.id == id) return &slot;
        if (slot.id == SEQ_NONE) return nullptr;
    }
}

} // namespace

// Maps a lowercase letter to a base-23 digit, 0 to 22, by letting three pairs share a value: j and
// k give 9, q and v give 15, x and z give 21. For v: 21 - 1 - 1 - 4 = 15.
unsigned AvSeqLetterIndex(char letter) {
    return (unsigned)(letter - 'a') - (letter >= 'k') - (letter >= 'v') - 4 * (letter == 'v') - (letter == 'z') -
           (letter >= 'z');
}

// Appends the letter to the id as a base-23 digit; the arithmetic wraps at 32 bits. For 0x3001EFF5
// and b (1) the product wraps to 0x502C8F03, and the result is 0x302C8F04.
uint32_t AvSeqLetterId(uint32_t base, unsigned letter) {
    return base * 23 + letter - 0x20000000;
}

// Attempt 0 is the sequence itself, 1 and 2 its alternatives: 0x365BD0E4 gives 0x365BEA51, then
// 0x365BE353. An id without a record gives SEQ_NONE from attempt 1 on.
uint32_t AvSeqFallback(uint32_t sequence, unsigned attempt) {
    if (attempt > SEQ_FALLBACKS) FATAL("attempt <= SEQ_FALLBACKS");
    if (!attempt) return sequence;
    const SeqFallback* record = FindFallback(sequence);
    return record ? record->fallback[attempt - 1] : SEQ_NONE;
}

float AvSeqDuration(HModel model, int32_t index) {
    if (index < 0) return 1;
    ModelSequenceInfo info;
    ModelGetSequenceInfo(model, (unsigned)index, &info);
    return info.length;
}

// A variant above zero is repeatable and wraps: with three variants, 5 gives first + 1. Zero picks
// at random, and a lone variant returns early without drawing a random number.
int32_t AvSeqPickVariant(HModel model, uint32_t sequence, unsigned variant) {
    unsigned count, first;
    ModelGetSequenceRange(model, sequence, &count, &first);
    if (!count) return -1;
    if (count == 1) return (int32_t)first;
    if (variant) return (int32_t)(first + (variant - 1) % count);
    return (int32_t)(first + RandUnsigned() % count);
}

// Returns the time of the first key with this value. A missing key or sequence gives infinity,
// which compares later than any finite time.
float AvSeqKeyTime(HModel model, int32_t index, uint32_t key) {
    if (index < 0) return HUGE_VALF;
    unsigned count;
    const ModelSeqKey* keys = ModelGetSequenceKeys(model, (unsigned)index, &count);
    for (unsigned i = 0; i < count; ++i) {
        if (keys[i].value == key) return keys[i].time;
    }
    return HUGE_VALF;
}

unsigned AvSeqVariantPairs(uint32_t (*pairs)[2], unsigned capacity) {
    unsigned count = 0;
    for (const SeqFallback& record : kFallbacks) {
        if (record.variantTarget == SEQ_NONE) continue;
        for (const char* letter = kVariantLetters; *letter; ++letter) {
            ASSERT(count < capacity);
            pairs[count][0] = AvSeqLetterId(record.id, AvSeqLetterIndex(*letter));
            pairs[count][1] = record.variantTarget;
            ++count;
        }
    }
    return count;
}

void AvSeqRegister() {
    // The model system takes its substitution table once in the process's life.
    static bool s_registered;
    if (s_registered) return;
    s_registered = true;
    uint32_t pairs[FALLBACKS * (sizeof kVariantLetters - 1)][2];
    ModelSetSequenceFallbacks(AvSeqVariantPairs(pairs, FALLBACKS * (sizeof kVariantLetters - 1)), pairs);
}

} // namespace IAgentView
