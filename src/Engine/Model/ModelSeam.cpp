/*
 * Supplies a DeformerBones that reports no bones for any sequence.
 */
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"

bool IModel::DeformerBones(const ModelSkeleton*, uint32_t, uint32_t, TArray<uint32_t>*) {
    return false;
}
