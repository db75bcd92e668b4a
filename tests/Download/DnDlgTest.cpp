// The dialog toolkit on the headless window object: pixels read back from the back buffer, input posted as the
// window system would send it.
#include <gtest/gtest.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <string>
#include <vector>

#include "Base/Compress/Cmp.h"
#include "Base/Os/Linux/OsWindowLocal.h"
#include "Download/DnDlgLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

namespace {

constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t BLUE = 0xFF0000FF;
constexpr uint32_t FACE = 0xFFECE9D8;

// Set-1 scan codes of the keys the toolkit reads.
enum : uint32_t {
    SCAN_ENTER = 0x1C,
    SCAN_SPACE = 0x39,
    SCAN_TAB = 0x0F,
    SCAN_SHIFT = 0x2A,
    SCAN_BACKSPACE = 0x0E,
    SCAN_UP = 0x48 | 0x100, // extended
    SCAN_LEFT = 0x4B | 0x100,
    SCAN_RIGHT = 0x4D | 0x100,
    SCAN_DOWN = 0x50 | 0x100,
    SCAN_HOME = 0x47 | 0x100,
    SCAN_END = 0x4F | 0x100,
    SCAN_PAGE_UP = 0x49 | 0x100,
    SCAN_PAGE_DOWN = 0x51 | 0x100,
};

class TestDlg : public CDnDlg {
public:
    TestDlg(int width, int height) : CDnDlg(u"Test", width, height, true) {}
    void OnCommand(unsigned id) override { commands.push_back(id); }
    std::vector<unsigned> commands;
};

// Pumps until nothing is waiting, then runs the idle procedure (which leaves a headless window unpainted).
void Pump() {
    while (WndPeekMessage())
        OsWindowPumpMessage(false);
    OsWindowPumpMessage(false);
}

void Key(const CDnDlg& dialog, uint32_t scan, bool down) {
    uint32_t lParam = (scan & 0xFF) << KEY_LPARAM_SCAN_SHIFT | ((scan & 0x100) ? KEY_LPARAM_EXTENDED : 0) | 1;
    if (!down) lParam |= KEY_LPARAM_UP;
    WndHeadlessPost(dialog.GetWindow(), down ? WM_KEYDOWN : WM_KEYUP, 0, lParam);
}

void Press(const CDnDlg& dialog, uint32_t scan) {
    Key(dialog, scan, true);
    Key(dialog, scan, false);
    Pump();
}

// Client pixels as the window system reports them.
void Click(const CDnDlg& dialog, int x, int y) {
    WndHeadlessPost(dialog.GetWindow(), WM_LBUTTONDOWN, 1, WinMakeLong(x, y));
    WndHeadlessPost(dialog.GetWindow(), WM_LBUTTONUP, 0, WinMakeLong(x, y));
    Pump();
}

struct BackBuffer {
    std::vector<uint8_t> bytes;
    unsigned width = 0;
    unsigned height = 0;

    // Red, green, blue as an RGB word.
    uint32_t At(int x, int y) const {
        const uint8_t* pixel = &bytes[((size_t)y * width + (size_t)x) * 3];
        return (uint32_t)pixel[2] << 16 | (uint32_t)pixel[1] << 8 | pixel[0];
    }
    // The pixels darker than the blank face within a rect.
    unsigned Inked(int left, int top, int right, int bottom) const {
        unsigned count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                count += (At(x, y) & 0xFF) < 128;
        return count;
    }
};

// Nobody sees a headless window, so the reading paints it.
BackBuffer Read(CDnDlg& dialog) {
    OsWindowPaint(&dialog);
    const IOsWindow::OsWindowSlot* slot = IOsWindow::Slot(dialog.GetSlot());
    BackBuffer buffer;
    buffer.width = slot->bitmapWidth;
    buffer.height = slot->bitmapHeight;
    buffer.bytes.assign(slot->pixels, slot->pixels + (size_t)buffer.width * buffer.height * 3);
    return buffer;
}

unsigned FocusedId(CDnDlg* dialog) {
    CDnCtl* focused = DnDlgFindByFlags(dialog, DN_CTL_FOCUSED);
    return focused ? DnCtlGetId(focused) : ~0u;
}

class DnDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        WndHeadlessSetDpi(96);
    }
    void TearDown() override { WndHeadlessSetDpi(96); }
};

} // namespace

