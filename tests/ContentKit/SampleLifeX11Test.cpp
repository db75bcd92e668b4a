// The sample world's people met as a player meets them, on a real X server (Xvfb) and Mesa: vdpeer serves the kit's
// world and plays its people, and the sample client starts against it as the run command starts it. Each test's client
// plays its steps: V targets the nearest one who talks and Tab the other player (beyond the gate, in the explorable
// land, the enemy), Space turns to the target, 1 uses the skill bar's first skill, the windows open by their keys, a
// dialogue's answer by a click, and a click on the merchant in the world deals with her; Enter opens the chat. One
// test ends vdpeer under the playing client and starts it again on the same port. Each step is saved as
// Life<name>.bmp in the build folder, and where the frames shown tell what failed, their list as Life<name>.txt.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ContentKit/SamplePlayer.h"
#include "ContentKit/SampleTourSupport.h"
#include "ContentKit/SampleWorld.h"
#include "Net/Peer/PeerProcess.h"
#include "Support/BuildFolder.h"
#include "Support/ClientRun.h"
#include "Support/OwnNetwork.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"

namespace sample_life_x11_test {

using namespace sample_tour;

namespace {

// The HUD's target frame, which shows the target's name.
constexpr int TARGET_X = 412, TARGET_Y = 8, TARGET_WIDTH = 200, TARGET_HEIGHT = 40;
// Fewer changed pixels than these: the windows opened over the game are closed again.
constexpr size_t CLOSED_CHANGE = 20000;
// The quest tracker's titles and steps, and the changed pixels there of another quest.
constexpr int TRACKER_X = 741, TRACKER_Y = 210, TRACKER_WIDTH = 275, TRACKER_HEIGHT = 90;
constexpr size_t TRACKER_CHANGE = 300;
// Changed pixels of the target frame that shows a target.
constexpr size_t TARGET_CHANGE = 500;
// The level bar and the colour of its experience.
constexpr int LEVEL_X = 312, LEVEL_Y = 744, LEVEL_WIDTH = 400, LEVEL_HEIGHT = 16;
constexpr uint32_t LEVEL_COLOR = 0xFF4DBFCC;
// Where the completion's rewards show, and the pixels of their light grey words.
constexpr Box REWARD_STRIP = {312, 570, 712, 605};
constexpr size_t REWARD_PIXELS = 200;

// The frame of a window opened over the earlier picture once its texts have come and it shows its title, at least
// its form's size; empty before.
Box Opened(const CPlayer& p, const TestPicture& before, const char* form) {
    const Box frame = ChangedBox(before, p.picture);
    const Box previous = ChangedBox(before, p.last);
    const auto [width, height] = FormSize(form);
    const bool steady =
        frame.x0 == previous.x0 && frame.y0 == previous.y0 && frame.x1 == previous.x1 && frame.y1 == previous.y1;
    if (!steady || frame.Width() < width - 2 || frame.Height() < height - 2) return {};
    return ShowsText(p.picture, {frame.x0, frame.y0, frame.x1, frame.y0 + TITLE_BAR}) ? frame : Box{};
}

// The merchant's pages in his window: the page's top left from the top left of the window's body (under its title),
// the tabs along the top, and on the buy page (its form) the goods' list, the gold carried and the Buy button.
constexpr int PAGE_X = 26, PAGE_Y = 47, TAB_Y = 23, TAB_BUY_X = 50, TAB_SELL_X = 100, TAB_COLLECT_X = 158;
constexpr Box PAGE = {0, 0, 340, 430}, BUY_LIST = {10, 30, 330, 240}, BUY_GOLD = {124, 372, 244, 392},
              BUY_BUTTON = {10, 400, 110, 424};
constexpr int ROW_HEIGHT = 40;
// The rows under the merchant's window, and the changed pixels there of a page that reaches below it.
constexpr int SELL_FOOT = 40;
constexpr size_t SELL_FOOT_CHANGE = 200;
// Walking backward this long takes the player from the landing past the point where the storekeeper is the nearest.
constexpr int WALK_BACK_SECONDS = 3;

Box Within(const Box& window, const Box& box) {
    return {window.x0 + PAGE_X + box.x0, window.y0 + PAGE_Y + box.y0, window.x0 + PAGE_X + box.x1,
            window.y0 + PAGE_Y + box.y1};
}

// The pixels of the box that differ between the pictures.
size_t ChangedIn(const TestPicture& before, const TestPicture& after, const Box& box) {
    size_t count = 0;
    if (before.width != after.width || before.height != after.height) return 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, after.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, after.width); ++x) {
            const size_t at = 3 * ((size_t)y * after.width + x);
            count += Differs(&before.rgb[at], &after.rgb[at]);
        }
    return count;
}

// In the merchant's open window: the sell page shows what the player carries, the buy page his goods; the first good
// bought, the gold the page shows drops and the sell page then lists the good; last the collector's page.
Failure BuyFromTheMerchant(CPlayer& p, const TestPicture& closed) {
    const Box window = NewPixelsBox(closed, p.picture, DIALOG_COLOR, 100);
    const Box list = Within(window, BUY_LIST), gold = Within(window, BUY_GOLD), buy = Within(window, BUY_BUTTON);
    // The pointer comes to each control before it clicks there.
    auto click = [&](int x, int y) {
        p.Move(x, y);
        if (Failure f = p.Pause("the pointer over the control", 1); f.code) return f;
        p.Click(x, y);
        return Failure{0, ""};
    };
    auto tab = [&](int x) { return click(window.x0 + x, window.y0 + TAB_Y); };
    TestPicture before = p.picture;
    if (Failure f = tab(TAB_SELL_X); f.code) return f;
    auto settledChange = [&](const Box& box) {
        return ChangedIn(before, p.picture, box) > 50 && ChangedIn(p.last, p.picture, box) == 0;
    };
    if (Failure f = p.Await("the sell page", [&] { return settledChange(list); }); f.code) return f;
    if (Failure f = p.Keep("VendorSell"); f.code) return f;
    // Its buttons lie inside the window: nothing changes under the window's foot; and it lists only the bags the
    // player carries, of which the belt pouch alone is empty.
    if (ChangedIn(closed, p.picture, {window.x0, window.y1, window.x1, window.y1 + SELL_FOOT}) > SELL_FOOT_CHANGE)
        return {24, "the sell page reaches below the merchant's window"};
    const std::vector<ShownLabel> labels = p.Labels();
    if (std::count_if(labels.begin(), labels.end(),
                      [](const ShownLabel& label) { return label.text.find("(empty)") != std::string::npos; }) > 1)
        return {25, "the sell page lists bags the player does not carry"};
    const TestPicture sellBefore = p.picture;
    before = p.picture;
    if (Failure f = tab(TAB_BUY_X); f.code) return f;
    if (Failure f = p.Await("the buy page again", [&] { return settledChange(list); }); f.code) return f;
    if (Failure f = click((list.x0 + list.x1) / 2, list.y0 + ROW_HEIGHT / 2); f.code) return f;
    if (Failure f = p.Pause("the good chosen", 2); f.code) return f;
    before = p.picture;
    if (Failure f = click((buy.x0 + buy.x1) / 2, (buy.y0 + buy.y1) / 2); f.code) return f;
    if (Failure f = p.Await("the gold paid", [&] { return settledChange(gold); }); f.code) return f;
    if (Failure f = p.Keep("VendorBought"); f.code) return f;
    const TestPicture bought = p.picture;
    if (Failure f = tab(TAB_SELL_X); f.code) return f;
    auto listed = [&] {
        return ChangedIn(bought, p.picture, list) > 200 && ChangedIn(sellBefore, p.picture, list) > 200 &&
               ChangedIn(p.last, p.picture, list) == 0;
    };
    if (Failure f = p.Await("the good among what the player carries", listed); f.code) return f;
    if (Failure f = p.Keep("VendorSellBought"); f.code) return f;
    // The collector's page, whose reward is the first good.
    const Box page = Within(window, PAGE);
    before = p.picture;
    if (Failure f = tab(TAB_COLLECT_X); f.code) return f;
    if (Failure f = p.Await("the collector's page", [&] { return settledChange(page); }); f.code) return f;
    return p.Keep("VendorCollect");
}

