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

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/Linux/OsWindowLocal.h"
#include "Download/DnDlg.h"
#include "Main/MainCrashDlg.h"
#include "Platform/Window/Wnd.h"
#include "Support/Xvfb.h"

namespace {

constexpr char kTitle[] = "vandrel-crash";

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Picture&) const = default;
};

std::string BuildFolderFile(const char* name) {
    char path[4096];
    ssize_t bytes = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string program(path, bytes > 0 ? (size_t)bytes : 0);
    return program.substr(0, program.rfind('/') + 1) + name;
}

void WriteBmp(const Picture& picture, const char* name) {
    if (picture.rgb.empty()) return;
    stbi_write_bmp(BuildFolderFile(name).c_str(), picture.width, picture.height, 3, picture.rgb.data());
}

Picture ReadBmp(const char* name) {
    Picture picture;
    int channels = 0;
    uint8_t* rgb = stbi_load(BuildFolderFile(name).c_str(), &picture.width, &picture.height, &channels, 3);
    if (rgb) picture.rgb.assign(rgb, rgb + (size_t)picture.width * picture.height * 3);
    stbi_image_free(rgb);
    return picture;
}

Picture s_headless;
std::string s_notes;

bool Sender(const ErrorReportMail* mail) {
    s_notes = mail->notes;
    return true;
}

const ErrorDialogArgs kArgs = {kTitle, "Assertion", "Base/Test.cpp", 12, "Crash report text", Sender};

// The dialog as it first shows, then closed.
bool Capture(CDnDlg* dialog, unsigned) {
    OsWindowPaint(dialog);
    const IOsWindow::OsWindowSlot* slot = IOsWindow::Slot(dialog->GetSlot());
    WndGetClientSize(dialog->GetWindow(), &s_headless.width, &s_headless.height);
    s_headless.rgb.resize((size_t)s_headless.width * s_headless.height * 3);
    for (int y = 0; y < s_headless.height; ++y)
        for (int x = 0; x < s_headless.width; ++x)
            for (int i = 0; i < 3; ++i)
                s_headless.rgb[((size_t)y * s_headless.width + x) * 3 + i] =
                    slot->pixels[((size_t)y * slot->bitmapWidth + x) * 3 + 2 - i];
    return false;
}

Picture Screenshot(Display* display, ::Window window, int width, int height) {
    Picture picture;
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &picture.rgb[((size_t)y * width + x) * 3];
            out[0] = (uint8_t)(pixel >> 16);
            out[1] = (uint8_t)(pixel >> 8);
            out[2] = (uint8_t)pixel;
        }
    XDestroyImage(image);
    return picture;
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

void SendClick(Display* display, ::Window window, int x, int y) {
    XEvent event = {};
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    for (int type : {ButtonPress, ButtonRelease}) {
        event.type = type;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XFlush(display);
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
    s_headless = ReadBmp("MainCrashDialog.bmp");
    if (s_headless.rgb.empty()) exit(3);

    // A person waits for the dialog to show, types a note and presses "Send".
    std::atomic<int> result{0};
    std::thread person([&] {
        Display* own = XOpenDisplay(display.c_str());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ::Window window = 0;
        Picture shown;
        bool same = false;
        while (std::chrono::steady_clock::now() < deadline && !same) {
            if (!window) window = FindTitled(own, kTitle);
            if (window) {
                shown = Screenshot(own, window, s_headless.width, s_headless.height);
                same = shown == s_headless;
            }
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        WriteBmp(shown, "MainCrashDialogX11.bmp");
        result = same ? 1 : 2;
        if (window) {
            SendKey(own, window, XK_o);
            SendKey(own, window, XK_k);
            SendClick(own, window, 544, 125); // "Send"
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
        WriteBmp(s_headless, "MainCrashDialog.bmp");
    }
    // The child runs the test body again up to here, with the server named in the environment.
    XvfbRunChild("VANDREL_TEST_XVFB_CRASH", RunUnderX11);
}
