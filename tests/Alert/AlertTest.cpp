// The alert boxes on the headless window object, driven by input posted while they wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Alert/Alert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Url.h"
#include "Download/DnDlg.h"
#include "Engine/Gr/Gr.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

constexpr unsigned URL_ID = 2;

std::vector<unsigned> s_focus;
unsigned s_clicks;

void Key(uint32_t window, uint32_t scan) {
    WndHeadlessPost(window, WM_KEYDOWN, 0, scan << KEY_LPARAM_SCAN_SHIFT | 1);
    WndHeadlessPost(window, WM_KEYUP, 0, scan << KEY_LPARAM_SCAN_SHIFT | KEY_LPARAM_UP | 1);
}

unsigned Focused(CDnDlg* box) {
    CDnCtl* focused = DnDlgFindByFlags(box, DN_CTL_FOCUSED);
    return focused ? DnCtlGetId(focused) : 0;
}

bool PressEnter(CDnDlg* box, unsigned step) {
    if (step) return false;
    Key(box->GetWindow(), 0x1C);
    return true;
}

bool Close(CDnDlg* box, unsigned step) {
    if (step) return false;
    WndHeadlessPost(box->GetWindow(), WM_CLOSE, 0, 0);
    return true;
}

// Records the focus, then tabs on, four times.
bool Tab(CDnDlg* box, unsigned step) {
    s_focus.push_back(Focused(box));
    if (step == 4) return false;
    Key(box->GetWindow(), 0x0F);
    return true;
}

// Clicks the link twice (the box stays), then closes the box.
bool ClickLink(CDnDlg* box, unsigned step) {
    CDnCtl* link = DnDlgFindAt(box, 20, 100);
    if (step < 2) {
        if (!link || DnCtlGetId(link) != 1) return false;
        ++s_clicks;
        WndHeadlessPost(box->GetWindow(), WM_LBUTTONDOWN, 1, WinMakeLong(20, 100));
        WndHeadlessPost(box->GetWindow(), WM_LBUTTONUP, 0, WinMakeLong(20, 100));
        return true;
    }
    WndHeadlessPost(box->GetWindow(), WM_CLOSE, 0, 0);
    return true;
}

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        WndHeadlessSetDpi(96);
        UrlSetLanguage(0);
        s_focus.clear();
        s_clicks = 0;
    }
    void TearDown() override { AlertSetIdleForTest(nullptr); }
};

} // namespace

// Enter answers with the default button ("Yes"), a close with "No"; left alone without a display the box takes
// its default answer.
TEST_F(AlertTest, AskAnswers) {
    struct Case {
        AlertIdleForTest idle;
        bool yes;
    };
    const Case cases[] = {{PressEnter, true}, {Close, false}, {nullptr, true}};
    for (const Case& c : cases) {
        AlertSetIdleForTest(c.idle);
        EXPECT_EQ(AlertAsk(u"The video card is not supported.", u"Do you want to continue?", URL_ID), c.yes);
        EXPECT_EQ(WndGetLast(), 0u); // the box is gone
    }
    AlertSetIdleForTest(PressEnter);
    AlertShow(u"Unable to initialize 3D output.", URL_ID);
    AlertSetIdleForTest(Close);
    AlertShow(u"Unable to initialize 3D output.", URL_ID);
    EXPECT_EQ(WndGetLast(), 0u);
}

// "Yes" has the first focus, though the link comes first in the Tab order; Tab goes on to "No", then round to
// the link, then back to "Yes".
TEST_F(AlertTest, TabWalksButtonsAndLink) {
    AlertSetIdleForTest(Tab);
    EXPECT_TRUE(AlertAsk(u"Question text", u"Continue?", URL_ID));
    EXPECT_EQ(s_focus, (std::vector<unsigned>{2, 3, 1, 2, 3}));
}

// The link minimises the game window when a graphics device exists, opens its address with the desktop's
// opener (a recording xdg-open here) and leaves the box open.
TEST_F(AlertTest, LinkMinimisesThenOpensAndStays) {
    CTempDir dir;
    std::ofstream(dir.File("Sites.ini"))
        << "site=https://www.test\nhelp=https://help.test\nsupport=https://support.test\n"
           "wiki=https://wiki.test\naccount=https://account.test\n";
    ASSERT_TRUE(UrlLoadSites(dir.FileW("Sites.ini").c_str()));
    char expected[260];
    UrlGet(URL_ID, sizeof expected, expected);
    ASSERT_TRUE(expected[0]);
    std::string opener = dir.File("xdg-open");
    std::string record = dir.File("opened");
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> '" << record << "'\n";
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);

    EXPECT_EXIT(
        {
            setenv("PATH", (std::string(dir.Path()) + ":" + getenv("PATH")).c_str(), 1);
            setenv("DISPLAY", ":97", 1); // the window system stays headless; the opener only needs a display named
            HGrDevice device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
            uint32_t gameWindow = device ? GrDeviceGetWindow(nullptr) : 0;
            if (!gameWindow || WndIsMinimized(gameWindow)) exit(2);
            AlertSetIdleForTest(ClickLink);
            bool yes = AlertAsk(u"The video card is not supported.", u"Continue?", URL_ID);
            if (yes || s_clicks != 2) exit(3);
            if (!WndIsMinimized(gameWindow)) exit(4);
            auto opened = [&] {
                std::ifstream in(record);
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            };
            if (!WaitUntil([&] { return opened().size() >= 2 * (strlen(expected) + 1); })) exit(5);
            if (opened() != std::string(expected) + "\n" + expected + "\n") exit(6);
            HandleClose(device);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
