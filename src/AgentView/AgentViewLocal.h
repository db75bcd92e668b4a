// The agent views' own state: the view base class, the manager's table and lists, the trigger queue and the
// record pools, the map context, and the calls into subsystems that are not built yet.
#pragma once
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Model/Model.h"
#include "Engine/Partition/Partition.h"
#include "Engine/Text/Text.h"

DECLARE_HANDLE(HStreak);
DECLARE_HANDLE(HShadow);
DECLARE_HANDLE(HGrDynaset);
struct MissionClientData;
struct ConstStreakClass;

namespace IAgentView {

enum : uint32_t {
    AV_FLAG_NO_GROUND = 0x1,
    AV_FLAG_MODEL_READY = 0x2,
    AV_FLAG_TRANSLUCENT = 0x4,
    AV_FLAG_HOVER = 0x8,
    AV_FLAG_HIGHLIGHT = 0x10,
    AV_FLAG_NEAR = 0x20,
    AV_FLAG_GROUND_ALIGN = 0x40,
    AV_FLAG_TARGET = 0x80,
    AV_FLAG_AUTO_TARGET = 0x100,
    AV_FLAG_SUSPENDED = 0x200,
    AV_FLAG_FILTER_A = 0x400,
    AV_FLAG_NO_NEAR_MARKER = 0x800,
    AV_FLAG_FILTER_B = 0x1000,
    AV_FLAG_TURN_LEFT = 0x2000,
    AV_FLAG_TURN_RIGHT = 0x4000,
    // Any of these shows a full marker.
    AV_FLAGS_MARKER = AV_FLAG_HOVER | AV_FLAG_HIGHLIGHT | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET | AV_FLAG_FILTER_A,
};

// Manager state bits.
enum : uint32_t {
    AV_MANAGER_CINEMATIC = 0x1, // every view fully opaque unless translucent of its own
    AV_MANAGER_NO_HOVER = 0x2,
    AV_MANAGER_DETACHED = 0x4, // the camera follows another agent than the player's own
};

constexpr float AV_FADE_END = 5000.0f;
constexpr float AV_FADE_START = 4750.0f;
constexpr float AV_NEAR_RANGE_SQ = 2250000.0f; // 1500 units
constexpr float AV_TURN_SNAP = 0.017453292f;   // one degree
constexpr float AV_TURN_RATE = 6.3661976f;     // 20 / pi per second
constexpr float AV_TURN_RATE_MIN = 5.0f;

struct MarkerShown {
    bool shown;
    bool proximityOnly;
};
MarkerShown HasMarker(uint32_t flags);

// What a view's name plate shows: a coded text (null: no plate), a nonzero visible word shows it even where only
// proximity would, its colour, the colour while only proximity shows it, its text style.
struct MarkerRecord {
    const CodedString* text;
    uint32_t visible;
    uint32_t color;
    uint32_t nearColor;
    uint32_t style;
};

struct RingStyle {
    uint32_t color;
    int32_t art;
};

class CTrigger;

// Embedded first in every view so that the partition's object pointer converts to the view.
struct AvPartitionRecord {
    PartitionEntry entry;
};

class CAgentView : public AvPartitionRecord {
public:
    CAgentView(AgentId agent, uint32_t type);
    CAgentView(const CAgentView&) = delete;
    CAgentView& operator=(const CAgentView&) = delete;

    virtual void GetRingStyle(bool target, RingStyle* style);
    virtual void GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight);
    virtual ~CAgentView();
    virtual void Update(float elapsed);
    virtual void Flush() {}
    virtual bool IntersectRay(const Vec3& origin, const Vec3& direction, float* distance);
    virtual bool AppendModels(bool outside, float elapsed, TArray<HGrModel>* models) = 0;
    virtual uint32_t MatchFilter(uint32_t mask, float* penalty);
    virtual void OnTrigger(CTrigger*) {}

