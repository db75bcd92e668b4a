// The sample world played by tools/vdpeer to the real network client: the sample account logs in at the portal
// with the options the kit wrote for vdpeer, its one character is chosen, and Play (the request of the map its summary
// names) enters the sample map through the game server's map-entry messages (its manifest first), while a stand-in of
// the game screen loads the map that 404 names from the archive the file client filled. Character creation, the
// realm's keeping of characters and the coast's people are played the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "AgentView/AgentView.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharHandOvers.h"
#include "Char/Cli/CharMsgSend.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Comm/CommCli.h"
#include "ContentKit/SampleWorld.h"
#include "Download/Download.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "GameState/GameStateHandOvers.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerLife.h"
#include "Net/Peer/PeerProcess.h"
#include "Net/Peer/PeerWorld.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Party/Cli/PartyCli.h"
#include "Support/HeapBytes.h"
#include "Support/LongRun.h"
#include "Support/UiMsgRecorder.h"
#include "Trade/Cli/TradeCli.h"

namespace SampleRoadTests {

constexpr uint32_t SAMPLE_MISSION = 1;

// "-account=<name>:<password>:<character>" as its parts.
std::vector<std::u16string> AccountParts(const std::string& option) {
    std::vector<std::u16string> parts;
    std::stringstream text(option.substr(option.find('=') + 1));
    for (std::string part; std::getline(text, part, ':');)
        parts.push_back(std::u16string(part.begin(), part.end()));
    return parts;
}

// The people vdpeer plays, as the kit wrote them beside the archive.
PeerCast SampleCast() {
    PeerCast cast;
    std::string error;
    EXPECT_TRUE(PeerCastRead(std::filesystem::path(SAMPLE_ARCHIVE).replace_extension(".cast").string(), &cast, &error))
        << error;
    return cast;
}

// The game screen's answer to a map load: the map comes from the archive and the agents' world takes its
// rectangle before the load is reported started.
class GameScreen {
public:
    explicit GameScreen(FrameId parent) {
        s_current = this;
        m_frame = FrameCreate(parent, 0, 0, Proc, 0, nullptr);
        FrameRegisterMsg(m_frame, UI_MSG_MAP_LOAD_PROGRESS);
        FrameRegisterMsg(m_frame, UI_MSG_CHAT_LOG_TEXT);
    }
    ~GameScreen() { s_current = nullptr; }

    uint32_t mapFile = 0;
    float x = 0, y = 0;
    std::vector<std::u16string> chat; // the coded texts of the chat log's lines

private:
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (s_current && hdr->msgId == UI_MSG_CHAT_LOG_TEXT) {
            const CharChatText& line = *(const CharChatText*)data;
            if (line.text) s_current->chat.push_back(line.text);
            return 0;
        }
        if (!s_current || hdr->msgId != UI_MSG_MAP_LOAD_PROGRESS) return 0;
        const MissionCliMapLoad& p = *(const MissionCliMapLoad*)data;
        s_current->mapFile = FileIdFromPath(p.path);
        std::memcpy(&s_current->x, &p.x, 4);
        std::memcpy(&s_current->y, &p.y, 4);
        if (MapIsCreated()) MapDestroy(); // a travel's map follows the one left
        if (!MapCreate(p.path, nullptr, 0)) return 0;
        const MapParams& params = MapGet()->params;
        AgentSetWorldDims(params.left, params.top, params.right, params.bottom);
        *p.started = 1;
        return 0;
    }

    static inline GameScreen* s_current = nullptr;
    FrameId m_frame;
};

