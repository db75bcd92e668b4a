// The command stream between the graphics core and its back ends. A record is little-endian 32-bit words
// {bytes of the whole record, command id, payload}; records lie back to back and the back end steps by the byte
// count. Records name objects by DDI id, never by pointer; the back end reads the objects through the callback
// table while it executes. An address in a record takes 8 bytes (low word first). DDI_CMD_BYTES is the one size
// table that the core and the back ends share; DdiRecord.h reads and writes each record's fields.
#pragma once
#include <cstdint>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/Gr.h"

enum DdiCmd : unsigned {
    DDI_CMD_CLEAR = 0,
    DDI_CMD_CLIP_PLANES = 1,
    DDI_CMD_CLOSE_WINDOW = 2, // never sent by the core
    DDI_CMD_COPY_BACK_BUFFER = 3,
    DDI_CMD_CURSOR = 4,
    DDI_CMD_DESTROY_DEVICE = 5,
    DDI_CMD_DISABLE_CAPS = 6,
    DDI_CMD_DRIVER_STATUS = 7, // never sent by the core
    DDI_CMD_GET_WINDOW = 8,
    DDI_CMD_HAZE = 9,
    DDI_CMD_HAZE_FADE = 10,
    DDI_CMD_IME = 11,
    DDI_CMD_CREATE_DEVICE = 12,
    DDI_CMD_RESET = 13, // direct
    DDI_CMD_PERF_HUD = 14,
    DDI_CMD_END_FRAME = 15,
    DDI_CMD_READ_BACK = 16,
    DDI_CMD_APPLY_CHANGES = 17,
    DDI_CMD_RENDER_TARGET = 18,
    DDI_CMD_VIEWPORT = 20,
    DDI_CMD_DRAW_BATCH = 21,
    DDI_CMD_BATCH_TEXTURE_SET = 22, // 22 to 25 only inside a draw batch
    DDI_CMD_BATCH_DRAW_DYNASET = 23,
    DDI_CMD_BATCH_DRAW_GEOSET = 24,
    DDI_CMD_BATCH_SHADER = 25,
    DDI_CMD_ADAPTER = 26,      // direct, device index 0
    DDI_CMD_DISPLAY_MODE = 27, // direct, device index 0
    DDI_CMD_DESTROY_ID = 28,
    DDI_CMD_LIGHT_SLOT = 29,
    DDI_CMD_PERF_GRAPH = 30,
    DDI_CMD_VALIDATE_SHADER = 32,
    DDI_CMD_TEXTURES_USED = 33,
    DDI_CMD_TEXTURE_CHANGED = 34,
    DDI_CMDS = 35,
};

constexpr unsigned DDI_CMD_HEADER_BYTES = 8;
constexpr unsigned DDI_ADDRESS_BYTES = 8;

// Record sizes; 0 for ids that name no command. Three commands grow: clip planes by 16 bytes per plane, the
// texture list by 4 per word, and a draw batch holds its nested records (its byte count counts the whole batch).
inline constexpr unsigned DDI_CMD_BYTES[DDI_CMDS] = {
    16, // clear
    16, // clip planes
    8,  // close window
    12, // copy back buffer
    20, // cursor
    8,  // destroy device
    12, // disable caps
    28, // driver status
    16, // get window
    24, // haze
    20, // haze fade
    20, // input method
    20, // create device
    8,  // reset
    12, // performance overlay
    12, // end frame
    36, // read back
    12, // apply changes
    20, // render target
    0,  //
    28, // viewport
    16, // draw batch header
    16, // batch texture set
    52, // batch dynaset draw
    52, // batch geoset draw
    16, // batch shader
    40, // adapter query
    48, // display mode
    16, // destroy id
    60, // light slot
    20, // performance graph
    0,  //
    12, // validate shader
    12, // textures used
    28, // texture changed
};

// What a read-back record names: the back end calls it with its back buffer, or with null source bits when it
// has no pixels to give. Sizes are (width, height).
using DdiReadBackProc = void (*)(void* destBits, uint32_t destFormat, const unsigned destSize[2],
                                 const void* sourceBits, uint32_t sourceFormat, const unsigned sourceSize[2],
                                 unsigned sourcePitch);

// Texture kinds, as the type callback answers them.
enum : unsigned {
    DDI_TEXTURE_2D = 0,
    DDI_TEXTURE_CUBE = 2,
};
// Texture flags of the info callback beside the caller's creation flags (which carry the back end's hints).
constexpr uint32_t DDI_TEXTURE_RENDER_TARGET = 0x10000;   // no texels on the core's side; drawn into
constexpr uint32_t DDI_TEXTURE_TRANSFER_DEVICE = 0x20000; // the core may drop its texels once the back end has them

