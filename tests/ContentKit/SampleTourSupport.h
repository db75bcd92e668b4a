// The helpers of the Xvfb tests that play the sample world as a player: the client's window and the kit's colours,
// the comparison of two captures, and the ending of a client left running.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "ContentKit/SampleWorld.h"
#include "Net/Peer/PeerProcess.h"
#include "Support/ClientRun.h"
#include "Support/OwnNetwork.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"
#include "Ui/UiForms.h"

namespace sample_tour {

constexpr const char* TITLE = "Vandrel Ostrel";
constexpr const char* PORTAL_PORT = "6601";
constexpr auto START_TIME = std::chrono::seconds(300); // the whole archive comes down first
constexpr auto STEP_TIME = std::chrono::seconds(90);
constexpr auto END_TIME = std::chrono::seconds(60);
constexpr auto LABEL_TIME = std::chrono::seconds(20); // for the texts of the labels shown to arrive

// The kit's art: the dialogs' body, the character card, the loading screen's region picture, and the start menu's
// list border.
constexpr uint32_t DIALOG_COLOR = 0xFF2E3342, CARD_COLOR = 0xFF736140, LOADING_COLOR = 0xFF594D33;
constexpr uint32_t MENU_BORDER_COLOR = 0xFF332938;
// A window that measures itself is readable at this size or more.
constexpr int READABLE_WIDTH = 200, READABLE_HEIGHT = 160;
constexpr int TITLE_BAR = 24; // the skinned dialog's title bar, whose text shows the window's name

struct Failure {
    int code;
    std::string why;
};

// The file in the client's home where it lists the labels it shows (VANDREL_TEST_LABELS), a few times a second.
constexpr char LABELS_FILE[] = "labels.txt";

// The sample world as scripts/run-sample.sh plays it, in a network of the test's own: vdpeer on the sample archive,
// the client in a home of its own on the display, listing its labels, and the account the login takes.
struct CSampleRun {
    std::string name, password;
    CTempDir home;
    std::unique_ptr<CPeerProcess> peer;
    Display* x = nullptr;
    pid_t client = 0;

    Failure Start(const std::string& display) {
        if (!OwnNetworkEnter()) return {2, "no network of its own"};
        const std::vector<std::string> options = SamplePeerOptions();
        if (options.size() != 2) return {3, "vdpeer.args holds no account and world"};
        const std::string account = options[0].substr(options[0].find('=') + 1);
        name = account.substr(0, account.find(':'));
        password = account.substr(name.size() + 1, account.rfind(':') - name.size() - 1);
        ClientRunInstall(home, VANDREL_SAMPLE);
        peer = std::make_unique<CPeerProcess>(
            VDPEER, std::vector<std::string>{SAMPLE_ARCHIVE, "0", PORTAL_PORT, options[0], options[1]});
        if (!peer->Port()) return {4, "vdpeer did not start"};
        ClientRunSaveServerPort(home, peer->Port());
        if (!(x = XOpenDisplay(display.c_str()))) return {5, "no display"};
        setenv("VANDREL_TEST_LABELS", home.File(LABELS_FILE).c_str(), 1);
        if (!(client = ClientRunStart(home, display))) return {6, "the client did not start"};
        return {0, {}};
    }
};

inline bool Near(const uint8_t* p, uint32_t argb) {
    auto close = [](int a, int b) { return a - b <= 6 && b - a <= 6; };
    return close(p[0], argb >> 16 & 0xFF) && close(p[1], argb >> 8 & 0xFF) && close(p[2], argb & 0xFF);
}

inline size_t Count(const TestPicture& picture, uint32_t argb) {
    size_t count = 0;
    for (size_t i = 0; i < picture.rgb.size(); i += 3)
        count += Near(&picture.rgb[i], argb);
    return count;
}

// The share of the picture taken by its commonest colour.
inline double OneColourShare(const TestPicture& picture) {
    std::map<uint32_t, size_t> counts;
    for (size_t i = 0; i < picture.rgb.size(); i += 3)
        ++counts[(uint32_t)picture.rgb[i] << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2]];
    size_t most = 0;
    for (const auto& [color, count] : counts)
        most = std::max(most, count);
    return picture.rgb.empty() ? 1 : (double)most / (double)(picture.rgb.size() / 3);
}

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1 and y1 past the box
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
};

