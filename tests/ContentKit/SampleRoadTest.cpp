// The sample world played by tools/vdpeer to the real network client: the sample account logs in at the portal
// with the options the kit wrote for vdpeer, its one character is chosen, and Play (the default map's request)
// enters the sample map through the game server's map-entry messages (its manifest first), while a stand-in of the game
// screen loads the map that 404 names from the archive the file client filled.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "AgentView/AgentView.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharHandOvers.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "ContentKit/SampleWorld.h"
#include "Download/Download.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "GameState/GameStateHandOvers.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerProcess.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Support/UiMsgRecorder.h"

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

// The game screen's answer to a map load: the map comes from the archive and the agents' world takes its
// rectangle before the load is reported started.
class GameScreen {
public:
    explicit GameScreen(FrameId parent) {
        s_current = this;
        m_frame = FrameCreate(parent, 0, 0, Proc, 0, nullptr);
        FrameRegisterMsg(m_frame, UI_MSG_MAP_LOAD_PROGRESS);
    }
    ~GameScreen() { s_current = nullptr; }

    uint32_t mapFile = 0;
    float x = 0, y = 0;

private:
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (!s_current || hdr->msgId != UI_MSG_MAP_LOAD_PROGRESS) return 0;
        const MissionCliMapLoad& p = *(const MissionCliMapLoad*)data;
        s_current->mapFile = FileIdFromPath(p.path);
        std::memcpy(&s_current->x, &p.x, 4);
        std::memcpy(&s_current->y, &p.y, 4);
        if (!MapCreate(p.path, nullptr, 0)) return 0;
        const MapParams& params = MapGet()->params;
        AgentSetWorldDims(params.left, params.top, params.right, params.bottom);
        AvInit(); // the views start on the map, as the Game frame starts them
        *p.started = 1;
        return 0;
    }

    static inline GameScreen* s_current = nullptr;
    FrameId m_frame;
};

class SampleRoadTest : public testing::Test {
protected:
    void SetUp() override {
        unsigned error = 0;
        m_archive = FileOpenArchiveFile(SampleWorldGet().Archive().c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        FileSetDefaultArchive(m_archive);
    }
    void TearDown() override { CloseArchiveIdle(m_archive); }

    HArchive m_archive = nullptr;
};

TEST_F(SampleRoadTest, PlayEntersTheSampleMap) {
    const std::vector<std::string> options = SamplePeerOptions();
    ASSERT_EQ(options.size(), 2u);
    const std::vector<std::u16string> account = AccountParts(options[0]);
    ASSERT_EQ(account.size(), 3u);
    std::vector<std::string> args = {SAMPLE_ARCHIVE, "0", "0"};
    args.insert(args.end(), options.begin(), options.end());
    CPeerProcess vdpeer(VDPEER, args);
    ASSERT_NE(vdpeer.Port(), 0);
    CharCliRegister(); // the game-state modules' contexts, before the client's property context
    // The archive holds the whole world already: the map's manifest asks for nothing and is answered at once.
    DownloadSetEnabled(false);
    CGcTestClient::results.clear();
    ParamSetString(PARAM_PORTAL, u"127.0.0.1");
    IParam::SetValueForTest(PARAM_PORTAL_PORT, vdpeer.PortalPort());
    {
        CGcTestClient client(vdpeer.Port());
        // The game-state modules' rows join the game channel, as the client's start-up adds them.
        client.Run(CharMsgRegister);
        auto await = [&](unsigned eventId, const std::function<void()>& call) {
            size_t before = GcTestResults(eventId).size();
            client.Run(call);
            EXPECT_TRUE(client.PumpUntil([&] { return GcTestResults(eventId).size() > before; }));
            return GcTestResults(eventId).size() > before ? GcTestResults(eventId)[before] : std::vector<uint8_t>{};
        };
        auto error = [](const std::vector<uint8_t>& data) { return data.size() >= 4 ? ReadLe32(data.data()) : ~0u; };
        EXPECT_EQ(error(await(NET_EVENT_LOGIN,
                              [&] { NetGameClientPortalLogin(account[0].c_str(), account[1].c_str(), nullptr); })),
                  0u);
        EXPECT_EQ(error(await(NET_EVENT_CHARACTER_SELECT, [&] { NetGameClientCharacterSelect(account[2].c_str()); })),
                  0u);

        UiMsgRecorder recorder({{UI_MSG_MAP_ENTERED, 0}});
        GameScreen screen(recorder.RootId());
        client.Run([] {
            MissionCliStart();
            CharCliContextGet(); // its start registers the characters' class factory; the map load starts the views
            MissionCliRequestDefaultMap(0);
        });
        ASSERT_TRUE(client.PumpUntil([&] { return !recorder.Of(UI_MSG_MAP_ENTERED).empty(); }));
        client.Run([&] {
            EXPECT_EQ(MissionCliGetMissionId(), SAMPLE_MISSION);
            EXPECT_EQ(MissionCliGetMap(), (unsigned)MISSION_MAP_OUTPOST);
            EXPECT_TRUE(MissionCliIsConnected());
            EXPECT_EQ(screen.mapFile, ConstMissionGetClientData(SAMPLE_MISSION)->mapFile);
            // The player's character stands on the map's landing, under its name.
            const uint32_t player = MissionCliGetPlayerId();
            EXPECT_EQ(std::u16string(CharCliPlayerGetCharName(player)), account[2]);
            const AgentId agent = CharCliPlayerGetAgent(player);
            ASSERT_TRUE(AgentIsValid(agent));
            AgentPoint point;
            AgentGetPosition(&point, agent);
            EXPECT_EQ(point.position.x, screen.x);
            EXPECT_EQ(point.position.y, screen.y);
            const MapMissionStart* start = MapGetMissionStart(0, 0);
            ASSERT_TRUE(start);
            EXPECT_EQ(point.position.x, start->x);
            EXPECT_EQ(point.position.y, start->y);
            MissionCliStop();
            CinematicCliReset();
            AgentClearAll(true);
            AvShutdown();
            MapDestroy();
        });
        client.Shutdown();
    }
    ParamSetString(PARAM_PORTAL, u"");
    IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    DownloadSetEnabled(true);
}

} // namespace SampleRoadTests
