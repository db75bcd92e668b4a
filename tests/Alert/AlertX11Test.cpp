// The alert box on a real X server (Xvfb), answered from the keyboard as a person would: Enter takes the default
// button at once, Tab walks from it through "No" and the link back to "Yes".
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Alert/Alert.h"
#include "Base/Services/Url.h"
#include "Const/Const.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

namespace {

void RunUnderX11(const std::string& display) {
    alarm(60); // a hang ends the child instead of the test run
    setenv("DISPLAY", display.c_str(), 1);
    UrlSetLanguage(0);
    const std::string title = ConstTxtEmbGet(52);
    const struct {
        std::vector<KeySym> keys;
        bool yes;
    } cases[] = {
        {{XK_Return}, true},
        {{XK_Tab, XK_Return}, false},
        {{XK_Tab, XK_Tab, XK_Tab, XK_Return}, true},
    };
    for (const auto& c : cases) {
        std::atomic<bool> found{false};
        std::thread person([&] {
            Display* own = XOpenDisplay(display.c_str());
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            ::Window window = 0;
            while (!(window = X11FindTitled(own, title.c_str())) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            found = window != 0;
            for (KeySym key : c.keys)
                if (window) X11SendKey(own, window, key);
            XCloseDisplay(own);
        });
        bool yes = AlertAsk(u"The video card is not supported.", u"Do you want to continue?", 2);
        person.join();
        if (!found) exit(2);
        if (yes != c.yes) exit(3);
    }
    // Past the leak check at exit, which would count the font library's caches.
    _exit(0);
}

} // namespace

TEST(AlertX11, KeysAnswerTheBox) {
    XvfbRunChild("VANDREL_TEST_XVFB_ALERT", RunUnderX11);
}