// The bar fills (value x (width - 4) + 50) / 100 pixels inside its 2-pixel frame and shows the value as the same
// pixels as a bold centred text "50%" would; values past 100 count as 100.
TEST_F(DnDlgTest, PercentBarFillsAndReadsItsValue) {
    struct Case {
        uint32_t value;
        int fill;
        const char16_t* text;
    };
    const Case cases[] = {{0, 0, u"0%"}, {50, 50, u"50%"}, {100, 100, u"100%"}, {250, 100, u"100%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const DnRect rect = {10, 10, 114, 40}; // 104 wide
        TestDlg bar(200, 60);
        DnDlgAddControls(&bar, {DnCtlPercentBar(5, rect, BLUE, BLACK)});
        DnDlgSetValue(&bar, 5, c.value);
        Pump();
        BackBuffer pixels = Read(bar);
        // The row under the frame holds no text: the fill, then the blank face.
        for (int x = 12; x < 112; ++x)
            EXPECT_EQ(pixels.At(x, 12), x < 12 + c.fill ? 0x0000FFu : 0xF0F0F0u) << x;
        EXPECT_EQ(pixels.At(10, 10), 0x0000FFu);
        EXPECT_EQ(pixels.At(113, 39), 0x0000FFu);

        TestDlg expected(200, 60);
        DnDlgAddControls(&expected,
                         {DnCtlFrame(0, rect, BLUE), DnCtlFill(0, {12, 12, 12 + c.fill, 38}, BLUE),
                          DnCtlText(0, rect, BLACK, DN_TEXT_BOLD | DN_TEXT_VCENTER | DN_TEXT_CENTER, c.text)});
        Pump();
        BackBuffer reference = Read(expected);
        EXPECT_GT(reference.Inked(40, 14, 84, 36), 20u); // the text is there at all
        EXPECT_EQ(pixels.bytes, reference.bytes);
    }
}

// Buttons narrower or lower than 2 logical pixels draw nothing, focused and default or not.
TEST_F(DnDlgTest, TinyButtonDrawsNothing) {
    struct Case {
        DnRect rect;
        bool draws;
    };
    const Case cases[] = {
        {{10, 10, 11, 40}, false}, {{10, 10, 60, 11}, false}, {{10, 10, 10, 10}, false}, {{10, 10, 12, 12}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.right - c.rect.left);
        TestDlg dialog(100, 60);
        DnDlgAddControls(&dialog, {DnCtlButton(1, c.rect, BLUE, BLACK, DN_CTL_DEFAULT, u"OK")});
        Pump();
        BackBuffer pixels = Read(dialog);
        unsigned changed = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x)
                changed += pixels.At(x, y) != 0xF0F0F0;
        EXPECT_EQ(changed != 0, c.draws);
    }
}

// A focused default button shows its frame, bevel, caption and focus dots; pressed, the bevel sinks.
TEST_F(DnDlgTest, ButtonStates) {
    TestDlg dialog(120, 60);
    DnDlgAddControls(&dialog, {DnCtlButton(1, {10, 10, 86, 33}, FACE, BLACK, DN_CTL_DEFAULT, u"OK")});
    Pump();
    BackBuffer up = Read(dialog);
    EXPECT_EQ(up.At(10, 10), 0x000000u);      // the default frame
    EXPECT_EQ(up.At(11, 11), 0xFFFFFFu);      // highlight, clamped
    EXPECT_EQ(up.At(84, 31), 0xACA998u);      // shadow
    EXPECT_EQ(up.At(20, 20), 0xECE9D8u);      // the face
    EXPECT_EQ(up.At(14, 14), 0x000000u);      // a focus dot 4 pixels in
    EXPECT_EQ(up.At(15, 14), 0xECE9D8u);      // and the gap after it
    EXPECT_GT(up.Inked(30, 14, 66, 29), 10u); // the caption

    Key(dialog, SCAN_SPACE, true);
    Pump();
    BackBuffer down = Read(dialog);
    EXPECT_EQ(down.At(11, 11), 0xACA998u); // sunken
    EXPECT_NE(down.bytes, up.bytes);
    Key(dialog, SCAN_SPACE, false);
    Pump();
    EXPECT_EQ(dialog.commands, std::vector<unsigned>{1});
    EXPECT_EQ(Read(dialog).bytes, up.bytes);
}

