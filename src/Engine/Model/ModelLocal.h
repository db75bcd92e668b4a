// What the model-instance family shares: the instance record, the module state and the calls into the Parts of
// the model system that are not built yet.
#pragma once
#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelImpostorLocal.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Sound/Snd.h"

// State word: the level of detail in the low three bits (exactly one once chosen), then display states.
enum : uint32_t {
    MODEL_STATE_LOD_1 = 0x1,
    MODEL_STATE_LOD_2 = 0x2,
    MODEL_STATE_LOD_4 = 0x4,
    MODEL_STATE_LODS = 0x7,
    MODEL_STATE_CLOTH_FAR = 0x8, // the cloths step their reduced level
    MODEL_STATE_FADING_IN = 0x10,
    MODEL_STATE_SHOWN = 0x20, // its textures were ready
    MODEL_STATE_CLOUDS_HIDDEN = 0x40,
    MODEL_STATE_GEOMETRY_HIDDEN = 0x80,
};

// Action point ids with a meaning of their own.
constexpr uint32_t MODEL_ACTION_POINT_MARKER = 0x64B0B3FA;

// Sound flags of the sounds a model starts.
constexpr uint32_t MODEL_SOUND_FLAGS = 0x811;
// Sounds of the animation's events: movable, and with raised priority for MODEL_FLAG_PRIORITY_SOUNDS.
constexpr uint32_t MODEL_EVENT_SOUND_FLAGS = 2049;
constexpr uint32_t MODEL_EVENT_SOUND_PRIORITY_FLAGS = 10241;

// Byte offsets in the geometry's effect records, which the effect parts build reads and the update drives.
namespace ModelFx {

// Cloth head (expanded form).
enum : unsigned {
    CLOTH_TABLE1_COUNT = 0,
    CLOTH_TABLE2_COUNT = 4,
    CLOTH_MATERIAL = 8,
    CLOTH_FLAGS = 12,
    CLOTH_WEIGHT = 13, // f32: divides the wind, scales the fall
    CLOTH_RIGIDNESS = 17,
    CLOTH_SETS = 19,
    CLOTH_VERTICES = 20,
    CLOTH_INDICES = 22,
    CLOTH_LOCKED = 26,
    CLOTH_COLLIDER_COUNT = 30,
    CLOTH_SOFT_LOCKS = 34,
    CLOTH_CONSTRAINTS0 = 36,
    CLOTH_CONSTRAINTS1 = 38,
    CLOTH_LEVEL1_VERTICES = 40,
    CLOTH_LEVEL1_INDICES = 42,
    CLOTH_HEAD = 46,
    CLOTH_COLLIDER_BYTES = 36,
};
enum : uint32_t {
    CLOTH_FLAG_TWO_SIDED = 0x1,
    CLOTH_FLAG_SINGLE_LEVEL = 0x2,
    CLOTH_FLAG_SOFT_LOCK = 0x40,
};
constexpr unsigned CLOTH_MAX_RIGIDNESS = 31;

// Cloud record, 88 bytes.
enum : unsigned {
    CLOUD_FLAGS = 0,
    CLOUD_GROUP = 4,
    CLOUD_MATERIAL = 8,
    CLOUD_SCALE = 12,
    CLOUD_FORCE = 16,
    CLOUD_ACCELERATION = 28,
    CLOUD_DRAG = 40,
    CLOUD_LIFETIME = 44,
    CLOUD_SCALE_ANIM = 52,
    CLOUD_OBSTACLE_COUNT = 56,
    CLOUD_FLIPBOOK_X = 60,
    CLOUD_FLIPBOOK_Y = 64,
    CLOUD_FLIPBOOK_START = 68,
    CLOUD_FLIPBOOK_COUNT = 72,
    CLOUD_FLIPBOOK_FPS = 76,
    CLOUD_BYTES = 88,
};
// Emitter record, 80 bytes.
enum : unsigned {
    EMITTER_SHAPE = 0,
    EMITTER_PERIOD = 4,
    EMITTER_PLACEMENT = 8,
    EMITTER_POINT = 16, // the action point it sits on; its low byte is the draw order key
    EMITTER_SOURCE = 20,
    EMITTER_VELOCITY = 24,
    EMITTER_INHERIT = 36,
    EMITTER_SPREAD = 44,
    EMITTER_RANDOM_SPEED = 52,
    EMITTER_MASS = 60,
    EMITTER_BYTES = 80,
};
constexpr uint32_t EMITTER_FROM_PARENT = 2; // births on the parent model's surface
// Lightning system record, 48 bytes; sources of 24 and targets of 16.
enum : unsigned {
    LIGHTNING_FLAGS = 0,
    LIGHTNING_LIFETIME = 4,
    LIGHTNING_RESTRIKE = 12,
    LIGHTNING_SEGMENTS = 16,
    LIGHTNING_SCROLL = 20,
    LIGHTNING_TEXTURE_LENGTH = 24,
    LIGHTNING_HALF_WIDTH = 28,
    LIGHTNING_JAGGEDNESS = 32,
    LIGHTNING_MATERIAL = 36,
    LIGHTNING_SOURCES = 40,
    LIGHTNING_TARGETS = 44,
    LIGHTNING_BYTES = 48,
    ENDPOINT_KIND = 4,
    SOURCE_PERIOD = 8,
    SOURCE_RANGE = 12,
    SOURCE_TARGET_MASK = 20,
    SOURCE_BYTES = 24,
    TARGET_RANGE = 8,
    TARGET_BYTES = 16,
};
enum : uint32_t {
    LIGHTNING_FLAG_TARGET_HEIGHT = 0x1, // targets take their height from parameter vector 2
    LIGHTNING_FLAG_PARAMETERS = 0x2,    // sources and targets sit at parameter vectors 1 and 2
    LIGHTNING_FLAG_RANDOM_OFFSET = 0x4,
};
// Streak records: systems of 16 bytes, emitters of 84.
enum : unsigned {
    STREAK_SYSTEM_GROUP = 8,
    STREAK_SYSTEM_BYTES = 16,
    STREAK_SYSTEM = 4,
    STREAK_NUMBER = 8,
    STREAK_START = 12,
    STREAK_END = 16,
    STREAK_LIFE = 20,
    STREAK_PERIOD = 24,
    STREAK_TEXTURE_SCALE = 28,
    STREAK_COLOR_ANIM = 32,
    STREAK_VECTORS = 44, // two of 3 f32 in the start action point's space
    STREAK_BYTES = 84,
};
enum : uint32_t {
    STREAK_FLAGS = 0x7,         // the streak emitter's own
    STREAK_FLAG_SEQUENCE = 0x8, // its colour follows the primary sequence
};
// Light record, 28 bytes.
enum : unsigned {
    LIGHT_KIND = 0, // 0 positioned, else directional
    LIGHT_COLOR = 1,
    LIGHT_INTENSITY = 4,
    LIGHT_NEAR = 8,
    LIGHT_FAR = 12,
    LIGHT_PLACE = 16,
    LIGHT_BYTES = 28,
};

} // namespace ModelFx