// The storekeeper stands on the shore behind the landing, where the merchant stands nearer: the player walks back
// toward the shore until the storekeeper is the nearest who talks, turns to him, and his storage window opens.
Failure OpenTheStorage(CPlayer& p) {
    p.Hold(XK_s, true);
    Failure walked = p.Pause("walking back to the shore", WALK_BACK_SECONDS);
    p.Hold(XK_s, false);
    if (walked.code) return walked;
    if (Failure f = p.Pause("the player at rest", 2); f.code) return f;
    const TestPicture before = p.picture;
    p.Key(XK_v);
    if (Failure f = p.Pause("the storekeeper targeted", 2); f.code) return f;
    p.Key(XK_space);
    if (Failure f = p.Await("the storage window", [&] { return Opened(p, before, "InvAccount").Width() > 0; }); f.code)
        return f;
    if (Failure f = p.Keep("Storage"); f.code) return f;
    p.Key(XK_Escape);
    return p.Await("the storage window closed by Esc", [&] { return Changed(before, p.picture) < CLOSED_CHANGE; });
}

// The merchant's robe in the view, lit or shaded: a blue well above its red and green. Rows of at least ROBE_RUN
// such pixels in a row above the HUD's bars are hers: the HUD's thin blue marks make shorter ones.
constexpr int ROBE_RUN = 10, VIEW_BOTTOM = 600;
bool RobeBlue(const uint8_t* c) {
    return c[2] >= 90 && c[2] > 2 * c[0] && c[2] > c[1] + 40;
}

// The middle of the merchant's robe in the picture; x < 0 when she is not in sight.
std::pair<int, int> RobeMiddle(const TestPicture& picture) {
    long sumX = 0, sumY = 0, count = 0;
    for (int y = TARGET_Y + TARGET_HEIGHT; y < std::min(VIEW_BOTTOM, picture.height); ++y) {
        int run = 0, longest = 0;
        long rowX = 0, rowCount = 0;
        for (int x = 0; x < picture.width; ++x) {
            const bool robe = RobeBlue(&picture.rgb[3 * ((size_t)y * picture.width + x)]);
            run = robe ? run + 1 : 0;
            longest = std::max(longest, run);
            rowX += robe ? x : 0, rowCount += robe;
        }
        if (longest < ROBE_RUN) continue;
        sumX += rowX, sumY += (long)y * rowCount, count += rowCount;
    }
    if (!count) return {-1, -1};
    return {(int)(sumX / count), (int)(sumY / count)};
}

// The merchant in sight behind the closed windows: the pointer over her lights her figure up, and a click on her
// makes her the target, the target frame naming her instead of the storekeeper, and opens her vendor window.
Failure ClickOnTheMerchant(CPlayer& p) {
    const auto [x, y] = RobeMiddle(p.picture);
    if (x < 0) return {21, "the merchant is not in sight"};
    const Box targetFrame = {TARGET_X, TARGET_Y, TARGET_X + TARGET_WIDTH, TARGET_Y + TARGET_HEIGHT};
    const TestPicture before = p.picture;
    p.Move(x, y);
    if (Failure f = p.Await("the merchant lit under the pointer", [&] { return RobeMiddle(p.picture).first < 0; });
        f.code)
        return f;
    p.Click(x, y);
    auto dealing = [&] {
        return ChangedIn(before, p.picture, targetFrame) > 100 && Opened(p, before, "Vendor").Width() > 0;
    };
    if (Failure f = p.Await("the merchant's window opened by a click on her", dealing); f.code) return f;
    return p.Keep("ClickMerchant");
}

// The party window's place on the view, from its form; the invite button at the right of the name box, the line
// of the member after the player, the hero list under the player's line and its hero's row, and the commander
// button at the left of the hero's line.
constexpr int PARTY_X = 8, PARTY_Y = 120, PARTY_WIDTH = 240, PARTY_HEIGHT = 300;
constexpr size_t PARTY_SHOWN = 20000; // changed pixels of the window's place once it shows
constexpr int INVITE_X = PARTY_X + 199, INVITE_Y = PARTY_Y + 78, MEMBER_Y = PARTY_Y + 164;
constexpr int HERO_LIST_X = PARTY_X + 112, HERO_LIST_Y = PARTY_Y + 142, HERO_ROW_Y = PARTY_Y + 176;
constexpr int COMMANDER_X = PARTY_X + 34, COMMANDER_Y = PARTY_Y + 138;
// The first hero's commander window, from its form.
constexpr int COMMANDER_WINDOW_X = 312, COMMANDER_WINDOW_Y = 420;
// The HUD's trade button; the trade window's place beside the inventory, and its Submit and Accept buttons.
constexpr int TRADE_BUTTON_X = 720 + 48, TRADE_BUTTON_Y = 700 + 12;
constexpr int TRADE_X = 212, TRADE_Y = 120, TRADE_WIDTH = 380, TRADE_HEIGHT = 330;
constexpr int SUBMIT_X = TRADE_X + 212, ACCEPT_X = TRADE_X + 316, TRADE_BUTTONS_Y = TRADE_Y + 297;

// Logged in, Rowan played: the game view once the loading screen gave way.
Failure EnterTheCoast(CPlayer& p, const CSampleRun& run) {
    if (Failure f = LogInToSelection(p, run); f.code) return f;
    p.Key(XK_Return);
    if (Failure f = p.Await("the loading screen", [&] { return Count(p.picture, LOADING_COLOR) >= 1000; }); f.code)
        return f;
    if (Failure f = p.Await("the game view", [&] { return Count(p.picture, LOADING_COLOR) < 1000; }); f.code) return f;
    return p.Pause("the game view at rest", 8);
}

