#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "Base/Os/OsWindow.h"
#include "Platform/Window/Wnd.h"
#include "Support/Xvfb.h"

namespace {

// A small alert: a title line, a message and an OK button, as the program's native dialogs look.
class Dialog : public COsWindow {
public:
    Dialog() : COsWindow("Vandrel", 320, 120, true) {
        m_title = AddFont(-16, true, false);
        m_text = AddFont(-12, false, false);
    }

    void OnInput(const OsInputEvent& event) override { events.push_back(event); }
    void OnPaint(uint8_t* pixels, unsigned width, unsigned height) override {
        ++paints;
        const char* next;
        OsWindowDrawText(this, m_title, {0, 0, 0x80}, {12, 8, 308, 30}, 0, "Download complete", &next);
        OsWindowDrawText(this, m_text, {0, 0, 0}, {12, 36, 308, 80}, OS_TEXT_WORDWRAP,
                         "The game is up to date and ready to play.", &next);
        // The button: a dark frame around a lighter face, 80 x 24 units at the bottom right.
        unsigned left = 228 * width / 320, top = 86 * height / 120, right = 308 * width / 320,
                 bottom = 110 * height / 120;
        for (unsigned y = top; y < bottom && y < height; ++y)
            for (unsigned x = left; x < right && x < width; ++x) {
                bool frame = y == top || y + 1 == bottom || x == left || x + 1 == right;
                uint8_t* pixel = pixels + (y * width + x) * 3;
                pixel[0] = pixel[1] = pixel[2] = frame ? 0x60 : 0xE0;
            }
        OsWindowDrawText(this, m_text, {0, 0, 0}, {228, 86, 308, 110}, OS_TEXT_CENTER | OS_TEXT_VCENTER, "OK", &next);
    }

    int paints = 0;
    std::vector<OsInputEvent> events;

private:
    unsigned m_title;
    unsigned m_text;
};

bool Has(const std::vector<OsInputEvent>& events, uint32_t type, uint32_t code) {
    for (const OsInputEvent& event : events)
        if (event.type == type && event.code == code) return true;
    return false;
}

// Pumps until done() holds, at most 20 seconds; the dialog's timer keeps the wait from blocking for ever.
template <typename F> bool PumpUntil(F done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!OsWindowPumpMessage(true)) return false;
    }
    return true;
}

void SendKey(Display* display, ::Window window, unsigned keycode, bool press) {
    XEvent event = {};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = keycode;
    XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
}

void SendButton(Display* display, ::Window window, unsigned button, int x, int y, bool press) {
    XEvent event = {};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.time = CurrentTime;
    event.xbutton.same_screen = True;
    event.xbutton.button = button;
    event.xbutton.x = x;
    event.xbutton.y = y;
    XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
}

bool WriteScreenshot(Display* display, ::Window window, int width, int height, const char* path) {
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return false;
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &rgb[((size_t)y * width + x) * 3];
            out[0] = (uint8_t)(pixel >> 16);
            out[1] = (uint8_t)(pixel >> 8);
            out[2] = (uint8_t)pixel;
        }
    XDestroyImage(image);
    return stbi_write_png(path, width, height, 3, rgb.data(), width * 3) != 0;
}

// Pictures go beside the test program, in the build folder, whatever the working folder is.
std::string BuildFolderFile(const char* name) {
    char path[4096];
    ssize_t bytes = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string program(path, bytes > 0 ? (size_t)bytes : 0);
    return program.substr(0, program.rfind('/') + 1) + name;
}

