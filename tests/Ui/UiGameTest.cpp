// The "Game" frame: the screen it starts with, the UI state read from its children, and the map load's screens as
// the mission client's broadcasts drive them, in any order the server sends them.
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "AgentView/AgentViewLocal.h"
#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Rtl/File.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Composite/Composite.h"
#include "Const/ConstMission.h"
#include "Download/Download.h"
#include "Engine/Agent/TestKit/AgTestPeer.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Sound/SndLocal.h"
#include "GameState/GameMsgFeed.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Peer/PeerAuth.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Pref/Pref.h"
#include "Pref/PrefLocal.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Account/Act.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmTestForms.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Store/Store.h"
#include "Ui/UiContext.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiPregame.h"
#include "Ui/UiReconnect.h"

namespace ui_game_test {

enum : unsigned {
    LOADING = 0,
    ACCOUNT_EDIT = 2,
    CHAR_CREATE = 3,
    STORE = 4,
    PREGAME = 5,
    GAME_VIEW = 6,
    SERVER_DIALOG = 11,
    PREGAME_MSG_GET_STATE = FRAME_MSG_EX + 8,
    SCREEN_MSG_FINISH = FRAME_MSG_EX,
};

// A pregame that answers its part of the UI state, and screens that note what they are told.
unsigned s_pregamePart;
std::vector<unsigned> s_stateWhileDestroyed;
unsigned s_finished;
unsigned ScreenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case PREGAME_MSG_GET_STATE: *(unsigned*)result = s_pregamePart; return 1;
    case SCREEN_MSG_FINISH: ++s_finished; return 1;
    case FRAME_MSG_DESTROY: s_stateWhileDestroyed.push_back(UiGetState()); break;
    }
    return FrameDefProc(hdr, data, result);
}

class UiGameTest : public UiHarness {
protected:
    UiGameTest() {
        s_pregamePart = 0;
        s_stateWhileDestroyed.clear();
        s_finished = 0;
    }
    ~UiGameTest() override { IGc::account.territory = m_territory; }
    void SetUp() override {
        WriteProfile(UI_FORMS_FILE, GM_TEST_FORMS);
        ASSERT_TRUE(Start());
        m_game = Find(u"Game");
        ASSERT_TRUE(m_game);
        Inside([] { MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST; });
        Errors(); // the start-up's, of content the harness leaves out
    }
    // The screens given, in place of the ones there are.
    void Show(std::vector<unsigned> codes) {
        Inside([&] {
            FrameDestroyChildren(m_game);
            for (unsigned code : codes)
                FrameCreate(m_game, 0, code, ScreenProc, 0, nullptr);
        });
    }
    unsigned State() {
        unsigned state = 0;
        Inside([&] { state = UiGetState(); });
        return state;
    }
    unsigned Errors() {
        std::vector<std::string> lines = LogLines();
        return (unsigned)std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& line) { return line.rfind("2:", 0) == 0; });
    }

    // The mission client's progress of the load: a map file the archive lacks, which gives the empty default map.
    uint32_t LoadMap(uint32_t connectFlags) {
        uint32_t started = 0;
        Inside([&] {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(0x12345, path);
            // The start point (100, 200) as the message's float bits.
            MissionCliMapLoad load = {path,
                                      1,
                                      MISSION_MAP_OUTPOST,
                                      std::bit_cast<uint32_t>(100.0f),
                                      std::bit_cast<uint32_t>(200.0f),
                                      0.5f,
                                      connectFlags,
                                      &started};
            FrameBroadcastMsg(UI_MSG_MAP_LOAD_PROGRESS, &load, nullptr);
        });
        return started;
    }
    // A loading screen that notes its finish, in place of the one there is.
    void NotingLoadingScreen() {
        Inside([&] {
            FrameDestroy(FrameGetChild(m_game, LOADING));
            FrameCreate(m_game, 0, LOADING, ScreenProc, 0, nullptr);
        });
    }

    FrameId m_game = 0;
    unsigned m_territory = IGc::account.territory;
};

TEST_F(UiGameTest, StartsWithThePregame) {
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    EXPECT_EQ(State(), (unsigned)UI_STATE_PREGAME_LOGIN);
}

TEST_F(UiGameTest, StateFollowsTheChildren) {
    struct Case {
        std::vector<unsigned> children;
        unsigned pregamePart;
        unsigned state;
    };
    const Case cases[] = {
        {{}, 0, UI_STATE_NONE},
        {{PREGAME}, UI_STATE_PREGAME_LOGIN, UI_STATE_PREGAME_LOGIN},
        {{PREGAME}, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, UI_STATE_PREGAME_CHAR_CREATE_PREPARE},
        {{PREGAME}, UI_STATE_GAME, UI_STATE_PREGAME}, // not a part of the pregame's
        {{PREGAME, ACCOUNT_EDIT}, UI_STATE_PREGAME_LOGIN, UI_STATE_ACCOUNT_EDIT},
        {{PREGAME, STORE}, 0, UI_STATE_STORE},
        {{PREGAME, CHAR_CREATE, STORE}, 0, UI_STATE_CHAR_CREATE},
        {{LOADING}, 0, UI_STATE_LOADING},
        {{LOADING, GAME_VIEW}, 0, UI_STATE_GAME},
    };
    for (const Case& c : cases) {
        s_pregamePart = c.pregamePart;
        Show(c.children);
        EXPECT_EQ(State(), c.state) << testing::PrintToString(c.children) << " pregame " << c.pregamePart;
    }
    // A screen being destroyed no longer counts.
    Show({LOADING});
    s_stateWhileDestroyed.clear();
    Inside([&] { FrameDestroy(FrameCreate(m_game, 0, GAME_VIEW, ScreenProc, 0, nullptr)); });
    EXPECT_EQ(s_stateWhileDestroyed, std::vector<unsigned>{UI_STATE_LOADING});
}

TEST_F(UiGameTest, LeavingTheGame) {
    Show({LOADING, GAME_VIEW});
    Broadcast(UI_MSG_GAME_LEAVE, {0, 1});
    EXPECT_EQ(State(), (unsigned)UI_STATE_GAME);
    Broadcast(UI_MSG_GAME_LEAVE, {1, 1});
    EXPECT_EQ(State(), (unsigned)UI_STATE_GAME_LEAVING);
    Broadcast(UI_MSG_MAP_LOAD_START, {1, 0, 1}); // a new map load forgets it
    Broadcast(UI_MSG_PLAYER_CHANGED, {});
    EXPECT_EQ(State(), (unsigned)UI_STATE_GAME);
}