    void SetModel(HModel model);
    void ReleaseModel();
    void SetScale(float scale, bool applyToModel);
    void SetOpacityLevel(unsigned level);
    void SetTranslucent(bool on);
    void SetViewFlags(uint32_t mask, bool on);
    void SetHighlighted(bool on);
    void SetTargeted(bool on);
    void SetAutoTargeted(bool on);
    void SetGroundAligned(bool on);
    float QueryGround(const AgentPoint& point, Vec3* normal);
    void GetActionPoint(uint32_t id, Vec3* point);
    void GetVelocity(float velocity[3]);
    void UpdateFade();
    void ShowFloater(uint32_t word, const char16_t* text, const uint32_t* color, uint32_t d, uint32_t e);
    void ShowFloatNumber(uint32_t a, uint32_t b, uint32_t c);
    void ShowSkillNumber(uint32_t skill, uint32_t a, uint32_t b, uint32_t c);
    void ShowFloatText(const char16_t* text, uint32_t a, uint32_t b, uint32_t c);
    bool IntersectCone(const Vec3& origin, const Vec3& direction, float maxDistance, float widening);
    bool IntersectModel(HGrModel model, const Vec3& origin, const Vec3& direction, float* distance);
    void OnFlagsChanged(uint32_t oldFlags, uint32_t newFlags, bool force);

    TLink<CAgentView> m_managerLink;
    TLink<CAgentView> m_selectLink; // the target-cycle history
    AgentId m_agent;
    float m_groundAltitude = 0;
    float m_size[3][2] = {}; // (radius, height) of the model's three bound records, scaled
    float m_facingAngle = 0;
    float m_facing[2] = {1, 0};
    uint32_t m_flags = 0;
    int32_t m_plane = 0;
    HModel m_model = nullptr;
    Vec3 m_groundNormal = {0, 0, -1};
    uint8_t m_opacity = 255;
    uint8_t m_opacityLevel = 255;
    float m_groundKey[2] = {HUGE_VALF, HUGE_VALF};
    int32_t m_groundKeyPlane = -1;
    uint32_t m_groundKeyWord = 0;
    Vec3 m_position = {0, 0, 0};
    uint16_t m_modelCount = 0;
    uint16_t m_firstModel = 0;
    float m_scale = 1;
    HMapOverlay m_ring = nullptr;
    uint32_t m_type;
    Vec3 m_velocity = {0, 0, 0};
    Vec3 m_forward = {1, 0, 0};
    Vec3 m_up = {0, 0, -1};

protected:
    bool UpdateFacing(float elapsed);
    void OrientToGround(const Vec3& normal);
    void PlaceModel();
    void CreateRing(bool target);
    void CloseRing();
    bool IsCameraAgent() const;
    bool CanShowFloat() const;
};

// Timed triggers: handed to an agent's view (OnTrigger) or to a callback when their time comes.

// The character view's queued actions and displayed effects; their words belong to the character view.
struct ActionChar;
struct EffectChar {
    uint32_t code;
    AgentId agent;
    ActionChar* action; // null: ready
    TLink<EffectChar> link;
    TLink<EffectChar> actionLink;
    uint32_t params[6];
};
struct ActionChar {
    uint32_t code;
    AgentId agent;
    float time;                     // the trigger clock when it was made
    TLink<ActionChar> link;         // in a view's queue or sideline
    TLink<ActionChar> sequenceLink; // in the global action list
    TLink<ActionChar> triggerLink;  // in a trigger's actions
    TListDeclare<EffectChar, &EffectChar::actionLink> effects;
    uint32_t params[6];
};

struct CTriggerOrder {
    using Key = float;
    static constexpr bool SINK_ON_TIE = true;
    static bool Before(float a, float b) { return a < b; }
};

class CTriggerBase {
public:
    virtual ~CTriggerBase() = default;
};

class CTrigger : public CTriggerBase {
public:
    ~CTrigger() override;

    TPriQLink<float> m_queueLink; // the key is the firing time
    TLink<CTrigger> m_ownerLink;
    AgentId m_agent = 0;
    uint32_t m_firing = 0;
    uint32_t m_type = 0;
    TriggerProc m_callback = nullptr;
    uintptr_t m_param = 0;
    uint32_t m_param2 = 0;
    TListDeclare<ActionChar, &ActionChar::triggerLink> m_actions;

    float Time() const { return m_queueLink.m_priority; }
};

struct TriggerTypeInfo {
    uint32_t flushFires; // bit 0: fired, not cancelled, when the owning view is flushed
    uint32_t key;        // the animation action key the trigger stands for
    uint32_t flags;
};
constexpr unsigned TRIGGER_TYPES = 21;
extern const TriggerTypeInfo kTriggerTypes[TRIGGER_TYPES];
enum : uint32_t {
    TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11,
    TRIGGER_TYPE_GHOST_DESTROY_START = 12,
    TRIGGER_TYPE_SEQUENCE_CHANGE = 17,
};

