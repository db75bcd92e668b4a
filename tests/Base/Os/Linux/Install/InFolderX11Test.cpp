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

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "Base/Os/Linux/Install/InFolder.h"
#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Str.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"

namespace {

constexpr char kTitle[] = "Select installation folder";
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string BuildFolderFile(const char* name) {
    char path[4096];
    ssize_t bytes = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string program(path, bytes > 0 ? (size_t)bytes : 0);
    return program.substr(0, program.rfind('/') + 1) + name;
}

// RGB rows of the window's client area.
std::vector<uint8_t> Screenshot(Display* display, ::Window window, int* width, int* height) {
    std::vector<uint8_t> rgb;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return rgb;
    *width = attributes.width;
    *height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)*width, (unsigned)*height, AllPlanes, ZPixmap);
    if (!image) return rgb;
    rgb.resize((size_t)*width * *height * 3);
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &rgb[((size_t)y * *width + x) * 3];
            out[0] = (uint8_t)(pixel >> 16);
            out[1] = (uint8_t)(pixel >> 8);
            out[2] = (uint8_t)pixel;
        }
    XDestroyImage(image);
    return rgb;
}

// Pixels of the selected line's highlight.
size_t Highlighted(const std::vector<uint8_t>& rgb) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        count += rgb[i] == 0 && rgb[i + 1] == 120 && rgb[i + 2] == 215;
    return count;
}

::Window FindTitled(Display* display, const char* title) {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (!strcmp(name, title)) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

void SendKey(Display* display, ::Window window, KeySym keysym) {
    XEvent event = {};
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.keycode = XKeysymToKeycode(display, keysym);
    event.xkey.same_screen = True;
    for (int type : {KeyPress, KeyRelease}) {
        event.type = type;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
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
            window = FindTitled(own, kTitle);
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!window) {
            result = 2;
            XCloseDisplay(own);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (KeySym key : {XK_Down, XK_Down, XK_Right, XK_Down})
            SendKey(own, window, key);
        int width = 0, height = 0;
        std::vector<uint8_t> shown;
        while (std::chrono::steady_clock::now() < deadline) {
            shown = Screenshot(own, window, &width, &height);
            if (Highlighted(shown) > 100) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last key's paint
        shown = Screenshot(own, window, &width, &height);
        if (!shown.empty())
            stbi_write_bmp(BuildFolderFile("InFolderTreeX11.bmp").c_str(), width, height, 3, shown.data());
        result = Highlighted(shown) > 100 ? 1 : 4;
        SendKey(own, window, XK_Return);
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
