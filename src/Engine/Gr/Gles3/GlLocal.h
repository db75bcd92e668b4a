// The OpenGL ES 3 back end's shared records and calls: the device context, the buffers and vertex arrays, the
// texture objects, and the calls its modules make of each other. Every call runs on the thread the entry bound,
// with the context's EGL context current once it has a surface.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/DdiState.h"
#include "Engine/Gr/DdiWalk.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/ShaderGen.h"
#include "Engine/Gr/ShaderStage.h"

// What the graphics core sees of every OpenGL ES 3 device.
constexpr uint32_t GL_DEVICE_CAPS =
    DDI_CAPS_CUBE_MIPMAPS | DDI_CAPS_TRILINEAR | DDI_CAPS_GAMMA | DDI_CAPS_HAL | DDI_CAPS_HW_RASTER | DDI_CAPS_HW_TNL |
    DDI_CAPS_NONPOW2 | DDI_CAPS_PS_1_1 | DDI_CAPS_PS_1_4 | DDI_CAPS_PS_2_0 | DDI_CAPS_STENCIL | DDI_CAPS_VS_ENABLED |
    DDI_CAPS_VS_1_1 | DDI_CAPS_UBYTE4 | DDI_CAPS_RENDER_TARGETS | DDI_CAPS_RENDER_TARGETS_ALPHA;
static_assert(GL_DEVICE_CAPS == 0x07B3C1F1);

// Skinning on the GPU reaches this many transform groups; geometry beyond is transformed on the CPU.
constexpr uint32_t GL_SKINNING_GROUPS = 67;

struct GlBuffer;

namespace IGles3 {

// One sub-allocation of a buffer.
struct GlBufferAlloc {
    TLink<GlBufferAlloc> bufferLink;
    GlBuffer* buffer; // null once the buffer was released or recycled
    uint32_t fvf;     // 0 for index data
    uint32_t guardValue;
    uint32_t offset;   // a multiple of the stride
    uint32_t reserved; // used bytes and the padding in front
    uint32_t stride;
    uint32_t used;
    TLink<GlBufferAlloc> allLink;
    TLink<GlBufferAlloc> streamLink;
};

} // namespace IGles3

struct GlBuffer {
    GLenum target; // GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER
    GLuint name;
    uint8_t* memory; // CPU shadow of the capacity while data is written; null otherwise
    uint32_t handedOut;
    uint32_t live;
    uint32_t streaming;
    TLink<GlBuffer> poolLink;
    TLink<GlBuffer> allLink;
    uint32_t lastUse;
    uint32_t lastWrite;
    uint32_t capacity;
    TListDeclare<IGles3::GlBufferAlloc, &IGles3::GlBufferAlloc::bufferLink> allocs;
};

struct GlBufferAllocator {
    TListDeclare<IGles3::GlBufferAlloc, &IGles3::GlBufferAlloc::allLink> allocs;
    TListDeclare<IGles3::GlBufferAlloc, &IGles3::GlBufferAlloc::streamLink> streaming;
    TListDeclare<GlBuffer, &GlBuffer::allLink> buffers;    // least recently used first
    TListDeclare<GlBuffer, &GlBuffer::poolLink> shared[2]; // by vertex flag, newest first
    TListDeclare<GlBuffer, &GlBuffer::poolLink> dedicated[2];
    uint32_t frame; // never 0
};

// The vertex array of a geoset or dynaset and what is bound in it (32 bytes on the original's 32-bit build).
struct GlVertexArray {
    GLuint array; // 0 until generated
    IGles3::GlBufferAlloc* vertexBound;
    IGles3::GlBufferAlloc* indexBound;
    IGles3::GlBufferAlloc* cachedVertex;
    IGles3::GlBufferAlloc* cachedIndex;
    uint32_t fvf;
    uint32_t cpuTransformed;
    uint32_t drawVertexCount;
};

struct GlTexDepth;