enum : unsigned {
    DDI_RESULT_OK = 0,
    DDI_RESULT_UPDATE_FAILED = 1,
    DDI_RESULT_LOST = 2,         // the entries report it as 0
    DDI_RESULT_DRIVER_ERROR = 3, // the entries report it as 0
    DDI_RESULT_NO_DEVICE = 4,    // no such adapter, mode, device or window
    DDI_RESULT_NO_API = 5,
    DDI_RESULT_NO_MODE = 6,
    DDI_RESULT_NOT_DONE = 7, // the null back end's answer to everything
    DDI_RESULT_OUT_OF_VIDEO_MEMORY = 8,
    DDI_RESULT_FAILED = 9, // also: command not implemented
};

// Queue 0 carries id retirements, queue 1 texture bookkeeping and the overlay switch, queue 2 everything else;
// a submission hands them over in that order.
constexpr unsigned GR_QUEUES = 3;

// Kinds of objects a back end can name; an id is unique within its kind, and 0 names nothing. Ids are aged: the
// low half is a slot (never 0), which the live objects of a kind hold one each, and the high half counts the
// slot's uses, so an id kept past its object's end names no other object. Tables by id are kept by slot
// (DdiIdSlot) and check the whole id.
enum : unsigned {
    DDI_ID_TEXTURE_SET = 0,
    DDI_ID_DEVICE = 1, // the id is the device index
    DDI_ID_DYNASET = 2,
    DDI_ID_FRUSTUM = 3,
    DDI_ID_GEOSET = 4,
    DDI_ID_MODEL = 5,
    DDI_ID_PERF_GRAPH = 6,
    DDI_ID_MATERIAL_SHADER = 7,
    DDI_ID_VERTEX_PROGRAM = 8,
    DDI_ID_PIXEL_PROGRAM = 9,
    DDI_ID_TEXTURE = 10,
    DDI_IDS = 11, // also the kind of an object without an id
};
constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFF;
constexpr unsigned DDI_ID_SLOTS = 0x10000;
constexpr unsigned DdiIdSlot(uint32_t id) {
    return id & (DDI_ID_SLOTS - 1);
}

// A back end's entry: executes the records of one stream for one device, on the interactive thread, and returns
// the code of the last record.
using DdiEntry = unsigned (*)(unsigned deviceIndex, unsigned bytes, const uint8_t* records);
unsigned Dx9Ddi(unsigned deviceIndex, unsigned bytes, const uint8_t* records);
unsigned GlDdi(unsigned deviceIndex, unsigned bytes, const uint8_t* records);
unsigned NullDdi(unsigned deviceIndex, unsigned bytes, const uint8_t* records);

struct GrMatrix;

// One texture stage of a material pass as the back ends receive it. A pass is a run of stages closed by a
// terminator (alphaOp GR_TEXOPS, 24) whose colorOp is the pass's blend with the frame buffer.
struct GrStageDef {
    uint32_t argFlags; // argument sources
    uint32_t colorOp;
    uint32_t alphaOp; // 16 when the stage leaves alpha alone
    uint32_t texFlags;
    int32_t texLayer; // index into the texture set, -1 none
    int32_t texArray; // texture-coordinate set, -1 procedural, -2 and -3 generated sets
    int32_t texTransform;
    int32_t pixelProgram; // DDI ids, -1 none
    int32_t vertexProgram;
};