// Enter presses the focused clickable control, else the default one; the release sends the command. With the
// focus on an edit box (passive for Enter) the default button answers, and typing reaches the box.
TEST_F(DnDlgTest, EnterPressesFocusedOrDefault) {
    TestDlg dialog(300, 100);
    DnDlgAddControls(&dialog, {DnCtlEdit(4, {10, 10, 200, 30}, BLACK, DN_TEXT_VCENTER, 3),
                               DnCtlButton(7, {10, 60, 80, 80}, FACE, BLACK, DN_CTL_DEFAULT, u"Send"),
                               DnCtlButton(8, {90, 60, 160, 80}, FACE, BLACK, 0, u"Cancel")});
    EXPECT_EQ(FocusedId(&dialog), 4u);
    EXPECT_EQ(DnCtlGetId(DnDlgFindByFlags(&dialog, DN_CTL_DEFAULT_SHOWN)), 7u);
    for (char16_t ch : u"abcd")
        if (ch) WndHeadlessPost(dialog.GetWindow(), WM_CHAR, ch, 1);
    Press(dialog, SCAN_BACKSPACE);
    EXPECT_EQ(std::u16string(DnCtlGetText(DnDlgFind(&dialog, 4))), u"ab"); // at most 3 taken
    Press(dialog, SCAN_ENTER);
    EXPECT_EQ(dialog.commands, std::vector<unsigned>{7});

    // On a clickable control Enter presses that one, which is then shown as the default.
    Press(dialog, SCAN_TAB);
    Press(dialog, SCAN_TAB);
    EXPECT_EQ(FocusedId(&dialog), 8u);
    EXPECT_EQ(DnCtlGetId(DnDlgFindByFlags(&dialog, DN_CTL_DEFAULT_SHOWN)), 8u);
    Press(dialog, SCAN_ENTER);
    EXPECT_EQ(dialog.commands, (std::vector<unsigned>{7, 8}));
}

// Tab and Right/Down walk forward through the focusable controls in list order and wrap; Shift+Tab and Left/Up
// walk back. Passive controls are skipped; a pressed control holds the focus.
TEST_F(DnDlgTest, TabAndArrowsWalkTheFocusOrder) {
    TestDlg dialog(300, 200);
    DnDlgAddControls(&dialog, {DnCtlText(0, {0, 0, 300, 20}, BLACK, 0, u"Title"),
                               DnCtlOption(1, {10, 30, 200, 50}, BLACK, BLUE, 0, 0, u"> One"),
                               DnCtlOption(2, {10, 60, 200, 80}, BLACK, BLUE, 0, 0, u"> Two"),
                               DnCtlFill(0, {0, 90, 300, 100}, BLUE),
                               DnCtlButton(3, {10, 120, 80, 140}, FACE, BLACK, DN_CTL_DEFAULT, u"OK")});
    EXPECT_EQ(FocusedId(&dialog), 1u);
    struct Step {
        uint32_t scan;
        bool shift;
        unsigned focused;
    };
    const Step steps[] = {{SCAN_TAB, false, 2},   {SCAN_TAB, false, 3}, {SCAN_TAB, false, 1},
                          {SCAN_TAB, true, 3},    {SCAN_TAB, true, 2},  {SCAN_DOWN, false, 3},
                          {SCAN_RIGHT, false, 1}, {SCAN_UP, false, 3},  {SCAN_LEFT, false, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.focused);
        if (step.shift) Key(dialog, SCAN_SHIFT, true);
        Press(dialog, step.scan);
        if (step.shift) {
            Key(dialog, SCAN_SHIFT, false);
            Pump();
        }
        EXPECT_EQ(FocusedId(&dialog), step.focused);
        EXPECT_EQ(DnCtlGetId(DnDlgFindByFlags(&dialog, DN_CTL_DEFAULT_SHOWN)), step.focused);
    }
    Key(dialog, SCAN_SPACE, true);
    Press(dialog, SCAN_TAB);
    EXPECT_EQ(FocusedId(&dialog), 2u);
    Key(dialog, SCAN_SPACE, false);
    Pump();
    EXPECT_EQ(dialog.commands, std::vector<unsigned>{2});
}

