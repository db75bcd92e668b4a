#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"

static DdiContextTable s_table;

DdiContextTable* IGles3::Table() {
    return &s_table;
}

GlContext* IGles3::Context(unsigned deviceIndex) {
    return deviceIndex < s_table.contexts.Count() ? (GlContext*)s_table.contexts[deviceIndex] : nullptr;
}

static void FreeContext(GlContext* context) {
    context->~GlContext();
    MemFree(context);
}

static unsigned DestroyContext(unsigned deviceIndex, GlContext* context) {
    GlDeviceDestroy(context);
    DdiContextTake(&s_table, deviceIndex);
    FreeContext(context);
    DdiContextTrim(&s_table);
    return DDI_RESULT_OK;
}

static unsigned CreateContext(unsigned deviceIndex, const uint8_t* record) {
    MemCopy(&s_table.callbacks, DdiReadAddress(record + DDI_CREATE_CALLBACKS), sizeof s_table.callbacks);
    // A context left in the slot would leak with its window and EGL objects: it goes first, as DDI_CMD_DESTROY_DEVICE
    // would.
    if (GlContext* old = IGles3::Context(deviceIndex)) {
        GlDeviceDestroy(old);
        DdiContextTake(&s_table, deviceIndex);
        FreeContext(old);
    }
    GlContext* context = new (MemAlloc(sizeof(GlContext), MEM_ZERO, __FILE__, __LINE__)) GlContext;
    s_table.contexts[deviceIndex] = context;
    context->deviceIndex = deviceIndex;
    return GlDeviceCreate(context, record);
}

static unsigned DestroyId(GlContext* context, const uint8_t* record) {
    struct {
        uint32_t type;
        uint32_t id;
    } cmd = {ReadLe32(record + 8), ReadLe32(record + 12)};
    switch (cmd.type) {
    case DDI_ID_GEOSET: GlGeosetRelease(context, cmd.id); break;
    case DDI_ID_PERF_GRAPH: break;
    case DDI_ID_MATERIAL_SHADER: GlShaderDestroyId(context, cmd.id); break;
    case DDI_ID_TEXTURE: GlTexDestroyId(context, cmd.id); break;
    default: ASSERT_SWITCH(cmd.type);
    }
    return DDI_RESULT_OK;
}

unsigned GlDdiDispatch(unsigned deviceIndex, void* param, const uint8_t* record, unsigned* consumed) {
    GlContext* context = (GlContext*)param;
    *consumed = ReadLe32(record);
    unsigned cmd = ReadLe32(record + 4);
    // Only these come before a device exists or without one.
    if (cmd != DDI_CMD_CREATE_DEVICE && cmd != DDI_CMD_ADAPTER && cmd != DDI_CMD_DISPLAY_MODE &&
        cmd != DDI_CMD_VALIDATE_SHADER && cmd < DDI_CMDS && DDI_CMD_BYTES[cmd])
        ASSERT(context);
    switch (cmd) {
    case DDI_CMD_CLEAR: return GlClear(context, record);
    case DDI_CMD_CLIP_PLANES: return GlSetClipPlanes(context, record);
    case DDI_CMD_CLOSE_WINDOW:
        if (context->devWindow) context->devWindow->Destroy();
        ASSERT(!context->devWindow);
        return DDI_RESULT_OK;
    case DDI_CMD_CURSOR: return GlSetCursor(context, record);
    case DDI_CMD_DESTROY_DEVICE: return DestroyContext(deviceIndex, context);
    case DDI_CMD_GET_WINDOW: return GlGetWindowHandle(context, record);
    case DDI_CMD_HAZE: DdiSetHaze(&context->haze, record); return DDI_RESULT_OK;
    case DDI_CMD_HAZE_FADE: DdiSetHazeFade(&context->haze, record); return DDI_RESULT_OK;
    case DDI_CMD_CREATE_DEVICE: return CreateContext(deviceIndex, record);
    case DDI_CMD_RESET: return GlDeviceReset(context);
    case DDI_CMD_PERF_HUD: return DDI_RESULT_OK;
    case DDI_CMD_END_FRAME: return GlEndFrame(context, record);
    case DDI_CMD_READ_BACK: return GlReadBack(context, record);
    case DDI_CMD_APPLY_CHANGES: return GlApplyChanges(context, ReadLe32(record + 8));
    case DDI_CMD_RENDER_TARGET: return GlSetRenderTargets(context, record);
    case DDI_CMD_VIEWPORT: return GlSetViewport(context, record);
    case DDI_CMD_DRAW_BATCH: *consumed = ReadLe32(record + 12); return GlDrawBatch(context, record);
    case DDI_CMD_BATCH_TEXTURE_SET:
    case DDI_CMD_BATCH_DRAW_DYNASET:
    case DDI_CMD_BATCH_DRAW_GEOSET: FATAL("Encountered draw command outside of draw batch");
    case DDI_CMD_ADAPTER: {
        unsigned status = GlAdapterQuery(record);
        DdiContextTrim(&s_table);
        return status;
    }
    case DDI_CMD_DISPLAY_MODE: return GlDisplayMode(record);
    case DDI_CMD_DESTROY_ID: return DestroyId(context, record);
    case DDI_CMD_LIGHT_SLOT: return DdiSetLightSlot(context->lights, record);
    case DDI_CMD_PERF_GRAPH: return DDI_RESULT_OK;
    case DDI_CMD_VALIDATE_SHADER:
        if (!context) return DDI_RESULT_NO_DEVICE;
        if (context->devLost) return DDI_RESULT_LOST;
        return GlShaderPrepare(context, record);
    case DDI_CMD_TEXTURES_USED:
        if (context && !context->devLost) GlTexUseList(context, record);
        return DDI_RESULT_OK;
    case DDI_CMD_TEXTURE_CHANGED:
        if (context->devLost)
            GlTexDestroyId(context, ReadLe32(record + 8));
        else
            GlTexRegionChanged(context, record);
        return DDI_RESULT_OK;
    default: LogMsgA(LOG_TYPE_DEBUG, "GlES DDI command not implemented: %d", (int)cmd); return DDI_RESULT_FAILED;
    }
}

unsigned GlDdi(unsigned deviceIndex, unsigned bytes, const uint8_t* records) {
    return DdiWalk(&s_table, deviceIndex, bytes, records, GlDdiDispatch);
}
