/*
 * Keeps the current preferences in static arrays indexed by id and writes changes back after a
 * delay. A public setter hands its input to a store function, which returns early if nothing
 * changed and otherwise keeps the new state and, when flush is true, calls PrefScheduleFlush for
 * the preference's location. That arms one timer per location, and when it fires WriteLocation
 * sends the blob or saves the local file and clears the pending state. Flag, enum and window
 * stores broadcast the change themselves, values are announced by PrefSetValue, and strings are
 * not announced. PrefInitialize must come first, because it sets up the flush state and the
 * defaults, and many accessors assert that it ran.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Const/Const.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Param/Param.h"
#include "Pref/PrefLocal.h"

using namespace IPref;

// One array, s_keys, is handed to the frame layer with KEYS as its length, so the counts have to
// agree at compile time.
static_assert(KEYS == FRAME_KEY_REMAP_KEYS && KEYS == CONST_KEY_BINDINGS);

namespace {

// A mapped value whose stored form differs from its client value; sorted by key.
struct PrefStoredForm {
    // The key from the value's info row, not its PREF_VALUE_ id.
    uint32_t key;
    uint32_t stored;
};

// The largest unsigned, so in the minimum taken by PrefScheduleFlush the first real delay wins.
constexpr unsigned NO_TIMER = 0xFFFFFFFF;

} // namespace

// Holds indices into each row's choices, not the choice values; PrefGetEnum translates.
static unsigned s_enums[PREF_ENUMS];
static uint32_t s_flags[PREF_FLAGS];
static char16_t s_strings[PREF_STRINGS][PREF_STRING_CHARS];
static uint32_t s_values[PREF_VALUES];
static PrefWindow s_windows[PREF_WINDOWS];
static uint32_t s_keys[KEYS];
static TArray<PrefStoredForm> s_storedForms;

// Per location: a write is pending; the time of the first unwritten change is recorded.
static unsigned s_dirtyFlags;
// Bit per location, like s_dirtyFlags; while it is set, s_firstChangeTime holds the start from
// which delays are measured.
static unsigned s_firstChangeFlags;
static unsigned s_firstChangeTime[PREF_LOCATION_COUNT];
// The delay in milliseconds last used to arm the location's timer, or NO_TIMER when nothing is
// pending.
static unsigned s_flushDelay[PREF_LOCATION_COUNT];
static const unsigned s_delay[] = {3000, 30000}; // by volatility: ordinary changes, window placements
static bool s_initialized;

// The message lives on this stack frame and carries whatever the caller passes: the choice index
// for an enum, the clamped value for a value.
static void Announce(unsigned msgId, unsigned pref, uint32_t value) {
    PrefChangedMsg msg = {pref, value};
    FrameBroadcastMsg(msgId, &msg, nullptr);
}

// Returns a location to "nothing pending" but does not destroy its timer; callers outside the
// timer handler do that first.
static void ResetFlushState(unsigned location) {
    ASSERT(location < arrsize(s_flushDelay));
    s_flushDelay[location] = NO_TIMER;
    s_firstChangeTime[location] = TimeGetMs();
    s_dirtyFlags &= ~(1u << location);
    s_firstChangeFlags &= ~(1u << location);
}

// Some location must be pending when this is called, or the assert fails. The state is reset only
// after the write, since the dirty bit selects whether there is anything to write.
static void WriteLocation(unsigned location) {
    ASSERT(s_dirtyFlags != 0);
    bool dirty = (s_dirtyFlags & (1u << location)) != 0;
    switch (location) {
    case PREF_LOCATION_ACCT:
    case PREF_LOCATION_CHAR:
        if (dirty) PrefSendBlob(location);
        break;
    case PREF_LOCATION_LOCAL:
        if (dirty) PrefSaveLocal();
        break;
    default: ASSERT_SWITCH(location);
    }
    ResetFlushState(location);
}

// The timer's param is the location that PrefScheduleFlush gave to EventTimerCreate.
static void PrefFlushTimer(const EventHdr*, const void* data) {
    EventTimerMsg msg;
    MemCopy(&msg, data, sizeof msg);
    WriteLocation(msg.param);
}

// Marks a location as pending and arms its timer, counting from the first unwritten change rather
// than the latest, so a stream of changes does not restart the full wait. A window change at 0 s
// arms 30000 ms; an ordinary change at 1 s leaves 3000 - 1000 = 2000, which is below 30000, so the
// write comes at 3 s. During playback nothing is marked or armed, though the caller's change in
// memory stays.
void PrefScheduleFlush(unsigned location, unsigned volatility) {
    ASSERT(location < PREF_LOCATION_COUNT);
    if (EventContextIsPlayback()) return;
    unsigned now = TimeGetMs();
    unsigned elapsed = 0;
    if (!(s_firstChangeFlags & (1u << location))) {
        s_firstChangeFlags |= 1u << location;
        s_firstChangeTime[location] = now;
    } else {
        // Unsigned subtraction, so the elapsed time stays right when the millisecond counter
        // wraps.
        elapsed = now - s_firstChangeTime[location];
    }
    ASSERT(volatility < arrsize(s_delay));
    // Signed because the wait may already be over: an ordinary change 10 s after a window change
    // gives 3000 - 10000 = -7000, which becomes a delay of 0.
    int left = (int)s_delay[volatility] - (int)elapsed;
    unsigned remaining = left < 0 ? 0 : (unsigned)left;
    unsigned delay = remaining < s_flushDelay[location] ? remaining : s_flushDelay[location];
    // The old timer goes first so that a location has just one; a leftover would fire after the
    // write and could meet the assert in WriteLocation.
    EventTimerDestroy(PrefFlushTimer, location);
    EventTimerCreate((float)delay / 1000.0f, PrefFlushTimer, location);
    s_flushDelay[location] = delay;
    s_dirtyFlags |= 1u << location;
}

void PrefInitialize() {
    if (s_initialized) return;
    // Set before the loading below, so that a call made during it to a function asserting
    // s_initialized passes.
    s_initialized = true;
    // The static zeros in s_flushDelay would win the minimum in PrefScheduleFlush and make a write
    // due at once, so NO_TIMER has to be in place before anything can schedule.
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location)
        ResetFlushState(location);
    PrefResetWindows();
    PrefResetAccountDefaults();
    PrefResetCharDefaults();
    PrefResetLocalDefaults();
    // Loaded after the defaults, so what the file provides replaces them.
    PrefLoadLocal();
    // Applied after the file so that the parameter wins over the saved scale. With flush false,
    // the override does not schedule a write by itself.
    if (ParamGetFlag(PARAM_UISIZENORMAL)) {
        PrefSetEnumValue(PREF_ENUM_UI_SCALE, 0, false);
        PrefStoreValue(PREF_VALUE_MOBILE_UI_SCALE, 3, false);
    }
}

void PrefResetLocations() {
    ASSERT(s_initialized);
    for (unsigned location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
        // Destroying the timer and clearing the dirty bit drops the pending write, so the defaults
        // set below are not sent in its place.
        EventTimerDestroy(PrefFlushTimer, location);
        ResetFlushState(location);
    }
    PrefResetWindows();
    PrefResetAccountDefaults();
    PrefResetCharDefaults();
}

// At quit every pending location is written at once, the server blobs included, so that the network client
// still sends them before its connection closes.
void PrefFlush() {
    // WriteLocation asserts that something is pending, hence the early return on no dirty bits.
    if (!s_initialized || !s_dirtyFlags || EventContextIsPlayback()) return;
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location) {
        if (!(s_dirtyFlags & (1u << location))) continue;
        // Without this the timer would still fire later, when WriteLocation may find no dirty bits
        // and assert.
        EventTimerDestroy(PrefFlushTimer, location);
        WriteLocation(location);
    }
}

void IPref::PrefStoreFlag(unsigned pref, uint32_t value, bool flush) {
    ASSERT(pref < arrsize(s_flags));
    // Compares truth, not bits: with 1 kept, storing 4 is no change and the 1 stays. Readers
    // should test a flag for nonzero rather than for a particular value.
    if (!s_flags[pref] == !value) return;
    s_flags[pref] = value;
    // flush false changes memory and still announces, but leaves the location unmarked; the other
    // store functions treat the parameter the same way.
    if (flush) PrefScheduleFlush(PrefGetFlagInfo(pref).location, 0);
    Announce(UI_MSG_PREF_FLAG_CHANGED, pref, value);
}

uint32_t PrefGetFlag(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_FLAGS);
    return s_flags[pref];
}

void PrefSetFlag(unsigned pref, uint32_t value) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_FLAGS);
    PrefStoreFlag(pref, value, true);
}

void IPref::PrefSetEnumIndex(unsigned pref, unsigned index, bool flush) {
    const PrefEnumInfo& info = PrefGetEnumInfo(pref);
    ASSERT(index < info.choiceCount);
    if (index == s_enums[pref]) return;
    s_enums[pref] = index;
    if (flush) PrefScheduleFlush(info.location, 0);
    // Listeners receive the index, whereas PrefGetEnum returns the choice behind it.
    Announce(UI_MSG_PREF_ENUM_CHANGED, pref, index);
}

void IPref::PrefSetEnumValue(unsigned pref, int value, bool flush) {
    const PrefEnumInfo& info = PrefGetEnumInfo(pref);
    unsigned tableCount = info.choiceCount;
    ASSERT(tableCount);
    // Index 0 stands unless a choice matches: with choices {1, 2, 4}, the value 2 gives index 1
    // and the value 3 gives index 0.
    unsigned index = 0;
    for (unsigned i = 0; i < tableCount; ++i) {
        if (info.choices[i] == value) {
            index = i;
            break;
        }
    }
    PrefSetEnumIndex(pref, index, flush);
}

unsigned IPref::PrefGetEnumIndex(unsigned pref) {
    ASSERT(pref < PREF_ENUMS);
    return s_enums[pref];
}

int PrefGetEnum(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_ENUMS);
    return PrefGetEnumInfo(pref).choices[s_enums[pref]];
}

void PrefSetEnum(unsigned pref, int value) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_ENUMS);
    PrefSetEnumValue(pref, value, true);
}

// Returns the value's table of pairs, column 0 the client value and column 1 the stored one. An
// empty table is fatal, so callers may read row 0 unchecked.
static const unsigned (*GetMapping(unsigned pref, const PrefValueInfo& info, unsigned* tableSize))[2] {
    ASSERT(info.getMappingProc);
    const unsigned(*table)[2] = nullptr;
    *tableSize = 0;
    info.getMappingProc(pref, &table, tableSize);
    ASSERT(table);
    ASSERT(*tableSize);
    return table;
}

// Keeps the stored-form list in step with a mapped value's new client value.
static void UpdateStoredForm(unsigned pref, const PrefValueInfo& info, uint32_t clientValue) {
    unsigned tableSize;
    const unsigned(*mappingPtr)[2] = GetMapping(pref, info, &tableSize);
    const unsigned(*mappingTerm)[2] = mappingPtr + tableSize;
    while (mappingPtr != mappingTerm && (*mappingPtr)[0] != clientValue)
        ++mappingPtr;
    // The client value must have a row in the table, so a clampProc on a mapped value has to
    // return only values listed there.
    ASSERT(mappingPtr != mappingTerm);
    uint32_t stored = (*mappingPtr)[1];
    unsigned index;
    // When no entry exists, index receives the place where InsertAt keeps the list sorted.
    PrefStoredForm* entry = s_storedForms.FindSorted(info.key, &index);
    // Only differing forms are listed. With rows {5, 9} and {7, 7}, client value 5 lists 9, and a
    // change to 7 deletes that entry.
    if (stored == clientValue) {
        if (entry) s_storedForms.DeleteOrdered(index);
    } else if (entry) {
        entry->stored = stored;
    } else {
        *s_storedForms.InsertAt(index) = {info.key, stored};
    }
}

void IPref::PrefStoreValue(unsigned pref, uint32_t value, bool flush) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    // Clamped before the comparison, so an out-of-range input that clamps to the current value is
    // no change and schedules nothing.
    if (info.clampProc) value = info.clampProc(pref, value);
    if (value == s_values[pref]) return;
    s_values[pref] = value;
    if (info.getMappingProc) UpdateStoredForm(pref, info, value);
    if (flush) PrefScheduleFlush(info.location, 0);
}

// Takes a value in its stored form and translates it back through column 1. An unknown one falls
// back to the first row: with rows {1, 10} and {2, 20}, stored 20 gives 2 and stored 12 gives 1.
void IPref::PrefStoreStoredValue(unsigned pref, uint32_t stored, bool flush) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    uint32_t value = stored;
    if (info.getMappingProc) {
        unsigned tableSize;
        const unsigned(*table)[2] = GetMapping(pref, info, &tableSize);
        value = table[0][0];
        for (unsigned i = 0; i < tableSize; ++i) {
            if (table[i][1] == stored) {
                value = table[i][0];
                break;
            }
        }
    }
    PrefStoreValue(pref, value, flush);
}

uint32_t IPref::PrefGetStoredValue(unsigned pref) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    if (info.getMappingProc) {
        // No entry means falling through to the client value, since UpdateStoredForm removes the
        // entry when both forms are equal.
        if (const PrefStoredForm* entry = s_storedForms.FindSorted(info.key, nullptr)) return entry->stored;
    }
    return s_values[pref];
}

void IPref::PrefResetValueToMapping(unsigned pref, bool flush) {
    unsigned tableSize;
    const unsigned(*table)[2] = GetMapping(pref, PrefGetValueInfo(pref), &tableSize);
    // The first row serves as the default, the same one PrefStoreStoredValue falls back to.
    PrefStoreValue(pref, table[0][0], flush);
}

uint32_t PrefGetValue(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_VALUES);
    return s_values[pref];
}

void PrefSetValue(unsigned pref, uint32_t value) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_VALUES);
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    if (info.flags & PREF_VALUE_STRICT) {
        ASSERT(info.clampProc);
        uint32_t clientValue = value;
        uint32_t clampedValue = info.clampProc(pref, clientValue);
        if (clampedValue != clientValue) {
            // Logged before the assert so that the offending numbers are on record. Rows that are
            // not strict skip this block and are clamped silently in PrefStoreValue.
            LogMsgA(LOG_TYPE_ERROR, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref,
                    clientValue, clampedValue);
            ASSERT(clampedValue == clientValue);
        }
    }
    PrefStoreValue(pref, value, true);
    // Announced even when nothing changed, and read back from s_values so that listeners get the
    // clamped value.
    Announce(UI_MSG_PREF_VALUE_CHANGED, pref, s_values[pref]);
}

void IPref::PrefStoreString(unsigned pref, const char16_t* text, bool flush) {
    const PrefStringInfo& info = PrefGetStringInfo(pref);
    // Declared at function scope because text may point into it after the filter has run.
    char16_t filtered[PREF_STRING_CHARS];
    if (info.filterProc) text = info.filterProc(text, PREF_STRING_CHARS, filtered);
    // Compared as it would be kept, so a text over the limit does not count as a change every time.
    char16_t kept[PREF_STRING_CHARS];
    // At most 255 characters and the terminator are kept. Copying first also lets text point into
    // s_strings, as a pointer from PrefGetString does.
    StrCopy(kept, text, PREF_STRING_CHARS);
    // Without the case-sensitive flag, a change of case alone is dropped: with "Bob" kept, "bob"
    // is not stored.
    bool same =
        (info.flags & PREF_STRING_CASE_SENSITIVE) ? !StrCmp(kept, s_strings[pref]) : !StrCmpI(kept, s_strings[pref]);
    if (same) return;
    StrCopy(s_strings[pref], kept, PREF_STRING_CHARS);
    if (flush) PrefScheduleFlush(info.location, 0);
}

const char16_t* PrefGetString(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_STRINGS);
    // Points at the live buffer, so a later store to the same string changes the text under the
    // caller.
    return s_strings[pref];
}

void PrefSetString(unsigned pref, const char16_t* string) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_STRINGS);
    ASSERT(string);
    PrefStoreString(pref, string, true);
}

const uint32_t* PrefGetKeyBlock() {
    return s_keys;
}

void IPref::PrefStoreKeyBlock(unsigned count, const uint32_t* keys, bool flush) {
    ASSERT(count == KEYS);
    // An identical block also skips the frame layer, which is why PrefSetAccountData hands over
    // the table itself.
    if (!memcmp(keys, s_keys, sizeof s_keys)) return;
    MemCopy(s_keys, keys, sizeof s_keys);
    if (flush) PrefScheduleFlush(PREF_LOCATION_ACCT, 0);
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefSetKeyBlock(unsigned count, const uint32_t* keys) {
    ASSERT(s_initialized);
    PrefStoreKeyBlock(count, keys, true);
}

// Numbers that round to the same pixel are the same placement.
static bool WindowsEqual(const PrefWindow& a, const PrefWindow& b) {
    return a.flags == b.flags && std::lround(a.x) == std::lround(b.x) && std::lround(a.y) == std::lround(b.y) &&
           std::lround(a.width) == std::lround(b.width) && std::lround(a.height) == std::lround(b.height);
}

void IPref::PrefDefaultWindow(unsigned pref, PrefWindow* window) {
    // PREF_WINDOW_VISIBLE belongs to the info row; in the record visibility is bit 0, so 3 and 2
    // differ only in that bit.
    const PrefWindowInfo& info = PrefGetWindowInfo(pref);
    *window = {(info.flags & PREF_WINDOW_VISIBLE) ? 3u : 2u, 0, 0, 0, 0};
}

const PrefWindow* IPref::PrefGetWindowRecord(unsigned pref) {
    ASSERT(pref < arrsize(s_windows));
    return &s_windows[pref];
}

void IPref::PrefStoreWindow(unsigned pref, const PrefWindow* window, bool flush) {
    ASSERT(pref < arrsize(s_windows));
    // On a match the old record stays, fractions included, and nothing is written or broadcast.
    if (WindowsEqual(*window, s_windows[pref])) return;
    s_windows[pref] = *window;
    if (flush) PrefScheduleFlush(PrefGetWindowInfo(pref).location, 1);
    // The message points at the live record, not at a snapshot of it.
    PrefWindowChangedMsg msg = {pref, &s_windows[pref]};
    FrameBroadcastMsg(UI_MSG_PREF_WINDOW_CHANGED, &msg, nullptr);
}

// Writes the records directly, so unlike PrefWindowToDefault it neither broadcasts nor schedules a
// write.
void IPref::PrefResetWindows() {
    for (unsigned pref = 0; pref < PREF_WINDOWS; ++pref)
        PrefDefaultWindow(pref, &s_windows[pref]);
}

void IPref::PrefWindowToDefault(unsigned pref, bool flush) {
    PrefWindow window;
    PrefDefaultWindow(pref, &window);
    PrefStoreWindow(pref, &window, flush);
}

void PrefGetWindow(unsigned pref, PrefWindow* window) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    *window = s_windows[pref];
}

void PrefSetWindow(unsigned pref, const PrefWindow* window) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    PrefStoreWindow(pref, window, true);
}

void PrefSetWindowVisible(unsigned pref, bool visible) {
    ASSERT(pref < PREF_WINDOWS);
    // Edited as a copy: changing s_windows in place would make PrefStoreWindow find the two equal
    // and skip the write and the broadcast.
    PrefWindow window = s_windows[pref];
    window.flags = visible ? window.flags | PREF_WINDOW_FLAG_VISIBLE : window.flags & ~PREF_WINDOW_FLAG_VISIBLE;
    PrefStoreWindow(pref, &window, true);
}

void PrefResetWindow(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    PrefWindowToDefault(pref, true);
}

bool PrefIsWindowVisible(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    return (s_windows[pref].flags & PREF_WINDOW_FLAG_VISIBLE) != 0;
}

bool PrefIsWindowFlag6(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    return (s_windows[pref].flags & PREF_WINDOW_FLAG_6) != 0;
}

bool PrefIsWindowDefault(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    PrefWindow window;
    PrefDefaultWindow(pref, &window);
    // Flags count as well as position, so a window that is visible by default and has only been
    // hidden is not at its default.
    return WindowsEqual(window, s_windows[pref]);
}

void PrefSetAccountData(unsigned bytes, const void* data) {
    // Zero bytes are accepted only with a null pointer.
    ASSERT(bytes || !data);
    PrefDecodeBlob(PREF_LOCATION_ACCT, bytes, data);
    // Done whether or not the blob changed the keys, since PrefStoreKeyBlock leaves the frame
    // layer alone when they are the same.
    FrameSetKeyRemapTable(KEYS, s_keys);
}

// The one window kept with the character starts hidden for each character.
void PrefSetCharData(unsigned bytes, const void* data) {
    ASSERT(bytes || !data);
    constexpr unsigned CHAR_WINDOW = 96;
    if (s_windows[CHAR_WINDOW].flags & PREF_WINDOW_FLAG_VISIBLE) {
        PrefWindow window = s_windows[CHAR_WINDOW];
        window.flags &= ~PREF_WINDOW_FLAG_VISIBLE;
        // Hidden before the blob is decoded, so that whatever the blob holds is applied last. The
        // UI is told, but with flush false the hiding alone schedules no write.
        PrefStoreWindow(CHAR_WINDOW, &window, false);
    }
    PrefDecodeBlob(PREF_LOCATION_CHAR, bytes, data);
}

#ifdef VANDREL_TEST_HOOKS
void IPref::ResetForTest() {
    MemSet(s_enums, 0, sizeof s_enums);
    MemSet(s_flags, 0, sizeof s_flags);
    MemSet(s_strings, 0, sizeof s_strings);
    MemSet(s_values, 0, sizeof s_values);
    MemSet(s_windows, 0, sizeof s_windows);
    MemSet(s_keys, 0, sizeof s_keys);
    s_storedForms.Free();
    s_dirtyFlags = 0;
    s_firstChangeFlags = 0;
    // Lets PrefInitialize run again, which also resets the flush delays and first-change times not
    // cleared here.
    s_initialized = false;
}
#endif