CTrigger* AvTriggerCreate(uint32_t type, float delay, uintptr_t data, uint32_t param2, TriggerProc callback);
CTrigger* AvTriggerCreateForAgent(uint32_t type, float delay, uintptr_t param, uint32_t param2, AgentId agent);
void AvTriggerReset();
void AvTriggerAdvance(float elapsed);
void AvTriggerFire(CTrigger* trigger);
void AvTriggerUnlink(CTrigger* trigger);
void AvTriggerCancel(CTrigger* trigger);
void AvTriggerShutdown();

ActionChar* AvActionCharAlloc();
void AvActionCharFree(ActionChar* action);
EffectChar* AvEffectCharAlloc();
void AvEffectCharFree(EffectChar* effect);
void AvCharRecordPoolsFree();

// Action points and utilities.
inline float DistanceSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
bool AvGetActionPoint(HModel model, uint32_t id, Vec3* point);
bool AvGetActionPoints(HModel model, uint32_t id, unsigned count, Vec3* points);
// ModelUpdate, whose lent graphics models join the frame as references: the frame's caller closes all it gets.
void AvModelUpdateInto(HModel model, float elapsed, uint32_t updateFlags, TArray<HGrModel>* models);
void AvAngleWrap(float* angle);
bool AvRayCylinder(float x, float y, float radius, float zTop, float zBottom, const Vec3& origin, const Vec3& direction,
                   float* distance);
void AvLogf(int type, const char* format, ...);
void AvLogCoded(int type, const char16_t* coded, const char* format, ...);

// The manager.
void ManagerInit();
void ManagerShutdown();
void ManagerAddView(CAgentView* view);
void ManagerRemoveView(CAgentView* view);
CAgentView* ManagerFindAgent(AgentId agent);
CAgentView* ManagerFindChar(AgentId agent);
CAgentView* ManagerFindGadget(AgentId agent);
CAgentView* ManagerFindItem(AgentId agent);
void ManagerEnumViews(uint32_t mask, TArray<AgentId>* agents);
void ManagerEnumViewsInRect(const PartitionRect& rect, uint32_t mask, TArray<AgentId>* agents);
void ManagerUpdate(float elapsed);
void ManagerGetModels(float elapsed, TArray<HGrModel>* models);
CAgentView* ManagerPick(uint32_t mask, const float screen[2]);
void ManagerReleaseModelLater(HModel model);
void ManagerSetPlayerAgent(AgentId agent);
void ManagerSetObservedMarker(uint32_t marker);
AgentId ManagerGetPlayerAgent();
void ManagerGetFocusPoint(Vec3* point);
void ManagerSetFocusPoint(const Vec3& point);
void ManagerSetFilterA(uint32_t mask);
void ManagerSetFilterB(uint32_t mask);
void ManagerApplyFilters(CAgentView* view);
void ManagerSetFlags(uint32_t bits);
void ManagerClearFlags(uint32_t bits);
bool ManagerTestFlags(uint32_t bits);
void ManagerSuspend();
void ManagerResume();
bool ManagerIsActive();
void ManagerRefAlertAdd();
void ManagerRefAlertRelease();
bool ManagerRefAlertActive();
bool ManagerIsCameraDetached();
void ManagerSetNumberMode(uint32_t mode);

void AvMapInit();
void AvMapShutdown();

// Ghosts: free-standing effect models shown for a while, then left to die out.
enum : uint32_t {
    GHOST_FLAG_CENTER_ON_BODY = 0x1,
    GHOST_FLAG_NO_PRELOAD = 0x2,
    GHOST_FLAG_MODEL_FLAGS = 0x4, // created with model flags 10 instead of 2
    GHOST_FLAG_WATER_EFFECT = 0x8,
    GHOST_FLAG_DYING = 0x10,
    GHOST_FLAG_BEAM = 0x20,
    GHOST_FLAG_MOVED = 0x40,
    GHOST_FLAG_FOLLOW_AGENT = 0x80,
    GHOST_FLAG_FACE_TARGET = 0x100,
};
struct AvGhost;
using AvGhostProc = void (*)(AvGhost* ghost);
struct AvGhost {
    AgentId source;
    uint32_t linkPoint;
    AvGhostProc destroyCallback;
    float facing[2];
    uint32_t flags;
    HModel model;
    AgentId target;
    Vec3 position;
    TListDeclare<CTrigger, &CTrigger::m_ownerLink> triggers;
    TLink<AvGhost> link;
};
AvGhost* AvGhostCreate(HModel model, uint32_t group, float duration, const Vec3& position, uint32_t flags);
AvGhost* AvGhostCreateAtAgent(HModel model, uint32_t group, float duration, AgentId agent, uint32_t flags);
AvGhost* AvGhostCreateFromFile(const char16_t* fileName, uint32_t group, float duration, const Vec3& position,
                               uint32_t flags);