// One texture of the graphics core on this device.
struct GlTexture {
    GLuint name;     // 0: none (unsupported formats get a placeholder name)
    uint8_t* buffer; // every level, one after another, for region updates; null when not kept
    struct GlContext* context;
    float priority;
    uint32_t width;
    uint32_t height;
    uint32_t flags;
    uint32_t format; // GR_FORMATS: none
    uint32_t bitsPerPixel;
    uint32_t frame;
    uint32_t levels;
    uint32_t lod;
    uint32_t m_textureId;
    uint32_t m_type;
    uint32_t memory;
    GLenum internalFormat; // what the storage was made with
    GlTexDepth* depth;     // render targets: the shared depth-stencil texture of their size, once asked for
    TLink<GlTexture> link; // least recently used first
};

struct GlTexDepth {
    uint32_t width;
    uint32_t height;
    GLuint name;
    uint32_t m_refCount;
};

// The std140 uniform block every fragment shader reads (binding point 0).
struct GlFragmentBlock {
    float textureFactor[4];
    float fogColor[4]; // -1 while fog is off
    float samplerBiases[8];
    float bumpEnvMat[8][4];
    float discardSettings[4]; // alpha test on, reference, depth texture read, inverted alpha test
};
static_assert(sizeof(GlFragmentBlock) == 208);

// What the draw takes from the pass a shader object applied.
struct GlPassData {
    const uint32_t* pixelConstants; // pairs of constant id and register word
    unsigned pixelConstantCount;
    unsigned samplerCount;
    const int32_t* textureMap; // material layer per sampler, -1 none
    unsigned texCoordCount;
    const uint32_t* texCoordWords;
    const uint32_t* transformWords;
    uint32_t flags;      // SHADER_PASS_ bits
    uint32_t fileLayers; // the layers come from a material file: one the material lacks is no texture
};

// What the vertex shader of a pass is made from.
struct GlPassInfo {
    int32_t programId; // -1: a generated vertex shader
    uint32_t keyBits;
    unsigned texCoordCount;
    const uint32_t* texCoordWords;
};

// The linked program of one fragment and vertex shader pair, with the last values written to its uniforms.
constexpr unsigned GL_CACHED_UNIFORMS = 256;
struct GlProgram {
    GLuint fragment;
    GLuint vertex;
    GLuint program;
    uint32_t linked; // 0: the shader cache's default program, which is not this record's to delete
    float vertexUniforms[GL_CACHED_UNIFORMS][4];
    float pixelUniforms[GL_CACHED_UNIFORMS][4];
    THashLink<GlProgram> link;
};

// A material shader on one device: fixed-function stages, or programs from the material's binary. Made on first
// use; the destructor takes it out of the context's array and list and deletes the programs it linked.
class CGlShader {
public:
    CGlShader(struct GlContext* context, uint32_t shaderId);
    CGlShader(const CGlShader&) = delete;
    CGlShader& operator=(const CGlShader&) = delete;
    virtual ~CGlShader();
    // Applies the pass's states and makes its fragment shader current; false when it cannot be applied.
    virtual bool SetPass(unsigned pass, GlPassData* data) = 0;
    virtual unsigned GetPassCount() = 0; // 0 when no pass could be built
    virtual unsigned GetPassSamplers(unsigned pass) = 0;
    virtual void GetPassInfo(unsigned pass, GlPassInfo* info) = 0;
    virtual bool IsValid() = 0;

    TLink<CGlShader> m_link;
    struct GlContext* m_context;
    uint32_t m_shaderId;
    THashTableDeclare<GlProgram, &GlProgram::link> m_programs;
};

// The draw's selections and the GL state it set last (GlDraw.cpp).
struct GlDrawState {
    float cameraPosition[4];
    const uint8_t* material; // DDI_CMD_BATCH_TEXTURE_SET in force, null between batches
    uint32_t colorMask;      // 0xF all, 0x8 alpha only, 0 none; -1 not yet set
    uint32_t textureFactor;  // -1 not yet set
    float depthBias;
    GLenum depthFunc;
    uint32_t depthTest;
    uint32_t frustumId;
    float ambient[4];
    unsigned dirCount;
    unsigned dirLights[8]; // light slots
    unsigned pointCount;
    unsigned pointLights[8];
    uint32_t lightsGathered;
    uint32_t itemFlags; // fog as last set
    float view[16];     // row-vector matrices of the current frustum
    float projection[16];
    float viewProj[16];
    unsigned materialPass;
    unsigned pass;
    CGlShader* shader; // selected for the run of items being drawn
    GlPassData passData;
    uint32_t registerMap[SHADER_CONSTANTS];
};

