// The sample world's pregame windows read as a player reads them, on a real X server (Xvfb) and Mesa: vdpeer serves
// the kit's world and plays its account, and the sample client starts against it as the run command starts it. At
// character selection the rename dialog names the old name and shows the name entry's rules and the count of the
// characters left, and the delete dialog asks for the name; creation heads and words each of its steps, and the
// character made there, played and left through the game menu's Character select, is the selected card on return.
// Each step's picture is saved as Forms<name>.bmp in the build folder, its labels beside it as Forms<name>.txt.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ContentKit/SamplePlayer.h"
#include "ContentKit/SampleTourSupport.h"
#include "Support/BuildFolder.h"
#include "Support/OwnNetwork.h"

namespace sample_forms_x11_test {

using namespace sample_tour;

namespace {

// Character selection's buttons along the bottom.
constexpr int BUTTONS_Y = 739, DELETE_X = 713, RENAME_X = 833, CREATE_X = 953;

bool Shows(const std::vector<ShownLabel>& labels, const std::string& text) {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const ShownLabel& label) { return label.text.find(text) != std::string::npos; });
}

// The labels listed beside the step's picture.
Failure Keep(CPlayer& p, const std::string& step) {
    std::ofstream list(BuildFolderFile(("Forms" + step + ".txt").c_str()));
    for (const ShownLabel& label : p.Labels())
        list << label.path << '\t' << label.text << '\t' << label.textId << '\n';
    return p.Keep(step);
}

// Waits until the client shows every one of the texts.
Failure AwaitTexts(CPlayer& p, const std::string& step, const std::vector<std::string>& texts) {
    Failure f = p.Await(step, [&] {
        const std::vector<ShownLabel> labels = p.Labels();
        return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) { return Shows(labels, text); });
    });
    if (f.code != 8) return f;
    const std::vector<ShownLabel> labels = p.Labels();
    for (const std::string& text : texts)
        if (!Shows(labels, text)) f.why = "\"" + text + "\" not shown: " + f.why;
    return f;
}

Failure AwaitGone(CPlayer& p, const std::string& step, const std::string& text) {
    return p.Await(step, [&] { return !Shows(p.Labels(), text); });
}

// The rename dialog over selection names Rowan and shows the new name's rules, the count of characters left and the
// retyped name's state; the delete dialog asks for his name.
Failure RenameAndDelete(CPlayer& p) {
    p.Click(RENAME_X, BUTTONS_Y);
    if (Failure f = AwaitTexts(p, "the rename dialog",
                               {"Give Rowan a new name", "Current name", "New name", "Cancel", "Rename",
                                "characters left", "Needs at least two words", "Does not match the current name"});
        f.code)
        return f;
    if (Failure f = p.Pause("the rename dialog at rest", 1); f.code) return f;
    if (Failure f = Keep(p, "Rename"); f.code) return f;
    for (char c : std::string("rowan"))
        p.Key((KeySym)c);
    if (Failure f = AwaitTexts(p, "the current name retyped", {"Matches the current name"}); f.code) return f;
    p.Key(XK_Escape);
    if (Failure f = AwaitGone(p, "the rename dialog closed", "Give Rowan a new name"); f.code) return f;

    p.Click(DELETE_X, BUTTONS_Y);
    if (Failure f = AwaitTexts(p, "the delete dialog", {"To delete Rowan, type the character's name."}); f.code)
        return f;
    if (Failure f = p.Pause("the delete dialog at rest", 1); f.code) return f;
    if (Failure f = Keep(p, "Delete"); f.code) return f;
    p.Key(XK_Escape);
    return AwaitGone(p, "the delete dialog closed", "To delete Rowan");
}

// The options' General page over selection: its two language lists, the slider rows and the Controls tab.
constexpr Box TEXT_LANGUAGE = {150, 120, 400, 140}, SPOKEN_LANGUAGE = {150, 152, 400, 172},
              SLIDERS = {140, 256, 930, 360};
constexpr int CONTROLS_TAB_X = 276, CONTROLS_TAB_Y = 76;
// The first line of the Controls page's list of the keys bound to the chosen action (the first, Space for it).
constexpr Box BOUND_KEYS = {722, 138, 985, 156};

// Pixels lighter than the lists' grey: the words of an item.
size_t Inked(const TestPicture& picture, const Box& box) {
    size_t count = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const uint8_t* c = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            count += c[0] + c[1] + c[2] > 3 * 110;
        }
    return count;
}

// The most separate runs of the thumbs' gold down any one column of the box: one for each thumb there.
int ThumbRuns(const TestPicture& picture, const Box& box) {
    int most = 0;
    for (int x = box.x0; x < box.x1; ++x) {
        int runs = 0;
        bool inRun = false;
        for (int y = box.y0; y < box.y1; ++y) {
            const uint8_t* c = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            const bool gold = c[0] > c[1] && c[1] > c[2] && c[0] - c[2] > 40 && c[0] > 80;
            runs += gold && !inRun;
            inRun = gold;
        }
        most = std::max(most, runs);
    }
    return most;
}

// The options over selection: the General page shows the language in both lists and three sliders, each with a thumb
// of its own; Esc closes them.
Failure Options(CPlayer& p) {
    p.Key(XK_F11);
    if (Failure f = AwaitTexts(p, "the options", {"Language", "Spoken Language", "Camera Turn Speed"}); f.code)
        return f;
    if (Failure f = p.Pause("the options at rest", 2); f.code) return f;
    if (Failure f = Keep(p, "Options"); f.code) return f;
    if (Inked(p.picture, TEXT_LANGUAGE) < 20 || Inked(p.picture, SPOKEN_LANGUAGE) < 20)
        return {30, "a language list shows no language"};
    if (ThumbRuns(p.picture, SLIDERS) != 3) return {31, "the three sliders do not show three thumbs"};
    p.Key(XK_Escape);
    return AwaitGone(p, "the options closed", "Camera Turn Speed");
}