void AvGhostAttach(AvGhost* ghost, AgentId agent);
void AvGhostSetBeamTarget(AvGhost* ghost, AgentId target);
void AvGhostSetFaceTarget(AvGhost* ghost, AgentId target);
void AvGhostSetFacing(AvGhost* ghost, const float direction[2]);
void AvGhostSetScale(AvGhost* ghost, float scale);
void AvGhostSetSequence(AvGhost* ghost, uint32_t sequence);
void AvGhostSetTeamColor(AvGhost* ghost, unsigned color);
void AvGhostDestroy(AvGhost* ghost);
void AvGhostDestroyAfter(AvGhost* ghost, float delay);
AvGhost* AvGhostFindWaterEffect(AgentId agent);
bool AvGhostUpdateAll(float elapsed, TArray<HGrModel>* models);
void AvGhostShutdown();

// Projectiles: models flying a ballistic arc from a start to an end point in a given time.
constexpr unsigned STREAK_CLASSES = 22;
enum : uint32_t {
    PROJ_FLAG_BACKWARD = 0x1, // the model's forward axis points back along the flight
};
struct AvProj {
    HModel model;
    Vec3 start;
    Vec3 end;
    float flightTime;
    float velocity[2];
    float verticalSpeed;
    uint32_t flags;
    float age;
    float gravity; // the arc: z(t) = start.z + t * (verticalSpeed + gravity * t)
    uint32_t streakClass;
    TLink<AvProj> link;
};
AvProj* AvProjCreate(const char16_t* fileName, const Vec3& start, const Vec3& end, float flightTime, uint32_t flags);
void AvProjSetStreak(AvProj* proj, uint32_t streakClass);
bool AvProjUpdateAll(float elapsed, TArray<HGrModel>* models);
void AvProjShutdown();
struct Projs {
    TListDeclare<AvProj, &AvProj::link> active, free;
    TArray<Vec3> profile; // scratch of every launch
};

// Streaks: fading ribbons sampled from two action points of a model. They live under a minute: callers hold
// longer times at STREAK_DURATION_MAX.
constexpr float STREAK_DURATION_MAX = 59.9f;
enum : uint32_t {
    STREAK_FLAG_NO_HANDLE = 0x1, // the list's reference ends the streak
};
class AvStreak : public HandleObject {
public:
    ~AvStreak() override;

    float m_age = 0;
    const ConstStreakClass* m_class = nullptr;
    uint8_t m_alpha = 0;
    float m_createRate = 0; // segments per second
    HGrDynaset m_dynaset = nullptr;
    float m_fadeRate = 0; // alpha units per second
    float m_fadeTime = 0;
    HGrModel m_grModel = nullptr;
    Vec3 m_earlier[2] = {};
    Vec3 m_previous[2] = {};
    int32_t m_lastSegment = -1;
    Vec3 m_max = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    Vec3 m_min = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    uint32_t m_created = 0;
    HModel m_model = nullptr;
    uint32_t m_slots = 0;
    TLink<AvStreak> m_link;
};
HStreak AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags, bool allowFallback);
bool AvStreakUpdateAll(float elapsed, TArray<HGrModel>* models);
void AvStreakShutdown();
struct Streaks {
    TListDeclare<AvStreak, &AvStreak::m_link> list;
    TArray<uint32_t> freeSlots; // scratch
};

// Agent shadows (AvShadow.cpp): a blob overlay, or a silhouette rendered from the sun into a texture of one of
// the mode's groups, handed to the shadows nearest the viewer.
constexpr unsigned SHADOW_MODES = 5;
constexpr unsigned SHADOW_GROUPS_MAX = 1; // no mode has more
struct ShadowGroup {
    unsigned count, width, height;
};
class AvShadow : public HandleObject {
public:
    ~AvShadow() override;