// The loading screen replaces every screen; the game view joins it and finishes it, and remembers the district.
TEST_F(UiGameTest, MapLoadShowsTheLoadingScreenThenTheGameView) {
    Broadcast(UI_MSG_MAP_LOAD_START, {1, 0, 1});
    EXPECT_EQ(Errors(), 1u); // the harness's content has no "Loading" form
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{LOADING});
    EXPECT_EQ(State(), (unsigned)UI_STATE_LOADING);
    NotingLoadingScreen();
    Inside([&] {
        MissionCliContextGet()->districtRegion = 3;
        IGc::account.territory = 2;
    });
    uint32_t started = LoadMap(0);
    Inside([&] {
        EXPECT_TRUE(MapIsCreated());
        EXPECT_TRUE(IAgentView::s_av);
    });
    EXPECT_EQ(started, 1u);
    EXPECT_EQ(Errors(), 2u); // the missing file, and the default map in its place; the start point has ground
    // Screens that came up meanwhile give way to the game view; the loading screen stays until it fades.
    Inside([&] {
        for (unsigned code : {1u, 3u, 17u})
            FrameCreate(m_game, 0, code, ScreenProc, 0, nullptr);
    });
    Broadcast(UI_MSG_AGENT_INIT_REPORTING, {0, 0, 0, 0, 0});
    Broadcast(UI_MSG_AGENT_INIT_REPORTING, {0, 0, 0, 0, 0}); // the view exists: nothing
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{LOADING, GAME_VIEW}));
    EXPECT_EQ(s_finished, 1u);
    EXPECT_EQ(State(), (unsigned)UI_STATE_GAME);
    Inside([&] {
        // Under the fading loading screen.
        EXPECT_EQ(IFrame::Lookup(FrameGetChild(m_game, GAME_VIEW))->relation.layer, -1);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 3u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE2), 2u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE2), 2u);
    });
    EXPECT_EQ(Errors(), 0u);
    // The frame's end ends the map's agent views and the map.
    Inside([&] { FrameDestroy(m_game); });
    Inside([] {
        EXPECT_FALSE(IAgentView::s_av);
        EXPECT_FALSE(MapIsCreated());
    });
}

// The load's progress drops the loading screen's armed download mode (no more per-update messages) for background
// downloads, fades the sounds out over 500 ms and gathers the start view once with synchronous textures, then
// asynchronous ones again.
std::vector<unsigned> s_soundFades;
std::vector<bool> s_syncTextures;
TEST_F(UiGameTest, MapLoadProgressQuietensTheGame) {
    auto hearsUpdates = [&] {
        bool registered = false;
        Inside([&] {
            IFrame::MsgPart& part = IFrame::Lookup(m_game)->msg;
            for (IFrame::RegNode* node = part.registrations.Head(); node; node = part.registrations.Next(node))
                registered |= node->id == FRAME_MSG_UPDATE;
        });
        return registered;
    };
    Broadcast(UI_MSG_MAP_LOAD_START, {1, 0, 1});
    EXPECT_TRUE(hearsUpdates());
    s_soundFades.clear();
    s_syncTextures.clear();
    Inside([] {
        SndSetStopAllObserverForTest([](unsigned ms) { s_soundFades.push_back(ms); });
        ModelSetSyncTexturesObserverForTest([](bool on) { s_syncTextures.push_back(on); });
    });
    EXPECT_EQ(LoadMap(0), 1u);
    Inside([] {
        SndSetStopAllObserverForTest(nullptr);
        ModelSetSyncTexturesObserverForTest(nullptr);
    });
    EXPECT_FALSE(hearsUpdates());
    Steps(3); // the armed mode would have come on the second
    Inside([] { EXPECT_EQ(DownloadGetModeForTest(), 4u); });
    EXPECT_EQ(s_soundFades, std::vector<unsigned>{500});
    EXPECT_EQ(s_syncTextures, (std::vector<bool>{true, false}));
}

// Messages out of order or out of range: one error line each, the player's screen kept, nothing stored.
TEST_F(UiGameTest, ServerOrderAndRangeFaultsAreLogged) {
    Inside([] {
        MissionCliContextGet()->districtRegion = 18;
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, 4);
    });
    Broadcast(UI_MSG_PLAYER_CHANGED, {}); // no loading screen; the district out of range
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{GAME_VIEW});
    EXPECT_EQ(Errors(), 2u);
    Broadcast(UI_MSG_PLAYER_CHANGED, {}); // the view exists
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{GAME_VIEW});
    EXPECT_EQ(Errors(), 1u);
    Inside([] {
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 4u);
        MissionCliContextGet()->districtRegion = 0;
        IGc::account.territory = 7;
    });
    // Ends the view (its leave sound, which the harness lacks) and shows the loading screen (no "Loading" form).
    Broadcast(UI_MSG_MAP_LOAD_START, {1, 0, 1});
    EXPECT_EQ(Errors(), 2u);
    Broadcast(UI_MSG_PLAYER_CHANGED, {});
    EXPECT_EQ(Errors(), 1u);
    Inside([] { EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 4u); });
}

// The same through the loopback peer and the mission and character clients' handlers: map information with a
// district region out of range, and the player's control of the character with no loading screen. The game view
// still comes, logged, and the district is not remembered.
TEST_F(UiGameTest, ServerFaultsThroughThePeerKeepThePlayerInTheGame) {
    constexpr uint32_t PLAYER = 3;
    constexpr AgentId AGENT = 9;
    Inside([] { PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, 4); });
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    std::optional<AgTestKit> kit; // after the feed: gone while the client still runs
    Inside([&] {
        kit.emplace(PropContextGet());
        AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
    });
    std::vector<PeerValue> player = PeerWords({PLAYER, AGENT, 0, 0, 0, 0});
    player.push_back(PeerText(u"Hero"));
    IAgent::CreateFields fields = AgTestKit::Standing(AGENT, CHAR_AGENT_DEF, 100, 100);
    fields.defData = 0x30000000 | PLAYER;
    // 408: player, mission, map kind, district, district region 18, observing; 34: the agent's control (flags 3).
    std::vector<PeerStep> steps = {PeerSend(408, PeerWords({PLAYER, 1, MISSION_MAP_OUTPOST, 2, 18, 0})),
                                   PeerExpect(145), PeerSend(88, player), AgPeerCreate(fields),
                                   PeerSend(34, PeerWords({AGENT, 3}))};
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(steps.size() + 2)) << feed.Error();
    Step();
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{GAME_VIEW});
    // Both faults come with the control message (34), of whose handling the connection logs the first Error line.
    std::vector<std::string> log = LogLines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("2:", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.find("while there was no load screen") != std::string::npos;
                            }),
              1);
    Inside([] { EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 4u); });
    EXPECT_TRUE(feed.Finish()) << feed.Error();
}