// A text box shows its lines in a fixed-pitch face, as many as fit: the vertical keys while it has the focus, the
// wheel and presses on its bar scroll it, kept within the text; Tab still leaves it.
TEST_F(DnDlgTest, TextBoxScrollsInFixedPitch) {
    std::u16string text = u"iiiiiiiiiiiiiiii\r\nMMMMMMMMMMMMMMMM";
    for (int line = 2; line < 40; ++line)
        text += u"\r\nline";
    const DnRect rect = {10, 10, 390, 150}; // 9 lines of 14 pixels
    TestDlg dialog(400, 200);
    DnDlgAddControls(&dialog, {DnCtlTextBox(7, rect, BLACK, text.c_str()),
                               DnCtlButton(1, {10, 160, 80, 190}, FACE, BLACK, DN_CTL_DEFAULT, u"OK")});
    Pump();
    BackBuffer first = Read(dialog);
    auto inkEnd = [&](int top) {
        int end = 0;
        for (int y = top; y < top + 14; ++y)
            for (int x = rect.left + 2; x < rect.right - 16; ++x)
                if ((first.At(x, y) & 0xFF) < 128) end = x;
        return end;
    };
    EXPECT_GT(inkEnd(12), 40);
    EXPECT_NEAR(inkEnd(12), inkEnd(26), 1);

    auto top = [&] { return DnCtlTextBoxTopForTest(DnDlgFind(&dialog, 7)); };
    EXPECT_EQ(FocusedId(&dialog), 7u);
    const struct {
        const char* what;
        uint32_t scan; // or 0: the wheel a notch towards the user, or a click at x, y
        int x;
        int y;
        unsigned top;
    } steps[] = {
        {"page down", SCAN_PAGE_DOWN, 0, 0, 9},
        {"down", SCAN_DOWN, 0, 0, 10},
        {"end", SCAN_END, 0, 0, 31},
        {"up", SCAN_UP, 0, 0, 30},
        {"home", SCAN_HOME, 0, 0, 0},
        {"up at the top", SCAN_UP, 0, 0, 0},
        {"wheel", 0, 100, 50, 3},
        {"lower arrow", 0, 380, 145, 4},
        {"track below", 0, 380, 130, 13},
        {"upper arrow", 0, 380, 12, 12},
        {"page up", SCAN_PAGE_UP, 0, 0, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.scan) {
            Press(dialog, step.scan);
        } else if (step.x == 100) {
            dialog.OnInput({OS_INPUT_WHEEL, step.x, step.y, (uint32_t)-120, 0, nullptr});
            Pump();
        } else {
            Click(dialog, step.x, step.y);
        }
        EXPECT_EQ(top(), step.top);
    }
    // What shows moves with it, and stays at the end past it.
    BackBuffer shown = Read(dialog);
    Press(dialog, SCAN_END);
    BackBuffer end = Read(dialog);
    EXPECT_NE(end.bytes, shown.bytes);
    Press(dialog, SCAN_DOWN);
    EXPECT_EQ(Read(dialog).bytes, end.bytes);
    EXPECT_EQ(std::u16string(DnCtlGetText(DnDlgFind(&dialog, 7))), text);
    Press(dialog, SCAN_TAB);
    EXPECT_EQ(FocusedId(&dialog), 1u);
}

