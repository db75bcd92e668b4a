#include <gtest/gtest.h>

#include "Cinematic/CineAsm.h"
#include "Cinematic/Cli/ViewWorld.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/LogCapture.h"

namespace CiCliApiTest {

using Records = std::vector<UiMsgRecorder::Record>;

class ClientTest : public testing::Test {
protected:
    static void Receive(const CineAsm& script) {
        const std::vector<uint8_t>& bytes = script.Bytes();
        // In chunks of three bytes, then the empty chunk that builds the script.
        for (size_t at = 0; at < bytes.size(); at += 3)
            CinematicCliReceiveScript((unsigned)std::min<size_t>(3, bytes.size() - at), bytes.data() + at);
        CinematicCliReceiveScript(0, nullptr);
    }
    static uint32_t Update(float seconds) {
        Vec3 position, target;
        float fov;
        uint32_t flags = 7;
        CinematicCliUpdate(seconds, &position, &target, &fov, &flags);
        return flags;
    }
    Records Notices() {
        Records notices;
        for (const UiMsgRecorder::Record& record : ui.records)
            if (record.code != UI_MSG_CINEMATIC_FADE) notices.push_back(record);
        ui.records.clear();
        return notices;
    }

    ClientTest() {
        for (auto [code, words] : {std::pair{UI_MSG_CINEMATIC_START, 0u},
                                   {UI_MSG_CINEMATIC_END, 0u},
                                   {UI_MSG_CINEMATIC_SHOW_SKIP, 0u},
                                   {UI_MSG_CINEMATIC_SKIP_VOTES, 2u},
                                   {UI_MSG_CINEMATIC_FADE, 1u}})
            ui.Listen(code, words);
    }