// In the game the options' Controls page lists the actions by name and the keys bound to the chosen one.
Failure Controls(CPlayer& p) {
    p.Key(XK_F11);
    if (Failure f = AwaitTexts(p, "the options in the game", {"Camera Turn Speed"}); f.code) return f;
    if (Failure f = p.Pause("the options at rest", 2); f.code) return f;
    p.Move(CONTROLS_TAB_X, CONTROLS_TAB_Y);
    if (Failure f = p.Pause("the pointer over the tab", 1); f.code) return f;
    p.Click(CONTROLS_TAB_X, CONTROLS_TAB_Y);
    if (Failure f = AwaitTexts(p, "the Controls page", {"Interact with Target", "Skill 1", "Inventory"}); f.code)
        return f;
    if (Failure f = p.Pause("the Controls page at rest", 1); f.code) return f;
    if (Failure f = Keep(p, "OptionsControls"); f.code) return f;
    if (Inked(p.picture, BOUND_KEYS) < 20) return {32, "the chosen action shows no key bound to it"};
    p.Key(XK_Escape);
    return AwaitGone(p, "the options closed", "Interact with Target");
}

// The labels shown now that read nothing or "Unknown" though they were given a text.
std::vector<std::string> Unworded(const std::vector<ShownLabel>& labels) {
    std::vector<std::string> faults;
    for (const ShownLabel& label : labels) {
        const bool blank = label.text.find_first_not_of(' ') == std::string::npos;
        if ((blank && label.textId > 1) || label.text.find("Unknown") != std::string::npos)
            faults.push_back(label.path + " \"" + label.text + "\" (text " + std::to_string(label.textId) + ")");
    }
    return faults;
}

// Creation's steps, from the choice of the path to the name: a heading each, and every label worded. Next goes on;
// the name step takes the name and Create makes the character, who enters the coast.
constexpr int NEXT_X = 948, NEXT_Y = 736;
const char* const STEPS[] = {"Path", "Chapter", "Profession", "Sex", "Appearance", "Body", "Name"};

Failure Create(CPlayer& p, std::string* unworded) {
    p.Click(CREATE_X, BUTTONS_Y);
    for (const char* step : STEPS) {
        if (Failure f = p.Pause(std::string("creation's step ") + step, 3); f.code) return f;
        if (Failure f = Keep(p, std::string("Create") + step); f.code) return f;
        for (const std::string& fault : Unworded(p.Labels()))
            *unworded += std::string("\n") + step + ": " + fault;
        if (std::string(step) == "Name") break;
        p.Click(NEXT_X, NEXT_Y);
    }
    for (char c : std::string("Wren Tally"))
        p.Key((KeySym)(unsigned char)c, c >= 'A' && c <= 'Z' ? ShiftMask : 0);
    if (Failure f = AwaitTexts(p, "the name typed", {"At least two words"}); f.code) return f;
    if (Failure f = Keep(p, "CreateNamed"); f.code) return f;
    p.Click(NEXT_X, NEXT_Y);
    if (Failure f = p.Await("the loading screen", [&] { return Count(p.picture, LOADING_COLOR) >= 1000; }); f.code)
        return f;
    if (Failure f = p.Await("the game view", [&] { return Count(p.picture, LOADING_COLOR) < 1000; }); f.code) return f;
    if (Failure f = p.Pause("the game view at rest", 8); f.code) return f;
    return Controls(p);
}

// The game menu's Character select shows the account's two characters, the new one's card chosen: his name heads
// the info panel.
Failure ReturnToSelection(CPlayer& p) {
    const TestPicture before = p.picture;
    p.Key(XK_F12);
    std::vector<std::pair<int, int>> buttons;
    auto settled = [&] {
        std::vector<std::pair<int, int>> now = MenuButtons(p.picture, before, 4);
        const bool same = now.size() == 4 && now == buttons;
        buttons = std::move(now);
        return same;
    };
    if (Failure f = p.Await("the game menu", settled); f.code) return f;
    p.Click(buttons[1].first, buttons[1].second);
    if (Failure f = AwaitTexts(p, "character selection from the game", {"2 of 4 character slots used"}); f.code)
        return f;
    auto chosen = [&] {
        const std::vector<ShownLabel> labels = p.Labels();
        return std::any_of(labels.begin(), labels.end(), [](const ShownLabel& label) {
            return label.path.find("/UiCharSelect/Info/") != std::string::npos && label.text == "Wren Tally";
        });
    };
    if (Failure f = p.Await("the new character's card chosen", chosen); f.code) return f;
    if (Failure f = p.Pause("character selection at rest", 2); f.code) return f;
    return Keep(p, "SelectionAfterCreation");
}

Failure PlayForms(const std::string& display) {
    CSampleRun run;
    if (Failure f = run.Start(display); f.code) return f;
    CClientReaper reaper{run.client};
    CPlayer p(run.x, run.client, run.home, "Forms");
    Failure f = LogInToSelection(p, run);
    if (!f.code) f = Keep(p, "Selection");
    if (!f.code) f = Options(p);
    if (!f.code) f = RenameAndDelete(p);
    std::string unworded;
    if (!f.code) f = Create(p, &unworded);
    if (!f.code) f = ReturnToSelection(p);
    if (!f.code && !unworded.empty()) f = {20, "labels without their words:" + unworded};
    reaper.ended = p.ended;
    if (!f.code) XCloseDisplay(run.x);
    return f;
}

} // namespace

TEST(SampleFormsX11, NamingCreationAndTheNewCharactersCard) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_FORMS", 1200, PlayForms);
}

} // namespace sample_forms_x11_test