Failure PlayLife(CPlayer& p) {
    if (Failure f = p.Keep("Game"); f.code) return f;

    // V targets the nearest one who talks, the merchant: the target frame shows his name.
    const Box targetFrame = {TARGET_X, TARGET_Y, TARGET_X + TARGET_WIDTH, TARGET_Y + TARGET_HEIGHT};
    TestPicture before = p.picture;
    p.Key(XK_v);
    auto targeted = [&] { return ShowsText(p.picture, targetFrame) && Changed(before, p.picture) > 200; };
    if (Failure f = p.Await("the merchant targeted", targeted); f.code) return f;
    if (Failure f = p.Keep("TargetMerchant"); f.code) return f;

    // Space turns to him: his vendor window.
    before = p.picture;
    p.Key(XK_space);
    if (Failure f = p.Await("the vendor window", [&] { return Opened(p, before, "Vendor").Width() > 0; }); f.code)
        return f;
    if (Failure f = p.Keep("Vendor"); f.code) return f;
    if (Failure f = BuyFromTheMerchant(p, before); f.code) return f;
    p.Key(XK_Escape);
    auto closed = [&] { return Changed(before, p.picture) < CLOSED_CHANGE; };
    if (Failure f = p.Await("the vendor window closed by Esc", closed); f.code) return f;

    // Tab targets the other player, and Space turns to him: both stand in parties, the player's in its window at the
    // left.
    before = p.picture;
    p.Key(XK_Tab);
    if (Failure f = p.Await("the other player targeted", targeted); f.code) return f;
    before = p.picture;
    p.Key(XK_space);
    const Box partyWindow = {PARTY_X, PARTY_Y, PARTY_X + PARTY_WIDTH, PARTY_Y + PARTY_HEIGHT};
    auto party = [&] {
        return ShowsText(p.picture, {PARTY_X, PARTY_Y, PARTY_X + PARTY_WIDTH, PARTY_Y + TITLE_BAR}) &&
               ChangedIn(before, p.picture, partyWindow) > PARTY_SHOWN;
    };
    if (Failure f = p.Await("the party", party); f.code) return f;
    if (Failure f = p.Keep("Party"); f.code) return f;

    // The guild window with its roster: the player and the other player.
    before = p.picture;
    p.Key(XK_g);
    if (Failure f = p.Await("the guild window", [&] { return Opened(p, before, "Guild").Width() > 0; }); f.code)
        return f;
    if (Failure f = p.Keep("Guild"); f.code) return f;
    p.Key(XK_g);
    if (Failure f = p.Await("the guild window closed", closed); f.code) return f;

    if (Failure f = OpenTheStorage(p); f.code) return f;
    if (Failure f = ClickOnTheMerchant(p); f.code) return f;

    return {0, ""};
}

// The lowest line of light text inside the box, short of its title bar: a window's last row.
Box LowestTextLine(const TestPicture& picture, const Box& box) {
    auto light = [&](int x, int y) {
        const uint8_t* c = &picture.rgb[3 * ((size_t)y * picture.width + x)];
        return c[0] + c[1] + c[2] > 3 * 160;
    };
    Box line = {box.x1, -1, box.x0, -1};
    for (int y = box.y1 - 1; y >= box.y0 + TITLE_BAR; --y) {
        int x0 = box.x1, x1 = box.x0;
        for (int x = box.x0; x < box.x1; ++x)
            if (light(x, y)) x0 = std::min(x0, x), x1 = x + 1;
        if (x1 <= x0) {
            if (line.y1 >= 0) break;
            continue;
        }
        if (line.y1 < 0) line.y1 = y + 1;
        line.y0 = y;
        line.x0 = std::min(line.x0, x0), line.x1 = std::max(line.x1, x1);
    }
    return line.y1 >= 0 ? line : Box{};
}

// The pixels of the colour inside the box.
size_t CountIn(const TestPicture& picture, const Box& box, uint32_t argb) {
    size_t count = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, picture.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, picture.width); ++x)
            count += Near(&picture.rgb[3 * ((size_t)y * picture.width + x)], argb);
    return count;
}

// The words of light text inside the box, a line: runs of columns with light pixels, apart by a space's width.
int WordsIn(const TestPicture& picture, const Box& box) {
    constexpr int SPACE = 4; // blank columns between words; letters stand closer
    int words = 0, blank = SPACE;
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, picture.width); ++x) {
        bool lit = false;
        for (int y = std::max(box.y0, 0); y < std::min(box.y1, picture.height) && !lit; ++y) {
            const uint8_t* c = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            lit = c[0] + c[1] + c[2] > 3 * 160;
        }
        if (lit && blank >= SPACE) ++words;
        blank = lit ? 0 : blank + 1;
    }
    return words;
}

// The light grey pixels inside the box: words of the completion's text over the grass and the road.
size_t GreyCount(const TestPicture& picture, const Box& box) {
    size_t count = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, picture.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, picture.width); ++x) {
            const uint8_t* c = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            const int low = std::min({c[0], c[1], c[2]}), high = std::max({c[0], c[1], c[2]});
            count += low > 110 && high - low < 30;
        }
    return count;
}

// Old Brannoc's quest as a player takes it: a step aside from the landing brings him nearest, V targets him and
// Space talks to him; his dialogue's answer takes the quest, which the tracker (under the quest's name, among the
// labels the client lists) and the quest log (L) show, and the walk up the road to the milestone completes it, its
// experience on the level bar.
Failure PlayQuest(CPlayer& p) {
    const Box targetFrame = {TARGET_X, TARGET_Y, TARGET_X + TARGET_WIDTH, TARGET_Y + TARGET_HEIGHT};
    const Box tracker = {TRACKER_X, TRACKER_Y, TRACKER_X + TRACKER_WIDTH, TRACKER_Y + TRACKER_HEIGHT};
    const Box levelBar = {LEVEL_X, LEVEL_Y, LEVEL_X + LEVEL_WIDTH, LEVEL_Y + LEVEL_HEIGHT};

    // Q held sidesteps Rowan to the left, toward Brannoc on the shore: then he is the nearest who talks.
    p.Hold(XK_q, std::chrono::milliseconds(500));
    if (Failure f = p.Pause("the step aside", 2); f.code) return f;
    TestPicture before = p.picture;
    p.Key(XK_v);
    auto targeted = [&] { return ChangedIn(before, p.picture, targetFrame) > TARGET_CHANGE; };
    if (Failure f = p.Await("Brannoc targeted", targeted); f.code) return f;
    if (Failure f = p.Keep("QuestGiver"); f.code) return f;

    // Space talks to him: his greeting and its answer.
    before = p.picture;
    p.Key(XK_space);
    Box dialogue;
    auto opened = [&] {
        dialogue = ChangedBox(before, p.picture);
        const Box previous = ChangedBox(before, p.last);
        const auto [width, height] = FormSize("NPCInteract");
        return dialogue.x0 == previous.x0 && dialogue.y1 == previous.y1 && dialogue.Width() >= width - 2 &&
               dialogue.Height() >= height - 2;
    };
    if (Failure f = p.Await("Brannoc's dialogue", opened); f.code) return f;
    if (Failure f = p.Keep("QuestDialogue"); f.code) return f;

    // The answer, the window's last line, takes the quest: the tracker shows it.
    const Box answer = LowestTextLine(p.picture, dialogue);
    if (!answer.Width()) return {20, "Brannoc's dialogue shows no answer"};
    const TestPicture talking = p.picture;
    p.Move((answer.x0 + answer.x1) / 2, (answer.y0 + answer.y1) / 2);
    p.Click((answer.x0 + answer.x1) / 2, (answer.y0 + answer.y1) / 2);
    auto tracked = [&] { return ChangedIn(talking, p.picture, tracker) > TRACKER_CHANGE; };
    if (Failure f = p.Await("the quest in the tracker", tracked); f.code) return f;
    auto named = [&] {
        const std::vector<ShownLabel> labels = p.Labels();
        return std::any_of(labels.begin(), labels.end(), [](const ShownLabel& label) {
            return label.path.find("/TaskTracker/#0/") != std::string::npos &&
                   label.text.find("The Old Milestone") != std::string::npos;
        });
    };
    if (Failure f = p.Await("the quest's name in the tracker", named); f.code) return f;
    if (Failure f = p.Keep("QuestTaken"); f.code) return f;
    p.Key(XK_Escape);
    auto closed = [&] {
        return ChangedIn(before, p.picture, dialogue) < (size_t)dialogue.Width() * dialogue.Height() / 4;
    };
    if (Failure f = p.Await("the dialogue closed by Esc", closed); f.code) return f;

    // L opens the quest log with the quest among the coast's.
    before = p.picture;
    p.Key(XK_l);
    if (Failure f = p.Await("the quest log", [&] { return Opened(p, before, "Quest").Width() > 0; }); f.code) return f;
    if (Failure f = p.Keep("QuestLog"); f.code) return f;
    p.Key(XK_l);
    if (Failure f = p.Await("the quest log closed", [&] { return Changed(before, p.picture) < CLOSED_CHANGE; }); f.code)
        return f;

    // W held walks him up the road past the milestone: the quest is done, the tracker empty again, the completion's
    // reward shows below him and its experience fills part of the level bar.
    const TestPicture onTheWay = p.picture;
    p.Hold(XK_w, std::chrono::milliseconds(4500));
    auto done = [&] {
        return !ShowsText(p.picture, tracker) && GreyCount(p.picture, REWARD_STRIP) >= REWARD_PIXELS &&
               CountIn(p.picture, levelBar, LEVEL_COLOR) > CountIn(onTheWay, levelBar, LEVEL_COLOR);
    };
    if (Failure f = p.Await("the quest's completion", done); f.code) return f;
    if (Failure f = p.Keep("QuestComplete"); f.code) return f;
    return {0, ""};
}