struct GlContext {
    uint32_t clipPlaneCount; // applied last; read by the draw code
    uint32_t deviceIndex;
    uint32_t depthDisabled; // a render target without depth is set
    uint32_t caps;
    uint32_t devLost; // nothing sets it on this back end yet; the draw code may
    uint32_t drawInBatch;
    uint32_t frameCounter; // 1 after creation; never 0
    uint32_t frameVideoMemory;

    DdiHaze haze;
    DdiLightSlot lights[DDI_LIGHT_SLOTS];
    TArray<DdiPlane> clipPlanes;
    uint32_t clipFrustumId; // DDI_INVALID_ID: untransformed

    int32_t cursorHot[2];
    uint32_t cursorTexture;

    float maxAnisotropy; // 1 without the extension
    uint32_t skinningGroups;
    uint32_t trilinear;
    uint32_t shaderQuality;
    uint32_t depthWriteOff; // the draw state's depth writes, as the clear must know them

    GlBufferAllocator* bufferAllocator;
    TArray<GlVertexArray> dynasetArrays;
    TArray<GlVertexArray> geosetArrays;
    GLuint bufferActiveArray;

    GLuint framebuffer;      // 0: not made yet
    GLuint framebufferBound; // 0: the window surface
    GLuint depthTexture;     // last attached with a render target
    uint32_t depthWidth;
    uint32_t depthHeight;

    uint32_t devMode;
    GrWindowRect windowRect;
    uint32_t monitor;
    uint32_t devRenderTarget; // DDI_INVALID_ID: the window surface
    float viewport[4];        // left, bottom, right, top in 0..1, origin bottom left
    GrWindow* devWindow;
    uint32_t pendingFlags;

    EGLConfig config;
    EGLSurface devSurface;
    uint32_t surfaceWidth;
    uint32_t surfaceHeight;
    EGLContext devContext;

    TArray<GlTexture*> texArray;
    TListDeclare<GlTexture, &GlTexture::link> texList;
    uint32_t texSupported; // bit n: Gr format n
    uint32_t texSupportedRenderTargets;
    uint32_t texLodSetting;
    uint32_t texReducedCount;
    TArray<uint32_t> texStages; // bound texture id per sampler stage, DDI_INVALID_ID none
    uint32_t texActiveUnit;
    uint32_t texFrameBytes;
    TArray<GlTexDepth*> texDepths;

    // Managed render and sampler states: marked states differ from their defaults; held ones are always cached.
    uint32_t shaderRenderValues[SHADER_RS_COUNT];
    uint32_t shaderRenderMarks[2];
    uint32_t shaderRenderHeld[2];
    uint32_t shaderSamplerMarks[SHADER_MAX_STAGES];
    uint32_t shaderSamplerValues[SHADER_MAX_STAGES][SHADER_SAMPLER_STATE_COUNT];
    GLuint shaderSamplers[8];
    GLuint shaderDepthSampler;
    GLuint shaderBlockBuffer;
    GlFragmentBlock shaderBlock;
    struct GlShaderCache* shaderCache; // made by the first reset, kept until the shaders are destroyed

    TArray<CGlShader*> shaderArray;
    TListDeclare<CGlShader, &CGlShader::m_link> shaderList;
    GLuint shaderVertex;   // current vertex shader
    GLuint shaderFragment; // current fragment shader, set by the pass
    GlProgram* shaderProgram;
    GlDrawState draw;
};

// Entry (GlDdi.cpp).
unsigned GlDdiDispatch(unsigned deviceIndex, void* context, const uint8_t* record, unsigned* consumed);
namespace IGles3 {
DdiContextTable* Table();
inline const GrDdiCallbacks& Gr() {
    return Table()->callbacks;
}
GlContext* Context(unsigned deviceIndex);
} // namespace IGles3

