// Creating model instances and building their graphics side: the graphics model with one submodel per geoset and
// effect part, the lights, the attached sounds; and the destructor that releases it all.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;
using namespace ModelFx;

namespace {

// Creates model instances from loaded or given records and takes them apart again. The create
// functions construct a CModel and pass it to Finish, which copies the blit textures and calls
// Build. Build makes the full graphics model, or a plain shape when a material index is bad,
// effects fail, or parts or sequences are absent. Resolved references and geosets are kept in the
// geometry, so later instances on it reuse them, while lights, sounds and effects belong to the
// instance. The destructor hands everything back and, with the last live model, can empty the file
// cache.
constexpr unsigned SOUND_EVENT_BYTES = 18;
constexpr unsigned TEX_ANIM_FLAGS_OFFSET = 12;
constexpr unsigned TEX_ANIM_HASH_OFFSET = 16;
constexpr uint32_t TEX_ANIM_FLAG_LAYER_TRANSFORM = 0x20000000;
constexpr uint32_t UV_ANIM_FLAG_PROJECTION = 0x1;
constexpr uint32_t PLACEHOLDER_COLOR = 0xFFFFFFFF;
constexpr uint32_t MODEL_TAG_FILE = 0xF0000000;
constexpr uint32_t MODEL_TAG_COMPOSITED = 0xE0000000;

float ReadFloat(const uint8_t* data) {
    return std::bit_cast<float>(ReadLe32(data));
}

// 0-based position of the hash among the texture animations; 0 when absent.
uint32_t TexAnimIndex(const ModelSkeleton* skeleton, uint32_t hash) {
    for (uint32_t i = 0; i < skeleton->m_texAnimCount; ++i)
        if (ReadLe32(skeleton->m_texAnims[i].data + TEX_ANIM_HASH_OFFSET) == hash) return i;
    return 0;
}

// The local transform that projected layers go through: after the texture animations and the identity.
int32_t ProjectionSlot(const ModelGeometry* geometry, const ModelSkeleton* skeleton) {
    // With three texture animations and the identity reserved, slots 0 to 2 are the animations, 3
    // the identity and 4 the projection. ProjectionTransform computes the same slot and must stay
    // in step.
    bool identity = geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    return (int32_t)(skeleton->m_texAnimCount + (identity ? 1 : 0));
}

// The 1-based place of the hash in the table; 0 when absent.
uint32_t TrackIndex(const ModelRecordTable& table, uint32_t hash) {
    // A zero hash means no track and ends the loop at once, even if a record carries zero. The
    // result is 1-based so that 0 stays free for absence; users subtract one.
    for (uint32_t i = 0; hash && i < table.count; ++i)
        if (ReadLe32(table.records[i]) == hash) return i + 1;
    return 0;
}

// Colour tracks of the materials, tracks of the material constants, texture transforms of the layers and of the
// binary materials' UV animations: by hash into the skeleton.
void ResolveReferences(ModelGeometry* geometry, ModelSkeleton* skeleton) {
    const ModelRecordTable& colors = skeleton->m_tables[MODEL_SKEL_TABLE_0X40];
    for (uint32_t m = 0; m < geometry->m_layeredMtlCount; ++m)
        geometry->m_layeredMtls[m].colorTrack = TrackIndex(colors, geometry->m_layeredMtls[m].materialWord);
    for (uint32_t m = 0; m < geometry->m_binaryMtlCount; ++m)
        geometry->m_binaryMtls[m].colorTrack = TrackIndex(colors, geometry->m_binaryMtls[m].materialWord);
    for (uint32_t c = 0; c < geometry->m_constCount; ++c) {
        ModelConstant& constant = geometry->m_constants[c];
        // The first word chooses the value table, the second is the hash looked up in it.
        constant.track = TrackIndex(ValueTable(skeleton, constant.firstWord), constant.secondWord);
    }
    uint32_t texAnims = skeleton->m_texAnimCount;
    for (uint32_t s = 0; s < geometry->m_shaderCount; ++s) {
        ModelShader& layer = geometry->m_shaders[s];
        if (layer.texTransformHash) layer.texTransform = (int32_t)TexAnimIndex(skeleton, layer.texTransformHash);
        // What follows concerns layers with a negative transform.
        if (layer.transform >= 0) continue;
        // A projected layer without a texture transform gets the reserved projection slot.
        if (!(layer.texFlags & GR_TEXFLAG_TRANSFORM)) {
            // The loader refuses a projected layer with a hash.
            layer.texTransform = ProjectionSlot(geometry, skeleton);
            layer.texFlags |= GR_TEXFLAG_TRANSFORM;
        } else if ((uint32_t)layer.texTransform < texAnims) {
            uint8_t* flags = skeleton->m_texAnims[layer.texTransform].data + TEX_ANIM_FLAGS_OFFSET;
            WriteLe32(flags, ReadLe32(flags) | TEX_ANIM_FLAG_LAYER_TRANSFORM);
        } else {
            LogContent(skeleton, "layer texture transform", (unsigned)layer.texTransform, texAnims);
        }
    }
    for (uint32_t u = 0; u < geometry->m_uvAnimCount; ++u) {
        ModelUvAnim& anim = geometry->m_uvAnims[u];
        // A hash names a texture animation; without one the animation uses the projection slot or
        // else the first slot after the animations, which is the identity when that is reserved.
        if (anim.secondWord)
            anim.texTransform = (int32_t)TexAnimIndex(skeleton, anim.secondWord);
        else if (anim.firstWord & UV_ANIM_FLAG_PROJECTION)
            anim.texTransform = ProjectionSlot(geometry, skeleton);
        else
            anim.texTransform = (int32_t)texAnims;
    }
}

// Lists one material index per submodel, in the order geosets, clouds, cloths, lightnings,
// streaks. Build fills its component list in the same order and pairs the two by position, so they
// must change together.
void ComponentMaterials(const CModel* model, TArray<uint32_t>* indices) {
    const ModelGeometry* geometry = model->m_geom;
    for (uint32_t g = 0; g < geometry->m_geoCount; ++g)
        indices->Add(geometry->m_geoHdrs[g].materialIndex);
    for (uint32_t c = 0; c < geometry->m_cloudCount; ++c)
        indices->Add(ReadLe32(geometry->m_sClouds + CLOUD_BYTES * c + CLOUD_MATERIAL));
    for (uint32_t c = 0; c < geometry->m_cloths.count; ++c)
        indices->Add(ReadLe32(geometry->m_cloths.records[c] + CLOTH_MATERIAL));
    for (uint32_t l = 0; l < geometry->m_lightningCount; ++l)
        indices->Add(ReadLe32(geometry->m_lightnings + LIGHTNING_BYTES * l + LIGHTNING_MATERIAL));
    for (uint32_t s = 0; s < geometry->m_streakSystemCount; ++s)
        indices->Add(ReadLe32(geometry->m_streakSystems + STREAK_SYSTEM_BYTES * s + 4));
}

// A solid white upright shape where the file gave nothing to draw.
void BuildPlaceholder(CModel* model) {
    // Without the loaded flag the instance counts as a placeholder; Build returns right after
    // this, so it gets no lights, attached sounds or permanent spawn.
    model->m_flags &= ~MODEL_FLAG_LOADED;
    HGrMaterial white = GrMaterialCreateColor(&PLACEHOLDER_COLOR);
    model->m_grModel = GrBuildShapeModel({0, 0, 0}, 36, {-72, 0}, 4, white);
    HandleClose(white);
}

// Works out from the file's contents which kinds of per-frame work the instance needs. Flags are
// added here and not cleared. Colour tracks and binary materials each imply the general animated
// flag.
void SetAnimationFlags(CModel* model) {
    const ModelGeometry* geometry = model->m_geom;
    const ModelSkeleton* skeleton = model->m_skel;
    if ((skeleton->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) ||
        (geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS) || geometry->m_lightCount ||
        geometry->m_lightAnims.count || geometry->m_cloths.count || skeleton->m_texAnimCount || geometry->m_streakCount)
        model->m_flags |= MODEL_FLAG_ANIMATED;
    if (skeleton->m_tables[MODEL_SKEL_TABLE_0X40].count)
        model->m_flags |= MODEL_FLAG_COLOUR_ANIMS | MODEL_FLAG_ANIMATED;
    if (geometry->m_binaryMtlCount) model->m_flags |= MODEL_FLAG_VALUE_ANIMS | MODEL_FLAG_ANIMATED;
}

// Fills the transform slots that no animation writes: identity and projection after the texture
// animations, and the default group. It needs m_grModel, so it runs after the model is created,
// and leaves both matrix stacks as it found them.
void SetReservedTransforms(CModel* model) {
    const uint32_t flags = model->m_geom->m_geometryFlags;
    unsigned n = model->m_skel->m_texAnimCount;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    if (flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) {
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrModelSetLocalTransform(model->m_grModel, n++);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    if (flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) ProjectionTransform(model);
    if (!(flags & MODEL_GEOMETRY_FLAG_DEFAULT_GROUP)) return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // The slot after the last group serves effects whose group is negative; it and slot 0 start as
    // identity.
    GrModelSetTransform(model->m_grModel, model->m_geom->m_groupCount);
    GrModelSetTransform(model->m_grModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Creates the lights with the colour, intensity and range of their records. Position or direction
// is not set here: AttachLight does that in the bone pass.
void BuildLights(CModel* model) {
    const ModelGeometry* geometry = model->m_geom;
    model->m_lights.SetCountExact(geometry->m_lightCount);
    for (uint32_t i = 0; i < geometry->m_lightCount; ++i) {
        const uint8_t* record = geometry->m_lights + LIGHT_BYTES * i;
        unsigned type = record[LIGHT_KIND] ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_OMNI;
        HGrLight light = GrLightCreate(type, record + LIGHT_COLOR, ReadFloat(record + LIGHT_INTENSITY));
        float nearDist = ReadFloat(record + LIGHT_NEAR), farDist = ReadFloat(record + LIGHT_FAR);
        // A zero far distance means the record sets no range, and directional lights have none.
        if (farDist != 0 && type == GR_LIGHT_OMNI) GrLightSetRange(light, nearDist, farDist);
        model->m_lights[i] = light;
    }
}

// The sound's offset placed by the instance's world matrix without scale.
void SoundPlace(const CModel* model, const ModelSound& sound, float world[3]) {
    float rows[3][4];
    ModelMakeMatrix(model->m_position, model->m_forward, model->m_up, 1, rows[0], rows[1], rows[2]);
    const float* local = sound.offset;
    for (unsigned r = 0; r < 3; ++r)
        world[r] = rows[r][0] * local[0] + rows[r][1] * local[1] + rows[r][2] * local[2] + rows[r][3];
}

// Sounds that still play follow the model; the others are closed and leave the list.
void SoundsMove(CModel* model, TArray<ModelSound>* sounds) {
    for (unsigned i = 0; i < sounds->Count();) {
        ModelSound& sound = (*sounds)[i];
        float world[3];
        SoundPlace(model, sound, world);
        // A false result means that the sound has ended.
        if (SndSetSoundPosition(sound.sound, world)) {
            model->m_flags |= MODEL_FLAG_SOUNDS_MOVED;
            ++i;
            continue;
        }
        HandleClose(sound.sound);
        // The index stays put, since the next sound has moved into this place.
        sounds->DeleteOrdered(i);
    }
}

// The sounds of the events that belong to no sequence, which play while the model lives; they sort last.
// Starts the sound of one event into the list, placed by the world matrix without scale; a path beyond the table
// is damaged content: logged and skipped.
void StartEventSound(CModel* model, const uint8_t* event, uint32_t flags, TArray<ModelSound>* sounds) {
    const ModelSkeleton* skeleton = model->m_skel;
    // An event is 18 bytes: time at 0, path index at 4, distance at 8 and three 16-bit offsets
    // from 12.
    uint32_t pathIndex = ReadLe32(event + 4);
    if (pathIndex >= skeleton->m_soundPaths.count) {
        LogContent(skeleton, "sound path", pathIndex, skeleton->m_soundPaths.count);
        return;
    }
    const char16_t* name = skeleton->m_soundPaths.strings[pathIndex];
    char16_t folder[MAX_PATH] = {};
    // A model named by a file id has no folder, so its sound names are used as they are.
    if (!FileIdFromPath(skeleton->m_name)) PathRemoveFilename(folder, MAX_PATH, skeleton->m_name);
    // Declared outside the branch because name may point into it until the sound is started.
    char16_t joined[MAX_PATH];
    if (*folder && PathIsRelative(name)) {
        PathAddFilename(joined, MAX_PATH, folder, name);
        name = joined;
    }
    ModelSound* entry = sounds->Push();
    // The cast through int16_t keeps the sign, so the bytes FF FF give -1 and not 65535.
    for (unsigned k = 0; k < 3; ++k)
        entry->offset[k] = (float)(int16_t)ReadLe16(event + 12 + 2 * k);
    float world[3];
    SoundPlace(model, *entry, world);
    float distance = ReadFloat(event + 8);
#ifdef VANDREL_TEST_HOOKS
    if (s_model.soundStartForTest) s_model.soundStartForTest(name, flags, world, distance);
#endif
    entry->sound = SndPlay3d(name, flags, world, distance);
    // Parameters set on the model before this sound existed are applied to it now.
    for (unsigned p = 0; p < model->m_soundParams.Count(); ++p)
        SndSetSoundParam(entry->sound, model->m_soundParams[p].key, model->m_soundParams[p].value);
    model->m_flags |= MODEL_FLAG_SOUNDS_MOVED;
}

void StartAttachedSounds(CModel* model) {
    const ModelSkeleton* skeleton = model->m_skel;
    if (model->m_flags & MODEL_FLAG_NO_SOUNDS) return;
    // Events are sorted by sequence, so those of no sequence form the tail. With three sequences
    // and event sequences 0, 0, 2, 5, 5 the walk stops at 3 and the last two events start.
    uint32_t first = skeleton->m_soundEventCount;
    while (first && skeleton->m_soundEventSeqs[first - 1] >= skeleton->m_seqCount)
        --first;
    for (uint32_t e = first; e < skeleton->m_soundEventCount; ++e)
        StartEventSound(model, skeleton->m_soundEvents + SOUND_EVENT_BYTES * e, MODEL_SOUND_FLAGS,
                        &model->m_attachedSounds);
}

// Last step shared by the create functions: copies the textures, builds, and wraps the model in a
// handle.
HModel Finish(CModel* model, const HGrTexture* blitTexs, HFile file) {
    // The handles are duplicated, so the caller keeps and closes its own. Build needs them in
    // place, hence the order.
    for (unsigned i = 0; blitTexs && i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (blitTexs[i]) model->m_blitTexs[i] = (HGrTexture)HandleDuplicate(blitTexs[i]);
    Build(model);
    // The file stays open until Build is done; callers without a file pass null.
    HandleCloseSafe(file);
    return (HModel)HandleCreate(model, "HModel", MODEL_KEY, nullptr, nullptr);
}

} // namespace

// Drops the slots and the reference each one holds on its children.
void IModel::ReleaseActionPoints(TArray<ModelActionPoint>* slots) {
    for (unsigned i = slots->Count(); i-- > 0;) {
        ModelActionPoint& slot = (*slots)[i];
        for (unsigned c = 0; c < slot.children.Count(); ++c) {
            // The link flag is cleared first, as Release may destroy the child.
            slot.children[c]->m_flags &= ~MODEL_FLAG_LINKED;
            slot.children[c]->Release();
        }
        // The constructor made the slots with placement new, so they are destroyed by hand before
        // the count drops.
        slot.~ModelActionPoint();
    }
    slots->Trunc(0);
}

void IModel::ProjectionTransform(CModel* model) {
    bool identity = model->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // Maps -1..1 to 0..1 with the vertical axis flipped: x of -1 becomes 0, and y of 1 becomes
    // -0.5 + 0.5 = 0.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
    GrModelSetLocalTransform(model->m_grModel, model->m_skel->m_texAnimCount + (identity ? 1 : 0));
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Packs opacity and the colour in m_params[3] into one word, alpha on top. Opacity 255 with 1,
// 0.5, 0 gives 0xFFFF7F00, as 127.5 is cut to 127. Components belong in 0..1: the mask wraps
// larger values and does not clamp them.
uint32_t IModel::Tint(const CModel* model) {
    uint32_t color = model->m_currentOpacity << 24;
    for (unsigned k = 0; k < 3; ++k)
        color |= ((uint32_t)(int32_t)(model->m_params[3][k] * 255) & 0xFF) << (16 - 8 * k);
    return color;
}

void IModel::LogContent(const ModelSkeleton* skeleton, const char* what, unsigned value, unsigned limit) {
    char16_t* shown = FileDisplayName(skeleton->m_name);
    LogMsgA(LOG_TYPE_ERROR, "Model %S: %s %u of %u", shown, what, value, limit);
    // The display name is allocated for the caller, who frees it.
    MemFree(shown);
}

void IModel::SoundsRefresh(CModel* model) {
    // Cleared first, so that the flag ends up set just when a sound is still playing after the
    // move.
    model->m_flags &= ~MODEL_FLAG_SOUNDS_MOVED;
    SoundsMove(model, &model->m_sounds);
    SoundsMove(model, &model->m_attachedSounds);
    if (model->m_attachedSounds.Count()) model->m_flags |= MODEL_FLAG_SOUNDS_MOVED;
}

#ifdef VANDREL_TEST_HOOKS
void ModelSetSoundStartForTest(ModelSoundStartProc proc) {
    s_model.soundStartForTest = proc;
}
#endif

// Starts the sounds of one sequence whose time lies in from..to, with to left out. Windows that
// meet therefore play an event once: one at 200 is skipped by 100..200 and started by 200..300.
void IModel::SoundEventsFire(CModel* model, const ModelSequence* sequence, int32_t from, int32_t to) {
    const ModelSkeleton* skeleton = model->m_skel;
    // The sequence must point into this skeleton's array, as its index is taken from the pointer.
    uint32_t index = (uint32_t)(sequence - skeleton->m_sequences);
    const uint32_t* seqs = skeleton->m_soundEventSeqs;
    // Finds the sequence's first event by binary search, which relies on the events being sorted
    // by sequence.
    uint32_t e = (uint32_t)(std::lower_bound(seqs, seqs + skeleton->m_soundEventCount, index) - seqs);
    uint32_t flags =
        (model->m_flags & MODEL_FLAG_PRIORITY_SOUNDS) ? MODEL_EVENT_SOUND_PRIORITY_FLAGS : MODEL_EVENT_SOUND_FLAGS;
    for (; e < skeleton->m_soundEventCount && seqs[e] == index; ++e) {
        const uint8_t* event = skeleton->m_soundEvents + SOUND_EVENT_BYTES * e;
        int32_t time = (int32_t)ReadLe32(event);
        // Within a sequence the events ascend by time, so the rest are later still.
        if (time >= to) break;
        if (time >= from) StartEventSound(model, event, flags, &model->m_sounds);
    }
}

// Takes a reference on both files' data, which the destructor gives back, and starts on the first
// sequence if there is one. It builds no graphics; that is left to Build.
CModel::CModel(ModelSkeleton* skeleton, ModelGeometry* geometry, uint32_t flags, const Vec3& position)
    : m_geom(geometry), m_skel(skeleton), m_position(position),
      m_impostorDistanceSq(std::numeric_limits<float>::infinity()),
      m_flags(flags | MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED) {
    ModelFileDataAddRef(geometry);
    ModelFileDataAddRef(skeleton);
    if (skeleton->m_seqCount) m_primary = {0, skeleton->m_sequences[0].start, &skeleton->m_sequences[0]};
    // Action points lie at infinity until the bone pass has placed them.
    const float far = std::numeric_limits<float>::infinity();
    m_actionPoints.SetCountExact(skeleton->m_actionPointCount);
    for (uint32_t i = 0; i < skeleton->m_actionPointCount; ++i)
        new (&m_actionPoints[i])
            ModelActionPoint{{far, far, far}, {0, 1, 0}, 1, ReadLe32(skeleton->m_actionPoints + 24 * i), {}};
    m_sounds.SetGrowthStep(16);
    m_soundParams.SetGrowthStep(32);
    m_attachedSounds.SetGrowthStep(16);
    ++s_model.liveCount;
}

CModel::~CModel() {
    // Material sets are released against m_geom, so this must come before the geometry's own
    // reference is dropped below.
    for (ModelMaterialSet* set : m_mtls)
        if (set) ModelMaterialSetRelease(m_geom, set);
    for (unsigned i = 0; i < m_lights.Count(); ++i)
        HandleClose(m_lights[i]);
    for (HGrTexture texture : m_blitTexs)
        HandleCloseSafe(texture);
    for (const TArray<ModelSound>* sounds : {&m_sounds, &m_attachedSounds})
        for (unsigned i = 0; i < sounds->Count(); ++i)
            HandleCloseSafe((*sounds)[i].sound);
    // Linked children may be destroyed here and lower the live count themselves. This model is
    // still counted, so the cache can't be emptied in the middle of its teardown.
    ReleaseActionPoints(&m_actionPoints);
    EffectsRelease(this);
    HandleCloseSafe(m_grModel);
    HandleCloseSafe(m_grModel2);
    if (m_impostor) ModelImpostorDestroy(m_impostor);
    ModelFileDataRelease(m_geom, false);
    ModelFileDataRelease(m_skel, false);
    ASSERT(s_model.liveCount);
    // The last model takes the unused files and idle material sets with it, unless the cache is to
    // be kept.
    if (!--s_model.liveCount && !ModelKeepsFileCache()) {
        ModelDestroyFiles(false);
        ModelMaterialSetPurgeIdle();
    }
}

HModel ModelCreate(const char16_t* fileName, const Vec3& position, uint32_t flags, const HGrTexture* blitTexs) {
    if (!fileName) FATAL("fileName");
    ModelGeometry* geometry;
    ModelSkeleton* skeleton;
    HFile file;
    ModelFileLoad(fileName, &geometry, &skeleton, &file);
    auto* model = new (__FILE__, __LINE__) CModel(skeleton, geometry, flags, position);
    // An impostor needs both sides: the skeleton must ask for one and the caller must not forbid
    // it.
    if (!(flags & MODEL_FLAG_NO_IMPOSTOR) && (skeleton->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
        model->m_impostor = ModelImpostorCreate(geometry, skeleton, position, model->m_forward, model->m_up,
                                                MODEL_IMPOSTOR_ANGLES, flags & MODEL_FLAG_IMPOSTOR_SOURCE);
        model->m_flags |= MODEL_FLAG_IMPOSTOR;
        // Kept squared, so it can be compared with squared lengths without a root.
        model->m_impostorDistanceSq = skeleton->m_impostorDistance * skeleton->m_impostorDistance;
    }
    return Finish(model, blitTexs, file);
}

HModel IModel::CreateFromRecords(ModelSkeleton* skeleton, ModelGeometry* geometry, uint32_t flags,
                                 const Vec3& position) {
    // The records are already in memory, so there is no file to close and no texture to copy.
    return Finish(new (__FILE__, __LINE__) CModel(skeleton, geometry, flags, position), nullptr, nullptr);
}

HModel ModelCreateBasic(const char16_t* fileName, const Vec3& position) {
    return ModelCreate(fileName, position, 0, nullptr);
}

HModel ModelCreateFromSkeleton(const char16_t* skelFileName, const Vec3& position, uint32_t flags,
                               const HGrTexture* blitTexs) {
    if (!skelFileName) FATAL("skelFileName");
    ModelSkeleton* loaded;
    ModelFileLoad(skelFileName, nullptr, &loaded, nullptr);
    ModelSkeleton* copy = ModelSkeletonCopy(loaded);
    ModelGeometry* empty = ModelGeometryCreate(u"");
    // The impostor is ruled out by flag, as this path does not create one.
    auto* model = new (__FILE__, __LINE__) CModel(copy, empty, flags | MODEL_FLAG_NO_IMPOSTOR, position);
    return Finish(model, blitTexs, nullptr);
}

void IModel::Build(CModel* model) {
    // An instance is built once; a second call would lose the first graphics model.
    if (model->m_grModel) FATAL("!m_grModel");
    ModelGeometry* geometry = model->m_geom;
    ModelSkeleton* skeleton = model->m_skel;
    // The first term is widened, so the whole sum is done in 64 bits and damaged counts can't wrap
    // it to a small number.
    uint64_t parts = (uint64_t)geometry->m_geoCount + geometry->m_cloudCount + geometry->m_cloths.count +
                     geometry->m_lightningCount + geometry->m_streakSystemCount;
    TArray<uint32_t>& mtlIndices = model->m_submodelMtls;
    ComponentMaterials(model, &mtlIndices);
    // Layered and binary materials share one numbering, so an index is valid below the sum of both
    // counts.
    uint32_t mtlCount = geometry->m_layeredMtlCount + geometry->m_binaryMtlCount;
    for (unsigned i = 0; i < mtlIndices.Count(); ++i) {
        if (mtlIndices[i] < mtlCount) continue;
        // Damaged content: the part names no material, so nothing of the file is drawn.
        LogContent(skeleton, "material", mtlIndices[i], mtlCount);
        parts = 0;
        break;
    }
    if (model->m_iCloths.Count()) FATAL("!m_iCloths");
    // Effects are built after the material check and before anything is written to the shared
    // geometry. On failure, what was already made is released and the placeholder is used.
    if (parts && skeleton->m_seqCount && !EffectsBuild(model)) {
        EffectsRelease(model);
        parts = 0;
    }
    if (!parts || !skeleton->m_seqCount) {
        // The placeholder has none of the file's submodels, so the material list must not describe
        // any.
        mtlIndices.Trunc(0);
        BuildPlaceholder(model);
        return;
    }
    model->m_flags |= MODEL_FLAG_LOADED;
    SetAnimationFlags(model);
    // Done by the first instance to get this far. The flag is kept in the geometry, so others skip
    // it.
    if (!geometry->m_resolved) {
        ResolveReferences(geometry, skeleton);
        VisibilityObjectsCheck(geometry, skeleton);
        if (geometry->m_baseTexs) FATAL("!m_geom->m_baseTexs");
        if (geometry->m_texPaths.count)
            geometry->m_baseTexs = (HGrTexture*)MemAlloc(geometry->m_texPaths.count * (unsigned)sizeof(HGrTexture),
                                                         MEM_ZERO, __FILE__, __LINE__);
        geometry->m_resolved = 1;
    }
    BuildGeosets(geometry);

    TArray<HGrGeoset> components;
    // Effect handles join the geosets as components in the order ComponentMaterials used.
    // ClothsUpdate also counts on it for its submodel index.
    components.SetAllocExact((unsigned)parts, 0);
    for (uint32_t g = 0; g < geometry->m_geoCount; ++g)
        components.Add(geometry->m_geosets[g]);
    for (unsigned i = 0; i < model->m_clouds.Count(); ++i)
        components.Add((HGrGeoset)model->m_clouds[i].cloud);
    for (unsigned i = 0; i < model->m_iCloths.Count(); ++i)
        components.Add((HGrGeoset)model->m_iCloths[i]);
    for (unsigned i = 0; i < model->m_iLightnings.Count(); ++i)
        components.Add((HGrGeoset)model->m_iLightnings[i]);
    for (unsigned i = 0; i < model->m_streaks.Count(); ++i)
        components.Add((HGrGeoset)model->m_streaks[i]);

    // Must come before the loop below, which reads the instance's first material set.
    ModelAcquireMaterials(model);
    TArray<HGrMaterial> materials;
    materials.SetAllocExact(mtlIndices.Count(), 0);
    for (unsigned i = 0; i < mtlIndices.Count(); ++i) {
        HGrMaterial material = model->m_mtls[0]->mtls[mtlIndices[i]];
        if (!material) FATAL("mtls[mtlIndex]");
        materials.Add(material);
    }
    // Catches an effect build that made more or fewer objects than the records counted, which
    // would pair parts with the wrong materials.
    if (materials.Count() != components.Count()) FATAL("grCompMtls.Count() == components.Count()");
    TArray<uint32_t> colors;
    colors.SetCountExact(components.Count());
    for (unsigned i = 0; i < colors.Count(); ++i)
        colors[i] = Tint(model);

    model->m_grModel = GrModelCreate(components.Count(), components.Ptr(), materials.Ptr(), nullptr, colors.Ptr());
    // The setter needs the graphics model, which exists from here on. The value goes back to 255
    // first, so the setter starts from full opacity and not from the value it is about to set.
    if (model->m_currentOpacity != 255) {
        uint32_t opacity = model->m_currentOpacity;
        model->m_currentOpacity = 255;
        SetCurrentOpacity(model, opacity);
    }
    model->m_state |= MODEL_STATE_LOD_1 | ((model->m_flags & MODEL_FLAG_SHOWN) ? (uint32_t)MODEL_STATE_SHOWN : 0u);
    uint32_t tag = *geometry->m_name ? MODEL_TAG_FILE : MODEL_TAG_COMPOSITED;
    GrModelSetTag(model->m_grModel, FileIdFromPath(skeleton->m_name) + tag);
    SetReservedTransforms(model);
    BuildLights(model);
    StartAttachedSounds(model);
    uint32_t keys = skeleton->m_spawnKeyCount;
    // A permanent spawn is looked for in the last key alone, so it has to be sorted to the end.
    if (keys && skeleton->m_spawnKeys[keys - 1].time == MODEL_SPAWN_PERMANENT)
        Spawn(model, skeleton, MODEL_SPAWN_PERMANENT, skeleton->m_spawnKeys[keys - 1]);
    if (model->m_displayMode == 2) ModelDisplayModeApply(model, model->m_displayMode);
    ModelRefreshEffectModel(model);
}

// Creates the model a spawn key names and links it to this one. Bad path indices and loops are
// logged and skipped, so the parent goes on without the child.
void IModel::Spawn(CModel* model, const ModelSkeleton* skeleton, int32_t time, const ModelSpawnKey& key) {
    if (key.index >= skeleton->m_modelPaths.count) {
        LogContent(skeleton, "spawned model path", key.index, skeleton->m_modelPaths.count);
        return;
    }
    // A file that spawns itself, directly or through others, would build forever.
    for (unsigned i = 0; i < s_model.spawning.Count(); ++i) {
        if (s_model.spawning[i] != skeleton) continue;
        LogContent(skeleton, "spawns itself through model path", key.index, skeleton->m_modelPaths.count);
        return;
    }
    const char16_t* name = skeleton->m_modelPaths.strings[key.index];
    char16_t full[MAX_PATH];
    // Relative to the model's own file, whichever skeleton names the file.
    const char16_t* own = model->m_skel->m_name;
    if (!FileIdFromPath(own)) {
        char16_t folder[MAX_PATH];
        PathRemoveFilename(folder, MAX_PATH, own);
        // If the path can't be formed, the name is used as it stands.
        if (PathFromStringInDir(full, name, MAX_PATH, folder)) name = full;
    }
    // Listed before the create call, because Build can call Spawn again for a permanent key. It is
    // taken off right after, so the same model may be spawned again later.
    s_model.spawning.Add(skeleton);
    HModel spawned = ModelCreate(name, {0, 0, 0}, 0, nullptr);
    s_model.spawning.Trunc(s_model.spawning.Count() - 1);
    uint32_t linkPoint = ModelGetDefaultLinkPoint(spawned);
    // Link point 0 means that there is nowhere to attach it. Spawns from a timed key are linked as
    // one-shot, permanent ones are not.
    if (linkPoint)
        Link(model, linkPoint, Resolve(spawned), time == MODEL_SPAWN_PERMANENT ? 0u : (uint32_t)MODEL_LINK_ONE_SHOT);
    // The local handle is closed either way; a linked child lives on through its slot.
    HandleClose(spawned);
}

void ModelShutdown() {
    PreloadReleaseAll();
    ModelDestroyFiles(true);
    ModelTexShutdown();
}

// Makes the geosets of all three detail levels in one array, level after level: with four geosets,
// number 1 sits at 1, 5 and 9. The array needs room for three times the count. A filled first
// entry means an earlier instance has done the work.
void IModel::BuildGeosets(ModelGeometry* geometry) {
    uint32_t count = geometry->m_geoCount;
    if (!count || geometry->m_geosets[0]) return;
    for (uint32_t g = 0; g < count; ++g) {
        const ModelGeoHdr& hdr = geometry->m_geoHdrs[g];
        HGrGeoset* levels = geometry->m_geosets;
        levels[g] = GrGeosetCreateEx(hdr.vertexCount, hdr.fvf, hdr.vertices, hdr.indexCount[0], hdr.indices[0],
                                     hdr.groupCount, hdr.bonesPerGroup, hdr.boneCount, hdr.bones, 0);
        for (unsigned level = 1; level < 3; ++level) {
            // A level with as many indices as the one above it shares that geoset through a
            // duplicate handle, so each entry can be closed alone. Counts of 900, 900, 300 give
            // one duplicate and one new geoset derived from level 0.
            HGrGeoset above = levels[(level - 1) * count + g];
            levels[level * count + g] =
                hdr.indexCount[level] == hdr.indexCount[level - 1]
                    ? (HGrGeoset)HandleDuplicate(above)
                    : GrGeosetCreateFrom(levels[g], hdr.indexCount[level], hdr.indices[level], 0);
        }
    }
}