// A map that starts with a cinematic keeps the loading screen up until the cinematic starts.
TEST_F(UiGameTest, CinematicEndsTheLoadingScreen) {
    Broadcast(UI_MSG_MAP_LOAD_START, {1, 0, 1});
    NotingLoadingScreen();
    EXPECT_EQ(LoadMap(1), 1u);
    Inside([] {
        MissionCliContextGet()->districtRegion = 0;
        IGc::account.territory = 0;
    });
    Errors();
    Broadcast(UI_MSG_PLAYER_CHANGED, {});
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{LOADING, GAME_VIEW}));
    EXPECT_EQ(s_finished, 0u);
    Broadcast(UI_MSG_CINEMATIC_START, {});
    EXPECT_EQ(s_finished, 1u);
    EXPECT_EQ(Errors(), 0u);
}

// A server's notice shows in a box of its own, which its button closes.
TEST_F(UiGameTest, ServerNoticeShowsUntilItsButton) {
    std::u16string shown;
    FrameId button = 0;
    Inside([&] {
        const CodedString* text = TextEncodeId(500);
        FrameBroadcastMsg(UI_MSG_SERVER_DIALOG, &text, nullptr);
        FrameId box = FrameGetChild(m_game, SERVER_DIALOG);
        ASSERT_TRUE(box);
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(box, DLG_MSG_CHILD_TEXT), &coded);
        shown = coded.Count() ? coded.Ptr() : u"";
        EXPECT_EQ(shown, std::u16string(text));
        button = FrameGetChild(box, DLG_MSG_CHILD_BTN_5);
    });
    ASSERT_TRUE(button);
    Click(button);
    Inside([&] { EXPECT_FALSE(FrameGetChild(m_game, SERVER_DIALOG)); });
}

enum : unsigned {
    CONCISE_OFFER = 7,
    CREATION_WAIT = 8,
    RECONNECT = 9,
    RECONNECT_LOGIN = 10,
    TRAVEL_WAIT = 13,
    ACCOUNT_NOTICE = 14,
    PARTY_MESSAGE = 12,
    MAP_ERROR = 16,
    NOTICE = 17,
};

class UiGameTravelTest : public UiGameTest {
protected:
    // Requests wait for a network client the harness does not start.
    ~UiGameTravelTest() override {
        Inside([] { GcTransDestroyAll(); });
    }
    bool Enabled(unsigned code) {
        bool enabled = false;
        Inside([&] { enabled = FrameIsEnabled(FrameGetChild(m_game, code)) != 0; });
        return enabled;
    }
    void Notify(unsigned code, unsigned notification, const void* data = nullptr) {
        Inside([&] { FrameNotify(FrameGetChild(m_game, code), notification, (void*)data, nullptr); });
    }
    MissionCliRequest Request() {
        MissionCliRequest request = {};
        Inside([&] { request = MissionCliContextGet()->request; });
        return request;
    }
};

// Outside a game, as an observer and from a PvP map a travel asks the authentication server for a game, behind the
// wait dialog; inside a game the game server is asked and nothing waits.
TEST_F(UiGameTravelTest, TravelAsksForAGameUnlessInOne) {
    struct Case {
        uint32_t playerFlags, gameFlags;
        bool waits;
    };
    const Case cases[] = {
        {0, 0, true},
        {PLAYER_FLAG_CONNECTED, 0, false},
        {PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER, 0, true},
        {PLAYER_FLAG_CONNECTED, MISSION_GAME_FLAG_PVP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playerFlags << " " << c.gameFlags);
        Show({PREGAME});
        Inside([&] {
            MissionCliContext* context = MissionCliContextGet();
            context->playerFlags = c.playerFlags;
            context->gameFlags = c.gameFlags;
            context->request = {};
        });
        FrameId menu = 0; // an open pop-up menu, which a travel from the pregame closes
        Inside([&] { menu = FrameCreate(0, FRAME_STYLE_EPHEMERAL, 0, FrameDefProc, 0, nullptr); });
        Broadcast(UI_MSG_TRAVEL, {1, 2, 3, 1}); // map 1, territory 2, language 3, district 1
        Inside([&] { EXPECT_FALSE(FrameIsValid(menu)); });
        EXPECT_EQ(Children(m_game),
                  c.waits ? (std::vector<unsigned>{PREGAME, TRAVEL_WAIT}) : std::vector<unsigned>{PREGAME});
        EXPECT_EQ(Enabled(PREGAME), !c.waits);
        MissionCliRequest request = Request();
        if (!c.waits) {
            EXPECT_EQ(request.kind, 0u);
            continue;
        }
        EXPECT_EQ(request.kind, 3u); // a redirect
        EXPECT_EQ(request.map, 1u);
        EXPECT_EQ(request.territory, 2);
        EXPECT_EQ(request.district, 1u);
        EXPECT_EQ(request.districtRegion, 3);
        // Cancelling the wait gives the screens back.
        Notify(TRAVEL_WAIT, 8);
        EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
        EXPECT_TRUE(Enabled(PREGAME));
    }
}

// Inside a game the travels are the game server's, on the wire: a map with its territory, district and language
// (177), a guild hall (176), the way back (178). The entry (145) carried the languages the interface chose.
TEST_F(UiGameTravelTest, TravelsInAGameGoToTheGameServer) {
    Inside([] {
        UiLanguageSet(2, 0);
        UiLanguageSet(3, 1);
    });
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    // 408: player, mission, map kind, district, district region, observing.
    std::vector<PeerStep> steps = {PeerSend(408, PeerWords({3, 5, MISSION_MAP_OUTPOST, 2, 1, 0})), PeerExpect(145),
                                   PeerExpect(177), PeerExpect(176), PeerExpect(178)};
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(2)) << feed.Error();
    Inside([] { ASSERT_TRUE(MissionCliIsConnected()); });
    Broadcast(UI_MSG_TRAVEL, {12, 2, 3, 1}); // map 12, territory 2, language 3, district 1
    Broadcast(UI_MSG_TRAVEL_GUILD_HALL, {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D});
    Broadcast(UI_MSG_TRAVEL_RETURN, {});
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME}); // nothing waits
    std::map<uint32_t, std::vector<PeerValue>> sent;
    for (const PeerMsg& msg : feed.Received())
        sent[msg.id] = msg.fields;
    EXPECT_EQ(sent[145], PeerWords({2, 3}));
    EXPECT_EQ(sent[177], PeerWords({12, 2, 1, 3, 1}));
    std::vector<uint8_t> key(16);
    for (unsigned i = 0; i < 16; ++i)
        key[i] = (uint8_t)(i + 1);
    EXPECT_EQ(sent[176], (std::vector<PeerValue>{PeerBytes(key), PeerWord(1)}));
    EXPECT_EQ(sent[178], PeerWords({1}));
}

