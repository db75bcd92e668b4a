// A tour of the sample world as a player takes it, on a real X server (Xvfb) and Mesa: vdpeer serves the kit's
// world and plays its account, and the sample client starts against it as the run command starts it. The tour waits
// for the login screen's news, logs in with a wrong password first (the error box) and then the right one, opens the
// options from character selection with each of their pages and closes them with Esc, walks character creation's
// steps and back, plays Rowan, and in the game says a chat line (which the log shows under his name), deals with the
// merchant on each of his pages, talks with Brannoc, and opens every window a key or the start menu reaches, one at a
// time: the inventory, the hero, the skills, the quest log, the mission map, the friends, the guild, the help, all
// bags, the minions, the world map, the options and the game menu. Each screen and window is saved as Tour<name>.bmp in
// the build folder. The tour fails when a picture is mostly one colour, when a window's frame is smaller than its
// form's rectangle (or, for a window that measures itself, smaller than a readable 200 x 160), when a window's title
// bar shows no text, or when the start menu's button opens no list. At every saved step the client lists the frames it
// shows (VANDREL_TEST_LABELS), and the tour fails when a label reads nothing or "Unknown", bar a short list of labels
// that are rightly blank, when a frame shows outside its window or when two labels of a window lie over each other, bar
// the known faults (LAYOUT_KNOWN), and when a line of the chat's log does not begin with its speaker's name; the labels
// lie beside the picture as Tour<name>.txt, the faults found in Tour<size>Faults.txt. The game menu's Character select
// shows the selection again, from which Play enters the map again; its Quit ends the client with code 0 and no fatal
// report. The tour runs on a 1024 x 768 screen and again on a 1600 x 900 one, whose pictures and lists are named
// Tour1600x900<name>.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ContentKit/SampleTourSupport.h"
#include "ContentKit/SampleWorld.h"
#include "Net/Peer/PeerProcess.h"
#include "Support/ClientRun.h"
#include "Support/OwnNetwork.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"
#include "Ui/UiForms.h"

namespace sample_tour_x11_test {

using namespace sample_tour;

namespace {

// The windows a key opens in the game, each closed again by the same key; the form name of a floating window, or
// none for the screens of their own (world map, options, game menu).
struct TourWindow {
    const char* name;
    KeySym key;
    const char* form;
};
const TourWindow WINDOWS[] = {
    {"Inventory", XK_i, "Inventory"},  {"Hero", XK_h, "Attributes"},      {"Skills", XK_k, "DeckBuilder"},
    {"QuestLog", XK_l, "Quest"},       {"MissionMap", XK_u, "MapWindow"}, {"Friends", XK_n, "Friends"},
    {"Guild", XK_g, "Guild"},          {"Help", XK_F10, "HelpGuide"},     {"AllBags", XK_F9, "InvAggregate"},
    {"Minions", XK_y, "PartyMinions"}, {"WorldMap", XK_m, nullptr},       {"Options", XK_F11, nullptr},
};

// The options' pages after the first, and the merchant's pages, by their tabs' words.
const char* const OPTIONS_PAGES[] = {"Graphics", "Sound", "Controls", "Interface"};
const char* const VENDOR_PAGES[] = {"Sell", "Buy"};
// Creation's steps as the tour keeps them, from the choice of the path to the name.
const char* const CREATION_STEPS[] = {"Path", "Chapter", "Profession", "Sex", "Appearance", "Body", "Name"};

// Whether a line of the chat's log, as its mark-up reads ("<a=1>Rowan</a>: <quote=10>Fair winds"), starts with its
// speaker's name: its words without the mark-up read "<name>: <words>".
bool SpeakerNamed(const std::string& line) {
    std::string words;
    for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] != '<') {
            words += line[at];
            continue;
        }
        const size_t end = line.find('>', at);
        if (end == std::string::npos) break;
        at = end;
    }
    const size_t colon = words.find(": ");
    return colon != std::string::npos && words.find_first_not_of(' ') < colon;
}

// The labels that may show nothing, by a piece of their path.
const char* const BLANKS[] = {
    "/TaskTracker/#1000/",       // the task tracker's guide names a gamepad's buttons, and no gamepad is in use
    "/Vendor/#0/#0/#4/TxtDesc/", // the merchant's chosen good has no description in the kit
    "/Vendor/#0/#1/#2/TxtDesc/",
    "/Vendor/#0/#1/#3/#2/#0/#0/#1", // the sell page's first bag is named by a text the kit lacks (500)
};