// Of overlapping controls the one added last takes the click; a press and release on different controls, or on a
// control without id, sends nothing.
TEST_F(DnDlgTest, LastAddedTakesTheClick) {
    TestDlg dialog(200, 100);
    DnDlgAddControls(&dialog, {DnCtlButton(1, {10, 10, 110, 50}, FACE, BLACK, 0, u"Under"),
                               DnCtlButton(2, {60, 30, 160, 70}, FACE, BLACK, 0, u"Over"),
                               DnCtlFill(0, {150, 0, 200, 100}, BLUE)});
    Click(dialog, 80, 40);  // both
    Click(dialog, 20, 20);  // the first only
    Click(dialog, 155, 40); // the fill over the second
    Click(dialog, 5, 90);   // nothing there
    WndHeadlessPost(dialog.GetWindow(), WM_LBUTTONDOWN, 1, WinMakeLong(20, 20));
    WndHeadlessPost(dialog.GetWindow(), WM_LBUTTONUP, 0, WinMakeLong(100, 60));
    Pump();
    EXPECT_EQ(dialog.commands, (std::vector<unsigned>{2, 1}));
    EXPECT_FALSE(DnDlgFindByFlags(&dialog, DN_CTL_PRESSED));
    EXPECT_EQ(DnCtlGetId(DnDlgFindAt(&dialog, 60, 30)), 2u); // left and top inclusive
    EXPECT_EQ(DnCtlGetId(DnDlgFindAt(&dialog, 59, 49)), 1u);
    EXPECT_EQ(DnCtlGetId(DnDlgFindAt(&dialog, 109, 29)), 1u);
    EXPECT_EQ(DnDlgFindAt(&dialog, 110, 29), nullptr); // right exclusive
}

// The hoverable control under the mouse is hovered at once and takes the focus when the hover timer fires (the
// timer's message is posted here in place of waiting 500 ms); leaving it before then keeps the focus.
TEST_F(DnDlgTest, HoverMovesTheFocusOnTheTimer) {
    TestDlg dialog(300, 100);
    DnDlgAddControls(&dialog, {DnCtlOption(1, {10, 10, 200, 30}, BLACK, BLUE, 0, 0, u"> One"),
                               DnCtlOption(2, {10, 40, 200, 60}, BLACK, BLUE, 0, 0, u"> Two"),
                               DnCtlButton(3, {10, 70, 80, 90}, FACE, BLACK, 0, u"OK")});
    uint32_t window = dialog.GetWindow();
    WndHeadlessPost(window, WM_MOUSEMOVE, 0, WinMakeLong(50, 50));
    Pump();
    EXPECT_EQ(DnCtlGetId(DnDlgFindByFlags(&dialog, DN_CTL_HOVERED)), 2u);
    EXPECT_EQ(FocusedId(&dialog), 1u);
    WndHeadlessPost(window, WM_TIMER, 1, 0);
    Pump();
    EXPECT_EQ(FocusedId(&dialog), 2u);
    EXPECT_EQ(DnCtlGetId(DnDlgFindByFlags(&dialog, DN_CTL_DEFAULT_SHOWN)), 2u);

    // The button is not hoverable: over it nothing is hovered, and a late timer changes nothing.
    WndHeadlessPost(window, WM_MOUSEMOVE, 0, WinMakeLong(20, 80));
    WndHeadlessPost(window, WM_TIMER, 1, 0);
    Pump();
    EXPECT_EQ(DnDlgFindByFlags(&dialog, DN_CTL_HOVERED), nullptr);
    EXPECT_EQ(FocusedId(&dialog), 2u);
}

