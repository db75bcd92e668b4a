/*
 * Translates between virtual keys, the program's key codes, US scan codes and characters, and
 * tells which keys are held. One list of pairs is turned into two sorted tables, one for each
 * direction, during static initialisation, when the chord check is also registered. Characters
 * come from the window system, with the US tables as fallback. Key state comes from what the input
 * queue has recorded or, for the async query with a display, from the window system.
 */
#include <algorithm>
#include <atomic>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/Error.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IOsInput;

namespace {

// The rows beside the ranges that keep or shift their value.
constexpr KeyPair kNamedKeys[] = {
    {VK_MENU, 0},
    {VK_CONTROL, 1},
    {VK_SHIFT, 2},
    {VK_OEM_7, 3},
    {VK_OEM_5, 4},
    {VK_CAPITAL, 5},
    {VK_OEM_COMMA, 6},
    {VK_OEM_MINUS, 7},
    {VK_OEM_PLUS, 8},
    {VK_ESCAPE, 9},
    {VK_OEM_4, 10},
    {VK_EXTENDED | VK_NUMLOCK, 11},
    {VK_OEM_PERIOD, 12},
    {VK_OEM_6, 13},
    {VK_OEM_1, 14},
    {VK_OEM_2, 15},
    {VK_OEM_3, 17},
    {VK_BACK, 18},
    {VK_EXTENDED | VK_DELETE, 19},
    {VK_RETURN, 20},
    {VK_SPACE, 21},
    {VK_TAB, 22},
    {VK_EXTENDED | VK_END, 23},
    {VK_EXTENDED | VK_HOME, 24},
    {VK_EXTENDED | VK_INSERT, 25},
    {VK_EXTENDED | VK_NEXT, 26},
    {VK_EXTENDED | VK_PRIOR, 27},
    {VK_EXTENDED | VK_DOWN, 28},
    {VK_EXTENDED | VK_LEFT, 29},
    {VK_EXTENDED | VK_RIGHT, 30},
    {VK_EXTENDED | VK_UP, 31},
    {VK_ADD, 91},
    {VK_DECIMAL, 92},
    {VK_DELETE, 92},
    {VK_DIVIDE, 93},
    {VK_EXTENDED | VK_OEM_2, 93},
    {VK_MULTIPLY, 94},
    {VK_INSERT, 95},
    {VK_END, 96},
    {VK_DOWN, 97},
    {VK_NEXT, 98},
    {VK_LEFT, 99},
    {VK_CLEAR, 100},
    {VK_RIGHT, 101},
    {VK_HOME, 102},
    {VK_UP, 103},
    {VK_PRIOR, 104},
    {VK_EXTENDED | VK_RETURN, 105},
    {VK_SUBTRACT, 106},
    {VK_KANA, 112},
    {VK_KANJI, 113},
    {VK_EXTENDED | VK_MENU, 114},
    {VK_EXTENDED | VK_CONTROL, 115},
};

// Virtual key first, key code second, sorted for LowerBound. Each virtual key has one row.
KeyPair s_byVirtualKey[KEY_TABLE_COUNT];
// The same pairs swapped. A key code can have two rows here, such as 92 for VK_DECIMAL and
// VK_DELETE.
KeyPair s_byCode[KEY_TABLE_COUNT];

// Set-1 scan codes 0x00-0x5D of the US English layout; the numeric pad reports the cursor keys it carries.
constexpr uint8_t kUsScanToVk[0x5E] = {
    0,         VK_ESCAPE,   '1',         '2',          '3',         '4',        '5',          '6',           '7',
    '8',       '9',         '0',         VK_OEM_MINUS, VK_OEM_PLUS, VK_BACK,    VK_TAB,       'Q',           'W',
    'E',       'R',         'T',         'Y',          'U',         'I',        'O',          'P',           VK_OEM_4,
    VK_OEM_6,  VK_RETURN,   VK_CONTROL,  'A',          'S',         'D',        'F',          'G',           'H',
    'J',       'K',         'L',         VK_OEM_1,     VK_OEM_7,    VK_OEM_3,   VK_SHIFT,     VK_OEM_5,      'Z',
    'X',       'C',         'V',         'B',          'N',         'M',        VK_OEM_COMMA, VK_OEM_PERIOD, VK_OEM_2,
    VK_SHIFT,  VK_MULTIPLY, VK_MENU,     VK_SPACE,     VK_CAPITAL,  VK_F1,      VK_F1 + 1,    VK_F1 + 2,     VK_F1 + 3,
    VK_F1 + 4, VK_F1 + 5,   VK_F1 + 6,   VK_F1 + 7,    VK_F1 + 8,   VK_F10,     VK_NUMLOCK,   VK_SCROLL,     VK_HOME,
    VK_UP,     VK_PRIOR,    VK_SUBTRACT, VK_LEFT,      VK_CLEAR,    VK_RIGHT,   VK_ADD,       VK_END,        VK_DOWN,
    VK_NEXT,   VK_INSERT,   VK_DELETE,   VK_SNAPSHOT,  0,           VK_OEM_102, VK_F11,       VK_F12,        0,
    0,         VK_LWIN,     VK_RWIN,     VK_APPS,
};

// Unshifted characters of the US layout's character keys.
constexpr struct {
    uint8_t vKey;
    char ch;
} kUsChars[] = {
    {VK_OEM_1, ';'},    {VK_OEM_PLUS, '='}, {VK_OEM_COMMA, ','}, {VK_OEM_MINUS, '-'}, {VK_OEM_PERIOD, '.'},
    {VK_OEM_2, '/'},    {VK_OEM_3, '`'},    {VK_OEM_4, '['},     {VK_OEM_5, '\\'},    {VK_OEM_6, ']'},
    {VK_OEM_7, '\''},   {VK_OEM_102, '\\'}, {VK_SPACE, ' '},     {VK_MULTIPLY, '*'},  {VK_ADD, '+'},
    {VK_SUBTRACT, '-'}, {VK_DECIMAL, '.'},  {VK_DIVIDE, '/'},    {VK_RETURN, '\r'},   {VK_TAB, '\t'},
    {VK_BACK, '\b'},    {VK_ESCAPE, 0x1B},
};

bool LessFirst(const KeyPair& a, const KeyPair& b) {
    // The second value breaks ties, so a key code with two virtual keys finds the lower one: 92
    // gives VK_DELETE (0x2E), not VK_DECIMAL (0x6E).
    return a.first != b.first ? a.first < b.first : a.second < b.second;
}

const KeyPair* LowerBound(const KeyPair* table, uint32_t key) {
    // Finds the first row not below the key. That may be the end or a row of another key, so the
    // match is checked before it is returned.
    const KeyPair* found = std::lower_bound(table, table + KEY_TABLE_COUNT, key,
                                            [](const KeyPair& pair, uint32_t value) { return pair.first < value; });
    return (found != table + KEY_TABLE_COUNT && found->first == key) ? found : nullptr;
}

// The watchdog asks from its own thread, also while the window thread hangs: the window system's state when it is
// in use, else the keys that the input queue has seen.
bool DumpChordHeld() {
    for (uint32_t vKey : {(uint32_t)'D', (uint32_t)'L', (uint32_t)VK_MENU, (uint32_t)VK_SHIFT, (uint32_t)VK_CONTROL}) {
        // Relaxed order is enough, as each key is judged alone and no other data depends on it.
        bool down = WndIsX11Open() ? WndIsKeyDownAsync(vKey)
                                   : std::atomic_ref<uint8_t>(GetKeys()->down[vKey]).load(std::memory_order_relaxed);
        if (!down) return false;
    }
    return true;
}

// The order of static constructors across source files is not fixed, so a static constructor
// elsewhere must not count on filled tables.
struct KeyTableInitializer {
    KeyTableInitializer() {
        KeyTableInit();
        ExeDeadlockSetChordProc(DumpChordHeld);
    }
} s_keyTableInitializer;

} // namespace