// What the back end may ask the core while it executes a stream; the address travels in the create command and
// the back end keeps a copy. Every id is looked up in its kind's table: a free id is logged and fatal, as is an
// object of another kind. A slot whose objects are not built yet is null.
struct GrDdiCallbacks {
    void (*GrDdiGetMaterial)(unsigned textureSetId, unsigned* count, const uint32_t** textureIds);
    void (*NullProc)();
    void (*GrDdiGetConstants)(unsigned deviceIndex, unsigned* count, const float** values); // 4 floats each
    bool (*GrDdiGetMetric)(unsigned deviceIndex, unsigned metric, uint32_t* value);
    bool (*GrDdiGetMode)(unsigned deviceIndex, unsigned* mode);
    uint32_t (*GrDdiGetDeviceOption)(unsigned deviceIndex);
    const char* (*GrDdiGetTitle)(unsigned deviceIndex);
    void (*GrDdiSetModeMetric)(unsigned deviceIndex, unsigned mode, unsigned metric, uint32_t value,
                               unsigned changeFlag);
    void (*GrDdiSetMode)(unsigned deviceIndex, unsigned mode, unsigned changeFlag);
    void (*GrDdiNotifyReset)(unsigned deviceIndex);
    uint32_t (*GrDdiDynasetGetFvf)(unsigned dynasetId);
    unsigned (*GrDdiDynasetGetIndexCount)(unsigned dynasetId);
    unsigned (*GrDdiDynasetGetVertexCount)(unsigned dynasetId);
    void (*GrDdiDynasetOutput)(unsigned vertexCount, void* vertices, uint32_t fvf, unsigned indexCount,
                               uint16_t* indices, unsigned dynasetId, unsigned frustumId, const GrMatrix* groups,
                               unsigned* transformed, unsigned renderFlags);
    void (*GrDdiComputeVertexDepths)(float* depths, const void* vertices, uint32_t fvf, unsigned count,
                                     const float* planes);
    void (*GrDdiConvertFvf)(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, unsigned count,
                            const GrMatrix* groups);
    void (*GrDdiGeosetGetInfo)(unsigned geosetId, unsigned* indexCount, const uint16_t** indices,
                               unsigned* vertexCount);
    void (*GrDdiGeosetGetData)(unsigned geosetId, unsigned* vertexCount, const void** vertices, uint32_t* fvf);
    void (*GrDdiRegisterId)(unsigned deviceIndex, unsigned type, unsigned id);
    uint32_t (*GrDdiModelGetTag)(unsigned modelId);
    void (*GrDdiPerfAddCounter)(unsigned counter, uint32_t amount);
    void (*GrDdiPerfGraphGetData)(unsigned graphId, const char16_t** title, unsigned* seriesCount,
                                  const char16_t* const** seriesName, const uint32_t** seriesColor, float range[2],
                                  unsigned* toggleCount, const char16_t* const** toggleName, uint32_t* value);
    void (*GrDdiPerfGraphSetValue)(unsigned graphId, uint32_t value);
    bool (*GrDdiShaderGetPass)(unsigned shaderId, unsigned pass, unsigned* stageCount, void* stages,
                               uint32_t* shaderFlags, uint32_t* renderTargetBits, unsigned* last);
    unsigned (*GrMaterialConstantRegisterEx)(const char* name, unsigned registers);
    const char* (*GrDdiGetConstantName)(unsigned index);
    const void* (*GrDdiShaderGetBinary)(unsigned shaderId, uint32_t tag, uint32_t* shaderFlags,
                                        uint32_t* renderTargetBits, unsigned* transformCount,
                                        const uint32_t** transforms);
    void (*GrDdiVertexProgramGetData)(unsigned programId, unsigned* bytes, const void** data, unsigned* constantCount,
                                      const char* const** constantNames);
    void (*GrDdiPixelProgramGetData)(unsigned programId, unsigned* bytes, const void** data, unsigned* constantCount,
                                     const char* const** constantNames);
    bool (*GrDdiShaderIsBinary)(unsigned shaderId);
    void (*GrDdiTextureReleaseBits)(unsigned textureId);
    void (*DdiTextureBlt)(unsigned textureId, void* dest, uint32_t destFormat, unsigned destPitch, unsigned level);
    void (*DdiTextureBltLevels)(unsigned textureId, void* const* destLevels, uint32_t destFormat,
                                const unsigned destPos[2], const unsigned destSize[2], const unsigned* destPitches,
                                const unsigned sourceRect[4], unsigned levelCount);
    void (*DdiTextureCubeBlt)(unsigned textureId, unsigned face, void* dest, uint32_t destFormat, unsigned destPitch,
                              unsigned level);
    void (*GrDdiTextureGetInfo)(unsigned textureId, unsigned size[2], unsigned* levels, uint32_t* flags);
    bool (*GrDdiTextureGetFormat)(unsigned textureId, unsigned attempt, uint32_t* format, unsigned* bitsPerPixel);
    unsigned (*GrDdiTextureGetType)(unsigned textureId);
    bool (*GrDdiTextureIsValid)(unsigned textureId);
    void (*GrDdiFrustumGetMatrices)(unsigned frustumId, float view[16], float projection[16], float eye[3]);
    void (*GrDdiFrustumGetModelTransform)(unsigned frustumId, unsigned modelId, unsigned submodel, const float** rows);
    void (*GrDdiModelGetTransform)(unsigned modelId, unsigned submodel, const GrMatrix** groups);
    void (*GrDdiModelGetGroupTransforms)(unsigned modelId, unsigned submodel, unsigned* count, const float** matrices);
    void (*GrDdiModelGetPerturbMatrices)(unsigned modelId, unsigned count, const uint32_t* stageValues,
                                         const float** matrices);
    void (*GrDdiModelGetTextureTransforms)(unsigned modelId, unsigned count, const uint32_t* setValues,
                                           const uint32_t* flags3d, const float** matrices);
};
constexpr unsigned GR_DDI_CALLBACKS = 44;
static_assert(sizeof(GrDdiCallbacks) == GR_DDI_CALLBACKS * sizeof(void*));

