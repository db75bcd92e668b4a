/*
 * Runs dialogs from templates built in memory on the headless window system and checks what their
 * procedure is told and what the run returns. SmallDialog writes the template, and DlgTest::Run
 * hands it to DlgRunIndirect with RecordProc, which stores each message in the current test's
 * Recorder. A test's script posts its input during WM_INITDIALOG, before the dialog starts working
 * through it. The resulting command normally ends the dialog, and its id becomes the result of the
 * run. Once the input is used up, a dialog that is not held gets the cancel command, so a test
 * needs no closing input of its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/OsWindowLocal.h"
#include "Platform/Dialog/Dlg.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

namespace {

// A small extended template: font 8 points, so a dialog unit is 6/4 pixels across and 13/8 down at 96 DPI.
struct TemplateBytes {
    // Must hold the template from its first byte, because Item aligns by the size of this vector.
    std::vector<uint8_t> bytes;

    // Low byte first, as the template format stores its numbers. U32 builds on this and writes the
    // low half first.
    void U16(uint16_t value) {
        bytes.push_back((uint8_t)value);
        bytes.push_back((uint8_t)(value >> 8));
    }
    void U32(uint32_t value) {
        U16((uint16_t)value);
        U16((uint16_t)(value >> 16));
    }
    void Text(const std::u16string& text) {
        for (char16_t ch : text)
            U16(ch);
        U16(0);
    }
    void Item(uint32_t style, int x, int y, int cx, int cy, uint32_t id, uint16_t atom, const std::u16string& text) {
        // Each item of an extended template starts on a four-byte boundary counted from the start
        // of the template. Texts of varying length come before it, so the gap is filled here.
        while (bytes.size() & 3)
            bytes.push_back(0);
        U32(0);
        U32(0);
        U32(style);
        for (int value : {x, y, cx, cy})
            U16((uint16_t)value);
        U32(id);
        // 0xFFFF announces that the class follows as a number and not as a text.
        U16(0xFFFF);
        U16(atom);
        Text(text);
        U16(2); // two bytes of creation data, skipped
        U16(0x5A5A);
    }
};

constexpr unsigned ID_OK = 1;
constexpr unsigned ID_TEXT = 100;

// Writes the header and then three items. The header's fields have a fixed order, and the tests
// that patch single bytes depend on the offsets of the first ones.
std::vector<uint8_t> SmallDialog() {
    TemplateBytes t;
    t.U16(1);
    t.U16(0xFFFF);
    t.U32(0);
    t.U32(0);
    t.U32(0x90C80AC8);
    // The item count, at byte 16 after 2 + 2 + 4 + 4 + 4 bytes. It has to match the items written
    // below; the list test raises it when it adds a fourth.
    t.U16(3);
    t.U16(0);
    t.U16(0);
    // 120 by 40 dialog units make 120 * 6 / 4 = 180 by 40 * 13 / 8 = 65 pixels, the client size
    // that the click test expects.
    t.U16(120);
    t.U16(40);
    t.U16(0);
    t.Text(u"Class");
    t.Text(u"Small");
    t.U16(8);
    t.U16(400);
    t.U16(0);
    t.Text(u"MS Shell Dlg");
    t.Item(0x50010001, 10, 10, 40, 16, ID_OK, 0x80, u"&OK");
    t.Item(0x50010000, 60, 10, 40, 16, DLG_ID_CANCEL, 0x80, u"Cancel");
    t.Item(0x50000000, 10, 30, 100, 8, ID_TEXT, 0x82, u"Hello");
    return t.bytes;
}

// The centre of a control, in client pixels at 96 DPI.
uint32_t Centre(int x, int y, int cx, int cy) {
    // For the OK button at 10, 10 with size 40 by 16 this gives x = 30 * 6 / 4 = 45 and y = 18 *
    // 13 / 8 = 29, packed as a mouse message carries them, x in the low half.
    return WinMakeLong((x + cx / 2) * 6 / 4, (y + cy / 2) * 13 / 8);
}

struct Seen {
    uint32_t message;
    uintptr_t wParam;
};

// What the procedure saw; script runs at WM_INITDIALOG on the dialog's thread, onCommand decides what a
// command does (by default: end with its id).
struct Recorder {
    std::vector<Seen> seen;
    std::function<void(HDlg)> script;
    std::function<void(HDlg, unsigned)> onCommand;
};
// The procedure receives no pointer to the test, so it finds the recorder here. SetUp must set it
// before a dialog runs.
Recorder* s_recorder;

void RecordProc(HDlg dialog, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    Recorder* recorder = s_recorder;
    // WM_INITDIALOG brings the caller's start value in lParam, so that is stored in place of
    // wParam.
    recorder->seen.push_back({message, message == WM_INITDIALOG ? lParam : wParam});
    if (message == WM_INITDIALOG && recorder->script) recorder->script(dialog);
    if (message != WM_COMMAND) return;
    if (recorder->onCommand)
        recorder->onCommand(dialog, (unsigned)wParam);
    else
        DlgEnd(dialog, (intptr_t)wParam);
}

class DlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before a dialog exists. The DPI is fixed because the pixel positions in these
        // tests hold only at 96.
        WndUseHeadless();
        WndHeadlessSetDpi(96);
        s_recorder = &recorder;
    }
    intptr_t Run(const std::vector<uint8_t>& bytes) {
        return DlgRunIndirect(bytes.data(), (unsigned)bytes.size(), RecordProc, 42);
    }
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> messages;
        for (const Seen& seen : recorder.seen)
            messages.push_back(seen.message);
        return messages;
    }

    Recorder recorder;
};

// {blue, green, red} of a pixel of the dialog's back buffer, at 96 DPI.
std::vector<uint8_t> Pixel(HDlg dialog, int x, int y) {
    const IOsWindow::OsWindowSlot* slot = IOsWindow::SlotOfWindow(DlgGetWindow(dialog));
    // Three bytes for each pixel, rows from the top without padding. The row length is the
    // bitmap's width, which need not be the client width.
    const uint8_t* pixel = slot->pixels + ((size_t)y * slot->bitmapWidth + (size_t)x) * 3;
    return {pixel[0], pixel[1], pixel[2]};
}

TEST_F(DlgTest, ClickOnAButtonIsItsCommand) {
    recorder.script = [](HDlg dialog) {
        int width = 0, height = 0;
        WndGetClientSize(DlgGetWindow(dialog), &width, &height);
        EXPECT_EQ(width, 180);
        EXPECT_EQ(height, 65);
        WndHeadlessPost(DlgGetWindow(dialog), WM_LBUTTONDOWN, 1, Centre(10, 10, 40, 16));
        WndHeadlessPost(DlgGetWindow(dialog), WM_LBUTTONUP, 0, Centre(10, 10, 40, 16));
    };
    // What was drawn before the click: the default button's frame and face, and the static text.
    bool inked = false;
    std::vector<uint8_t> frame, face;
    // The pixels are read inside the command, while the window and its back buffer still exist;
    // DlgEnd comes last.
    recorder.onCommand = [&](HDlg dialog, unsigned id) {
        // The button's corner lies at 10 * 6 / 4 = 15 and 10 * 13 / 8 = 16, so this pixel is on
        // the frame. Three pixels further in lies the face.
        frame = Pixel(dialog, 15, 16);
        face = Pixel(dialog, 18, 19);
        // The static text covers y from 30 * 13 / 8 = 48 for 13 rows. One dark pixel in its area
        // is enough to show that something was drawn.
        for (int y = 48; y < 62; ++y)
            for (int x = 15; x < 60; ++x)
                inked |= Pixel(dialog, x, y)[0] < 128;
        DlgEnd(dialog, id);
    };
    EXPECT_EQ(Run(SmallDialog()), (intptr_t)ID_OK);
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_INITDIALOG, WM_COMMAND, WM_DESTROY}));
    EXPECT_EQ(frame, (std::vector<uint8_t>{215, 120, 0}));
    EXPECT_EQ(face, (std::vector<uint8_t>{225, 225, 225}));
    EXPECT_TRUE(inked);
    EXPECT_EQ(recorder.seen[0].wParam, 42u);
    EXPECT_EQ(recorder.seen[1].wParam, ID_OK);
    EXPECT_EQ(DlgGetActive(), nullptr);
}

TEST_F(DlgTest, KeysAndTheCloseCommand) {
    struct Case {
        uint32_t message;
        uint32_t key;
        unsigned command;
    };
    const Case kCases[] = {
        {WM_KEYDOWN, VK_RETURN, ID_OK},        // the default button
        {WM_KEYDOWN, VK_SPACE, DLG_ID_CANCEL}, // the focused one
        {WM_KEYDOWN, VK_ESCAPE, DLG_ID_CANCEL}, {WM_CLOSE, 0, DLG_ID_CANCEL},
        {WM_KEYDOWN, 'A', DLG_ID_CANCEL}, // nothing: with no more input the dialog is closed
    };
    for (const Case& c : kCases) {
        recorder.seen.clear();
        recorder.script = [&c](HDlg dialog) {
            // Focus is put on Cancel in each case, so Enter giving OK shows that it goes to the
            // default button and not to the focused one.
            EXPECT_TRUE(DlgSetFocus(dialog, DLG_ID_CANCEL));
            WndHeadlessPost(DlgGetWindow(dialog), c.message, c.key, 0);
        };
        EXPECT_EQ(Run(SmallDialog()), (intptr_t)c.command) << c.key;
    }
}

TEST_F(DlgTest, DisabledButtonsAndControlTexts) {
    recorder.script = [](HDlg dialog) {
        EXPECT_TRUE(DlgEnableItem(dialog, ID_OK, false));
        EXPECT_FALSE(DlgIsItemEnabled(dialog, ID_OK));
        EXPECT_TRUE(DlgIsItemEnabled(dialog, DLG_ID_CANCEL));
        EXPECT_TRUE(DlgSetItemText(dialog, ID_TEXT, u"Changed"));
        // Room for three characters and the terminator, so "Changed" is cut to "Cha".
        char16_t text[4];
        EXPECT_TRUE(DlgGetItemText(dialog, ID_TEXT, text, 4));
        EXPECT_EQ(std::u16string(text), u"Cha");
        // No control has the id 7, and both calls must report that by returning false.
        EXPECT_FALSE(DlgSetItemText(dialog, 7, u"x"));
        EXPECT_FALSE(DlgEnableItem(dialog, 7, true));
        DlgSetUserData(dialog, 99);
        EXPECT_EQ(DlgGetUserData(dialog), 99u);
        // Neither Enter nor a click may reach the disabled default button. The command that does
        // arrive is the close after the input has run out.
        WndHeadlessPost(DlgGetWindow(dialog), WM_KEYDOWN, VK_RETURN, 0);
        WndHeadlessPost(DlgGetWindow(dialog), WM_LBUTTONDOWN, 1, Centre(10, 10, 40, 16));
        WndHeadlessPost(DlgGetWindow(dialog), WM_LBUTTONUP, 0, Centre(10, 10, 40, 16));
        // Pressed on one button, released on the other: no command either.
        WndHeadlessPost(DlgGetWindow(dialog), WM_LBUTTONDOWN, 1, Centre(60, 10, 40, 16));
        WndHeadlessPost(DlgGetWindow(dialog), WM_LBUTTONUP, 0, Centre(10, 10, 40, 16));
    };
    unsigned presented = 0;
    recorder.onCommand = [&presented](HDlg dialog, unsigned id) {
        unsigned width, height;
        // Asked before DlgEnd, while the window can still answer.
        presented = WndHeadlessLastPresent(DlgGetWindow(dialog), &width, &height);
        DlgEnd(dialog, id);
    };
    EXPECT_EQ(Run(SmallDialog()), (intptr_t)DLG_ID_CANCEL); // only the close command came
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_INITDIALOG, WM_COMMAND, WM_DESTROY}));
    EXPECT_GE(presented, 1u);
}

// A held dialog takes what another thread posts, in order, and is closed only after the release.
TEST_F(DlgTest, PostsFromAnotherThread) {
    // Declared outside the script so that the thread can be joined after the run.
    std::thread poster;
    recorder.script = [&poster](HDlg dialog) {
        // The hold must come before the thread starts. Otherwise the dialog could run out of input
        // and close before the first post.
        DlgHold(dialog);
        poster = std::thread([dialog] {
            for (uintptr_t i = 1; i <= 3; ++i)
                EXPECT_TRUE(DlgPost(dialog, WM_APP + 5, i, 0));
            DlgRelease(dialog);
        });
    };
    HDlg ended = nullptr;
    recorder.onCommand = [&ended](HDlg dialog, unsigned id) {
        ended = dialog;
        DlgEnd(dialog, id);
    };
    EXPECT_EQ(Run(SmallDialog()), (intptr_t)DLG_ID_CANCEL);
    poster.join();
    std::vector<Seen> posted;
    for (const Seen& seen : recorder.seen)
        if (seen.message == WM_APP + 5) posted.push_back(seen);
    ASSERT_EQ(posted.size(), 3u);
    for (uintptr_t i = 0; i < 3; ++i)
        EXPECT_EQ(posted[i].wParam, i + 1);
    EXPECT_EQ(Messages().back(), (uint32_t)WM_DESTROY);
    // The close command is second to last, directly before WM_DESTROY, so all three posts were
    // delivered ahead of it.
    EXPECT_EQ(recorder.seen[recorder.seen.size() - 2].message, (uint32_t)WM_COMMAND);
    EXPECT_FALSE(DlgPost(ended, WM_APP, 0, 0)); // the dialog has ended
}

// The procedure ignores the close command. With no input left to wait for, the run must end with
// -1 and not go on forever.
TEST_F(DlgTest, ADialogThatStaysIsEndedWithoutADisplay) {
    recorder.onCommand = [](HDlg, unsigned) {};
    EXPECT_EQ(Run(SmallDialog()), -1);
}

TEST_F(DlgTest, DamagedTemplatesAreRefused) {
    const std::vector<uint8_t> whole = SmallDialog();
    // Every shorter template ends inside a field; nothing past the bytes given is read.
    for (size_t size = 0; size < whole.size(); ++size) {
        // A copy of exactly this size, so a read past the given length would also leave the
        // vector's data.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + (ptrdiff_t)size);
        // An empty vector may return a null pointer, so size 0 is tried with a valid pointer and
        // the length alone has to cause the refusal.
        EXPECT_EQ(DlgRunIndirect(size ? cut.data() : whole.data(), (unsigned)size, RecordProc, 0), -1) << size;
    }
    std::vector<uint8_t> plain = whole;
    plain[2] = 0; // not the extended signature
    EXPECT_EQ(Run(plain), -1);
    // Holds for the shortened templates too: the procedure must not be called at all for a refused
    // template.
    EXPECT_TRUE(recorder.seen.empty());
}

// A list of 20 lines shows five: the arrows keep the selection in view, and a click picks a shown line, or opens
// the selected one when it is marked '+'.
TEST_F(DlgTest, ListKeepsTheSelectionInView) {
    constexpr unsigned ID_LIST = 300;
    TemplateBytes t;
    // The finished template is extended in place, so the new item is aligned from the template's
    // true start.
    std::vector<uint8_t> bytes = SmallDialog();
    bytes[16] = 4; // one more item
    t.bytes = bytes;
    t.Item(0x50800000, 10, 30, 100, 60, ID_LIST, 0x83, u""); // below the buttons
    // The list lines point into these strings. All of them are added before the first pointer is
    // taken, since a growing vector could move them.
    static std::vector<std::u16string> texts;
    texts.clear();
    for (int i = 0; i < 20; ++i)
        texts.push_back(u"line" + std::u16string(1, (char16_t)(u'a' + i)));
    std::vector<std::pair<unsigned, int>> heard;
    // A point in the list's first visible row: the list starts at y = 48, and 2 + 8 pixels further
    // down gives 58.
    const uint32_t firstShown = WinMakeLong(30, 30 * 13 / 8 + 2 + 8);
    recorder.script = [&](HDlg dialog) {
        std::vector<DlgListLine> lines;
        for (unsigned i = 0; i < texts.size(); ++i)
            lines.push_back({texts[i].c_str(), i % 3, i == 5 ? u'+' : u'\0'});
        EXPECT_TRUE(DlgListSet(dialog, ID_LIST, lines.data(), (unsigned)lines.size(), 0));
        // A button is not a list, so setting lines on it fails; asking a static text for its
        // selection gives -1.
        EXPECT_FALSE(DlgListSet(dialog, ID_OK, lines.data(), 1, 0));
        EXPECT_EQ(DlgListGetSelected(dialog, ID_TEXT), -1);
        EXPECT_TRUE(DlgSetFocus(dialog, ID_LIST));
        for (int i = 0; i < 9; ++i)
            WndHeadlessPost(DlgGetWindow(dialog), WM_KEYDOWN, VK_DOWN, 0);
        // The first click moves the selection from 9 to 5. The second hits the line already
        // selected and opens it.
        for (int i = 0; i < 2; ++i) {
            WndHeadlessPost(DlgGetWindow(dialog), WM_LBUTTONDOWN, 1, firstShown);
            WndHeadlessPost(DlgGetWindow(dialog), WM_LBUTTONUP, 0, firstShown);
        }
        WndHeadlessPost(DlgGetWindow(dialog), WM_KEYDOWN, VK_RETURN, 0);
    };
    recorder.onCommand = [&](HDlg dialog, unsigned command) {
        // A list's command carries the control id in its low 16 bits and the kind of event above
        // them. Other commands end the dialog, here the OK from Enter.
        if ((command & 0xFFFF) == ID_LIST)
            heard.push_back({command >> 16, DlgListGetSelected(dialog, ID_LIST)});
        else
            DlgEnd(dialog, command);
    };
    EXPECT_EQ(Run(t.bytes), (intptr_t)ID_OK);
    std::vector<std::pair<unsigned, int>> expected;
    for (int i = 1; i <= 9; ++i)
        expected.push_back({DLG_LIST_SELECT, i});
    expected.push_back({DLG_LIST_SELECT, 5});
    expected.push_back({DLG_LIST_OPEN, 5});
    EXPECT_EQ(heard, expected);
}

} // namespace