void IOsInput::KeyTableInit() {
    unsigned count = 0;
    // Letters and digits keep their ASCII value as key code, so 'A' is 65 in both columns.
    for (uint32_t c = 'A'; c <= 'Z'; ++c)
        s_byVirtualKey[count++] = {c, c};
    for (uint32_t c = '0'; c <= '9'; ++c)
        s_byVirtualKey[count++] = {c, c};
    // A pad digit shares its code with the cursor key on the same cap: VK_NUMPAD0 + 7 and VK_HOME
    // without the extended flag both give 102.
    for (uint32_t n = 0; n <= 9; ++n)
        s_byVirtualKey[count++] = {VK_NUMPAD0 + n, 95 + n};
    for (uint32_t n = 0; n <= 11; ++n)
        s_byVirtualKey[count++] = {VK_F1 + n, 32 + n};
    for (const KeyPair& pair : kNamedKeys)
        s_byVirtualKey[count++] = pair;
    // The ranges above give 58 rows and kNamedKeys the rest. KEY_TABLE_COUNT must match the sum
    // exactly, because lookups search the whole table: a new named key changes the count too.
    ASSERT(count == KEY_TABLE_COUNT);
    for (unsigned i = 0; i < count; ++i)
        s_byCode[i] = {s_byVirtualKey[i].second, s_byVirtualKey[i].first};
    // LowerBound does a binary search, so both tables must be sorted before the first lookup.
    std::sort(s_byVirtualKey, s_byVirtualKey + count, LessFirst);
    std::sort(s_byCode, s_byCode + count, LessFirst);
}