// Runs in a child process with DISPLAY set, so the window layer picks X11 from the start.
void RunDialogUnderX11(const std::string& display) {
    alarm(120); // a hang ends the child instead of the test run
    setenv("DISPLAY", display.c_str(), 1);
    // The desktop's font DPI, as a desktop session sets it, before the window layer connects.
    Display* driver = XOpenDisplay(display.c_str());
    if (!driver) exit(4);
    const char resources[] = "Xft.dpi:\t120\n";
    XChangeProperty(driver, DefaultRootWindow(driver), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    (const unsigned char*)resources, (int)strlen(resources));
    XSync(driver, False);
    if (WndIsHeadless()) {
        fprintf(stderr, "no X11 display\n");
        exit(2);
    }
    if (WndGetDpi() != 120) exit(10);
    if (OsInputKeyToChar('A') != u'A' || OsInputKeyToChar(3) != u'\'') exit(11);
    auto* dialog = new Dialog;
    int clientWidth, clientHeight;
    WndGetClientSize(dialog->GetWindow(), &clientWidth, &clientHeight);
    if (clientWidth != 400 || clientHeight != 150) exit(12);
    uint32_t window = dialog->GetWindow();
    dialog->SetTimer(50);
    if (!PumpUntil([&] { return dialog->paints > 0; })) exit(3);

    SendKey(driver, window, 30 + 8, true); // the key at the place of A
    SendKey(driver, window, 30 + 8, false);
    SendKey(driver, window, 107 + 8, true); // End, an extended key
    // A click, a second one beside it (a double click) and a third (a click again).
    for (int x : {150, 152, 152}) {
        SendButton(driver, window, 1, x, 75, true);
        SendButton(driver, window, 1, x, 75, false);
    }
    XFlush(driver);
    bool got = PumpUntil([&] {
        return Has(dialog->events, OS_INPUT_KEY_DOWN, 65) && Has(dialog->events, OS_INPUT_KEY_UP, 65) &&
               Has(dialog->events, OS_INPUT_CHAR, 'a') && Has(dialog->events, OS_INPUT_KEY_DOWN, 23) &&
               Has(dialog->events, OS_INPUT_BUTTON_UP, OS_BUTTON_LEFT);
    });
    if (!got) {
        fprintf(stderr, "input did not arrive (%zu events)\n", dialog->events.size());
        exit(5);
    }
    got = PumpUntil([&] {
        return std::count_if(dialog->events.begin(), dialog->events.end(),
                             [](const OsInputEvent& e) { return e.type == OS_INPUT_BUTTON_DOWN; }) == 3;
    });
    if (!got) exit(5);
    std::vector<uint32_t> downs;
    for (const OsInputEvent& event : dialog->events) {
        if (event.type != OS_INPUT_BUTTON_DOWN) continue;
        if (event.code != 0 || std::abs(event.x - 151 * 96 / (int)WndGetDpi()) > 2) exit(6);
        downs.push_back(event.flags & OS_INPUT_DOUBLE_CLICK);
    }
    if (downs != std::vector<uint32_t>{0, OS_INPUT_DOUBLE_CLICK, 0}) exit(14);

    OsWindowPaint(dialog);
    int width, height;
    WndGetClientSize(window, &width, &height);
    XSync(driver, False);
    if (!WriteScreenshot(driver, window, width, height, BuildFolderFile("OsWindowDialog.png").c_str())) exit(7);

    // The window's text is its title, as the desktop reads it.
    if (!OsSetWindowText(window, u"Vandrel \u00e9")) exit(13);
    auto titled = [&] {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(driver, window, XInternAtom(driver, "_NET_WM_NAME", False), 0, 64, False,
                           XInternAtom(driver, "UTF8_STRING", False), &type, &format, &count, &after, &data);
        bool same = data && std::string((const char*)data, count) == "Vandrel \xc3\xa9";
        if (data) XFree(data);
        return same;
    };
    auto titleDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!titled())
        if (std::chrono::steady_clock::now() > titleDeadline) exit(13);

    // The window manager's close button: the dialog goes, the pump then finds no window.
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(driver, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)XInternAtom(driver, "WM_DELETE_WINDOW", False);
    XSendEvent(driver, window, False, NoEventMask, &close);
    XFlush(driver);
    if (!PumpUntil([&] { return dialog->GetWindow() == 0; })) exit(8);
    if (OsWindowPumpMessage(true) != 0) exit(9);
    delete dialog;
    XCloseDisplay(driver);
    // Past the leak check at exit, which would count the font library's caches.
    _exit(0);
}

} // namespace

TEST(OsWindowX11, DialogUnderXvfb) {
    XvfbRunChild("VANDREL_TEST_XVFB", RunDialogUnderX11);
}
