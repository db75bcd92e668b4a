// The instance API: handles, placement, the global switches and the model view stack, and the read-only queries
// of the file data.
#include <cmath>
#include <initializer_list>
#include <limits>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;

// Resolves a handle to its CModel, then reads it or changes its placement, effects, parameters and
// sounds. Placement goes through Place, which stores the axes, flags the change and keeps the
// impostor record in step. Effects live as four bytes that together form the key of a material
// set, and EffectsChanged puts a new key into force. Effect changes are ignored until the model is
// loaded, while parameters are stored even before that. Views and the global switches sit in
// s_model and are shared by all models.
IModel::State IModel::s_model;

namespace {

// Parameter vector 0 as an opaque colour on the geoset and cloth submodels.
void EffectColourApply(CModel* model) {
    // Builds 0xFFRRGGBB with each channel truncated: (1, 0.5, 0) gives 0xFFFF7F00. Components must
    // lie in 0 to 1, as the mask wraps larger values instead of clamping them.
    uint32_t color = 0xFF000000;
    for (unsigned k = 0; k < 3; ++k)
        color |= ((uint32_t)(model->m_params[0][k] * 255) & 0xFF) << (16 - 8 * k);
    const ModelGeometry* geometry = model->m_geom;
    for (uint32_t g = 0; g < geometry->m_geoCount; ++g)
        GrModelSetSubmodelColor(model->m_grModel, g, &color);
    // Submodels are ordered geosets, clouds, cloths; the clouds are stepped over and keep their
    // colour.
    for (uint32_t c = 0; c < model->m_iCloths.Count(); ++c)
        GrModelSetSubmodelColor(model->m_grModel, geometry->m_geoCount + geometry->m_cloudCount + c, &color);
}

// The opaque set of the new effect key with its constants; the colour and the projection an added effect brings.
void EffectsChanged(CModel* model, bool added) {
    // Comes first because it is handed m_flags, which the tests below read to see what the new
    // effects need.
    ModelMaterialSetAcquire(model->m_geom, model->EffectKey(), model->m_blitTexs, model->m_skel->m_texAnimCount,
                            &model->m_mtls[0], &model->m_flags);
    EffectConstantsApply(model);
    if (added && (model->m_flags & MODEL_FLAG_EFFECT_COLOUR)) EffectColourApply(model);
    if (added && (model->m_flags & MODEL_FLAG_PROJECTED) &&
        !(model->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM))
        ProjectionTransform(model);
    // Last, so that the new material set and its constants are in place when they are applied.
    ApplyMaterials(model);
}

constexpr Vec3 DEFAULT_FORWARD = {0, 1, 0};
constexpr Vec3 DEFAULT_UP = {0, 0, -1};
// Lets lengths from about 0.995 to 1.005 pass.
constexpr float UNIT_TOLERANCE = 0.01f; // on the squared length
// The id is the first four bytes of each 24-byte entry.
constexpr unsigned ACTION_POINT_BYTES = 24;
// In each 12-byte entry the path index is at byte 0 and the sort key at byte 8.
constexpr unsigned SOUND_REF_BYTES = 12;

float LengthSq(const Vec3& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// A NaN fails the comparison and so counts as not unit.
bool IsUnit(float lengthSq) {
    return std::fabs(lengthSq - 1) < UNIT_TOLERANCE;
}

// MODEL_FLAG_ORIENTED is cleared unless flags brings it back; all other flags survive. The
// impostor record holds its own position and octant, so it must be told of each move.
void Place(CModel* model, const Vec3& position, const Vec3& forward, const Vec3& up, uint32_t flags) {
    model->m_position = position;
    model->m_forward = forward;
    model->m_up = up;
    model->m_flags = (model->m_flags & ~MODEL_FLAG_ORIENTED) | flags;
    if (model->m_impostor) ModelImpostorSetFacing(model->m_impostor, position, forward, up);
}

// Returns the step, 1 or -1, and not the new total. Requests nest, so each switch on needs its own
// switch off.
int Count(int32_t* counter, bool on) {
    int amount = on ? 1 : -1;
    *counter += amount;
    return amount;
}

// Makes the bottom view on first use, so Top is valid for every caller.
TArray<View>& Views() {
    if (!s_model.views.Count()) *s_model.views.Push() = {};
    return s_model.views;
}

void CheckBlitSlot(unsigned slot) {
    if (slot >= MODEL_NUM_TEX_BLITIDS) FATAL("blitTexId < MODEL_NUM_TEX_BLITIDS");
}

// The caller gets a handle of its own to close; null stays null.
HGrTexture Duplicate(HGrTexture texture) {
    return texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
}

uint32_t SkeletonActionPointId(const ModelSkeleton* skeleton, unsigned index) {
    return ReadLe32(skeleton->m_actionPoints + ACTION_POINT_BYTES * index);
}

} // namespace

// Never returns null: a handle that yields no object under MODEL_KEY is fatal, so callers use the
// result unchecked.
CModel* IModel::Resolve(HModel model) {
    auto* object = (CModel*)HandleGetObject(model, MODEL_KEY);
    if (!object) FATAL("iModel");
    return object;
}

CModel* IModel::ResolveLink(HModel model) {
    auto* object = (CModel*)HandleGetObject(model, MODEL_KEY);
    if (!object) FATAL("iLink");
    return object;
}

// Display modes 1 and 2 override the effects. Otherwise the four id bytes are read as one
// little-endian word: {7, 3, 0, 0} gives 0x0307. As the bytes are kept sorted, the order in which
// effects were added does not change the key.
uint32_t CModel::EffectKey() const {
    if (m_displayMode == 1) return MODEL_EFFECT_KEY_MIP_COLOURS;
    if (m_displayMode == 2) return MODEL_EFFECT_KEY_FLAT;
    return ReadLe32(m_effectIds);
}

// Returns the first match only, though several action points may share an id. The pointer goes
// into the array, so do not keep it across changes to m_actionPoints.
ModelActionPoint* CModel::FindActionPoint(uint32_t id) {
    for (unsigned i = 0; i < m_actionPoints.Count(); ++i)
        if (m_actionPoints[i].id == id) return &m_actionPoints[i];
    return nullptr;
}

// If either axis is not of unit length, both are replaced by the defaults, but the position is
// still taken. The result is 0 in both cases.
int ModelSetPosition(HModel handle, const Vec3& position, const Vec3& forward, const Vec3& up) {
    CModel* model = Resolve(handle);
    float forwardSq = LengthSq(forward), upSq = LengthSq(up);
    if (IsUnit(forwardSq) && IsUnit(upSq)) {
        Place(model, position, forward, up, MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED);
        return 0;
    }
    // The logged mag is the squared length: a forward of (0, 2, 0) shows 4.
    LogMsgA(LOG_TYPE_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", forward.x,
            forward.y, forward.z, forwardSq, up.x, up.y, up.z, upSq);
    Place(model, position, DEFAULT_FORWARD, DEFAULT_UP, MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED);
    return 0;
}

// Unlike ModelSetPosition, this only logs a forward of the wrong length and then uses it as given.
void ModelSetPositionForward(HModel handle, const Vec3& position, const Vec3& forward) {
    CModel* model = Resolve(handle);
    if (!IsUnit(LengthSq(forward)))
        LogMsgA(LOG_TYPE_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", forward.x, forward.y, forward.z);
    Place(model, position, forward, DEFAULT_UP, MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED);
}

// Leaves MODEL_FLAG_ORIENTED out, so Place clears it and the model no longer counts as turned.
void ModelSetPositionOnly(HModel handle, const Vec3& position) {
    Place(Resolve(handle), position, DEFAULT_FORWARD, DEFAULT_UP, MODEL_FLAG_CHANGED);
}

void ModelSetScale(HModel handle, float scale) {
    CModel* model = Resolve(handle);
    // Both range tests are written negated so that a NaN is fatal too.
    if (!(scale > 0)) FATAL("scale>0");
    if (!(scale < 10000.0f)) FATAL("scale<10000.0f");
    model->m_scale = scale;
    model->m_flags |= MODEL_FLAG_CHANGED;
}

float ModelGetScale(HModel model) {
    return Resolve(model)->m_scale;
}

// Each row holds one scaled axis and one coordinate of the position. With the default forward (0,
// 1, 0) and up (0, 0, -1) the cross product is (-1, 0, 0), and the minus signs on x and z turn the
// result into a plain scale by s.
void ModelMakeMatrix(const Vec3& p, const Vec3& f, const Vec3& u, float s, float row0[4], float row1[4],
                     float row2[4]) {
    Vec3 r;
    Vec3Cross(&r, f, u);
    const Vec3* axes[3] = {&r, &f, &u};
    float* rows[3] = {row0, row1, row2};
    const float position[3] = {p.x, p.y, p.z};
    for (unsigned i = 0; i < 3; ++i) {
        rows[i][0] = -s * axes[i]->x;
        rows[i][1] = s * axes[i]->y;
        rows[i][2] = -s * axes[i]->z;
        rows[i][3] = position[i];
    }
}

void ModelSetLayer(HModel handle, unsigned layer) {
    CModel* model = Resolve(handle);
    GrModelSetLayer(model->m_grModel, layer);
    // The second graphics model is optional and has to stay in the same layer as the first.
    if (model->m_grModel2) GrModelSetLayer(model->m_grModel2, layer);
}

void ModelSetImpostorDistance(HModel handle, float distance) {
    CModel* model = Resolve(handle);
    if (!(model->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) || !model->Loaded()) return;
    // Zero asks for the skeleton's own distance.
    if (distance == 0) distance = model->m_skel->m_impostorDistance;
    // Squares but keeps the sign: -5 becomes -25, a limit below every squared distance.
    model->m_impostorDistanceSq = distance * std::fabs(distance);
    // Infinity switches the impostor off; a finite distance switches it back on only if the model
    // has a record.
    if (distance == std::numeric_limits<float>::infinity()) {
        model->m_flags = (model->m_flags & ~MODEL_FLAG_IMPOSTOR) | MODEL_FLAG_CHANGED;
    } else if (model->m_impostor) {
        model->m_flags |= MODEL_FLAG_IMPOSTOR;
    }
}

int ModelSuppressImpostors(bool suppress) {
    return Count(&s_model.suppressImpostors, suppress);
}

int ModelForceHighDetail(bool force) {
    return Count(&s_model.forceHighDetail, force);
}

void ModelSetWind(const Vec3& wind) {
    s_model.wind = wind;
}

void ModelViewSet(const Vec3& camera, const Vec3& direction) {
    View& view = Views().Top();
    view.camera[0] = camera.x;
    view.camera[1] = camera.y;
    view.camera[2] = camera.z;
    // Points from the scene back towards the camera.
    const float d[3] = {-direction.x, -direction.y, -direction.z};
    // Straight up or down has no horizontal facing: the matrices keep what they had.
    if (d[0] == 0 && d[1] == 0) return;
    float h[2], r[3];
    // Perpendicular to the view in the horizontal plane; it becomes the first column of both
    // matrices.
    const float across[2] = {d[1], -d[0]};
    MathNormalize2(h, across);
    MathNormalize3Copy(r, d);
    // The columns are the horizontal axis h, the view axis r and their cross product, so the
    // matrix follows the camera's tilt, while upright turns about z alone. For a level direction
    // (0, 1, 0), h is (-1, 0) and r is (0, -1, 0), and both matrices have the diagonal -1, -1, 1.
    const float facing[3][4] = {
        {h[0], r[0], r[2] * h[1], 0}, {h[1], r[1], -r[2] * h[0], 0}, {0, r[2], h[0] * r[1] - h[1] * r[0], 0}};
    const float upright[3][4] = {{h[0], -h[1], 0, 0}, {h[1], h[0], 0, 0}, {0, 0, 1, 0}};
    MemCopy(view.facing, facing, sizeof facing);
    MemCopy(view.upright, upright, sizeof upright);
}

void ModelViewPush() {
    TArray<View>& views = Views();
    // The limit catches pushes that are never popped.
    if (views.Count() + 1 >= MODEL_VIEW_ABUSE) FATAL("s_modelView.Count()<MODEL_VIEW_ABUSE");
    // Copied out first, because Add may move the array that Top refers into.
    View top = views.Top();
    views.Add(top);
}

void ModelViewPop() {
    TArray<View>& views = Views();
    // The bottom view can never be popped.
    if (views.Count() == 1) FATAL("s_modelView.Count()");
    views.Trunc(views.Count() - 1);
}

uint32_t ModelGetDefaultLinkPoint(HModel model) {
    return Resolve(model)->m_skel->m_defaultLinkPoint;
}

void ModelGetBounds(HModel model, unsigned slot, float* radius, float* upper, float* lower) {
    const ModelSkeleton* skeleton = Resolve(model)->m_skel;
    ASSERT(slot < 3);
    *radius = skeleton->m_cylinders[slot][0];
    *upper = skeleton->m_cylinders[slot][1];
    *lower = skeleton->m_cylinders[slot][2];
}

void ModelGetFileName(HModel model, unsigned chars, char16_t* buffer) {
    const ModelSkeleton* skeleton = Resolve(model)->m_skel;
    if (!buffer) FATAL("filename");
    StrCopy(buffer, skeleton->m_name, chars);
}

uint32_t ModelGetGeometryFlags(HModel model) {
    return Resolve(model)->m_geom->m_classFlags;
}

uint32_t ModelGetFileFlags(HModel model) {
    return Resolve(model)->m_skel->m_classFlags;
}

float ModelGetDefaultScale(HModel model) {
    float scale = Resolve(model)->m_skel->m_defaultScale;
    // A zero in the file data means no scale was given.
    return scale == 0 ? 1.0f : scale;
}

void ModelGetActionPointIds(HModel model, TArray<uint32_t>* ids) {
    const ModelSkeleton* skeleton = Resolve(model)->m_skel;
    // Appends after whatever the caller's array already holds.
    unsigned first = ids->Count();
    ids->SetCount(first + skeleton->m_actionPointCount);
    for (unsigned i = 0; i < skeleton->m_actionPointCount; ++i)
        (*ids)[first + i] = SkeletonActionPointId(skeleton, i);
}

// Adds every action point with this id. Without a pose the slots hold no usable place, so the
// model's own position and forward stand in. Positions and directions are added in pairs, and
// directions may be null.
void ModelGetActionPoints(HModel handle, uint32_t id, TArray<Vec3>* positions, TArray<Vec3>* directions) {
    CModel* model = Resolve(handle);
    if (!model->Loaded()) return;
    bool pose = model->m_flags & MODEL_FLAG_POSE;
    for (unsigned i = 0; i < model->m_actionPoints.Count(); ++i) {
        const ModelActionPoint& slot = model->m_actionPoints[i];
        if (slot.id != id) continue;
        positions->Add(pose ? slot.position : model->m_position);
        if (directions) directions->Add(pose ? slot.direction : model->m_forward);
    }
}

int ModelGetMarkerSphere(HModel handle, unsigned kind, Vec3* centre, float* radius) {
    CModel* model = Resolve(handle);
    if (!radius) FATAL("radius");
    if (kind != 2) return 0;
    const ModelActionPoint* marker = nullptr;
    for (unsigned i = 0; i < model->m_actionPoints.Count(); ++i) {
        if (model->m_actionPoints[i].id != MODEL_ACTION_POINT_MARKER) continue;
        // A second marker makes the answer ambiguous, so the call fails; on failure centre and
        // radius are left untouched.
        if (marker) return 0;
        marker = &model->m_actionPoints[i];
    }
    if (!marker) return 0;
    *centre = (model->m_flags & MODEL_FLAG_POSE) ? marker->position : model->m_position;
    *radius = model->m_skel->m_cylinders[0][0];
    return 1;
}

void ModelGetReferencedFiles(HModel model, uint32_t key, TArray<const char16_t*>* files) {
    const ModelSkeleton* skeleton = Resolve(model)->m_skel;
    if (!files) FATAL("files");
    const uint8_t* refs = skeleton->m_soundRefs;
    // Sorted by key: the first entry not below it, then every entry equal to it.
    unsigned low = 0, high = skeleton->m_soundRefCount;
    // With keys 3, 5, 5, 9 and key 5, high drops to 2 and then 1, and low rises to 1, the first 5.
    // A key above all entries ends at the count.
    while (low < high) {
        unsigned mid = low + (high - low) / 2;
        if (ReadLe32(refs + SOUND_REF_BYTES * mid + 8) < key)
            low = mid + 1;
        else
            high = mid;
    }
    // The bound is tested before the read, since low may equal the count.
    for (unsigned i = low; i < skeleton->m_soundRefCount && ReadLe32(refs + SOUND_REF_BYTES * i + 8) == key; ++i)
        files->Add(skeleton->m_soundPaths.strings[ReadLe32(refs + SOUND_REF_BYTES * i)]);
}

bool ModelIsLoaded(HModel model) {
    return Resolve(model)->Loaded();
}

bool ModelHasPose(HModel model) {
    return (Resolve(model)->m_flags & MODEL_FLAG_POSE) != 0;
}

void ModelGetTexture(HModel handle, unsigned slot, HGrTexture* blit, HGrTexture* target) {
    CModel* model = Resolve(handle);
    CheckBlitSlot(slot);
    if (blit) *blit = Duplicate(model->m_blitTexs[slot]);
    // Index 1 holds the geometry's targets, while index 0 holds the file textures that
    // ModelBlitTexture copies from.
    if (target) *target = Duplicate(model->m_geom->m_blitTexs[1][slot]);
}

void ModelBlitTexture(HModel handle, unsigned slot) {
    CModel* model = Resolve(handle);
    CheckBlitSlot(slot);
    // A blit texture the creator gave has no file texture behind it.
    HGrTexture source = model->m_geom->m_blitTexs[0][slot];
    if (model->m_blitTexs[slot] && source) GrTextureCopy(model->m_blitTexs[slot], {0, 0}, source, 0);
}

void ModelSetParameter(HModel handle, unsigned index, const float vector[4]) {
    CModel* model = Resolve(handle);
    ASSERT(index < 4);
    MemCopy(model->m_params[index], vector, sizeof model->m_params[index]);
    // The vector is already stored, so a call made before loading is not lost; only its immediate
    // effects are skipped.
    if (!model->Loaded()) return;
    if (index == 0 && (model->m_flags & MODEL_FLAG_EFFECT_COLOUR)) EffectColourApply(model);
    if (index == 3) model->m_flags |= MODEL_FLAG_COLOURS_DIRTY;
}

// Keeps the four bytes descending and without duplicates, with 0 for empty. Adding 7 to {9, 5, 2,
// 1} gives {9, 7, 5, 2}: the smallest drops out. An id below four larger ones is ignored, and so
// is 0.
void ModelAddEffect(HModel handle, unsigned id) {
    CModel* model = Resolve(handle);
    if (id > 255) FATAL("id<=255");
    if (!model->Loaded()) return;
    uint8_t* ids = model->m_effectIds;
    unsigned at = 0; // the first byte not greater than id; the bytes descend
    while (at < 4 && ids[at] > id)
        ++at;
    if (at == 4 || ids[at] == id) return;
    // Runs from the end so that no byte is overwritten before it has been moved.
    for (unsigned i = 3; i > at; --i)
        ids[i] = ids[i - 1];
    ids[at] = (uint8_t)id;
    EffectsChanged(model, true);
}

void ModelRemoveEffect(HModel handle, unsigned id) {
    CModel* model = Resolve(handle);
    if (id > 255) FATAL("id<=255");
    // Id 0 is refused because it would match an empty slot.
    if (!model->Loaded() || !id) return;
    uint8_t* ids = model->m_effectIds;
    unsigned at = 0;
    while (at < 4 && ids[at] != id)
        ++at;
    if (at == 4) return;
    // Closes the gap to keep the order: removing 7 from {9, 7, 5, 2} leaves {9, 5, 2, 0}.
    for (unsigned i = at; i < 3; ++i)
        ids[i] = ids[i + 1];
    ids[3] = 0;
    EffectsChanged(model, false);
}

void ModelSetSoundParam(HModel handle, uint32_t key, uint32_t value) {
    CModel* model = Resolve(handle);
    unsigned at;
    ModelSoundParam* param = model->m_soundParams.FindSorted(key, &at);
    // An unchanged value returns here and spares the calls to every sound.
    if (param && param->value == value) return;
    if (param)
        param->value = value;
    else
        *model->m_soundParams.InsertAt(at) = {key, value};
    for (const TArray<ModelSound>* sounds : {&model->m_sounds, &model->m_attachedSounds})
        for (unsigned i = 0; i < sounds->Count(); ++i)
            SndSetSoundParam((*sounds)[i].sound, key, value);
}

// Returns the longest time reported by any cloud of the model or, through recursion, of the models
// on its action points; 0 without clouds. The stop argument decides only whether the finishing
// flag is set: the clouds get the same call either way.
float IModel::StopEmitters(CModel* model, bool stop) {
    if (stop) model->m_flags |= MODEL_FLAG_FINISHING;
    float life = 0;
    for (unsigned i = 0; i < model->m_clouds.Count(); ++i)
        life = std::fmax(life, GrCloudStopEmitters(model->m_clouds[i].cloud));
    for (unsigned i = 0; i < model->m_actionPoints.Count(); ++i) {
        const TArray<CModel*>& children = model->m_actionPoints[i].children;
        for (unsigned c = 0; c < children.Count(); ++c)
            life = std::fmax(life, StopEmitters(children[c], stop));
    }
    return life;
}

float ModelStopEmitters(HModel model, bool stop) {
    return StopEmitters(Resolve(model), stop);
}
