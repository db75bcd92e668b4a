// The game channel's records with the interface up: the modules lent what they ask of those above them and the
// interface started as the client starts them (on the UI harness's headless window and recording device), the in-game
// view on a map, the player standing in it and twelve of its windows open, on the UI thread's interactive context.
// Random well-framed records of every row the client registers go to their handlers there, the windows draw a frame of
// what came, and the connection's loss empties the game modules. Nothing may be fatal, and no well-framed record fails
// the connection.
#include <cstdlib>
#include <optional>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/UiMsg.h"
#include "FuzzInterface.h"
#include "GameRecords.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcLocal.h"
#include "Ui/Game/GmTestWorld.h"

namespace {

constexpr uint32_t PLAYER = 5;
constexpr AgentId AGENT = 12;
constexpr unsigned GAME_VIEW_CHILD = 6; // the game screen's child that is the view

class ViewWorld : public GmTestWorld {
public:
    ViewWorld() { Stand(); }
    ~ViewWorld() override {
        Inside([&] { m_kit.reset(); });
    }
    void TestBody() override {}

    // The game screen is the one the world started: records may have left the game.
    bool Intact() { return Find(u"Game") == m_game; }
    // The map's information, the player standing in the map and the windows open, as before the last input. A view
    // that records took down (a transfer loads the next map) is entered again as the next map of a travel, which
    // costs a fraction of a new world; false when none comes.
    bool Stand() {
        // The recording device keeps every frame's commands and the harness every log line: an input's are dropped
        // before the next, else they are what the runs' memory grows by.
        LogLines();
        Inside([&] {
            m_recorder.Clear();
            m_kit.reset();
        });
        FrameId view = 0;
        Inside([&] { view = FrameGetChild(m_game, GAME_VIEW_CHILD); });
        if ((!view || view != m_view) && !EnterMap()) return false;
        Inside([] { MissionCliMapInfo(1, 1, MISSION_MAP_GAME, -1, 0, false); });
        StandControlled(&m_kit, PLAYER, AGENT);
        OpenPlayerWindows();
        return true;
    }
    bool Play(const std::vector<uint8_t>& wire) {
        bool handled = false;
        Inside([&] { handled = DispatchGameWire(wire); });
        Step();
        // What the connection's loss does: every game module back to its empty state. The client takes the view
        // down before that, so the cinematic the reset drops without its end notice goes with it; here the view
        // stays, and hears the end.
        Inside([] {
            const bool cinematic = CinematicCliIsRunning();
            MissionCliGameLeftReset();
            if (cinematic) FrameBroadcastMsg(UI_MSG_CINEMATIC_END, nullptr, nullptr);
        });
        Step();
        return handled;
    }

private:
    std::optional<AgTestKit> m_kit;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 16384) return 0;
    static const bool s_started = (FuzzInterfaceStart(), GcGameCmdRegister(), CharMsgRegister(), true);
    (void)s_started;
    // The channel's rows by id, its gaps left out.
    static const std::vector<MsgHandlerEntry> s_rows = [] {
        unsigned bytes;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
        std::vector<MsgHandlerEntry> rows;
        for (unsigned i = 0; i < channel->m_handlers.Count(); ++i)
            if (channel->m_handlers[i].count) rows.push_back(channel->m_handlers[i]);
        MsgChannelRelease(channel);
        return rows;
    }();
    CGameRecords records(data, size);
    while (records.More()) {
        const MsgHandlerEntry& row = s_rows[records.Next() % s_rows.size()];
        records.Put(row.msg, row.count);
    }
    // One world while the records leave its game screen standing (a world costs seconds to start): each input begins
    // with the game modules empty, the player standing in the map and the windows open.
    // Made with the static, so that it ends before what its start set up does.
    static std::optional<ViewWorld> s_world{std::in_place};
    static bool s_first = true;
    if (s_first)
        s_first = false;
    else if (!s_world->Intact() || !s_world->Stand())
        s_world.emplace();
    if (!s_world->Play(records.Wire())) abort();
    return 0;
}