// At 144 DPI the back buffer is 1.5 times the logical size and mouse positions are turned into logical pixels
// before hit testing.
TEST_F(DnDlgTest, HighDpiScalesDrawingAndMouse) {
    WndHeadlessSetDpi(144);
    TestDlg dialog(200, 100);
    DnDlgAddControls(&dialog,
                     {DnCtlButton(1, {40, 40, 60, 60}, FACE, BLACK, 0, u""),
                      DnCtlButton(2, {70, 70, 90, 90}, FACE, BLACK, 0, u""), DnCtlFill(0, {100, 0, 110, 10}, BLUE)});
    Pump();
    BackBuffer pixels = Read(dialog);
    EXPECT_EQ(pixels.width, 300u);
    EXPECT_EQ(pixels.height, 152u); // rounded up to a multiple of 4
    EXPECT_EQ(pixels.At(150, 0), 0x0000FFu);
    EXPECT_EQ(pixels.At(164, 14), 0x0000FFu);
    EXPECT_EQ(pixels.At(165, 14), 0xF0F0F0u);
    EXPECT_EQ(pixels.At(149, 0), 0xF0F0F0u);
    Click(dialog, 75, 75);   // logical 50, 50
    Click(dialog, 120, 120); // logical 80, 80
    EXPECT_EQ(dialog.commands, (std::vector<unsigned>{1, 2}));
}

// A page change removes every control and starts the focus again; data on a missing id is fatal.
TEST_F(DnDlgTest, PageChangeAndMissingControl) {
    TestDlg dialog(200, 100);
    DnDlgAddControls(&dialog, {DnCtlButton(1, {0, 0, 50, 20}, FACE, BLACK, 0, u"A"),
                               DnCtlButton(2, {0, 30, 50, 50}, FACE, BLACK, 0, u"B")});
    Press(dialog, SCAN_TAB);
    EXPECT_EQ(FocusedId(&dialog), 2u);
    DnDlgRemoveControls(&dialog);
    EXPECT_EQ(DnDlgFindAt(&dialog, 10, 10), nullptr);
    DnDlgAddControls(&dialog, {DnCtlText(3, {0, 0, 200, 20}, BLACK, 0, u"Next page"),
                               DnCtlButton(4, {0, 30, 50, 50}, FACE, BLACK, 0, u"C")});
    EXPECT_EQ(FocusedId(&dialog), 4u);
    DnDlgSetText(&dialog, 3, u"Changed");
    EXPECT_EQ(std::u16string(DnCtlGetText(DnDlgFind(&dialog, 3))), u"Changed");
    EXPECT_DEATH(DnDlgSetText(&dialog, 9, u"x"), "control");
}

TEST(DnFitRect, CentresAndStaysInside) {
    struct Case {
        DnRect area;
        int width, height;
        DnRect fit;
    };
    const Case cases[] = {
        {{0, 0, 100, 100}, 40, 20, {30, 40, 70, 60}},
        {{100, 100, 200, 200}, 120, 80, {80, 110, 200, 190}}, // crosses the right edge: moved back
        {{-30, -30, 10, 10}, 40, 40, {0, 0, 10, 10}},         // clipped at 0 on the left and top
        {{180, 0, 200, 20}, 100, 100, {100, 0, 200, 60}},     // moved back, then clipped
    };
    for (const Case& c : cases) {
        DnRect fit = DnFitRect(c.area, c.width, c.height, 200, 200);
        EXPECT_EQ(fit.left, c.fit.left);
        EXPECT_EQ(fit.top, c.fit.top);
        EXPECT_EQ(fit.right, c.fit.right);
        EXPECT_EQ(fit.bottom, c.fit.bottom);
    }
}

