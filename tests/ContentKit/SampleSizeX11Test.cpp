// The sample client on screens of other sizes than 1024 x 768, on a real X server (Xvfb) and Mesa, against vdpeer:
// its window covers the screen, and the interface follows the screen when its size changes while the client runs (as
// a user changes the display's mode). On a 2560 x 1440 screen the login dialog stands in the middle, the news at the
// lower left and the options button at the lower right, in the picture as in the frames the client lists; after a
// change to 1600 x 900 the same. In the game the compass keeps to the top right, the menu button to the lower left and
// the skill bar with the health and energy bars above it to the middle of the foot, drawn there, at 1600 x 900, after
// a change to 800 x 600 (where the interface is drawn smaller) and after one back to 2560 x 1440. At each step
// no frame shows outside its window and no two labels of a window overlap. The login screen above the horizon at
// 2560 x 1440 and at 1600 x 900 is compared, at a quarter of its size, with its golden image at that size. The pictures
// are saved in the build folder as Size<screen><step>.bmp.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ContentKit/SampleTourSupport.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Support/ClientRun.h"
#include "Support/OwnNetwork.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

namespace sample_size_x11_test {

using namespace sample_tour;

namespace {

// The kit's colours of the health and energy bars.
constexpr uint32_t HEALTH_COLOR = 0xFFCC3333, ENERGY_COLOR = 0xFF4073E6;

// The screen's size changed as a display's mode change does: a mode of the size on the screen's one output.
bool ResizeScreen(Display* x, int width, int height) {
    const ::Window root = DefaultRootWindow(x);
    XRRScreenResources* resources = XRRGetScreenResources(x, root);
    if (!resources || !resources->noutput || !resources->ncrtc) return false;
    RROutput output = resources->outputs[0];
    const RRCrtc crtc = resources->crtcs[0];
    std::string name = "vd" + std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo info = {};
    info.width = (unsigned)width;
    info.height = (unsigned)height;
    info.hTotal = (unsigned)width;
    info.vTotal = (unsigned)height;
    info.dotClock = (unsigned long)width * height * 60;
    info.name = name.data();
    info.nameLength = (unsigned)name.size();
    const RRMode mode = XRRCreateMode(x, root, &info);
    XRRAddOutputMode(x, output, mode);
    XRRSetCrtcConfig(x, resources, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    XRRSetScreenSize(x, root, width, height, width * 254 / 960, height * 254 / 960); // at 96 dots an inch
    XRRSetCrtcConfig(x, resources, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1);
    XRRFreeScreenResources(resources);
    XSync(x, False);
    ::Window parent;
    int left, top;
    unsigned w = 0, h = 0, border, depth;
    return XGetGeometry(x, root, &parent, &left, &top, &w, &h, &border, &depth) && (int)w == width && (int)h == height;
}

// The first frame shown whose path ends with the name.
const ShownLabel* Named(const std::vector<ShownLabel>& frames, const std::string& name) {
    for (const ShownLabel& frame : frames)
        if (frame.path.size() >= name.size() + 1 &&
            frame.path.compare(frame.path.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
            return &frame;
    return nullptr;
}

// The picture at a quarter of its size, each pixel the mean of four by four: the whole screen as a golden image holds
// it, small enough to keep, where a window out of its place still shows.
std::vector<uint32_t> Quarter(const TestPicture& picture) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y + 4 <= picture.height; y += 4)
        for (int x = 0; x + 4 <= picture.width; x += 4) {
            unsigned sum[3] = {};
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += picture.rgb[3 * ((size_t)(y + dy) * picture.width + x + dx) + c];
            pixels.push_back(0xFF000000u | (sum[0] + 8) / 16 << 16 | (sum[1] + 8) / 16 << 8 | (sum[2] + 8) / 16);
        }
    return pixels;
}

std::string Text(const Box& box) {
    return std::to_string(box.x0) + "," + std::to_string(box.y0) + " to " + std::to_string(box.x1) + "," +
           std::to_string(box.y1);
}

// Where a control of a 1024 x 768 form lies on a screen of that size by its anchors: a left or top edge keeps its
// distance to the screen's, a right or bottom edge to that one, and with neither its distance to the middle; scale is
// the pixels of one of the interface's units (a small screen draws the interface smaller).
Box Anchored(int x, int y, int w, int h, const char* anchors, int width, int height, double scale) {
    const double uw = width / scale, uh = height / scale;
    const std::string a = anchors;
    const double left = a.find('L') != std::string::npos   ? x
                        : a.find('R') != std::string::npos ? uw - (1024 - x)
                                                           : uw / 2 - (512 - x);
    const double top = a.find('T') != std::string::npos   ? y
                       : a.find('B') != std::string::npos ? uh - (768 - y)
                                                          : uh / 2 - (384 - y);
    return {(int)std::lround(left * scale), (int)std::lround(top * scale), (int)std::lround((left + w) * scale),
            (int)std::lround((top + h) * scale)};
}

// A frame at its place, within the few pixels that rounding the scale and the form's halves may take.
bool At(const Box& is, const Box& want) {
    constexpr int SLACK = 3;
    return std::abs(is.x0 - want.x0) <= SLACK && std::abs(is.y0 - want.y0) <= SLACK &&
           std::abs(is.x1 - want.x1) <= SLACK && std::abs(is.y1 - want.y1) <= SLACK;
}

// The share of the box's pixels near the colour.
double Share(const TestPicture& picture, const Box& box, uint32_t argb) {
    size_t near = 0, all = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, picture.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, picture.width); ++x, ++all)
            near += Near(&picture.rgb[3 * ((size_t)y * picture.width + x)], argb);
    return all ? (double)near / (double)all : 0;
}

struct Control {
    const char* name;
    int x, y, w, h;
    const char* anchors;
};
// The login screen's dialog, news and options button as its form places them.
const Control LOGIN[] = {
    {"Login", 312, 240, 400, 260, ""}, {"Motd", 16, 520, 400, 232, "LB"}, {"OptionsBtn", 888, 720, 120, 32, "RB"}};
// The HUD's compass, menu button, skill bar and the two bars above it.
const Control HUD[] = {{"SkillBar", 312, 680, 400, 56, "B"},
                       {"Compass", 824, 8, 192, 192, "RT"},
                       {"StartMenuBar", 8, 728, 200, 32, "LB"},
                       {"StatHealth", 312, 620, 200, 20, "B"},
                       {"StatEnergy", 512, 620, 200, 20, "B"}};

Failure Play(const std::string& display) {
    CSampleRun run;
    const std::string framesFile = run.home.File(LABELS_FILE);
    if (Failure f = run.Start(display); f.code) return f;
    CClientReaper reaper{run.client};
    Display* x = run.x;
    ::Window window = 0;
    TestPicture picture;
    std::vector<ShownLabel> frames;
    int width = 2560, height = 1440;

    // Waits until the window's picture and the frames listed show what the step expects.
    auto await = [&](const std::string& step, auto until) -> Failure {
        const auto deadline = std::chrono::steady_clock::now() + (window ? STEP_TIME : START_TIME);
        for (;;) {
            if (!window && (window = X11FindTitled(x, TITLE))) XSetInputFocus(x, window, RevertToParent, CurrentTime);
            XWindowAttributes attributes = {};
            if (window && XGetWindowAttributes(x, window, &attributes)) {
                picture = PictureFromScreen(x, window, attributes.width, attributes.height);
                frames = ReadFrames(framesFile);
                if (until()) return {0, ""};
            }
            if (ClientRunEnded(run.client) >= 0 && (reaper.ended = true))
                return {20, "the client ended: " + step + "\n" + ClientRunLog(run.home)};
            if (std::chrono::steady_clock::now() > deadline) {
                PictureWriteBmp(picture, "SizeFailed.bmp");
                return {21, "timed out: " + step + "\n" + ClientRunLog(run.home)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    // The window and the interface at the screen's size.
    auto sized = [&] {
        return picture.width == width && picture.height == height && !frames.empty() && frames[0].rect.x1 == width &&
               frames[0].rect.y1 == height;
    };
    // Every control at its anchored place and no frame out of place; what is wrong is kept for the failure.
    std::string wrong;
    auto placed = [&](const auto& controls) {
        return [&, controls = &controls] {
            if (!sized()) return false;
            wrong.clear();
            // The scale from the first control's width, which its form gives (the widest, for the least rounding).
            const ShownLabel* first = Named(frames, (*controls)[0].name);
            const double scale = first ? (double)first->rect.Width() / (*controls)[0].w : 1;
            if (scale < 0.7 || scale > 1) wrong += "\n  the interface drawn at " + std::to_string(scale);
            for (const Control& c : *controls) {
                const ShownLabel* frame = Named(frames, c.name);
                const Box want = Anchored(c.x, c.y, c.w, c.h, c.anchors, width, height, scale);
                if (!frame)
                    wrong += std::string("\n  no ") + c.name;
                else if (!At(frame->rect, want))
                    wrong += std::string("\n  ") + c.name + " at " + Text(frame->rect) + ", not " + Text(want);
            }
            for (const std::string& fault : LayoutFaults(frames, width, height))
                wrong += "\n  " + fault;
            return wrong.empty();
        };
    };
    auto keep = [&](const std::string& step) {
        PictureWriteBmp(picture,
                        ("Size" + std::to_string(width) + "x" + std::to_string(height) + step + ".bmp").c_str());
    };
    // The login screen above the horizon (the middle's dialog, the corners' texts over the sky) as its golden image at
    // this size shows it, at a quarter of the size; the account box's caret blinks, and the news fades in meanwhile.
    constexpr unsigned CARET_PIXELS = 12;
    auto golden = [&]() -> Failure {
        const std::string name = "SampleSizeLogin" + std::to_string(width) + "x" + std::to_string(height);
        const int band = height / 2 + 140; // the dialog's foot at its anchored place, over the sky
        auto part = [&] {
            TestPicture top = picture;
            top.height = band;
            top.rgb.resize(3 * (size_t)width * band);
            return Quarter(top);
        };
        auto shows = [&] {
            const long wrong = GrTestGoldenDiffers(std::string(SAMPLE_GOLDEN_DIR) + "/" + name + ".bmp", part(),
                                                   (unsigned)width / 4, (unsigned)band / 4);
            return wrong >= 0 && wrong <= (long)CARET_PIXELS;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        (void)await("the login screen as its golden image",
                    [&] { return shows() || std::chrono::steady_clock::now() > until; });
        GrTestExpectGolden(SAMPLE_GOLDEN_DIR, name, part(), (unsigned)width / 4, (unsigned)band / 4, CARET_PIXELS);
        if (::testing::Test::HasFailure()) return {23, "the login screen differs from " + name};
        return {0, ""};
    };
    auto resize = [&](int w, int h) -> Failure {
        width = w;
        height = h;
        if (!ResizeScreen(x, w, h))
            return {22, "the screen did not change to " + std::to_string(w) + " x " + std::to_string(h)};
        return {0, ""};
    };
    auto check = [&](const std::string& step, const auto& controls) -> Failure {
        if (Failure f = await(step, placed(controls)); f.code) return {f.code, f.why + wrong};
        return {0, ""};
    };

    // The login screen on the large screen, and on a smaller one after a change; the dialog is drawn where the
    // frames say it is.
    auto news = [&] {
        return std::any_of(frames.begin(), frames.end(),
                           [](const ShownLabel& frame) { return frame.path.find("/Motd/List/") != std::string::npos; });
    };
    if (Failure f = await("the login screen's news", [&] { return sized() && news(); }); f.code) return f;
    if (Failure f = check("Login", LOGIN); f.code) return f;
    auto dialogDrawn = [&] {
        const ShownLabel* dialog = Named(frames, "Login");
        return dialog && Share(picture, dialog->rect, DIALOG_COLOR) > 0.5;
    };
    if (Failure f = await("the login dialog drawn where its frame lies", dialogDrawn); f.code) return f;
    keep("Login");
    if (Failure f = golden(); f.code) return f;
    if (Failure f = resize(1600, 900); f.code) return f;
    if (Failure f = check("Login", LOGIN); f.code) return f;
    if (Failure f = await("the login dialog drawn at 1600 x 900", dialogDrawn); f.code) return f;
    keep("Login");
    if (Failure f = golden(); f.code) return f;

    // In the game at 1600 x 900, then at 800 x 600 and back at 2560 x 1440.
    for (char c : run.name)
        X11SendKey(x, window, (KeySym)(unsigned char)c, c == '@' ? ShiftMask : 0);
    X11SendClick(x, window, width / 2, height / 2 - 8); // the password box, below the account's
    for (char c : run.password)
        X11SendKey(x, window, (KeySym)(unsigned char)c);
    X11SendKey(x, window, XK_Return);
    if (Failure f = await("character selection", [&] { return Count(picture, CARD_COLOR) >= 2000; }); f.code) return f;
    X11SendKey(x, window, XK_Return);
    if (Failure f = await("the loading screen", [&] { return Count(picture, LOADING_COLOR) >= 1000; }); f.code)
        return f;
    auto barsDrawn = [&] {
        const ShownLabel *health = Named(frames, "StatHealth"), *energy = Named(frames, "StatEnergy");
        return Count(picture, LOADING_COLOR) < 1000 && health && energy &&
               Share(picture, health->rect, HEALTH_COLOR) > 0.5 && Share(picture, energy->rect, ENERGY_COLOR) > 0.5;
    };
    for (auto [w, h] : {std::pair{1600, 900}, std::pair{800, 600}, std::pair{2560, 1440}}) {
        const std::string size = std::to_string(w) + " x " + std::to_string(h);
        if (w != width)
            if (Failure f = resize(w, h); f.code) return f;
        if (Failure f = check("Game", HUD); f.code) return {f.code, "the HUD at " + size + ": " + f.why};
        if (Failure f = await("the health and energy bars drawn at " + size, barsDrawn); f.code) return f;
        keep("Game");
    }
    return {0, ""};
}

} // namespace

TEST(SampleSizeX11, TheInterfaceFollowsTheScreensSize) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_SIZE", 900, Play, "2560x1440x24");
}

} // namespace sample_size_x11_test
