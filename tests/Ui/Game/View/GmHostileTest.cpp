// A hostile game server against the interface: the player in a map, the in-game view up and twelve of its windows
// open, the server's messages through the real connection. Texts that are no coded strings, ids that name nothing,
// file ids past the archive's, a start point that is no number and streams past their caps are each refused where
// they enter, with one Error line, and the client answers the next query; the seeds of the hostile game server play
// against the open interface as they play against the game state alone.
#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Gadget/Cli/GadgetCliLocal.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/HostileWorld.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Peer/PeerHostile.h"
#include "Support/LongRun.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"

namespace gm_hostile_test {

constexpr uint32_t PLAYER = 5;
constexpr AgentId AGENT = 12;
constexpr uint32_t NAN_BITS = 0x7FC00000, BAD_FILE = 0xFFFFFFFF;
constexpr uint32_t CMSG_QUEST_CLEAR_ACTIVE = 19, CMSG_MAP_LOAD_FAILED = 140, CMSG_OBSERVED_GAMES = 143;
// What the player's windows ask the server as they open.
constexpr uint32_t OPENED_SENDS[] = {CMSG_OBSERVED_GAMES};

// What the server sends for one row, the client messages it answers with, and the Error lines it costs; what the test
// then does in the interface.
struct HostileRow {
    const char* name;
    std::vector<PeerStep> steps;
    std::vector<uint32_t> replies = {};
    size_t errors = 1;
    std::function<void()> then = {};
};

std::vector<PeerValue> Fields(std::initializer_list<PeerValue> values) {
    return values;
}

class GmHostileTest : public GmTestWorld {
protected:
    ~GmHostileTest() override {
        Inside([&] { m_kit.reset(); });
    }
    // The map, the player standing in it (else the server's world brings him), and the windows open.
    void Enter(bool stand = true) {
        ASSERT_TRUE(EnterMap());
        if (stand) StandControlled(&m_kit, PLAYER, AGENT);
        OpenPlayerWindows();
        Steps(3);
    }
    std::u16string Coded(TextStringId id) {
        std::u16string coded;
        Inside([&] { coded = TextEncodeId(id); });
        return coded;
    }
    // Each row waits for the test's own frame-rate report, then sends its messages and the server's frame-rate query,
    // whose answer shows them handled, so that each row's log lines are its own. beforeMap rows run before the map is
    // entered.
    void Play(const std::vector<HostileRow>& rows, size_t beforeMap = 0) {
        std::vector<PeerStep> script;
        std::vector<size_t> handled;
        for (const HostileRow& row : rows) {
            if (&row == &rows[beforeMap])
                for (uint32_t id : OPENED_SENDS)
                    script.push_back(PeerExpect(id));
            script.push_back(PeerExpect(GAME_CMSG_FRAME_RATE));
            script.insert(script.end(), row.steps.begin(), row.steps.end());
            script.push_back(PeerSend(GAME_SMSG_FRAME_RATE));
            for (uint32_t id : row.replies)
                script.push_back(PeerExpect(id));
            script.push_back(PeerExpect(GAME_CMSG_FRAME_RATE));
            handled.push_back(script.size());
        }
        CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
        ASSERT_TRUE(feed.Start(script));
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            if (i == beforeMap) Enter();
            LogLines();
            feed.Run(GcReportFrameRate);
            ASSERT_TRUE(feed.WaitSteps(handled[i])) << feed.Error();
            ASSERT_EQ(feed.Error(), "");
            Steps(2); // the windows draw what came
            if (rows[i].then) rows[i].then();
            size_t errors = 0;
            std::string all;
            for (const std::string& line : LogLines()) {
                errors += line[0] == '2';
                all += line + "\n";
            }
            EXPECT_EQ(errors, rows[i].errors) << all;
        }
        ASSERT_TRUE(feed.Finish()) << feed.Error();
    }

