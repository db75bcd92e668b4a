#include "Base/Rtl/CallLog.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"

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