// The labels shown now that read nothing or "Unknown", where no blank is allowed.
std::vector<std::string> LabelFaults(const std::vector<ShownLabel>& labels) {
    std::vector<std::string> faults;
    for (const ShownLabel& label : labels) {
        const bool blank = label.text.find_first_not_of(' ') == std::string::npos;
        if (!blank && label.text.find("Unknown") == std::string::npos) continue;
        auto allowed = [&](const char* path) { return blank && label.path.find(path) != std::string::npos; };
        if (std::none_of(std::begin(BLANKS), std::end(BLANKS), allowed))
            faults.push_back(label.path + " \"" + label.text + "\" (text " + std::to_string(label.textId) + ")");
    }
    return faults;
}

// The tour on a screen of that size; its pictures and lists are saved under the name's prefix.
Failure RunTour(const std::string& display, int width, int height, const std::string& prefix) {
    CSampleRun run;
    const std::string labelsFile = run.home.File(LABELS_FILE);
    if (Failure f = run.Start(display); f.code) return f;
    CClientReaper reaper{run.client};
    const std::string &name = run.name, &password = run.password;
    CTempDir& home = run.home;
    Display* x = run.x;
    const pid_t client = run.client;

    ::Window window = 0;
    TestPicture picture, last;
    // Waits until the picture shows what the step expects; steady() tells whether it is the same as the capture
    // before.
    auto steady = [&] { return picture == last; };
    auto await = [&](const std::string& step, auto until) -> Failure {
        auto deadline = std::chrono::steady_clock::now() + (window ? STEP_TIME : START_TIME);
        for (;;) {
            if (!window && (window = X11FindTitled(x, TITLE))) XSetInputFocus(x, window, RevertToParent, CurrentTime);
            XWindowAttributes attributes = {};
            if (window && XGetWindowAttributes(x, window, &attributes)) {
                last = std::move(picture);
                picture = PictureFromScreen(x, window, attributes.width, attributes.height);
                if (until()) return {0, ""};
            }
            if (ClientRunEnded(client) >= 0 && (reaper.ended = true))
                return {7, "the client ended: " + step + "\n" + ClientRunLog(home)};
            if (std::chrono::steady_clock::now() > deadline) {
                PictureWriteBmp(picture, "TourFailed.bmp");
                return {8, "timed out: " + step + "\n" + ClientRunLog(home)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    // Every label on the screen reads something, no two of a window lie over each other and no frame shows outside
    // its window; texts arrive and windows grow to them over a few frames, and the client lists its frames a few
    // times a second. The tour goes on past a step with faults, so that its end names them all.
    std::string unlabelled, misplaced, unspoken;
    auto labelled = [&](const std::string& step) {
        const auto deadline = std::chrono::steady_clock::now() + LABEL_TIME;
        for (;;) {
            const std::vector<ShownLabel> frames = ReadFrames(labelsFile);
            std::vector<ShownLabel> labels = frames;
            labels.erase(std::remove_if(labels.begin(), labels.end(), [](const ShownLabel& l) { return !l.label; }),
                         labels.end());
            std::vector<std::string> faults = LabelFaults(labels);
            if (labels.empty()) faults.push_back("no labels listed");
            const std::vector<std::string> places = LayoutFaults(frames, width, height);
            if (faults.empty() && places.empty()) return;
            if (std::chrono::steady_clock::now() > deadline) {
                for (auto [list, found] :
                     {std::pair{&unlabelled, &std::as_const(faults)}, std::pair{&misplaced, &places}}) {
                    if (found->empty()) continue;
                    *list += "\n" + step + ":";
                    for (const std::string& fault : *found)
                        *list += "\n  " + fault;
                }
                std::ofstream("Tour" + prefix + "Faults.txt") << unlabelled << misplaced;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    };
    // The game menu's four buttons where the capture before showed them too: they take their places once their
    // labels arrive (the world behind moves on, so the pictures never agree).
    std::vector<std::pair<int, int>> buttons;
    auto settled = [&](const TestPicture& before) {
        buttons.clear();
        return [&, shown = &before] {
            std::vector<std::pair<int, int>> now = MenuButtons(picture, *shown, 4);
            const bool same = now.size() == 4 && now == buttons;
            buttons = std::move(now);
            return same;
        };
    };
    // The picture saved under the step's name, and not mostly one colour; its labels read something, and their
    // list lies beside the picture.
    auto keep = [&](const std::string& step) -> Failure {
        PictureWriteBmp(picture, ("Tour" + prefix + step + ".bmp").c_str());
        if (OneColourShare(picture) > 0.9) return {9, step + " is mostly one colour"};
        labelled(step);
        std::ofstream list("Tour" + prefix + step + ".txt");
        for (const ShownLabel& label : ReadLabels(labelsFile))
            list << label.path << '\t' << label.text << '\t' << label.textId << '\n';
        return {0, ""};
    };

    // Labels by their text, and frames by the end of their path: the steps find what they click where the client
    // lists it, at any size of the screen.
    auto shows = [&](const std::string& text) {
        const std::vector<ShownLabel> labels = ReadLabels(labelsFile);
        return std::any_of(labels.begin(), labels.end(),
                           [&](const ShownLabel& label) { return label.text.find(text) != std::string::npos; });
    };
    auto awaitText = [&](const std::string& step, const std::string& text) {
        return await(step, [&] { return shows(text); });
    };
    auto click = [&](const std::string& step, const std::string& end, const std::string& text = "") -> Failure {
        Box at;
        auto found = [&] {
            for (const ShownLabel& frame : ReadFrames(labelsFile)) {
                const Box& r = frame.shown;
                if (r.x1 <= r.x0 || r.y1 <= r.y0 || (!text.empty() && frame.text != text)) continue;
                const std::string& path = frame.path;
                if (path.size() < end.size() || path.compare(path.size() - end.size(), std::string::npos, end))
                    continue;
                at = r;
                return true;
            }
            return false;
        };
        if (Failure f = await(step, found); f.code) return f;
        const int cx = (at.x0 + at.x1) / 2, cy = (at.y0 + at.y1) / 2;
        X11SendMotion(x, window, cx, cy);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        X11SendClick(x, window, cx, cy);
        return {0, ""};
    };
    // Waits out the seconds: windows fade in and texts arrive meanwhile.
    auto pause = [&](const std::string& step, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        return await(step, [&] { return std::chrono::steady_clock::now() > until; });
    };

    if (Failure f = await("the login screen", [&] { return Count(picture, DIALOG_COLOR) >= 50000; }); f.code) return f;
    // The news fades in over a quarter of a second once its entries are built.
    auto news = [&] {
        const std::vector<ShownLabel> labels = ReadLabels(labelsFile);
        return std::any_of(labels.begin(), labels.end(),
                           [](const ShownLabel& label) { return label.path.find("/Motd/List/") != std::string::npos; });
    };
    if (Failure f = await("the login screen's news", news); f.code) return f;
    const auto faded = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    if (Failure f = await("the news faded in", [&] { return std::chrono::steady_clock::now() > faded; }); f.code)
        return f;
    if (Failure f = keep("Login"); f.code) return f;
    for (char c : name)
        X11SendKey(x, window, (KeySym)(unsigned char)c, c == '@' ? ShiftMask : 0);
    // A wrong password first: the error box says what happened, and its button closes it.
    auto typePassword = [&](const std::string& typed) {
        X11SendClick(x, window, width / 2, height / 2 - 8); // the password box below the account's, in the middle
        X11SendKey(x, window, XK_End);
        for (int i = 0; i < 40; ++i)
            X11SendKey(x, window, XK_BackSpace);
        for (char c : typed)
            X11SendKey(x, window, (KeySym)(unsigned char)c);
        X11SendKey(x, window, XK_Return);
    };
    typePassword(password + "x");
    const char* const WRONG = "The account name or the password is not right.";
    if (Failure f = awaitText("the error box", WRONG); f.code) return f;
    if (Failure f = pause("the error box at rest", 1); f.code) return f;
    if (Failure f = keep("LoginError"); f.code) return f;
    X11SendKey(x, window, XK_Return);
    if (Failure f = await("the error box closed", [&] { return !shows(WRONG); }); f.code) return f;
    typePassword(password);

    // Character selection with Rowan's card; the options open over it and Esc closes them again.
    auto selection = [&] { return !Count(picture, DIALOG_COLOR) && Count(picture, CARD_COLOR) >= 2000; };
    if (Failure f = await("character selection", selection); f.code) return f;
    if (Failure f = await("character selection at rest", [&] { return selection() && steady(); }); f.code) return f;
    if (Failure f = keep("Selection"); f.code) return f;
    X11SendKey(x, window, XK_F11);
    if (Failure f = await("the options", [&] { return Count(picture, DIALOG_COLOR) >= 100000 && steady(); }); f.code)
        return f;
    if (Failure f = keep("OptionsPregame"); f.code) return f;
    // Each of the options' pages by its tab.
    for (const char* page : OPTIONS_PAGES) {
        if (Failure f = click(std::string("the options' tab ") + page, "", page); f.code) return f;
        if (Failure f = pause(std::string("the options' page ") + page, 2); f.code) return f;
        if (Failure f = keep(std::string("Options") + page); f.code) return f;
    }
    X11SendKey(x, window, XK_Escape);
    if (Failure f = await("the options closed by Esc", selection); f.code) return f;

    // Character creation's steps one by one, and back to selection.
    if (Failure f = click("creation", "", "Create"); f.code) return f;
    for (size_t i = 0; i < std::size(CREATION_STEPS); ++i) {
        if (Failure f = pause(std::string("creation's step ") + CREATION_STEPS[i], 3); f.code) return f;
        if (Failure f = keep(std::string("Create") + CREATION_STEPS[i]); f.code) return f;
        if (i + 1 < std::size(CREATION_STEPS))
            if (Failure f = click("creation's next step", i ? "/StateNext" : "/Next"); f.code) return f;
    }
    for (size_t i = std::size(CREATION_STEPS) - 1; i > 1; --i) {
        if (Failure f = click("creation's step before", "/StatePrev"); f.code) return f;
        if (Failure f = pause("creation's step before", 2); f.code) return f;
    }
    if (Failure f = click("creation's first step", "/StateCancel"); f.code) return f;
    if (Failure f = pause("creation's first step", 3); f.code) return f;
    if (Failure f = click("selection from creation", "/CharCreate-PvpPvm/Back"); f.code) return f;
    auto selected = [&] {
        const std::vector<ShownLabel> labels = ReadLabels(labelsFile);
        return selection() && std::any_of(labels.begin(), labels.end(), [](const ShownLabel& label) {
                   return label.path.find("/UiCharSelect/") != std::string::npos;
               });
    };
    if (Failure f = await("selection from creation", selected); f.code) return f;
    if (Failure f = await("selection from creation at rest", [&] { return selection() && steady(); }); f.code) return f;

    // Play (its button: creation's buttons took the keyboard's focus), shown since Rowan, chosen before creation, is
    // chosen again on return: the loading screen gives way to the game view with the HUD.
    if (Failure f = click("Play", "/UiCharSelect/Play"); f.code) return f;
    if (Failure f = await("the loading screen", [&] { return Count(picture, LOADING_COLOR) >= 1000; }); f.code)
        return f;
    if (Failure f = await("the game view", [&] { return Count(picture, LOADING_COLOR) < 1000; }); f.code) return f;
    // The map's name fades out over the first seconds; the world moves on behind the HUD, so no two captures agree.
    auto after = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    if (Failure f = await("the game view at rest", [&] { return std::chrono::steady_clock::now() > after; }); f.code)
        return f;
    if (Failure f = keep("Game"); f.code) return f;

    for (const TourWindow& shown : WINDOWS) {
        // The game as the window opens over it, once the window before has faded out and the HUD it covered is back:
        // the world moves on, slowly.
        const auto rest = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (Failure f = await("the game view at rest", [&] { return std::chrono::steady_clock::now() > rest; }); f.code)
            return f;
        const TestPicture before = picture;
        X11SendKey(x, window, shown.key);
        const std::string step = std::string("the window ") + shown.name;
        // Open once a window's rectangle covers the game; the world map takes the place of the HUD.
        auto open = [&] {
            return shown.form ? ChangedBox(before, picture).Width() > 0 : Changed(before, picture) > 20000;
        };
        if (Failure f = await(step, open); f.code) return f;
        // Its texts arrive and it grows to them over a few frames: on a busy machine two captures may agree while it
        // is still growing, so it is laid out once it agrees and is as large as its form.
        auto [width, height] = shown.form ? FormSize(shown.form) : std::pair{0, 0};
        if (width < 0) return {10, std::string("no form rectangle for ") + shown.form};
        const int least = width ? width : READABLE_WIDTH, lowest = height ? height : READABLE_HEIGHT;
        Box frame;
        auto large = [&] { return !shown.form || (frame.Width() >= least - 2 && frame.Height() >= lowest - 2); };
        auto grown = [&] {
            Box now = shown.form ? ChangedBox(before, picture) : Box{0, 0, picture.width, picture.height};
            bool same = now.x0 == frame.x0 && now.y0 == frame.y0 && now.x1 == frame.x1 && now.y1 == frame.y1;
            frame = now;
            return same && large();
        };
        if (Failure f = await(step + " laid out", grown); f.code) {
            if (f.code != 8 || large()) return f;
            return {11, step + " is " + std::to_string(frame.Width()) + " x " + std::to_string(frame.Height()) +
                            ", less than " + std::to_string(least) + " x " + std::to_string(lowest)};
        }
        if (Failure f = keep(shown.name); f.code) return f;
        if (shown.form) {
            if (!ShowsText(picture, {frame.x0, frame.y0, frame.x1, frame.y0 + TITLE_BAR}))
                return {12, step + " shows no title"};
        }
        X11SendKey(x, window, shown.key);
        // The options, closed, apply their settings: the camera may settle elsewhere, and then their dialogs'
        // colour gone tells that they closed.
        auto closed = [&] {
            return Changed(before, picture) < 20000 || (shown.key == XK_F11 && Count(picture, DIALOG_COLOR) < 5000);
        };
        if (Failure f = await(step + " closed", closed); f.code) return f;
    }

    // The start menu's button opens its list of the windows, the inventory and the hero at its foot; a click on the
    // inventory's entry opens the inventory.
    const TestPicture beforeMenu = picture;
    X11SendClick(x, window, 40, height - 24); // at the lower left
    if (Failure f = await("the start menu's list", [&] { return Count(picture, MENU_BORDER_COLOR) >= 5000; }); f.code)
        return f;
    if (Failure f = keep("StartMenu"); f.code) return f;
    const Box list = NewPixelsBox(beforeMenu, picture, MENU_BORDER_COLOR);
    X11SendClick(x, window, list.x0 + 50, list.y1 - 63);
    // The list closes behind the choice.
    auto chosen = [&] {
        return Count(picture, MENU_BORDER_COLOR) < 5000 && ChangedBox(beforeMenu, picture).Width() > READABLE_WIDTH;
    };
    if (Failure f = await("the inventory from the start menu", chosen); f.code) return f;
    if (Failure f = keep("InventoryFromStartMenu"); f.code) return f;
    X11SendKey(x, window, XK_i);
    if (Failure f = await("the inventory closed", [&] { return !ChangedBox(beforeMenu, picture).Width(); }); f.code)
        return f;

    // A chat line said: the log shows it under the speaker's name.
    const std::string SAID = "Fair winds";
    X11SendKey(x, window, XK_Return);
    if (Failure f = pause("the chat's input", 1); f.code) return f;
    for (char c : SAID)
        X11SendKey(x, window, (KeySym)(unsigned char)c, c >= 'A' && c <= 'Z' ? ShiftMask : 0);
    X11SendKey(x, window, XK_Return);
    if (Failure f = awaitText("the chat line", SAID); f.code) return f;
    if (Failure f = pause("the chat line at rest", 1); f.code) return f;
    if (Failure f = keep("Chat"); f.code) return f;
    // A line of the log is a label of the chat whose mark-up quotes what was said.
    for (const ShownLabel& label : ReadLabels(labelsFile))
        if (label.path.find("/Chat/") != std::string::npos && label.text.find("<quote") != std::string::npos &&
            !SpeakerNamed(label.text))
            unspoken += "\n  " + label.path + " \"" + label.text + "\"";

    // The merchant, the nearest who talks (V), and his pages; then Brannoc a step aside on the shore, and his
    // dialogue. Esc closes each. They come after the windows, whose checks compare with the view before them: turning
    // to the people moves the view for a while.
    X11SendKey(x, window, XK_v);
    if (Failure f = pause("the merchant targeted", 2); f.code) return f;
    X11SendKey(x, window, XK_space);
    if (Failure f = awaitText("the merchant's window", "Buy"); f.code) return f;
    if (Failure f = pause("the merchant's window at rest", 2); f.code) return f;
    if (Failure f = keep("Vendor"); f.code) return f;
    for (const char* page : VENDOR_PAGES) {
        if (Failure f = click(std::string("the merchant's page ") + page, "", page); f.code) return f;
        if (Failure f = pause(std::string("the merchant's page ") + page, 2); f.code) return f;
        if (Failure f = keep(std::string("Vendor") + page); f.code) return f;
    }
    X11SendKey(x, window, XK_Escape);
    if (Failure f = pause("the merchant's window closed", 2); f.code) return f;
    X11SendKeyEdge(x, window, XK_q, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    X11SendKeyEdge(x, window, XK_q, false);
    if (Failure f = pause("the step aside", 2); f.code) return f;
    X11SendKey(x, window, XK_v);
    if (Failure f = pause("Brannoc targeted", 2); f.code) return f;
    X11SendKey(x, window, XK_space);
    if (Failure f = pause("Brannoc's dialogue", 3); f.code) return f;
    if (Failure f = keep("Dialogue"); f.code) return f;
    X11SendKey(x, window, XK_Escape);
    if (Failure f = pause("the dialogue closed", 2); f.code) return f;

    // The game menu's Character select (its second button) goes back to the selection of the same login, where Play
    // enters the map again.
    const TestPicture beforeLeave = picture;
    X11SendKey(x, window, XK_F12);
    if (Failure f = await("the game menu", settled(beforeLeave)); f.code) return f;
    const std::pair<int, int> leave = MenuButtons(picture, beforeLeave, 4)[1];
    X11SendClick(x, window, leave.first, leave.second);
    if (Failure f = await("character selection from the game", selection); f.code) return f;
    if (Failure f = await("character selection from the game at rest", [&] { return selection() && steady(); }); f.code)
        return f;
    if (Failure f = keep("SelectionFromGame"); f.code) return f;
    X11SendKey(x, window, XK_Return);
    if (Failure f = await("the loading screen again", [&] { return Count(picture, LOADING_COLOR) >= 1000; }); f.code)
        return f;
    if (Failure f = await("the game view again", [&] { return Count(picture, LOADING_COLOR) < 1000; }); f.code)
        return f;
    after = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    if (Failure f = await("the game view again at rest", [&] { return std::chrono::steady_clock::now() > after; });
        f.code)
        return f;

    // The game menu: its Quit (the last button) ends the client.
    const TestPicture beforeGameMenu = picture;
    X11SendKey(x, window, XK_F12);
    if (Failure f = await("the game menu", settled(beforeGameMenu)); f.code) return f;
    if (Failure f = keep("GameMenu"); f.code) return f;
    const std::pair<int, int> quit = MenuButtons(picture, beforeGameMenu, 4).back();
    X11SendClick(x, window, quit.first, quit.second);
    int code = -1;
    auto deadline = std::chrono::steady_clock::now() + END_TIME;
    while ((code = ClientRunEnded(client)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XCloseDisplay(x);
    reaper.ended = code >= 0;
    if (code < 0) return {13, "Quit did not end the client\n" + ClientRunLog(home)};
    if (code) return {14, "exit code " + std::to_string(code) + "\n" + ClientRunLog(home)};
    if (ClientRunLog(home).find("\nFatal:") != std::string::npos) return {15, "a fatal report\n" + ClientRunLog(home)};
    if (!unlabelled.empty()) return {16, "labels without their text:" + unlabelled};
    if (!misplaced.empty()) return {17, "frames out of place:" + misplaced};
    if (!unspoken.empty()) return {18, "chat lines without their speaker:" + unspoken};
    return {0, ""};
}

Failure RunTourAt1024(const std::string& display) {
    return RunTour(display, 1024, 768, "");
}

Failure RunTourAt1600(const std::string& display) {
    return RunTour(display, 1600, 900, "1600x900");
}

} // namespace

TEST(SampleTourX11, EveryWindowShowsItsForm) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_TOUR", 1200, RunTourAt1024);
}

// The same tour on a wider screen, which the client's window covers: every screen and window laid out for it.
TEST(SampleTourX11, EveryWindowShowsItsFormOnAWideScreen) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_TOUR_WIDE", 1200, RunTourAt1600, "1600x900x24");
}

} // namespace sample_tour_x11_test
