/*
 * Checks the input layer from raw window messages to the events a program reads. Most tests either
 * translate one message directly or put records into the queue and read them back, with headless
 * windows in place of a display. Key, mouse and queue state is shared by the whole process, and
 * translating changes it, so the queue fixture clears all three before each of its tests. Gamepads
 * are fed by scripted raw values and input handlers by a recording stub. Misuse and the watchdog's
 * key chord run in child processes, because they end the process or leave a thread behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/Error.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/FileBytes.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace os_input_test {

using namespace IOsInput;

namespace {

// The key table as the product defines it, written out row by row.
struct KeyRow {
    // May carry VK_EXTENDED, which tells apart keys that share a virtual key: 0x24 is code 102
    // alone and 24 with the flag.
    uint32_t vKey;
    unsigned code;
};

// Letters and digits keep their own value as code, pad digits run from 95 to 104 and function keys
// from 32 to 43. Codes may repeat, since one key can arrive as two virtual keys: pad 0 is 95 both
// as 0x60 and as 0x2D.
std::vector<KeyRow> AllKeyRows() {
    std::vector<KeyRow> rows;
    for (uint32_t c = 'A'; c <= 'Z'; ++c)
        rows.push_back({c, c});
    for (uint32_t c = '0'; c <= '9'; ++c)
        rows.push_back({c, c});
    for (uint32_t n = 0; n <= 9; ++n)
        rows.push_back({0x60 + n, 95 + n});
    for (uint32_t n = 0; n <= 11; ++n)
        rows.push_back({0x70 + n, 32 + n});
    const uint32_t E = VK_EXTENDED;
    const KeyRow named[] = {
        {0x12, 0},      {0x11, 1},      {0x10, 2},      {0xDE, 3},       {0xDC, 4},       {0x14, 5},
        {0xBC, 6},      {0xBD, 7},      {0xBB, 8},      {0x1B, 9},       {0xDB, 10},      {E | 0x90, 11},
        {0xBE, 12},     {0xDD, 13},     {0xBA, 14},     {0xBF, 15},      {0xC0, 17},      {0x08, 18},
        {E | 0x2E, 19}, {0x0D, 20},     {0x20, 21},     {0x09, 22},      {E | 0x23, 23},  {E | 0x24, 24},
        {E | 0x2D, 25}, {E | 0x22, 26}, {E | 0x21, 27}, {E | 0x28, 28},  {E | 0x25, 29},  {E | 0x27, 30},
        {E | 0x26, 31}, {0x6B, 91},     {0x6E, 92},     {0x2E, 92},      {0x6F, 93},      {E | 0xBF, 93},
        {0x6A, 94},     {0x2D, 95},     {0x23, 96},     {0x28, 97},      {0x22, 98},      {0x25, 99},
        {0x0C, 100},    {0x27, 101},    {0x24, 102},    {0x26, 103},     {0x21, 104},     {E | 0x0D, 105},
        {0x6D, 106},    {0x15, 112},    {0x19, 113},    {E | 0x12, 114}, {E | 0x11, 115},
    };
    rows.insert(rows.end(), std::begin(named), std::end(named));
    return rows;
}

// Packs the key bits the way Windows does: the scan code from bit 16 up, flags above it and a
// repeat count of 1 at the bottom. Scan 0x1E without flags gives 0x1E0001. Callers add
// KEY_LPARAM_UP themselves for a release.
uint32_t KeyLParam(uint32_t scan, bool extended, bool repeat = false) {
    return (scan << 16) | (extended ? KEY_LPARAM_EXTENDED : 0) | (repeat ? KEY_LPARAM_REPEAT : 0) | 1;
}

// Goes around the queue but still changes the shared key and mouse state. The event is cleared
// first, so a value left by an earlier call cannot satisfy a check.
bool Translate(uint32_t message, uint32_t wParam, uint32_t lParam, OsInputEvent* event, uint32_t window = 1) {
    *event = {};
    return OsInputTranslate({window, message, wParam, lParam, 0}, event);
}

// Empties the queue and the mouse state between tests.
class OsInputQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        OsInputEvent event;
        while (OsInputQueueGet(&event)) {
        }
        // Reading the queue empty translates what was left in it, which can press keys or buttons,
        // so the states are cleared only after that.
        GetQueue()->Reset();
        *GetMouse() = {};
        *GetKeys() = {};
    }
};

// Outlives a single test, so a test that counts entries has to clear it first.
std::vector<uint32_t> s_destroyed;

uintptr_t RecordingProc(uint32_t window, uint32_t message, uint32_t, uint32_t) {
    if (message == WM_DESTROY) s_destroyed.push_back(window);
    return 0;
}

} // namespace

TEST(OsInputKeys, EveryTableRow) {
    std::vector<KeyRow> rows = AllKeyRows();
    // Fails when the product's table gains or loses a row that the list here does not follow.
    ASSERT_EQ(rows.size(), KEY_TABLE_COUNT);
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.vKey);
        EXPECT_EQ(KeyFromVirtualKey(row.vKey), row.code);
    }
    // The extended flag is part of the lookup: with it, even a letter is no longer found.
    EXPECT_EQ(KeyFromVirtualKey(VK_EXTENDED | 'A'), OS_KEY_UNKNOWN);
    EXPECT_EQ(KeyFromVirtualKey(0xFF), OS_KEY_UNKNOWN);
}

// Scan codes travel through the US layout, so the code depends on the key's place, not on its label.
TEST(OsInputKeys, ScanCodesToKeyCodes) {
    // The extended flag picks between twins: scan 0x1C is Enter, 20, without it and the pad's
    // Enter, 105, with it. Print Screen gives 16 from two different scan codes although the
    // virtual key table has no such row, and scan codes that belong to no key give 116.
    struct Case {
        uint32_t wParam;
        uint32_t scan;
        bool extended;
        unsigned code;
    } const cases[] = {
        {'A', 0x1E, false, 65},        {'Q', 0x10, false, 81},         {'1', 0x02, false, 49},
        {VK_RETURN, 0x1C, false, 20},  {VK_RETURN, 0x1C, true, 105},   {VK_CONTROL, 0x1D, true, 115},
        {VK_MENU, 0x38, true, 114},    {VK_HOME, 0x47, false, 102},    {VK_HOME, 0x47, true, 24},
        {VK_DIVIDE, 0x35, true, 93},   {VK_NUMLOCK, 0x45, true, 11},   {VK_F1, 0x3B, false, 32},
        {VK_F12, 0x58, false, 43},     {VK_DELETE, 0x53, false, 92},   {VK_SHIFT, 0x36, false, 2},
        {0, 0x59, false, 116},         {0, 0x7F, false, 116},          {0, 0xFF, true, 116},
        {VK_SNAPSHOT, 0x37, true, 16}, {VK_SNAPSHOT, 0x54, false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        OsInputEvent event;
        ASSERT_TRUE(Translate(WM_KEYDOWN, c.wParam, KeyLParam(c.scan, c.extended), &event));
        EXPECT_EQ(event.type, OS_INPUT_KEY_DOWN);
        EXPECT_EQ(event.code, c.code);
        // Windows sets the previous-state bit on every release, so a key-up event carries the
        // repeat flag even after a single short press.
        ASSERT_TRUE(Translate(WM_KEYUP, c.wParam, KeyLParam(c.scan, c.extended, true) | KEY_LPARAM_UP, &event));
        EXPECT_EQ(event.type, OS_INPUT_KEY_UP);
        EXPECT_EQ(event.code, c.code);
        EXPECT_EQ(event.flags, OS_INPUT_REPEAT);
    }
}

TEST(OsInputKeys, SystemKeepsAltEnterAndAltF4) {
    OsInputEvent event;
    // Only the presses are held back. The releases below still come through, as 35 for F4 and 20
    // for Enter, so a program can see a key go up that it never saw go down.
    EXPECT_FALSE(Translate(WM_SYSKEYDOWN, VK_RETURN, KeyLParam(0x1C, false), &event));
    EXPECT_FALSE(Translate(WM_SYSKEYDOWN, VK_F4, KeyLParam(0x3E, false), &event));
    ASSERT_TRUE(Translate(WM_SYSKEYUP, VK_F4, KeyLParam(0x3E, false, true) | KEY_LPARAM_UP, &event));
    EXPECT_EQ(event.type, OS_INPUT_KEY_UP);
    EXPECT_EQ(event.code, 35u);
    ASSERT_TRUE(Translate(WM_SYSKEYUP, VK_RETURN, KeyLParam(0x1C, false, true) | KEY_LPARAM_UP, &event));
    EXPECT_EQ(event.code, 20u);
    // The pad's Enter is another key: Alt with it is the program's.
    ASSERT_TRUE(Translate(WM_SYSKEYDOWN, VK_RETURN, KeyLParam(0x1C, true), &event));
    EXPECT_EQ(event.code, 105u);
    // A key that an input method is handling gives nothing.
    EXPECT_FALSE(Translate(WM_KEYDOWN, VK_PROCESSKEY, KeyLParam(0x1E, false), &event));
}

TEST(OsInputKeys, StateOfTranslatedKeys) {
    *GetKeys() = {};
    OsInputEvent event;
    // The answer follows the messages translated so far, so no real keyboard is needed.
    EXPECT_FALSE(OsInputIsKeyDown(OS_KEY_SHIFT));
    Translate(WM_KEYDOWN, VK_SHIFT, KeyLParam(0x2A, false), &event);
    EXPECT_TRUE(OsInputIsKeyDown(OS_KEY_SHIFT));
    Translate(WM_KEYUP, VK_SHIFT, KeyLParam(0x2A, false, true) | KEY_LPARAM_UP, &event);
    EXPECT_FALSE(OsInputIsKeyDown(OS_KEY_SHIFT));

    // Caps Lock toggles on each press, not on its repeats.
    Translate(WM_KEYDOWN, VK_CAPITAL, KeyLParam(0x3A, false), &event);
    Translate(WM_KEYDOWN, VK_CAPITAL, KeyLParam(0x3A, false, true), &event);
    EXPECT_TRUE(OsInputIsKeyToggled(OS_KEY_CAPS_LOCK));
    Translate(WM_KEYUP, VK_CAPITAL, KeyLParam(0x3A, false, true) | KEY_LPARAM_UP, &event);
    // A second real press, without the repeat flag, turns the toggle off again.
    Translate(WM_KEYDOWN, VK_CAPITAL, KeyLParam(0x3A, false), &event);
    EXPECT_FALSE(OsInputIsKeyToggled(OS_KEY_CAPS_LOCK));
}

// Presses D, L, Alt, Shift and Ctrl through the input queue and waits for the watchdog's thread dump in the crash
// log; exits 0 when it came. The watchdog then runs for the rest of the process.
[[noreturn]] static void PressDumpChordAndWait() {
    // Declared outside the inner block so that the temporary folder is removed at the block's end;
    // _exit runs no destructors.
    bool dumped;
    {
        CTempDir dir;
        // Log and dump folders are redirected before the watchdog starts, so that its output lands
        // in the temporary folder.
        IEd::ResetFoldersForTest();
        ErrorSetLogFolder(dir.PathW());
        ErrorSetDumpFolder(dir.FileW("dumps/").c_str());
        WndUseHeadless();
        ExeDeadlockCheckStart(EXE_DEADLOCK_KEY_DUMP, 0);
        const uint32_t chord[][2] = {{'D', 0x20}, {'L', 0x26}, {VK_MENU, 0x38}, {VK_SHIFT, 0x2A}, {VK_CONTROL, 0x1D}};
        // The queue is read empty after each press, so every key has been translated before the
        // next one arrives. None is released, which leaves all five held at the end.
        for (const auto& key : chord) {
            OsInputQueueAdd({1, key[0] == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN, key[0], KeyLParam(key[1], false), 0});
            OsInputEvent event;
            while (OsInputQueueGet(&event)) {
            }
        }
        // The dump is written by another thread, so the log is polled until the heading shows up
        // or the wait gives up.
        dumped = WaitUntil([&] {
            std::vector<uint8_t> log = FileBytes(dir.File("Quillmere.log"));
            return std::string(log.begin(), log.end()).find("\r\nCheck Deadlock\r\n") != std::string::npos;
        });
    }
    _exit(dumped ? 0 : 1);
}

// The chord reaches the watchdog from the program's own input layer; in a child, which keeps the watchdog.
TEST(OsInputKeysDeathTest, DumpChordReachesTheWatchdog) {
    EXPECT_EXIT(PressDumpChordAndWait(), ::testing::ExitedWithCode(0), "");
}

// Each query accepts only certain keys and treats any other as a fatal error. Shift can be asked
// for being down but not for being toggled, and Caps Lock the other way round.
TEST(OsInputKeysDeathTest, KeysWithoutState) {
    EXPECT_DEATH(OsInputIsKeyDown(OS_KEY_CTRL), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsInputIsKeyDownAsync(OS_KEY_CAPS_LOCK), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsInputIsKeyToggled(OS_KEY_SHIFT), "No valid case for switch variable 'key'");
}

TEST(OsInputKeys, KeyToCharOnTheUsLayoutWithoutDisplay) {
    WndUseHeadless();
    // Takes the layer's own key codes, not virtual keys: 3 is the row of 0xDE, the apostrophe. A
    // key without a character gives 0.
    EXPECT_EQ(OsInputKeyToChar('A'), u'A');
    EXPECT_EQ(OsInputKeyToChar(3), u'\'');
    EXPECT_EQ(OsInputKeyToChar(14), u';');
    EXPECT_EQ(OsInputKeyToChar(21), u' ');
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_PRINT_SCREEN), 0); // not in the table
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_UNKNOWN), 0);
}

TEST_F(OsInputQueueTest, CharactersAndWindowRecords) {
    OsInputEvent event;
    ASSERT_TRUE(Translate(WM_CHAR, u'é', KEY_LPARAM_REPEAT, &event));
    EXPECT_EQ(event.type, OS_INPUT_CHAR);
    EXPECT_EQ(event.code, (uint32_t)u'é');
    EXPECT_EQ(event.flags, OS_INPUT_REPEAT);
    // Control characters give no event; 31 is the last one below the space and 127 is delete.
    EXPECT_FALSE(Translate(WM_CHAR, 31, 0, &event));
    EXPECT_FALSE(Translate(WM_CHAR, 127, 0, &event));
    ASSERT_TRUE(Translate(WM_MOVE, 0, WinMakeLong(-5, 7), &event));
    EXPECT_EQ(event.type, OS_INPUT_WINDOW_MOVE);
    EXPECT_EQ(event.x, -5);
    EXPECT_EQ(event.y, 7);
    // Positions are signed 16-bit halves, sizes unsigned ones: read as signed, 40000 would become
    // -25536.
    ASSERT_TRUE(Translate(WM_SIZE, 0, WinMakeLong(40000, 300), &event));
    EXPECT_EQ(event.x, 40000);
    ASSERT_TRUE(Translate(WM_DPICHANGED, WinMakeLong(144, 120), 0, &event));
    EXPECT_EQ(event.type, OS_INPUT_DPI_CHANGED);
    EXPECT_EQ(event.x, 144);
    EXPECT_EQ(event.y, 120);
    ASSERT_TRUE(Translate(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, &event));
    EXPECT_EQ(event.code, 1u);
    ASSERT_TRUE(Translate(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0, &event));
    EXPECT_EQ(event.code, 0u);
    // Device changes other than arrival and removal are dropped.
    EXPECT_FALSE(Translate(WM_DEVICECHANGE, 7, 0, &event));
    ASSERT_TRUE(Translate(WM_ACTIVATE, 0x10000, 0, &event)); // minimised flag only: inactive
    EXPECT_EQ(event.code, 0u);
    ASSERT_TRUE(Translate(OS_INPUT_MSG_NOTIFY_1, 0, 0, &event));
    EXPECT_EQ(event.type, OS_INPUT_NOTIFY_1);
    EXPECT_FALSE(Translate(0x7777, 0, 0, &event));
}

// Pressing two buttons and releasing them in either order captures at the first press and releases at the last.
TEST_F(OsInputQueueTest, ButtonCaptureAndRelease) {
    const uint32_t orders[2][2] = {{WM_LBUTTONUP, WM_RBUTTONUP}, {WM_RBUTTONUP, WM_LBUTTONUP}};
    for (const auto& order : orders) {
        OsInputEvent event;
        ASSERT_TRUE(Translate(WM_LBUTTONDOWN, 0, WinMakeLong(3, 4), &event, 7));
        EXPECT_EQ(event.type, OS_INPUT_BUTTON_DOWN);
        EXPECT_EQ(event.code, OS_BUTTON_LEFT);
        EXPECT_EQ(GetMouse()->captureWindow, 7u);
        // The second press comes from window 8, yet the capture stays with window 7, where the
        // first button went down. The mask then holds one bit for each of the two buttons.
        ASSERT_TRUE(Translate(WM_RBUTTONDOWN, 0, WinMakeLong(3, 4), &event, 8));
        EXPECT_EQ(event.code, OS_BUTTON_RIGHT);
        EXPECT_EQ(GetMouse()->captureWindow, 7u);
        EXPECT_EQ(GetMouse()->heldMask, 0x5u);
        ASSERT_TRUE(Translate(order[0], 0, 0, &event, 7));
        EXPECT_EQ(event.type, OS_INPUT_BUTTON_UP);
        EXPECT_EQ(GetMouse()->captureWindow, 7u);
        ASSERT_TRUE(Translate(order[1], 0, 0, &event, 7));
        EXPECT_EQ(GetMouse()->captureWindow, 0u);
        EXPECT_EQ(GetMouse()->heldMask, 0u);
    }
    OsInputEvent event;
    // The upper half of wParam says which side button it was; 2 is X2.
    ASSERT_TRUE(Translate(WM_XBUTTONDBLCLK, WinMakeLong(0, 2), 0, &event));
    EXPECT_EQ(event.code, OS_BUTTON_X2);
    EXPECT_EQ(event.flags, OS_INPUT_DOUBLE_CLICK);
    ASSERT_TRUE(Translate(WM_MBUTTONDOWN, 0, 0, &event));
    // A loss is reported only while something is captured. The first message ends the capture, so
    // the second has nothing left to report.
    ASSERT_TRUE(Translate(WM_CAPTURECHANGED, 0, 0, &event));
    EXPECT_EQ(event.type, OS_INPUT_CAPTURE_LOST);
    EXPECT_FALSE(Translate(WM_CAPTURECHANGED, 0, 0, &event));
}

TEST_F(OsInputQueueTest, MotionWhileCaptured) {
    uint32_t window = WndCreate(u"motion", 0, 100, 50, 200, 100, RecordingProc, 0);
    OsInputEvent event;
    // Without a capture, deltas are dropped and plain moves pass. Once the mouse is captured it is
    // the reverse, so a program never gets the same motion twice.
    EXPECT_FALSE(Translate(OS_INPUT_MSG_MOUSE_DELTA, 0, WinMakeLong(2, -3), &event, window));
    ASSERT_TRUE(Translate(WM_MOUSEMOVE, 0, WinMakeLong(10, 20), &event, window));
    EXPECT_EQ(event.type, OS_INPUT_MOUSE_MOVE);

    OsInputRegisterRawMouse();
    // Capturing needs a window with the focus; the last check of this test shows the refusal
    // without one.
    WndHeadlessActivate(window);
    WndHeadlessSetCursorPos(960, 540);
    ASSERT_EQ(OsInputCaptureMouse(), 1);
    EXPECT_EQ(GetMouse()->lastAbsX, 32768); // round(960 / 1920 x 65535)
    EXPECT_FALSE(Translate(WM_MOUSEMOVE, 0, WinMakeLong(10, 20), &event, window));
    // An absolute device moving a tenth of the screen to the right.
    OsInputPostRaw(window, WM_INPUT, 1, WinMakeLong(32768 + 6554, 32768));
    // The distance from the last absolute position is scaled to pixels: 6554 / 65535 x 1920 is
    // 192. Raw input with flag 0, as below, is already relative and passes unchanged.
    ASSERT_EQ(OsInputQueueGet(&event), 1);
    EXPECT_EQ(event.type, OS_INPUT_MOUSE_DELTA);
    EXPECT_EQ(event.x, 192);
    EXPECT_EQ(event.y, 0);
    OsInputPostRaw(window, WM_INPUT, 0, WinMakeLong(-4, 9));
    ASSERT_EQ(OsInputQueueGet(&event), 1);
    EXPECT_EQ(event.x, -4);
    EXPECT_EQ(event.y, 9);

    // Moves the cursor away first, so that the check after the release can tell a restored
    // position from an untouched one.
    WndHeadlessSetCursorPos(0, 0);
    OsInputReleaseMouse();
    int x, y;
    WndGetCursorPos(&x, &y);
    EXPECT_EQ(x, 960); // back where the capture began
    EXPECT_EQ(y, 540);

    // The wheel's screen position becomes a client position; a window that is gone gives nothing.
    ASSERT_TRUE(Translate(WM_MOUSEWHEEL, WinMakeLong(0, -120), WinMakeLong(110, 70), &event, window));
    // The window's corner is at 100, 50, so screen position 110, 70 becomes 10, 20. The code holds
    // the signed wheel step in an unsigned field.
    EXPECT_EQ(event.type, OS_INPUT_WHEEL);
    EXPECT_EQ(event.x, 10);
    EXPECT_EQ(event.y, 20);
    EXPECT_EQ((int32_t)event.code, -120);
    WndDestroy(window);
    EXPECT_FALSE(Translate(WM_MOUSEWHEEL, WinMakeLong(0, 120), WinMakeLong(110, 70), &event, window));
    EXPECT_EQ(OsInputCaptureMouse(), 0); // no focus window
}

TEST_F(OsInputQueueTest, ReadToTheEndEmptiesTheQueue) {
    OsInputQueueAdd({1, WM_TIMER, 1, 0, 0});
    OsInputQueueAdd({1, 0x7777, 0, 0, 0}); // translates into nothing
    OsInputQueueAdd({1, WM_SETFOCUS, 0, 0, 0});
    OsInputEvent event = {};
    ASSERT_EQ(OsInputQueueGet(&event), 1);
    EXPECT_EQ(event.type, OS_INPUT_TIMER);
    // One read passes over the record without a translation and returns the next usable one, so 0
    // means an empty queue and not a skipped record.
    ASSERT_EQ(OsInputQueueGet(&event), 1);
    EXPECT_EQ(event.type, OS_INPUT_FOCUS_GAINED);
    // Reading the last record frees the space at once, without waiting for a flip.
    EXPECT_EQ(GetQueue()->m_bytes.Count(), 0u);
    EXPECT_EQ(GetQueue()->m_readPos, 0u);
    EXPECT_EQ(OsInputQueueGet(&event), 0);
}

TEST_F(OsInputQueueTest, UnreadRecordGoesAtTheThirdFlip) {
    OsInputQueueAdd({1, WM_TIMER, 1, 0, 0});
    OsInputQueueFlip(1);
    OsInputQueueFlip(1);
    // One record takes 20 bytes. Unread, it survives two flips, which gives a slow reader time to
    // fetch it.
    EXPECT_EQ(GetQueue()->m_bytes.Count(), 20u);
    OsInputQueueFlip(1);
    EXPECT_EQ(GetQueue()->m_bytes.Count(), 0u);

    // A record read but not to the end goes at the next flip; the unread one after it stays.
    OsInputQueueAdd({1, WM_TIMER, 1, 0, 0});
    OsInputQueueAdd({1, WM_SETFOCUS, 0, 0, 0});
    OsInputEvent event;
    ASSERT_EQ(OsInputQueueGet(&event), 1);
    OsInputQueueFlip(1);
    EXPECT_EQ(GetQueue()->m_bytes.Count(), 20u);
    ASSERT_EQ(OsInputQueueGet(&event), 1);
    EXPECT_EQ(event.type, OS_INPUT_FOCUS_GAINED);
}

TEST_F(OsInputQueueTest, PendingCloseDestroysItsWindow) {
    s_destroyed.clear();
    uint32_t window = WndCreate(u"close", 0, 0, 0, 64, 64, RecordingProc, 0);
    OsInputPostRaw(window, WM_TIMER, 1, 0);
    OsInputPostRaw(window, WM_CLOSE, 0, 0);
    // A byte offset into the queue: the close sits behind the timer's 20 bytes.
    EXPECT_EQ(GetQueue()->m_pendingClose, 20);
    OsInputEvent event;
    ASSERT_EQ(OsInputQueueGet(&event), 1); // the timer; the close stays unread
    OsInputQueueFlip(window);
    EXPECT_TRUE(s_destroyed.empty());
    // The flip dropped the timer that had been read, so the close moved to the front and its
    // offset had to move along, from 20 to 0.
    EXPECT_EQ(GetQueue()->m_pendingClose, 0);
    OsInputQueueFlip(window);
    EXPECT_TRUE(s_destroyed.empty());
    OsInputQueueFlip(window); // the third flip since the close arrived
    ASSERT_EQ(s_destroyed.size(), 1u);
    EXPECT_EQ(s_destroyed[0], window);
    EXPECT_FALSE(WndExists(window));
    // -1 stands for no pending close, because 0 is a valid offset.
    EXPECT_EQ(GetQueue()->m_pendingClose, -1);

    // A close read from the queue destroys at once; a second close for the gone window is harmless.
    window = WndCreate(u"close", 0, 0, 0, 64, 64, RecordingProc, 0);
    OsInputPostRaw(window, WM_CLOSE, 0, 0);
    OsInputPostRaw(window, WM_CLOSE, 0, 0);
    // A close gives the program no event, so the read returns 0 after handling both. The count
    // below is the window from the first half plus this one, with no second entry for it.
    EXPECT_EQ(OsInputQueueGet(&event), 0);
    EXPECT_EQ(s_destroyed.size(), 2u);
}

TEST_F(OsInputQueueTest, PageKeysPostIntoTheProgramsQueue) {
    OsInputEvent event;
    OsInputPressPageDown();
    OsInputPressPageUp();
    ASSERT_EQ(OsInputQueueGet(&event), 1);
    EXPECT_EQ(event.type, OS_INPUT_KEY_DOWN);
    // These are the codes of the separate page keys, not the pad's 98 and 104. The next read
    // already gives 27, so no release was posted in between.
    EXPECT_EQ(event.code, 26u);
    ASSERT_EQ(OsInputQueueGet(&event), 1);
    EXPECT_EQ(event.code, 27u);
}

TEST(OsInputQueueDeathTest, Misuse) {
    EXPECT_DEATH(OsInputQueueGet(nullptr), "osMsg");
    EXPECT_DEATH(GetQueue()->Append("x", 0), "size");
    // The records in a queue share one size. The timer record sets it inside the child, and the
    // four bytes that follow then break the rule.
    EXPECT_DEATH(
        {
            OsInputQueueAdd({1, WM_TIMER, 0, 0, 0});
            GetQueue()->Append("abcd", 4);
        },
        "!m_size \\|\\| \\(size == m_size\\)");
}

TEST(OsInputGamepad, DeadZoneAndFullDeflection) {
    float x, y;
    // 0.2 of full deflection lies inside the dead zone of 0.24, so both axes read exactly zero.
    StickFromRaw((int)(0.2 * 32767), 0, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    StickFromRaw((int)(-0.14 * 32767), (int)(0.14 * 32767), &x, &y); // length 0.198
    EXPECT_EQ(x, 0.0f);
    // Each of these must end at length 1. The raw corner would be about 1.41 long and -32768 lies
    // slightly past full scale, so both have to be cut back.
    const int full[][2] = {{32767, 0}, {-32768, 0}, {0, 32767}, {23170, 23170}, {32767, 32767}};
    for (const auto& raw : full) {
        StickFromRaw(raw[0], raw[1], &x, &y);
        EXPECT_NEAR(std::sqrt(x * x + y * y), 1.0f, 1e-5f);
        EXPECT_LE(std::fabs(x), 1.0f);
    }
    StickFromRaw(0, 16384, &x, &y); // half way: (0.5 - 0.24) / 0.76
    EXPECT_NEAR(y, 0.34211f, 1e-4f);
}

TEST(OsInputGamepad, ScriptedPad) {
    OsGamepadState state;
    // Four stick axes, then the triggers from 0 to 255, then the button bits. The bit for NONE
    // must vanish from the result, while the fully pressed right trigger adds a button bit of its
    // own.
    RawPad raw = {{32767, 0, 0, -32768}, {0, 255}, (1u << GAMEPAD_BUTTON_A) | (1u << GAMEPAD_BUTTON_NONE)};
    GamepadScript(2, &raw);
    ASSERT_EQ(OsInputGamepadGetState(2, &state), 1);
    EXPECT_FLOAT_EQ(state.leftX, 1.0f);
    EXPECT_FLOAT_EQ(state.rightY, -1.0f);
    EXPECT_EQ(state.leftTrigger, 0.0f);
    EXPECT_EQ(state.rightTrigger, 1.0f);
    EXPECT_EQ(state.buttons, (1u << GAMEPAD_BUTTON_A) | (1u << GAMEPAD_BUTTON_RIGHT_TRIGGER));
    GamepadScript(2, nullptr);
    EXPECT_EQ(OsInputGamepadGetType(0), 2u);
}

TEST(OsInputGamepadDeathTest, IndexFour) {
    OsGamepadState state;
    EXPECT_DEATH(OsInputGamepadGetState(4, &state), "index < OS_INPUT_MAX_GAMEPADS");
    EXPECT_DEATH(OsInputGamepadGetType(4), "index < OS_INPUT_MAX_GAMEPADS");
}

namespace {

// Writes its id to a shared list when visited and the negated id when asked to hide the keyboard,
// so one list shows who was called and in what order. The list is only borrowed and must outlive
// the handler.
struct TestHandler : OsInputHandler {
    TestHandler(int id, bool osk, std::vector<int>* visits) : m_id(id), m_osk(osk), m_visits(visits) {}
    void Visit(VisitProc proc, void* data) override {
        m_visits->push_back(m_id);
        OsInputEvent event = {OS_INPUT_CHAR, 0, 0, (uint32_t)m_id, 0, nullptr};
        proc(&event, data);
    }
    bool SupportsOsk() override { return m_osk; }
    // Returns the id so that the test can tell which handler was asked.
    int ShowOsk(const float*) override { return m_id; }
    void HideOsk() override { m_visits->push_back(-m_id); }

    int m_id;
    bool m_osk;
    std::vector<int>* m_visits;
};

} // namespace

TEST(OsInputHandlers, PriorityOrderAndOnScreenKeyboard) {
    std::vector<int> visits;
    TestHandler low(1, true, &visits), high(2, false, &visits), sameHigh(3, true, &visits);
    float rect[4] = {};
    EXPECT_EQ(OsInputOskShow(rect), 0);
    OsInputHandlerAdd(&low, 10);
    OsInputHandlerAdd(&high, 1000);
    OsInputHandlerAdd(&sameHigh, 1000);
    std::vector<uint32_t> delivered;
    // The procedure cannot capture anything, so the list travels through the data pointer.
    OsInputHandlersVisit(
        [](const OsInputEvent* event, void* data) { ((std::vector<uint32_t>*)data)->push_back(event->code); },
        &delivered);
    // The higher priority goes first, and equal priorities keep the order in which they were
    // added: 2, 3, then 1.
    EXPECT_EQ(visits, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(delivered, (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(OsInputOskShow(rect), 3); // the first that supports it
    visits.clear();
    OsInputOskHide();
    // Hiding reaches only handler 3, the one that the show call had picked; handler 1 also
    // supports the keyboard but hears nothing.
    EXPECT_EQ(visits, (std::vector<int>{-3}));
    OsInputHandlerRemove(&sameHigh);
    // Removing a handler that is no longer in the list does nothing.
    OsInputHandlerRemove(&sameHigh);
    EXPECT_EQ(OsInputOskShow(rect), 1);
    // The handlers live on this test's stack, so all of them have to leave the list before it
    // returns.
    OsInputHandlerRemove(&low);
    OsInputHandlerRemove(&high);
    EXPECT_EQ(OsInputOskShow(rect), 0);
}

} // namespace os_input_test