// A connection to the outpost the player stands in tells the screens that the map is the same one; another map,
// another instance, or no map made yet, is a new one.
TEST_F(UiGameTravelTest, TheSameOutpostIsTheSameMap) {
    UiMsgRecorder recorder(0, {});
    Inside([&] {
        recorder.Listen(UI_MSG_MAP_LOAD_START, 3);
        MissionCliContextGet()->missionId = 4;
    });
    const uint8_t key[24] = {};
    auto connect = [&](uint32_t map, uint32_t instance) {
        Inside([&] {
            MissionCliConnectGame(1, map, instance, key, 0, 0, 0);
            MissionCliCancelGameConnect();
        });
    };
    connect(4, 1);
    ASSERT_EQ(LoadMap(0), 1u);
    for (uint32_t map : {4, 5})
        connect(map, 1);
    connect(4, 0);
    std::vector<UiMsgRecorder::Record> expected = {{UI_MSG_MAP_LOAD_START, {4, 0, 0}},
                                                   {UI_MSG_MAP_LOAD_START, {4, 1, 0}},
                                                   {UI_MSG_MAP_LOAD_START, {5, 0, 0}},
                                                   {UI_MSG_MAP_LOAD_START, {4, 0, 0}}};
    EXPECT_EQ(recorder.records, expected);
}

TEST_F(UiGameTravelTest, CurrentMapWithoutAMapDoesNothing) {
    Inside([] { MissionCliContextGet()->missionId = MISSIONS; });
    Broadcast(UI_MSG_TRAVEL_CURRENT_MAP, {});
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    EXPECT_EQ(Request().kind, 0u);
}

// The end of a map load: nothing more on success, the reconnect offer for a lost server with a saved game, the
// account notice, or an error box whose retry asks again.
TEST_F(UiGameTravelTest, MapLoadEnd) {
    const uint8_t id[16] = {1, 2, 3};
    struct Case {
        uint32_t result;
        bool saved;
        std::vector<unsigned> children;
    };
    const Case cases[] = {
        {0, false, {PREGAME}},
        {5, true, {PREGAME, RECONNECT}},
        {187, false, {PREGAME, MAP_ERROR}},
        {106, false, {PREGAME, ACCOUNT_EDIT, ACCOUNT_NOTICE}},
        {42, false, {PREGAME, MAP_ERROR}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Show({PREGAME, TRAVEL_WAIT});
        Inside([&] {
            MissionCliSetCharacter(id);
            MissionCliContext* context = MissionCliContextGet();
            context->connection = {0x01020304, 9, c.saved ? 1u : 0u, {7}, 11, 0, 12};
            MissionCliWriteReconnectRecord();
        });
        Broadcast(UI_MSG_MAP_LOAD_END, {c.result, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(Children(m_game), c.children);
    }
    // The error box names the game server the payload carries, its record read whole.
    Show({PREGAME, TRAVEL_WAIT});
    Errors(); // the lines so far
    IoAddress server = {};
    IoAddrFromString(&server, u"10.0.0.2:6112", 0);
    std::vector<uint32_t> words(8);
    words[0] = 19; // the game is full
    memcpy(&words[1], &server, sizeof server);
    words[7] = 1; // the flag word
    Broadcast(UI_MSG_MAP_LOAD_END, words);
    Inside([&] {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(FrameGetChild(m_game, MAP_ERROR), 0), DLG_MSG_CHILD_TEXT),
                              &coded);
        ASSERT_TRUE(coded.Count());
        EXPECT_NE(std::u16string(coded.Ptr()).find(u"10.0.0.2:6112"), std::u16string::npos);
    });
    EXPECT_EQ(Errors(), 0u);
    // The error box's retry asks again behind the wait dialog.
    Inside([] { MissionCliContextGet()->request = {}; });
    Notify(MAP_ERROR, 8);
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, MAP_ERROR, TRAVEL_WAIT}));
}

// A return to the pregame ends the map and shows character selection of the same login; a lost server with a saved
// game offers it instead, and a reason other than 0 and 1 is shown over the pregame.
TEST_F(UiGameTravelTest, ReturnToPregame) {
    const uint8_t id[16] = {1, 2, 3};
    struct Case {
        uint32_t reason;
        bool saved;
        std::vector<unsigned> children;
    };
    const Case cases[] = {
        {0, true, {PREGAME}},
        {7, true, {RECONNECT}},
        {7, false, {PREGAME, NOTICE}},
        {31, false, {PREGAME, NOTICE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Show({GAME_VIEW});
        ASSERT_EQ(LoadMap(0), 1u);
        Inside([&] {
            MissionCliSetCharacter(id);
            MissionCliContextGet()->connection = {0x01020304, 9, c.saved ? 1u : 0u, {7}, 11, 0, 12};
            MissionCliWriteReconnectRecord();
        });
        Broadcast(UI_MSG_RETURN_TO_PREGAME, {c.reason});
        EXPECT_EQ(Children(m_game), c.children);
        // The same login, not the login screen: its character selection, which for this account without characters
        // goes on at once to the choice before creation.
        if (c.children[0] == PREGAME) {
            EXPECT_EQ(State(), (unsigned)UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
        }
        Inside([] { EXPECT_FALSE(MapIsCreated()); });
        // Back at the pregame, the downloads go back to the content's manifests one update after it shows.
        Steps(3);
        if (c.children[0] == PREGAME) Inside([] { EXPECT_EQ(DownloadGetModeForTest(), 1u); });
    }
}

// A return after the player asked to log out shows the login screen; its downloads, too, go back to the manifests.
TEST_F(UiGameTravelTest, ReturnAfterLogoutShowsTheLogin) {
    Show({GAME_VIEW});
    ASSERT_EQ(LoadMap(0), 1u);
    Inside([] { EXPECT_EQ(DownloadGetModeForTest(), 4u); });
    Broadcast(UI_MSG_GAME_LEAVE, {1, 0});
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {0});
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    EXPECT_EQ(State(), (unsigned)UI_STATE_PREGAME_LOGIN);
    Steps(3);
    Inside([] { EXPECT_EQ(DownloadGetModeForTest(), 1u); });
}

// A game server lost in play without a saved game: back at character selection, the box tells the lost connection's
// own text and names the game server that went away.
TEST_F(UiGameTravelTest, LostGameNamesItsServer) {
    Show({GAME_VIEW});
    ASSERT_EQ(LoadMap(0), 1u);
    IoAddress server = {};
    IoAddrFromString(&server, u"10.0.0.2:6112", 0);
    Inside([&] {
        MissionCliDeleteReconnectRecord();
        MissionCliContextGet()->connection = {};
        memcpy(MissionCliContextGet()->connection.key, &server, sizeof server);
    });
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {7});
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, NOTICE}));
    Inside([&] {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(FrameGetChild(m_game, NOTICE), 0), DLG_MSG_CHILD_TEXT),
                              &coded);
        ASSERT_TRUE(coded.Count());
        const CodedString* named =
            TextEncode(1241, 10, TextEncodeId(1257), 11, TextEncode(8, 7, u"10.0.0.2:6112", 0), 0); // a literal
        EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncode(1240, 10, named, 8, u"007", 0)));
    });
}