// Walking on up the road from the landing this long takes the player past the coast's gate: where he stops, the way
// he walked leads him into the milestone's land, an explorable area.
constexpr int WALK_TO_GATE_SECONDS = 10;
// The skill bar's attacks on a foe and the keys that use them, in the order of the three hits that fell the
// marauder: the first skill, the fifth, the first again once it recharged (in four seconds).
constexpr KeySym SKILL_KEYS[] = {XK_1, XK_5, XK_1};
constexpr int RECHARGE_SECONDS = 4;
// The first of the player's effects, right of the target frame: the skill's icon.
constexpr int EFFECTS_X = 672, EFFECTS_Y = 8, EFFECT_SIDE = 40;
// The target frame's health bar: the pixels of its red fill in the frame, at least so many while it is full.
constexpr uint32_t HEALTH_FILL = 0xFFCC3333;
constexpr size_t FULL_BAR = 2000;
// The damage numbers that rise over the marauder, yellow as damage done to the other side, while they show; those
// that rise over the player when the marauder strikes him, red as damage done to the player's side, anywhere in the
// view under the target frame.
constexpr Box OVER_THE_MARAUDER = {420, 150, 640, 360}, VIEW = {0, 60, 1024, 600};
constexpr uint32_t DAMAGE_DIGITS = 0xFFFFE64D, HURT_DIGITS = 0xFFFF594D;
constexpr size_t NUMBER_PIXELS = 100;

// The marauder stands on the road right behind the player, his figure rising over the player's head: lit white
// while he is the target, else in his robe's red. The height of what shows of him there.
constexpr Box OVER_THE_HEAD = {470, 150, 555, 372};
int FigureHeight(const TestPicture& picture) {
    int top = -1, bottom = -1;
    for (int y = OVER_THE_HEAD.y0; y < std::min(OVER_THE_HEAD.y1, picture.height); ++y) {
        int run = 0, longest = 0;
        for (int x = OVER_THE_HEAD.x0; x < std::min(OVER_THE_HEAD.x1, picture.width); ++x) {
            const uint8_t* c = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            const bool lit = c[0] > 220 && c[1] > 220 && c[2] > 220;
            const bool robe = c[0] >= 50 && c[0] > 2 * c[1] && c[0] > 2 * c[2];
            run = lit || robe ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest < 4) continue;
        if (top < 0) top = y;
        bottom = y + 1;
    }
    return top < 0 ? 0 : bottom - top;
}

// The marauder fought as a player fights him: W held walks up the road past the milestone and through the gate, the
// loading screen gives way to the heath beyond the milestone, where Tab targets the marauder ahead (the target frame
// with his level, name and full health bar), and the first skill's key hits him: the skill's effect shows on the
// player and his bar drops by the hit. Each attack hits him, and each hit's damage rises over him as a number; he
// strikes back, his damage rising over the player; the third hit fells him, his figure falls, and his defeat's
// experience fills the level bar.
Failure PlayFight(CPlayer& p) {
    const Box targetFrame = {TARGET_X, TARGET_Y, TARGET_X + TARGET_WIDTH, TARGET_Y + TARGET_HEIGHT};
    const Box levelBar = {LEVEL_X, LEVEL_Y, LEVEL_X + LEVEL_WIDTH, LEVEL_Y + LEVEL_HEIGHT};
    p.Hold(XK_w, true);
    Failure walked = p.Pause("walking up the road", WALK_TO_GATE_SECONDS);
    p.Hold(XK_w, false);
    if (walked.code) return walked;
    if (Failure f = p.Await("the loading screen of the heath", [&] { return Count(p.picture, LOADING_COLOR) >= 1000; });
        f.code)
        return f;
    if (Failure f = p.Await("the heath", [&] { return Count(p.picture, LOADING_COLOR) < 1000; }); f.code) return f;
    if (Failure f = p.Pause("the heath at rest", 8); f.code) return f;
    if (Failure f = p.Keep("Wilds"); f.code) return f;

    TestPicture before = p.picture;
    p.Key(XK_Tab);
    auto targeted = [&] { return ChangedIn(before, p.picture, targetFrame) > TARGET_CHANGE; };
    if (Failure f = p.Await("the marauder targeted", targeted); f.code) return f;
    if (Failure f = p.Pause("the target frame at rest", 1); f.code) return f;
    if (Failure f = p.Keep("FightTarget"); f.code) return f;
    const size_t fullBar = CountIn(p.picture, targetFrame, HEALTH_FILL);
    if (fullBar < FULL_BAR) return {22, "the marauder's health bar is not full: " + std::to_string(fullBar)};
    const int standing = FigureHeight(p.picture);
    if (standing < 30) return {24, "the marauder does not stand ahead: " + std::to_string(standing)};

    // A number shows for a moment only: every capture from the first hit on is looked at, the first of each hit with
    // one kept.
    const TestPicture unhurt = p.picture;
    TestPicture numbered, struck;
    auto numbers = [&] { return CountIn(p.picture, OVER_THE_MARAUDER, DAMAGE_DIGITS) >= NUMBER_PIXELS; };
    auto watch = [&](bool done) {
        if (numbered.rgb.empty() && numbers()) numbered = p.picture;
        if (struck.rgb.empty() && CountIn(p.picture, VIEW, HURT_DIGITS) >= NUMBER_PIXELS) struck = p.picture;
        return done;
    };
    p.Key(SKILL_KEYS[0]);
    const Box effects = {EFFECTS_X, EFFECTS_Y, EFFECTS_X + EFFECT_SIDE, EFFECTS_Y + EFFECT_SIDE};
    auto effect = [&] { return watch(ChangedIn(unhurt, p.picture, effects) > (size_t)EFFECT_SIDE * EFFECT_SIDE / 2); };
    if (Failure f = p.Await("the skill's effect on the player", effect); f.code) return f;
    if (Failure f = p.Keep("FightHit"); f.code) return f;
    auto dropped = [&] { return watch(CountIn(p.picture, targetFrame, HEALTH_FILL) * 4 < fullBar * 3); };
    if (Failure f = p.Await("the marauder's health bar dropped", dropped); f.code) return f;
    if (Failure f = p.Keep("FightHurt"); f.code) return f;
    if (Failure f = p.Await("a number for the first skill", [&] { return watch(!numbered.rgb.empty()); }); f.code)
        return f;
    PictureWriteBmp(numbered, "LifeFightNumber.bmp");
    const auto firstHit = std::chrono::steady_clock::now();
    for (size_t hit = 1; hit < std::size(SKILL_KEYS); ++hit) {
        const std::string skill = "hit " + std::to_string(hit + 1);
        if (Failure f = p.Await("the last number gone before " + skill, [&] { return watch(!numbers()); }); f.code)
            return f;
        const auto recharged = firstHit + std::chrono::seconds(RECHARGE_SECONDS + 1);
        if (Failure f =
                p.Await("the skill recharged", [&] { return watch(std::chrono::steady_clock::now() > recharged); });
            f.code)
            return f;
        p.Key(SKILL_KEYS[hit]);
        if (Failure f = p.Await("a number for " + skill, [&] { return watch(numbers()); }); f.code) return f;
    }
    auto fell = [&] {
        return watch(CountIn(p.picture, levelBar, LEVEL_COLOR) > CountIn(unhurt, levelBar, LEVEL_COLOR));
    };
    if (Failure f = p.Await("the marauder's defeat on the level bar", fell); f.code) return f;
    if (struck.rgb.empty()) return {23, "no number of the marauder's strike rose over the player"};
    PictureWriteBmp(struck, "LifeFightStruck.bmp");
    auto fallen = [&] { return FigureHeight(p.picture) * 2 < standing; };
    if (Failure f = p.Await("the marauder fallen", fallen); f.code) return f;
    if (Failure f = p.Pause("the defeat at rest", 1); f.code) return f;
    return p.Keep("FightWon");
}

