#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/CallLog.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"

namespace {

constexpr uint32_t SEAM_SOUND_KEY = HandleKey("snd ");

class CSeamSound : public HandleObject {};

// On the record's bone; -1 is the transform after the bones.
HGrDynaset Part(const ModelGeometry* geometry, int32_t bone) {
    return GrDynasetCreate(GR_FVF_POSITION, bone < 0 ? geometry->m_groupCount : (unsigned)bone);
}

} // namespace

HSound IModel::SoundPlay3d(const char16_t* file, uint32_t flags, const Vec3& position, float distance) {
    CallLogAdd("SndPlay3d %S %#x %g %g %g %g", file, flags, position.x, position.y, position.z, distance);
    return (HSound)HandleCreate(new (__FILE__, __LINE__) CSeamSound, "HSound", SEAM_SOUND_KEY, nullptr, nullptr);
}

void IModel::SoundSetParam(HSound, uint32_t key, uint32_t value) {
    CallLogAdd("SndSetSoundParam %#x %#x", key, value);
}

void IModel::EffectsBuild(CModel* model) {
    const ModelGeometry* geometry = model->m_geom;
    CallLogAdd("ModelBuildEffects %u %u %u %u", geometry->m_cloudCount, geometry->m_cloths.count,
               geometry->m_lightningCount, geometry->m_streakSystemCount);
    for (uint32_t i = 0; i < geometry->m_cloudCount; ++i)
        model->m_clouds.Add({1, Part(geometry, (int32_t)ReadLe32(geometry->m_sClouds + 88 * i + 4))});
    for (uint32_t i = 0; i < geometry->m_cloths.count; ++i)
        model->m_iCloths.Add(Part(geometry, 0));
    for (uint32_t i = 0; i < geometry->m_lightningCount; ++i)
        model->m_iLightnings.Add(Part(geometry, -1));
    for (uint32_t i = 0; i < geometry->m_streakSystemCount; ++i)
        model->m_streaks.Add(Part(geometry, (int32_t)ReadLe32(geometry->m_streakSystems + 16 * i + 8)));
}

void IModel::EffectsBindToParent(CModel*, CModel* parent) {
    CallLogAdd("ModelBindSurfaceEmitters %d", parent != nullptr);
}

float IModel::CloudStopEmitters(HGrDynaset) {
    return 0;
}

uint32_t IModel::ImpostorCreate(ModelGeometry*, ModelSkeleton*, const Vec3&, const Vec3&, const Vec3&, unsigned angles,
                                uint32_t flags) {
    CallLogAdd("ModelImpostorCreate %u %#x", angles, flags);
    return 0;
}

void IModel::ImpostorSetFacing(uint32_t impostor, const Vec3&, const Vec3&, const Vec3&) {
    CallLogAdd("ModelImpostorSetFacing %u", impostor);
}

void IModel::ImpostorRelease(uint32_t impostor) {
    CallLogAdd("ModelImpostorRelease %u", impostor);
}

bool IModel::DeformerBones(const ModelSkeleton*, uint32_t, uint32_t, TArray<uint32_t>*) {
    return false;
}

bool IModelMaterial::ModelEffectAppendLayers(uint32_t, unsigned, Layers*, uint32_t*, bool*) {
    return false;
}