// The skill icons the map names load ahead while the game UI lives; a return to the pregame keeps at most 100 idle
// ones and drops the district counts that were never answered.
TEST_F(UiGameTravelTest, ReturnTrimsTheIconsAndForgetsOldDistrictCounts) {
    using Controls::SkillImage::s_iconTextureCache;
    std::vector<uint32_t> icons;
    for (uint32_t id = 0; id < 150; ++id)
        icons.push_back(0x70000 + id);
    Inside([&] {
        ASSERT_TRUE(s_iconTextureCache);
        const struct {
            uint32_t count;
            const uint32_t* ids;
        } list = {(uint32_t)icons.size(), icons.data()};
        FrameBroadcastMsg(UI_MSG_MAP_FILE_LIST, &list, nullptr);
        EXPECT_EQ(s_iconTextureCache->m_textureCount, 150u);
        DistrictCounts::Query(1, 0);
        EXPECT_NE(DistrictCounts::GetStatus(1, 0), (unsigned)DISTRICT_COUNTS_NONE);
    });
    Show({GAME_VIEW});
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {0});
    Inside([&] {
        EXPECT_EQ(s_iconTextureCache->m_textureCount, 100u);
        EXPECT_EQ(DistrictCounts::GetStatus(1, 0), (unsigned)DISTRICT_COUNTS_NONE);
    });
}

// The start-up record's e-mail is the account's address for the mission client and the crash reporter from the
// start; a login's account name replaces it.
class UiGameAddressTest : public UiHarness {};
TEST_F(UiGameAddressTest, StartUpAddressGoesToTheMissionClientAndTheCrashReporter) {
    std::u16string(u"start@example.org").copy(info.email, MAIN_EMAIL_CHARS - 1);
    ASSERT_TRUE(Start());
    Inside([] { EXPECT_EQ(std::u16string(MissionCliGetAccountEmail()), u"start@example.org"); });
    EXPECT_EQ(bugReportSender, u"start@example.org");
}

// A creation screen that answers the game frame's queries: busy while it is being cancelled.
uint32_t s_creationBusy;
unsigned CreationProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: FrameRegisterMsg(hdr->frameId, UI_MSG_CHAR_CREATE_QUERY_BUSY); break;
    case UI_MSG_CHAR_CREATE_QUERY_BUSY: *(uint32_t*)result = s_creationBusy; return 1;
    }
    return FrameDefProc(hdr, data, result);
}

// A return while creation is being cancelled ends only creation; the pregame goes back to its screen.
TEST_F(UiGameTravelTest, ReturnWhileCreationIsBusyEndsOnlyCreation) {
    s_creationBusy = 1;
    Inside([&] {
        FrameCreate(m_game, 0, CHAR_CREATE, CreationProc, 0, nullptr);
        MissionCliContextGet()->gameFlags = 0;
    });
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {0});
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    EXPECT_EQ(State(), (unsigned)UI_STATE_PREGAME_LOGIN); // the same pregame, back from its creation screen
}

// The party's notice shows its text and offers the last travel again: travel asks for it once more behind the wait
// dialog, cancel shows the districts again. A notice without a text shows nothing.
TEST_F(UiGameTravelTest, PartyMessageOffersTheLastTravelAgain) {
    UiMsgRecorder recorder(0, {});
    Inside([&] { recorder.Listen(UI_MSG_DISTRICT_REFRESH, 0); });
    struct Payload {
        uint32_t index;
        const CodedString* text;
    };
    Inside([&] {
        const Payload none = {2, nullptr};
        FrameBroadcastMsg(UI_MSG_PARTY_MESSAGE_BOX, &none, nullptr);
    });
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    Broadcast(UI_MSG_TRAVEL, {1, 2, 3, 1}); // map 1, territory 2, language 3, district 1
    struct Case {
        unsigned button;
        uint32_t map;
        std::vector<unsigned> children;
        size_t refreshes;
    };
    const Case cases[] = {
        {DLG_MSG_CHILD_BTN_6, 1, {PREGAME, TRAVEL_WAIT}, 0},
        {DLG_MSG_CHILD_BTN_4, 0, {PREGAME}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        FrameId button = 0;
        Inside([&] {
            if (FrameId wait = FrameGetChild(m_game, TRAVEL_WAIT)) FrameDestroy(wait);
            MissionCliContextGet()->request = {};
            const Payload notice = {2, TextEncodeId(500)};
            FrameBroadcastMsg(UI_MSG_PARTY_MESSAGE_BOX, &notice, nullptr);
            FrameId box = FrameGetChild(m_game, PARTY_MESSAGE);
            ASSERT_TRUE(box);
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(box, DLG_MSG_CHILD_TEXT), &coded);
            EXPECT_EQ(std::u16string(coded.Count() ? coded.Ptr() : u""), std::u16string(notice.text));
            button = FrameGetChild(box, c.button);
        });
        ASSERT_TRUE(button);
        Click(button);
        MissionCliRequest request = Request();
        EXPECT_EQ(request.map, c.map);
        if (c.map) {
            EXPECT_EQ(request.territory, 2);
            EXPECT_EQ(request.districtRegion, 3);
            EXPECT_EQ(request.district, 1u);
        }
        EXPECT_EQ(Children(m_game), c.children);
        EXPECT_EQ(recorder.records.size(), c.refreshes);
    }
}

