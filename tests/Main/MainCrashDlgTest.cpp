// The drawn crash dialog on the headless window object, with scripted input.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Download/DnDlg.h"
#include "Main/MainCrashDlg.h"
#include "Platform/MessageBox/MsgBox.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

namespace {

enum : unsigned {
    ID_SEND = 1,
    ID_DONT_SEND = 2,
    ID_DETAILS_TEXT = 1003,
    ID_NOTES = 1004,
    ID_REPLY = 1005,
    ID_DETAILS = 1006,
};

std::vector<std::string> s_sent; // notes, then "reply" or "no reply"
bool s_accept;
std::vector<unsigned> s_seen;

bool Sender(const ErrorReportMail* mail) {
    s_sent = {mail->notes, mail->includeSender ? "reply" : "no reply", mail->title, mail->report};
    return s_accept;
}

// The centre of a control, in client pixels at 96 DPI.
void Click(CDnDlg* dialog, unsigned id) {
    CDnCtl* control = DnDlgFind(dialog, id);
    ASSERT_TRUE(control);
    int x = 0, y = 0;
    for (int probeY = 0; probeY < dialog->GetLogicalHeight() && !x; ++probeY)
        for (int probeX = 0; probeX < dialog->GetLogicalWidth() && !x; ++probeX)
            if (DnDlgFindAt(dialog, probeX, probeY) == control) {
                x = probeX + 2;
                y = probeY + 2;
            }
    WndHeadlessPost(dialog->GetWindow(), WM_LBUTTONDOWN, 1, WinMakeLong(x, y));
    WndHeadlessPost(dialog->GetWindow(), WM_LBUTTONUP, 0, WinMakeLong(x, y));
}

bool DontSend(CDnDlg* dialog, unsigned step) {
    if (step) return false;
    s_seen.push_back(DnCtlGetId(DnDlgFindByFlags(dialog, DN_CTL_FOCUSED)));
    s_seen.push_back(DnCtlGetId(DnDlgFindByFlags(dialog, DN_CTL_DEFAULT_SHOWN)));
    Click(dialog, ID_DONT_SEND);
    return true;
}

// Types notes, clears the reply box and sends; after a failure, notes what is left and closes.
bool TypeAndSend(CDnDlg* dialog, unsigned step) {
    switch (step) {
    case 0:
        // Enter in the notes is a line break, not the default "Send".
        for (char16_t ch : std::u16string(u"It\rfroze")) {
            if (ch == u'\r') {
                WndHeadlessPost(dialog->GetWindow(), WM_KEYDOWN, 0, 0x1Cu << KEY_LPARAM_SCAN_SHIFT | 1);
                WndHeadlessPost(dialog->GetWindow(), WM_KEYUP, 0, 0x1Cu << KEY_LPARAM_SCAN_SHIFT | KEY_LPARAM_UP | 1);
            } else {
                WndHeadlessPost(dialog->GetWindow(), WM_CHAR, ch, 1);
            }
        }
        Click(dialog, ID_REPLY);
        return true;
    case 1: Click(dialog, ID_SEND); return true;
    default:
        // Sending, or answered.
        if (DnDlgFind(dialog, ID_DONT_SEND)) return false;
        if (DnDlgFind(dialog, ID_SEND)) return true; // the countdown runs
        s_seen.push_back(step);
        WndHeadlessPost(dialog->GetWindow(), WM_CLOSE, 0, 0);
        return true;
    }
}

bool ShowDetails(CDnDlg* dialog, unsigned step) {
    if (step == 0) {
        s_seen.push_back((unsigned)dialog->GetLogicalHeight());
        Click(dialog, ID_DETAILS);
        return true;
    }
    s_seen.push_back((unsigned)dialog->GetLogicalHeight());
    int width = 0, height = 0;
    WndGetClientSize(dialog->GetWindow(), &width, &height);
    s_seen.push_back((unsigned)height);
    s_seen.push_back(DnDlgFind(dialog, ID_DETAILS) ? 1 : 0);
    CDnCtl* details = DnDlgFind(dialog, ID_DETAILS_TEXT);
    s_seen.push_back(details && std::u16string(DnCtlGetText(details)) == u"Crash report text" ? 1 : 0);
    return false;
}

class MainCrashDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        WndHeadlessSetDpi(96);
        s_sent.clear();
        s_seen.clear();
        MsgBoxSetAnswerForTest(0);
    }
    void TearDown() override { MainCrashDialogSetIdleForTest(nullptr); }

    const ErrorDialogArgs m_args = {"vandrel", "Assertion", "Base/Test.cpp", 12, "Crash report text", Sender};
};

} // namespace

// The notes have the focus at the start and "Send" is the default; "Don't send" sends nothing, and so does a
// dialog left alone.
TEST_F(MainCrashDlgTest, DontSendSendsNothing) {
    MainCrashDialogSetIdleForTest(DontSend);
    EXPECT_FALSE(MainCrashDialog(&m_args));
    EXPECT_EQ(s_seen, (std::vector<unsigned>{ID_NOTES, ID_SEND}));
    MainCrashDialogSetIdleForTest(nullptr);
    EXPECT_FALSE(MainCrashDialog(&m_args));
    EXPECT_TRUE(s_sent.empty());
    EXPECT_EQ(WndGetLast(), 0u);
}

// A send carries the typed notes and the reply box's state; an accepted one thanks and closes, a failed one says
// so and leaves the dialog without its send button until it is closed.
TEST_F(MainCrashDlgTest, SendCarriesNotesAndTheReplyBox) {
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        s_accept = accept;
        s_seen.clear();
        MainCrashDialogSetIdleForTest(TypeAndSend);
        const char16_t* text = nullptr;
        unsigned boxes = MsgBoxGetLastForTest(&text, nullptr, nullptr);
        EXPECT_EQ(MainCrashDialog(&m_args), accept);
        EXPECT_EQ(s_sent, (std::vector<std::string>{"It\nfroze", "no reply", "Assertion", "Crash report text"}));
        EXPECT_EQ(MsgBoxGetLastForTest(&text, nullptr, nullptr), boxes + 1);
        EXPECT_EQ(std::u16string(text), accept ? u"Your error log has been sent to Quillmere. Your help is appreciated!"
                                               : u"An error prevented your email from being sent to Quillmere!");
        EXPECT_EQ(s_seen.size(), accept ? 0u : 1u); // closed by hand only after the failure
        EXPECT_EQ(WndGetLast(), 0u);
    }
}

// "Show details" grows the dialog by the report's area, hides itself and shows the report.
TEST_F(MainCrashDlgTest, DetailsGrowTheDialog) {
    MainCrashDialogSetIdleForTest(ShowDetails);
    EXPECT_FALSE(MainCrashDialog(&m_args));
    ASSERT_EQ(s_seen.size(), 5u);
    EXPECT_EQ(s_seen[0], 274u);
    EXPECT_EQ(s_seen[1], 274u + 292u);
    EXPECT_EQ(s_seen[2], 274u + 292u);
    EXPECT_EQ(s_seen[3], 0u);
    EXPECT_EQ(s_seen[4], 1u);
}