// The box around the pixels of the colour that the earlier picture did not show there, in the rows that hold at least
// leastInRow of them: a window's rows, apart from a small piece of the HUD that changes its shade meanwhile.
inline Box NewPixelsBox(const TestPicture& before, const TestPicture& after, uint32_t argb, int leastInRow = 1) {
    auto isNew = [&](int x, int y) {
        const size_t at = 3 * ((size_t)y * after.width + x);
        return Near(&after.rgb[at], argb) && !(before.rgb.size() > at && Near(&before.rgb[at], argb));
    };
    Box box = {after.width, after.height, 0, 0};
    for (int y = 0; y < after.height; ++y) {
        int count = 0, x0 = after.width, x1 = 0;
        for (int x = 0; x < after.width; ++x)
            if (isNew(x, y)) {
                ++count;
                x0 = std::min(x0, x);
                x1 = x + 1;
            }
        if (count < leastInRow) continue;
        box = {std::min(box.x0, x0), std::min(box.y0, y), std::max(box.x1, x1), y + 1};
    }
    return box.x1 > box.x0 ? box : Box{};
}

inline bool Differs(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 48;
}

// The pixels that differ from the earlier picture's.
inline size_t Changed(const TestPicture& before, const TestPicture& after) {
    size_t count = 0;
    for (size_t i = 0; before.rgb.size() == after.rgb.size() && i < after.rgb.size(); i += 3)
        count += Differs(&before.rgb[i], &after.rgb[i]);
    return count;
}

// The rectangle that a window opened over the earlier picture covers: the rows where at least 100 pixels changed, and
// across them the columns where at least half changed. The world behind moves on a little (the clouds, the
// character's stance), which fills no such row or column.
inline Box ChangedBox(const TestPicture& before, const TestPicture& after) {
    if (before.width != after.width || before.height != after.height) return {};
    auto changed = [&](int x, int y) {
        const size_t at = 3 * ((size_t)y * after.width + x);
        return Differs(&before.rgb[at], &after.rgb[at]);
    };
    constexpr int LEAST = 100; // changed pixels that make a row part of a window
    Box box = {0, -1, 0, -1};
    for (int y = 0; y < after.height; ++y) {
        int count = 0;
        for (int x = 0; x < after.width; ++x)
            count += changed(x, y);
        if (count < LEAST) continue;
        if (box.y0 < 0) box.y0 = y;
        box.y1 = y + 1;
    }
    if (box.y0 < 0) return {};
    box.x0 = after.width;
    for (int x = 0; x < after.width; ++x) {
        int count = 0;
        for (int y = box.y0; y < box.y1; ++y)
            count += changed(x, y);
        if (2 * count < box.Height()) continue;
        box.x0 = std::min(box.x0, x);
        box.x1 = x + 1;
    }
    return box.x1 > box.x0 ? box : Box{};
}

// Whether the strip holds pixels of more than the dialog's own colour and a few others: a title's glyphs.
inline bool ShowsText(const TestPicture& picture, const Box& strip) {
    size_t bright = 0;
    for (int y = std::max(strip.y0, 0); y < std::min(strip.y1, picture.height); ++y)
        for (int x = std::max(strip.x0, 0); x < std::min(strip.x1, picture.width); ++x) {
            const uint8_t* p = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            bright += p[0] + p[1] + p[2] > 3 * 160;
        }
    return bright >= 20;
}

// The middles of the game menu's buttons, top down: the menu's frame where the earlier picture did not show it (its
// rows above and below the buttons hold 100 pixels of it or more), and in it the rows of the buttons' gold, shared
// evenly among the buttons; none when that run of rows is too short.
inline std::vector<std::pair<int, int>> MenuButtons(const TestPicture& picture, const TestPicture& before,
                                                    int buttons) {
    const Box menu = NewPixelsBox(before, picture, DIALOG_COLOR, 100);
    int first = -1, last = -1;
    for (int y = menu.y0; y < menu.y1; ++y) {
        int gold = 0;
        for (int x = menu.x0; x < menu.x1; ++x) {
            const uint8_t* p = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            gold += p[0] > p[1] && p[1] > p[2] && p[0] - p[2] > 40 && p[0] > 80;
        }
        if (gold <= menu.Width() / 2) continue;
        if (first < 0) first = y;
        last = y + 1;
    }
    std::vector<std::pair<int, int>> middles;
    if (first < 0 || last - first < 20 * buttons) return middles;
    for (int i = 0; i < buttons; ++i)
        middles.push_back({(menu.x0 + menu.x1) / 2, first + (2 * i + 1) * (last - first) / (2 * buttons)});
    return middles;
}