// The saved game on the road: the map's readiness (397) writes the reconnect record, a connection lost under it keeps
// it and the game screen offers it; yes connects again from what the record holds.
TEST_F(UiGameTravelTest, LostGameIsOfferedFromItsRecord) {
    const uint8_t id[16] = {4, 5, 6};
    const MissionCliConnection connection = {0x0A0B0C0D, 5, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A}, 11, 0, 12};
    Inside([&] {
        MissionCliSetCharacter(id);
        MissionCliContextGet()->connection = connection;
    });
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    // 408: player, mission, map kind, district, district region, observing; the frame-rate query shows 397 handled.
    std::vector<PeerStep> steps = {PeerSend(408, PeerWords({3, 5, MISSION_MAP_GAME, 2, 1, 0})),
                                   PeerExpect(145),
                                   PeerSend(397),
                                   PeerSend(GAME_SMSG_FRAME_RATE),
                                   PeerExpect(GAME_CMSG_FRAME_RATE),
                                   PeerReset()};
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(steps.size())) << feed.Error();
    FrameId offer = 0;
    ASSERT_TRUE(feed.PumpUntil([&] {
        Inside([&] { offer = FrameGetChild(m_game, RECONNECT); });
        return offer != 0;
    }));
    std::vector<uint8_t> record;
    Inside([&] {
        HFile file = FileOpenId(MISSION_RECONNECT_FILE_ID, FILE_OPEN_READ, nullptr);
        ASSERT_TRUE(file);
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        record.assign(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
    });
    ASSERT_EQ(record.size(), MISSION_RECONNECT_BYTES);
    EXPECT_EQ(ReadLe32(&record[5]), connection.server);
    EXPECT_EQ(ReadLe32(&record[9]), connection.map);
    EXPECT_EQ(ReadLe32(&record[13]), 1u);
    EXPECT_EQ(std::vector<uint8_t>(&record[17], &record[41]),
              std::vector<uint8_t>(connection.key, connection.key + 24));
    EXPECT_EQ(std::vector<uint8_t>(&record[49], &record[65]), std::vector<uint8_t>(id, id + 16));
    Inside([&] {
        MissionCliContextGet()->connection = {};
        FrameNotify(offer, UI_RECONNECT_YES, nullptr, nullptr);
        const MissionCliConnection& again = MissionCliContextGet()->connection;
        EXPECT_EQ(again.server, connection.server);
        EXPECT_EQ(again.map, connection.map);
        EXPECT_EQ(again.instanceFlag, 1u);
        EXPECT_EQ(std::memcmp(again.key, connection.key, 24), 0);
        EXPECT_EQ(again.connectValue, connection.connectValue);
        EXPECT_TRUE(FrameGetChild(m_game, LOADING));
        MissionCliCancelGameConnect();
    });
}

// A pregame that notes the messages the game screen sends it.
std::vector<std::pair<unsigned, uintptr_t>> s_pregameMsgs;
unsigned NotingPregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == PREGAME_MSG_SHOW_SCREEN || hdr->msgId == PREGAME_MSG_REFRESH_SELECTION)
        s_pregameMsgs.emplace_back(hdr->msgId, (uintptr_t)data);
    return FrameDefProc(hdr, data, result);
}

// The pregame's store request hides it and stops its rendering under the store; the store's close gives it back and
// has it refresh the character selection.
TEST_F(UiGameTravelTest, StoreOverThePregame) {
    s_pregameMsgs.clear();
    FrameId pregame = 0;
    Inside([&] {
        FrameDestroyChildren(m_game);
        pregame = FrameCreate(m_game, 0, PREGAME, NotingPregameProc, 0, nullptr);
    });
    StoreCreateParam param = {0, 0, 0};
    Notify(PREGAME, 11, &param);
    auto rendering = [&] {
        bool on = false;
        Inside([&] { on = !IFrame::Lookup(pregame)->state.Test(FRAME_STATE_NO_RENDER_MSG); });
        return on;
    };
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, STORE}));
    EXPECT_EQ(State(), (unsigned)UI_STATE_STORE);
    EXPECT_FALSE(rendering());
    EXPECT_EQ(s_pregameMsgs, (std::vector<std::pair<unsigned, uintptr_t>>{{PREGAME_MSG_SHOW_SCREEN, 0}}));
    Inside([&] { EXPECT_TRUE(FrameTestStyles(FrameGetChild(m_game, STORE), 0x40)); });
    s_pregameMsgs.clear();
    Notify(STORE, 7);
    EXPECT_TRUE(rendering());
    EXPECT_EQ(s_pregameMsgs, (std::vector<std::pair<unsigned, uintptr_t>>{{PREGAME_MSG_SHOW_SCREEN, 1},
                                                                          {PREGAME_MSG_REFRESH_SELECTION, 0}}));
    Inside([&] { FrameDestroy(FrameGetChild(m_game, STORE)); });
}

// The playing character's summary as the realm stores it with the account's character list, through the real
// network client.
class UiGameSummaryTest : public UiHarness {
protected:
    void SetUp() override {
        m_realm->AddAccount(ACCOUNT, u"secret", {u"Hero"});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(m_realm));
        m_portal.SetHandler(PeerRealmPortal(m_realm));
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        ASSERT_TRUE(Start());
        m_game = Find(u"Game");
        ASSERT_TRUE(m_game);
        m_client = std::make_unique<CGcTestClient>(m_peer.Port(), m_context, WORKER);
        Inside([] { NetGameClientPortalLogin(ACCOUNT, u"secret", u"Hero"); });
        ASSERT_TRUE(m_client->PumpUntil([&] {
            bool session = false;
            Inside([&] { session = NetGameClientHasSession(); });
            return session;
        }));
    }
    void TearDown() override {
        m_client.reset();
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    }
    PeerCharacter Hero() {
        PeerAccount account;
        EXPECT_TRUE(m_realm->FindAccount(ACCOUNT, &account));
        return account.characters.at(0);
    }
    size_t Stores() {
        std::vector<PeerExchange> log = m_realm->AuthLog();
        return (size_t)std::count_if(log.begin(), log.end(), [](const PeerExchange& e) { return e.request.id == 9; });
    }
    // Once the realm has had that many stores: exactly that many (they arrive in order), and the last one's map and
    // tag.
    void ExpectStored(size_t stores, uint32_t map, uint32_t tag) {
        ASSERT_TRUE(m_client->PumpUntil([&] { return Stores() >= stores; }));
        EXPECT_EQ(Stores(), stores);
        std::vector<uint8_t> bytes = Hero().summary;
        Inside([&] {
            UiChSummary summary;
            UiChSummaryInit(&summary);
            ASSERT_TRUE(UiChSummaryDecode(&summary, (unsigned)bytes.size(), bytes.data(), nullptr));
            EXPECT_EQ(summary.mapId, map);
            EXPECT_EQ(summary.mapTag, tag);
            summary.equipment.Free();
        });
    }

    static constexpr const char16_t* ACCOUNT = u"player@example.org";
    std::shared_ptr<CPeerRealm> m_realm = std::make_shared<CPeerRealm>();
    CPeer m_peer;
    CPeerPortal m_portal;
    std::unique_ptr<CGcTestClient> m_client;
    FrameId m_game = 0;
};

