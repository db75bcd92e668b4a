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
    return p.Pause("the game view at rest", 8);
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