// A window's rectangle in the floating windows' form: {width, height}, {0, 0} for one that measures itself.
inline std::pair<int, int> FormSize(const std::string& name) {
    const std::string forms = UI_FORM_WINDOWS, line = "\n" + name + "=";
    const size_t at = forms.find(line);
    int x = 0, y = 0, width = 0, height = 0;
    if (at == std::string::npos ||
        std::sscanf(forms.c_str() + at + line.size(), "%d,%d,%d,%d", &x, &y, &width, &height) != 4)
        return {-1, -1};
    return {width, height};
}

// The names of the forms and their controls, by their hashes as the client keeps them.
inline std::map<unsigned, std::string> FormNames() {
    std::map<unsigned, std::string> names;
    const std::string forms = UI_FORMS;
    for (size_t at = 0; at < forms.size();) {
        size_t end = forms.find('\n', at);
        if (end == std::string::npos) end = forms.size();
        const std::string line = forms.substr(at, end - at);
        at = end + 1;
        std::string name = line[0] == '[' ? line.substr(1, line.find(']') - 1) : line.substr(0, line.find('='));
        if (name.empty() || name.find_first_of(" \r") != std::string::npos) continue;
        names[StrHashI(std::u16string(name.begin(), name.end()).c_str())] = name;
    }
    return names;
}

// A frame that the client shows, from the list it writes with VANDREL_TEST_LABELS: its path from the top, each frame
// by its name, else its form's, else its child code as "#<code>"; for a label its text and the id of the text it was
// given (0: a plain text); its rectangle and the part of it its clip area shows, in pixels from the window's top left.
struct ShownLabel {
    std::string path, text;
    unsigned textId;
    bool label = true;
    Box rect, shown;
    int parent = -1; // the index of the frame it lies in, -1 for a frame at the top
};

// Every frame shown, labels and others.
inline std::vector<ShownLabel> ReadFrames(const std::string& file) {
    static const std::map<unsigned, std::string> names = FormNames();
    std::vector<ShownLabel> labels;
    std::vector<int> last; // the last frame listed at each depth
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const size_t idTab = line.find('\t', tab + 1);
        if (idTab == std::string::npos) continue;
        const size_t depth = (size_t)std::count(line.begin(), line.begin() + (long)tab, '/');
        if (!depth || depth > last.size() + 1) continue;
        ShownLabel label;
        label.parent = depth > 1 ? last[depth - 2] : -1;
        label.text = line.substr(tab + 1, idTab - tab - 1);
        label.textId = (unsigned)std::strtoul(&line[idTab + 1], 0, 10);
        char kind = 'L';
        Box& r = label.rect;
        Box& s = label.shown;
        const size_t kindTab = line.find('\t', idTab + 1);
        if (kindTab != std::string::npos && std::sscanf(line.c_str() + kindTab + 1, "%c %d %d %d %d %d %d %d %d", &kind,
                                                        &r.x0, &r.y0, &r.x1, &r.y1, &s.x0, &s.y0, &s.x1, &s.y1) != 9)
            continue;
        label.label = kind == 'L';
        unsigned code = 0, name = 0, form = 0;
        for (size_t at = 0; at < tab && std::sscanf(line.c_str() + at, "/%x:%x:%x", &code, &name, &form) == 3;
             at = line.find('/', at + 1)) {
            auto known = names.find(name);
            if (known == names.end()) known = names.find(form);
            label.path += "/" + (known != names.end() ? known->second : "#" + std::to_string(code));
        }
        last.resize(depth);
        last[depth - 1] = (int)labels.size();
        labels.push_back(std::move(label));
    }
    return labels;
}

// The labels shown.
inline std::vector<ShownLabel> ReadLabels(const std::string& file) {
    std::vector<ShownLabel> labels = ReadFrames(file);
    labels.erase(std::remove_if(labels.begin(), labels.end(), [](const ShownLabel& label) { return !label.label; }),
                 labels.end());
    return labels;
}

// The frames that the layout checks let stick out of their windows or overlap, by a piece of their path: faults
// known and left to their windows' owners, to be taken off as they are mended.
inline const char* const LAYOUT_KNOWN[] = {
    "/TaskTracker/",        // on a small screen the input guide runs below the tracker's fixed column
    "/Chat/",               // on a small screen the input line lies above the chat's rectangle
    "/Guild/",              // the roster's "+" and "100" lie over the guests' heading
    "/Vendor/#0/#0/#4/#5/", // the buy page's quantity lies over the chosen good's name when it takes two lines
};