// Device (GlDevice.cpp).
unsigned GlDeviceCreate(GlContext* context, const uint8_t* record);
void GlDeviceDestroy(GlContext* context);
unsigned GlDeviceReset(GlContext* context);
unsigned GlApplyChanges(GlContext* context, uint32_t flags);
void GlWindowEvent(const GrWindowEvent* event, void* param);
// Makes the window surface anew and makes the context current on it; false when either fails.
bool GlCreateSurface(GlContext* context);
uint32_t GlMetric(GlContext* context, unsigned metric, uint32_t fallback);
void GlReportMetric(GlContext* context, unsigned metric, uint32_t value, unsigned changeFlag);

// Frames, targets and device state (GlFrame.cpp).
unsigned GlClear(GlContext* context, const uint8_t* record);
unsigned GlEndFrame(GlContext* context, const uint8_t* record);
unsigned GlReadBack(GlContext* context, const uint8_t* record);
unsigned GlSetRenderTargets(GlContext* context, const uint8_t* record);
unsigned GlSetViewport(GlContext* context, const uint8_t* record);
void GlApplyViewport(GlContext* context);
unsigned GlSetClipPlanes(GlContext* context, const uint8_t* record);
void GlApplyClipPlanes(GlContext* context);
unsigned GlSetCursor(GlContext* context, const uint8_t* record);
void GlApplyCursor(GlContext* context);
unsigned GlGetWindowHandle(GlContext* context, const uint8_t* record);
unsigned GlAdapterQuery(const uint8_t* record);
unsigned GlDisplayMode(const uint8_t* record);
uint32_t IGlDeviceGetRenderTarget(GlContext* context);

// Buffers and vertex layout (GlBuffer.cpp).
IGles3::GlBufferAlloc* GlBufferAlloc(GlContext* context, bool vertex, uint32_t stride, uint32_t count, bool streaming);
// The shadow memory of the allocation, made on first use, for the writer to fill before GlBufferUpload.
uint8_t* GlBufferWrite(GlContext* context, IGles3::GlBufferAlloc* alloc);
void GlBufferUpload(IGles3::GlBufferAlloc* alloc);
void GlBufferBind(GlContext* context, const uint8_t* item, IGles3::GlBufferAlloc* vertexAlloc,
                  IGles3::GlBufferAlloc* indexAlloc);
void GlBufferAllocGetRange(const IGles3::GlBufferAlloc* alloc, uint32_t* first, uint32_t* count);
struct GlGeometry {
    uint32_t cpuTransformed;
    uint32_t fvf;
    IGles3::GlBufferAlloc* vertex;
    IGles3::GlBufferAlloc* index;
    uint32_t drawVertexCount;
};
// Fields of a draw item (the batch draw records) that the buffers read.
enum : unsigned {
    GL_ITEM_MODEL = 8,
    GL_ITEM_SUBMODEL = 12,
    GL_ITEM_GEOMETRY = 16,
    GL_ITEM_FRUSTUM = 20,
};
// A geoset item's buffers; the shader's flags choose normals, the tangent frame and sorting.
void GlGeosetBuffers(GlContext* context, const uint8_t* item, uint32_t shaderFlags, GlGeometry* out);
void GlDynasetOutput(GlContext* context, const uint8_t* item, GlGeometry* out);
void GlGeosetRelease(GlContext* context, uint32_t geosetId);
void GlBufferEndFrame(GlContext* context);
void GlBufferDestroyAll(GlContext* context);
void GlSetFvf(GlContext* context, uint32_t fvf, uint32_t baseOffset);
unsigned GlFvfAttribIndex(uint32_t fvf, uint32_t component);

// Textures (GlTexture.cpp).
void GlTexDestroyId(GlContext* context, uint32_t textureId);
void GlTexUseList(GlContext* context, const uint8_t* record);
void GlTexRegionChanged(GlContext* context, const uint8_t* record);
void GlTexBindStages(GlContext* context, unsigned samplerCount, const uint32_t* textureIds, float priority);
void GlTexUnbindStages(GlContext* context);
void GlTexBindUnit(GlContext* context, unsigned unit, unsigned type, GLuint name);
bool GlTexGetSize(GlContext* context, uint32_t textureId, uint32_t* width, uint32_t* height);
// The GL texture of a render target (made when missing) and, when depth is asked for, the shared depth-stencil
// texture of its size; a status other than 0 hands out no texture.
unsigned GlTexGetRenderSurface(GlContext* context, uint32_t textureId, bool readBack, GLuint* name, GLuint* depth,
                               uint32_t size[2]);