// vdpeer on the sample world and the network client logged in to its account, with the game-state modules' rows on
// the game channel; the map's loads go to a stand-in of the game screen.
class SampleRoadTest : public testing::Test {
protected:
    void SetUp() override {
        unsigned error = 0;
        m_archive = FileOpenArchiveFile(SampleWorldGet().Archive().c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        FileSetDefaultArchive(m_archive);
        const std::vector<std::string> options = SamplePeerOptions();
        ASSERT_EQ(options.size(), 2u);
        m_account = AccountParts(options[0]);
        ASSERT_EQ(m_account.size(), 3u);
        std::vector<std::string> args = {SAMPLE_ARCHIVE, "0", "0"};
        args.insert(args.end(), options.begin(), options.end());
        m_vdpeer = std::make_unique<CPeerProcess>(VDPEER, args);
        ASSERT_NE(m_vdpeer->Port(), 0);
        CharCliRegister(); // the game-state modules' contexts, before the client's property context
        // The archive holds the whole world already: the map's manifest asks for nothing and is answered at once.
        DownloadSetEnabled(false);
        CGcTestClient::results.clear();
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_vdpeer->PortalPort());
        m_client = std::make_unique<CGcTestClient>(m_vdpeer->Port());
        // The game-state modules' rows join the game channel, as the client's start-up adds them.
        m_client->Run(CharMsgRegister);
        m_client->Run([] {
            MissionCliStart();
            CharCliContextGet(); // its start registers the characters' class factory; the map load starts the views
        });
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<std::pair<unsigned, unsigned>>{
            {UI_MSG_MAP_ENTERED, 0},
            {UI_MSG_CHAR_CREATE_READY, 0},
            {UI_MSG_PROFESSIONS_CHANGED, 3},
            {UI_MSG_CHAR_CREATE_ITEM_ADDED, 1},
            {UI_MSG_CHAR_CREATE_REPLY, 1},
            {UI_MSG_CHAR_CREATE_OPTIONS, 7}, // the id, the name's pointer, the start map
            {UI_MSG_TRANSACTION_OPEN, 4},
            {UI_MSG_TRANSACTION_DONE, 1},
            {UI_MSG_NPC_INTERACT_OPEN, 2},
            {UI_MSG_NPC_DIALOG, 1},
            {UI_MSG_QUEST_ADDED, 1},
            {UI_MSG_QUEST_COMPLETE, 2},
            {UI_MSG_OPEN_ACCOUNT_STORAGE, 1},
            {UI_MSG_PARTY_PLAYER_ADDED, 1},
            {UI_MSG_PARTY_HERO_ADDED, 1},
            {UI_MSG_TRADE_REQUEST, 2},
            {UI_MSG_TRADE_RESET, 0},
        });
        m_screen = std::make_unique<GameScreen>(m_recorder->RootId());
    }
    void TearDown() override {
        if (m_client) {
            m_client->Run([] {
                MissionCliStop();
                CinematicCliReset();
                AgentClearAll(true);
                if (MapIsCreated()) MapDestroy();
            });
            m_client->Shutdown();
        }
        m_screen.reset();
        m_recorder.reset();
        m_client.reset();
        m_vdpeer.reset();
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
        DownloadSetEnabled(true);
        CloseArchiveIdle(m_archive);
    }

    // The network client's result of the call, its error word first; ~0 when none came.
    uint32_t Await(unsigned eventId, const std::function<void()>& call) {
        size_t before = GcTestResults(eventId).size();
        m_client->Run(call);
        EXPECT_TRUE(m_client->PumpUntil([&] { return GcTestResults(eventId).size() > before; })) << eventId;
        if (GcTestResults(eventId).size() <= before) return ~0u;
        const std::vector<uint8_t> data = GcTestResults(eventId)[before];
        return data.size() >= 4 ? ReadLe32(data.data()) : ~0u;
    }
    uint32_t LogIn() {
        return Await(NET_EVENT_LOGIN,
                     [&] { NetGameClientPortalLogin(m_account[0].c_str(), m_account[1].c_str(), nullptr); });
    }
    // The records of the UI message once one more than before arrived.
    std::vector<UiMsgRecorder::Record> AwaitUi(unsigned code, const std::function<void()>& call) {
        size_t before = m_recorder->Of(code).size();
        m_client->Run(call);
        EXPECT_TRUE(m_client->PumpUntil([&] { return m_recorder->Of(code).size() > before; })) << std::hex << code;
        return m_recorder->Of(code);
    }
    // Play's request of the sample map, as the summary names it, in any district.
    // The character plays as the game screen sets it: the mission client's.
    void SetCharacter(const uint32_t id[4], const char16_t* name) {
        m_client->Run([&] {
            uint8_t bytes[16];
            std::memcpy(bytes, id, sizeof bytes);
            MissionCliSetCharacter(bytes);
            MissionCliSetCharacterName(name);
        });
    }
    void Play() {
        NetCharacter chosen = {};
        ASSERT_TRUE(m_client->Run([&] { return NetGameClientGetCharacter(m_account[2].c_str(), &chosen); }));
        uint32_t id[4];
        std::memcpy(id, chosen.id, sizeof id);
        SetCharacter(id, m_account[2].c_str());
        AwaitUi(UI_MSG_MAP_ENTERED, [] {
            MissionCliRedirectMission(MissionCliGetGameType(SAMPLE_MISSION, 0), SAMPLE_MISSION,
                                      (int32_t)NET_TERRITORY_CURRENT, 0, -1);
        });
    }
    std::vector<std::u16string> Characters() {
        return m_client->Run([] {
            std::vector<std::u16string> names;
            NetCharacter character;
            for (unsigned i = 0; NetGameClientGetCharacterByIndex(i, &character); ++i)
                if (!character.state) names.push_back(character.name);
            return names;
        });
    }

    HArchive m_archive = nullptr;
    std::vector<std::u16string> m_account;
    std::unique_ptr<CPeerProcess> m_vdpeer;
    std::unique_ptr<CGcTestClient> m_client;
    std::unique_ptr<UiMsgRecorder> m_recorder;
    std::unique_ptr<GameScreen> m_screen;
};

