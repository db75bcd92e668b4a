/*
 * Takes one command record at a time and routes it to the back end's function table, to shared
 * code or to the device's stored state. DdiDispatch is the way in: it reports how many bytes the
 * record takes, so the caller can step to the next, and returns the command's status.
 * CreateContext puts a device into its table slot and FreeContext takes it out; the commands
 * between them work on the device the caller passes in.
 */
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/DdiLocal.h"

namespace {

// The device leaves the table after its API side is torn down and before its memory goes, so that
// the slot does not keep a pointer to freed memory.
void FreeContext(DdiContextTable* table, unsigned deviceIndex, DdiDevice* device) {
    device->leaves->DeviceDestroy(device);
    DdiContextTake(table, deviceIndex);
    device->leaves->FreeContext(device);
}

unsigned CreateContext(DdiContextTable* table, unsigned deviceIndex, const uint8_t* record) {
    const DdiLeaves* leaves = table->leaves;
    DdiCmdCreateDevice cmd;
    DdiRead(record, &cmd);
    // The table holds one copy of the callbacks, and device->gr points at it. Creating a device
    // therefore replaces the callbacks for all devices of the table, which must outlive them.
    MemCopy(&table->callbacks, cmd.callbacks, sizeof table->callbacks);
    // A context left in the slot would leak with its device and window: it goes first, as DDI_CMD_DESTROY_DEVICE
    // would.
    unsigned slot = DdiIdSlot(deviceIndex);
    // The old context goes under its own index, which may differ from deviceIndex and still share
    // the slot.
    if (DdiDevice* old = table->contexts[slot]) FreeContext(table, old->deviceIndex, old);
    DdiDevice* device = leaves->NewContext();
    // The context is in the table before DeviceCreate runs, so a failed creation leaves it there
    // until it is destroyed or replaced.
    table->contexts[slot] = device;
    device->leaves = leaves;
    device->gr = &table->callbacks;
    device->deviceIndex = deviceIndex;
    return leaves->DeviceCreate(device, cmd);
}

unsigned DestroyId(DdiDevice* device, const uint8_t* record) {
    DdiCmdDestroyId cmd;
    DdiRead(record, &cmd);
    switch (cmd.type) {
    case DDI_ID_GEOSET: DdiGeosetRelease(device, cmd.id); break;
    case DDI_ID_PERF_GRAPH:
        if (device->leaves->DestroyPerfGraph) device->leaves->DestroyPerfGraph(device, cmd.id);
        break;
    case DDI_ID_MATERIAL_SHADER: DdiShaderDestroyId(device, cmd.id); break;
    case DDI_ID_TEXTURE: DdiTexDestroyId(device, cmd.id); break;
    default: ASSERT_SWITCH(cmd.type);
    }
    return DDI_RESULT_OK;
}

unsigned SetViewport(DdiDevice* device, const uint8_t* record) {
    DdiCmdViewport cmd;
    DdiRead(record, &cmd);
    MemCopy(device->viewport, cmd.rect, sizeof device->viewport);
    // The rectangle is already stored by now, so a lost device keeps it although nothing is
    // applied.
    if (!cmd.apply || device->devLost) return DDI_RESULT_OK;
    ASSERT(device->leaves->HasDevice(device));
    return device->leaves->ApplyViewport(device);
}

unsigned SetClipPlanes(DdiDevice* device, const uint8_t* record) {
    DdiCmdClipPlanes cmd;
    DdiRead(record, &cmd);
    // A count of 0 clears the planes. They are packed four floats each, so component 1 of plane 2
    // is float 4 * 2 + 1 = 9.
    device->clipPlanes.SetCount(cmd.count);
    for (uint32_t i = 0; i < cmd.count; ++i)
        for (unsigned j = 0; j < 4; ++j)
            device->clipPlanes[i].value[j] = cmd.planes.Float(4 * i + j);
    if (cmd.apply && !device->devLost) {
        ASSERT(device->leaves->HasDevice(device));
        device->leaves->ApplyClipPlanes(device);
    }
    return DDI_RESULT_OK;
}

unsigned SetCursor(DdiDevice* device, const uint8_t* record) {
    // A refusal comes before the record is read, so the previous cursor stays stored.
    if (device->leaves->CursorAllowed && !device->leaves->CursorAllowed(device)) return DDI_RESULT_NOT_DONE;
    DdiCmdCursor cmd;
    DdiRead(record, &cmd);
    device->cursorTexture = cmd.textureId;
    device->cursorHot[0] = cmd.hotSpot[0];
    device->cursorHot[1] = cmd.hotSpot[1];
    DdiDeviceApplyCursor(device);
    return DDI_RESULT_OK;
}

unsigned GetWindow(DdiDevice* device, const uint8_t* record) {
    DdiCmdGetWindow cmd;
    DdiRead(record, &cmd);
    *cmd.window = device->devWindow ? device->devWindow->GetHandle() : 0;
    return DDI_RESULT_OK;
}

// The records a back end may not take, with the leaf that takes them.
template <typename Record, typename Leaf>
unsigned Optional(const DdiLeaves* leaves, DdiDevice* device, const uint8_t* record, Leaf leaf) {
    Record cmd;
    DdiRead(record, &cmd);
    if (!leaf) {
        LogMsgA(LOG_TYPE_DEBUG, "%s DDI command not implemented: %d", leaves->name, (int)Record::CMD);
        return DDI_RESULT_FAILED;
    }
    return leaf(device, cmd);
}

// Whether the command reaches a device: the rest are answered from the table without one.
bool NeedsDevice(const DdiLeaves* leaves, unsigned cmd) {
    switch (cmd) {
    case DDI_CMD_CREATE_DEVICE:
    case DDI_CMD_ADAPTER:
    case DDI_CMD_DISPLAY_MODE:
    case DDI_CMD_VALIDATE_SHADER:
    case DDI_CMD_TEXTURES_USED:
    case DDI_CMD_BATCH_SHADER: return false;
    // An optional command needs a device only if the back end has the leaf; otherwise Optional or
    // the PerfHud and PerfGraph cases answer without touching one.
    case DDI_CMD_COPY_BACK_BUFFER: return leaves->CopyBackBuffer;
    case DDI_CMD_DISABLE_CAPS: return leaves->DisableCaps;
    case DDI_CMD_DRIVER_STATUS: return leaves->DriverStatus;
    case DDI_CMD_IME: return leaves->Ime;
    case DDI_CMD_PERF_HUD: return leaves->PerfHud;
    case DDI_CMD_PERF_GRAPH: return leaves->PerfGraph;
    // A number out of range or with no record size is unknown; it ends in the default case of
    // DdiDispatch, which uses no device.
    default: return cmd < DDI_CMDS && DDI_CMD_BYTES[cmd];
    }
}

// Calls the leaf without a null test, so it suits leaves that each back end must supply or that
// the caller has tested.
template <typename Record, typename Leaf> unsigned Leaf1(DdiDevice* device, const uint8_t* record, Leaf leaf) {
    Record cmd;
    DdiRead(record, &cmd);
    return leaf(device, cmd);
}

} // namespace

