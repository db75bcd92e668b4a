// The camera on a world of its own: the character client's harness on the agent engine's test kit, the agent views
// running (their partition over the map's rectangle), a lattice map under the map core, and the camera as the
// program starts it. The player controls agent
// kPlayer, the character client's own character and view; other agents are plain views a test places. Every chat
// text and buff broadcast is recorded. One world at a time.
#pragma once
#include <cstdint>

#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvServices.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCliHarness.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Camera/GmCamLattice.h"
#include "Ui/Game/Camera/GmCamLocal.h"

class GmCamWorld : public CAvServicesDouble {
public:
    static constexpr AgentId kPlayer = 1;
    static constexpr uint32_t kPlayerNumber = 5; // the local player's id
    static constexpr uint32_t kPlayerTeam = 0x74656D31;

    explicit GmCamWorld(GmCamLattice::Height ground = GmCamGround::Flat(0), MapLatticeBounds bounds = {0, 0, 65, 65});
    virtual ~GmCamWorld();
    GmCamWorld(const GmCamWorld&) = delete;
    GmCamWorld& operator=(const GmCamWorld&) = delete;

    // The player's character with its feet at the point, facing along (cos heading, sin heading), of the height.
    void PlacePlayer(const Vec3& feet, float heading = 0, float height = 100);
    // A plain view of the type bits for a new agent with the team, feet at the point.
    IAgentView::CAgentView* AddView(AgentId agent, const Vec3& feet, uint32_t type, uint32_t team = 0,
                                    float height = 100);
    static IAgentView::CAgentView* View(AgentId agent);
    // Frames of the camera; false when one of them handed out no view.
    bool Frames(unsigned count, float seconds);
    // The last view handed out.
    float Distance() const;
    float Pitch() const;   // above the look-at point: positive
    float Heading() const; // from the camera toward the look-at point

    static IGmCam::Rig& Rig() { return IGmCam::s_cam.rig; }
    void GetRect(float rect[4]) override { MapGetRect(rect); }

    CCharCliHarness harness{PROP_CONTEXT_INTERACTIVE};
    AgTestKit kit;
    UiMsgRecorder ui{};
    GmCamLattice lattice;
    Vec3 position = {}, lookAt = {};
    float fov = 0;
};