// Play enters the sample map at its landing, and the world's travel reaches its other map.
TEST_F(SampleRoadTest, PlayEntersTheSampleMapAndTravels) {
    EXPECT_EQ(LogIn(), 0u);
    EXPECT_EQ(Await(NET_EVENT_CHARACTER_SELECT, [&] { NetGameClientCharacterSelect(m_account[2].c_str()); }), 0u);
    Play();
    m_client->Run([&] {
        EXPECT_EQ(MissionCliGetMissionId(), SAMPLE_MISSION);
        EXPECT_EQ(MissionCliGetMap(), (unsigned)MISSION_MAP_OUTPOST);
        EXPECT_TRUE(MissionCliIsConnected());
        EXPECT_EQ(m_screen->mapFile, SampleMapFile());
        // The player's character stands on the map's landing, under its name.
        const uint32_t player = MissionCliGetPlayerId();
        EXPECT_EQ(std::u16string(CharCliPlayerGetCharName(player)), m_account[2]);
        const AgentId agent = CharCliPlayerGetAgent(player);
        ASSERT_TRUE(AgentIsValid(agent));
        AgentPoint point;
        AgentGetPosition(&point, agent);
        EXPECT_EQ(point.position.x, m_screen->x);
        EXPECT_EQ(point.position.y, m_screen->y);
        const MapMissionStart* start = MapGetMissionStart(0, 0);
        ASSERT_TRUE(start);
        EXPECT_EQ(point.position.x, start->x);
        EXPECT_EQ(point.position.y, start->y);
    });
    // The character's level from his summary, in his statistics and on his agent, and his experience.
    NetCharacter chosen = {};
    ASSERT_TRUE(m_client->Run([&] { return NetGameClientGetCharacter(m_account[2].c_str(), &chosen); }));
    MissionCliCharSummary summary = {};
    ASSERT_TRUE(MissionCliCharSummaryUnpack(chosen.summaryBytes, chosen.summary, &summary, nullptr));
    ASSERT_GT(summary.v22, 0u);
    ASSERT_TRUE(m_client->PumpUntil([&] { return m_client->Run([] { return CharCliGetStat(9); }) == summary.v22; }));
    m_client->Run([&] {
        EXPECT_EQ(CharCliAgentGetLevel(CharCliAgentGetControlled()), summary.v22);
        EXPECT_EQ(CharCliGetStat(0), 0u);
    });
    // A chat line comes back on its channel in the chat line's form, naming its speaker.
    m_client->Run([] { CommCliSendCommand(u"!hello", 0); });
    ASSERT_TRUE(m_client->PumpUntil([&] { return m_client->Run([&] { return !m_screen->chat.empty(); }); }));
    m_client->Run([&] {
        const std::u16string& line = m_screen->chat.back();
        EXPECT_EQ(line.substr(0, 2), PeerCodedText(1643) + u"\x010A") << "the line's form and its speaker";
        EXPECT_NE(line.find(m_account[2]), std::u16string::npos);
        EXPECT_NE(line.find(u"hello"), std::u16string::npos);
    });
    // The character's eight skills on its bar, and its active quest under the world's own name and steps.
    auto lastSkill = [&] {
        return m_client->Run([] {
            SkillId skill = 0;
            uint32_t copy = 0;
            CharCliHotKeyGetSkill(CharCliPlayerGetAgent(MissionCliGetPlayerId()), 7, &skill, &copy);
            return skill;
        });
    };
    ASSERT_TRUE(m_client->PumpUntil([&] { return lastSkill() == 8; }));
    m_client->Run([] {
        uint32_t quest = 0;
        ASSERT_TRUE(CharCliGetActiveQuest(&quest, nullptr, nullptr));
        CharQuestInfo info;
        CharCliGetQuestInfo(quest, &info);
        const SampleWorldOption world = SampleWorldOptionGet();
        EXPECT_EQ(std::u16string(info.name), PeerCodedText(world.questArea));
        EXPECT_EQ(std::u16string(info.desc), PeerCodedText(world.questName));
        CharQuestDetails details;
        ASSERT_TRUE(CharCliGetQuestDetails(quest, &details));
        EXPECT_EQ(std::u16string(details.detail2), PeerCodedText(world.questSteps));
    });
    // Its health and energy at the maxima the world gives, both full, the energy coming back as it is spent: the
    // character client's pools (energy in the first two, health in the third), which its view and bars follow.
    m_client->Run([] {
        CharPool* pools = CharCliAgentPools(CharCliPlayerGetAgent(MissionCliGetPlayerId()))->pool;
        const uint32_t now = AgentGetSyncTime();
        EXPECT_EQ(pools[2].max, (float)PEER_WORLD_HEALTH);
        EXPECT_EQ(pools[0].max, (float)PEER_WORLD_ENERGY);
        EXPECT_FLOAT_EQ(CharPoolUpdate(&pools[2], now), (float)PEER_WORLD_HEALTH);
        EXPECT_FLOAT_EQ(CharPoolUpdate(&pools[0], now), (float)PEER_WORLD_ENERGY);
        EXPECT_GT(pools[0].rate, 0);
    });

    // The travel to the world's other town: the transfer to its game server, which lands the player at the milestone.
    const PeerCast cast = SampleCast();
    ASSERT_EQ(cast.maps.size(), 2u);
    const PeerCastMap& town = cast.maps[0];
    ASSERT_EQ(town.kind, 0u);
    const size_t entered = m_recorder->Of(UI_MSG_MAP_ENTERED).size();
    m_client->Run([&] { PartyCliTravelToMission(town.map, 0, 0, 0, 0); });
    ASSERT_TRUE(m_client->PumpUntil([&] {
        return m_recorder->Of(UI_MSG_MAP_ENTERED).size() > entered &&
               m_client->Run([] { return MissionCliGetMissionId(); }) == town.map;
    }));
    EXPECT_EQ(m_client->Run(MissionCliGetMap), (uint32_t)MISSION_MAP_OUTPOST);
    EXPECT_EQ(m_screen->x, town.x);
    EXPECT_EQ(m_screen->y, town.y);
}

