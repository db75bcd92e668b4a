// The folder tree on a real X server (Xvfb): keys walk and open the tree, Enter takes the folder, and a picture
// of the dialog goes into the build folder as a BMP.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Install/InFolder.h"
#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Str.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

namespace {

constexpr char kTitle[] = "Select installation folder";
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The window's pixels at its current size.
TestPicture Shown(Display* display, ::Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    return PictureFromScreen(display, window, attributes.width, attributes.height);
}

// Pixels of the selected line's highlight.
size_t Highlighted(const TestPicture& picture) {
    const std::vector<uint8_t>& rgb = picture.rgb;
    size_t count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        count += rgb[i] == 0 && rgb[i + 1] == 120 && rgb[i + 2] == 215;
    return count;
}

void RunUnderX11(const std::string& display) {
    alarm(60); // a hang ends the child instead of the test run
    CTempDir dir;
    for (const char* folder : {"home", "home/a", "home/a/inner", "home/b", "bin"})
        if (mkdir(dir.File(folder).c_str(), 0755)) exit(3);
    setenv("HOME", dir.File("home").c_str(), 1);
    setenv("PATH", dir.File("bin").c_str(), 1); // no desktop picker
    setenv("DISPLAY", display.c_str(), 1);
    SetInstallTexts();
    InSetDiskFreeSpaceForTest(UINT64_MAX - 1);
    if (!access(kFont, R_OK)) OsWindowSetFontFileForTest(kFont);

    // A person waits for the dialog, opens "a", selects "inner", looks and presses Enter.
    std::atomic<int> result{0};
    std::thread person([&] {
        Display* own = XOpenDisplay(display.c_str());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ::Window window = 0;
        while (!window && std::chrono::steady_clock::now() < deadline) {
            window = X11FindTitled(own, kTitle);
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!window) {
            result = 2;
            XCloseDisplay(own);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (KeySym key : {XK_Down, XK_Down, XK_Right, XK_Down})
            X11SendKey(own, window, key);
        TestPicture shown;
        while (std::chrono::steady_clock::now() < deadline) {
            shown = Shown(own, window);
            if (Highlighted(shown) > 100) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last key's paint
        shown = Shown(own, window);
        PictureWriteBmp(shown, "InFolderTreeX11.bmp");
        result = Highlighted(shown) > 100 ? 1 : 4;
        X11SendKey(own, window, XK_Return);
        XCloseDisplay(own);
    });
    char16_t path[MAX_PATH] = u"/start";
    unsigned chosen = InChooseFolder(MAX_PATH, path);
    person.join();
    if (result != 1) exit(10 + result);
    if (chosen != 1) exit(6);
    char expected[MAX_PATH * 3];
    StrToUtf8(expected, sizeof expected, path);
    if (dir.File("home/a/inner/Vandrel") != expected) exit(7);
    // Past the leak check at exit, which would count the font library's caches.
    _exit(0);
}

} // namespace

TEST(InFolderX11, KeysPickAFolderInTheTree) {
    XvfbRunChild("VANDREL_TEST_XVFB_INFOLDER", RunUnderX11);
}