// The other player, whom the player invites from the party window and trades with from the HUD's trade button, and
// the account's hero, whom the party window's list adds and whose entry opens his commander window.
Failure PlayParty(CPlayer& p) {

    // V and Tab target the other player, and Space turns to him: the party forms and its window shows at the left,
    // the player alone in it.
    const Box targetFrame = {TARGET_X, TARGET_Y, TARGET_X + TARGET_WIDTH, TARGET_Y + TARGET_HEIGHT};
    const Box party = {PARTY_X, PARTY_Y, PARTY_X + PARTY_WIDTH, PARTY_Y + PARTY_HEIGHT};
    const Box partyTitle = {PARTY_X, PARTY_Y, PARTY_X + PARTY_WIDTH, PARTY_Y + TITLE_BAR};
    TestPicture before = p.picture;
    p.Key(XK_v);
    auto targeted = [&] { return ShowsText(p.picture, targetFrame) && Changed(before, p.picture) > 200; };
    if (Failure f = p.Await("the merchant targeted", targeted); f.code) return f;
    before = p.picture;
    p.Key(XK_Tab);
    if (Failure f = p.Await("the other player targeted", targeted); f.code) return f;
    before = p.picture;
    p.Key(XK_space);
    auto partyShown = [&] {
        return ShowsText(p.picture, partyTitle) && ChangedIn(before, p.picture, party) > PARTY_SHOWN;
    };
    if (Failure f = p.Await("the party window", partyShown); f.code) return f;
    if (Failure f = p.Pause("the party window at rest", 2); f.code) return f;
    if (Failure f = p.Keep("PartyWindow"); f.code) return f;

    // The invite button beside the name box invites the target, who joins: a line of his under the player's.
    before = p.picture;
    p.Click(INVITE_X, INVITE_Y);
    auto joined = [&] {
        return ChangedIn(before, p.picture, {PARTY_X, MEMBER_Y, PARTY_X + PARTY_WIDTH, MEMBER_Y + 12}) > 500;
    };
    if (Failure f = p.Await("the other player in the party", joined); f.code) return f;
    if (Failure f = p.Keep("PartyJoined"); f.code) return f;

    // The trade button trades with him: the trade window beside the inventory.
    const Box trade = {TRADE_X, TRADE_Y, TRADE_X + TRADE_WIDTH, TRADE_Y + TRADE_HEIGHT};
    before = p.picture;
    p.Click(TRADE_BUTTON_X, TRADE_BUTTON_Y);
    auto tradeShown = [&] {
        return ShowsText(p.picture, {TRADE_X, TRADE_Y, TRADE_X + TRADE_WIDTH, TRADE_Y + TITLE_BAR}) &&
               ChangedIn(before, p.picture, trade) > TRADE_WIDTH * TRADE_HEIGHT / 2;
    };
    if (Failure f = p.Await("the trade window", tradeShown); f.code) return f;
    if (Failure f = p.Pause("the trade window at rest", 2); f.code) return f;
    if (Failure f = p.Keep("Trade"); f.code) return f;
    // Its title names the partner: "Trade with" and his name.
    if (WordsIn(p.picture, {TRADE_X, TRADE_Y, TRADE_X + TRADE_WIDTH, TRADE_Y + TITLE_BAR}) != 3)
        return {21, "the trade window's title names no partner"};

    // Submitting the offer brings his in turn, which Accept takes: the window closes.
    before = p.picture;
    p.Click(SUBMIT_X, TRADE_BUTTONS_Y);
    const Box partnerOffer = {TRADE_X, TRADE_Y + TITLE_BAR, TRADE_X + TRADE_WIDTH, TRADE_Y + 70};
    auto offered = [&] { return ChangedIn(before, p.picture, partnerOffer) > 200; };
    if (Failure f = p.Await("the other player's offer", offered); f.code) return f;
    if (Failure f = p.Pause("the offers at rest", 1); f.code) return f;
    if (Failure f = p.Keep("TradeOffers"); f.code) return f;
    before = p.picture;
    p.Click(ACCEPT_X, TRADE_BUTTONS_Y);
    auto traded = [&] { return ChangedIn(before, p.picture, trade) > TRADE_WIDTH * TRADE_HEIGHT / 4; };
    if (Failure f = p.Await("the trade done", traded); f.code) return f;

    // The party window's list offers the hero, who joins: his line with its commander button, his figure beside the
    // player.
    before = p.picture;
    p.Click(HERO_LIST_X, HERO_LIST_Y);
    const Box heroMenu = {PARTY_X, HERO_LIST_Y + 10, PARTY_X + PARTY_WIDTH, HERO_ROW_Y + 10};
    auto listed = [&] { return ChangedIn(before, p.picture, heroMenu) > 500; };
    if (Failure f = p.Await("the heroes listed", listed); f.code) return f;
    if (Failure f = p.Pause("the heroes listed at rest", 1); f.code) return f;
    if (Failure f = p.Keep("HeroList"); f.code) return f;
    const TestPicture withMaren = before;
    before = p.picture;
    p.Click(HERO_LIST_X, HERO_ROW_Y);
    auto heroJoined = [&] {
        return ChangedIn(withMaren, p.picture, {PARTY_X, HERO_LIST_Y - 10, PARTY_X + PARTY_WIDTH, HERO_LIST_Y + 10}) >
               1000;
    };
    if (Failure f = p.Await("the hero in the party", heroJoined); f.code) return f;
    if (Failure f = p.Pause("the hero at rest", 3); f.code) return f;
    if (Failure f = p.Keep("Hero"); f.code) return f;

    // His commander button opens his commander window.
    before = p.picture;
    p.Click(COMMANDER_X, COMMANDER_Y);
    const std::pair<int, int> commanderSize = FormSize("AgentCommander0");
    const int commanderWidth = commanderSize.first, commanderHeight = commanderSize.second;
    const Box commander = {COMMANDER_WINDOW_X, COMMANDER_WINDOW_Y, COMMANDER_WINDOW_X + commanderWidth,
                           COMMANDER_WINDOW_Y + commanderHeight};
    auto commanderShown = [&] {
        return ShowsText(p.picture, {commander.x0, commander.y0, commander.x1, commander.y0 + TITLE_BAR}) &&
               ChangedIn(before, p.picture, commander) > (size_t)(commanderWidth * commanderHeight / 2);
    };
    if (Failure f = p.Await("the commander window", commanderShown); f.code) return f;
    if (Failure f = p.Pause("the commander window at rest", 2); f.code) return f;
    if (Failure f = p.Keep("Commander"); f.code) return f;

    return {0, ""};
}

