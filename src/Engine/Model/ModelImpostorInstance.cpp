// Impostor records: one per instance that may draw an impostor. Each frame the record decides between model and
// quad, fades between them over 1.5 seconds of model time, and points its quad at the picture of the direction
// the camera looks from.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelImpostorLocal.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModelImpostor;

namespace {

// Keeps one record per impostor id in s_imp and carries it from creation to a drawn quad. Creation
// takes a freed or new slot, finds the shared target set for the facing, then builds the quad from
// that set. ModelImpostorUpdate steps the fade and has a lacking picture drawn; it must run before
// ModelImpostorApplyFade, which splits the alpha by that fade. ModelImpostorSetTransform places
// the quad from the stored position and quaternions, and ModelImpostorSetFacing exchanges the set
// when the facing enters another octant.
constexpr float COS_15 = 0.9659258f;
constexpr float TEXTURE_INSET = 0.006f; // keeps bilinear reads inside the picture's rectangle
constexpr unsigned QUAD_LAYER = 3;
constexpr uint32_t QUAD_TAG = 0xC0000000;

// The result has length 1 for a zero vector too, which becomes (0, 1), so callers can go straight
// on to choosing an octant.
void Normalise(float* x, float* y) {
    float length = std::sqrt(*x * *x + *y * *y);
    if (length > 0) {
        *x /= length;
        *y /= length;
    } else {
        *x = 0;
        *y = 1;
    }
}

// The picture's texture rectangle, inset, as the quad's texture transform 0.
void SetTextureRect(HGrModel quad, const float rect[4]) {
    // The bounds are texels / 256, so the inset takes about 1.5 texels (0.006 * 256) off each
    // side.
    float ua = rect[0] + TEXTURE_INSET, va = rect[1] + TEXTURE_INSET;
    float ub = rect[2] - TEXTURE_INSET, vb = rect[3] - TEXTURE_INSET;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // The negative scale flips v: the quad's v 0 lands on 1 - va and its v 1 on 1 - vb.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {ua, 1 - va, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, {ub - ua, -(vb - va), 1});
    // Takes the matrix now on the texture stack, so it must come before the pop.
    GrModelSetLocalTransform(quad, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

} // namespace

// A destroyed id still passes both checks, because its record stays in the array for reuse.
// Callers must drop an id once they destroy it.
ModelImpostor* ModelImpostorRecord(uint32_t impostorId) {
    if (!impostorId) FATAL("impostorId");
    if (impostorId >= s_imp.impostors.Count()) FATAL("impostorId < m_impostors.Count()");
    return s_imp.impostors[impostorId];
}

uint32_t ModelImpostorCreate(ModelGeometry* geometry, ModelSkeleton* skeleton, const Vec3& position, const Vec3& facing,
                             const Vec3& up, unsigned angles, uint32_t flags) {
    Prime();
    float fx = facing.x, fy = facing.y;
    Normalise(&fx, &fy);
    uint32_t index;
    // The id freed last is reused first; the array grows only when no freed id is left.
    if (s_imp.freeImpostors.Count()) {
        index = s_imp.freeImpostors.Top();
        s_imp.freeImpostors.Trunc(s_imp.freeImpostors.Count() - 1);
    } else {
        index = s_imp.impostors.Count();
        s_imp.impostors.Add(new ModelImpostor{});
    }
    if (!index) FATAL("newIndex");
    // A reused record is wiped, so its null shownMtl makes the first picture count as new for the
    // new quad.
    ModelImpostor* impostor = s_imp.impostors[index];
    *impostor = {};
    impostor->index = index;
    impostor->numAngles = angles;
    impostor->position = position;
    impostor->lastUpdate = -1;
    impostor->fade = -1;
    ModelImpostorOrient(index, up, fx, fy);
    // The set must be found before the quad is built: ModelImpostorCreateQuad reads the record's
    // targetId and is fatal when it is 0.
    ModelImpostorFindTargetSet(index, geometry, skeleton, position, fx, fy, flags);
    impostor->quad = ModelImpostorCreateQuad(index, skeleton);
    return index;
}

// Gives back the set and the quad but keeps the record allocated; only its id goes on the free
// list.
void ModelImpostorDestroy(uint32_t impostorId) {
    ModelImpostor* impostor = ModelImpostorRecord(impostorId);
    if (impostor->targetId) ModelImpostorReleaseTargetSet(impostor->targetId);
    impostor->targetId = 0;
    HandleCloseSafe(impostor->quad);
    impostor->quad = nullptr;
    if (impostor->index != impostorId) FATAL("m_impostors[impostorId]->index == impostorId");
    s_imp.freeImpostors.Add(impostorId);
}

// The position is always stored. Set and quaternions change only with the octant, and the quad
// stays: the next update sees that the new set's material differs from shownMtl.
void ModelImpostorSetFacing(uint32_t impostorId, const Vec3& position, const Vec3& facing, const Vec3& up) {
    ModelImpostor* impostor = ModelImpostorRecord(impostorId);
    impostor->position = position;
    if (!impostor->targetId) FATAL("targetId");
    float fx = facing.x, fy = facing.y;
    Normalise(&fx, &fy);
    const ModelImpostorTargetSet* set = ModelImpostorSet(impostor->targetId);
    if (ModelImpostorAngle(fx, fy) == set->octant) return;
    // Read out before the release, after which the old set can no longer be relied on.
    ModelGeometry* geometry = set->geom;
    ModelSkeleton* skeleton = set->skel;
    uint32_t flags = set->flags;
    ModelImpostorReleaseTargetSet(impostor->targetId);
    ModelImpostorFindTargetSet(impostorId, geometry, skeleton, position, fx, fy, flags);
    ModelImpostorOrient(impostorId, up, fx, fy);
}

// Stores two unit quaternions for the lean of up: the first from its part across the facing, the
// second from its part along it. Each part is squared with its sign kept. Up (0.6, 0, -0.8) with
// facing (0, 1) gives s0 = 0.6, s = 0.36, ks = 0.941 and a first quaternion of (0, 0.339, 0,
// -0.941).
void ModelImpostorOrient(uint32_t impostorId, const Vec3& up, float facingX, float facingY) {
    ModelImpostor* impostor = ModelImpostorRecord(impostorId);
    float s0 = up.x * facingY - facingX * up.y, c0 = facingX * up.x + up.y * facingY;
    float s = std::fabs(s0) * s0, c = std::fabs(c0) * c0;
    float ks = 1 / std::sqrt(s * s + 1), kc = 1 / std::sqrt(c * c + 1);
    float(*q)[4] = impostor->quat;
    if (up.z <= 0) {
        q[0][0] = 0, q[0][1] = s * ks, q[0][2] = 0, q[0][3] = -ks;
        q[1][0] = 0, q[1][1] = c * kc, q[1][2] = 0, q[1][3] = -kc;
    } else {
        q[0][0] = 0, q[0][1] = -ks, q[0][2] = 0, q[0][3] = s * ks;
        q[1][0] = 0, q[1][1] = -kc, q[1][2] = 0, q[1][3] = c * kc;
    }
}

bool ModelImpostorUpdate(uint32_t impostorId, const Vec3& camera, float distanceSq, int64_t now, uint32_t flags,
                         bool* requested) {
    ModelImpostor* impostor = ModelImpostorRecord(impostorId);
    const Vec3& p = impostor->position;
    float dx = p.x - camera.x, dy = p.y - camera.y, dz = p.z - camera.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    // The octant reads only signs and which side is longer: no need to normalise, except for a zero direction.
    if (!(dx * dx + dy * dy > 0)) dx = 0, dy = 1;
    uint32_t angle = ModelImpostorAngle(dx, dy);
    uint32_t status;
    bool room = ModelImpostorTargetStatus(impostorId, angle, &status);
    // The quad is wanted only when far enough away and its picture exists or has room to be made;
    // otherwise the fade runs back to the model.
    bool show = d2 >= distanceSq && (room || status == IMP_STATUS_AVAILABLE);
    // The first update jumps to the end state, so a new distant instance does not fade in from the
    // model.
    if (impostor->fade < 0) {
        impostor->fade = show ? MODEL_IMPOSTOR_FADE_FULL : 0;
        impostor->lastUpdate = now;
    }
    if (!(flags & IMP_UPDATE_FROZEN)) {
        int64_t elapsed = now - impostor->lastUpdate;
        // Summed in 64 bits and clamped before narrowing, so a long gap cannot overflow: 100000 +
        // 60000 becomes 150000.
        int64_t fade = impostor->fade + (show ? elapsed : -elapsed);
        impostor->lastUpdate = now;
        impostor->fade = (int32_t)(fade < 0 ? 0 : fade > MODEL_IMPOSTOR_FADE_FULL ? MODEL_IMPOSTOR_FADE_FULL : fade);
    }
    // The fade has already moved by now, but requested is left untouched.
    if ((flags & IMP_UPDATE_NEAR_RETURNS) && d2 < distanceSq) return false;
    ModelImpostorTargetSet* set = ModelImpostorSet(impostor->targetId);
    ModelImpostorTarget& target = set->targets[angle];
    // A near instance goes on requesting until its fade reaches 0, because its quad is still
    // partly visible.
    if (!(flags & IMP_UPDATE_FROZEN) && !(d2 < distanceSq && impostor->fade == 0)) {
        // Instances share the target, so the first request at a new time resets the tallies and
        // later ones add to them.
        if (target.requestTime != now) {
            target.requestTime = now;
            target.requestCount = 0;
            target.highestFade = 0;
        }
        ++target.requestCount;
        if ((uint32_t)impostor->fade > target.highestFade) target.highestFade = (uint32_t)impostor->fade;
    }
    *requested = true;
    if (target.status == IMP_STATUS_NOT_AVAILABLE && !room) return false;
    if (!impostor->quad) impostor->quad = ModelImpostorCreateQuad(impostorId, set->skel);
    if (target.status == IMP_STATUS_NOT_AVAILABLE && ModelImpostorAllocTarget(set->id, angle))
        ModelImpostorRenderTarget(set->id, angle, set->flags);
    // A sheet that answered room may still refuse the rectangle: the model is drawn meanwhile.
    if (!target.mtl) return false;
    // The material stands for the picture: the rectangle is sent again only when the material
    // changes.
    if (target.mtl != impostor->shownMtl) {
        GrModelSetSubmodelMaterial(impostor->quad, 0, target.mtl);
        impostor->shownMtl = target.mtl;
        SetTextureRect(impostor->quad, target.rect);
    }
    return true;
}

// The quad gets the truncated share and the model the rest, so the two add up to alpha. Alpha 255
// at fade 75000 gives 127 and 128. True means the fade is full and the model's share is gone.
bool ModelImpostorApplyFade(uint32_t impostorId, float alpha, uint8_t* modelAlpha) {
    ModelImpostor* impostor = ModelImpostorRecord(impostorId);
    float t = (float)impostor->fade / MODEL_IMPOSTOR_FADE_FULL;
    auto quadAlpha = (uint8_t)(alpha * t);
    *modelAlpha = (uint8_t)(alpha - quadAlpha);
    if (quadAlpha != impostor->lastAlpha) {
        impostor->lastAlpha = quadAlpha;
        const uint32_t color = (uint32_t)quadAlpha << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(impostor->quad, 0, &color);
    }
    return impostor->fade >= MODEL_IMPOSTOR_FADE_FULL;
}

int32_t ModelImpostorGetFade(uint32_t impostorId) {
    return ModelImpostorRecord(impostorId)->fade;
}

// The record keeps ownership of the handle; ModelImpostorDestroy closes it.
HGrModel ModelImpostorGetModel(uint32_t impostorId) {
    return ModelImpostorRecord(impostorId)->quad;
}

HGrModel ModelImpostorCreateQuad(uint32_t impostorId, const ModelSkeleton* skeleton) {
    uint32_t id = ModelImpostorRecord(impostorId)->targetId;
    if (!id) FATAL("id");
    if (id >= s_imp.targetSetRef.Count()) FATAL("id < m_targetSetRef.Count()");
    const ModelImpostorTargetSet* set = s_imp.targetSetRef[id];
    // Scales the projected rectangle from its projection depth to the size it has at the impostor
    // distance, shortened by the cosine.
    float s = skeleton->m_impostorDistance * COS_15 / set->projDepth;
    const float* rect = set->projRect;
    float x0 = rect[0] * s, x1 = rect[2] * s;
    // The height comes from the rectangle but the centre from cylinder 0, negated because up is
    // negative z: bounds 100 and 0 give -50.
    float zc = -(skeleton->m_cylinders[0][1] + skeleton->m_cylinders[0][2]) / 2;
    float hh = (rect[3] * s - rect[1] * s) / 2;
    float z0 = zc - hh, z1 = zc + hh;
    const float vertices[4][5] = {{x0, 0, z0, 1, 1}, {x1, 0, z0, 0, 1}, {x0, 0, z1, 1, 0}, {x1, 0, z1, 0, 0}};
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrMaterial material = s_imp.dummyMtl;
    if (!material) material = ModelImpostorWhiteMaterial();
    HGrModel quad = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // Closes only the material made here; the shared dummy stays with s_imp. The caller owns the
    // returned quad.
    if (!s_imp.dummyMtl) HandleClose(material);
    if (!quad) FATAL("grImpostor");
    GrModelSetLayer(quad, QUAD_LAYER);
    HandleClose(geoset);
    GrModelSetTag(quad, FileIdFromPath(skeleton->m_name) | QUAD_TAG);
    return quad;
}

void ModelImpostorSetTransform(uint32_t impostorId, const float facing[3][4], const Vec2& direction, float scale) {
    ModelImpostor* impostor = ModelImpostorRecord(impostorId);
    float rows[3][4];
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            rows[r][c] = facing[r][c];
    rows[0][3] = impostor->position.x;
    rows[1][3] = impostor->position.y;
    rows[2][3] = impostor->position.z;
    // Overwrites the current world transform without a push, so a caller who needs the old one
    // must save it.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    float q[4] = {impostor->quat[0][0], impostor->quat[0][1], impostor->quat[0][2], impostor->quat[0][3]};
    // The weight below is direction.y squared and loses the sign, so the sign goes into this copy;
    // the record's quaternion stays as it was.
    if (direction.y > 0) q[1] = -q[1];
    float blended[4];
    IModel::QuatBlend(impostor->quat[1], q, direction.y * direction.y, blended);
    float rotation[3][4];
    IModel::QuatRows(blended, {0, 0, 0}, rotation);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rotation);
    if (scale != 1.0f) GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    if (!impostor->quad)
        impostor->quad = ModelImpostorCreateQuad(impostorId, ModelImpostorSet(impostor->targetId)->skel);
    GrModelSetTransform(impostor->quad, 0);
}
