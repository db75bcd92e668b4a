/*
 * Carries command records from the core to a back end. Each device keeps GR_QUEUES byte arrays:
 * callers reserve a record in one of them and fill it in, and a submission hands the arrays over
 * in index order and empties them. While a back end executes a stream it calls back through
 * g_grDdiCallbacks, and m_queueFlushing keeps records queued by those callbacks out of the array
 * being read. Queries that need no device skip the queues and go straight to GrDeviceSendDirect.
 */
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

// Indexed by interface id, so the order must follow the GR_INTERFACE constants. Slot 0 stays null
// because 0 means that no interface has been chosen yet.
DdiEntry IGr::g_ddiEntries[GR_INTERFACE_NULL + 1] = {nullptr, Dx9Ddi, GlDdi, NullDdi};

// The create record carries this table's address. A slot left out here would be null without any
// diagnostic, since the size check in the header only covers the struct.
const GrDdiCallbacks g_grDdiCallbacks = {
    .GrDdiGetMaterial = GrDdiGetMaterial,
    .NullProc = NullProc,
    .GrDdiGetConstants = GrDdiGetConstants,
    .GrDdiGetMetric = GrDdiGetMetric,
    .GrDdiGetMode = GrDdiGetMode,
    .GrDdiGetDeviceOption = GrDdiGetDeviceOption,
    .GrDdiGetTitle = GrDdiGetTitle,
    .GrDdiSetModeMetric = GrDdiSetModeMetric,
    .GrDdiSetMode = GrDdiSetMode,
    .GrDdiNotifyReset = GrDdiNotifyReset,
    .GrDdiDynasetGetFvf = GrDdiDynasetGetFvf,
    .GrDdiDynasetGetIndexCount = GrDdiDynasetGetIndexCount,
    .GrDdiDynasetGetVertexCount = GrDdiDynasetGetVertexCount,
    .GrDdiDynasetOutput = GrDdiDynasetOutput,
    .GrDdiComputeVertexDepths = GrDdiComputeVertexDepths,
    .GrDdiConvertFvf = GrDdiConvertFvf,
    .GrDdiGeosetGetInfo = GrDdiGeosetGetInfo,
    .GrDdiGeosetGetData = GrDdiGeosetGetData,
    .GrDdiRegisterId = GrDdiRegisterId,
    .GrDdiModelGetTag = GrDdiModelGetTag,
    .GrDdiPerfAddCounter = GrDdiPerfAddCounter,
    .GrDdiPerfGraphGetData = GrDdiPerfGraphGetData,
    .GrDdiPerfGraphSetValue = GrDdiPerfGraphSetValue,
    .GrDdiShaderGetPass = GrDdiShaderGetPass,
    .GrMaterialConstantRegisterEx = GrMaterialConstantRegisterEx,
    .GrDdiGetConstantName = GrDdiGetConstantName,
    .GrDdiShaderGetBinary = GrDdiShaderGetBinary,
    .GrDdiVertexProgramGetData = GrDdiVertexProgramGetData,
    .GrDdiPixelProgramGetData = GrDdiPixelProgramGetData,
    .GrDdiShaderIsBinary = GrDdiShaderIsBinary,
    .GrDdiTextureReleaseBits = GrDdiTextureReleaseBits,
    .DdiTextureBlt = DdiTextureBlt,
    .DdiTextureBltLevels = DdiTextureBltLevels,
    .DdiTextureCubeBlt = DdiTextureCubeBlt,
    .GrDdiTextureGetInfo = GrDdiTextureGetInfo,
    .GrDdiTextureGetFormat = GrDdiTextureGetFormat,
    .GrDdiTextureGetType = GrDdiTextureGetType,
    .GrDdiTextureIsValid = GrDdiTextureIsValid,
    .GrDdiFrustumGetMatrices = GrDdiFrustumGetMatrices,
    .GrDdiFrustumGetModelTransform = GrDdiFrustumGetModelTransform,
    .GrDdiModelGetTransform = GrDdiModelGetTransform,
    .GrDdiModelGetGroupTransforms = GrDdiModelGetGroupTransforms,
    .GrDdiModelGetPerturbMatrices = GrDdiModelGetPerturbMatrices,
    .GrDdiModelGetTextureTransforms = GrDdiModelGetTextureTransforms,
};

// Writes only the byte count; the caller fills in the command id and the payload. Finish the
// record before reserving another in the same queue, because growing the array may move it.
uint8_t* GrDeviceAllocCommand(GrDevice* device, unsigned queue, unsigned bytes) {
    ASSERT(queue < GR_QUEUES);
    ASSERT(bytes >= DDI_CMD_HEADER_BYTES && !(bytes & 3));
    // The queue in the back end's hands must not move: what its callbacks queue goes out after it.
    if (queue == device->m_queueFlushing) queue = (queue + 1) % GR_QUEUES;
    TArray<uint8_t>& records = device->m_queue[queue];
    unsigned offset = records.Count();
    records.SetCount(offset + bytes);
    uint8_t* record = records.Ptr() + offset;
    WriteLe32(record, bytes);
    return record;
}

uint8_t* IGrDeviceAllocCommand(unsigned deviceIndex, unsigned type, unsigned bytes) {
    ASSERT(type < GR_QUEUES);
    return GrDeviceAllocCommand(IGrDeviceFromIndex(deviceIndex), type, bytes);
}

// GR_QUEUES in m_queueFlushing means that no submission is running, so the assertion catches a
// submission started from inside a callback.
bool GrDeviceSubmitQueues(GrDevice* device) {
    ASSERT(device->m_queueFlushing == GR_QUEUES);
    ++device->m_submissions;
    GrIdSetKnown(device->m_id);
    GrTextureFlushChanges();
    // Any refusal fails the submission, so a later queue's success cannot hide it.
    bool ok = true;
    for (unsigned queue = 0; queue < GR_QUEUES; ++queue) {
        // A record that a callback aims at queue 0 during its own flush lands in queue 1 and still
        // goes out in this pass. One aimed at queue 2 wraps to queue 0, which has already been
        // sent, and waits for the next submission.
        device->m_queueFlushing = queue;
        TArray<uint8_t>& records = device->m_queue[queue];
        if (!records.Count()) continue;
        unsigned result = GrDeviceSendDirect(device->m_interface, device->m_id, records.Count(), records.Ptr());
        records.Trunc(0);
        if (result != DDI_RESULT_OK) ok = false;
    }
    device->m_queueFlushing = GR_QUEUES;
    GrIdClearTexturesUsed(device->m_id);
    return ok;
}

unsigned GrDeviceSendDirect(unsigned interfaceId, unsigned deviceIndex, unsigned bytes, const uint8_t* record) {
    switch (interfaceId) {
    case GR_INTERFACE_D3D9:
    case GR_INTERFACE_GLES3:
    case GR_INTERFACE_NULL: return IGr::g_ddiEntries[interfaceId](deviceIndex, bytes, record);
    default: ASSERT_SWITCH(interfaceId);
    }
}
