// The root frame: links opened at once or after their confirmation, the window buttons, the interface scale of a
// narrow display, the screenshot key, the per-frame services before a game view, the chat log of the pregame, the
// play-time notice and what the root's destroy frees.
#include <fstream>
#include <string>

#include "Base/Services/Url.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Sound/SndLocal.h"
#include "GameState/CodedTree.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Pref/Pref.h"
#include "Support/HeapBytes.h"
#include "Support/TempDir.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/UiCtlWebLink.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiRoot.h"

namespace ui_root_test {

class UiRootTest : public UiHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    FrameId Root() { return Find(u"Root"); }
    // The addresses opened so far: headless, each is only logged.
    std::vector<std::string> Opened() {
        std::vector<std::string> opened;
        for (const std::string& line : LogLines()) {
            size_t at = line.find("Url: no display to open ");
            if (at != std::string::npos) opened.push_back(line.substr(at + 24));
        }
        return opened;
    }
    FrameId Confirmation() {
        FrameId box = 0;
        Inside([&] { box = FrameGetChild(Root(), UI_ROOT_CHILD_URL_CONFIRM); });
        return box;
    }
    FrameId BoxChild(unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(Confirmation(), code); });
        return child;
    }
    // The chat log's entries as coded trees, oldest first.
    std::vector<std::string> ChatLog() {
        std::vector<std::string> entries;
        Inside([&] {
            unsigned position = 0, channel;
            while (const CodedString* text = CtChatLogGetEntry(&position, &channel, nullptr))
                entries.push_back(std::to_string(channel) + ":" + CodedTree(text));
        });
        return entries;
    }
    // The root lays itself out again, as after a change of the display mode.
    void Relayout() {
        Inside([&] { IFrame::QueueLayout(IFrame::Lookup(Root()), true); });
        Step();
    }
    bool Shown(unsigned code) {
        bool shown = false;
        Inside([&] { shown = FrameIsShown(FrameGetChild(Root(), code)); });
        return shown;
    }
};

// A link opens at once while its kind's warning is off; with it on, only once the confirmation (child 8) is
// answered "Yes" (11), and with its box ticked that answer turns the warning off. "No" opens nothing. A wiki link
// has a warning of its own.
TEST_F(UiRootTest, LinksOpenAtOnceOrAfterTheirConfirmation) {
    Inside([] {
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 0);
        UiOpenUrlString("https://wiki.example.org/a");
    });
    EXPECT_EQ(Opened(), std::vector<std::string>{"https://wiki.example.org/a"});
    EXPECT_FALSE(Confirmation());

    // Declined: nothing opens and the box goes.
    Inside([] { UiOpenUrlString("https://www.example.org/b"); });
    ASSERT_TRUE(Confirmation());
    EXPECT_TRUE(Opened().empty());
    Click(BoxChild(DLG_MSG_CHILD_BTN_2));
    EXPECT_FALSE(Confirmation());

    // Accepted with the box unticked: opens, and the next link asks again.
    Inside([] { UiOpenUrlString("https://www.example.org/c"); });
    Click(BoxChild(DLG_MSG_CHILD_CHECK));
    Click(BoxChild(DLG_MSG_CHILD_BTN_5));
    EXPECT_EQ(Opened(), std::vector<std::string>{"https://www.example.org/c"});
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 1u);

    // Accepted with the box ticked (as it starts): the warning is off and the next link opens at once.
    Inside([] { UiOpenUrlString("https://www.example.org/d"); });
    Click(BoxChild(DLG_MSG_CHILD_BTN_5));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 0u);
    Inside([] { UiOpenUrlString("https://www.example.org/e"); });
    EXPECT_EQ(Opened(), (std::vector<std::string>{"https://www.example.org/d", "https://www.example.org/e"}));

    // A wiki link asks by its own warning.
    Inside([] {
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 1);
        UiOpenUrlString("https://wiki.example.org/f");
    });
    EXPECT_TRUE(Confirmation());
    EXPECT_TRUE(Opened().empty());
}

// A link control asks the root, which opens the address of its URL id.
TEST_F(UiRootTest, LinkControlOpensThroughTheRoot) {
    CTempDir dir;
    std::ofstream(dir.File("Sites.ini")) << "site=https://www.example.org\naccount=https://account.example.org\n";
    ASSERT_TRUE(UrlLoadSites(dir.FileW("Sites.ini").c_str()));
    FrameId link = 0;
    Inside([&] {
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 0);
        link = FrameCreate(Root(), 0, 20, UiCtlUrlProc, 0, u"Link");
    });
    Click(link);
    char url[256];
    Inside([&] { UrlGet(26, sizeof url, url); });
    EXPECT_EQ(Opened(), std::vector<std::string>{url});
    std::ofstream(dir.File("Sites.ini")) << "site=\naccount=\n"; // the sites of the tests that follow
    UrlLoadSites(dir.FileW("Sites.ini").c_str());
}