// The world map screen at 1:1 (the sample's world is too small to zoom), centred on Rowan as far as the world's
// rectangle lets it: at the landing its view starts at (286, 416) of the world's map pixels and his arrow stands at
// (449, 384) of the screen, at the milestone (his map's corner, (896, 786), and his place there over 96) the view
// starts at (436, 463) and the arrow is in the middle. The Old Milestone's tag at (960, 850) of the map, the travel
// dialog's Travel button in its colour, and the light pixels of the arrow's body (the labels' words are yellower).
constexpr int MILESTONE_X = 960, MILESTONE_Y = 850, LANDING_VIEW_X = 286, LANDING_VIEW_Y = 416;
constexpr int LANDING_ARROW_X = 449, LANDING_ARROW_Y = 384, MILESTONE_ARROW_X = 512, MILESTONE_ARROW_Y = 384;
constexpr uint32_t TRAVEL_COLOR = 0xFF8C6B33;
// A town's tag (its gold disc), the placeholder square a tag without art would show, and the dialogs' body.
constexpr uint32_t TAG_COLOR = 0xFFDB992E, PLACEHOLDER_COLOR = 0xFFB000B0, DIALOG_BODY_COLOR = 0xFF2E3342;
constexpr int TAG_REACH = 24;
constexpr size_t TAG_PIXELS = 150;
constexpr int ARROW_REACH = 20;
constexpr size_t ARROW_PIXELS = 25;
constexpr size_t WORLD_MAP_SHOWN = 1024 * 768 / 2;

// Rowan's arrow on the world map within reach of the point.
bool ArrowNear(const TestPicture& picture, int x, int y) {
    size_t light = 0;
    for (int py = std::max(y - ARROW_REACH, 0); py < std::min(y + ARROW_REACH, picture.height); ++py)
        for (int px = std::max(x - ARROW_REACH, 0); px < std::min(x + ARROW_REACH, picture.width); ++px) {
            const uint8_t* c = &picture.rgb[3 * ((size_t)py * picture.width + px)];
            light += c[0] > 220 && c[1] > 210 && c[2] > 195;
        }
    return light >= ARROW_PIXELS;
}

// M opens the world map with its picture, the two maps' town tags and Rowan's arrow at the landing; a click on the
// Old Milestone's tag opens the travel dialog on its body with the milestone's picture, whose Travel takes Rowan
// through the loading screen to the milestone, where the world map shows his arrow at the milestone's tag.
Failure PlayTravel(CPlayer& p) {
    auto openWorldMap = [&](const char* step) {
        const TestPicture before = p.picture;
        p.Key(XK_m);
        auto shown = [&] {
            return Changed(before, p.picture) > WORLD_MAP_SHOWN && Changed(p.last, p.picture) < CLOSED_CHANGE;
        };
        if (Failure f = p.Await(step, shown); f.code) return f;
        return p.Pause("the world map at rest", 2);
    };
    if (Failure f = openWorldMap("the world map"); f.code) return f;
    if (!ArrowNear(p.picture, LANDING_ARROW_X, LANDING_ARROW_Y))
        return {30, "the world map shows no arrow at the landing"};
    if (Failure f = p.Keep("WorldMap"); f.code) return f;

    const TestPicture map = p.picture;
    const int tagX = MILESTONE_X - LANDING_VIEW_X, tagY = MILESTONE_Y - LANDING_VIEW_Y;
    const Box tag = {tagX - TAG_REACH, tagY - TAG_REACH, tagX + TAG_REACH, tagY + TAG_REACH};
    if (CountIn(map, tag, TAG_COLOR) < TAG_PIXELS || Count(map, PLACEHOLDER_COLOR))
        return {32, "the Old Milestone's tag is no town's tag"};
    p.Move(tagX, tagY);
    if (Failure f = p.Pause("the pointer over the tag", 1); f.code) return f;
    p.Click(tagX, tagY);
    Box travel;
    auto dialog = [&] {
        travel = NewPixelsBox(map, p.picture, TRAVEL_COLOR, 20);
        return travel.Width() >= 60 && ShowsText(p.picture, travel) && Changed(p.last, p.picture) < CLOSED_CHANGE;
    };
    if (Failure f = p.Await("the travel dialog", dialog); f.code) return f;
    if (Failure f = p.Keep("TravelDialog"); f.code) return f;
    // The dialog's body hides the map under it, and its thumbnail shows the milestone's meadows.
    const Box body = NewPixelsBox(map, p.picture, DIALOG_BODY_COLOR, 100);
    if (body.Width() < 250 || body.Height() < 150) return {33, "the travel dialog has no body"};
    if (!ShowsText(p.picture, {body.x0, body.y0 - TITLE_BAR, body.x1, body.y0}))
        return {35, "the travel dialog's title bar is empty"};
    size_t green = 0;
    for (int y = body.y0; y < body.y1; ++y)
        for (int x = body.x0; x < body.x1; ++x) {
            const uint8_t* c = &p.picture.rgb[3 * ((size_t)y * p.picture.width + x)];
            green += c[1] > c[0] + 30 && c[1] > c[2] + 30;
        }
    if (green < 1000) return {34, "the travel dialog's thumbnail shows no land"};

    const int x = (travel.x0 + travel.x1) / 2, y = (travel.y0 + travel.y1) / 2;
    p.Move(x, y);
    if (Failure f = p.Pause("the pointer over Travel", 1); f.code) return f;
    p.Click(x, y);
    if (Failure f = p.Await("the loading screen", [&] { return Count(p.picture, LOADING_COLOR) >= 1000; }); f.code)
        return f;
    if (Failure f = p.Await("the milestone", [&] { return Count(p.picture, LOADING_COLOR) < 1000; }); f.code) return f;
    if (Failure f = p.Pause("the milestone at rest", 8); f.code) return f;
    if (Failure f = p.Keep("Milestone"); f.code) return f;

    if (Failure f = openWorldMap("the world map at the milestone"); f.code) return f;
    if (!ArrowNear(p.picture, MILESTONE_ARROW_X, MILESTONE_ARROW_Y))
        return {31, "the world map shows no arrow at the milestone"};
    return p.Keep("WorldMapMilestone");
}

// The backpack's first slot in the window of all bags, from the window's top left, and the book's paper.
constexpr int BOOK_SLOT_X = 41, BOOK_SLOT_Y = 67;
constexpr uint32_t PAPER_COLOR = 0xFFDBCCA6;
constexpr int PAPER_WIDTH = 300;
constexpr int BOOK_BOTTOM = 620; // the health bar's top
// The red of the book's close button, and the least side of it.
constexpr uint32_t CLOSE_COLOR = 0xFF9E382E;
constexpr int CLOSE_SIDE = 16;

// The start menu's button at the lower left, its list opening above it.
constexpr int MENU_X = 108, MENU_Y = 744;
constexpr Box MENU_LIST = {8, 300, 260, 728};

