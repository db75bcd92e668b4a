/*
 * Starts the agent views over a test kit and answers what they ask of the rest of the game from
 * fields a test can set or from fixed values. The constructor brings up the graphics device, lends
 * the world as services and gadget client, and only then starts the views; the destructor stops
 * the views before anything they lean on. AddView puts a kit agent under a view, MakeModel writes
 * a model file and opens it, and DrawFrame collects the frame's models. The gadget client finds
 * its world through one file-wide pointer, which is why worlds cannot overlap.
 */
#include "AgentView/AvTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>

#include "AgentView/AvObject.h"
#include "Base/Rtl/Time.h"
#include "Composite/Composite.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Map/Map.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Support/CallLog.h"

using namespace IAgentView;

namespace AvTestWorldFile {
// Base of the ids MakeModel derives: skeleton flags 1 with 3 action points give 0x2AC60 + 16 + 3 =
// 0x2AC73. Ids stay distinct only below 16 action points, since 16 points with flags 0 would land
// on the id of flags 1 with none.
constexpr uint32_t kModelFile = 0x2AC60;
constexpr unsigned kMarkerWords = sizeof(AvMarkerMsg) / sizeof(uint32_t);
} // namespace AvTestWorldFile
using namespace AvTestWorldFile;

void AvTestView::Update(float elapsed) {
    CAgentView::Update(elapsed);
    UpdateFade();
}

bool AvTestView::AppendModels(bool outsideVisibility, float elapsed, TArray<HGrModel>* models) {
    // Noted before the model check, so a view without a model still records how it was asked.
    outside = outsideVisibility;
    if (!m_model) return false;
    TArray<HGrModel> drawn;
    ModelUpdate(m_model, elapsed, &drawn, 0);
    // Each handle is duplicated because the receiver closes what it is given, as DrawFrame does.
    for (unsigned i = 0; i < drawn.Count(); ++i)
        models->Add((HGrModel)HandleDuplicate(drawn[i]));
    return drawn.Count() != 0;
}

void AvTestView::GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight) {
    *marker = {markerShown ? kMarkerText : nullptr, 2, 3, 4, 5};
    // The highlight is optional and may be null; the marker is written unconditionally.
    if (highlight) *highlight = {kHighlightText, 12, 13, 14, 15};
}

void AvTestView::OnTrigger(CTrigger* trigger) {
    // The type is noted before the handler runs, so a handler already finds its own trigger at the
    // end of the list.
    triggers.push_back(trigger->m_type);
    if (onTrigger) onTrigger(trigger);
}

// The views read the current map from the mission client's slot, in every property context of these tests.
static const bool s_missionRegistered = (MissionCliRegisterContext(), true);

// The item views read the item client's table.
static PropContext* CreateContext() {
    ItemCliRegisterContext();
    return PropContextCreate(PROP_CONTEXT_INTERACTIVE);
}

AvTestProperty::AvTestProperty() : context(CreateContext()) {
    PropContextSet(context);
}

