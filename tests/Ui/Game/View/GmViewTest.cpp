// The in-game view on the UI harness: its HUD in creation order, the interface customisation, the world map
// overlay, its end, and the mobile layout.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Chat/Chat.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Quest/Quest.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"

namespace gm_view_test {

constexpr unsigned CODE_BUNDLE = 11, CODE_CHAT = 13, CODE_COMPASS = 14, CODE_TASK_TRACKER = 123;
constexpr unsigned PREF_BUNDLE = 3, PREF_CHAT = 4;

class GmViewTest : public GmTestWorld {
protected:
    explicit GmViewTest(const char* forms = GM_TEST_FORMS) : GmTestWorld(RECORDER, forms) {}
};

// Outside an outpost, without the gamepad, the district, the performance switch or the mobile HUD; the task tracker
// is the quest module's.
TEST_F(GmViewTest, NormalHudInCreationOrder) {
    MakeView();
    const std::vector<unsigned> hud = {103, 104, 11, 14,  77, 106, 85, 90, 112, 115, 114, 119, 120, 124,
                                       125, 123, 82, 105, 13, 15,  79, 16, 91,  107, 113, 121, 122, 1};
    EXPECT_EQ(Children(m_view), hud);
    EXPECT_FALSE(Shown(124)); // the trade button waits for a trade
    EXPECT_TRUE(Shown(CODE_CHAT));
    Inside([&] { EXPECT_TRUE(FrameHasClass(FrameGetChild(m_view, CODE_TASK_TRACKER), QuestTaskTrackerProc)); });
}

// The windowed form moves the chat; full screen (device mode 0) keeps the form's place.
class GmViewFormTest : public GmViewTest {
protected:
    GmViewFormTest()
        : GmViewTest("[GmView]\r\n" UI_FORM_HUD_CONTROLS "[GmView-FullScreen]\r\n" UI_FORM_HUD_CONTROLS
                     "[GmView-Windowed]\r\nDefSize=1024,768\r\nChat=500,100,300,200,LT\r\n") {}
    float ChatLeft(unsigned mode) {
        Inside([&] {
            GrDeviceSetMode(nullptr, mode);
            IFrame::QueueLayout(IFrame::Lookup(m_view), true);
        });
        Steps(2);
        Vec2 position = {};
        Inside([&] { FrameGetRect(FrameGetChild(m_view, CODE_CHAT), &position, nullptr, nullptr, nullptr); });
        return position.x;
    }
};

TEST_F(GmViewFormTest, FullScreenFormByDeviceMode) {
    MakeView();
    EXPECT_EQ(ChatLeft(GR_MODE_WINDOWED), 500);
    EXPECT_EQ(ChatLeft(GR_MODE_FULLSCREEN), 8);
}

// A window preference that says hidden hides its element unless the element always shows; a change re-applies
// that element alone.
TEST_F(GmViewTest, CustomizationFollowsWindowPreferences) {
    Inside([] {
        PrefSetWindowVisible(PREF_BUNDLE, false);
        PrefSetWindowVisible(PREF_CHAT, false);
    });
    MakeView();
    EXPECT_TRUE(Shown(CODE_BUNDLE));
    EXPECT_FALSE(Shown(CODE_CHAT));
    Inside([&] {
        FrameShow(FrameGetChild(m_view, CODE_COMPASS), 0);
        PrefSetWindowVisible(PREF_CHAT, true);
    });
    EXPECT_TRUE(Shown(CODE_CHAT));
    EXPECT_FALSE(Shown(CODE_COMPASS));
}

// A second open does not restart the fade; closing while it fades in stops the timer, so the HUD stays.
TEST_F(GmViewTest, WorldMap) {
    MakeView();
    Inside([&] { GmViewShowWorldMap(m_view, true); });
    RunTimers(0.2f);
    Inside([&] { GmViewShowWorldMap(m_view, true); });
    RunTimers(0.15f);
    Inside([&] { EXPECT_TRUE(GmViewIsWorldMapOpen(m_view)); });
    EXPECT_FALSE(Shown(CODE_CHAT));
    Inside([&] { GmViewToggleWorldMap(m_view); });
    EXPECT_TRUE(Shown(CODE_CHAT));

    Inside([&] { GmViewShowWorldMap(m_view, true); });
    RunTimers(0.1f);
    Inside([&] { GmViewShowWorldMap(m_view, false); });
    RunTimers(1);
    Inside([&] { EXPECT_FALSE(GmViewIsWorldMapOpen(m_view)); });
    EXPECT_TRUE(Shown(CODE_CHAT));
}

// An observer watches with the observer HUD; a map entered in its cinematic hides the HUD until it ends.
TEST_F(GmViewTest, ObserverHudAndEntryCinematic) {
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER; });
    MakeView();
    const std::vector<unsigned> hud = {96, 98, 105, 13, 15, 79, 16, 91, 107, 113, 121, 122, 1};
    EXPECT_EQ(Children(m_view), hud);
    Inside([&] {
        MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
        FrameDestroy(m_view);
    });
    MakeView(GM_VIEW_CREATE_CINEMATIC);
    EXPECT_FALSE(Shown(CODE_CHAT));
    EXPECT_FALSE(Shown(CODE_BUNDLE));
}

