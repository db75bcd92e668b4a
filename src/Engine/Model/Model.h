// Models: placed copies of model files (characters, props, weapons, spell effects), each held through an HModel.
// An instance shares its file's geometry and skeleton records with every other instance of the file and owns what
// is made from them for it: its graphics model, material sets, lights and attached sounds. A missing or unreadable
// file gives a placeholder shape that answers every call. Instances link to each other at action points, where a
// child follows its parent's opacity and sequence. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"

DECLARE_HANDLE(HModel);
constexpr uint32_t MODEL_KEY = HandleKey("mdl ");

// Instance flags. Creation options are those the creator may pass; the others are kept by the instance.
enum : uint32_t {
    MODEL_FLAG_NO_SLOT_TEXTURES = 0x1, // creation: a composite part, whose composited geometry brings them
    MODEL_FLAG_NO_IMPOSTOR = 0x2,      // creation
    MODEL_FLAG_NO_SOUNDS = 0x4,        // creation: neither the animation nor the build starts sounds
    MODEL_FLAG_PRIORITY_SOUNDS = 0x8,  // creation: its sounds start with raised priority
    MODEL_FLAG_HIGH_DETAIL = 0x10,     // always level of detail 1; children linked to it inherit it
    MODEL_FLAG_SHOWN = 0x20,           // creation: shown at once, its materials need not wait for their textures
    MODEL_FLAG_IMPOSTOR_SOURCE = 0x40, // creation
    MODEL_FLAG_CUBE_SOURCE = 0x80,     // creation
    MODEL_FLAG_EFFECT_BONES = 0x400,   // the debug effect model takes the bone transforms and visibility
    MODEL_FLAG_PROJECTED = 0x800,      // a material effect projects a texture
    MODEL_FLAG_OPAQUE_ONLY = 0x1000,   // never the translucent material set
    MODEL_FLAG_EFFECT_COLOUR = 0x1000, // a material effect or display mode 2 colours it (and keeps it opaque)
    MODEL_FLAG_FOLLOW_OPACITY = 0x2000,
    MODEL_FLAG_FOLLOW_SEQUENCE = 0x4000,
    MODEL_FLAG_PLACED_BY_PARENT = 0x8000, // placed at its action point instead of updated through its parent
    MODEL_FLAG_BLEND = 0x10000,           // the blend source is mixed in by a blend, not a crossfade
    MODEL_FLAG_ORIENTED = 0x20000,        // forward and up count; else translated only
    MODEL_FLAG_ANIMATED = 0x40000,
    MODEL_FLAG_ONE_SHOT = 0x80000, // unlinked once its update reports no further change
    MODEL_FLAG_FINISHING = 0x100000,
    MODEL_FLAG_WHILE_HIDDEN = 0x200000, // updated while its action point is hidden
    MODEL_FLAG_SOUNDS_MOVED = 0x400000, // sound positions are refreshed at the next update
    MODEL_FLAG_LINKED = 0x800000,
    MODEL_FLAG_LOADED = 0x1000000,
    MODEL_FLAG_POSE = 0x2000000, // the action point slots hold world data
    MODEL_FLAG_CHANGED = 0x4000000,
    MODEL_FLAG_IMPOSTOR = 0x8000000,
    MODEL_FLAG_EMITTERS_ALIVE = 0x10000000,
    MODEL_FLAG_COLOURS_DIRTY = 0x20000000,
    MODEL_FLAG_COLOUR_ANIMS = 0x40000000,
    MODEL_FLAG_VALUE_ANIMS = 0x80000000,
};

// Link flags.
enum : uint32_t {
    MODEL_LINK_ONE_SHOT = 0x1, // the child must be loaded
    MODEL_LINK_KEEP_OPACITY = 0x2,
    MODEL_LINK_WHILE_HIDDEN = 0x4,
    MODEL_LINK_PLACED = 0x8, // placed at the action point, not updated through the parent
    MODEL_LINK_KEEP_SEQUENCE = 0x10,
};

// Creation. The name is a path or an encoded archive file id; blitTexs, when given, is 6 textures or nulls, each
// duplicated. Building acquires materials, which the device may validate at once: never create a model while a
// frame's drawing is queued and not flushed.
HModel ModelCreate(const char16_t* fileName, const Vec3& position, uint32_t flags, const HGrTexture* blitTexs);
HModel ModelCreateBasic(const char16_t* fileName, const Vec3& position);
// A private copy of the file's skeleton without geometry (a placeholder until geometry is given); no impostor.
HModel ModelCreateFromSkeleton(const char16_t* skelFileName, const Vec3& position, uint32_t flags,
                               const HGrTexture* blitTexs);