    // An item image of an item the client does not hold (one the server removed) draws as unknown, without a stack.
    void UnknownItemImage() {
        FrameId image = 0;
        Inside([&] {
            const GmCtlItemImageCreate create = {GM_CTL_ITEM_IMAGE_STACK, 0, 77, GM_CTL_ITEM_TYPE_ITEM};
            image = FrameCreate(m_view, 0, 0, GmCtlItemImageProc, (uintptr_t)&create, nullptr);
            FrameSetRect(image, {10, 10}, {64, 64});
        });
        Steps(2);
        Inside([&] {
            uint32_t count = 1;
            FrameSendMsg(image, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT, nullptr, &count);
            EXPECT_EQ(count, 0u);
            FrameDestroy(image);
        });
    }

    // The skills the windows list are each in the table, the last one included.
    void OwnedSkillsInTable() {
        Inside([] {
            SkillId iterator = 0, skill = 0, last = 0;
            uint32_t copies = 0;
            while (CharCliSkillInventoryEnum(&iterator, &skill, &copies))
                last = skill;
            EXPECT_EQ(last, SKILLS - 1);
        });
    }

    std::optional<AgTestKit> m_kit;
};

// Each text the windows decode, as a server sends it that is no coded string.
TEST_F(GmHostileTest, TextsThatAreNoCodedStringsAreRefusedWhereTheyEnter) {
    const std::u16string bad = u"A", good = Coded(500);
    const PeerValue Z = PeerWord(0);
    const std::vector<HostileRow> rows = {
        {"bundle note", {PeerSend(184, {PeerText(bad), Z})}},
        {"score summary", {PeerSend(191, {Z, Z, Z, PeerText(bad), PeerText(bad)})}},
        {"mission entry", {PeerSend(186, {PeerWord(1), Z, PeerText(bad)})}, {CMSG_QUEST_CLEAR_ACTIVE}},
        {"gadget text", {PeerSend(266, {PeerText(bad)}), PeerSend(267, {PeerWord(AGENT)})}},
        {"show label", {PeerSend(60, {PeerText(bad), PeerText(bad), Z, Z})}},
        {"mission label", {PeerSend(430, {PeerText(bad)}), PeerSend(377, {PeerWord(1)})}},
        {"mission clock", {PeerSend(383, {PeerText(bad), Z, Z, Z})}},
        {"mission clock text", {PeerSend(385, {PeerText(bad), Z})}},
        {"party wait", {PeerSend(442, {PeerWord(1), PeerWord(1), PeerText(bad)})}},
        {"server dialog", {PeerSend(411, {PeerText(bad)})}},
        {"party server dialog", {PeerSend(467, {PeerText(bad)})}},
        {"progress caption", {PeerSend(415, {PeerWord(1), PeerText(bad), PeerText(good), Z, Z, Z, Z, Z})}},
        {"progress captions", {PeerSend(418, {PeerWord(1), PeerText(good), PeerText(bad)})}},
        {"team score", {PeerSend(421, {Z, Z, Z, PeerText(bad), Z, PeerText(good), Z, Z, PeerWord(2)})}},
        {"party request result", {PeerSend(482, {PeerText(bad)})}},
        {"announcement", {PeerSend(51, {PeerText(bad)})}},
        {"speech bubble", {PeerSend(164, {PeerWord(AGENT), PeerText(bad)})}},
        {"hint", {PeerSend(121, {PeerWord(1), PeerText(bad), PeerText(u""), PeerText(u""), PeerWord(5), Z, Z, Z, Z})}},
        // Names the guide and the vote window make text parameters of.
        {"guild invitation",
         {PeerSend(290,
                   {PeerBytes(std::vector<uint8_t>(16)), PeerText(u"G\x01"), PeerText(u""), PeerText(u""), Z, Z, Z})}},
        {"vote on a player", {PeerSend(252, {PeerText(u"P\x01"), Z})}},
    };
    Play(rows);
}