// A player who travels often pays nothing for it: after the first trip there and back between the world's two maps,
// a hundred more (two in the test command) leave the heap no fuller than that first trip did.
TEST_F(SampleRoadTest, TravellingToAndFroHoldsNoMoreMemory) {
    EXPECT_EQ(LogIn(), 0u);
    EXPECT_EQ(Await(NET_EVENT_CHARACTER_SELECT, [&] { NetGameClientCharacterSelect(m_account[2].c_str()); }), 0u);
    Play();
    const uint32_t maps[2] = {SampleCast().maps.at(0).map, SAMPLE_MISSION};
    auto trip = [&] {
        for (uint32_t map : maps) {
            const size_t entered = m_recorder->Of(UI_MSG_MAP_ENTERED).size();
            m_client->Run([&] { PartyCliTravelToMission(map, 0, 0, 0, 0); });
            if (!m_client->PumpUntil([&] {
                    return m_recorder->Of(UI_MSG_MAP_ENTERED).size() > entered &&
                           m_client->Run([] { return MissionCliGetMissionId(); }) == map;
                }))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(trip());
    const size_t first = HeapBytesInUse();
    const unsigned trips = TestRounds(2, 100);
    for (unsigned i = 0; i < trips; ++i)
        ASSERT_TRUE(trip()) << i;
    // What the UI message recorder keeps of each entry is all that may grow.
    EXPECT_LE(HeapBytesInUse(), first + 256 * 1024) << first;
}

// Creation as the creation screen drives it, after a first request cancelled at once has left the log-in playing:
// the default map's request lets the client into creation, whose agent
// the profession and the dyes dress; a name in use is refused, a new one makes the character, which the selection
// then chooses and the travel to its start map plays. The next log-in lists it, and a rename and a deletion are kept
// as well.
TEST_F(SampleRoadTest, CreationMakesACharacterThatPlaysAndIsKept) {
    EXPECT_EQ(LogIn(), 0u);
    // The wait for creation cancelled at once keeps the log-in: Play enters the map.
    m_client->Run([] {
        MissionCliRequestDefaultMap(0);
        MissionCliCancelGameRequest();
    });
    EXPECT_EQ(Await(NET_EVENT_CHARACTER_SELECT, [&] { NetGameClientCharacterSelect(m_account[2].c_str()); }), 0u);
    Play();
    m_client->Run([] {
        MissionCliStop();
        NetGameClientLogout();
        MissionCliStart();
    });
    EXPECT_EQ(LogIn(), 0u);
    AwaitUi(UI_MSG_CHAR_CREATE_READY, [] { MissionCliRequestDefaultMap(0); });
    const auto professions = AwaitUi(UI_MSG_PROFESSIONS_CHANGED, [] { CharCliSendCommand96(1, 1); });
    m_client->Run([&] { EXPECT_EQ(professions.back().words[0], CharCliGetOwnAgent()); });
    EXPECT_EQ(professions.back().words[1], 1u);
    // The dye dresses the figure's slot.
    const auto dressed = AwaitUi(UI_MSG_CHAR_CREATE_ITEM_ADDED, [] { ItemCliPreviewDye(2, 3); });
    m_client->Run([&] { EXPECT_EQ(ItemCliGetEquipSlot(dressed.back().words[0]), 2u); });
    const uint8_t look[8] = {};
    const auto refused =
        AwaitUi(UI_MSG_CHAR_CREATE_REPLY, [&] { MissionCliSendCharCreateName(m_account[2].c_str(), look); });
    EXPECT_EQ(refused.back().words[0], 25u);
    const auto created = AwaitUi(UI_MSG_CHAR_CREATE_OPTIONS, [&] { MissionCliSendCharCreateName(u"Wren", look); });
    EXPECT_EQ(created.back().words[6], SAMPLE_MISSION);
    EXPECT_EQ(Await(NET_EVENT_CHARACTER_SELECT, [] { NetGameClientCharacterSelect(u"Wren"); }), 0u);
    SetCharacter(created.back().words.data(), u"Wren");
    AwaitUi(UI_MSG_MAP_ENTERED, [] { PartyCliTravelToMission(SAMPLE_MISSION, 0, 0, 0, 0); });
    m_client->Run([] {
        EXPECT_EQ(std::u16string(CharCliPlayerGetCharName(MissionCliGetPlayerId())), u"Wren");
        MissionCliStop();
    });

    // The next log-in finds Wren; a rename and a deletion stay for the one after.
    m_client->Run(NetGameClientLogout);
    EXPECT_EQ(LogIn(), 0u);
    EXPECT_EQ(Characters(), (std::vector<std::u16string>{m_account[2], u"Wren"}));
    EXPECT_EQ(Await(NET_EVENT_CHARACTER_RENAME, [] { NetGameClientCharacterRename(u"Wren", u"Wrenna"); }), 0u);
    EXPECT_EQ(Await(NET_EVENT_CHARACTER_DELETE, [&] { NetGameClientCharacterDelete(m_account[2].c_str()); }), 0u);
    m_client->Run(NetGameClientLogout);
    EXPECT_EQ(LogIn(), 0u);
    EXPECT_EQ(Characters(), (std::vector<std::u16string>{u"Wrenna"}));
}

// The people of the map the player stands on, by their roles, once they all stand where the cast puts them and the
// player carries the cast's gold.
std::map<std::string, AgentId> People(CGcTestClient& client, const PeerCast& cast, uint32_t map) {
    std::map<std::string, AgentId> people;
    size_t count = 0;
    for (const PeerCastNpc& npc : cast.npcs)
        count += npc.map == map;
    EXPECT_TRUE(client.PumpUntil([&] {
        return client.Run([&] {
            for (AgentId agent = 1; agent < 64; ++agent) {
                if (!AgentIsValid(agent) || agent == CharCliAgentGetControlled()) continue;
                AgentPoint point;
                AgentGetPosition(&point, agent);
                for (const PeerCastNpc& npc : cast.npcs)
                    if (npc.map == map && point.position.x == npc.x && point.position.y == npc.y)
                        people[npc.role] = agent;
            }
            return people.size() == count && ItemCliGetGold() == cast.gold;
        });
    }));
    EXPECT_EQ(people.size(), count);
    return people;
}

// The coast's people through the real game connection: the merchant opens the buy, sell and collector pages at
// once, a purchase costs twice the item's value and puts it in the backpack, and it sells back at its value; the
// quest giver's answer gives the quest, which the walk to its goal completes with its reward. The coast is a town,
// where skills are not used; its gate up the road leads into the milestone's explorable land, where the enemy falls
// to the player's skills.
TEST_F(SampleRoadTest, TheCoastsPeopleDealWithThePlayer) {
    EXPECT_EQ(LogIn(), 0u);
    EXPECT_EQ(Await(NET_EVENT_CHARACTER_SELECT, [&] { NetGameClientCharacterSelect(m_account[2].c_str()); }), 0u);
    Play();
    const PeerCast cast = SampleCast();
    ASSERT_FALSE(cast.goods.empty());
    ASSERT_EQ(cast.gates.size(), 1u);
    ASSERT_EQ(cast.maps.size(), 2u);
    EXPECT_EQ(m_client->Run(MissionCliGetMap), (uint32_t)MISSION_MAP_OUTPOST);
    // The people stand where the cast puts them, under their names.
    std::map<std::string, AgentId> people = People(*m_client, cast, SAMPLE_MISSION);
    ASSERT_EQ(people.size(), 3u);
    const uint32_t gold = m_client->Run(ItemCliGetGold);
    EXPECT_EQ(gold, cast.gold);

    // The merchant: buy, sell and collect, in one window.
    AwaitUi(UI_MSG_TRANSACTION_OPEN, [&] { CharCliAgentInteract(3, people["merchant"]); });
    ASSERT_TRUE(m_client->PumpUntil([&] { return m_recorder->Of(UI_MSG_TRANSACTION_OPEN).size() >= 3; }));
    std::vector<uint32_t> services;
    for (const auto& open : m_recorder->Of(UI_MSG_TRANSACTION_OPEN))
        services.push_back(open.words[0]);
    EXPECT_EQ(services, (std::vector<uint32_t>{1, 11, 2}));
    const UiMsgRecorder::Record stock = m_recorder->Of(UI_MSG_TRANSACTION_OPEN)[0];
    EXPECT_EQ(stock.words[1], people["merchant"]);
    EXPECT_EQ(stock.words[3], 1u); // a new interaction
    ItemId bought = 0;
    const uint32_t price = 2 * cast.goods[0].value;
    AwaitUi(UI_MSG_TRANSACTION_DONE, [&] {
        const ItemId stockItem = 200;
        const uint8_t one = 1;
        CharCliSendTransactionQuote(1, price, 0, nullptr, nullptr, 0, 1, &stockItem, &one);
    });
    m_client->Run([&] {
        EXPECT_EQ(ItemCliGetGold(), gold - price);
        TArray<ItemId> items;
        ItemCliGetBagItems(0, &items);
        for (unsigned i = 0; i < items.Count(); ++i)
            if (items[i]) bought = items[i];
    });
    ASSERT_NE(bought, 0u);
    AwaitUi(UI_MSG_TRANSACTION_DONE, [&] {
        const uint8_t one = 1;
        CharCliSendTransactionQuote(11, 0, 1, &bought, &one, cast.goods[0].value, 0, nullptr, nullptr);
    });
    m_client->Run([&] { EXPECT_EQ(ItemCliGetGold(), gold - price + cast.goods[0].value); });

    // The quest giver: the greeting and its answer, the quest, and its end at the goal.
    const auto greeting = AwaitUi(UI_MSG_NPC_INTERACT_OPEN, [&] { CharCliAgentInteract(3, people["quest"]); });
    EXPECT_EQ(greeting.back().words, (std::vector<uint32_t>{1, people["quest"]}));
    ASSERT_TRUE(m_client->PumpUntil([&] { return !m_recorder->Of(UI_MSG_NPC_DIALOG).empty(); }));
    const auto quest = AwaitUi(UI_MSG_QUEST_ADDED, [] { CharCliSendDialogAnswer(1); });
    const uint32_t questId = quest.back().words[0];
    m_client->Run([&] {
        uint32_t active = 0, mission = 0;
        CharMapPoint marker;
        ASSERT_TRUE(CharCliGetActiveQuest(&active, &marker, &mission));
        EXPECT_EQ(active, questId);
        EXPECT_EQ(marker.x, cast.quest.goalX);
    });
    const uint32_t experience = m_client->Run([] { return CharCliGetStat(0); });
    // The player reports standing at the goal, as the client does when he stops there.
    AwaitUi(UI_MSG_QUEST_COMPLETE, [&] {
        struct {
            uint32_t msgId;
            float x, y;
            uint32_t plane;
        } stopped = {71, cast.quest.goalX, cast.quest.goalY, 0};
        CharMsgSendRecord(&stopped, sizeof stopped);
    });
    EXPECT_TRUE(m_client->PumpUntil([&] { return m_client->Run([] { return CharCliGetStat(0); }) > experience; }));
    m_client->Run([&] {
        EXPECT_EQ(CharCliGetStat(0), experience + cast.quest.experience);
        EXPECT_FALSE(CharCliGetQuest(questId));
    });

    // The storekeeper opens the account's storage: its first bag, which holds one of the last good.
    const auto storage = AwaitUi(UI_MSG_OPEN_ACCOUNT_STORAGE, [&] { CharCliAgentInteract(3, people["storage"]); });
    EXPECT_EQ(storage.back().words[0], people["storage"]);
    m_client->Run([&] {
        const int firstStorage = 7;
        EXPECT_EQ(ItemCliGetBagSize(firstStorage), 20u);
        TArray<ItemId> stored;
        ItemCliGetBagItems(firstStorage, &stored);
        ASSERT_GT(stored.Count(), 0u);
        ASSERT_TRUE(stored[0]);
        EXPECT_EQ(ItemCliGetData(stored[0])->value, cast.goods.back().value);
    });

    // The player reports standing past the gate: the transfer lands him on the heath beyond the milestone, an
    // explorable area.
    const PeerCastGate& gate = cast.gates[0];
    const PeerCastMap& heath = cast.maps[1];
    ASSERT_EQ(gate.to, heath.map);
    ASSERT_EQ(heath.kind, 1u);
    const size_t entered = m_recorder->Of(UI_MSG_MAP_ENTERED).size();
    m_client->Run([&] {
        struct {
            uint32_t msgId;
            float x, y;
            uint32_t plane;
        } stopped = {71, gate.x + 10, gate.y, 0};
        CharMsgSendRecord(&stopped, sizeof stopped);
    });
    ASSERT_TRUE(m_client->PumpUntil([&] {
        return m_recorder->Of(UI_MSG_MAP_ENTERED).size() > entered &&
               m_client->Run([] { return MissionCliGetMissionId(); }) == gate.to;
    }));
    EXPECT_EQ(m_client->Run(MissionCliGetMap), (uint32_t)MISSION_MAP_GAME);
    EXPECT_EQ(m_screen->x, heath.x);
    // The realm kept the quest's experience for the heath's entry.
    m_client->Run([&] { EXPECT_EQ(CharCliGetStat(0), experience + cast.quest.experience); });

    // The enemy: the bar's first skill used on it three times puts its effect on the player and fells the enemy,
    // whose defeat gives experience by its level.
    people = People(*m_client, cast, gate.to);
    ASSERT_EQ(people.size(), 1u);
    const AgentId enemy = people["enemy"];
    const uint32_t before = m_client->Run([] { return CharCliGetStat(0); });
    for (int hit = 0; hit < 3; ++hit)
        m_client->Run([&] { CharCliSkillUse(CharCliAgentGetControlled(), 0, enemy, 0); });
    EXPECT_TRUE(m_client->PumpUntil(
        [&] { return m_client->Run([&] { return (CharCliAgentPools(enemy)->statusFlags & 0x10) != 0; }); }));
    m_client->Run([&] {
        unsigned iterator = 0;
        const BuffTarget* effect = CharCliEnumBuffTargets(CharCliAgentGetControlled(), &iterator);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->skill, 1u);
    });
    EXPECT_TRUE(m_client->PumpUntil([&] { return m_client->Run([] { return CharCliGetStat(0); }) > before; }));
}

// The other traveller vdpeer plays: he stands at the landing under his name, shares the player's guild, whose roster
// holds them both, accepts the party invitation once the player turned to him, and takes a trade, offering his gold,
// which the player's acceptance exchanges for the player's offer; the account's hero joins the party too.
TEST_F(SampleRoadTest, TheOtherTravellerJoinsThePartyAndTrades) {
    EXPECT_EQ(LogIn(), 0u);
    EXPECT_EQ(Await(NET_EVENT_CHARACTER_SELECT, [&] { NetGameClientCharacterSelect(m_account[2].c_str()); }), 0u);
    Play();
    const PeerCast cast = SampleCast();
    ASSERT_FALSE(cast.player.name.empty());
    uint32_t other = 0;
    EXPECT_TRUE(m_client->PumpUntil([&] {
        return m_client->Run([&] {
            for (uint32_t player = 1; player < 8 && !other; ++player)
                if (player != MissionCliGetPlayerId() && CharCliPlayerGetCharName(player) &&
                    cast.player.name == CharCliPlayerGetCharName(player))
                    other = player;
            return other && GuildCliIsLoaded();
        });
    }));
    m_client->Run([&] {
        ASSERT_NE(other, 0u);
        EXPECT_TRUE(AgentIsValid(CharCliPlayerGetAgent(other)));
        EXPECT_GT(CharCliAgentGetLevel(CharCliPlayerGetAgent(other)), 0u);
        EXPECT_EQ(GuildCliGetPlayerRank(), 5u);
        // Both online, the player the leader and the other player a member (no guest).
        std::vector<std::u16string> roster;
        std::vector<uint32_t> ranks;
        uint32_t cursor = 0;
        while (const GuildCliMember* member = GuildCliNextMember(&cursor)) {
            roster.push_back(member->name);
            ranks.push_back(member->rank);
            EXPECT_EQ(member->value8, 1u) << "online";
        }
        EXPECT_EQ(roster, (std::vector<std::u16string>{m_account[2], cast.player.name}));
        EXPECT_EQ(ranks, (std::vector<uint32_t>{5, 3}));
    });
    // Turning to him forms the player's party, from which he is invited.
    m_client->Run([&] { CharCliAgentInteract(3, CharCliPlayerGetAgent(other)); });
    EXPECT_TRUE(m_client->PumpUntil([&] { return m_client->Run(PartyCliIsPartyFormed); }));
    AwaitUi(UI_MSG_PARTY_PLAYER_ADDED, [&] { PartyCliInvitePlayer(other); });
    m_client->Run([&] {
        unsigned index = 0;
        EXPECT_TRUE(PartyCliFindPlayer(PartyCliGetPlayerPartyId(), other, &index));
    });

    const uint32_t gold = m_client->Run(ItemCliGetGold);
    AwaitUi(UI_MSG_TRADE_REQUEST, [&] { CharCliSendAction73(CharCliPlayerGetAgent(other)); });
    // The offer goes with its gold, the partner's follows, and both are accepted.
    m_client->Run([] { EXPECT_TRUE(TradeCliSetGold(5)); });
    ASSERT_TRUE(m_client->PumpUntil([&] {
        return m_client->Run([] {
            uint32_t partnerGold = 0;
            unsigned count = 0;
            const TradeCliEntry* items = nullptr;
            TradeCliGetPartnerOffer(&partnerGold, &count, &items);
            return !TradeCliIsRequestPending() && partnerGold > 0;
        });
    }));
    AwaitUi(UI_MSG_TRADE_RESET, [] { EXPECT_TRUE(TradeCliSubmitOffer()); });
    EXPECT_TRUE(m_client->PumpUntil([&] { return m_client->Run(ItemCliGetGold) == gold - 5 + 10; }));

    // The account's hero joins the party beside the player.
    ASSERT_NE(cast.hero.hero, 0u);
    const auto hero = AwaitUi(UI_MSG_PARTY_HERO_ADDED, [&] { CharCliHeroAdd(cast.hero.hero); });
    m_client->Run([&] {
        EXPECT_EQ(CharCliHeroCount(), 1u);
        uint32_t owner = 0;
        unsigned heroes = 0;
        for (AgentId agent = 1; agent < 64; ++agent)
            if (CharCliHeroGetByAgent(agent) && PartyCliFindHero(PartyCliGetPlayerPartyId(), agent, &owner)) ++heroes;
        EXPECT_EQ(heroes, 1u);
        EXPECT_EQ(owner, MissionCliGetPlayerId());
    });
}

} // namespace SampleRoadTests
