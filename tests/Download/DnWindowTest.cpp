// The install menu and the error box on the headless window object, with input a test script posts where the
// person would act; without a script each takes its answer without a display.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Download/DnDlg.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

namespace dn_window_test {

namespace {

enum : uint32_t {
    SCAN_ENTER = 0x1C,
    SCAN_TAB = 0x0F,
    SCAN_DOWN = 0x50 | 0x100,
};

void Key(CDnDlg* dialog, uint32_t scan) {
    uint32_t lParam = (scan & 0xFF) << KEY_LPARAM_SCAN_SHIFT | ((scan & 0x100) ? KEY_LPARAM_EXTENDED : 0) | 1;
    WndHeadlessPost(dialog->GetWindow(), WM_KEYDOWN, 0, lParam);
    WndHeadlessPost(dialog->GetWindow(), WM_KEYUP, 0, lParam | KEY_LPARAM_UP);
}

// Each time the window would take its default answer, the next step posts input; past the last the default
// answer comes. A step may also look at the window.
std::vector<std::function<void(CDnDlg*)>> s_steps;
unsigned s_step;
bool Script(CDnDlg* dialog) {
    if (s_step >= s_steps.size()) return false;
    s_steps[s_step++](dialog);
    return true;
}

std::vector<unsigned> OptionIds(CDnDlg* dialog) {
    std::vector<unsigned> ids;
    for (unsigned id = 1; id <= 3; ++id)
        if (DnDlgFind(dialog, id)) ids.push_back(id);
    return ids;
}

unsigned FocusedId(CDnDlg* dialog) {
    CDnCtl* focused = DnDlgFindByFlags(dialog, DN_CTL_FOCUSED);
    return focused ? DnCtlGetId(focused) : 0;
}

class DnWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetInstallTexts(); }
    void SetUp() override {
        WndUseHeadless();
        s_steps.clear();
        s_step = 0;
        DnWindowSetScriptForTest(Script);
    }
    void TearDown() override {
        DnWindowSetScriptForTest(nullptr);
        DownloadSetInstallAnswerForTest(DOWNLOAD_INSTALL_QUIT);
    }
};

} // namespace

// Options 1 to 3 answer 0 to 2; with uninstall there is no option 1. Enter picks the focused option, which the
// arrows and Tab move; a close answers 3, and so does the menu without a display.
TEST_F(DnWindowTest, InstallMenuAnswersTheFocusedOption) {
    struct Case {
        bool uninstall;
        std::vector<uint32_t> keys; // before Enter; none and no Enter: closed
        bool close;
        std::vector<unsigned> options;
        unsigned answer;
    };
    const Case kCases[] = {
        {false, {}, false, {1, 2, 3}, DOWNLOAD_INSTALL_RUN_INSTALLED},
        {false, {SCAN_DOWN}, false, {1, 2, 3}, DOWNLOAD_INSTALL_GO_ON},
        {false, {SCAN_TAB, SCAN_TAB}, false, {1, 2, 3}, DOWNLOAD_INSTALL_UNINSTALL},
        {true, {}, false, {2, 3}, DOWNLOAD_INSTALL_GO_ON},
        {true, {SCAN_DOWN}, false, {2, 3}, DOWNLOAD_INSTALL_UNINSTALL},
        {true, {}, true, {2, 3}, DOWNLOAD_INSTALL_QUIT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.uninstall * 10 + c.keys.size());
        std::vector<unsigned> options;
        s_steps = {[&](CDnDlg* dialog) {
            options = OptionIds(dialog);
            if (c.close) {
                WndHeadlessPost(dialog->GetWindow(), WM_CLOSE, 0, 0);
                return;
            }
            for (uint32_t key : c.keys)
                Key(dialog, key);
            Key(dialog, SCAN_ENTER);
        }};
        s_step = 0;
        EXPECT_EQ(DownloadRunInstallMenu(u"/opt/Vandrel/Vd", c.uninstall, nullptr), c.answer);
        EXPECT_EQ(options, c.options);
    }
    DnWindowSetScriptForTest(nullptr);
    EXPECT_EQ(DownloadRunInstallMenu(u"/opt/Vandrel/Vd", false, nullptr), DOWNLOAD_INSTALL_QUIT);
}

// The error box ends on its "OK" (the only focusable control, so Enter presses it), when its window is closed,
// and without a display on its own.
TEST_F(DnWindowTest, ErrorBoxEndsOnOkOrClose) {
    unsigned focused = 0;
    s_steps = {[&](CDnDlg* dialog) {
        focused = FocusedId(dialog);
        Key(dialog, SCAN_ENTER);
    }};
    DnErrorShow("Unable To Open Archive File");
    EXPECT_EQ(focused, 1u);
    EXPECT_EQ(s_step, 1u) << "ended by the key, before the default";
    EXPECT_FALSE(WndGetLast());

    s_steps = {[](CDnDlg* dialog) { WndHeadlessPost(dialog->GetWindow(), WM_CLOSE, 0, 0); }};
    s_step = 0;
    DnErrorShow("closed");
    EXPECT_EQ(s_step, 1u);
    EXPECT_FALSE(WndGetLast());

    s_steps.clear();
    DnErrorShow("no display");
    EXPECT_FALSE(WndGetLast());
}

// The disc prompt goes on when a disc arrives, without its "OK", and the disc-install page comes back; a device
// that arrived before the prompt was shown does not answer it; closed, it ends with false; and once no window is
// left the pump says so.
TEST_F(DnWindowTest, DiscPromptEndsOnArrivalCancelOrClose) {
    DnWindow* window = DnDiscWindowCreate();
    CDnDlg* dialog = nullptr;
    s_steps = {[&](CDnDlg* shown) {
        dialog = shown;
        WndHeadlessPost(shown->GetWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    }};
    EXPECT_TRUE(DnDiscPrompt(window, 2));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(DnDlgFind(dialog, 1)) << "the prompt's OK went";
    EXPECT_TRUE(DnDlgFind(dialog, DN_WINDOW_DISC_BAR)) << "the disc-install page is back";

    // An arrival while no prompt is shown is only a message.
    WndHeadlessPost(dialog->GetWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_TRUE(DnWindowPump());
    s_steps.clear();
    s_step = 0;
    EXPECT_FALSE(DnDiscPrompt(window, 3)) << "cancelled without a display";

    s_steps = {[](CDnDlg* shown) { WndHeadlessPost(shown->GetWindow(), WM_CLOSE, 0, 0); }};
    s_step = 0;
    EXPECT_FALSE(DnDiscPrompt(window, 3));
    EXPECT_FALSE(WndGetLast());
    EXPECT_FALSE(DnWindowPump()) << "no window left";
    DnWindowDestroy(window);
}

} // namespace dn_window_test