// The slots of the device, the ids and the performance module; back ends may call them directly.
// Also called GrDdiGetDeviceConstants.
void GrDdiGetConstants(unsigned deviceIndex, unsigned* count, const float** values);
bool GrDdiGetMetric(unsigned deviceIndex, unsigned metric, uint32_t* value);
bool GrDdiGetMode(unsigned deviceIndex, unsigned* mode);
uint32_t GrDdiGetDeviceOption(unsigned deviceIndex);
const char* GrDdiGetTitle(unsigned deviceIndex);
void GrDdiSetModeMetric(unsigned deviceIndex, unsigned mode, unsigned metric, uint32_t value, unsigned changeFlag);
void GrDdiSetMode(unsigned deviceIndex, unsigned mode, unsigned changeFlag);
void GrDdiNotifyReset(unsigned deviceIndex);
void GrDdiRegisterId(unsigned deviceIndex, unsigned type, unsigned id);
// Only the counters the back end keeps; amounts wrap, so the video memory counters can go down.
void GrDdiPerfAddCounter(unsigned counter, uint32_t amount);
// A graph id that is no longer live answers no series and no toggles and leaves the other outputs.
void GrDdiPerfGraphGetData(unsigned graphId, const char16_t** title, unsigned* seriesCount,
                           const char16_t* const** seriesName, const uint32_t** seriesColor, float range[2],
                           unsigned* toggleCount, const char16_t* const** toggleName, uint32_t* value);
void GrDdiPerfGraphSetValue(unsigned graphId, uint32_t value);
// Textures: a back end asks the kind, the description and a format it supports (attempt 0, 1, ... until it takes
// one; false and no format once they run out), then copies texels level by level. A texture without texels reads
// as a transparent 4 x 4 DXT1 image of one level.
void GrDdiTextureReleaseBits(unsigned textureId);
void DdiTextureBlt(unsigned textureId, void* dest, uint32_t destFormat, unsigned destPitch, unsigned level);
// For a changed rectangle; a texture that is gone meanwhile is skipped.
void DdiTextureBltLevels(unsigned textureId, void* const* destLevels, uint32_t destFormat, const unsigned destPos[2],
                         const unsigned destSize[2], const unsigned* destPitches, const unsigned sourceRect[4],
                         unsigned levelCount);
void DdiTextureCubeBlt(unsigned textureId, unsigned face, void* dest, uint32_t destFormat, unsigned destPitch,
                       unsigned level);
void GrDdiTextureGetInfo(unsigned textureId, unsigned size[2], unsigned* levels, uint32_t* flags);
bool GrDdiTextureGetFormat(unsigned textureId, unsigned attempt, uint32_t* format, unsigned* bitsPerPixel);
unsigned GrDdiTextureGetType(unsigned textureId);
bool GrDdiTextureIsValid(unsigned textureId); // also for a free id
// Materials: texture sets, shaders, programs and named constants.
void GrDdiGetMaterial(unsigned textureSetId, unsigned* count, const uint32_t** textureIds);
// On failure the pass is the default one (vertex colour, opaque) with stageCount[pass] 2, and the answer false.
bool GrDdiShaderGetPass(unsigned shaderId, unsigned pass, unsigned* stageCount, void* stages, uint32_t* shaderFlags,
                        uint32_t* renderTargetBits, unsigned* last);
const char* GrDdiGetConstantName(unsigned index); // "" for an index never handed out
// The chunk (header included) with the tag in a material file's data, or null.
const void* GrDdiShaderGetBinary(unsigned shaderId, uint32_t tag, uint32_t* shaderFlags, uint32_t* renderTargetBits,
                                 unsigned* transformCount, const uint32_t** transforms);
void GrDdiVertexProgramGetData(unsigned programId, unsigned* bytes, const void** data, unsigned* constantCount,
                               const char* const** constantNames);
void GrDdiPixelProgramGetData(unsigned programId, unsigned* bytes, const void** data, unsigned* constantCount,
                              const char* const** constantNames);
bool GrDdiShaderIsBinary(unsigned shaderId);