class CModel;

// Where a linked child hangs; world data once the first pose is computed.
struct ModelActionPoint {
    Vec3 position; // +infinity until the first pose
    Vec3 direction;
    uint32_t visible;
    uint32_t id;
    TArray<CModel*> children; // one reference each
};

// Play flags.
enum : uint32_t {
    MODEL_PLAY_AT_END = 0x1,
    MODEL_PLAY_NO_FADE = 0x2,
    MODEL_PLAY_ONCE = 0x4, // and hold the last frame
    MODEL_PLAY_FROZEN = 0x8,
    MODEL_PLAY_KEEP = 0x10, // starting the sequence that plays only sets the flags
};

struct ModelPlayState {
    uint32_t flags;
    int32_t position; // ticks
    const ModelSequence* sequence;
};

// A layered sequence moving one bone; the instance keeps them sorted by bone.
struct ModelLayer {
    ModelPlayState play;
    uint32_t bone;
    float weight;
};

// The crossfade from the blend source to the primary, or a blend mixing the source in (MODEL_FLAG_BLEND).
struct ModelFade {
    int64_t elapsed;
    float ratio;
    int32_t time;
    int32_t rampIn;
    int32_t rampOut;
};

struct ModelCloud {
    uint32_t active;
    HGrCloud cloud;
};

// Per streak emitter: its colour track (from 1; 0 none) and the two vectors its start action point gave it.
struct ModelStreakSlot {
    uint32_t colorTrack;
    Vec3 vectors[2];
};

struct ModelSoundParam {
    uint32_t key; // first: the array is sorted by it
    uint32_t value;
};

struct ModelSound {
    HSound sound;
    float offset[3]; // model space
};