AvTestProperty::~AvTestProperty() {
    // Unset before it is destroyed, so the current context never points at a dead one.
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// The gadget client lent to the views while a world lives.
static AvTestWorld* s_gadgetWorld;

static class : public IAvGadgetClient {
    bool GetData(uint32_t gadget, AvGadgetData* data) override {
        auto found = s_gadgetWorld->gadgets.find(gadget);
        // An unknown gadget leaves the caller's record untouched.
        if (found == s_gadgetWorld->gadgets.end()) return false;
        *data = found->second;
        return true;
    }
    const char16_t* GetName(AgentId agent) override {
        // Characters share the names map with gadgets, so the type check keeps their names from
        // being served here. Gadget names go out as stored, while AgentName codes its text.
        if (AvGetType(agent) != AV_TYPE_GADGET) return nullptr;
        auto found = s_gadgetWorld->names.find(agent);
        return found == s_gadgetWorld->names.end() ? nullptr : found->second.c_str();
    }
} s_gadgetClient;

// Members are built in the header's order, not this list's: the property context must be declared
// ahead of the kit, which takes it here, and of the recorder.
AvTestWorld::AvTestWorld(unsigned recorderInterface)
    : kit(property.context), recorder(recorderInterface), messages({{UI_MSG_AGENT_STATE_FLAGS, 3},
                                                                    {UI_MSG_AGENT_VIEW_CREATED, 0},
                                                                    {UI_MSG_AGENT_VIEW_REMOVED, 0},
                                                                    {UI_MSG_AGENT_MARKER_ADD, kMarkerWords},
                                                                    {UI_MSG_AGENT_MARKER_REMOVE, 0},
                                                                    {UI_MSG_AGENT_MARKER_UPDATE, kMarkerWords},
                                                                    {UI_MSG_CAMERA_AGENT_SET, 0},
                                                                    {UI_MSG_AGENT_INIT_REPORTING, 5}}) {
    // The transform stacks are the process's: a world starts from the start-up ones whatever ran before it.
    GrTestResetTransforms();
    device = recorder.CreateDevice();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_TRUE(GrDeviceValidate(device));
    // 400 words of 32 set bits make 12800 visible cells in each of the two grids.
    for (std::vector<uint32_t>& set : vis)
        set.assign(400, 0xFFFFFFFF);
    AvSetServicesForTest(this);
    s_gadgetWorld = this;
    AvSetGadgetClient(&s_gadgetClient);
    // The kit's context clock, started as the event system starts it.
    TimeContextSetRealTime(0x01D0000000000000, kit.Time(WORLD_SYNC));
    // Drops the calls logged during the set-up above, so the log begins with the views' own start.
    CallLogClear();
    AvInit();
}

AvTestWorld::~AvTestWorld() {
    // The views go first, while the services, map and device they may still use are in place.
    AvShutdown();
    if (MapIsCreated()) MapDestroy();
    CompositeShutdown(); // as the game's quit does: the controlled player's composite holds its model
    AvSetServicesForTest(nullptr);
    AvHandOvers::Install();
    // Closed here in the body because the recorder that created the device is a member and is
    // destroyed only afterwards.
    HandleClose(device);
    CallLogClear();
}

void AvTestWorld::CreateMap() {
    EXPECT_TRUE(MapCreate(u"(null)", nullptr, 0));
}

AvTestView* AvTestWorld::AddView(AgentId agent, uint32_t type, float x, float y, bool withModel) {
    EXPECT_TRUE(kit.Create(AgTestKit::Standing(agent, type == AV_TYPE_CHAR ? 1 : 2, x, y)));
    AvTestView* view = new AvTestView(agent, type);
    if (withModel) {
        HModel model = MakeModel();
        view->SetModel(model);
        // MakeModel's handle belongs to its caller, so it is closed once the view has the model.
        HandleClose(model);
    }
    // Added last, with its model already set, because the partition files a view by its size.
    ManagerAddView(view);
    return view;
}

HModel AvTestWorld::MakeModel(const std::vector<uint32_t>& actionPointIds, uint32_t skeletonFlags) {
    FixtureModel model;
    model.skeleton.classFlags = skeletonFlags;
    model.texPaths = {u"t0.dds"}; // missing: the graphics core's placeholder texture
    model.geometry.layered = {FixtureLayeredMtl{}};
    model.geometry.geosets = {FixtureFlatSquare()};
    model.skeleton.cylinders = {{0, 20, 50, 0}, {1, 30, 100, 0}, {2, 40, 150, 0}};
    model.soundPaths = {ModelFixtureWriter::Name(kLandingSound)};
    // The leading 0 is an index into soundPaths, so this key leads to the landing sound.
    model.skeleton.soundRefs = {{0, 0, 0x300F0AA8}};
    model.skeleton.actionPoints = (unsigned)actionPointIds.size();
    model.skeleton.actionPointIds = actionPointIds;
    // The count sits from bit 8 upwards: three action points give flags of 0x300.
    model.skeleton.bones[0].flags = (uint32_t)actionPointIds.size() << 8; // the points lie on the one bone
    // The file cache keeps what it read under the name: each content has a file of its own.
    const uint32_t fileId = kModelFile + skeletonFlags * 16 + (uint32_t)actionPointIds.size();
    writer.WriteExpanded(fileId, model);
    return ModelCreate(ModelFixtureWriter::Name(fileId).c_str(), {0, 0, 0}, MODEL_FLAG_SHOWN, nullptr);
}

void AvTestWorld::SetCamera(const Vec3& eye, const Vec3& lookAt) {
    AvSetCamera(eye, lookAt);
    // Starting from identity keeps anything of the former camera out of the new view transform. Up
    // is negative z, matching the default ground normal.
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, {0, 0, -1});
}

void AvTestWorld::DrawFrame(float elapsed) {
    TArray<HGrModel> models;
    unsigned first = 0, count = 0;
    // The range returned in first and count is not needed here; every model in the list is closed
    // whatever it says.
    AvGetModels(elapsed, &models, &first, &count);
    for (unsigned i = 0; i < models.Count(); ++i)
        HandleClose(models[i]);
}

void AvTestWorld::GetRect(float rect[4]) {
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = 6144;
    rect[3] = 6144;
}

bool AvTestWorld::QueryAltitude(const AgentPoint& point, float, float* altitude, Vec3* normal) {
    // Counts refused queries too. Planes other than 0 have no ground, and their callers' altitude
    // and normal stay unwritten.
    ++altitudeQueries;
    if (point.plane) return false;
    *altitude = ground;
    *normal = this->normal;
    return true;
}

const uint32_t* AvTestWorld::VisGetLevel(unsigned set, unsigned) {
    // Every level of a set shares one grid, so a test that clears bits hides those cells at all
    // levels. The set must be 0 or 1.
    return vis[set].data();
}

uint32_t AvTestWorld::GetRelation(AgentId) {
    return 3;
}

AgentId AvTestWorld::PlayerGetAgent(uint32_t) {
    return localPlayer;
}

const CharMapMarkerInfo* AvTestWorld::GetMapMarker(uint32_t marker) {
    auto it = markers.find(marker);
    // The pointer leads into the map itself: adding other markers leaves it valid, erasing this
    // one does not.
    return it == markers.end() ? nullptr : &it->second;
}

AvMarkerMsg AvTestWorld::Marker(const UiMsgRecorder::Record& record) {
    AvMarkerMsg marker;
    EXPECT_EQ(record.words.size(), kMarkerWords);
    // Copied bytewise because the recorder keeps a message as plain 32-bit words rather than as
    // the struct.
    std::memcpy(&marker, record.words.data(), sizeof(marker));
    return marker;
}

// The character client's names are coded.
const char16_t* AvTestWorld::AgentName(AgentId agent) {
    auto found = names.find(agent);
    return found == names.end() ? nullptr : AvLiteralText(found->second.c_str());
}
