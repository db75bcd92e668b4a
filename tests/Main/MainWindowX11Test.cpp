// The client as a user starts it, on a real X server (Xvfb): the executable in a fresh folder whose "hosts" file
// names the servers, its archive's file servers and portal played by vdpeer, "-nopatchui -portal=127.0.0.1". It
// shows one window, which draws the pregame's scene over the screen (its picture goes into the build folder as a
// BMP), and closing that window ends the run with exit code 0 and no error line in its log.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Const/Const.h"
#include "Net/Peer/PeerProcess.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

extern char** environ;

// MainTest.cpp: the served content of the start-up's manifest, and the archive's file-server port.
void WriteServedArchive(const std::u16string& path, uint32_t programFileId);
void SaveServerPort(const CTempDir& home, unsigned port);

namespace main_window_x11_test {

namespace {

constexpr const char* TITLE = "Vandrel Ostrel";
constexpr const char* PORTAL_PORT = "6601";            // what "-portal" reaches
constexpr auto START_TIME = std::chrono::seconds(120); // the sanitizer build under a loaded machine
constexpr auto END_TIME = std::chrono::seconds(60);

// The program's folder (the executable, its archive and log) is the user's home too.
void Install(const CTempDir& home) {
    std::error_code error;
    std::filesystem::create_hard_link(VANDREL, home.File("vandrel"), error);
    if (error) std::filesystem::copy_file(VANDREL, home.File("vandrel"));
    std::filesystem::create_directories(home.File("Documents/Vandrel"));
    std::ofstream hosts(home.File("Documents/Vandrel/hosts"));
    hosts << "127.0.0.1 Auth1.vandrel.example\n";
    for (int i = 1; i <= 12; ++i)
        hosts << "127.0.0.1 File" << i << ".vandrel.example\n";
}

pid_t StartClient(const CTempDir& home, const std::string& display) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string name(*entry, strcspn(*entry, "="));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "HOME" && name.rfind("XDG_", 0))
            env.push_back(*entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + std::string(home.Path()));
    env.push_back("XDG_RUNTIME_DIR=" + std::string(home.Path()));
    env.push_back("XDG_DOCUMENTS_DIR=" + home.File("Documents"));
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = home.File("vandrel");
    const char* argv[] = {program.c_str(), "-log", "-nopatchui", "-portal=127.0.0.1", nullptr};
    pid_t client = 0;
    if (posix_spawn(&client, program.c_str(), nullptr, nullptr, (char* const*)argv, envp.data())) return 0;
    return client;
}

// The client's exit code, -1 while it runs, and a signal as 128 + its number.
int Ended(pid_t client) {
    int status = 0;
    if (waitpid(client, &status, WNOHANG) != client) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The share of the picture's pixels that are neither the screen's white nor the root's clear black: the pregame's
// scene drawn over them.
double Drawn(const TestPicture& picture) {
    size_t pixels = picture.rgb.size() / 3, drawn = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &picture.rgb[3 * i];
        drawn += (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) && (p[0] || p[1] || p[2]);
    }
    return pixels ? (double)drawn / (double)pixels : 0;
}

std::vector<std::string> ErrorLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Error:", 0) == 0 || line.rfind("Fatal:", 0) == 0) lines.push_back(line);
    return lines;
}

// The served archive holds no game content, so the start-up names what it misses (forms, cursors, the effects, the
// sound set-up files, the composite data, the pregame's sound, the login screen's texts); and the OpenAL library offers
// no EAX entry point, which the sound device reports. Nothing else may be an error.
bool MissingContent(const std::string& line) {
    static const char* const kMissing[] = {
        "Error: Failed to open composite data file",
        "Error: ModelEffectsInitialize() failed on file",
        "Error: Frame: Failed to load form file",
        "Error: Text: no string files for languages",
        "Error: Text: String ",
        "Error: Frame: Form '",
        "Error: Frame: cursor file '",
        "Error: Sound: Failed to load",
        "Error: Sound '",
        "Error: OpenAL: failed to bind EFX function EAXSetDirect",
        "Error: OpenAL: EFX not supported on this device",
    };
    for (const char* missing : kMissing)
        if (line.rfind(missing, 0) == 0) return true;
    return false;
}

// The run, with the failure's text in *why: 0 when it passed.
int Run(const std::string& display, std::string* why) {
    CTempDir home;
    Install(home);
    WriteServedArchive(home.FileW("served.dat"), ConstGetProgramFileId());
    CPeerProcess peer(VDPEER, {home.File("served.dat"), "0", PORTAL_PORT});
    if (!peer.Port()) return *why = "vdpeer did not start (is the portal port taken?)", 3;
    SaveServerPort(home, peer.Port());

    // The bare screen white, so that the client's frame shows against it.
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return *why = "no display", 4;
    ::Window screen = DefaultRootWindow(x);
    XSetWindowBackground(x, screen, WhitePixel(x, DefaultScreen(x)));
    XClearWindow(x, screen);
    XSync(x, False);

    pid_t client = StartClient(home, display);
    if (!client) return *why = "the client did not start", 5;
    auto log = [&] {
        std::ifstream file(home.File("Vd.log"));
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    auto stop = [&] {
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
    };
    // Its window, once it draws its frame.
    ::Window window = 0;
    TestPicture picture;
    auto deadline = std::chrono::steady_clock::now() + START_TIME;
    while (Drawn(picture) < 0.5) {
        if (Ended(client) >= 0) return *why = "the client ended before its window showed\n" + log(), 6;
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            return *why = (window ? "the window drew no scene\n" : "no window titled " + std::string(TITLE) + "\n") +
                          log(),
                   7;
        }
        if (!window) window = X11FindTitled(x, TITLE);
        XWindowAttributes attributes = {};
        if (window && XGetWindowAttributes(x, window, &attributes))
            picture = PictureFromScreen(x, window, attributes.width, attributes.height);
        if (Drawn(picture) < 0.5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    PictureWriteBmp(picture, "MainWindowX11.bmp");

    // Closed as a window manager closes it.
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &close);
    XCloseDisplay(x);
    int code = -1;
    deadline = std::chrono::steady_clock::now() + END_TIME;
    while ((code = Ended(client)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (code < 0) {
        stop();
        return *why = "closing the window did not end the client\n" + log(), 8;
    }
    if (code) return *why = "exit code " + std::to_string(code) + "\n" + log(), 9;
    std::string text = log();
    for (const std::string& line : ErrorLines(text))
        if (!MissingContent(line)) return *why = "error lines in the log\n" + text, 10;
    return 0;
}

void RunUnderX11(const std::string& display) {
    alarm(300); // a hang ends the child instead of the test run
    std::string why;
    int code = Run(display, &why);
    fprintf(stderr, "%s\n", why.c_str());
    fflush(stderr);
    _exit(code);
}

} // namespace

TEST(MainWindowX11, ClientShowsItsWindowAndEndsWhenClosed) {
    XvfbRunChild("VANDREL_TEST_XVFB_WINDOW", RunUnderX11);
}

} // namespace main_window_x11_test
