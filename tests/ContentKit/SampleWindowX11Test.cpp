// The sample client as the README's run command starts it, on a real X server (Xvfb) and Mesa: an empty archive in
// a fresh folder, vdpeer serving the kit's archive and playing its account. The archive comes down from vdpeer's
// file servers; the login screen shows its words in the sample's fonts (compared with its golden image); the sample
// account and password typed there and Enter show character selection with Rowan's card and Rowan standing in the
// pregame's scene (compared with its golden image); Enter plays him, which vdpeer's game server hears as the entry of
// that character; the loading screen gives way to the game view with the map loaded whole, Rowan standing at the
// landing in it with the hills and trees behind him and the sky above (compared with their golden images); W held
// walks him inland, which vdpeer hears as a walk from the landing and a stop further on; a click on the ground walks
// him to a point. Closing the window ends the client with code 0 and no fatal report.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ContentKit/SampleWorld.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Net/Peer/PeerProcess.h"
#include "Support/ClientRun.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

namespace sample_window_x11_test {

namespace {

constexpr const char* TITLE = "Vandrel Ostrel";
constexpr const char* PORTAL_PORT = "6601";            // what "-portal" reaches
constexpr auto START_TIME = std::chrono::seconds(300); // the whole archive comes down first
constexpr auto STEP_TIME = std::chrono::seconds(90);
constexpr auto END_TIME = std::chrono::seconds(60);

// The kit's plain art: the login dialog's background, the character card's and the loading screen's.
constexpr uint32_t DIALOG_COLOR = 0xFF2E3342, CARD_COLOR = 0xFF736140, LOADING_COLOR = 0xFF594D33;
constexpr long LANDING_X = 700, LANDING_Y = 3072; // the kit's landing, where Rowan faces inland along x
// The pixels a scene's picture may differ by at its edges, which a busy machine may draw a pixel apart.
constexpr unsigned EDGE_PIXELS = 200;

bool Near(const uint8_t* p, uint32_t argb) {
    auto close = [](int a, int b) { return a - b <= 6 && b - a <= 6; };
    return close(p[0], argb >> 16 & 0xFF) && close(p[1], argb >> 8 & 0xFF) && close(p[2], argb & 0xFF);
}

size_t Count(const TestPicture& picture, uint32_t argb) {
    size_t count = 0;
    for (size_t i = 0; i < picture.rgb.size(); i += 3)
        count += Near(&picture.rgb[i], argb);
    return count;
}

struct Box {
    int x, y, width, height; // from the window's top left
};

// The part of the picture as the golden images hold it.
std::vector<uint32_t> Argb(const TestPicture& picture, const Box& box) {
    std::vector<uint32_t> pixels;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
            const uint8_t* p = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            pixels.push_back(0xFF000000u | p[0] << 16 | p[1] << 8 | p[2]);
        }
    return pixels;
}

struct Failure {
    int code;
    std::string why;
};

// The run; code 0 when it passed, else the failed step's code and text.
Failure RunSample(const std::string& display) {
    const std::vector<std::string> options = SamplePeerOptions();
    if (options.size() != 2) return {2, "vdpeer.args holds no account and world"};
    const std::string account = options[0].substr(options[0].find('=') + 1);
    const std::string name = account.substr(0, account.find(':'));
    const std::string password = account.substr(name.size() + 1, account.rfind(':') - name.size() - 1);
    const std::string character = account.substr(account.rfind(':') + 1);

    CTempDir home;
    ClientRunInstall(home, VANDREL_SAMPLE);
    const std::string peerLog = home.File("vdpeer.log");
    CPeerProcess peer(VDPEER, {SAMPLE_ARCHIVE, "0", PORTAL_PORT, options[0], options[1], "-log=" + peerLog});
    if (!peer.Port()) return {3, "vdpeer did not start (is the portal port taken?)"};
    ClientRunSaveServerPort(home, peer.Port());

    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {4, "no display"};
    pid_t client = ClientRunStart(home, display);
    if (!client) return {5, "the client did not start"};
    // A client left running would hold the death test's pipe open: every way out ends it.
    struct Reaper {
        pid_t pid;
        bool ended = false;
        ~Reaper() {
            if (ended) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{client};
    auto stop = [&] {
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
        reaper.ended = true;
    };
    // vdpeer's lines that begin with the prefix, in order.
    auto peerLines = [&](const std::string& prefix) {
        std::ifstream file(peerLog);
        std::vector<std::string> lines;
        for (std::string said; std::getline(file, said);)
            if (said.rfind(prefix, 0) == 0) lines.push_back(said.substr(prefix.size()));
        return lines;
    };
    auto peerSaid = [&](const std::string& prefix) { return !peerLines(prefix).empty(); };

    ::Window window = 0;
    TestPicture picture;
    std::vector<uint32_t> part, lastPart;
    // Waits until the picture shows what the step expects and the part stays so over two captures (the pregame's
    // and the map's scenes move on behind it).
    auto await = [&](const char* step, const Box& stillPart, auto until) -> Failure {
        auto deadline = std::chrono::steady_clock::now() + (window ? STEP_TIME : START_TIME);
        for (;;) {
            if (!window && (window = X11FindTitled(x, TITLE)))
                XSetInputFocus(x, window, RevertToParent, CurrentTime); // as a window manager gives it the keyboard
            XWindowAttributes attributes = {};
            if (window && XGetWindowAttributes(x, window, &attributes)) {
                picture = PictureFromScreen(x, window, attributes.width, attributes.height);
                lastPart = std::move(part);
                if (picture.width >= stillPart.x + stillPart.width && picture.height >= stillPart.y + stillPart.height)
                    part = Argb(picture, stillPart);
                if (until() && (!stillPart.width || (!part.empty() && part == lastPart))) return {0, ""};
            }
            if (ClientRunEnded(client) >= 0 && (reaper.ended = true))
                return {6, std::string("the client ended: ") + step + "\n" + ClientRunLog(home)};
            if (std::chrono::steady_clock::now() > deadline) {
                PictureWriteBmp(picture, "SampleWindowX11Failed.bmp");
                stop();
                return {7, std::string("timed out: ") + step + "\n" + ClientRunLog(home)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    // allowedPixels: the focused edit box's caret blinks.
    auto golden = [&](const char* goldenName, const Box& box, unsigned allowedPixels) {
        GrTestExpectGolden(SAMPLE_GOLDEN_DIR, goldenName, Argb(picture, box), box.width, box.height, allowedPixels);
        return ::testing::Test::HasFailure();
    };
    // Whether the part of the picture shows as its golden image, for a scene that is still on its way there.
    auto shows = [&](const char* goldenName, const Box& box) {
        long wrong = GrTestGoldenDiffers(std::string(SAMPLE_GOLDEN_DIR) + "/" + goldenName + ".bmp", Argb(picture, box),
                                         box.width, box.height);
        return wrong >= 0 && wrong <= (long)EDGE_PIXELS;
    };

    // The login screen: the dialog with its words in the sample's fonts.
    const Box dialog = {310, 229, 404, 275};
    if (Failure f = await("the login screen", dialog, [&] { return Count(picture, DIALOG_COLOR) >= 50000; }); f.code)
        return f;
    if (golden("SampleLogin", dialog, 40)) return {8, "the login screen differs from its golden image"};

    for (char c : name)
        X11SendKey(x, window, (KeySym)(unsigned char)c, c == '@' ? ShiftMask : 0);
    // The password box below the account's (the kit's forms place them).
    X11SendClick(x, window, 512, 376);
    for (char c : password)
        X11SendKey(x, window, (KeySym)(unsigned char)c);
    X11SendKey(x, window, XK_Return);

    // Character selection: the sample's one character on his card, standing in the pregame's scene.
    if (Failure f = await("character selection", {0, 0, 0, 0},
                          [&] { return !Count(picture, DIALOG_COLOR) && Count(picture, CARD_COLOR) >= 2000; });
        f.code)
        return f;
    // Rowan standing on the pregame's ground above the cards, once the camera has glided from the login's view to him.
    const Box standing = {300, 60, 424, 520};
    Failure settled =
        await("the character in the selection scene", {0, 0, 0, 0}, [&] { return shows("SampleSelection", standing); });
    PictureWriteBmp(picture, "SampleSelectionWindow.bmp");
    if (golden("SampleSelection", standing, EDGE_PIXELS) || settled.code)
        return settled.code ? settled : Failure{17, "the selection scene differs from its golden image"};

    // Enter plays him: vdpeer's game server hears that character enter.
    X11SendKey(x, window, XK_Return);
    if (Failure f = await("the entry", {0, 0, 0, 0}, [&] { return peerSaid("enter " + character); }); f.code) return f;

    // The map: the loading screen gives way to the game view, and the client found the map whole.
    if (Failure f = await("the map", {0, 0, 0, 0}, [&] { return Count(picture, LOADING_COLOR) < 1000; }); f.code)
        return f;
    // Rowan standing on the path at the landing under the camera that follows him, with the road, the trees and the
    // hills behind him, as soon as he has faded in and the map's name, shown over him at first, has faded out: the
    // picture is taken once it shows that, within its edges' allowance.
    const Box scene = {200, 110, 620, 400};
    Failure atRest = await("the map at rest", {0, 0, 0, 0}, [&] { return shows("SampleMap", scene); });
    PictureWriteBmp(picture, "SampleMapWindow.bmp");
    if (golden("SampleMap", scene, EDGE_PIXELS) || atRest.code)
        return atRest.code ? atRest : Failure{15, "the landing differs from its golden image"};
    for (const char* fault : {"failed to load", "Creating default map", "Shadow decompression failure",
                              "format unrecognized", "texture transform indices"})
        if (ClientRunLog(home).find(fault) != std::string::npos)
            return {9, std::string("the map's load logged \"") + fault + "\"\n" + ClientRunLog(home)};
    // The sky above the hills, taken in the same capture. Its clouds drift with the time the map has run, which
    // differs from run to run by the frames a busy machine draws; the sample's clouds drift slowly enough for that
    // to stay within the golden image's tolerance.
    const Box sky = {200, 0, 600, 110}; // short of the compass beside the map
    GrTestExpectGolden(SAMPLE_GOLDEN_DIR, "SampleSky", Argb(picture, sky), sky.width, sky.height);
    if (::testing::Test::HasFailure()) return {16, "the sky differs from its golden image"};

    // Walking: W held walks Rowan inland; vdpeer hears the walk begin at the landing, and where he stopped once W
    // is let go.
    X11SendKeyEdge(x, window, XK_w, true);
    if (Failure f = await("the walk", {0, 0, 0, 0}, [&] { return peerSaid("move "); }); f.code) return f;
    const std::string landing = std::to_string(LANDING_X) + " " + std::to_string(LANDING_Y);
    if (peerLines("move ")[0] != landing) return {10, "the walk began at " + peerLines("move ")[0]};
    // Held for one more capture of the window, so that he has walked some way.
    bool captured = false;
    if (Failure f = await("the walk on", {0, 0, 0, 0}, [&] { return std::exchange(captured, true); }); f.code) return f;
    X11SendKeyEdge(x, window, XK_w, false);
    if (Failure f = await("the stop", {0, 0, 0, 0}, [&] { return peerSaid("position "); }); f.code) return f;
    long stopX = 0, stopY = 0;
    const std::string stopped = peerLines("position ").back();
    // Along x, give or take the units the points are cut to.
    if (std::sscanf(stopped.c_str(), "%ld %ld", &stopX, &stopY) != 2 || stopX <= LANDING_X ||
        std::labs(stopY - LANDING_Y) * 10 >= stopX - LANDING_X)
        return {11, "Rowan stopped at " + stopped + ", not inland of " + landing};

    // A click on the ground ahead and to the right walks him there: vdpeer hears a walk to a point away from where he
    // stopped.
    const size_t walks = peerLines("walk ").size();
    X11SendClick(x, window, picture.width * 7 / 10, picture.height * 6 / 10);
    if (Failure f = await("the click's walk", {0, 0, 0, 0}, [&] { return peerLines("walk ").size() > walks; }); f.code)
        return f;
    if (const std::string to = peerLines("walk ").back(); to == stopped)
        return {15, "the click walked him to where he stood, " + to};

    // Closed as a window manager closes it.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XCloseDisplay(x);
    int code = -1;
    auto deadline = std::chrono::steady_clock::now() + END_TIME;
    while ((code = ClientRunEnded(client)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reaper.ended = code >= 0;
    if (code < 0) {
        stop();
        return {12, "closing the window did not end the client\n" + ClientRunLog(home)};
    }
    if (code) return {13, "exit code " + std::to_string(code) + "\n" + ClientRunLog(home)};
    const std::string log = ClientRunLog(home);
    if (log.find("\nFatal:") != std::string::npos) return {14, "a fatal report in the log\n" + log};
    return {0, ""};
}

} // namespace

TEST(SampleWindowX11, LogInSelectAndPlay) {
    XvfbRunChild("VANDREL_TEST_XVFB_SAMPLE", [](const std::string& display) {
        alarm(900); // a hang ends the child instead of the test run
        Failure failure = RunSample(display);
        fprintf(stderr, "%s\n", failure.why.c_str());
        fflush(stderr);
        _exit(failure.code);
    });
}

} // namespace sample_window_x11_test