    CViewWorld world;
    UiMsgRecorder& ui = world.ui;
};

// A script arrives in chunks, starts, plays its scene, and stops at the first update after the end message once its
// last timed action has run; cinematic mode lasts from the start to the stop.
TEST_F(ClientTest, AScriptRunsFromItsStartToItsEnd) {
    Receive(CineAsm().Add(10, 1, 0, {100u}).Add(10, 1, 2000, {100u}));
    EXPECT_TRUE(CinematicCliIsRunning());
    EXPECT_FALSE(AvIsCinematic());
    CinematicCliSetSkipVotes(1, 3); // not started: nothing
    EXPECT_EQ(Notices(), Records{});

    CinematicCliStart();
    EXPECT_TRUE(AvIsCinematic());
    CinematicCliSetSkipVotes(1, 3);
    EXPECT_EQ(Notices(), (Records{{UI_MSG_CINEMATIC_START, {1}}, {UI_MSG_CINEMATIC_SKIP_VOTES, {1, 3}}}));
    CinematicCliPlayScene(1);
    EXPECT_EQ(Update(0.5f), 0u);
    CinematicCliEnd();
    EXPECT_EQ(Update(1), 0u); // the second fade is still to come
    EXPECT_EQ(ui.Of(UI_MSG_CINEMATIC_FADE).size(), 1u);
    EXPECT_EQ(Update(1), CINEMATIC_UPDATE_ENDED);
    EXPECT_EQ(ui.Of(UI_MSG_CINEMATIC_FADE).size(), 2u);
    EXPECT_EQ(Notices(), (Records{{UI_MSG_CINEMATIC_END, {0}}}));
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_FALSE(AvIsCinematic());
}

// A skip from the server drops what is left: the next update stops.
TEST_F(ClientTest, ASkipEndsAtTheNextUpdate) {
    Receive(CineAsm().Add(10, 1, 5000, {100u}));
    CinematicCliStart();
    CinematicCliPlayScene(1);
    CinematicCliSkip();
    EXPECT_EQ(Update(0), CINEMATIC_UPDATE_ENDED);
    EXPECT_TRUE(ui.Of(UI_MSG_CINEMATIC_FADE).empty());
}

// A first chunk while a script exists ends that script, with its end notice, before collecting.
TEST_F(ClientTest, AChunkDuringACinematicEndsIt) {
    CLogCapture log;
    Receive(CineAsm().Add(10, 1, 0, {100u}));
    CinematicCliStart();
    Notices();
    const uint8_t chunk[] = {0};
    CinematicCliReceiveScript(1, chunk);
    EXPECT_EQ(Notices(), (Records{{UI_MSG_CINEMATIC_END, {0}}}));
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(CinematicCliContextGet()->scriptData.Count(), 1u);
}

// Script data grows by doubling, so that full records do not copy all that came before each time, up to its cap: a
// record past the cap is dropped with one line.
TEST_F(ClientTest, ScriptDataGrowsGeometricallyUpToItsCap) {
    CLogCapture log;
    const std::vector<uint8_t> record(1024, 0x5A);
    const TArray<uint8_t>& data = CinematicCliContextGet()->scriptData;
    unsigned grown = 0;
    for (unsigned capacity = 0; data.Count() < CINEMATIC_SCRIPT_LIMIT; capacity = data.Capacity()) {
        CinematicCliReceiveScript((unsigned)record.size(), record.data());
        grown += data.Capacity() != capacity;
    }
    EXPECT_LE(grown, 12u);
    EXPECT_TRUE(log.Lines().empty());
    CinematicCliReceiveScript(1, record.data());
    CinematicCliReceiveScript(1, record.data());
    EXPECT_EQ(data.Count(), CINEMATIC_SCRIPT_LIMIT);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:Cinematic: message 259 past the script's cap ignored"});
    CinematicCliReset();
}

TEST_F(ClientTest, BeginWithoutAScript) {
    struct Case {
        uint32_t skippable;
        Records notices;
    };
    const Case cases[] = {
        {0, {{UI_MSG_CINEMATIC_START, {0}}}},
        {1, {{UI_MSG_CINEMATIC_START, {0}}, {UI_MSG_CINEMATIC_SHOW_SKIP, {0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skippable);
        CLogCapture log;
        CinematicCliBegin(c.skippable);
        EXPECT_EQ(Notices(), c.notices);
        EXPECT_TRUE(AvIsCinematic());
        EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:Invalid cinematic script received"});
        CinematicCliReset();
        EXPECT_EQ(Notices(), Records{}); // no end notice
        EXPECT_FALSE(AvIsCinematic());
    }
}

// The skip request goes out only while a script exists.
TEST_F(ClientTest, SkipRequests) {
    EXPECT_EQ(CinematicCliRequestSkip(), 0u);
    EXPECT_TRUE(world.harness.sent.empty());
    CinematicCliBegin(1);
    CinematicCliRequestSkip();
    EXPECT_EQ(world.harness.sent, (std::vector<std::vector<uint32_t>>{{GAME_CLI_MSG_CINEMATIC}}));
}

// Messages that the protocol sends only with a script are ignored without one, and a second start is too; each
// message id is logged once.
TEST_F(ClientTest, MessagesWithoutAScriptAreIgnored) {
    CLogCapture log;
    CinematicCliPlayScene(1);
    CinematicCliPlayScene(2);
    CinematicCliBindCharacter(1, 2, u"Ann");
    CinematicCliStart();
    CinematicCliEnd();
    CinematicCliSkip();
    CinematicCliSetSkipVotes(1, 2);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{
                               u"2:Cinematic: message 255 without a script ignored",
                               u"2:Cinematic: message 257 without a script ignored",
                               u"2:Cinematic: message 258 without a script ignored",
                               u"2:Cinematic: message 260 without a script ignored",
                           }));
    CinematicCliContextGet()->refusedMsgs = 0;
    Receive(CineAsm());
    CinematicCliStart();
    CinematicCliStart();
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:Cinematic: message 258 for a started script ignored"});
    EXPECT_EQ(Notices(), (Records{{UI_MSG_CINEMATIC_START, {1}}}));
}

// Leaving the game resets the cinematic through the mission client, without the end notice.
TEST_F(ClientTest, LeavingTheGameResetsTheCinematic) {
    Receive(CineAsm().Add(10, 1, 0, {100u}));
    CinematicCliStart();
    const uint8_t chunk[] = {0};
    CinematicCliContextGet()->scriptData.AddBytes(chunk, 1);
    Notices();
    MissionCliSetClients(CharCliGetMissionClients());
    MissionCliGameLeftReset();
    GameStateHandOvers::Install();
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(CinematicCliContextGet()->scriptData.Count(), 0u);
    EXPECT_EQ(Notices(), Records{});
}

// The agent of definition 5 is the cinematic's: its id is kept until it goes.
TEST_F(ClientTest, TheCinematicAgent) {
    world.AddAgent(30, CINE_AGENTDEF, 0);
    EXPECT_EQ(CinematicCliContextGet()->cinematicAgent, 30u);
    world.kit.Remove(30);
    world.kit.Deliver();
    EXPECT_EQ(CinematicCliContextGet()->cinematicAgent, 0u);
}

// The view's camera as an angle: yaw and pitch from the vector to the eye.
TEST_F(ClientTest, ViewCameraCapture) {
    world.cameraTarget = {10, 20, 30};
    world.cameraPosition = {10, 120, 130}; // 100 along y, 100 below
    CinematicCameraAngle angle;
    float fov;
    Vec3 target;
    CinematicCliGetViewCamera(&angle, &fov, &target);
    EXPECT_NEAR(angle.distance, 141.421, 1e-3);
    EXPECT_NEAR(angle.yaw, std::numbers::pi / 2, 1e-5);
    EXPECT_NEAR(angle.pitch, -std::numbers::pi / 4, 1e-5);
    EXPECT_EQ(angle.flags, 0u);
    EXPECT_FLOAT_EQ(target.z, 30);
}

} // namespace CiCliApiTest