unsigned DdiDispatch(DdiContextTable* table, unsigned deviceIndex, DdiDevice* device, const uint8_t* record,
                     unsigned* consumed) {
    const DdiLeaves* leaves = table->leaves;
    DdiHeader header = DdiReadHeader(record);
    *consumed = header.bytes;
    unsigned cmd = header.cmd;
    ASSERT(device || !NeedsDevice(leaves, cmd));
    switch (cmd) {
    case DDI_CMD_CLEAR: return Leaf1<DdiCmdClear>(device, record, leaves->Clear);
    case DDI_CMD_CLIP_PLANES: return SetClipPlanes(device, record);
    case DDI_CMD_CLOSE_WINDOW:
        if (device->devWindow) device->devWindow->Destroy();
        ASSERT(!device->devWindow);
        return DDI_RESULT_OK;
    case DDI_CMD_COPY_BACK_BUFFER:
        return Optional<DdiCmdCopyBackBuffer>(leaves, device, record, leaves->CopyBackBuffer);
    case DDI_CMD_CURSOR: return SetCursor(device, record);
    case DDI_CMD_DESTROY_DEVICE:
        // The device pointer is dead after this call.
        FreeContext(table, deviceIndex, device);
        DdiContextTrim(table);
        return DDI_RESULT_OK;
    case DDI_CMD_DISABLE_CAPS: return Optional<DdiCmdDisableCaps>(leaves, device, record, leaves->DisableCaps);
    case DDI_CMD_DRIVER_STATUS: return Optional<DdiCmdDriverStatus>(leaves, device, record, leaves->DriverStatus);
    case DDI_CMD_GET_WINDOW: return GetWindow(device, record);
    case DDI_CMD_HAZE: DdiSetHaze(&device->haze, record); return DDI_RESULT_OK;
    case DDI_CMD_HAZE_FADE:
        if (leaves->SetHazeFade)
            leaves->SetHazeFade(device, record);
        else
            DdiSetHazeFade(&device->haze, record);
        return DDI_RESULT_OK;
    case DDI_CMD_IME: return Optional<DdiCmdIme>(leaves, device, record, leaves->Ime);
    case DDI_CMD_CREATE_DEVICE: return CreateContext(table, deviceIndex, record);
    case DDI_CMD_RESET: return leaves->DeviceReset(device);
    case DDI_CMD_PERF_HUD:
        // A back end without this leaf reports success here, where Optional would report failure.
        return leaves->PerfHud ? Leaf1<DdiCmdPerfHud>(device, record, leaves->PerfHud) : DDI_RESULT_OK;
    case DDI_CMD_END_FRAME: return Leaf1<DdiCmdEndFrame>(device, record, leaves->EndFrame);
    case DDI_CMD_READ_BACK: return Leaf1<DdiCmdReadBack>(device, record, leaves->ReadBack);
    case DDI_CMD_APPLY_CHANGES: {
        DdiCmdApplyChanges apply;
        DdiRead(record, &apply);
        return leaves->ApplyChanges(device, apply.changes);
    }
    case DDI_CMD_RENDER_TARGET: return Leaf1<DdiCmdRenderTarget>(device, record, leaves->RenderTarget);
    case DDI_CMD_VIEWPORT: return SetViewport(device, record);
    case DDI_CMD_DRAW_BATCH: {
        DdiCmdDrawBatch batch;
        DdiRead(record, &batch);
        *consumed = batch.bytes;
        // consumed already covers the batch with the records inside it, so a skipped batch is
        // stepped over whole.
        if (leaves->SkipBatch && leaves->SkipBatch(device)) return DDI_RESULT_OK;
        return DdiDrawBatch(device, record);
    }
    case DDI_CMD_BATCH_TEXTURE_SET:
    case DDI_CMD_BATCH_DRAW_DYNASET:
    // These records belong inside a batch, where DdiDrawBatch goes through them; meeting one here
    // means the stream is out of step.
    case DDI_CMD_BATCH_DRAW_GEOSET: FATAL("Encountered draw command outside of draw batch");
    case DDI_CMD_ADAPTER: {
        DdiCmdAdapter query;
        DdiRead(record, &query);
        unsigned status = leaves->AdapterQuery(query);
        DdiContextTrim(table);
        return status;
    }
    case DDI_CMD_DISPLAY_MODE: {
        DdiCmdDisplayMode query;
        DdiRead(record, &query);
        return leaves->DisplayMode(query);
    }
    case DDI_CMD_DESTROY_ID: return DestroyId(device, record);
    case DDI_CMD_LIGHT_SLOT: return DdiSetLightSlot(device->lights, record);
    case DDI_CMD_PERF_GRAPH:
        // The lambda supplies the status that Leaf1 returns; it is dropped, and the command
        // succeeds with or without the leaf.
        if (leaves->PerfGraph)
            Leaf1<DdiCmdPerfGraph>(device, record, [](DdiDevice* d, const DdiCmdPerfGraph& c) {
                d->leaves->PerfGraph(d, c);
                return DDI_RESULT_OK;
            });
        return DDI_RESULT_OK;
    case DDI_CMD_VALIDATE_SHADER:
        // NeedsDevice lets this command through without a device, so null is tested before
        // HasDevice. A lost device gets its own status.
        if (!device || !leaves->HasDevice(device)) return DDI_RESULT_NO_DEVICE;
        if (device->devLost) return DDI_RESULT_LOST;
        return DdiShaderPrepare(device, record);
    case DDI_CMD_TEXTURES_USED:
        // The list is ignored, and still reported as done, when there is no working device to
        // apply it to.
        if (device && leaves->HasDevice(device) && !device->devLost) DdiTexUseList(device, record);
        return DDI_RESULT_OK;
    case DDI_CMD_TEXTURE_CHANGED:
        // On a lost device the whole texture is dropped instead of updating the changed region.
        if (device->devLost) {
            DdiCmdTextureChanged changed;
            DdiRead(record, &changed);
            DdiTexDestroyId(device, changed.textureId);
        } else {
            DdiTexRegionChanged(device, record);
        }
        return DDI_RESULT_OK;
    default:
        // quietUnknown silences only the log line; the command fails either way.
        if (!leaves->quietUnknown)
            LogMsgA(LOG_TYPE_DEBUG, "%s DDI command not implemented: %d", leaves->name, (int)cmd);
        return DDI_RESULT_FAILED;
    }
}
