#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Base/Os/OsClipboard.h"
#include "Base/Rtl/Array.h"
#include "Support/Xvfb.h"

namespace {

std::u16string Get() {
    TArray<char16_t> text;
    return OsClipboardGetText(100, &text);
}

// Another client: reads the selection, or owns it and answers with its own text until told to stop.
struct Client {
    Display* display = XOpenDisplay(nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom property = XInternAtom(display, "TEST_CLIPBOARD", False);

    // Waits without a time limit: the owner answers or the child's alarm ends the test.
    std::string Read() {
        XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionNotify) continue;
            if (event.xselection.property == None) return "<none>";
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                               &items, &after, &data);
            std::string text(data ? (const char*)data : "", items);
            if (data) XFree(data);
            return text;
        }
    }

    void Own() {
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XSync(display, False);
    }

    void Serve(const char* text, std::atomic<bool>* stop) {
        pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        while (!*stop) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != SelectionRequest) continue;
                XSelectionRequestEvent& request = event.xselectionrequest;
                XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                                (const unsigned char*)text, (int)strlen(text));
                XSelectionEvent reply = {};
                reply.type = SelectionNotify;
                reply.requestor = request.requestor;
                reply.selection = request.selection;
                reply.target = request.target;
                reply.property = request.property;
                reply.time = request.time;
                XSendEvent(display, request.requestor, False, 0, (XEvent*)&reply);
                XFlush(display);
            }
            poll(&fd, 1, 20);
        }
    }
};

void RunClipboardUnderX11(const std::string& display) {
    alarm(120); // a hang ends the child instead of the test run
    setenv("DISPLAY", display.c_str(), 1);
    OsClipboardSetText(u"caf\u00e9 one");
    if (Get() != u"caf\u00e9 one") exit(2);
    Client client;
    if (client.Read() != "caf\xc3\xa9 one") exit(3);

    // Another owner's text is read from it.
    Client other;
    other.Own();
    std::atomic<bool> stop{false};
    std::thread serving([&] { other.Serve("from elsewhere", &stop); });
    std::u16string foreign = Get();
    stop = true;
    serving.join();
    if (foreign != u"from elsewhere") exit(4);

    // An owner that never answers leaves the text empty.
    client.Own();
    if (Get() != u"") exit(5);

    // Setting the text takes the selection back.
    OsClipboardSetText(u"two");
    if (client.Read() != "two" || Get() != u"two") exit(6);
    exit(0);
}

} // namespace

TEST(OsClipboardX11, SelectionUnderXvfb) {
    XvfbRunChild("VANDREL_TEST_XVFB_CLIPBOARD", RunClipboardUnderX11);
}