    float radius = 0, height = 0;
    float maxRadius = 0, maxHeight = 0;
    uint32_t samples = 0;
    float fade = 1;
    float fadeRate = 0; // per second, subtracted; negative fades in
    HMapOverlay overlay = nullptr;
    Vec3 position = {0, 0, 0};
    float sortKey = 0;
    bool refresh = false;
    int32_t group = -1; // -1: a blob
    int32_t texture = -1;
    int32_t targetGroup = -1;
    bool m_inProximityTransition = false;
    bool player = false;
    bool hidden = false; // faded out by a caller: stays so until faded in again
};
struct Shadows {
    unsigned groupCount = 0;
    ShadowGroup groups[SHADOW_GROUPS_MAX] = {};
    TArray<uint32_t> m_freeIndices[SHADOW_GROUPS_MAX];
    unsigned taken[SHADOW_GROUPS_MAX] = {}; // by the last proximity pass
    TArray<HGrTexture> m_texture;
    TArray<AvShadow*> grouped;
    TArray<AvShadow*> s_transitionArray;
    HGrTexture blob = nullptr;
    HGrTexture scratch = nullptr;
    HGrModel quad = nullptr;
    float cosE = 0, sinE = 1, cotE = 0; // of the sun's elevation
    bool initialised = false;
    TArray<HGrModel> models; // scratch render list
};
void AvShadowInit();
void AvShadowShutdown();
void AvShadowSetMode(uint32_t mode);
uint32_t AvShadowGetMode();
HShadow AvShadowCreate(HModel model, const Vec3& position, bool player);
// False when the shadow is not shown this frame; rendered: the model was advanced for the silhouette.
bool AvShadowUpdate(HShadow shadow, HModel model, const Vec3& position, unsigned plane, float elapsed, float rate,
                    float distance, bool* rendered);
void AvShadowFadeOut(HShadow shadow, float seconds);
void AvShadowProximityUpdate(AgentId viewer);
void AvShadowTransitionUpdate();
float AvShadowDistanceMax();
#ifdef VANDREL_TEST_HOOKS
AvShadow* AvShadowResolveForTest(HShadow shadow);
#endif

// Decals (AvDecal.cpp): overlays that live through timed phases of their class.
enum : uint32_t {
    DECAL_HIDDEN = 0x1,
    DECAL_FADE_IN = 0x2,
    DECAL_FADE_OUT = 0x4,
    DECAL_SCALE = 0x8,
};
struct Decal {
    uint32_t decalClass;
    HMapOverlay overlay; // owned
    float age;
    uint32_t flags;
};
struct Decals {
    TArray<Decal> list;
    HGrTexture textures[2] = {};
};
void AvDecalInit();
void AvDecalShutdown();
void AvDecalUpdate(float elapsed);
// Takes the overlay.
void AvDecalAdd(uint32_t decalClass, HMapOverlay overlay, uint32_t flags);

// Footprints (AvFootprint.cpp): prints cut along the terrain's triangles into chunk geometry, and the visit grid.
constexpr float FOOT_CHUNK = 3072;
constexpr unsigned FOOT_CHUNKS_MAX = 256;
constexpr unsigned FOOT_CHUNK_VERTICES = 512;
constexpr float FOOT_VISIT_CELL = 1152;
struct FootPrint {
    unsigned indexCount, vertexCount;
};
struct FootChunk {
    uint32_t key; // the cell, for the hash
    int32_t cellX, cellY;
    HGrDynaset dynaset;
    TArray<FootPrint> prints; // oldest first
    TArray<uint16_t> indices;
    uint32_t surplus; // reclaimed vertices not yet written
    float lowZ, highZ;
    HGrModel model;
    unsigned vertexCount;
    unsigned vertexIndex; // where the ring writes next
    THashLink<FootChunk> hashLink;
    TLink<FootChunk> lruLink;
};
struct FootPoly {
    unsigned start, count; // in the polygon pool
};
struct Footprints {
    THashTableDeclare<FootChunk, &FootChunk::hashLink> chunks;
    TListDeclare<FootChunk, &FootChunk::lruLink> lru; // least recently used first
    unsigned chunkCount = 0;
    TArray<uint16_t> visits;
    uint32_t visitDims[2] = {0, 0};
    HGrMaterial material = nullptr;
    bool relief = false;
    Vec3 previous = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    TArray<float> s_bufferVertex; // x, y, z, u, v
    TArray<uint16_t> indices;
    TArray<FootPoly> polys;
    TArray<uint16_t> pool;
    TArray<uint8_t> output; // the vertices in the chunk's format
};
void AvFootprintInit();
void AvFootprintShutdown();
void AvFootprintAdd(const AgentPoint& position, const Vec3& foot, const float facing[2], float scale, unsigned kind);
void AvFootprintCollect(TArray<HGrModel>* models);
void AvFootprintMarkVisit(float x, float y);