void GlTexReleaseAll(GlContext* context, bool destroy);
void GlTexRestoreAll(GlContext* context);
void GlTexSetLodSetting(GlContext* context, uint32_t setting);

// The generated vertex shader of an engine vertex format (GlShaderGen.cpp): the same tokens and constant map as
// Direct3D 9 makes for the same inputs.
void GlShaderGenVertex(TArray<uint32_t>* tokens, TArray<uint32_t>* constantMap, uint32_t keyFlags, uint32_t grFvf,
                       unsigned texGenCount, const uint32_t* texGen, unsigned boneCount);

// Shader tokens to GLSL ES 3.00 (GlShaderGlsl.cpp). A program's constant table: per constant its uniform name
// and its registers (first in the low half, count in the high half).
struct GlShaderConstants {
    unsigned count;
    const char* const* names;
    const uint32_t* words;
};
// The text, zero-terminated, for a vertex shader (its vertex format gives the attribute locations) or a pixel
// shader (sampler n flipped or projected by bit n of the masks). Damaged streams give "#error" lines.
void GlShaderGlslTranslate(const uint32_t* tokens, unsigned tokenCount, const GlShaderConstants& constants,
                           uint32_t fvf, uint32_t flipMask, uint32_t projectedMask, TArray<char>* text);
// Compiled GL shaders, 0 when the text does not compile.
GLuint GlShaderGlslCompileVertex(const uint32_t* tokens, unsigned tokenCount, const GlShaderConstants& constants,
                                 uint32_t fvf);
GLuint GlShaderGlslCompilePixel(const uint32_t* tokens, unsigned tokenCount, const GlShaderConstants& constants,
                                uint32_t flipMask, uint32_t projectedMask);
GLuint GlShaderCompileSource(GLenum kind, unsigned length, const char* text);
// 0 when linking fails.
GLuint GlShaderLinkProgram(GLuint vertexShader, GLuint fragmentShader);
// The fragment uniform block every fragment shader declares, and the alpha test, depth test and fog that end them.
const char* GlShaderGlslFragmentBlock();
const char* GlShaderGlslFragmentEpilogue();

// Fragment shaders of texture stages (GlShaderGenTss.cpp): per stage a texture-stage block and a sampler block;
// flags bit 0: the vertex colour is there; options 0x1000: sample half a texel up and left. The text is
// zero-terminated; the compiled shader is 0 when it does not compile.
enum : uint32_t {
    GL_TSS_VERTEX_COLOR = 0x1,
};
void GlShaderGenTssText(uint32_t flipMask, uint32_t projectedMask, uint32_t flags, uint32_t options, unsigned wordCount,
                        const uint32_t* words, TArray<char>* text);
GLuint GlShaderGenTss(uint32_t flipMask, uint32_t projectedMask, uint32_t flags, uint32_t options, unsigned wordCount,
                      const uint32_t* words);

// The shader cache of a device (GlShaderCache.cpp), in memory only: generated vertex shaders by key and vertex
// format, texture-stage shaders by stage words and masks, and material programs by content, each translated on
// first use; a pixel program once per flip and projected mask. What does not compile gets a default (a magenta
// fragment shader, a position-only vertex shader) and is not tried again. Constant maps are pairs of constant id
// and register word.
struct GlShaderCache;
GlShaderCache* GlShaderCacheCreate();
void GlShaderCacheDestroy(GlShaderCache* cache);
// programId -1: generated (lowered step by step while it does not compile; 0 when nothing is left to lower).
GLuint GlShaderCacheGetVertexShader(GlShaderCache* cache, const uint32_t** constantMap, unsigned* constantCount,
                                    int32_t programId, uint32_t keyFlags, uint32_t fvf, unsigned texGenCount,
                                    const uint32_t* texGen, unsigned boneCount);
uint32_t GlShaderCacheAddProgram(GlShaderCache* cache, const uint8_t* data);
void GlShaderCacheReleaseProgram(GlShaderCache* cache, uint32_t id);
GLuint GlShaderCacheGetPixelShader(GlShaderCache* cache, const uint32_t** constantMap, unsigned* constantCount,
                                   uint32_t pixelShaderId, uint32_t flipMask, uint32_t projectedMask);
