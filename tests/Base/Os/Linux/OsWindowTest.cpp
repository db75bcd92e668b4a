/*
 * Drives the window layer on a headless backend, where messages, DPI and presents are scripted or
 * read back by the test. TestWindow records the input, idle calls and paints that reach it, and
 * its paint can draw one text and keep a copy of the pixels. Tests queue messages or call for a
 * paint, pump with Drain, and then look at those records. Sizes and positions given to a window
 * are in units of 96 DPI and are scaled to pixels inside, which is why many tests set the DPI
 * before making the window.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Linux/OsWindowLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IOsWindow;

namespace {

// Records what reaches it; optionally draws one text in each paint.
class TestWindow : public COsWindow {
public:
    TestWindow(int width, int height) : COsWindow("Test", width, height, true) {}

    void OnIdle() override { ++idles; }
    void OnInput(const OsInputEvent& event) override { events.push_back(event); }
    // Drawing and measuring happen in here because they depend on a paint in progress; a
    // measurement outside one gives 0.
    void OnPaint(uint8_t* pixels, unsigned width, unsigned height) override {
        ++paints;
        paintWidth = width;
        paintHeight = height;
        if (text.empty()) return;
        const char* next = nullptr;
        OsWindowDrawText(this, font, {0, 0, 0}, rect, flags, text.c_str(), &next);
        // The draw call must set next even when the whole text was drawn, since a string cannot be
        // made from null. It then points at the end, and rest is empty.
        rest = next;
        measured = OsWindowMeasureText(this, font, text.c_str());
        // The pixels are copied for checks after the paint. Rows are packed at 3 bytes a pixel,
        // without padding between them.
        snapshot.assign(pixels, pixels + width * height * 3);
    }

    int idles = 0;
    int paints = 0;
    unsigned paintWidth = 0;
    unsigned paintHeight = 0;
    std::vector<OsInputEvent> events;
    std::string text;
    unsigned font = 0;
    OsRect rect = {};
    unsigned flags = 0;
    std::string rest;
    unsigned measured = 0;
    std::vector<uint8_t> snapshot;
};

// The DPI is shared by the whole backend, so it is set back both before and after each test.
class OsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        WndHeadlessSetDpi(96);
    }
    void TearDown() override { WndHeadlessSetDpi(96); }

    // Pumps without waiting until nothing is left.
    static void Drain() {
        while (WndPeekMessage())
            OsWindowPumpMessage(false);
    }
};

// The rectangle of the pixels that differ from the button face, {left, top, right, bottom}; empty when none.
OsRect Inked(const std::vector<uint8_t>& pixels, unsigned width, unsigned height) {
    // Starts inside out, so the first inked pixel sets all four sides. Right and bottom are
    // exclusive: a single pixel at (5, 7) gives {5, 7, 6, 8}.
    OsRect ink = {(int)width, (int)height, 0, 0};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const uint8_t* pixel = &pixels[(y * width + x) * 3];
            if (pixel[0] == 240 && pixel[1] == 240 && pixel[2] == 240) continue;
            ink = {std::min(ink.left, (int)x), std::min(ink.top, (int)y), std::max(ink.right, (int)x + 1),
                   std::max(ink.bottom, (int)y + 1)};
        }
    return ink;
}

} // namespace

TEST_F(OsWindowTest, DpiScalesClientAreaAndFonts) {
    // Has to come before the window is made, for its size is scaled then: 400 * 144 / 96 = 600.
    WndHeadlessSetDpi(144);
    TestWindow window(400, 300);
    int width, height;
    ASSERT_TRUE(WndGetClientSize(window.GetWindow(), &width, &height));
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 450);
    EXPECT_EQ(Slot(window.GetSlot())->style, 0x10CA0000u);
    EXPECT_FLOAT_EQ(OsGetDpiScale(), 1.5f);

    unsigned small = window.AddFont(-12, false, false);
    unsigned large = window.AddFont(-24, true, true);
    HOsFont smallFont = Slot(window.GetSlot())->fonts[small].font;
    HOsFont largeFont = Slot(window.GetSlot())->fonts[large].font;
    // A height of -12 at a scale of 1.5 gives 18 pixels.
    EXPECT_EQ(FontPixelHeight(smallFont), 18);
    EXPECT_EQ(std::u16string(FontFaceName(smallFont)), u"MS Shell Dlg");
    EXPECT_EQ(FontPixelHeight(largeFont), 36);
    EXPECT_EQ(std::u16string(FontFaceName(largeFont)), u"");
    // The height is reported unscaled: 36 pixels / 1.5 = 24.
    EXPECT_EQ(OsWindowGetFontHeight(&window, large), 24);

    // A DPI change makes the fonts again and resizes the client area.
    WndHeadlessPost(window.GetWindow(), WM_DPICHANGED, WinMakeLong(120, 192), 0);
    Drain();
    // The handle is fetched from the slot again, because the one in smallFont belongs to the font
    // made before the change.
    EXPECT_EQ(FontPixelHeight(Slot(window.GetSlot())->fonts[small].font), 15);
    ASSERT_TRUE(WndGetClientSize(window.GetWindow(), &width, &height));
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 375);
}

TEST_F(OsWindowTest, BufferRoundsUpAndOnlyTheClientAreaIsShown) {
    TestWindow window(101, 51);
    EXPECT_EQ(OsWindowGetMain(), window.GetWindow());
    Drain(); // the first paint
    EXPECT_EQ(window.paints, 1);
    // Both buffer sides fit a rounding up to a multiple of four, 101 to 104 and 51 to 52, while
    // the present covers just the client area.
    EXPECT_EQ(window.paintWidth, 104u);
    EXPECT_EQ(window.paintHeight, 52u);
    unsigned width = 0, height = 0;
    EXPECT_EQ(WndHeadlessLastPresent(window.GetWindow(), &width, &height), 1u);
    EXPECT_EQ(width, 101u);
    EXPECT_EQ(height, 51u);
    OsWindowPaint(&window);
    EXPECT_EQ(window.paints, 2);
    EXPECT_EQ(window.Destroy(), 1);
    // A second Destroy finds no window and returns 0, so it may be called again.
    EXPECT_EQ(window.Destroy(), 0);
    EXPECT_EQ(OsWindowGetMain(), 0u);
    OsWindowPaint(&window); // no window: nothing
    EXPECT_EQ(window.paints, 2);
}

TEST_F(OsWindowTest, SlotsAreReusedAndTheTableRestarts) {
    auto* first = new TestWindow(50, 50);
    auto* second = new TestWindow(50, 50);
    EXPECT_EQ(first->GetSlot(), 0u);
    EXPECT_EQ(second->GetSlot(), 1u);
    delete first;
    auto* third = new TestWindow(50, 50);
    // The freed slot 0 is handed out before the table grows, while the second window keeps slot 1.
    EXPECT_EQ(third->GetSlot(), 0u);
    delete second;
    delete third;
    // When the last window goes, both lists are emptied. Otherwise slots 0 and 1 would remain in
    // the table as free entries.
    EXPECT_EQ(Table()->Count(), 0u);
    EXPECT_EQ(FreeSlots()->Count(), 0u);
    TestWindow again(50, 50);
    EXPECT_EQ(again.GetSlot(), 0u);
    EXPECT_EQ(OsWindowSlotAdd(), 1u);
    FreeSlots()->Add(1); // the slot made by hand is free, so the table empties with the window
}

TEST_F(OsWindowTest, PumpDrivesInputIdleAndClose) {
    EXPECT_EQ(OsWindowPumpMessage(true), 0); // no window: nothing waits
    WndHeadlessSetDpi(120);
    auto* window = new TestWindow(200, 100);
    uint32_t id = window->GetWindow();
    Drain();
    // An empty queue without waiting still counts as a successful pump, and this is when the idle
    // call is made.
    EXPECT_EQ(OsWindowPumpMessage(false), 1);
    EXPECT_GE(window->idles, 1);

    // Drops whatever was recorded while the window was being made, so that the indexes below start
    // at the posted messages.
    window->events.clear();
    // The position is packed with x in the low word and y in the high word. At a scale of 1.25,
    // (120, 60) becomes (96, 48).
    WndHeadlessPost(id, WM_LBUTTONDOWN, 0, WinMakeLong(120, 60));
    WndHeadlessPost(id, WM_LBUTTONUP, 0, WinMakeLong(120, 60));
    // The last argument holds the scan code from bit 16 up and a repeat count of 1.
    WndHeadlessPost(id, WM_KEYDOWN, 'A', (0x1Eu << 16) | 1);
    WndHeadlessPost(id, WM_CHAR, 'a', (0x1Eu << 16) | 1);
    WndHeadlessPost(id + 100, WM_KEYDOWN, 'A', (0x1Eu << 16) | 1); // no such window: dropped
    Drain();
    ASSERT_EQ(window->events.size(), 4u);
    EXPECT_EQ(window->events[0].type, OS_INPUT_BUTTON_DOWN);
    EXPECT_EQ(window->events[0].x, 96); // 120 pixels at 120 DPI
    EXPECT_EQ(window->events[0].y, 48);
    EXPECT_EQ(window->events[1].type, OS_INPUT_BUTTON_UP);
    EXPECT_EQ(window->events[2].type, OS_INPUT_KEY_DOWN);
    EXPECT_EQ(window->events[2].code, 65u);
    EXPECT_EQ(window->events[3].type, OS_INPUT_CHAR);

    // The timer fires while the pump waits.
    window->events.clear();
    window->SetTimer(5);
    // Each waiting pump may deliver something other than the timer, so it repeats until an event
    // is recorded; a return of 0 would mean that the window is gone.
    while (window->events.empty())
        ASSERT_EQ(OsWindowPumpMessage(true), 1);
    EXPECT_EQ(window->events[0].type, OS_INPUT_TIMER);
    // A running timer would give the next waiting pump something to deliver, and the window would
    // not be closed.
    window->KillTimer();

    // With nothing scripted, waiting closes the window as a person would; the slot stays the object's.
    EXPECT_EQ(OsWindowPumpMessage(true), 1);
    EXPECT_FALSE(WndExists(id));
    EXPECT_EQ(window->GetWindow(), 0u);
    EXPECT_EQ(OsWindowPumpMessage(true), 0);
    delete window;
}

TEST_F(OsWindowTest, TextIsScaledAndClippedToItsRectangle) {
    WndHeadlessSetDpi(120);
    TestWindow window(200, 60);
    // The font, text and rectangle must be in place before Drain, because the first paint is the
    // one that is examined.
    window.font = window.AddFont(-12, false, false);
    window.text = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
    // Scaled edges are cut to whole pixels: 110 * 1.25 = 137.5 becomes 137.
    window.rect = {10, 10, 110, 30}; // (12, 12, 137, 37) in pixels
    Drain();
    ASSERT_FALSE(window.snapshot.empty());
    OsRect ink = Inked(window.snapshot, window.paintWidth, window.paintHeight);
    EXPECT_GE(ink.left, 12);
    EXPECT_GE(ink.top, 12);
    EXPECT_EQ(ink.right, 137); // the line is longer than the rectangle: clipped at its right edge
    EXPECT_LE(ink.bottom, 37);
    EXPECT_GT(ink.right, 110); // the unscaled edge would clip earlier
    EXPECT_EQ(window.rest, "");
    // The measured width is that of the whole text, not of the clipped part, so it exceeds the 100
    // units of the rectangle.
    EXPECT_GT(window.measured, 100u);
    EXPECT_EQ(OsWindowMeasureText(&window, window.font, "W"), 0u); // not painting

    // Right alignment ends at the scaled right edge; bottom alignment ends inside the scaled bottom.
    window.text = "ab";
    window.flags = OS_TEXT_RIGHT | OS_TEXT_BOTTOM;
    OsWindowPaint(&window);
    ink = Inked(window.snapshot, window.paintWidth, window.paintHeight);
    EXPECT_LE(ink.right, 137);
    // A glyph may have a blank margin of its own, so the ink can stop a few pixels short of the
    // edge.
    EXPECT_GE(ink.right, 133);
    EXPECT_LE(ink.bottom, 37);
    EXPECT_GE(ink.bottom, 30);
}

TEST_F(OsWindowTest, WrapBreaksAtTheLastFittingSpaceElseAnywhere) {
    TestWindow window(300, 100);
    window.font = window.AddFont(-12, false, false);
    window.flags = OS_TEXT_WORDWRAP;
    window.rect = {0, 0, 80, 100};
    window.text = "aaaa bbbb cccc dddd\nnext";
    OsWindowPaint(&window);
    // One call draws one line. The space at the break is swallowed, and the rest keeps everything
    // after it, later newline included.
    EXPECT_EQ(window.rest, "cccc dddd\nnext"); // "aaaa bbbb" fits in 80 pixels, one more word does not

    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    window.text = alphabet;
    OsWindowPaint(&window);
    ASSERT_FALSE(window.rest.empty());
    EXPECT_LT(window.rest.size(), window.text.size());
    // The rest is a tail of the text, so the difference in length gives the part that was drawn.
    std::string drawn = window.text.substr(0, window.text.size() - window.rest.size());
    // What was drawn fits, one more character would not.
    window.text = drawn;
    // Without wrapping the text stays on one line; the measurements now bracket the break at 80.
    window.flags = 0;
    OsWindowPaint(&window);
    EXPECT_LE(window.measured, 80u);
    window.text = alphabet.substr(0, drawn.size() + 1);
    OsWindowPaint(&window);
    EXPECT_GT(window.measured, 80u);

    // A line ending in a newline: the rest starts after it.
    window.text = "ab\ncd";
    OsWindowPaint(&window);
    EXPECT_EQ(window.rest, "cd");
}

TEST_F(OsWindowTest, CentreClampsToTheScreen) {
    TestWindow window(300, 200);
    uint32_t id = window.GetWindow();
    int32_t rect[4];
    ASSERT_TRUE(WndGetClientRectScreen(id, rect));
    // The window is already centred when it is made, on a headless screen of 1920 x 1080.
    EXPECT_EQ(rect[0], (1920 - 300) / 2);
    EXPECT_EQ(rect[1], (1080 - 200) / 2);
    WndMoveResize(id, 0, 0, 2400, 200);
    OsWindowCenter(id);
    ASSERT_TRUE(WndGetClientRectScreen(id, rect));
    // (1920 - 2400) / 2 would be -240, so the left edge is held at 0. The height still fits: (1080
    // - 200) / 2 = 440.
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[1], 440);
    OsWindowMinimize(id);
    EXPECT_TRUE(WndIsMinimized(id));
    OsWindowRestore(id);
    EXPECT_FALSE(WndIsMinimized(id));
    OsWindowMinimize(0); // no window: nothing
}

TEST_F(OsWindowTest, OnePaintAtATime) {
    struct Reentrant : TestWindow {
        Reentrant() : TestWindow(40, 40) {}
        void OnPaint(uint8_t* pixels, unsigned width, unsigned height) override {
            TestWindow::OnPaint(pixels, width, height);
            // If the nested call were not skipped it would reach this method again and recurse
            // without end.
            OsWindowPaint(this); // skipped: a paint is in progress
        }
    } window;
    OsWindowPaint(&window);
    EXPECT_EQ(window.paints, 1);
}

TEST_F(OsWindowTest, WindowTextIsItsTitle) {
    TestWindow window(200, 100);
    uint32_t id = window.GetWindow();
    char16_t text[8];
    EXPECT_EQ(OsGetWindowText(id, text, 8), 4u);
    EXPECT_EQ(std::u16string(text), u"Test");
    // The new title is longer than the text buffer, which the shorter read below makes use of.
    EXPECT_EQ(OsSetWindowText(id, u"\u00dcber alles"), 1u);
    // A capacity of 5 leaves four units and the terminator, and the return value leaves the
    // terminator out.
    EXPECT_EQ(OsGetWindowText(id, text, 5), 4u); // cut to fit, terminated
    EXPECT_EQ(std::u16string(text), u"\u00dcber");
    window.Destroy();
    EXPECT_EQ(OsSetWindowText(id, u"gone"), 0u);
    EXPECT_EQ(OsGetWindowText(id, text, 8), 0u);
    // Reading from a destroyed window still terminates the buffer, so the old text does not linger
    // in it.
    EXPECT_EQ(text[0], 0);
    EXPECT_DEATH(OsGetWindowText(id, text, 0), "Assertion: chars\n");
}

TEST(OsWindowDeathTest, DestroyedWhilePainting) {
    WndUseHeadless();
    struct SelfDeleting : COsWindow {
        SelfDeleting() : COsWindow("x", 40, 40, false) {}
        void OnPaint(uint8_t*, unsigned, unsigned) override { delete this; }
    };
    // The statement runs in a child process, so this process never makes the window. Deleting the
    // object inside its own paint trips an assertion, as the paint still holds its device context.
    EXPECT_DEATH(OsWindowPaint(new SelfDeleting), "!data->memDc");
}

// Japanese on its own code page breaks a wrapped line anywhere; the font class follows the height there.
TEST_F(OsWindowTest, JapaneseBreaksAnywhereAndFontClasses) {
    const char* saved = getenv("LC_ALL");
    // Copied before setenv, which may invalidate the pointer from getenv.
    std::string previous = saved ? saved : "";
    TestWindow window(300, 100);
    window.font = window.AddFont(-12, false, false);
    unsigned large = window.AddFont(18, false, false);
    unsigned small = window.AddFont(-11, false, false);
    // The class follows the language at the time of the call, not when the font was made: this
    // same font gives 0 here and 2 under the Japanese locale.
    EXPECT_EQ(OsWindowGetFontClass(&window, window.font), 0u); // English

    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // Heights of 11, 12 and 18 fall into classes 1, 2 and 3; the sign of the height passed to
    // AddFont does not matter here.
    EXPECT_EQ(OsWindowGetFontClass(&window, small), 1u);
    EXPECT_EQ(OsWindowGetFontClass(&window, window.font), 2u);
    EXPECT_EQ(OsWindowGetFontClass(&window, large), 3u);
    window.flags = OS_TEXT_WORDWRAP;
    window.rect = {0, 0, 80, 100};
    window.text = "aaaa bbbb cccc dddd";
    OsWindowPaint(&window);
    // An unset variable must be removed again rather than set to an empty string.
    if (saved)
        setenv("LC_ALL", previous.c_str(), 1);
    else
        unsetenv("LC_ALL");
    // With English rules this text leaves "cccc dddd". Here the line goes on into the third word,
    // so the rest is shorter than those nine characters but not empty.
    EXPECT_NE(window.rest.substr(0, 4), "cccc");
    EXPECT_GT(window.rest.size(), 0u);
    EXPECT_LT(window.rest.size(), std::string("cccc dddd").size());
}