// Gives such a model the combination of the part files made for its skeleton, rebuilt from the loaded skeleton
// on every call; children linked at action points that remain stay linked, layered sequences play on. results
// (one word per file, or null) receives each file's class flags, 0 for a file left out. Without a valid
// skeleton, or when a file has nothing to draw, the model keeps the placeholder shape.
void ModelSetGeometry(HModel model, unsigned geomCount, const char16_t* const* geomFileNames, uint32_t* results);
void ModelSetGeometryIds(HModel model, unsigned count, const uint32_t* fileIds, uint32_t* results);

// Placement. Forward and up are unit vectors (a squared length within 0.01 of 1); invalid ones are logged and
// replaced by the default axes, forward (0, 1, 0) and up (0, 0, -1): world up is -z.
int ModelSetPosition(HModel model, const Vec3& position, const Vec3& forward, const Vec3& up);
// An invalid forward is logged and kept.
void ModelSetPositionForward(HModel model, const Vec3& position, const Vec3& forward);
void ModelSetPositionOnly(HModel model, const Vec3& position);
void ModelSetScale(HModel model, float scale); // 0 < scale < 10000
float ModelGetScale(HModel model);
// The rows of the world transform that the placement gives.
void ModelMakeMatrix(const Vec3& position, const Vec3& forward, const Vec3& up, float scale, float row0[4],
                     float row1[4], float row2[4]);
// Also called ModelSetSortGroup.
void ModelSetLayer(HModel model, unsigned layer);
// Debug views. Display mode 0 normal, 1 the mip level's colour, 2 one flat colour by the model's part count.
// Effect model types: 1 collision hulls, 2 collision geosets and paths, 3 both, 4 flat paths, 5 normals, 6 skin
// transform counts, 7 and 8 bounds 1 and 2, 9 lights; 0 none.
// Also called ModelFindSequence.
void ModelSetDisplayMode(HModel model, unsigned mode);
void ModelSetDebugEffectModel(HModel model, unsigned type);
// A developer aid of the game-master keys: flips a debug drawing switch that is only logged.
void ModelToggleDebugDraw();
// Beyond the distance the impostor may be drawn; 0 takes the skeleton's default, +infinity never. Only for
// loaded models whose skeleton allows an impostor.
void ModelSetImpostorDistance(HModel model, float distance);

// Sequences: named stretches of the skeleton's animation. Play flags: 0x1 start at the end, 0x2 without
// crossfade, 0x4 play once and hold, 0x8 frozen, 0x10 starting the playing sequence only sets the flags. Ids a
// model lacks go through the fallbacks, else the first sequence plays.
struct ModelSeqKey;
struct ModelSequenceInfo {
    uint32_t id;
    float length; // seconds
    float value;
};
void ModelSetSequence(HModel model, uint32_t id, uint32_t playFlags);
void ModelSetSequenceIndex(HModel model, unsigned index, uint32_t playFlags);
// Mixes a sequence in for blendTime seconds, its weight ramping up to blendRatio (0 < ratio <= 1) and down.
void ModelSetSequenceBlend(HModel model, unsigned index, float startOffset, float blendTime, float rampIn,
                           float rampOut, float blendRatio);
// Plays the id's first sequence on top, on the bones its deformer lists, with weight 0 to 1.
void ModelPlaySequence(HModel model, uint32_t id, float weight, uint32_t playFlags);
void ModelSetSequencePosition(HModel model, uint32_t id, float fraction);
void ModelStopSequence(HModel model, uint32_t id);
void ModelGetSequenceRange(HModel model, uint32_t id, unsigned* seqCount, unsigned* seqStartIndex);
int32_t ModelGetSequenceInfo(HModel model, unsigned index, ModelSequenceInfo* data); // the length in ticks
const ModelSeqKey* ModelGetSequenceKeys(HModel model, unsigned index, unsigned* count);
void ModelGetSequenceIds(HModel model, TArray<uint32_t>* sequenceArray);
// Once, at start-up: {id, replacement} pairs; replacement 0xFFFFFFFF is none.
void ModelSetSequenceFallbacks(unsigned pairCount, const uint32_t (*pairs)[2]);