// The Menu button opens the start menu's list above it, and Esc closes it again. F9 shows all bags, where the book
// lies in the backpack's first slot; a double click there uses it and the book window shows its page on the paper,
// headed with the book's title, and its close button; Esc closes it, and so does the close button.
Failure PlayBook(CPlayer& p) {
    TestPicture before = p.picture;
    p.Move(MENU_X, MENU_Y);
    if (Failure f = p.Pause("the pointer over the Menu button", 1); f.code) return f;
    before = p.picture;
    p.Click(MENU_X, MENU_Y);
    auto listed = [&] { return ChangedIn(before, p.picture, MENU_LIST) > 5000 && ShowsText(p.picture, MENU_LIST); };
    if (Failure f = p.Await("the start menu's list", listed); f.code) return f;
    if (Failure f = p.Keep("StartMenu"); f.code) return f;
    p.Key(XK_Escape);
    auto closed = [&] { return ChangedIn(before, p.picture, MENU_LIST) < 2000; };
    if (Failure f = p.Await("the start menu closed by Esc", closed); f.code) return f;
    before = p.picture;
    p.Key(XK_F9);
    if (Failure f = p.Await("the bags", [&] { return Opened(p, before, "InvAggregate").Width() > 0; }); f.code)
        return f;
    if (Failure f = p.Pause("the bags at rest", 2); f.code) return f;
    const Box bags = Opened(p, before, "InvAggregate");
    if (!bags.Width()) return {40, "the bags moved"};
    const int x = bags.x0 + BOOK_SLOT_X, y = bags.y0 + BOOK_SLOT_Y;
    const TestPicture shown = p.picture;
    p.Move(x, y);
    if (Failure f = p.Pause("the pointer over the book", 1); f.code) return f;
    p.Click(x, y);
    p.Click(x, y);
    auto opened = [&] {
        return NewPixelsBox(shown, p.picture, PAPER_COLOR, 100).Width() >= PAPER_WIDTH &&
               Changed(p.last, p.picture) < CLOSED_CHANGE;
    };
    if (Failure f = p.Await("the book", opened); f.code) return f;
    if (Failure f = p.Keep("Book"); f.code) return f;
    // The page lies on the screen, above the HUD's bars.
    if (NewPixelsBox(shown, p.picture, PAPER_COLOR, 100).y1 > BOOK_BOTTOM)
        return {41, "the book's page runs off the screen"};
    // The page heads its words with the book's title, and its close button stands at the paper's top right.
    const std::vector<ShownLabel> labels = p.Labels();
    if (std::none_of(labels.begin(), labels.end(),
                     [](const ShownLabel& l) { return l.text.find("The Lantern Coast") != std::string::npos; }))
        return {42, "the book's page shows no title"};
    const Box paper = NewPixelsBox(shown, p.picture, PAPER_COLOR, 100);
    const Box close = NewPixelsBox(shown, p.picture, CLOSE_COLOR, 10);
    if (close.Width() < CLOSE_SIDE || close.Height() < CLOSE_SIDE || close.x0 < paper.x1 - CLOSE_SIDE ||
        close.y1 > paper.y0 + 3 * CLOSE_SIDE)
        return {43, "the book shows no close button at the paper's top right"};
    p.Key(XK_Escape);
    if (Failure f = p.Await("the book closed by Esc", [&] { return Count(p.picture, PAPER_COLOR) < 1000; }); f.code)
        return f;
    // Opened again, its close button closes it.
    p.Click(x, y);
    p.Click(x, y);
    if (Failure f = p.Await("the book again", opened); f.code) return f;
    p.Move((close.x0 + close.x1) / 2, (close.y0 + close.y1) / 2);
    if (Failure f = p.Pause("the pointer over the close button", 1); f.code) return f;
    p.Click((close.x0 + close.x1) / 2, (close.y0 + close.y1) / 2);
    return p.Await("the book closed by its button", [&] { return Count(p.picture, PAPER_COLOR) < 1000; });
}

// The frames shown, beside the step's picture, for a failure to be read.
void KeepFrames(CPlayer& p, const std::string& step) {
    std::ofstream list(BuildFolderFile(("Life" + step + ".txt").c_str()));
    for (const ShownLabel& f : p.Frames())
        list << f.path << '\t' << f.text << '\t' << (f.label ? 'L' : 'F') << ' ' << f.rect.x0 << ',' << f.rect.y0 << ' '
             << f.rect.x1 << ',' << f.rect.y1 << '\n';
}

// The frames whose path holds the piece.
std::vector<ShownLabel> Under(const std::vector<ShownLabel>& frames, const std::string& piece) {
    std::vector<ShownLabel> found;
    for (const ShownLabel& frame : frames)
        if (frame.path.find(piece) != std::string::npos) found.push_back(frame);
    return found;
}

// The HUD's weapon bar, whose sets' slots each show the key that picks the set (F1 to F4) at their lower left: along
// the lower row of sets, the key labels' characters, each a run of columns with pale pixels, "F3" and "F4".
constexpr int WEAPON_KEY_ROW = 16, WEAPON_KEY_CHARACTERS = 4;
int CharactersIn(const TestPicture& picture, const Box& box) {
    int runs = 0;
    bool before = false;
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, picture.width); ++x) {
        bool lit = false;
        for (int y = std::max(box.y0, 0); y < std::min(box.y1, picture.height) && !lit; ++y) {
            const uint8_t* c = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            lit = c[0] + c[1] + c[2] > 3 * 150;
        }
        runs += lit && !before;
        before = lit;
    }
    return runs;
}

// The HUD as a player first reads it: the weapon bar's sets labelled with their keys. Enter opens the chat, a line said
// comes back in the log under the speaker's name. N opens the friends, whose status bar names the player as he is
// named.
Failure PlayChat(CPlayer& p) {
    if (Failure f = p.Keep("Hud"); f.code) return f;
    KeepFrames(p, "Hud");
    const std::vector<ShownLabel> hud = p.Frames();
    const std::vector<ShownLabel> bar = Under(hud, "/WeaponBar");
    if (bar.empty()) return {60, "no weapon bar"};
    const Box keys = {bar[0].rect.x0, bar[0].rect.y1 - WEAPON_KEY_ROW, bar[0].rect.x1, bar[0].rect.y1};
    if (CharactersIn(p.picture, keys) < WEAPON_KEY_CHARACTERS) return {61, "the weapon sets show no keys"};

    p.Key(XK_Return);
    if (Failure f = p.Pause("the chat open", 1); f.code) return f;
    for (char c : std::string("Good morning"))
        p.Key(c == ' ' ? XK_space : (KeySym)(unsigned char)c, c >= 'A' && c <= 'Z' ? ShiftMask : 0);
    p.Key(XK_Return);
    auto said = [&] {
        const std::vector<ShownLabel> lines = Under(p.Labels(), "/Chat/#4/");
        return std::any_of(lines.begin(), lines.end(), [](const ShownLabel& l) {
            return l.text.find("Rowan") != std::string::npos && l.text.find("Good morning") != std::string::npos;
        });
    };
    if (Failure f = p.Await("the line said in the chat's log", said); f.code) return f;

    p.Key(XK_n);
    auto named = [&] {
        const std::vector<ShownLabel> labels = Under(p.Labels(), "/Friends/");
        return std::any_of(labels.begin(), labels.end(), [](const ShownLabel& l) { return l.text == "Rowan"; });
    };
    if (Failure f = p.Await("the friends naming the player", named); f.code) {
        KeepFrames(p, "Friends");
        return f;
    }
    if (Failure f = p.Pause("the friends at rest", 1); f.code) return f;
    return p.Keep("Friends");
}