// The end plays the leave sound (here missing from the archive) unless observing, and tells the game screen.
TEST_F(GmViewTest, DestroyLeavesTheGame) {
    for (bool observer : {false, true}) {
        Inside([&] {
            if (observer) MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
        });
        MakeView();
        Step();
        LogLines();
        Inside([&] {
            EXPECT_GT(GmViewGetSize().x, 0);
            UiMsgRecorder recorder(0, {{UI_MSG_GAME_LEAVE, 2}});
            FrameDestroy(m_view);
            m_view = 0;
            EXPECT_EQ(recorder.Of(UI_MSG_GAME_LEAVE),
                      (std::vector<UiMsgRecorder::Record>{{UI_MSG_GAME_LEAVE, {0, 0}}}));
            EXPECT_EQ(GmViewGetSize().x, 0);
            EXPECT_EQ(GmViewGetSize().y, 0);
        });
        std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "2:Sound '0x040d9a' not found"), observer ? 0 : 1);
    }
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER; });
}

// A whisper that came while the map loaded shows once the view makes the chat part of the game, and sent-line recall
// starts again from the newest line; after the view's end the next whisper waits.
TEST_F(GmViewTest, TheViewTakesTheChatIntoTheGameAndOut) {
    Inside([] { ChatSetPrefs(PrefLendChat()); });
    Broadcast(UI_MSG_UI_RESET, {1, 0}); // the root's chat log runs, holding whispers
    auto whisper = [&](const char16_t* text) {
        NetPlayerText record = {};
        StrCopy(record.name, u"Fox", NET_CHARACTER_NAME_CHARS);
        StrCopy(record.text, text, NET_TEXT_CHARS);
        Post(NET_EVENT_PLAYER_TEXT, &record, sizeof record);
    };
    auto whispers = [&] {
        unsigned count = 0;
        Inside([&] {
            unsigned position = 0, channel;
            uint64_t time;
            while (CtChatLogGetEntry(&position, &channel, &time))
                count += channel == CHAT_CHANNEL_WHISPERS;
        });
        return count;
    };
    whisper(u"early");
    Inside([] {
        CtChatEditHistoryAdd(u"first");
        CtChatEditHistoryAdd(u"second");
        EXPECT_EQ(std::u16string(CtChatEditHistoryOlder()), u"second");
        EXPECT_EQ(std::u16string(CtChatEditHistoryOlder()), u"first");
    });
    EXPECT_EQ(whispers(), 0u);
    MakeView();
    EXPECT_EQ(whispers(), 1u);
    Inside([] { EXPECT_EQ(std::u16string(CtChatEditHistoryOlder()), u"second"); });
    Inside([&] { FrameDestroy(m_view); });
    m_view = 0;
    whisper(u"late");
    EXPECT_EQ(whispers(), 1u);
}

// The mobile HUD adds the joystick region, the swipe zone, the action cluster and the two buttons, leaves out the skill
// and weapon bars, and lays out by itself the elements that lose their form names.
TEST_F(GmViewTest, MobileHud) {
    UseMobileHud();
    MakeView();
    const std::vector<unsigned> hud = {103, 104, 11,  84, 12,  93, 94, 95, 14, 77, 106, 85,  90,  115, 114, 119,
                                       120, 124, 123, 82, 105, 13, 15, 79, 16, 91, 107, 113, 121, 122, 1};
    EXPECT_EQ(Children(m_view), hud);
    Steps(2);
    const float width = WINDOW_WIDTH, height = WINDOW_HEIGHT;
    EXPECT_EQ(Rect(84), (std::vector<float>{0, 0, 0.3f * width, height}));
    EXPECT_EQ(Rect(95), (std::vector<float>{width - 72, height - 72, 72, 72}));
    EXPECT_NE(Rect(CODE_CHAT), (std::vector<float>{8, 520, 300, 200})); // its form's place
}

