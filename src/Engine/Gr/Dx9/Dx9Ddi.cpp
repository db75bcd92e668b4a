#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

static DdiContextTable s_table;

DdiContextTable* IDx9::Table() {
    return &s_table;
}

Dx9Context* IDx9::Context(unsigned deviceIndex) {
    return deviceIndex < s_table.contexts.Count() ? (Dx9Context*)s_table.contexts[deviceIndex] : nullptr;
}

static void FreeContext(Dx9Context* context) {
    context->~Dx9Context();
    MemFree(context);
}

static unsigned CreateContext(unsigned deviceIndex, const uint8_t* record) {
    MemCopy(&s_table.callbacks, DdiReadAddress(record + DDI_CREATE_CALLBACKS), sizeof s_table.callbacks);
    // A context left in the slot would leak with its device and window: it goes first, as DDI_CMD_DESTROY_DEVICE would.
    if (Dx9Context* old = IDx9::Context(deviceIndex)) {
        Dx9DeviceDestroy(old);
        DdiContextTake(&s_table, deviceIndex);
        FreeContext(old);
    }
    Dx9Context* context = new (MemAlloc(sizeof(Dx9Context), MEM_ZERO, __FILE__, __LINE__)) Dx9Context;
    s_table.contexts[deviceIndex] = context;
    context->deviceIndex = deviceIndex;
    return Dx9DeviceCreate(context, record);
}

static unsigned DestroyContext(unsigned deviceIndex, Dx9Context* context) {
    Dx9DeviceDestroy(context);
    DdiContextTake(&s_table, deviceIndex);
    FreeContext(context);
    DdiContextTrim(&s_table);
    return DDI_RESULT_OK;
}

static unsigned DestroyId(Dx9Context* context, const uint8_t* record) {
    struct {
        uint32_t type;
        uint32_t id;
    } cmd = {ReadLe32(record + 8), ReadLe32(record + 12)};
    switch (cmd.type) {
    case DDI_ID_GEOSET:
        Dx9GeosetReleaseIndices(context, cmd.id);
        Dx9GeosetReleaseVertices(context, cmd.id);
        break;
    case DDI_ID_PERF_GRAPH: Dx9PerfHudDestroyGraph(context, cmd.id); break;
    case DDI_ID_MATERIAL_SHADER: Dx9ShaderDestroyId(context, cmd.id); break;
    case DDI_ID_TEXTURE: Dx9TexDestroyId(context, cmd.id); break;
    default: ASSERT_SWITCH(cmd.type);
    }
    return DDI_RESULT_OK;
}

unsigned Dx9DdiDispatch(unsigned deviceIndex, void* param, const uint8_t* record, unsigned* consumed) {
    Dx9Context* context = (Dx9Context*)param;
    *consumed = ReadLe32(record);
    unsigned cmd = ReadLe32(record + 4);
    // Only these come before a device exists or without one.
    if (cmd != DDI_CMD_CREATE_DEVICE && cmd != DDI_CMD_ADAPTER && cmd != DDI_CMD_DISPLAY_MODE && cmd < DDI_CMDS &&
        DDI_CMD_BYTES[cmd])
        ASSERT(context);
    switch (cmd) {
    case DDI_CMD_CLEAR: return Dx9Clear(context, record);
    case DDI_CMD_CLIP_PLANES: return Dx9SetClipPlanes(context, record);
    case DDI_CMD_CLOSE_WINDOW:
        if (context->devWindow) context->devWindow->Destroy();
        ASSERT(!context->devWindow);
        return DDI_RESULT_OK;
    case DDI_CMD_COPY_BACK_BUFFER: return Dx9CopyBackBuffer(context, record);
    case DDI_CMD_CURSOR: return Dx9SetCursor(context, record);
    case DDI_CMD_DESTROY_DEVICE: return DestroyContext(deviceIndex, context);
    case DDI_CMD_DISABLE_CAPS: return Dx9DisableCaps(context, record);
    case DDI_CMD_DRIVER_STATUS: return Dx9GetDriverStatus(context, record);
    case DDI_CMD_GET_WINDOW: return Dx9GetWindowHandle(context, record);
    case DDI_CMD_HAZE: return Dx9SetHaze(context, record);
    case DDI_CMD_HAZE_FADE: return Dx9SetHazeFade(context, record);
    case DDI_CMD_IME: return Dx9ImeCommand(context, record);
    case DDI_CMD_CREATE_DEVICE: return CreateContext(deviceIndex, record);
    case DDI_CMD_RESET: return Dx9DeviceReset(context);
    case DDI_CMD_PERF_HUD: return Dx9SetPerfHud(context, record);
    case DDI_CMD_END_FRAME: return Dx9EndFrame(context, record);
    case DDI_CMD_READ_BACK: return Dx9ReadBack(context, record);
    case DDI_CMD_APPLY_CHANGES: return Dx9ApplyChanges(context, ReadLe32(record + 8));
    case DDI_CMD_RENDER_TARGET: return Dx9SetRenderTargets(context, record);
    case DDI_CMD_VIEWPORT: return Dx9SetViewport(context, record);
    case DDI_CMD_DRAW_BATCH:
        *consumed = ReadLe32(record + 12);
        if ((context->devLost || context->driverError) && context->sceneOpen) return DDI_RESULT_OK;
        return Dx9DrawBatch(context, record);
    case DDI_CMD_BATCH_TEXTURE_SET:
    case DDI_CMD_BATCH_DRAW_DYNASET:
    case DDI_CMD_BATCH_DRAW_GEOSET: FATAL("Encountered draw command outside of draw batch");
    case DDI_CMD_ADAPTER: {
        unsigned status = Dx9AdapterQuery(record);
        DdiContextTrim(&s_table);
        return status;
    }
    case DDI_CMD_DISPLAY_MODE: return Dx9DisplayMode(record);
    case DDI_CMD_DESTROY_ID: return DestroyId(context, record);
    case DDI_CMD_LIGHT_SLOT: return DdiSetLightSlot(context->lights, record);
    case DDI_CMD_PERF_GRAPH: Dx9PerfHudSamples(context, record); return DDI_RESULT_OK;
    case DDI_CMD_VALIDATE_SHADER:
        if (!context->device) return DDI_RESULT_NO_DEVICE;
        if (context->devLost) return DDI_RESULT_LOST;
        return Dx9ShaderPrepare(context, record);
    case DDI_CMD_TEXTURES_USED:
        if (context->device && !context->devLost) Dx9TexUseList(context, record);
        return DDI_RESULT_OK;
    case DDI_CMD_TEXTURE_CHANGED:
        if (context->devLost)
            Dx9TexDestroyId(context, ReadLe32(record + 8));
        else
            Dx9TexRegionChanged(context, record);
        return DDI_RESULT_OK;
    default: return DDI_RESULT_FAILED;
    }
}

unsigned Dx9Ddi(unsigned deviceIndex, unsigned bytes, const uint8_t* records) {
    return DdiWalk(&s_table, deviceIndex, bytes, records, Dx9DdiDispatch);
}