// Bars fill width x value / 4096 pixels from the left (clamped); stripes cycle through four colours, each as wide
// as the scale factor.
TEST_F(DnDlgTest, BarsAndStripes) {
    const uint32_t colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000};
    struct Case {
        unsigned dpi;
        uint32_t value;
        int filled; // physical pixels
    };
    const Case cases[] = {{96, 1024, 25}, {96, 5000, 100}, {96, 0, 0}, {192, 2048, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WndHeadlessSetDpi(c.dpi);
        TestDlg dialog(120, 40);
        DnDlgAddControls(&dialog, {DnCtlBar(1, {0, 0, 100, 10}, BLUE), DnCtlStripes(0, {0, 20, 8, 30}, colors, 4)});
        DnDlgSetValue(&dialog, 1, c.value);
        Pump();
        BackBuffer pixels = Read(dialog);
        if (c.filled) {
            EXPECT_EQ(pixels.At(c.filled - 1, 1), 0x0000FFu);
        }
        EXPECT_EQ(pixels.At(c.filled, 1), 0xF0F0F0u);
        int stripe = (int)c.dpi / 96;
        for (int row : {20 * stripe, 30 * stripe - 1})
            for (int x = 0; x < 8 * stripe; ++x)
                EXPECT_EQ(pixels.At(x, row), colors[(x / stripe) % 4] & 0xFFFFFF) << x;
        EXPECT_EQ(pixels.At(0, 30 * stripe), 0xF0F0F0u);
    }
    EXPECT_DEATH(DnCtlStripes(0, {0, 0, 8, 8}, colors, 3), "patternCount");
}

// A built-in picture decodes its packed DXT1 blocks and draws at the largest integer scale that fits, centred
// with the offset aligned down to whole blocks; transparent texels leave what is under them.
TEST_F(DnDlgTest, PictureScalesByWholeBlocks) {
    // Two blocks: all red; then all transparent (first colour not above the second, index 3).
    const uint8_t blocks[16] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t packed[64];
    unsigned packedBytes = 0;
    CmpCompress(packed, &packedBytes, blocks, sizeof blocks, nullptr, 0, 0);
    const DnPicture picture = {8, 4, packedBytes, packed, sizeof blocks, 0};
    TestDlg dialog(120, 40);
    DnDlgAddControls(&dialog, {DnCtlPicture(0, {0, 0, 100, 20}, picture)});
    Pump();
    BackBuffer pixels = Read(dialog);
    // Scale 5: 40 x 20 pixels, centred at 30, aligned down to 20.
    EXPECT_EQ(pixels.At(19, 5), 0xF0F0F0u);
    EXPECT_EQ(pixels.At(20, 0), 0xFF0000u);
    EXPECT_EQ(pixels.At(39, 19), 0xFF0000u);
    EXPECT_EQ(pixels.At(40, 5), 0xF0F0F0u);
}