// Stored on the server's mission state and on leaving the game, each time only when it changed: a game map's place
// is not the character's, and creation keeps its character.
TEST_F(UiGameSummaryTest, StoredWhenItChanges) {
    std::vector<uint32_t> outposts; // maps whose mission type keeps the place
    Inside([&] {
        for (uint32_t m = 1; m < MISSIONS && outposts.size() < 2; ++m) {
            const MissionClientData* data = ConstMissionGetClientData(m);
            if (data->type && data->type != 4 && !(data->flags & 0x400)) outposts.push_back(m);
        }
    });
    ASSERT_EQ(outposts.size(), 2u);
    Broadcast(UI_MSG_MISSION_STATE, {outposts[0], 0, 0x1234}); // no character in play
    HComposite player = nullptr;
    const std::vector<uint8_t> id = Hero().id;
    Inside([&] {
        MissionCliSetCharacter(id.data());
        MissionCliSetCharacterName(u"Hero");
        player = CompositeCreatePlayer(0, 0, 0, {0, 0, 0}, nullptr, nullptr);
        CompositeSetCurrent(player);
    });
    Broadcast(UI_MSG_MISSION_STATE, {outposts[0], 0, 0x1234});
    ExpectStored(1, outposts[0], 0x1234);
    Broadcast(UI_MSG_MISSION_STATE, {outposts[0], 0, 0x1234}); // the same
    Broadcast(UI_MSG_MISSION_STATE, {outposts[0], 0, 0x1235});
    ExpectStored(2, outposts[0], 0x1235);

    // Left from a game map of another mission: its place does not count, so nothing changed.
    Inside([&] {
        MissionCliContextGet()->missionId = outposts[1];
        MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
        MissionCliContextGet()->summaryValue = 0x77;
    });
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {0});
    // Left from its outpost while creation has the character: nothing.
    s_creationBusy = 1;
    Inside([&] {
        FrameCreate(m_game, 0, CHAR_CREATE, CreationProc, 0, nullptr);
        MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
        CompositeSetCurrent(player); // each leave lets it go
    });
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {0});
    s_creationBusy = 0;
    // Left from the outpost: its place, with the mission client's tag.
    Inside([&] { CompositeSetCurrent(player); });
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {0});
    ExpectStored(3, outposts[1], 0x77);
    EXPECT_EQ(std::u16string(Hero().name), u"Hero");
    Inside([&] {
        CompositeSetCurrent(nullptr);
        HandleClose(player);
    });
}

// What character selection hands on: the character becomes the mission client's and its summary names where it
// enters. Outside a game each request is the authentication server's, behind the wait dialog.
TEST_F(UiGameTravelTest, PlayTravelsToTheSummarysMap) {
    struct Case {
        const char* name;
        uint32_t map;
        uint32_t location; // first word of the summary's location
        bool resetMap;
        unsigned summaryBytes; // 0: the packed summary's
        uint32_t kind, travelMap;
        int32_t territory;
        unsigned errors;
    };
    const Case cases[] = {
        {"the summary's map in the player's territory", 8, 0, false, 0, 3, 8, 2, 0},
        {"resetmap", 8, 0, true, 0, 3, 0, -3, 0},
        {"a map of mission type 21", 12, 0, false, 0, 3, 0, -3, 0},
        {"a map out of range: map 0 in the territory", 900, 0, false, 0, 3, 0, 2, 1},
        {"a location: its guild hall", 8, 0x51, false, 0, 2, 0, 0, 0},
        {"a summary that does not decode", 8, 0, false, 5, 3, 0, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show({PREGAME});
        UiChPlayRequest play = {{9, 8, 7}, u"Ayla", 0, {}, 2};
        Inside([&] {
            MissionCliCharSummary summary = {};
            summary.v23 = c.map;
            summary.v2 = c.location;
            TArray<uint8_t> bytes;
            MissionCliCharSummaryPack(summary, &bytes);
            memcpy(play.summary, bytes.Ptr(), bytes.Count());
            play.summaryBytes = c.summaryBytes ? c.summaryBytes : bytes.Count();
            ParamSetFlag(PARAM_RESETMAP, c.resetMap);
            MissionCliContext* context = MissionCliContextGet();
            context->playerFlags = 0;
            context->request = {};
            IGc::account.homeTerritory = IGc::account.territory = 2;
            PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE2, 2);
        });
        Errors();
        Notify(PREGAME, 13, &play);
        Inside([] { ParamSetFlag(PARAM_RESETMAP, 0); });
        EXPECT_EQ(Errors(), c.errors);
        EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, TRAVEL_WAIT}));
        EXPECT_FALSE(Enabled(PREGAME));
        MissionCliRequest request = Request();
        EXPECT_EQ(request.kind, c.kind);
        if (c.kind == 2) {
            EXPECT_EQ(request.key[0], 0x51);
        } else {
            EXPECT_EQ(request.map, c.travelMap);
            EXPECT_EQ(request.territory, c.territory);
            EXPECT_EQ(request.district, 0u);
        }
        Inside([] {
            EXPECT_EQ(MissionCliGetCharacterId()[0], 9);
            EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Ayla");
        });
    }
}

// The PvP/PvE choice asks for creation's map behind its own wait dialog, whose cancel gives the screens back.
TEST_F(UiGameTravelTest, CreationRequestWaitsForItsMap) {
    Show({PREGAME});
    Inside([] { MissionCliContextGet()->request = {}; });
    Notify(PREGAME, 15, (const void*)1); // the PvP card
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, CREATION_WAIT}));
    EXPECT_FALSE(Enabled(PREGAME));
    MissionCliRequest request = Request();
    EXPECT_EQ(request.kind, 1u);
    EXPECT_EQ(request.defaultMapFlag, 1u);
    Notify(CREATION_WAIT, 8);
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    EXPECT_TRUE(Enabled(PREGAME));
    Inside([] { EXPECT_TRUE(MissionCliGetGameFlags() & MISSION_GAME_FLAG_REQUEST_CANCELLED); });
}

