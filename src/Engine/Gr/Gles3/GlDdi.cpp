/*
 * Plugs the OpenGL ES 3 back end into the shared device layer. A constant table names the function
 * for each operation, a second table joins it to the contexts, and GlDdi is the way in: it makes
 * the addressed device's context current and hands the command records to DdiWalk together with
 * the tables.
 */
#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

// A null entry is an operation this back end does not supply. Entries are set by name, but
// designated initialisers must keep the order of the fields in DdiLeaves.
constexpr DdiLeaves s_leaves = {
    .name = "GlES",
    .quietUnknown = false,
    .NewContext = DdiNewContext<GlContext>,
    .FreeContext = DdiFreeContext<GlContext>,
    .DeviceCreate = GlDeviceCreate,
    .DeviceDestroy = GlDeviceDestroy,
    .DeviceReset = GlDeviceReset,
    .ApplyChanges = GlApplyChanges,
    .HasDevice = GlHasDevice,
    .Status = GlStatus,
    .AdapterQuery = GlAdapterQuery,
    .DisplayMode = GlDisplayMode,
    .Clear = GlClear,
    .EndFrame = GlEndFrame,
    .ReadBack = GlReadBack,
    .RenderTarget = GlSetRenderTargets,
    .ApplyViewport = GlApplyViewport,
    .ApplyClipPlanes = GlApplyClipPlanes,
    .CursorAllowed = nullptr,
    .DeepCursor = GlDeepCursor,
    .SetHazeFade = nullptr,
    .CopyBackBuffer = GlCopyBackBuffer,
    .DisableCaps = nullptr,
    .DriverStatus = GlGetDriverStatus,
    .Ime = DdiImeCommand,
    .PerfHud = nullptr,
    .PerfGraph = nullptr,
    .DestroyPerfGraph = nullptr,
    .BufferCreate = GlBufferCreate,
    .BufferRelease = GlBufferRelease,
    .BufferMap = GlBufferMap,
    .BufferUnmap = GlBufferUnmap,
    .BufferDiscard = GlBufferDiscard,
    .GeometryBegin = GlGeometryBegin,
    .ApiFvf = GlApiFvf,
    .TexAlloc = GlTexAlloc,
    .TexFree = GlTexFree,
    .TexMake = GlTexMake,
    .TexIsMade = GlTexIsMade,
    .TexRelease = nullptr,
    .TexBind = GlTexBind,
    .TexRegion = GlTexRegion,
    .TexCanReduce = GlTexCanReduce,
    .TexApplyLod = nullptr,
    .TexRestoreBegin = GlTexRestoreBegin,
    .ShaderMade = GlShaderMade,
    .ShaderFreed = GlShaderFreed,
    .ShaderDestroyAll = GlShaderDestroyAll,
    .StageTarget = GlStageTarget,
    .StagePass = GlStagePass,
    .BinaryTarget = GlBinaryTarget,
    .BinaryPass = GlBinaryPass,
    .SetFogColor = GlSetFogColor,
    .LimitLights = nullptr,
    .BindVertexShader = GlBindVertexShader,
    .VsGenerate = GlVsGenerate,
    .VsProgram = GlVsProgram,
    .PsProgram = GlPsProgram,
    .ShaderRelease = GlShaderRelease,
    .vsKeyKeepsFvf = true, // attribute locations depend on it, for programs as well
    .SkipBatch = nullptr,
    .DrawBegin = GlDrawBegin,
    .ItemStates = GlItemStates,
    .SetConstants = GlSetConstants,
    .SetPixelConstant = GlSetPixelConstant,
    .FrustumChanged = GlFrustumChanged,
    .SetBumpMatrices = GlSetBumpMatrices,
    .DrawGeometry = GlDrawGeometry,
    .DrawEnd = GlDrawEnd,
};

// Shared by all devices of this back end; it starts with no contexts, and its callbacks are
// reached through IGles3::Table().
DdiContextTable s_table = {&s_leaves, 0, {}, {}};

} // namespace

DdiContextTable* IGles3::Table() {
    return &s_table;
}

// Null when no context exists for the index, which GlDdi tests for.
GlContext* IGles3::Context(unsigned deviceIndex) {
    return IGles3::Of(DdiContextFind(&s_table, deviceIndex));
}

unsigned GlDdi(unsigned deviceIndex, unsigned bytes, const uint8_t* records) {
    // GL calls go to whichever context is current on the thread, so with two devices the switch
    // must come before the walk. An index without a context, as before its creation, has nothing
    // to switch to.
    if (GlContext* context = IGles3::Context(deviceIndex)) GlMakeCurrent(context);
    return DdiWalk(&s_table, deviceIndex, bytes, records);
}