// The instance record behind an HModel: its handle and its parents hold the references.
class CModel : public HandleObject {
public:
    // Takes a reference on both records.
    CModel(ModelSkeleton* skeleton, ModelGeometry* geometry, uint32_t flags, const Vec3& position);
    // Releases in the order that keeps every holder valid: materials, lights, textures and sounds, children,
    // effect parts, graphics models, then the file records.
    ~CModel() override;

    // The effect ids read as one word, unless a display mode replaces the materials.
    uint32_t EffectKey() const;
    bool Loaded() const { return (m_flags & MODEL_FLAG_LOADED) != 0; }
    ModelActionPoint* FindActionPoint(uint32_t id);

    ModelGeometry* m_geom;
    ModelSkeleton* m_skel;
    Vec3 m_position;
    Vec3 m_forward = {0, 1, 0};
    Vec3 m_up = {0, 0, -1};
    float m_scale = 1;
    HGrModel m_grModel = nullptr;
    HGrModel m_grModel2 = nullptr; // the debug effect model
    uint32_t m_displayMode = 0;
    uint32_t m_effectModelType = 0;
    uint32_t m_impostor = 0;
    float m_impostorDistanceSq;
    uint32_t m_linkCount = 0;
    ModelPlayState m_primary = {};
    ModelPlayState m_blend = {};
    ModelFade m_fade = {};
    TArray<ModelLayer> m_layers;
    int64_t m_fadeInStart = 0;
    TArray<ModelCloud> m_clouds;
    TArray<HGrCloth> m_iCloths;
    TArray<HGrLightning> m_iLightnings;
    TArray<HGrStreak> m_streaks;
    TArray<uint32_t> m_submodelMtls; // per submodel of the main graphics model: its material index
    TArray<ModelStreakSlot> m_streakSlots;
    TArray<uint32_t> m_emitterOn; // per emitter: whether it emits this frame
    int32_t m_emitterTime = 0;    // ticks gathered for the clouds' next step
    TArray<HGrLight> m_lights;
    ModelMaterialSet* m_mtls[2] = {};        // opaque, translucent
    TArray<ModelActionPoint> m_actionPoints; // one per action point of the skeleton
    HGrTexture m_blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    uint8_t m_effectIds[4] = {}; // descending; read as one word they are the effect key
    uint32_t m_visibility = 0xFFFFFFFF;
    uint32_t m_targetOpacity = 255;
    uint32_t m_currentOpacity = 255;
    uint32_t m_flags;
    uint32_t m_state = 0;
    TArray<ModelSound> m_sounds; // started by the animation
    TArray<ModelSoundParam> m_soundParams;
    TArray<ModelSound> m_attachedSounds;                           // play while the model lives
    float m_params[4][4] = {{}, {}, {}, {0.4f, 0.4f, 0.5f, 1.0f}}; // vector 3 is the tint
};