// Texts a window shows as they stand, empty, and a map point that is no number. Apart from the rows above: a
// connection logs the first refusal of each message id alone.
TEST_F(GmHostileTest, EmptyTextsAndPointsThatAreNoNumbersAreRefusedWhereTheyEnter) {
    const PeerValue Z = PeerWord(0);
    const std::vector<HostileRow> rows = {
        {"bundle note", {PeerSend(184, {PeerText(u""), Z})}},
        {"announcement", {PeerSend(51, {PeerText(u"")})}},
        {"speech bubble", {PeerSend(164, {PeerWord(AGENT), PeerText(u"")})}},
        {"server dialog", {PeerSend(411, {PeerText(u"")})}},
        {"party server dialog", {PeerSend(467, {PeerText(u"")})}},
        {"marker point", {PeerSend(140, {PeerWord(3), PeerWord(NAN_BITS), Z, Z, Z, Z, Z, PeerText(u"")})}},
        // An empty name would reach the windows as the player's coded name.
        {"player name override",
         {PeerSend(174, {PeerText(u"")})},
         {},
         0,
         [&] { Inside([] { EXPECT_EQ(CharCliGetPlayerNameOverride(), nullptr); }); }},
    };
    Play(rows);
}

// Ids and numbers that name nothing the client holds or can hold.
TEST_F(GmHostileTest, IdsAndNumbersAreRefusedWhereTheyEnter) {
    const PeerValue Z = PeerWord(0);
    std::vector<uint8_t> owned((SKILLS / 32 + 1) * 4); // the last skills, and the bits past them
    std::fill(owned.end() - 4, owned.end(), 0xFF);
    auto marker = [](uint32_t id, uint32_t icon) {
        return PeerSend(140, {PeerWord(id), PeerWord(std::bit_cast<uint32_t>(100.0f)), PeerWord(0), PeerWord(0),
                              PeerWord(0), PeerWord(2), PeerWord(icon), PeerText(u"")});
    };
    const std::vector<HostileRow> rows = {
        {"cinematic before the map", {PeerSend(256, {PeerWord(1)})}},
        {"vendor page without an inventory", {PeerSend(194, {PeerWord(1), Z})}},
        {"skill trainer opened as items", {PeerSend(198, {PeerWord(10), Z, PeerWord(1), PeerBytes({0, 0, 0, 0})})}},
        {"trade request of a class id", {PeerSend(0, {PeerWord(0x30000005)})}},
        {"trade opened with a player id past the table", {PeerSend(5, {PeerWord(0x10000)})}},
        {"marker icon 0", {marker(1, 0)}},
        {"marker icon past the archive", {marker(2, 0x500), PeerSend(143, {PeerWord(2), PeerWord(BAD_FILE)})}},
        {"hint picture past the archive",
         {PeerSend(121, {PeerWord(1), PeerText(Coded(500)), PeerText(u""), PeerText(u""), PeerWord(5),
                         PeerWord(BAD_FILE), Z, Z, Z})}},
        {"unlock doll past the archive", {PeerSend(23, {PeerWord(1), Z, PeerWord(BAD_FILE), Z, Z})}},
        {"tome of item 0", {PeerSend(339, {Z, PeerWord(1), Z})}},
        {"player of a profession past the table",
         {PeerSend(88, {PeerWord(7), Z, Z, PeerWord(CHAR_PROFESSIONS), Z, Z, PeerText(u"")})}},
        {"monster class of a profession past the table",
         {PeerSend(85, {PeerWord(1), Z, Z, Z, Z, Z, PeerWord(CHAR_PROFESSIONS), Z, PeerText(u"")})}},
        {"agent professions past the table", {PeerSend(165, {PeerWord(AGENT), Z, PeerWord(CHAR_PROFESSIONS)})}},
        {"agent shown as a monster class never described", {PeerSend(173, {PeerWord(AGENT), PeerWord(5)})}},
        // The class described, then again with a model past the archive, which its agent would load. The class
        // message's first refusal was logged above.
        {"monster class of a model past the archive",
         {PeerSend(85, {PeerWord(1), Z, Z, Z, Z, Z, Z, Z, PeerText(u"")}),
          PeerSend(85, {PeerWord(1), PeerWord(BAD_FILE), Z, Z, Z, Z, Z, Z, PeerText(u"")}),
          PeerSend(173, {PeerWord(AGENT), PeerWord(1)})},
         {},
         0,
         [&] { Inside([] { EXPECT_EQ(CharCliContextGet()->monsterClassArray[1].data.value0, 0u); }); }},
        // A class whose model is made of pieces, one of them past the archive.
        {"monster class of a model piece past the archive",
         {PeerSend(85, {PeerWord(2), Z, Z, Z, Z, PeerWord(4), Z, Z, PeerText(u"")}),
          PeerSend(86, {PeerWord(2), PeerWord(1), PeerBytes({0xFF, 0xFF, 0xFF, 0xFF})}),
          PeerSend(173, {PeerWord(AGENT), PeerWord(2)})},
         {},
         1,
         [&] { Inside([] { EXPECT_EQ(CharCliContextGet()->monsterClassArray[2].compositeIds, nullptr); }); }},
        {"skills owned past the table",
         {PeerSend(218, {PeerWord(SKILLS / 32 + 1), PeerBytes(owned)})},
         {},
         1,
         [&] { OwnedSkillsInTable(); }},
        {"district below 0", {PeerSend(431, {PeerWord(0xFFFFFFFF)})}},
        {"map information of a district below 0",
         {PeerSend(408, {PeerWord(PLAYER), Z, Z, PeerWord(0xFFFFFFFF), Z, Z})}},
        {"score without a team colour", {PeerSend(421, {Z, Z, Z, PeerText(u""), Z, PeerText(u""), Z, Z, Z})}},
        {"item image of an item the client does not hold", {}, {}, 0, [&] { UnknownItemImage(); }},
        // The list comes first (131), the priced page (201) opens on it; 198 was refused above, and a connection logs
        // the first refusal of each message id alone.
        {"vendor list of an item the client never received",
         {GameWorld::Inventory(1), PeerSend(131, {PeerWord(1), PeerBytes({0xA0, 0x0F, 0, 0})}),
          PeerSend(201, {PeerWord(CHAR_TRANSACTION_BUY), PeerWord(std::bit_cast<uint32_t>(1.0f))})}},
        {"skill copies of a skill past the table", {PeerSend(219, {PeerWord(SKILLS), PeerWord(1)})}},
        {"buff of a skill past the table", {PeerSend(62, {PeerWord(AGENT), PeerWord(AGENT), PeerWord(0xFFFF), Z, Z})}},
        {"camera shake past every map", {PeerSend(68, {PeerWord(std::bit_cast<uint32_t>(1e9f)), PeerWord(0)})}},
        // A position token (8) at x = 2^31 - 1, then the script's end.
        {"cinematic point past every map",
         {PeerSend(259, {PeerWord(15), PeerBytes({0, 8, 1, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0})}),
          PeerSend(259, {Z, PeerBytes({})})}},
        {"start point that is no number",
         {PeerSend(404, {Z, PeerWord(NAN_BITS), Z, Z, Z, Z, PeerBytes(std::vector<uint8_t>(8))})},
         {CMSG_MAP_LOAD_FAILED}},
    };
    Play(rows, 1);
}