const KeyPair* IOsInput::KeyTableByCode() {
    return s_byCode;
}

unsigned IOsInput::KeyFromVirtualKey(uint32_t vKey) {
    // The extended flag is part of the search key: plain VK_RETURN gives 20, and with VK_EXTENDED
    // it gives 105.
    const KeyPair* pair = LowerBound(s_byVirtualKey, vKey);
    return pair ? pair->second : OS_KEY_UNKNOWN;
}

uint32_t IOsInput::UsScanToVirtualKey(uint32_t scan) {
    // A scan code beyond the table gives 0, just like a gap inside it.
    return scan < arrsize(kUsScanToVk) ? kUsScanToVk[scan] : 0;
}

uint32_t IOsInput::UsVirtualKeyToScan(uint32_t vKey) {
    // The first scan code wins, so Shift maps to the left key and Home to the pad's 7, as the system does.
    for (uint32_t scan = 1; scan < arrsize(kUsScanToVk); ++scan)
        if (kUsScanToVk[scan] == vKey) return scan;
    // Scan code 0 has no key in the table, so 0 is free to mean none.
    return 0;
}

char16_t IOsInput::UsVirtualKeyToChar(uint32_t vKey) {
    // The virtual keys of letters and digits equal their ASCII codes, with letters in upper case.
    if ((vKey >= 'A' && vKey <= 'Z') || (vKey >= '0' && vKey <= '9')) return (char16_t)vKey;
    if (vKey >= VK_NUMPAD0 && vKey <= VK_NUMPAD9) return (char16_t)('0' + vKey - VK_NUMPAD0);
    for (const auto& entry : kUsChars)
        if (entry.vKey == vKey) return (char16_t)entry.ch;
    return 0;
}

uint32_t OsInputScanToVirtualKey(uint32_t scan) {
    return UsScanToVirtualKey(scan);
}

// Goes from key code to virtual key to US scan code, then asks the window system which character
// that scan code gives. Key code 81, 'Q', is asked for as scan code 0x10. Returns 0 for an unknown
// key or one without a character.
char16_t OsInputKeyToChar(unsigned key) {
    const KeyPair* pair = LowerBound(s_byCode, key);
    if (!pair) return 0;
    // The scan and character tables hold plain virtual keys, so the extended flag must go before
    // the lookup.
    uint32_t vKey = pair->second & ~VK_EXTENDED;
    uint32_t scan = UsVirtualKeyToScan(vKey);
    // Some keys are not in the scan table: code 93 leads to VK_DIVIDE, which has no scan code
    // there and gets its '/' from kUsChars.
    if (!scan) return UsVirtualKeyToChar(vKey);
    uint32_t ch = WndScanToChar(scan, false);
    // This value means that the window system gave no character, so the US layout answers instead.
    if (ch == 0xFFFFFFFF) return UsVirtualKeyToChar(UsScanToVirtualKey(scan));
    // The system reports letters in upper case.
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    // A character above 0xFFFF would need two UTF-16 units and cannot be returned in one.
    return ch <= 0xFFFF ? (char16_t)ch : 0;
}

bool OsInputIsKeyDown(unsigned key) {
    switch (key) {
    // Reads the state recorded from the input queue, so the answer fits the messages seen so far
    // and not the key's position at this moment.
    case OS_KEY_SHIFT: return GetKeys()->down[VK_SHIFT] != 0;
    default: ASSERT_SWITCH(key);
    }
}

bool OsInputIsKeyDownAsync(unsigned key) {
    uint32_t vKey;
    // Just these keys are supported. They become plain virtual keys without VK_EXTENDED, the form
    // used for both queries below.
    switch (key) {
    case OS_KEY_ALT: vKey = VK_MENU; break;
    case OS_KEY_CTRL: vKey = VK_CONTROL; break;
    case OS_KEY_SHIFT: vKey = VK_SHIFT; break;
    case OS_KEY_SPACE: vKey = VK_SPACE; break;
    case OS_KEY_RIGHT: vKey = VK_RIGHT; break;
    default: ASSERT_SWITCH(key);
    }
    // Without a display the state of the messages seen so far is all there is.
    if (WndIsHeadless()) return GetKeys()->down[vKey] != 0;
    return WndIsKeyDownAsync(vKey);
}

bool OsInputIsKeyToggled(unsigned key) {
    switch (key) {
    // Tells whether the lock is on, not whether its key is held.
    case OS_KEY_CAPS_LOCK: return GetKeys()->capsToggled;
    default: ASSERT_SWITCH(key);
    }
}