namespace IModel {

constexpr unsigned MODEL_VIEW_ABUSE = 10;

// 27 floats: where the camera is and the two facings that parts turned to it take.
struct View {
    float camera[3];
    float facing[3][4];
    float upright[3][4];
};

struct ModelFallback {
    uint32_t id; // the array is sorted by it
    uint32_t replacement;
};

// A model file asked for ahead of time: pending while its expanded stream is read, then holding an instance.
struct ModelPreloadRecord {
    uint32_t fileId; // the hash key, first
    HFile file;
    HModel model;
    THashLink<ModelPreloadRecord> hashLink;
    TLink<ModelPreloadRecord> recencyLink; // oldest first
    TLink<ModelPreloadRecord> pendingLink;
};

struct State {
    int32_t suppressImpostors; // ModelInstance.cpp
    int32_t forceHighDetail;
    Vec3 wind;
    TArray<View> views;                    // the first call makes the initial zeroed entry
    unsigned liveCount;                    // ModelBuild.cpp
    TArray<const ModelSkeleton*> spawning; // skeletons spawning their permanent models, outermost first
    int64_t clock;                         // ticks; 64 bits never overflow
    int32_t cleanup;                       // ticks since the last file cleanup
    TArray<ModelFallback> fallback;        // ModelSequence.cpp
    bool fallbackSet;
    TArray<Vec3> scratchPoints; // ModelCollide.cpp
    TArray<uint16_t> scratchIndices;
    THashTableDeclare<ModelPreloadRecord, &ModelPreloadRecord::hashLink> preloads; // ModelPreload.cpp
    TListDeclare<ModelPreloadRecord, &ModelPreloadRecord::recencyLink> preloadRecency;
    TListDeclare<ModelPreloadRecord, &ModelPreloadRecord::pendingLink> preloadPending;
    unsigned preloadCount;
#ifdef VANDREL_TEST_HOOKS
    bool (*preloadReadyForTest)(HFile file); // replaces FileIsReady when set
    ModelSoundStartProc soundStartForTest;
#endif
};
extern State s_model;

// Fatal "iModel" (or "iLink" for the second of a pair) for a null or stale handle.
CModel* Resolve(HModel model);
CModel* ResolveLink(HModel model);

// An instance on records the caller holds (the instance takes its own references), built.
HModel CreateFromRecords(ModelSkeleton* skeleton, ModelGeometry* geometry, uint32_t flags, const Vec3& position);
// The graphics side of an instance, made once per geometry it is given.
void Build(CModel* model);
// Three graphics geosets per geoset header, shared by every instance of the geometry: full detail, then the lower
// levels, each a duplicate of the level above when its list is that level's.
void BuildGeosets(ModelGeometry* geometry);
void Link(CModel* parent, uint32_t actionPointId, CModel* child, uint32_t linkFlags);
// Ends the slots from the last to the first; the children still linked at them are unlinked and released.
void ReleaseActionPoints(TArray<ModelActionPoint>* slots);
// Unlinking, also run by the update for one-shot children that finished.
void Unlink(CModel* parent, ModelActionPoint* slot, CModel* child);
// Creates the model a spawn key of the skeleton names (the instance's own, or the lineage skeleton whose block holds
// the key) and links it at its default link point: for good at the key time MODEL_SPAWN_PERMANENT, which the build
// spawns at once, else until it finished.
constexpr int32_t MODEL_SPAWN_PERMANENT = 0x7FFFFFFF;
void Spawn(CModel* model, const ModelSkeleton* skeleton, int32_t time, const ModelSpawnKey& key);
// The two opacity steps, each passed on to the children that follow it: the target the owner asks for, and the
// current one the update draws, which moves the model between its opaque and translucent materials.
void SetTargetOpacity(CModel* model, uint32_t opacity);
void SetCurrentOpacity(CModel* model, uint32_t opacity);
// Stops the particle emitters down the link tree; the longest particle life left.
float StopEmitters(CModel* model, bool stop);
// The materials of the set in use onto the geoset and cloth submodels.
void ApplyMaterials(CModel* model);

// Effect parts (ModelEffects.cpp): one object per particle cloud, cloth, lightning and streak group of the
// geometry. False, logged, for records that would break them; the caller then builds the placeholder.
bool EffectsBuild(CModel* model);
void EffectsRelease(CModel* model);
// The 1-based place of the hash in the skeleton's material animation table (colour tracks); 0 for none.
uint32_t MaterialAnimIndex(const ModelSkeleton* skeleton, uint32_t hash);

// Attachments (ModelAttach.cpp). Running cursors of the bone pass over what rides on the bones.
struct AttachCursors {
    uint32_t light;
    uint32_t actionPoint;
    uint32_t emitter;
    uint32_t streak;
};
// With stack 2 holding the bone's matrix before its pivot is taken off.
void AttachLight(CModel* model, AttachCursors* cursors);
void AttachActionPoints(CModel* model, unsigned count, AttachCursors* cursors);
// The steps of the instance update after the appearance animation; the clouds answer whether they live.
bool CloudsUpdate(CModel* model, int32_t ticks);
void ClothsUpdate(CModel* model, int32_t ticks, bool detailSwitch);
void LightningsUpdate(CModel* model, int32_t ticks);
void StreaksUpdate(CModel* model, int32_t ticks);
void LightsAnimate(CModel* model);
// Sound positions follow the model; sounds that ended are closed (ModelBuild.cpp).
void SoundsRefresh(CModel* model);
// A colour track's colour at the time, bytes from low to high blue, green, red, alpha (alpha scaled).
uint32_t ColorAt(const uint8_t* track, int32_t time, float alphaScale);

// Appearance (ModelAppearance.cpp), the steps after the bone pass.
void ColorsUpdate(CModel* model);
void ValuesUpdate(CModel* model);
void VisibilityUpdate(CModel* model);
// Drops, logged, the visibility objects of a kind the update does not know or past the parts they name.
void VisibilityObjectsCheck(ModelGeometry* geometry, const ModelSkeleton* skeleton);
// The skeleton table a material constant's track is in, by the constant's kind bits.
const ModelRecordTable& ValueTable(const ModelSkeleton* skeleton, uint32_t flags);
// The instance's tint: parameter vector 3 with the current opacity as alpha.
uint32_t Tint(const CModel* model);
// The named constants of the effect entries of the opaque set onto the submodels of their materials.
void EffectConstantsApply(CModel* model);
// The projected-texture transform into its local slot: after the texture animations and the identity.
void ProjectionTransform(CModel* model);
void LogContent(const ModelSkeleton* skeleton, const char* what, unsigned value, unsigned limit);

// Debug views (ModelDebug.cpp). Display modes 0 normal, 1 mip colours, 2 flat; false for others.
bool ModelDisplayModeApply(CModel* model, unsigned mode);
// Effect model types 1 to 10 (false for others, nothing built); a type set before is closed first.
bool ModelBuildEffectModel(CModel* model, unsigned type);
void ModelSetEffectModel(CModel* model, unsigned type);
bool ModelRefreshEffectModel(CModel* model);
// A copy of the geoset's positions coloured by how many transforms bend each vertex: 1 white, 2 red, 3 green,
// 4 blue; null without positions.
HGrGeoset ModelSkinColourGeoset(const ModelGeoHdr& header);
// Keeps the side of the plane (n · p + d >= 0); a polygon wholly outside becomes empty.
void ModelClipPolygon(TArray<Vec3>* points, const Vec3& normal, float distance);
// The closed hull the planes (normal, distance) bound; null when they bound nothing or a plane is damaged.
HGrGeoset ModelHullFromPlanes(unsigned count, const float (*planes)[4]);
// The collision polylines of the model file: kind 0 and other kinds, and the flat form's node squares third.
// Also called ModelCollisionFlatPathGeosets.
void ModelCollisionPathGeosets(const ModelSkeleton* skeleton, bool flat, HGrGeoset* out);

// Sequences and layers (ModelSequence.cpp) and their sound events (ModelBuild.cpp).
// Starts the sequence the id finds (fallbacks included).
void SequenceStart(CModel* model, uint32_t id, uint32_t playFlags);
// Plays the sequence as a layer on its deformer bones; a layer already playing it only takes the flags (and its
// start, unless MODEL_PLAY_KEEP).
void LayerPlay(CModel* model, const ModelSequence* sequence, float weight, uint32_t playFlags);
// The sound events of the sequence with times in [from, to), ticks relative to its start, into the sounds array.
void SoundEventsFire(CModel* model, const ModelSequence* sequence, int32_t from, int32_t to);

// The bones (counted from 1) that the deformer record of the sequence id and sub-index lists; false without one.
bool DeformerBones(const ModelSkeleton* block, uint32_t id, uint32_t subIndex, TArray<uint32_t>* bones);

// Animation (ModelAnim.cpp).
constexpr int32_t MODEL_TICKS_PER_SECOND = 100000;
struct KeyPos {
    uint32_t index;
    float fraction;
};
KeyPos KeySearch(const ModelKeyList& keys, int32_t time);
uint32_t KeyIndexSearch(const ModelKeyList& keys, int32_t time);
// Key searches over n stored tick times (n may be 0 or 1), as KeySearch and KeyIndexSearch.
KeyPos KeyAtBytes(const uint8_t* times, uint32_t n, int32_t time);
uint32_t KeyIndexAtBytes(const uint8_t* times, uint32_t n, int32_t time);
void QuatBlend(const float q0[4], const float q1[4], float f, float out[4]);
void QuatRows(const float q[4], const Vec3& t, float rows[3][4]);
float Envelope(const ModelFade& fade);
// Moves a play state on; whether it moved.
bool PlayAdvance(CModel* model, ModelPlayState* play, int32_t ticks);
// The animation block a sequence uses: its lineage skeleton's, or the instance's own.
const ModelSkeleton* Block(const CModel* model, const ModelSequence* sequence);
// The play states of a frame; the crossfade weight of the blend source.
float Advance(CModel* model, int32_t ticks);
// Whether the primary sequence's clock changes nothing drawn: then it does not mark the instance changed.
bool ClockIdle(const CModel* model);
// The instance's placement onto the world stack (2), its graphics models untouched.
void WorldTransform(const CModel* model);
// The bones on stack 2 (holding the world transform) and the texture transforms on stack 3; the cursors where
// the pass left them.
AttachCursors BonePass(CModel* model, float weight);
// The preload cache: finishes what was read, then trims the oldest finished records down to the limit (once a
// frame); or drops every record (at shutdown).
void PreloadReleasePass();
void PreloadReleaseAll();

} // namespace IModel