// Once a frame the clock advances, then each model to be seen is updated into the render list (or animated
// only, without one). Update flags: 0x1 a drawn impostor hides the model at once, 0x2 no level-of-detail choice,
// 0x4 no particle clouds, 0x8 children only, 0x10 no geometry. Returns the flags word.
void ModelAdvanceTime(float seconds);
uint32_t ModelUpdate(HModel model, float seconds, TArray<HGrModel>* renderList, uint32_t updateFlags);

// Nested switches: +1 for true, -1 for false (the amount is returned); in force while above 0.
int ModelSuppressImpostors(bool suppress);
int ModelForceHighDetail(bool force);
// Impostors: the render-target sheets their pictures live in, made with the device at the UI's start-up (none on
// a device without render targets: models are then always drawn) and closed at its shutdown.
void ModelImpostorInit();
void ModelImpostorShutdown();
bool ModelImpostorsEnabled();
void ModelSetWind(const Vec3& wind);
// The view that camera-facing parts of models turn to: a stack of at most 9 entries that never runs empty.
void ModelViewSet(const Vec3& camera, const Vec3& direction);
void ModelViewPush();
void ModelViewPop();

// Links a child at the first action point with the id; the parent holds a reference on it until the unlink.
void ModelLink(HModel parent, uint32_t actionPointId, HModel child, uint32_t linkFlags);
void ModelUnlink(HModel parent, uint32_t actionPointId, HModel child);
// The low byte counts; children that follow their parent's opacity get it too.
void ModelSetOpacity(HModel model, unsigned opacity);
uint32_t ModelGetDefaultLinkPoint(HModel model); // 0 = none

// File data.
void ModelGetBounds(HModel model, unsigned slot, float* radius, float* upper, float* lower); // slot 0 to 2
void ModelGetFileName(HModel model, unsigned chars, char16_t* buffer);
uint32_t ModelGetGeometryFlags(HModel model); // the class flags of the geometry
uint32_t ModelGetFileFlags(HModel model);     // and of the skeleton
float ModelGetDefaultScale(HModel model);
void ModelGetActionPointIds(HModel model, TArray<uint32_t>* ids);
// The world positions (and directions) of the action points with the id; the placement until the first pose.
void ModelGetActionPoints(HModel model, uint32_t id, TArray<Vec3>* positions, TArray<Vec3>* directions);
// Kind 2: the centre of the one action point marking the model and the model's radius; 0 without.
int ModelGetMarkerSphere(HModel model, unsigned kind, Vec3* centre, float* radius);
// The names the skeleton's reference table lists under the key; they live as long as the model.
void ModelGetReferencedFiles(HModel model, uint32_t key, TArray<const char16_t*>* files);
bool ModelIsLoaded(HModel model);
bool ModelHasPose(HModel model);

// Blit textures: per-instance textures that the game modifies, in slots 0 to 5. The outputs, when given, get new
// handles (or null) on the instance's texture and on the file's companion texture of the slot.
void ModelGetTexture(HModel model, unsigned slot, HGrTexture* blit, HGrTexture* target);
// Copies the file's texture of the slot over the instance's.
void ModelBlitTexture(HModel model, unsigned slot);
// Also called ModelSetTexture.
void ModelSetBlitTexture(HModel model, unsigned slot, HGrTexture texture);
// Vector 0 the effect colour, 1 and 2 the lightning's source and target points, 3 the tint.
void ModelSetParameter(HModel model, unsigned index, const float vector[4]);
// Material effects: up to four ids 1..255 per instance, the largest kept; each change rebuilds its materials.
// Also called ModelEffectAdd.
void ModelAddEffect(HModel model, unsigned id);
// Also called ModelEffectRemove.
void ModelRemoveEffect(HModel model, unsigned id);
// Loads the effects files: the archive's by file id (0: none) and the art root's by path (null: none).
void ModelEffectsLoad(uint32_t fileId, const char16_t* path);
// A key/value every sound of the model gets, now and when it starts.
void ModelSetSoundParam(HModel model, uint32_t key, uint32_t value);
// With stop the emitters stop emitting; the longest particle life left over the model and its children.
float ModelStopEmitters(HModel model, bool stop);

