// The agent views on a world of their own: the agent kit's engine and map, the view manager over a real partition,
// a recording graphics device, real models written by the model fixture writer, the seams' answers (ground,
// visibility grids, rings, relations, map markers, the views the creators make), a camera and the UI messages
// the views broadcast. One world at a time; it starts the views when it is made and shuts them down when it goes.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AgentView/AvHandOvers.h"
#include "AgentView/AvServices.h"
#include "AgentView/AvServicesDouble.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "GameState/GameStateHandOvers.h"
#include "Support/UiMsgRecorder.h"

// A view of any type that draws its model and records its triggers.
class AvTestView : public IAgentView::CAgentView {
public:
    AvTestView(AgentId agent, uint32_t type) : CAgentView(agent, type) {}

    void Update(float elapsed) override;
    bool AppendModels(bool outside, float elapsed, TArray<HGrModel>* models) override;
    // Marker {kMarkerText (null without markerShown), 2, 3, 4, 5}, highlight {kHighlightText, 12, 13, 14, 15}.
    void GetMarkerInfo(IAgentView::MarkerRecord* marker, IAgentView::MarkerRecord* highlight) override;
    static constexpr char16_t kMarkerText[] = u"\x0108";
    static constexpr char16_t kHighlightText[] = u"\x0109";
    void OnTrigger(IAgentView::CTrigger* trigger) override;
    void Flush() override { ++flushes; }

    uint32_t markerShown = 0;
    bool outside = false;
    unsigned flushes = 0;
    std::vector<uint32_t> triggers; // types, in firing order
    std::function<void(IAgentView::CTrigger*)> onTrigger;
};

// An interactive property context, current while it lives: the graphics device and the frames need one.
struct AvTestProperty {
    AvTestProperty();
    ~AvTestProperty();
    AvTestProperty(const AvTestProperty&) = delete;
    AvTestProperty& operator=(const AvTestProperty&) = delete;
    PropContext* context;
};

class AvTestWorld : public CAvServicesDouble {
public:
    // The recorder stands behind that interface; the other one stays the real back end's.
    explicit AvTestWorld(unsigned recorderInterface = GR_INTERFACE_GLES3);
    virtual ~AvTestWorld();
    AvTestWorld(const AvTestWorld&) = delete;
    AvTestWorld& operator=(const AvTestWorld&) = delete;

    // An agent standing at (x, y) (definition 1 for characters, 2 else) and its view, added to the manager. A view
    // without a model has no size, so the partition does not file it.
    AvTestView* AddView(AgentId agent, uint32_t type, float x, float y, bool withModel = false);
    // A model of the world's fixture file: bound record 1 of radius 30 and height 100, action points as listed,
    // landing sound (model sound kind 0) kLandingSound.
    HModel MakeModel(const std::vector<uint32_t>& actionPointIds = {}, uint32_t skeletonFlags = 0);
    void SetCamera(const Vec3& eye, const Vec3& lookAt);
    // The frame's models, closed again.
    void DrawFrame(float elapsed = 0.016f);
    // An empty current map, for the rings to lie on; the world goes as the game screen goes: views, then the map.
    void CreateMap();

    // Seams.
    void GetRect(float rect[4]) override;
    bool QueryAltitude(const AgentPoint& point, float radius, float* altitude, Vec3* normal) override;
    const uint32_t* VisGetLevel(unsigned set, unsigned level) override;
    uint32_t GetRelation(AgentId agent) override;
    AgentId PlayerGetAgent(uint32_t player) override;
    const IAgentView::CharMapMarkerInfo* GetMapMarker(uint32_t marker) override;
    const char16_t* AgentName(AgentId agent) override;

    static constexpr uint32_t kLandingSound = 0x2AC50;

    ModelFixtureWriter writer; // the default archive is set on the default property context
    AvTestProperty property;
    AgTestKit kit;
    DdiRecorder recorder;
    HGrDevice device = nullptr;
    UiMsgRecorder messages;
    // A recorded name-plate message; its texts are valid until the thread's texts are trimmed.
    static AvMarkerMsg Marker(const UiMsgRecorder::Record& record);

    float ground = 0;             // altitude of every point of plane 0; other planes have none
    Vec3 normal = {0, 0, -1};     // of the ground everywhere
    unsigned altitudeQueries = 0; // of the map
    std::vector<uint32_t> vis[2]; // the visibility grids: every bit set
    AgentId localPlayer = 0;
    std::map<uint32_t, IAgentView::CharMapMarkerInfo> markers;
    std::map<uint32_t, AvGadgetData> gadgets; // the gadget client's records, lent while the world lives
    std::map<AgentId, std::u16string> names;  // what the character and gadget clients call agents
};