// At 1280 x 720 the joystick takes the left 30 %, the swipe zone the rest below the top fifth, the upkeep monitor
// sits above the action cluster at the right.
TEST_F(GmViewTest, MobileLayout) {
    FrameId host = 0;
    Inside([&] {
        host = FrameCreate(0, 0, 200, FrameDefProc, 0, nullptr);
        for (unsigned code : {84, 12, 114})
            FrameCreate(host, 0, code, FrameDefProc, 0, nullptr);
        IGmView::MobileLayout(host, 1280, 720);
    });
    Step();
    struct Case {
        unsigned code;
        Vec2 position, size;
    };
    const Case cases[] = {{84, {0, 0}, {384, 720}}, {12, {384, 144}, {896, 576}}, {114, {1062.8f, 328}, {213.2f, 108}}};
    Inside([&] {
        for (const Case& c : cases) {
            Vec2 position, size;
            FrameGetRect(FrameGetChild(host, c.code), &position, &size, nullptr, nullptr);
            EXPECT_NEAR(position.x, c.position.x, 0.01) << c.code;
            EXPECT_NEAR(position.y, c.position.y, 0.01) << c.code;
            EXPECT_NEAR(size.x, c.size.x, 0.01) << c.code;
            EXPECT_NEAR(size.y, c.size.y, 0.01) << c.code;
        }
        FrameDestroy(host);
    });
}

// The tick answers the render with a fresh random word and a 0.
TEST_F(GmViewTest, TickAnswersARandomWord) {
    MakeView();
    Inside([&] {
        RandSeed(7, 9);
        unsigned expected = RandUnsigned();
        RandSeed(7, 9);
        uint32_t block[2] = {0, 5};
        FrameMsgTick tick = {0.016f, 0.016f, block};
        FrameMsgHdr hdr = {m_view, FRAME_MSG_TICK, nullptr, 0, 0, 0};
        GmViewProc(&hdr, &tick, nullptr);
        EXPECT_EQ(block[0], expected);
        EXPECT_EQ(block[1], 0u);
    });
}

// The gamepad's activity makes and ends the proximity interactions.
TEST_F(GmViewTest, GamepadActivityTogglesProximity) {
    MakeView();
    Inside([&] {
        FrameMsgHdr hdr = {m_view, FRAME_MSG_GAMEPAD_ACTIVE, nullptr, 0, 0, 0};
        for (bool active : {true, true, false}) {
            const int32_t words[2] = {active ? 0 : -1, active};
            GmViewProc(&hdr, (void*)words, nullptr);
            TArray<FrameId> children;
            FrameGetChildren(m_view, &children);
            unsigned count = 0;
            for (FrameId child : std::vector<FrameId>(children.Ptr(), children.Term()))
                count += FrameGetChildCode(child) == 102;
            EXPECT_EQ(count, active ? 1u : 0u);
        }
    });
}

// On a Steam Deck a gap of more than 5 s between ticks (the handheld slept) leaves the game at once.
TEST_F(GmViewTest, SleepGapOnASteamDeckLeavesTheGame) {
    Inside([] {
        GcPlatformSetSteamDeckForTest(true);
        IGc::game.error = 0; // as on a game server
    });
    MakeView();
    Steps(2);
    Elapse(5000);
    Inside([] { EXPECT_EQ(IGc::game.error, 0u); });
    Elapse(5001);
    Inside([] {
        EXPECT_EQ(IGc::game.error, (unsigned)GC_GAME_ERROR_CLOSED);
        GcPlatformSetSteamDeckForTest(false);
    });
}

TEST(GmViewDeathTest, ChildCodeRange) {
    EXPECT_EQ(GmViewChildCode(GM_VIEW_RANGE_SPEECH, 5), 0x2000005u);
    EXPECT_DEATH(GmViewChildCode(GM_VIEW_RANGE_FLOATERS, 0x1000000), "code >= rangeBegin");
}

} // namespace gm_view_test