// Asks for an archive model file ahead of its first use: its expanded stream is read in the background, then an
// instance made that keeps the file data cached; the 32 most recently asked finished preloads stay. 1 when the
// model is ready (or a plain path, already cached, or not in the archive); 0 while it is read.
int ModelPreload(const char16_t* fileName);

// Ground cover: per model file, a new handle on the graphics geoset of its one geoset, the index of its texture
// among the distinct textures (by name and folder; textures past the count are set to 0) and its cluster flags
// (0x1 geometry flag 0x20, 0x2 the geoset's vertex format has 0x300). A file that cannot be loaded or is not one
// plain geoset with one plain material gets texture index 0 and keeps its geoset and flags entries as given.
void ModelCreateCluster(unsigned fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets,
                        uint32_t* textureCount, uint32_t* textureIndices, HGrTexture* textures, uint32_t* clusterFlags);

// On: model files whose last user went stay cached for a second even when no model instance lives.
void ModelSetKeepFileCache(bool on);
void ModelShutdown();

// Collision layers: the geometry's collision geosets, numbered from 1, probed where the instance is placed. A
// layer past the last one gives 0 and changes nothing.
// The triangles of the layer under and over the point (a vertical probe of the radius) as a world-space geoset,
// rebuilt only when their points changed: 1 (and changed) when *geoset and *checksum were replaced; no triangles
// give 1, a null geoset and checksum 0.
int ModelGetCollisionGeoset(HModel model, const Vec3& point, unsigned layer, float radius, HGrGeoset* geoset,
                            uint32_t* checksum, bool* changed);
// The first layer in layer order that the segment (swept by the radius) meets, and the distance of that contact;
// *dist comes in as the farthest distance of interest. 0 and layer 0 without a contact.
int ModelCollideRay(HModel model, const Vec3& start, const Vec3& end, float radius, float* dist, unsigned* layer);
// Where a probe of the radius going up from 12000 below the point first meets the layer: 1 and the height, else 0
// and the height untouched.
int ModelQueryCollisionHeight(HModel model, const Vec3& point, unsigned layer, float radius, float* height);

// The state of a model expansion kept between two calls.
struct ModelExpandContext;
// Expands a packed model file (archive file id) into the streams beside it; false when a chunk failed. Without
// a context pointer everything happens at once; with one, a model of the second kind returns with the context
// kept, and the caller calls again later with the same bytes until the pointer is null.
bool ModelFileBloat(uint32_t fileId, const void* data, unsigned bytes, ModelExpandContext** context);
// Writes a model's UI impostor streams again from its packed file; 0 when it has none or cannot be read.
unsigned IMdlDecompUnpackUiImpostor(uint32_t fileId);

// A 16-byte record of a model's collision stream as stored: a collision shape, a bounding cylinder or a solid's
// plane.
struct ModelFileRecord {
    uint32_t words[4];
};
// The collision container of a model file (stream 11 of an archive name, expanded first when missing; a loose
// name opened as it is); null, logged, when it cannot be had. The caller closes it.
HFile ModelFileOpenCollision(const char16_t* name, unsigned* error);
// The class flags (0 without the chunk) and appended shapes and cylinders of a collision container; a file that
// is none leaves the outputs as they were. Null outputs are not read.
// Also called ModelReadCollisionShapes and ModelFileReadCollision.
void ModelFileReadCollisionInfo(HFile file, uint32_t* skeletonFlags, uint32_t* geometryFlags,
                                TArray<ModelFileRecord>* shapes, TArray<ModelFileRecord>* cylinders);
// Per solid: its flag (kinds 0 to 4 give 12, 13, 14, 4, 8), its plane count and its planes, appended.
void ModelFileReadSolids(HFile file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                         TArray<ModelFileRecord>* planes);

#ifdef VANDREL_TEST_HOOKS
// Replaces what ModelFileBloat does (null restores the expansion): tests write the expanded streams.
using ModelFileBloatProc = bool (*)(uint32_t fileId, const void* data, unsigned bytes);
void ModelSetFileBloatForTest(ModelFileBloatProc proc);
// How many expansions were asked for since the program started.
unsigned ModelFileBloatCountForTest();
#endif

#ifdef VANDREL_TEST_HOOKS
// Told of every sound a model starts, before the sound system is: file, flags, world position, distance.
using ModelSoundStartProc = void (*)(const char16_t* file, uint32_t flags, const float position[3], float distance);
void ModelSetSoundStartForTest(ModelSoundStartProc proc);
#endif
