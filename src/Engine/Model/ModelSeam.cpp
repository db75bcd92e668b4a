#include "Base/Rtl/CallLog.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelMaterialLocal.h"

namespace {
#ifdef VANDREL_TEST_HOOKS
ModelFileBloatProc s_bloatForTest;
#endif
} // namespace

void ModelSuppressImpostors(bool suppress) {
    CallLogAdd("ModelSuppressImpostors %d", suppress);
}

void ModelForceHighDetail(bool force) {
    CallLogAdd("ModelForceHighDetail %d", force);
}

void ModelShutdown() {
    CallLogAdd("ModelShutdown");
    ModelTexShutdown();
}

bool IModelMaterial::ModelEffectAppendLayers(uint32_t, unsigned, Layers*, uint32_t*, bool*) {
    return false;
}

bool ModelFileBloat(uint32_t fileId, const void* data, unsigned bytes, ModelExpandContext**) {
    CallLogAdd("ModelFileBloat %#x %u", fileId, bytes);
#ifdef VANDREL_TEST_HOOKS
    if (s_bloatForTest) return s_bloatForTest(fileId, data, bytes);
#else
    (void)data;
#endif
    return true;
}

#ifdef VANDREL_TEST_HOOKS
void ModelSetFileBloatForTest(ModelFileBloatProc proc) {
    s_bloatForTest = proc;
}
#endif
