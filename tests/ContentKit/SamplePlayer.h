// The player of the Xvfb tests that play the sample world: the client on the display, the capture of its window that
// the steps wait on, its keys and clicks, and the login that takes it to character selection.
#pragma once
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ContentKit/SampleTourSupport.h"

namespace sample_tour {

class CPlayer {
public:
    // The pictures it keeps and the one of a failed step are named with the prefix.
    CPlayer(Display* x, pid_t client, const CTempDir& home, std::string prefix)
        : m_x(x), m_client(client), m_home(home), m_prefix(std::move(prefix)) {}

    // The labels the client shows now.
    std::vector<ShownLabel> Labels() const { return ReadLabels(m_home.File(LABELS_FILE)); }
    // Every frame the client shows now, labels and others.
    std::vector<ShownLabel> Frames() const { return ReadFrames(m_home.File(LABELS_FILE)); }

    // Waits until the picture shows what the step expects.
    template <typename F> Failure Await(const std::string& step, F until) {
        auto deadline = std::chrono::steady_clock::now() + (window ? STEP_TIME : START_TIME);
        for (;;) {
            if (!window && (window = X11FindTitled(m_x, TITLE))) XSetInputFocus(m_x, window, RevertToParent, 0);
            XWindowAttributes attributes = {};
            if (window && XGetWindowAttributes(m_x, window, &attributes)) {
                last = std::move(picture);
                picture = PictureFromScreen(m_x, window, attributes.width, attributes.height);
                if (until()) return {0, ""};
            }
            if (ClientRunEnded(m_client) >= 0 && (ended = true))
                return {7, "the client ended: " + step + "\n" + ClientRunLog(m_home)};
            if (std::chrono::steady_clock::now() > deadline) {
                PictureWriteBmp(picture, (m_prefix + "Failed.bmp").c_str());
                return {8, "timed out: " + step + "\n" + ClientRunLog(m_home)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    // Waits for the seconds: the world moves on behind the windows, so no two captures agree.
    Failure Pause(const std::string& step, int seconds) {
        auto after = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        return Await(step, [&] { return std::chrono::steady_clock::now() > after; });
    }
    // The picture saved under the step's name.
    Failure Keep(const std::string& step) {
        PictureWriteBmp(picture, (m_prefix + step + ".bmp").c_str());
        if (OneColourShare(picture) > 0.9) return {9, step + " is mostly one colour"};
        return {0, ""};
    }
    void Key(KeySym key, unsigned state = 0) { X11SendKey(m_x, window, key, state); }
    // The key held down for the time.
    void Hold(KeySym key, std::chrono::milliseconds time) {
        X11SendKeyEdge(m_x, window, key, true);
        std::this_thread::sleep_for(time);
        X11SendKeyEdge(m_x, window, key, false);
    }
    void Click(int x, int y) { X11SendClick(m_x, window, x, y); }
    void Move(int x, int y) { X11SendMotion(m_x, window, x, y); }
    void Hold(KeySym key, bool down) { X11SendKeyEdge(m_x, window, key, down); }
    std::string Log() const { return ClientRunLog(m_home); }

    ::Window window = 0;
    TestPicture picture, last;
    bool ended = false;

private:
    Display* m_x;
    pid_t m_client;
    const CTempDir& m_home;
    const std::string m_prefix;
};

// Logged in with the sample account: character selection with Rowan's card, at rest.
inline Failure LogInToSelection(CPlayer& p, const CSampleRun& run) {
    if (Failure f = p.Await("the login screen", [&] { return Count(p.picture, DIALOG_COLOR) >= 50000; }); f.code)
        return f;
    for (char c : run.name)
        p.Key((KeySym)(unsigned char)c, c == '@' ? ShiftMask : 0);
    p.Click(512, 376); // the password box below the account's
    for (char c : run.password)
        p.Key((KeySym)(unsigned char)c);
    p.Key(XK_Return);
    auto selection = [&] { return !Count(p.picture, DIALOG_COLOR) && Count(p.picture, CARD_COLOR) >= 2000; };
    if (Failure f = p.Await("character selection", selection); f.code) return f;
    return p.Pause("character selection at rest", 2);
}

} // namespace sample_tour