GLuint GlShaderCacheGetTssShader(GlShaderCache* cache, uint32_t flipMask, uint32_t projectedMask, uint32_t flags,
                                 uint32_t options, unsigned wordCount, const uint32_t* words);
GLuint GlShaderCacheGetDefaultFragmentShader(GlShaderCache* cache);
GLuint GlShaderCacheGetDefaultVertexShader(GlShaderCache* cache);
GLuint GlShaderCacheGetDefaultProgram(GlShaderCache* cache);

// Render and sampler states mapped to GL, samplers and the fragment block (GlShaderState.cpp).
enum : unsigned {
    GL_RS_FOGENABLE = 28,
    GL_RS_TEXTUREFACTOR = 60,
};
// Makes the samplers and the block anew (and the shader cache when missing) and maps every default; after device
// creation or reset. The release gives back all three.
void GlShaderResetStates(GlContext* context);
void GlShaderReleaseStates(GlContext* context);
void GlShaderSetRenderState(GlContext* context, unsigned state, uint32_t value);
uint32_t GlShaderGetRenderState(GlContext* context, unsigned state);
void GlShaderApplyRenderStates(GlContext* context, unsigned count, const uint32_t* block);
void GlShaderApplySamplerStates(GlContext* context, unsigned unit, unsigned count, const uint32_t* block);
void GlShaderUploadFragmentState(GlContext* context);

// Shader objects, linked programs and uniforms (GlShader.cpp, GlShaderStage.cpp, GlShaderBinary.cpp).
CGlShader* GlShaderGet(GlContext* context, uint32_t shaderId);
// The pass of the shader, applied; false when it has no passes or the pass cannot be applied.
bool GlShaderSelectPass(GlContext* context, uint32_t shaderId, unsigned pass, GlPassData* data, bool* lastPass);
// The vertex shader and linked program of an item's pass, in use, with the uniform locations of the built-in
// constants it reads in registerMap (SHADER_CONSTANTS words: location in the low half, count in the high half, -1
// unused) and its material constants written. Item constants are 20-byte records {id, four floats} sorted by id.
void GlShaderBindProgram(GlContext* context, uint32_t shaderId, uint32_t itemFlags, unsigned pass, uint32_t fvf,
                         unsigned dirLights, unsigned pointLights, unsigned boneCount, const uint8_t* itemConstants,
                         unsigned itemConstantCount, uint32_t* registerMap);
// The program of the current fragment and vertex shaders in the object, linked on first use.
GlProgram* GlShaderGetProgram(CGlShader* shader, unsigned pass);
void GlShaderDestroyId(GlContext* context, uint32_t shaderId);
unsigned GlShaderPrepare(GlContext* context, const uint8_t* record);
void GlShaderDestroyAll(GlContext* context);
// After device creation or reset: the managed states anew, nothing current.
void GlShaderRestore(GlContext* context);
CGlShader* GlShaderStageCreate(GlContext* context, uint32_t shaderId);
CGlShader* GlShaderBinaryCreate(GlContext* context, uint32_t shaderId);
// Uniforms of the current program through its caches: only values that differ reach GL. The word form writes
// count (high half) registers from the location (low half).
void GlSetVertexUniform(GlContext* context, unsigned location, const float value[4]);
void GlSetVertexUniforms(GlContext* context, uint32_t word, const float* values);
void GlSetPixelUniform(GlContext* context, unsigned location, const float value[4]);
// The value of material constant index: the item's own, else the device-wide one, else null.
const float* GlShaderMaterialConstant(GlContext* context, uint32_t index, const uint8_t* itemConstants,
                                      unsigned itemCount);

// Draw batches (GlDraw.cpp).
unsigned GlDrawBatch(GlContext* context, const uint8_t* record);
void GlDrawResetState(GlContext* context);

#define GL_CHECK()                                                                                                     \
    do {                                                                                                               \
        GLenum glError = g_gl.glGetError();                                                                            \
        if (glError != GL_NO_ERROR) GlCheckError(glError, __FILE__, __LINE__);                                         \
    } while (0)