// The box that tells of a lost connection stands in the middle of the screen, as every box does.
constexpr int BOX_MIDDLE_SLACK = 4;
constexpr char LOST_TEXT[] = "The connection to the server was lost.";

Failure PlayServerLost(const std::string& display) {
    CSampleRun run;
    if (Failure f = run.Start(display); f.code) return f;
    CClientReaper reaper{run.client};
    CPlayer p(run.x, run.client, run.home, "Life");
    Failure f = EnterTheCoast(p, run);
    if (f.code) return f;
    const std::string port = std::to_string(run.peer->Port());
    run.peer.reset();
    auto told = [&] {
        const std::vector<ShownLabel> labels = p.Labels();
        return std::any_of(labels.begin(), labels.end(),
                           [](const ShownLabel& l) { return l.text.find(LOST_TEXT) != std::string::npos; });
    };
    if (Failure f = p.Await("the lost connection told", told); f.code) return f;
    if (Failure f = p.Pause("the box at rest", 1); f.code) return f;
    KeepFrames(p, "Lost");
    if (Failure f = p.Keep("Lost"); f.code) return f;
    const std::vector<ShownLabel> frames = p.Frames();
    const auto text = std::find_if(frames.begin(), frames.end(),
                                   [](const ShownLabel& l) { return l.text.find(LOST_TEXT) != std::string::npos; });
    // The box's dialog: the outermost frame around the text that does not cover the screen.
    int dialog = text->parent;
    while (dialog >= 0 && frames[dialog].parent >= 0 && frames[frames[dialog].parent].rect.Width() < p.picture.width)
        dialog = frames[dialog].parent;
    if (dialog < 0) return {70, "the lost connection's text has no dialog"};
    const Box& box = frames[dialog].rect;
    if (std::abs(box.x0 + box.x1 - p.picture.width) > 2 * BOX_MIDDLE_SLACK ||
        std::abs(box.y0 + box.y1 - p.picture.height) > 2 * BOX_MIDDLE_SLACK)
        return {71, "the lost connection's box is not in the middle"};

    const std::vector<std::string> options = SamplePeerOptions();
    run.peer = std::make_unique<CPeerProcess>(
        VDPEER, std::vector<std::string>{SAMPLE_ARCHIVE, port, PORTAL_PORT, options[0], options[1]});
    if (!run.peer->Port()) return {72, "vdpeer did not start again"};
    p.Key(XK_Return);
    if (Failure f = p.Await("the box closed", [&] { return !told(); }); f.code) return f;
    if (Failure f = p.Pause("selection at rest", 2); f.code) return f;
    // Play on the server started again asks for the password, whose log-in asks for the game again: the map loads.
    p.Key(XK_Return);
    auto asked = [&] {
        const std::vector<ShownLabel> labels = p.Labels();
        return std::any_of(labels.begin(), labels.end(), [](const ShownLabel& l) { return l.text == "Log in again"; });
    };
    if (Failure f = p.Await("the log-in asked for again", asked); f.code) {
        KeepFrames(p, "LostPlay");
        return f;
    }
    if (Failure f = p.Pause("the log-in at rest", 1); f.code) return f;
    if (Failure f = p.Keep("LostLogIn"); f.code) return f;
    for (char c : run.password)
        p.Key((KeySym)(unsigned char)c);
    p.Key(XK_Return);
    if (Failure f = p.Await("the loading screen", [&] { return Count(p.picture, LOADING_COLOR) >= 1000; }); f.code)
        return f;
    if (Failure f = p.Keep("LostLoading"); f.code) return f;
    reaper.ended = p.ended;
    XCloseDisplay(run.x);
    return {0, ""};
}

// One client on the coast: vdpeer and the client started as the run command starts them, logged in and Rowan
// played, then the steps; a failure says whether the client ended under them.
Failure PlayOnTheCoast(const std::string& display, Failure (*steps)(CPlayer& p)) {
    CSampleRun run;
    if (Failure f = run.Start(display); f.code) return f;
    CClientReaper reaper{run.client};
    CPlayer p(run.x, run.client, run.home, "Life");
    Failure f = EnterTheCoast(p, run);
    if (!f.code) f = steps(p);
    reaper.ended = p.ended;
    if (!f.code) XCloseDisplay(run.x);
    return f;
}

// Without a display, in a child process of a network of its own: vdpeer on the file servers' default port and the
// client started in the installed folder, the client's standard error into a file, until the login screen's texts
// came there, a line each. The child touches no archive: the test process's archive threads are not in it.
constexpr const char* FILE_SERVERS_PORT = "6112";
int EchoTheLoginScreen(const CTempDir& home, const std::string& err) {
    if (!OwnNetworkEnter()) return 2;
    const std::vector<std::string> options = SamplePeerOptions();
    if (options.size() != 2) return 3;
    CPeerProcess peer(VDPEER, {SAMPLE_ARCHIVE, FILE_SERVERS_PORT, PORTAL_PORT, options[0], options[1]});
    if (!peer.Port()) return 4;
    const pid_t client = ClientRunStart(home, "", err);
    if (!client) return 5;
    CClientReaper reaper{client};
    auto said = [&](const char* line) {
        std::ifstream file(err);
        for (std::string text; std::getline(file, text);)
            if (text == line) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + START_TIME;
    while (!(said("Account") && said("Password"))) {
        if (ClientRunEnded(client) >= 0) return 6;
        if (std::chrono::steady_clock::now() > deadline) return 7;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}

} // namespace

// Without a display the login screen's texts go to standard error, one line each, as a window would show them.
TEST(SampleHeadless, TheLoginScreensTextsGoToStandardError) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    CTempDir home;
    const std::string err = home.File("stderr.txt");
    ClientRunInstall(home, VANDREL_SAMPLE);
    const pid_t child = fork();
    if (!child) {
        alarm(600);
        _exit(EchoTheLoginScreen(home, err));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream file(err);
    const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
}

TEST(SampleLifeX11, APlayerTakesTheQuestAndWalksItsRoad) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_LIFE", 1200,
                    [](const std::string& display) { return PlayOnTheCoast(display, PlayQuest); });
}

TEST(SampleLifeX11, APlayerPartiesAndTradesWithTheOtherTraveller) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_LIFE", 1200,
                    [](const std::string& display) { return PlayOnTheCoast(display, PlayParty); });
}

TEST(SampleLifeX11, APlayerFellsTheMarauderBeyondTheGate) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_LIFE", 1200,
                    [](const std::string& display) { return PlayOnTheCoast(display, PlayFight); });
}

TEST(SampleLifeX11, APlayerDealsWithTheCoastsPeople) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_LIFE", 1200,
                    [](const std::string& display) { return PlayOnTheCoast(display, PlayLife); });
}

TEST(SampleLifeX11, APlayerTravelsFromTheWorldMap) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_LIFE", 1200,
                    [](const std::string& display) { return PlayOnTheCoast(display, PlayTravel); });
}

TEST(SampleLifeX11, APlayerChatsAndMeetsHisFriends) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_LIFE", 1200,
                    [](const std::string& display) { return PlayOnTheCoast(display, PlayChat); });
}

TEST(SampleLifeX11, APlayerLosesTheServerAndPlaysAgain) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_LIFE", 1200, PlayServerLost);
}

TEST(SampleLifeX11, APlayerReadsTheBookHeCarries) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_LIFE", 1200,
                    [](const std::string& display) { return PlayOnTheCoast(display, PlayBook); });
}

} // namespace sample_life_x11_test
