// The crash dialog on a real X server (Xvfb): it shows the pixels of its headless run, takes typed notes and a
// click on "Send". Both pictures go into the build folder as BMPs.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/Linux/OsWindowLocal.h"
#include "Download/DnDlg.h"
#include "Main/MainCrashDlg.h"
#include "Platform/Window/Wnd.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

namespace main_crash_dlg_x11_test {

namespace {

constexpr char kTitle[] = "vandrel-crash";

TestPicture s_headless;
std::string s_notes;

bool Sender(const ErrorReportMail* mail) {
    s_notes = mail->notes;
    return true;
}

const ErrorDialogArgs kArgs = {kTitle, "Assertion", "Base/Test.cpp", 12, "Crash report text", Sender};

// The dialog as it first shows, then closed.
bool Capture(CDnDlg* dialog, unsigned) {
    OsWindowPaint(dialog);
    s_headless = PictureFromBackBuffer(dialog);
    return false;
}

void RunUnderX11(const std::string& display) {
    alarm(120); // a hang ends the child instead of the test run
    setenv("DISPLAY", display.c_str(), 1);
    Display* driver = XOpenDisplay(display.c_str());
    if (!driver) exit(4);
    const char resources[] = "Xft.dpi:\t96\n";
    XChangeProperty(driver, DefaultRootWindow(driver), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    (const unsigned char*)resources, (int)strlen(resources));
    XSync(driver, False);
    s_headless = PictureReadBmp("MainCrashDialog.bmp");
    if (s_headless.rgb.empty()) exit(3);

    // A person waits for the dialog to show, types a note and presses "Send".
    std::atomic<int> result{0};
    std::thread person([&] {
        Display* own = XOpenDisplay(display.c_str());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ::Window window = 0;
        TestPicture shown;
        bool same = false;
        while (std::chrono::steady_clock::now() < deadline && !same) {
            if (!window) window = X11FindTitled(own, kTitle);
            if (window) {
                shown = PictureFromScreen(own, window, s_headless.width, s_headless.height);
                same = shown == s_headless;
            }
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        PictureWriteBmp(shown, "MainCrashDialogX11.bmp");
        result = same ? 1 : 2;
        if (window) {
            X11SendKey(own, window, XK_o);
            X11SendKey(own, window, XK_k);
            X11SendClick(own, window, 544, 125); // "Send"
        }
        XCloseDisplay(own);
    });
    bool sent = MainCrashDialog(&kArgs);
    person.join();
    if (result != 1) exit(5);
    if (!sent) exit(6);
    if (s_notes != "ok") exit(7);
    XCloseDisplay(driver);
    // Past the leak check at exit, which would count the font library's caches.
    _exit(0);
}

} // namespace

TEST(MainCrashDlgX11, ShowsItsHeadlessPixelsAndTakesInput) {
    if (access("/usr/bin/Xvfb", X_OK)) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (!getenv("VANDREL_TEST_XVFB_CRASH")) {
        WndUseHeadless();
        WndHeadlessSetDpi(96);
        MainCrashDialogSetIdleForTest(Capture);
        EXPECT_FALSE(MainCrashDialog(&kArgs));
        MainCrashDialogSetIdleForTest(nullptr);
        ASSERT_EQ(s_headless.width, 840);
        PictureWriteBmp(s_headless, "MainCrashDialog.bmp");
    }
    // The child runs the test body again up to here, with the server named in the environment.
    XvfbRunChild("VANDREL_TEST_XVFB_CRASH", RunUnderX11);
}

} // namespace main_crash_dlg_x11_test