// The window buttons show over a borderless window or full screen, never over a framed window or on a Steam Deck.
TEST_F(UiRootTest, WindowButtons) {
    struct Case {
        uint32_t borderless;
        bool steamDeck, shown;
    };
    for (Case c : {Case{0, false, false}, Case{2, false, true}, Case{2, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.borderless << " " << c.steamDeck);
        GcPlatformSetSteamDeckForTest(c.steamDeck);
        Inside([&] { GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, c.borderless); });
        Relayout();
        for (unsigned code : {UI_ROOT_CHILD_EXIT, UI_ROOT_CHILD_RESTORE, UI_ROOT_CHILD_MINIMIZE})
            EXPECT_EQ(Shown(code), c.shown) << code;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), c.borderless);
    }
    GcPlatformSetSteamDeckForTest(false);
}

// A display under 801 x 601 units takes the small preset whatever "UiScale" says; a larger one the preference.
TEST_F(UiRootTest, NarrowDisplayTakesTheSmallPreset) {
    Inside([] { PrefSetEnum(PREF_ENUM_UI_SCALE, 1); });
    struct Case {
        uint32_t width, height;
        int preset;
    };
    for (Case c : {Case{800, 768, -1}, Case{1024, 600, -1}, Case{1024, 768, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Inside([&] {
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, c.width);
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, c.height);
            IFrame::Broadcast(FRAME_MSG_SCREEN_CHANGED, nullptr, nullptr);
            EXPECT_EQ(FrameGetUiScale(), c.preset);
        });
    }
}

// The screenshot key hides the interface until the next frame is drawn (message 82), unless Shift keeps it.
TEST_F(UiRootTest, ScreenshotKey) {
    for (unsigned modifiers : {0u, (unsigned)KEY_MOD_SHIFT}) {
        SCOPED_TRACE(modifiers);
        KeyAction(Root(), 174, modifiers);
        Inside([&] { EXPECT_EQ(FrameIsUiShown(), modifiers == KEY_MOD_SHIFT); });
        Step();
        Inside([] { EXPECT_TRUE(FrameIsUiShown()); });
    }
}

// Until a game view takes over, each frame pumps the text cache and sound; the view's arrival stops it, leaving
// the game starts it again.
TEST_F(UiRootTest, FramesPumpTheServicesUntilAGameView) {
    static std::u16string s_decoded;
    Inside([] {
        TextDecode(
            TextEncodeId(2050), [](void*, const char16_t* text) { s_decoded = text; }, nullptr);
    });
    for (unsigned i = 0; i < 20 && s_decoded.empty(); ++i)
        Step();
    EXPECT_EQ(s_decoded, u"T2050");
    // Sound keeps the time of its last update.
    auto soundAdvances = [this] {
        unsigned before = ISnd::s_snd.nowMs;
        Steps(2);
        return ISnd::s_snd.nowMs != before;
    };
    EXPECT_TRUE(soundAdvances());

    Broadcast(UI_MSG_PLAYER_CHANGED, {0});
    Step();
    EXPECT_FALSE(soundAdvances());
    Broadcast(UI_MSG_GAME_LEAVE, {0, 0});
    EXPECT_TRUE(soundAdvances());
}

// A reset into the pregame starts the chat log, which then keeps the pregame's texts and the play-time notices:
// 31476 once an hour has passed, 31477 past two; the root's destroy stops the log and frees the kept commands.
TEST_F(UiRootTest, ChatLogAndPlayTimeNotice) {
    Broadcast(UI_MSG_UI_RESET, {1, 0});
    Inside([] { CommCliShowCodedText(0, TextEncodeId(500)); });
    EXPECT_EQ(ChatLog(), std::vector<std::string>{"0:500"});

    // The notices come an hour apart at least: at 60 minutes and at 121.
    for (unsigned minutes : {59, 1, 59, 2}) {
        Elapse(minutes * 60000);
        RunTimers(300);
    }
    std::vector<std::string> log = ChatLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].rfind("2:31476(10:", 0), 0u) << log[1];
    EXPECT_EQ(log[2].rfind("2:31477(10:", 0), 0u) << log[2];

    // Commands kept for the server's forward requests, far larger than anything else the root holds.
    constexpr unsigned CHARS = 30000;
    std::u16string command(CHARS, u'x');
    Inside([&] {
        for (unsigned i = 0; i < COMM_CLI_PENDING; ++i)
            CommCliSendCommand(command.c_str(), 0);
    });
    size_t before = HeapBytesInUse();
    Inside([&] { FrameDestroy(Root()); });
    EXPECT_GE(before - HeapBytesInUse(), (size_t)COMM_CLI_PENDING * CHARS * sizeof(char16_t));
    Inside([] {
        CtChatInit(); // the log stopped, so another may start
        CtChatShutdown();
    });
}

} // namespace ui_root_test