// The frames that open outside the window they belong to, as their windows do: each is a window of its own.
inline const char* const LAYOUT_FLYOUTS[] = {
    "/StartMenuBar/#0",         // the start menu's list opens above its button
    "/ActFrLogin/Login/#12/#0", // the login's message box, a window of its own, stands over the dialog
};

// What a player sees wrong in the frames shown on a screen of that size: a frame that shows outside its window (the
// outermost frame around it that does not fill the screen), and two labels of one window over each other. A frame
// whose path holds a piece of the known list is let be.
inline std::vector<std::string> LayoutFaults(const std::vector<ShownLabel>& frames, int width, int height) {
    auto empty = [](const Box& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; };
    auto fills = [&](const Box& r) { return r.x0 <= 0 && r.y0 <= 0 && r.x1 >= width && r.y1 >= height; };
    auto known = [](const std::string& path) {
        return std::any_of(std::begin(LAYOUT_KNOWN), std::end(LAYOUT_KNOWN),
                           [&](const char* piece) { return path.find(piece) != std::string::npos; });
    };
    auto text = [](const Box& r) {
        return std::to_string(r.x0) + "," + std::to_string(r.y0) + " to " + std::to_string(r.x1) + "," +
               std::to_string(r.y1);
    };
    std::vector<int> windows(frames.size(), -1);
    for (size_t i = 0; i < frames.size(); ++i) {
        const int parent = frames[i].parent;
        const std::string& path = frames[i].path;
        const bool flyout = std::any_of(std::begin(LAYOUT_FLYOUTS), std::end(LAYOUT_FLYOUTS), [&](const char* end) {
            return path.size() >= strlen(end) && path.compare(path.size() - strlen(end), std::string::npos, end) == 0;
        });
        windows[i] = flyout                                ? (int)i
                     : parent >= 0 && windows[parent] >= 0 ? windows[parent]
                     : fills(frames[i].rect)               ? -1
                                                           : (int)i;
    }
    auto within = [&](size_t inner, size_t outer) {
        for (int at = frames[inner].parent; at >= 0; at = frames[at].parent)
            if (at == (int)outer) return true;
        return false;
    };
    std::vector<std::string> faults;
    for (size_t i = 0; i < frames.size(); ++i) {
        const ShownLabel& frame = frames[i];
        const int window = windows[i];
        if (empty(frame.shown) || window < 0 || window == (int)i || known(frame.path)) continue;
        const Box& w = frames[window].rect;
        constexpr int SLACK = 1; // a pixel of rounding
        if (frame.shown.x0 < w.x0 - SLACK || frame.shown.y0 < w.y0 - SLACK || frame.shown.x1 > w.x1 + SLACK ||
            frame.shown.y1 > w.y1 + SLACK)
            faults.push_back(frame.path + " shows at " + text(frame.shown) + ", outside its window " +
                             frames[window].path + " at " + text(w));
    }
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t j = i + 1; j < frames.size(); ++j) {
            const ShownLabel &a = frames[i], &b = frames[j];
            auto blank = [](const ShownLabel& l) { return l.text.find_first_not_of(' ') == std::string::npos; };
            if (!a.label || !b.label || blank(a) || blank(b) || empty(a.shown) || empty(b.shown)) continue;
            if (windows[i] < 0 || windows[i] != windows[j] || within(j, i) || known(a.path) || known(b.path)) continue;
            const int across = std::min(a.shown.x1, b.shown.x1) - std::max(a.shown.x0, b.shown.x0);
            const int down = std::min(a.shown.y1, b.shown.y1) - std::max(a.shown.y0, b.shown.y0);
            if (across > 1 && down > 1)
                faults.push_back(a.path + " \"" + a.text + "\" at " + text(a.shown) + " and " + b.path + " \"" +
                                 b.text + "\" at " + text(b.shown) + " overlap");
        }
    return faults;
}

// A client left running would hold the death test's pipe open: every way out ends it.
struct CClientReaper {
    pid_t pid;
    bool ended = false;
    ~CClientReaper() {
        if (ended) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// Plays the steps in a death-test child with an X server of its own: the child ends with the failure's code, and
// after the alarm's seconds when it hangs.
inline void PlayInXvfbChild(const char* envName, unsigned seconds, Failure (*play)(const std::string& display),
                            const char* screen = "1024x768x24") {
    XvfbRunChild(
        envName,
        [=](const std::string& display) {
            alarm(seconds);
            Failure failure = play(display);
            fprintf(stderr, "%s\n", failure.why.c_str());
            fflush(stderr);
            _exit(failure.code);
        },
        screen);
}

} // namespace sample_tour