// The collected streams at their caps: the last piece that fits is kept without a word, the next is refused with one
// line; the guild's history takes events up to its cap.
TEST_F(GmHostileTest, StreamsStopAtTheirCaps) {
    const std::u16string piece(121, u'A');
    auto pieces = [&](uint32_t msgId, unsigned chars) {
        std::vector<PeerStep> steps;
        for (unsigned sent = 0; sent < chars; sent += 121)
            steps.push_back(PeerSend(msgId, {PeerText(piece.substr(0, std::min(121u, chars - sent)))}));
        return steps;
    };
    std::vector<PeerStep> events;
    const std::u16string event = Coded(500);
    for (unsigned i = 0; i < GUILD_EVENTS_MAX; ++i)
        events.push_back(PeerSend(286, {PeerWord(i), PeerText(event)}));
    const std::vector<HostileRow> rows = {
        {"gadget text at its cap", pieces(266, GADGET_TEXT_LIMIT - 1), {}, 0},
        {"gadget text past its cap", {PeerSend(266, {PeerText(u"A")})}},
        {"mission label at its cap", pieces(430, MISSION_LABEL_LIMIT - 1), {}, 0},
        {"mission label past its cap", {PeerSend(430, {PeerText(u"A")})}},
        {"guild history at its cap", events, {}, 0},
        {"guild history past its cap", {PeerSend(286, {PeerWord(0), PeerText(event)})}},
    };
    Play(rows);
    Inside([] {
        EXPECT_EQ(GadgetCliContextGet()->text.Count(), GADGET_TEXT_LIMIT);
        EXPECT_EQ(MissionCliContextGet()->labelText.Count(), MISSION_LABEL_LIMIT - 1);
        EXPECT_EQ(GuildCliContextGet()->events.Count(), GUILD_EVENTS_MAX);
    });
}