// The map's readiness brings creation over the pregame, once; a ready of the server nobody asked for is ignored.
TEST_F(UiGameTravelTest, CreationComesWhenItsMapIsReady) {
    Show({PREGAME});
    Broadcast(UI_MSG_CHAR_CREATE_READY, {});
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    Notify(PREGAME, 15, (const void*)1);
    Broadcast(UI_MSG_CHAR_CREATE_READY, {});
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, CHAR_CREATE}));
    EXPECT_EQ(State(), (unsigned)UI_STATE_CHAR_CREATE);
    Broadcast(UI_MSG_CHAR_CREATE_READY, {});
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, CHAR_CREATE}));
    // Creation loads its own map: no loading screen comes meanwhile.
    Broadcast(UI_MSG_MAP_LOAD_START, {1, 0, 1});
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, CHAR_CREATE}));
}

// A created character enters its start map, a map of no return the default one; creation is over, so the next map
// load shows the loading screen.
TEST_F(UiGameTravelTest, CreatedCharacterPlaysItsStartMap) {
    for (uint32_t map : {8u, 12u}) {
        SCOPED_TRACE(map);
        Show({PREGAME});
        Inside([] { MissionCliContextGet()->request = {}; });
        Notify(PREGAME, 15);
        Inside([&] { FrameCreate(m_game, 0, CHAR_CREATE, ScreenProc, 0, nullptr); });
        const CharCreatePlayRequest play = {{3}, u"Bram", map, 0, {}};
        Notify(CHAR_CREATE, 9, &play);
        MissionCliRequest request = Request();
        EXPECT_EQ(request.kind, 3u);
        EXPECT_EQ(request.map, map == 8 ? 8u : 0u);
        Inside([] { EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Bram"); });
        Broadcast(UI_MSG_MAP_LOAD_START, {1, 0, 1});
        EXPECT_EQ(Children(m_game), std::vector<unsigned>{LOADING});
    }
}

// The login is through: the account's key and territory are kept and a saved game of its character is offered.
TEST_F(UiGameTravelTest, LoginDone) {
    const uint8_t id[16] = {4, 5, 6};
    NetLoginResult reply = {};
    reply.resultData[0][0] = 0x77;
    const ActLoginResult login = {&reply, 0, 0};
    FrameId root = 0;
    std::vector<unsigned> rootChildren;
    Show({PREGAME});
    Inside([&] {
        IGc::account.homeTerritory = 2;
        IGc::account.authDataError = 0; // the login's blob arrived
        NetCharacter character = {};
        memcpy(character.id, id, sizeof id);
        memcpy(character.name, u"Ayla", sizeof u"Ayla");
        IGc::account.characters.Add(character);
        memcpy(IGc::account.characterName, u"Ayla", sizeof u"Ayla");
        MissionCliSetCharacter(id);
        MissionCliContextGet()->connection = {0x01020304, 9, 1, {7}, 11, 0, 12};
        MissionCliWriteReconnectRecord();
        MissionCliSetCharacter((const uint8_t[16]){});
        root = FrameGetParent(m_game);
    });
    rootChildren = Children(root);
    Notify(PREGAME, 12, &login);
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, RECONNECT_LOGIN}));
    EXPECT_EQ(Children(root), rootChildren); // the text language may stay: no notice
    Inside([&] {
        EXPECT_EQ(UiContextGet()->accountKey[0], 0x77);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TERRITORY), 2u);
    });
    // No: the saved game is forgotten.
    Notify(RECONNECT_LOGIN, 8);
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    Inside([&] { EXPECT_FALSE(MissionCliHasReconnectRecord(id)); });

    // An account without a home territory and without its value edits its account first; the offer of concise
    // skill texts comes with the login while the account's preferences hold it.
    reply.resultData[0][0] = 0;
    Show({PREGAME});
    Inside([] {
        IGc::account.homeTerritory = 0xFFFFFFFF;
        PrefSetFlag(PREF_FLAG_OFFER_CONCISE_SKILL_TEXT, 1);
        TArray<uint8_t> blob;
        IPref::PrefBuildBlob(PREF_LOCATION_ACCT, &blob);
        IGc::account.authData.SetCount(0);
        IGc::account.authData.AddBytes(blob.Ptr(), blob.Count());
        PrefSetFlag(PREF_FLAG_OFFER_CONCISE_SKILL_TEXT, 0);
    });
    Notify(PREGAME, 12, &login);
    EXPECT_EQ(Children(m_game), (std::vector<unsigned>{PREGAME, ACCOUNT_EDIT, CONCISE_OFFER}));
    Inside([&] { FrameDestroy(FrameGetChild(m_game, CONCISE_OFFER)); });
    // Its Cancel closes it: the screen goes and the pregame is back.
    Inside([&] { CtlBtnClick(FrameGetChild(FrameGetChild(m_game, ACCOUNT_EDIT), ACT_EDIT_CHILD_CANCEL)); });
    EXPECT_EQ(Children(m_game), std::vector<unsigned>{PREGAME});
    Inside([] { EXPECT_NE(UiGetState(), (unsigned)UI_STATE_ACCOUNT_EDIT); });
}

// A text language that the account's home territory refuses gives way to the territory's alternate at the login,
// without a notice: only a reserved language has one.
TEST_F(UiGameTravelTest, LoginRefusedTextLanguageGivesWay) {
    constexpr unsigned TEXT = 0; // the language's use
    NetLoginResult reply = {};
    const ActLoginResult login = {&reply, 0, 0};
    Show({PREGAME});
    s_pregamePart = UI_STATE_PREGAME_CHAR_SELECT; // the login screen gave way
    FrameId root = 0;
    Inside([&] {
        IGc::account.homeTerritory = 5;
        IGc::account.authDataError = 0;
        UiLanguageSet(3, TEXT);
        root = FrameGetParent(m_game);
    });
    std::vector<unsigned> rootChildren = Children(root);
    Notify(PREGAME, 12, &login);
    Inside([] {
        EXPECT_NE(UiLanguageGetAlternate(), 3u);
        EXPECT_EQ(UiLanguageGet(TEXT), UiLanguageGetAlternate());
    });
    EXPECT_EQ(Children(root), rootChildren);
}

} // namespace ui_game_test
