/*
 * Builds a world in which a test can run the camera and measure what it hands out. The constructor
 * brings up the agent views and creates the player's agent, while the destructor takes the views
 * down again. Tests then move the player or add plain views, step the camera with Frames, and read
 * distance, pitch and heading from the last position and look-at point.
 */
#include "Ui/Game/Camera/GmCamWorld.h"

#include <cmath>

#include "Base/Rtl/Random.h"

namespace {

// A view that only holds a place, a facing, a size and a type.
class GmCamTestView : public IAgentView::CAgentView {
public:
    GmCamTestView(AgentId agent, uint32_t type) : CAgentView(agent, type) {}
    bool AppendModels(bool, float, TArray<HGrModel>*) override { return false; }
};

// Differs from definition 1, whose factory makes characters, so added agents do not go through it.
constexpr unsigned kOtherDef = 2;

} // namespace

GmCamWorld::GmCamWorld(GmCamLattice::Height ground, MapLatticeBounds bounds)
    : kit(PropContextGet()), lattice(std::move(ground), bounds) {
    RandSeed(11, 13);
    AgentDefSetFactory(1, CharCliCreateCharacter);
    IGmCam::GmCamRestartForTest();
    IAgentView::AvSetServicesForTest(this);
    AvInit();
    CharCliSetLocalPlayerId(kPlayerNumber);
    CharCliSetPlayerTeamToken(kPlayerTeam);
    IAgent::CreateFields fields = AgTestKit::Standing(kPlayer, 1, 0, 0);
    // The low bits repeat the local player id set above: 0x30000000 | 5 is 0x30000005.
    fields.defData = 0x30000000 | kPlayerNumber;
    fields.teamToken = kPlayerTeam;
    EXPECT_TRUE(kit.Create(fields));
    kit.Deliver();
    EXPECT_TRUE(AvValidate(kPlayer));
    AvSetPlayerAgent(kPlayer);
    PlacePlayer({0, 0, 0});
}

GmCamWorld::~GmCamWorld() {
    IGmCam::GmCamRestartForTest();
    // Runs while this object still serves the views; the services are cleared only afterwards.
    AvShutdown();
    IAgentView::AvSetServicesForTest(nullptr);
}

void GmCamWorld::PlacePlayer(const Vec3& feet, float heading, float height) {
    IAgentView::CAgentView* view = View(kPlayer);
    view->m_position = feet;
    view->m_facing[0] = std::cos(heading);
    view->m_facing[1] = std::sin(heading);
    view->m_size[1][1] = height;
}

IAgentView::CAgentView* GmCamWorld::AddView(AgentId agent, const Vec3& feet, uint32_t type, uint32_t team,
                                            float height) {
    IAgent::CreateFields fields = AgTestKit::Standing(agent, kOtherDef, feet.x, feet.y);
    fields.teamToken = team;
    EXPECT_TRUE(kit.Create(fields));
    kit.Deliver();
    IAgentView::CAgentView* view = new GmCamTestView(agent, type);
    view->m_position = feet;
    view->m_size[1][0] = 20;
    view->m_size[1][1] = height;
    IAgentView::ManagerAddView(view);
    return view;
}

IAgentView::CAgentView* GmCamWorld::View(AgentId agent) {
    IAgentView::CAgentView* view = IAgentView::ManagerFindAgent(agent);
    // A missing view fails the test without stopping it, so null still reaches the caller.
    EXPECT_TRUE(view);
    return view;
}

bool GmCamWorld::Frames(unsigned count, float seconds) {
    bool every = true;
    for (unsigned i = 0; i < count; ++i) {
        // Cleared before each update so that an earlier frame's value cannot count as a view.
        fov = 0;
        GmCamUpdate(seconds, &position, &lookAt, &fov);
        every = every && fov != 0;
    }
    return every;
}

float GmCamWorld::Distance() const {
    const float dx = lookAt.x - position.x, dy = lookAt.y - position.y, dz = lookAt.z - position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float GmCamWorld::Pitch() const {
    // From (0, 0, 0) to (3, 0, 4) the distance is 5 and the pitch asin(0.8), about 0.93 radians.
    return std::asin((lookAt.z - position.z) / Distance());
}

float GmCamWorld::Heading() const {
    return std::atan2(lookAt.y - position.y, lookAt.x - position.x);
}
