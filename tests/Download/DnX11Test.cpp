// The download windows on a real X server (Xvfb): the install menu and the large splash show the very pixels of
// their runs without a display. Each picture goes into the build folder as a BMP.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/Linux/OsWindowLocal.h"
#include "Const/Const.h"
#include "Download/DnArchive.h"
#include "Download/DnDlg.h"
#include "Download/DnSplashLocal.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"
#include "Net/FileCli/FileCli.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

namespace {

constexpr unsigned kDpi = 144; // the Xvfb screen of 1024 x 768 then halves the large splash, as the headless one does

// The download system's archive, which progress tracking needs.
struct ArchiveScope {
    CTempDir dir;
    ArchiveScope() {
        DnArchiveSetFolderForTest(dir.PathW());
        DnArchiveOpen(true);
    }
    ~ArchiveScope() {
        DnArchiveRelease();
        DnArchiveSetFolderForTest(nullptr);
    }
};

// The large splash as it first shows.
TestPicture s_splash;
// The install menu as it first shows; the script closes it.
TestPicture s_menu;
bool CaptureMenu(CDnDlg* dialog) {
    OsWindowPaint(dialog);
    s_menu = PictureFromBackBuffer(dialog);
    WndHeadlessPost(dialog->GetWindow(), WM_CLOSE, 0, 0);
    return true;
}

void RunHeadless() {
    WndUseHeadless();
    WndHeadlessSetDpi(kDpi);
    SetInstallTexts();
    {
        ArchiveScope archive;
        CDnSplash* splash = DnSplashLargeCreate();
        FileCliProgress progress = {};
        splash->Update(FC_STATE_LOOKUP, progress);
        s_splash = PictureFromBackBuffer(dynamic_cast<CDnDlg*>(splash));
        delete splash;
    }
    DnWindowSetScriptForTest(CaptureMenu);
    DownloadRunInstallMenu(u"/opt/Vandrel/Vd", false, nullptr);
    DnWindowSetScriptForTest(nullptr);
    WndHeadlessSetDpi(96);
}

// Until the window shows the picture (20 seconds at most), pumping the program's messages with pump.
template <typename Pump>
bool ShowsPicture(Display* driver, ::Window window, const TestPicture& expected, TestPicture* shown, Pump pump) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pump();
        *shown = PictureFromScreen(driver, window, expected.width, expected.height);
        if (*shown == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void RunUnderX11(const std::string& display) {
    alarm(120); // a hang ends the child instead of the test run
    setenv("DISPLAY", display.c_str(), 1);
    Display* driver = XOpenDisplay(display.c_str());
    if (!driver) exit(4);
    std::string resources = "Xft.dpi:\t" + std::to_string(kDpi) + "\n";
    XChangeProperty(driver, DefaultRootWindow(driver), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    (const unsigned char*)resources.data(), (int)resources.size());
    XSync(driver, False);
    SetInstallTexts();
    // The pictures of the headless runs, as the parent saved them.
    s_splash = PictureReadBmp("DnSplashLarge.bmp");
    s_menu = PictureReadBmp("DnInstallMenu.bmp");
    if (s_splash.rgb.empty() || s_menu.rgb.empty()) exit(3);

    {
        ArchiveScope archive;
        CDnSplash* splash = DnSplashLargeCreate();
        CDnDlg* dialog = dynamic_cast<CDnDlg*>(splash);
        FileCliProgress progress = {};
        splash->Update(FC_STATE_LOOKUP, progress);
        if (dialog->GetLogicalWidth() != 640) exit(5);
        TestPicture shown;
        bool same = ShowsPicture(driver, dialog->GetWindow(), s_splash, &shown, [] { OsWindowPumpMessage(false); });
        PictureWriteBmp(shown, "DnSplashLargeX11.bmp");
        if (!same) exit(6);
        delete splash;
    }

    // The menu waits for the person: a helper plays it from its own connection, then closes the window.
    std::atomic<int> result{0};
    std::thread person([&] {
        Display* own = XOpenDisplay(display.c_str());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ::Window window = 0;
        while (!(window = X11FindTitled(own, "Vandrel Ostrel")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TestPicture shown;
        bool same = window && ShowsPicture(own, window, s_menu, &shown, [] {});
        PictureWriteBmp(shown, "DnInstallMenuX11.bmp");
        result = same ? 1 : 2;
        XEvent close = {};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(own, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = (long)XInternAtom(own, "WM_DELETE_WINDOW", False);
        XSendEvent(own, window, False, NoEventMask, &close);
        XFlush(own);
        XCloseDisplay(own);
    });
    unsigned answer = DownloadRunInstallMenu(u"/opt/Vandrel/Vd", false, nullptr);
    person.join();
    if (result != 1) exit(7);
    if (answer != DOWNLOAD_INSTALL_QUIT) exit(8);
    XCloseDisplay(driver);
    // Past the leak check at exit, which would count the font library's caches.
    _exit(0);
}

} // namespace

// The error box's text stands clear of its "OK": each long text the start may end with is drawn, white on the panel,
// above the button's row. A text too long for the box would show it there, for the box's text reaches a line lower
// than the button's top. The pictures go into the build folder.
TEST(DnX11, ErrorBoxTextStandsClearOfItsButton) {
    constexpr int TEXT_LEFT = 36, TEXT_RIGHT = 476, BUTTON_LEFT = 386, BUTTON_TOP = 314;
    static TestPicture s_box;
    WndUseHeadless();
    DnWindowSetScriptForTest([](CDnDlg* dialog) {
        OsWindowPaint(dialog);
        s_box = PictureFromBackBuffer(dialog);
        WndHeadlessPost(dialog->GetWindow(), WM_CLOSE, 0, 0);
        return true;
    });
    const std::string connect = std::string(ConstTxtEmbGet(8)) +
                                "\nNo address was found for the file servers File1.vandrel.example to "
                                "File12.vandrel.example.";
    const std::pair<const char*, const char*> texts[] = {{ConstTxtEmbGet(11), "DnErrorBoxRunning.bmp"},
                                                         {connect.c_str(), "DnErrorBoxConnect.bmp"}};
    for (const auto& [text, name] : texts) {
        SCOPED_TRACE(name);
        s_box = {};
        DnErrorShow(text);
        PictureWriteBmp(s_box, name);
        ASSERT_EQ(s_box.width, 512);
        int lowest = -1;
        for (int y = 0; y < s_box.height; ++y)
            for (int x = TEXT_LEFT; x < (y < BUTTON_TOP - 2 ? TEXT_RIGHT : BUTTON_LEFT); ++x) {
                const uint8_t* p = &s_box.rgb[3 * ((size_t)y * s_box.width + x)];
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) lowest = y;
            }
        EXPECT_GE(lowest, 162);
        EXPECT_LT(lowest, BUTTON_TOP);
    }
    DnWindowSetScriptForTest(nullptr);
}

TEST(DnX11, WindowsShowTheirHeadlessPixels) {
    if (access("/usr/bin/Xvfb", X_OK)) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (!getenv("VANDREL_TEST_XVFB_DN")) {
        RunHeadless();
        PictureWriteBmp(s_splash, "DnSplashLarge.bmp");
        PictureWriteBmp(s_menu, "DnInstallMenu.bmp");
        ASSERT_EQ(s_splash.width, 960);
        ASSERT_EQ(s_menu.width, 768);
    }
    // The child runs the test body again up to here, with the server named in the environment.
    XvfbRunChild("VANDREL_TEST_XVFB_DN", RunUnderX11);
}