struct WaterGhost {
    AgentId agent;
    AvGhost* ghost;
};
struct Ghosts {
    TListDeclare<AvGhost, &AvGhost::link> active, destroyed, free;
    TArray<WaterGhost> water;
};

// The character views (AvChar.h).
struct CharViews;
void CharViewInit();
void CharViewShutdown();
void AnimDataShutdown(); // after CharViewShutdown
void CharDataAdvanceAll(float elapsed);
bool CharViewCongested();
void CharViewPollPendingGhosts();
void CharViewAdvancePointer(float elapsed);
void CharViewFlushGlobal();
void CharViewUpdateGlobal();
void CharViewSetCameraAgent(CAgentView* view, bool on);
CAgentView* CharViewCreate(AgentId agent, uint32_t charClass, uint32_t allegiance, uint32_t playerId);

// Selection (AvSelect.cpp).
constexpr int32_t SELECT_ART = 3;
struct Selection {
    AgentId autoTarget = 0;
    AgentId manualTarget = 0;
    AgentId pendingTarget = 0; // a manual target whose character view went; taken again when it comes back
    AgentId highlight = 0;
    float autoTargetLock = 0;
    float holdTimer = 0; // the automatic target's bonus after a change
    bool cameraAuto = false;
    bool proximityAuto = false;
    unsigned mode = AV_AUTO_TARGET_CAMERA;
    bool unlimitedRange = false;
    bool dynamic = false; // the aim may move the manual target itself
    uint32_t filter = 0;
    uint32_t interactMask = ~0u; // the view types the player may interact with
    float aim[2] = {0, 0};
    bool aimGiven = false; // since the last recompute
    int32_t updateCountdown = 0;
    float elapsedSum = 0;
    Vec3 direction = {0, 0, 0};
    float groundDirection[2] = {0, 0};
    HGrTexture texSelect = nullptr;
    HGrTexture texSelectDashed = nullptr;
    AvGhost* targetCursor = nullptr;
    AgentId savedManual = 0;
    AgentId savedHighlight = 0;
};
void AvSetTargets(AgentId manual, AgentId automatic);
void AvSelectInit();
void AvSelectShutdown();
void AvSelectUpdate(float elapsed);
void AvSelectOnCharViewCreated(AgentId agent);
void AvSelectOnViewRemoved(AgentId agent, bool charView);
void AvSelectRefresh(AgentId agent);
void AvSelectSave();
void AvSelectRestore();
HMapOverlay AvSelectCreateRing(float radius, int32_t art);
// The best camera-scored view of the mask from the focus point along a unit ground direction; 0 and score 0 when
// none.
AgentId AvSelectBestByCamera(uint32_t mask, const float direction[2], float* score, float* angleFactor);

// Target cycling (AvTargetCycle.cpp): the history runs through each view's m_selectLink.
// Also called CTargetCycle.
struct TargetCycle {
    CAgentView* current = nullptr;
    uint32_t mask = 0;
    float reference[2] = {0, 0};
    float referenceAngle = 0;
    TListDeclare<CAgentView, &CAgentView::m_selectLink> history;
};
CAgentView* TargetCycleNearest(uint32_t mask);
CAgentView* TargetCycleNext(uint32_t mask);
CAgentView* TargetCyclePrev(uint32_t mask);
CAgentView* TargetCycleScreenStep(uint32_t mask, bool right);
void TargetCycleReset();
void AvTargetCycleUnlink(CAgentView* view);