// The hostile game server's seeds with the interface up: the windows open, its rounds come for two seconds (ten in the
// long run).
class GmHostileSeedTest : public GmHostileTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(GmHostileSeedTest, TheClientStaysUpWithItsWindowsOpen) {
    using namespace HostileWorld;
    CPeer peer;
    CGcTestClient client(peer.Port(), m_context, WORKER);
    PeerChannel mirror;
    client.Run([&] {
        CharMsgRegister();
        unsigned bytes;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
        mirror = PeerMirror(channel->m_sendMsgs.Ptr(), channel->m_sendMsgs.Count(), channel->m_handlers.Ptr(),
                            channel->m_handlers.Count());
        MsgChannelRelease(channel);
    });
    IGc::game.sessionId[0] = 1; // no hello: a connection came before
    Enter(false);
    client.Run([] {
        CharCliSetLocalPlayerId(PLAYER);
        CharCliSetPlayerTeamToken(kToken);
    });
    PeerHostilePlan plan;
    plan.before = client.Run(World);
    plan.ids = GameStateIds(mirror);
    plan.millis = TestRounds(2000, 10000);
    plan.seed = GetParam();
    plan.query = GAME_SMSG_FRAME_RATE;
    plan.answer = GAME_CMSG_FRAME_RATE;
    auto result = std::make_shared<CPeerHostileResult>();
    peer.SetRole(PEER_PROTOCOL_GAME, PeerHostileRole(mirror, plan, result));
    IoAddress addr = GcTestAddress(1);
    client.Run([&] { NetGameClientGameConnect(1, 2, &addr, 3, 4, 5); });
    ASSERT_TRUE(client.PumpUntil([&] { return result->Done(); }));
    EXPECT_EQ(result->Error(), "");
    EXPECT_GT(result->Sent(), plan.ids.size());
    EXPECT_TRUE(client.Run([] { return IGc::game.established; }));
    size_t errors = 0;
    std::map<std::string, size_t> kinds; // by the line's start, which names what refused
    // The test's archive holds no forms: each window the session brings up (the login, when the server ends the
    // game) says so, as many times as the server's timing makes it.
    for (const std::string& line : LogLines())
        if (line[0] == '2' && line.find("Frame: Form '") == std::string::npos) {
            ++errors;
            ++kinds[line.substr(0, 60)];
        }
    std::string most;
    for (const auto& [start, count] : kinds)
        if (count > 3) most += std::to_string(count) + " x " + start + "\n";
    EXPECT_LE(errors, plan.ids.size()) << most;
}

// Seed 5 once stopped the client on a guild invitation's name in the guide, seed 40 on a team agent entry that the
// party window destroyed while it handled a message.
INSTANTIATE_TEST_SUITE_P(Seeds, GmHostileSeedTest, testing::ValuesIn(PeerHostileSeeds()));

} // namespace gm_hostile_test
