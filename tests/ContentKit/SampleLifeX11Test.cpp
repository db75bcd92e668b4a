// The sample world's people met as a player meets them, on a real X server (Xvfb) and Mesa: vdpeer serves the kit's
// world and plays its people, and the sample client starts against it as the run command starts it. One client plays
// every step: V targets the nearest one who talks (the merchant) and Tab the other player, Space turns to the target,
// and the windows open by their keys. Each step is saved as Life<name>.bmp in the build folder.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ContentKit/SampleTourSupport.h"
#include "ContentKit/SampleWorld.h"
#include "Net/Peer/PeerProcess.h"
#include "Support/ClientRun.h"
#include "Support/OwnNetwork.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"

namespace sample_life_x11_test {

using namespace sample_tour;

namespace {

// The client on the display, and the capture of its window that the steps wait on.
class CPlayer {
public:
    CPlayer(Display* x, pid_t client, const CTempDir& home) : m_x(x), m_client(client), m_home(home) {}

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
                PictureWriteBmp(picture, "LifeFailed.bmp");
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
        PictureWriteBmp(picture, ("Life" + step + ".bmp").c_str());
        if (OneColourShare(picture) > 0.9) return {9, step + " is mostly one colour"};
        return {0, ""};
    }
    void Key(KeySym key, unsigned state = 0) { X11SendKey(m_x, window, key, state); }
    void Click(int x, int y) { X11SendClick(m_x, window, x, y); }
    std::string Log() const { return ClientRunLog(m_home); }