// Combat music and its cues (AvMusic.cpp).
constexpr unsigned MUSIC_CUES = 28;
constexpr unsigned MUSIC_CUE_CATEGORIES = 7;
constexpr unsigned MUSIC_CUES_PER_CATEGORY = 4;
constexpr uint32_t MUSIC_CALLBACK_KEY = 0x4F262824;
struct MusicCue {
    AgentId agent;
    THashLink<MusicCue> hashLink;
    TLink<MusicCue> categoryLink;
    TLink<MusicCue> freeLink;
    unsigned category;
    float expiry; // on the music clock
};
struct Music {
    float sampleTimer = 0;
    float intensity = 0;
    bool combat = false;
    float combatTimer = 0;
    float clock = 0;        // runs only in music states 1 and 3
    TArray<AgentId> agents; // scratch
    MusicCue cues[MUSIC_CUES];
    THashTableDeclare<MusicCue, &MusicCue::hashLink> byAgent;
    TListDeclare<MusicCue, &MusicCue::categoryLink> categories[MUSIC_CUE_CATEGORIES];
    unsigned categoryCounts[MUSIC_CUE_CATEGORIES] = {};
    TListDeclare<MusicCue, &MusicCue::freeLink> free;
};
void AvSoundFollowAgents();
void AvMusicCueInit();
void AvMusicCueShutdown();
void AvMusicUpdate(float elapsed);
void AvMusicCueAdd(AgentId agent, const Vec3& position, uint32_t sequence);
void AvMusicCueRemove(AgentId agent);
void AvMusicPlay(unsigned index);
void AvMusicResetTimer();

// The views that are not characters and the sounds of every view (AvObject.h).
struct Mannequin;
struct ItemPickup {
    AgentId item;
    AgentId picker;
};
struct GadgetItem {
    AgentId item;
    AgentId gadget;
};
// A playing sound that follows its agent's view.
struct AttachedSound {
    AgentId agent;
    HSound sound;
};
constexpr unsigned IMPACT_BUCKETS = 4;
struct Objects {
    float impactStart = 0; // on the trigger clock
    unsigned impactIndex = 0;
    unsigned impactTotal = 0;
    unsigned impactBuckets[IMPACT_BUCKETS] = {};
    TArray<const char16_t*> reusableFiles; // scratch, empty between picks
    TArray<AgentId> announcedItems;
    TArray<ItemPickup> pickups;
    TArray<GadgetItem> gadgetItems;
    TArray<Mannequin*> mannequins;
    TArray<AvGhost*> flags;
    TArray<AttachedSound> attachedSounds;
};

struct Manager {
    TArray<CAgentView*> viewArray; // by agent id
    TListDeclare<CAgentView, &CAgentView::m_managerLink> charViews;
    TListDeclare<CAgentView, &CAgentView::m_managerLink> otherViews;
    CPartition partition;
    uint32_t querySerial = 0;
    TArray<CAgentView*> reusableAgentArray;
    TArray<CAgentView*> hoverArray;
    TArray<HGrModel> frameModels;
    TArray<HModel> releaseModels;
    AgentId cameraAgent = 0;
    uint32_t observedMarker = 0;
    Vec3 focus = {0, 0, 0};
    uint32_t filterA = 0;
    uint32_t filterB = 0;
    uint32_t flags = 0;
    int32_t suspension = 0;
    uint32_t refCountAlert = 0;
    uint32_t numberMode = 0;
    Vec3 eye = {0, 0, 0}; // of the frame's camera
    Vec3 lookAt = {0, 0, 0};
};

struct Triggers {
    CBlockAlloc pool;
    TPriQ<CTrigger, CTriggerOrder> queue{LinkOffsetOf(&CTrigger::m_queueLink)};
    double clock = 0;
};

struct MapContext {
    unsigned kind = 0;
    const MissionClientData* mission = nullptr; // the mission's constant record
};

struct Context {
    Manager manager;   // AvManager.cpp
    Triggers triggers; // AvTrigger.cpp
    CBlockAlloc actionPool;
    CBlockAlloc effectPool;
    MapContext map;            // AvMap.cpp
    TArray<Vec3> actionPoints; // AvUtil.cpp: scratch, empty between queries
    TArray<Vec3> actionDirections;
    uint32_t savedShadowMode = 0; // AvApi.cpp: while a cinematic runs
    CharViews* chars = nullptr;   // AvCharView.cpp
    Ghosts ghosts;                // AvGhost.cpp
    Projs projs;                  // AvProj.cpp
    Streaks streaks;              // AvStreak.cpp
    Shadows shadows;              // AvShadow.cpp
    Decals decals;                // AvDecal.cpp
    Footprints footprints;        // AvFootprint.cpp
    Selection select;             // AvSelect.cpp
    TargetCycle cycle;            // AvTargetCycle.cpp
    Music music;                  // AvMusic.cpp
    Objects objects;              // AvSound.cpp, AvGadget.cpp, AvItem.cpp, AvMannequin.cpp
};
extern Context* s_av; // null outside AvInit .. AvShutdown

} // namespace IAgentView
