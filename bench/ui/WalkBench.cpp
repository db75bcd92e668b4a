// The walking controller: 10,000 updates of 16 ms with forward and turn right held and the middle button down (the
// camera's drag, which leaves the keys their turn), the controlled character walking its circle over a flat map
// where every point is free, the agent engine advanced between updates. Beside it the limit: the orders those
// updates send, CharCliWalkDirection with the same words at the same updates, on the same agent engine steps.
// What the controller adds (its camera reads, rate limits, turning and the client-only corrections between the
// orders) is its own. Units: updates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Time.h"
#include "Bench.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Map/Map.h"
#include "Ui/Game/Camera/GmCamLocal.h"
#include "Ui/Game/Common/GmWalk.h"
#include "UiRoot.h"

namespace {

constexpr const char* KERNEL = "walk/update";
constexpr unsigned UPDATE_MS = 16;
constexpr uint32_t PLAYER = 5, MSG_WALK_DIRECTION = 61;
constexpr AgentId AGENT = 1;
constexpr unsigned CHAR_DEF = 1;

void Fail(const char* why) {
    std::fprintf(stderr, "%s: %s\n", KERNEL, why);
    std::exit(1);
}

// Every point is free and every move goes straight.
class FlatPath final : public IMapPathForTest {
public:
    float TraceObstacle(const float*, const float*, float, const float*, float center[2], float* radius) override {
        center[0] = center[1] = HUGE_VALF;
        *radius = 0;
        return HUGE_VALF;
    }
    bool IsPathPointFree(const MapPosition&) override { return true; }
    void TraceMove(const MapPosition& start, const float move[2], unsigned, unsigned, unsigned* count,
                   MapPosition* points) override {
        points[0] = {start.x + move[0], start.y + move[1], start.plane, 0};
        *count = 1;
    }
    void FindPath(const MapPosition&, const MapPosition& end, float, unsigned, unsigned* count,
                  MapPosition* points) override {
        points[0] = end;
        *count = 1;
    }
    float GetPathDistance(const MapPosition& a, const MapPosition& b, float, bool) override {
        return std::hypot(b.x - a.x, b.y - a.y);
    }
};

// An order as the character client sent it: its direction and walking code, at the update that made it.
struct Order {
    unsigned update;
    float direction[2];
    float forward, sideways;
};

struct Scene {
    FlatPath path;
    std::vector<Order> orders;
    unsigned updates = 0;
    unsigned update = 0; // of the run going on
    unsigned sent = 0;   // orders the run sent
    bool recording = false;
};
Scene* s_scene;

float Word(const uint8_t* record, unsigned index) {
    float value;
    std::memcpy(&value, record + 4 * index, 4);
    return value;
}

// The walking codes' forward and sideways parts.
void Parts(uint32_t code, float* forward, float* sideways) {
    static const float kParts[9][2] = {{0, 0}, {1, 0}, {1, -1}, {1, 1}, {-1, 0}, {-1, -1}, {-1, 1}, {0, -1}, {0, 1}};
    if (code > 8) Fail("an unknown walking code");
    *forward = kParts[code][0];
    *sideways = kParts[code][1];
}

void OnSend(const void* data, unsigned bytes) {
    const uint8_t* record = (const uint8_t*)data;
    uint32_t id;
    std::memcpy(&id, record, 4);
    if (id != MSG_WALK_DIRECTION || bytes < 28) return;
    ++s_scene->sent;
    if (!s_scene->recording) return;
    Order order = {s_scene->update, {Word(record, 4), Word(record, 5)}, 0, 0};
    const float length = std::hypot(order.direction[0], order.direction[1]);
    order.direction[0] /= length;
    order.direction[1] /= length;
    uint32_t code;
    std::memcpy(&code, record + 24, 4);
    Parts(code, &order.forward, &order.sideways);
    s_scene->orders.push_back(order);
}

// The character stops where it stands with the camera behind it looking along x, and no key is held.
void Restart() {
    CharCliReportPosition();
    AgentPoint at;
    AgentGetPosition(&at, AGENT);
    IGmCam::Rig& rig = IGmCam::s_cam.rig;
    rig.lookAt.current = {at.position.x, at.position.y, 0};
    rig.camera.current = {at.position.x - 300, at.position.y, -200};
    rig.fov = 1;
    GmWalkSetPlayer(PLAYER);
}

void Step() {
    TimeContextAdvance(UPDATE_MS);
    AgentAdvanceTime(UPDATE_MS);
}

void Walk(Scene& scene) {
    Restart();
    bool handled = false;
    GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    GmWalkKeyDown(GM_WALK_KEY_TURN_RIGHT, &handled);
    GmWalkMouseButtons(GM_WALK_BUTTON_MIDDLE, true);
    for (scene.update = 0; scene.update < scene.updates; ++scene.update) {
        Step();
        GmWalkUpdate(UPDATE_MS / 1000.0f);
    }
}

void Orders(Scene& scene) {
    Restart();
    const float walk = 768;
    size_t next = 0;
    for (scene.update = 0; scene.update < scene.updates; ++scene.update) {
        Step();
        for (; next < scene.orders.size() && scene.orders[next].update == scene.update; ++next) {
            const Order& order = scene.orders[next];
            CharCliWalkDirection(order.direction, walk, order.forward, order.sideways, true);
        }
    }
}

// Made on first use: the stage, a map with every point free (the in-game view's, when its benchmark made one), the
// player's character in its middle; one recorded walk gives the orders the limit sends.
Scene& GetScene() {
    if (s_scene) return *s_scene;
    s_scene = new Scene;
    Scene& scene = *s_scene;
    scene.updates = BenchSize(10000, 100);
    UiBenchGameStage(KERNEL);
    const bool ownMap = !MapIsCreated();
    if (ownMap) {
        if (!MapCreate(u"(null)", nullptr, 0)) Fail("no map");
        AvInit();
    }
    MapSetPathForTest(&scene.path);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldDims(rect[0], rect[1], rect[2], rect[3]);
    AgentDefSetFactory(CHAR_DEF, CharCliCreateCharacter);
    CharCliSetLocalPlayerId(PLAYER);
    CharCliPlayerSet(PLAYER, AGENT, {}, u"Walker");
    IAgent::CreateFields fields = {};
    fields.agent = AGENT;
    fields.agentDef = CHAR_DEF;
    fields.defData = 0x30000000 | PLAYER;
    fields.point = {{(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2}, 0};
    fields.facingDir = {1, 0};
    fields.maxSpeed = 100;
    fields.moveSpeed = 1;
    fields.boundingRadius = 20;
    fields.targetPoint = fields.segmentPoint = {AGENT_INVALID_POSITION, 0};
    if (!IAgent::CreateAgent(IAgent::GetContext(), fields)) Fail("no character");
    IAgent::NotifyDeliver(IAgent::GetContext());
    if (CharCliAgentGetControlled() != AGENT || !AvValidate(AGENT)) Fail("the character is not controlled");
    CharMsgSetSendHookForTest(OnSend);

    scene.recording = true;
    Walk(scene);
    scene.recording = false;
    if (scene.orders.size() < scene.updates / 100) Fail("the walk sent too few orders");
    // Both sides send the same orders.
    scene.sent = 0;
    Orders(scene);
    if (scene.sent != scene.orders.size()) Fail("the limit sent other orders");
    BenchNote(KERNEL, "orders", (double)scene.orders.size());
    static bool s_ownMap = ownMap;
    std::atexit([] {
        CharMsgSetSendHookForTest(nullptr);
        GmWalkShutdown();
        MapSetPathForTest(nullptr);
        if (!s_ownMap) return;
        AvShutdown();
        MapDestroy();
    });
    return scene;
}

} // namespace

BENCH_REGISTER(Walk) {
    BenchLimit(
        KERNEL, "CharCliWalkDirection", [] { return (int64_t)GetScene().updates; }, "updates", [] { Walk(GetScene()); },
        [] { Orders(GetScene()); });
}
