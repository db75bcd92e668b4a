/*
 * Plugs the Direct3D 9 functions into the shared command layer. Dx9Ddi hands a block of records to
 * DdiWalk together with a table that leads to these functions, and the same table is used to find
 * a device's context by index. That table is the one piece of state here, and the device code
 * reaches the core's callbacks through it.
 */
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

// Designated initializers must keep the order in which DdiLeaves declares its members, so a new
// entry has to go in at its declared place. A member that is left out without a default of its own
// becomes null or zero.
constexpr DdiLeaves s_leaves = {
    .name = "Dx9",
    .quietUnknown = true,
    .NewContext = DdiNewContext<Dx9Context>,
    .FreeContext = DdiFreeContext<Dx9Context>,
    .DeviceCreate = Dx9DeviceCreate,
    .DeviceDestroy = Dx9DeviceDestroy,
    .DeviceReset = Dx9DeviceReset,
    .ApplyChanges = Dx9ApplyChanges,
    .HasDevice = Dx9HasDevice,
    .Status = Dx9Status,
    .AdapterQuery = Dx9AdapterQuery,
    .DisplayMode = Dx9DisplayMode,
    .Clear = Dx9Clear,
    .EndFrame = Dx9EndFrame,
    .ReadBack = Dx9ReadBack,
    .RenderTarget = Dx9SetRenderTargets,
    .ApplyViewport = Dx9ApplyViewport,
    .ApplyClipPlanes = Dx9ApplyClipPlanes,
    .CursorAllowed = Dx9CursorAllowed,
    .DeepCursor = Dx9DeepCursor,
    .SetHazeFade = Dx9SetHazeFade,
    .CopyBackBuffer = Dx9CopyBackBuffer,
    .DisableCaps = Dx9DisableCaps,
    .DriverStatus = Dx9GetDriverStatus,
    .Ime = DdiImeCommand,
    .PerfHud = Dx9SetPerfHud,
    .PerfGraph = Dx9PerfHudSamples,
    .DestroyPerfGraph = Dx9PerfHudDestroyGraph,
    .BufferCreate = Dx9BufferCreate,
    .BufferRelease = Dx9BufferRelease,
    .BufferMap = Dx9BufferMap,
    .BufferUnmap = Dx9BufferUnmap,
    .BufferDiscard = Dx9BufferDiscard,
    .GeometryBegin = Dx9GeometryBegin,
    .ApiFvf = Dx9FvfFromGr,
    .TexAlloc = Dx9TexAlloc,
    .TexFree = Dx9TexFree,
    .TexMake = Dx9TexMake,
    .TexIsMade = Dx9TexIsMade,
    .TexRelease = Dx9TexRelease,
    .TexBind = Dx9TexBind,
    .TexRegion = Dx9TexRegion,
    .TexCanReduce = Dx9TexCanReduce,
    .TexApplyLod = Dx9TexApplyLod,
    .TexRestoreBegin = Dx9TexProbeFormats,
    .ShaderMade = nullptr,
    .ShaderFreed = nullptr,
    .ShaderDestroyAll = Dx9ShaderDestroyAll,
    .StageTarget = Dx9StageTarget,
    .StagePass = Dx9StagePass,
    .BinaryTarget = Dx9BinaryTarget,
    .BinaryPass = Dx9BinaryPass,
    .SetFogColor = Dx9SetFogColor,
    .LimitLights = Dx9LimitLights,
    .BindVertexShader = Dx9BindVertexShader,
    .VsGenerate = Dx9VsGenerate,
    .VsProgram = Dx9VsProgram,
    .PsProgram = Dx9PsProgram,
    .ShaderRelease = Dx9ShaderRelease,
    .vsKeyKeepsFvf = false,
    .SkipBatch = Dx9SkipBatch,
    .DrawBegin = Dx9DrawBegin,
    .ItemStates = Dx9ItemStates,
    .SetConstants = Dx9SetConstants,
    .SetPixelConstant = Dx9SetPixelConstantLeaf,
    .FrustumChanged = Dx9FrustumChanged,
    .SetBumpMatrices = Dx9SetBumpMatrices,
    .DrawGeometry = Dx9DrawGeometry,
    .DrawEnd = Dx9DrawEnd,
};

// Not const, unlike the leaves it points to, and shared by all devices of this module.
DdiContextTable s_table = {&s_leaves, 0, {}, {}};

} // namespace

// The table has static storage, so the pointer stays valid for the life of the module.
DdiContextTable* IDx9::Table() {
    return &s_table;
}

Dx9Context* IDx9::Context(unsigned deviceIndex) {
    return IDx9::Of(DdiContextFind(&s_table, deviceIndex));
}

// The result of the walk goes back to the caller unchanged.
unsigned Dx9Ddi(unsigned deviceIndex, unsigned bytes, const uint8_t* records) {
    return DdiWalk(&s_table, deviceIndex, bytes, records);
}