namespace {

void AppendBytes(void* context, void* data, int size) {
    auto* out = (std::vector<uint8_t>*)context;
    out->insert(out->end(), (uint8_t*)data, (uint8_t*)data + size);
}

std::vector<uint8_t> Png(int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(AppendBytes, &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

} // namespace

// Images average the source pixels each target pixel covers and blend by alpha; the image bar stretches its fill
// over the rect and shows the left (width x value + 50) / 100 pixels. An image that does not decode is fatal.
TEST_F(DnDlgTest, ImagesScaleAndBlend) {
    std::vector<uint8_t> halves = Png(2, 1, {0, 255, 0, 255, 255, 0, 0, 128});
    std::vector<uint8_t> stripes = Png(4, 1, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255});
    std::vector<uint8_t> blue = Png(1, 1, {0, 0, 255, 255});
    TestDlg dialog(120, 40);
    DnDlgAddControls(&dialog, {DnCtlImage(0, {0, 0, 20, 10}, halves.data(), (unsigned)halves.size()),
                               DnCtlImage(0, {30, 0, 32, 1}, stripes.data(), (unsigned)stripes.size()),
                               DnCtlImageBar(1, {0, 20, 100, 30}, BLUE, blue.data(), (unsigned)blue.size())});
    DnDlgSetValue(&dialog, 1, 30);
    Pump();
    BackBuffer pixels = Read(dialog);
    EXPECT_EQ(pixels.At(9, 5), 0x00FF00u);
    EXPECT_EQ(pixels.At(10, 5), 0xF87878u); // red at alpha 128 over the face
    EXPECT_EQ(pixels.At(30, 0), 0x808080u); // white and black averaged
    EXPECT_EQ(pixels.At(29, 25), 0x0000FFu);
    EXPECT_EQ(pixels.At(30, 25), 0xF0F0F0u);
    const uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_DEATH(DnCtlImage(0, {0, 0, 4, 4}, junk, sizeof junk), "m_image");
    EXPECT_DEATH(DnCtlImageBar(0, {0, 0, 4, 4}, BLUE, junk, sizeof junk), "m_fillImage");
}

// The shine brightens only pixels in its key range, most at the band's centre and less with the distance.
TEST_F(DnDlgTest, ShineBrightensTheKeyRange) {
    TestDlg dialog(220, 20);
    DnDlgAddControls(&dialog, {DnCtlFill(0, {0, 0, 200, 10}, 0xFF404040), DnCtlFill(0, {0, 10, 200, 20}, 0xFF000000),
                               DnCtlShine(1, {0, 0, 200, 20}, 0xFF909090, 0xFF303030, 0xFF505050)});
    DnDlgSetValue(&dialog, 1, 64); // the centre at the left edge
    Pump();
    BackBuffer pixels = Read(dialog);
    EXPECT_EQ(pixels.At(0, 5), 0x808080u);
    EXPECT_EQ(pixels.At(32, 5), 0x606060u);
    EXPECT_EQ(pixels.At(64, 5), 0x404040u);
    EXPECT_EQ(pixels.At(0, 15), 0x000000u); // outside the key range
}

namespace {

// A fill that counts its draws.
class CountingFill : public CDnCtl {
public:
    CountingFill(const DnRect& rect, uint32_t color) : CDnCtl(0, rect, 0), m_color(color) {}
    void Draw(const DnCanvas& canvas) override {
        ++draws;
        IDnDlg::BlendFill(canvas, m_color, m_rect);
    }
    unsigned draws = 0;

private:
    uint32_t m_color;
};

} // namespace

// Nobody sees a headless window: the idle procedure leaves it dirty and unpainted. A paint draws again from the
// first changed control over the buffer as it stood before it, and gives the pixels that drawing everything gives.
TEST_F(DnDlgTest, PaintsOnlyWhatChangedAndOnlyWhenSeen) {
    TestDlg dialog(120, 40);
    CountingFill* background = new CountingFill({0, 0, 120, 40}, 0x80FF0000);
    DnDlgAddControls(&dialog, {background, DnCtlBar(1, {0, 0, 100, 10}, 0x800000FF),
                               DnCtlText(2, {0, 10, 120, 40}, BLACK, 0, u"Text")});
    Pump(); // the window system's first paint
    unsigned width, height;
    unsigned presents = WndHeadlessLastPresent(dialog.GetWindow(), &width, &height);
    unsigned draws = background->draws;
    DnDlgSetValue(&dialog, 1, 2048);
    Pump();
    EXPECT_TRUE(dialog.m_dirty);
    EXPECT_EQ(WndHeadlessLastPresent(dialog.GetWindow(), &width, &height), presents);
    EXPECT_EQ(background->draws, draws);

    Read(dialog);                    // the change marks the bar, so the still background is kept from here on
    DnDlgSetValue(&dialog, 1, 2048); // the same value changes nothing
    EXPECT_FALSE(dialog.m_dirty);
    DnDlgSetValue(&dialog, 1, 3072);
    BackBuffer partial = Read(dialog);
    DnDlgSetText(&dialog, 2, u"Other");
    DnDlgSetText(&dialog, 2, u"Text");
    BackBuffer textOnly = Read(dialog);
    EXPECT_EQ(background->draws, draws + 1);
    dialog.SetDirty();
    BackBuffer full = Read(dialog);
    EXPECT_EQ(background->draws, draws + 2);
    EXPECT_EQ(partial.bytes, full.bytes);
    EXPECT_EQ(textOnly.bytes, full.bytes);
    EXPECT_EQ(full.At(110, 5), 0xF87878u); // the half-transparent background over the face, under no bar
}