    ::Window window = 0;
    TestPicture picture, last;
    bool ended = false;

private:
    Display* m_x;
    pid_t m_client;
    const CTempDir& m_home;
};

// The HUD's target frame, which shows the target's name.
constexpr int TARGET_X = 412, TARGET_Y = 8, TARGET_WIDTH = 200, TARGET_HEIGHT = 40;
// Fewer changed pixels than these: the windows opened over the game are closed again.
constexpr size_t CLOSED_CHANGE = 20000;

// The pixels of the box that differ from the earlier picture's.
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
Failure EnterGame(CPlayer& p, const CSampleRun& run) {
    if (Failure f = p.Await("the login screen", [&] { return Count(p.picture, DIALOG_COLOR) >= 50000; }); f.code)
        return f;
    for (char c : run.name)
        p.Key((KeySym)(unsigned char)c, c == '@' ? ShiftMask : 0);
    p.Click(512, 376);
    for (char c : run.password)
        p.Key((KeySym)(unsigned char)c);
    p.Key(XK_Return);
    auto selection = [&] { return !Count(p.picture, DIALOG_COLOR) && Count(p.picture, CARD_COLOR) >= 2000; };
    if (Failure f = p.Await("character selection", selection); f.code) return f;
    if (Failure f = p.Pause("character selection at rest", 2); f.code) return f;
    p.Key(XK_Return);
    if (Failure f = p.Await("the loading screen", [&] { return Count(p.picture, LOADING_COLOR) >= 1000; }); f.code)
        return f;
    if (Failure f = p.Await("the game view", [&] { return Count(p.picture, LOADING_COLOR) < 1000; }); f.code) return f;
    return p.Pause("the game view at rest", 8);
}

Failure PlayLife(const std::string& display) {
    CSampleRun run;
    if (Failure f = run.Start(display); f.code) return f;
    CClientReaper reaper{run.client};
    Display* x = run.x;
    CPlayer p(x, run.client, run.home);
    auto endedToo = [&](Failure f) {
        reaper.ended = p.ended;
        return f;
    };

    if (Failure f = EnterGame(p, run); f.code) return endedToo(f);
    if (Failure f = p.Keep("Game"); f.code) return endedToo(f);

    // V targets the nearest one who talks, the merchant: the target frame shows his name.
    const Box targetFrame = {TARGET_X, TARGET_Y, TARGET_X + TARGET_WIDTH, TARGET_Y + TARGET_HEIGHT};
    TestPicture before = p.picture;
    p.Key(XK_v);
    auto targeted = [&] { return ShowsText(p.picture, targetFrame) && Changed(before, p.picture) > 200; };
    if (Failure f = p.Await("the merchant targeted", targeted); f.code) return endedToo(f);
    if (Failure f = p.Keep("TargetMerchant"); f.code) return endedToo(f);

    // Space turns to him: his vendor window.
    before = p.picture;
    p.Key(XK_space);
    if (Failure f = p.Await("the vendor window", [&] { return Opened(p, before, "Vendor").Width() > 0; }); f.code)
        return endedToo(f);
    if (Failure f = p.Keep("Vendor"); f.code) return endedToo(f);
    p.Key(XK_Escape);
    auto closed = [&] { return Changed(before, p.picture) < CLOSED_CHANGE; };
    if (Failure f = p.Await("the vendor window closed by Esc", closed); f.code) return endedToo(f);

    // Tab targets the other player, and Space turns to him: both stand in parties, the player's in its window at the
    // left.
    before = p.picture;
    p.Key(XK_Tab);
    if (Failure f = p.Await("the other player targeted", targeted); f.code) return endedToo(f);
    before = p.picture;
    p.Key(XK_space);
    const Box partyWindow = {PARTY_X, PARTY_Y, PARTY_X + PARTY_WIDTH, PARTY_Y + PARTY_HEIGHT};
    auto party = [&] {
        return ShowsText(p.picture, {PARTY_X, PARTY_Y, PARTY_X + PARTY_WIDTH, PARTY_Y + TITLE_BAR}) &&
               ChangedIn(before, p.picture, partyWindow) > PARTY_SHOWN;
    };
    if (Failure f = p.Await("the party", party); f.code) return endedToo(f);
    if (Failure f = p.Keep("Party"); f.code) return endedToo(f);

    // The guild window with its roster: the player and the other player.
    before = p.picture;
    p.Key(XK_g);
    if (Failure f = p.Await("the guild window", [&] { return Opened(p, before, "Guild").Width() > 0; }); f.code)
        return endedToo(f);
    if (Failure f = p.Keep("Guild"); f.code) return endedToo(f);
    p.Key(XK_g);
    if (Failure f = p.Await("the guild window closed", closed); f.code) return endedToo(f);

    XCloseDisplay(x);
    return {0, ""};
}

// The other player, whom the player invites from the party window and trades with from the HUD's trade button, and
// the account's hero, whom the party window's list adds and whose entry opens his commander window.
Failure PlayParty(const std::string& display) {
    CSampleRun run;
    if (Failure f = run.Start(display); f.code) return f;
    CClientReaper reaper{run.client};
    CPlayer p(run.x, run.client, run.home);
    auto endedToo = [&](Failure f) {
        reaper.ended = p.ended;
        return f;
    };
    if (Failure f = EnterGame(p, run); f.code) return endedToo(f);

    // V and Tab target the other player, and Space turns to him: the party forms and its window shows at the left,
    // the player alone in it.
    const Box targetFrame = {TARGET_X, TARGET_Y, TARGET_X + TARGET_WIDTH, TARGET_Y + TARGET_HEIGHT};
    const Box party = {PARTY_X, PARTY_Y, PARTY_X + PARTY_WIDTH, PARTY_Y + PARTY_HEIGHT};
    const Box partyTitle = {PARTY_X, PARTY_Y, PARTY_X + PARTY_WIDTH, PARTY_Y + TITLE_BAR};
    TestPicture before = p.picture;
    p.Key(XK_v);
    auto targeted = [&] { return ShowsText(p.picture, targetFrame) && Changed(before, p.picture) > 200; };
    if (Failure f = p.Await("the merchant targeted", targeted); f.code) return endedToo(f);
    before = p.picture;
    p.Key(XK_Tab);
    if (Failure f = p.Await("the other player targeted", targeted); f.code) return endedToo(f);
    before = p.picture;
    p.Key(XK_space);
    auto partyShown = [&] {
        return ShowsText(p.picture, partyTitle) && ChangedIn(before, p.picture, party) > PARTY_SHOWN;
    };
    if (Failure f = p.Await("the party window", partyShown); f.code) return endedToo(f);
    if (Failure f = p.Pause("the party window at rest", 2); f.code) return endedToo(f);
    if (Failure f = p.Keep("PartyWindow"); f.code) return endedToo(f);

    // The invite button beside the name box invites the target, who joins: a line of his under the player's.
    before = p.picture;
    p.Click(INVITE_X, INVITE_Y);
    auto joined = [&] {
        return ChangedIn(before, p.picture, {PARTY_X, MEMBER_Y, PARTY_X + PARTY_WIDTH, MEMBER_Y + 12}) > 500;
    };
    if (Failure f = p.Await("the other player in the party", joined); f.code) return endedToo(f);
    if (Failure f = p.Keep("PartyJoined"); f.code) return endedToo(f);

    // The trade button trades with him: the trade window beside the inventory.
    const Box trade = {TRADE_X, TRADE_Y, TRADE_X + TRADE_WIDTH, TRADE_Y + TRADE_HEIGHT};
    before = p.picture;
    p.Click(TRADE_BUTTON_X, TRADE_BUTTON_Y);
    auto tradeShown = [&] {
        return ShowsText(p.picture, {TRADE_X, TRADE_Y, TRADE_X + TRADE_WIDTH, TRADE_Y + TITLE_BAR}) &&
               ChangedIn(before, p.picture, trade) > TRADE_WIDTH * TRADE_HEIGHT / 2;
    };
    if (Failure f = p.Await("the trade window", tradeShown); f.code) return endedToo(f);
    if (Failure f = p.Pause("the trade window at rest", 2); f.code) return endedToo(f);
    if (Failure f = p.Keep("Trade"); f.code) return endedToo(f);

    // Submitting the offer brings his in turn, which Accept takes: the window closes.
    before = p.picture;
    p.Click(SUBMIT_X, TRADE_BUTTONS_Y);
    const Box partnerOffer = {TRADE_X, TRADE_Y + TITLE_BAR, TRADE_X + TRADE_WIDTH, TRADE_Y + 70};
    auto offered = [&] { return ChangedIn(before, p.picture, partnerOffer) > 200; };
    if (Failure f = p.Await("the other player's offer", offered); f.code) return endedToo(f);
    if (Failure f = p.Pause("the offers at rest", 1); f.code) return endedToo(f);
    if (Failure f = p.Keep("TradeOffers"); f.code) return endedToo(f);
    before = p.picture;
    p.Click(ACCEPT_X, TRADE_BUTTONS_Y);
    auto traded = [&] { return ChangedIn(before, p.picture, trade) > TRADE_WIDTH * TRADE_HEIGHT / 4; };
    if (Failure f = p.Await("the trade done", traded); f.code) return endedToo(f);

    // The party window's list offers the hero, who joins: his line with its commander button, his figure beside the
    // player.
    before = p.picture;
    p.Click(HERO_LIST_X, HERO_LIST_Y);
    const Box heroMenu = {PARTY_X, HERO_LIST_Y + 10, PARTY_X + PARTY_WIDTH, HERO_ROW_Y + 10};
    auto listed = [&] { return ChangedIn(before, p.picture, heroMenu) > 500; };
    if (Failure f = p.Await("the heroes listed", listed); f.code) return endedToo(f);
    if (Failure f = p.Pause("the heroes listed at rest", 1); f.code) return endedToo(f);
    if (Failure f = p.Keep("HeroList"); f.code) return endedToo(f);
    const TestPicture withMaren = before;
    before = p.picture;
    p.Click(HERO_LIST_X, HERO_ROW_Y);
    auto heroJoined = [&] {
        return ChangedIn(withMaren, p.picture, {PARTY_X, HERO_LIST_Y - 10, PARTY_X + PARTY_WIDTH, HERO_LIST_Y + 10}) >
               1000;
    };
    if (Failure f = p.Await("the hero in the party", heroJoined); f.code) return endedToo(f);
    if (Failure f = p.Pause("the hero at rest", 3); f.code) return endedToo(f);
    if (Failure f = p.Keep("Hero"); f.code) return endedToo(f);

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
    if (Failure f = p.Await("the commander window", commanderShown); f.code) return endedToo(f);
    if (Failure f = p.Pause("the commander window at rest", 2); f.code) return endedToo(f);
    if (Failure f = p.Keep("Commander"); f.code) return endedToo(f);

    XCloseDisplay(run.x);
    return {0, ""};
}

} // namespace

TEST(SampleLifeX11, APlayerPartiesAndTradesWithTheOtherTraveller) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    XvfbRunChild("VANDREL_TEST_XVFB_LIFE", [](const std::string& display) {
        alarm(1200);
        Failure failure = PlayParty(display);
        fprintf(stderr, "%s\n", failure.why.c_str());
        fflush(stderr);
        _exit(failure.code);
    });
}

TEST(SampleLifeX11, APlayerDealsWithTheCoastsPeople) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    XvfbRunChild("VANDREL_TEST_XVFB_LIFE", [](const std::string& display) {
        alarm(1200);
        Failure failure = PlayLife(display);
        fprintf(stderr, "%s\n", failure.why.c_str());
        fflush(stderr);
        _exit(failure.code);
    });
}

} // namespace sample_life_x11_test
