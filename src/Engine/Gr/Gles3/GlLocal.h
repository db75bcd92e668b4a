// The OpenGL ES 3 back end: the device context, the vertex arrays, the texture objects and programs, and the leaves
// the shared half calls (DdiLocal.h). Every call runs on the thread the entry bound, with the context's EGL context
// current once it has a surface.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/DdiLocal.h"
#include "Engine/Gr/Gles3/GlBind.h"

// What the graphics core sees of every OpenGL ES 3 device.
constexpr uint32_t GL_DEVICE_CAPS = DDI_CAPS_CUBE_MIPMAPS | DDI_CAPS_TRILINEAR | DDI_CAPS_GAMMA | DDI_CAPS_HAL |
                                    DDI_CAPS_HW_RASTER | DDI_CAPS_HW_TNL | DDI_CAPS_NONPOW2 | DDI_CAPS_PS_1_1 |
                                    DDI_CAPS_PS_1_4 | DDI_CAPS_PS_2_0 | DDI_CAPS_STENCIL | DDI_CAPS_VS_ENABLED |
                                    DDI_CAPS_VS_1_1 | DDI_CAPS_UBYTE4 | DDI_CAPS_RENDER_TARGETS |
                                    DDI_CAPS_RENDER_TARGETS_ALPHA | DDI_CAPS_PS_3_0 | DDI_CAPS_DEPTH_TEXTURE;
static_assert(GL_DEVICE_CAPS == 0x07F7C1F1);

// Skinning on the GPU reaches this many transform groups; geometry beyond is transformed on the CPU.
constexpr uint32_t GL_SKINNING_GROUPS = 67;

// The vertex array of a geoset or dynaset and what is bound in it.
struct GlVertexArray {
    uint32_t geometryId;
    GLuint array; // 0 until generated
    DdiBufferAlloc* vertexBound;
    DdiBufferAlloc* indexBound;
};

struct GlTexDepth;

// One texture of the graphics core on this device.
struct GlTexture : DdiTexture {
    GLuint name;     // 0: none (unsupported formats get a placeholder name)
    uint8_t* buffer; // every level, one after another, for region updates; null when not kept
    size_t bufferBytes;
    GLenum internalFormat; // what the storage was made with
    GlTexDepth* depth;     // render targets: the shared depth-stencil texture of their size, once asked for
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

// The linked program of one fragment and vertex shader pair, with the last values written to its uniforms and the
// locations of the vertex constants it was last bound with (a longer constant map is looked up on every draw).
constexpr unsigned GL_CACHED_UNIFORMS = 256;
constexpr unsigned GL_CACHED_CONSTANTS = 32;
struct GlProgram {
    GLuint fragment;
    GLuint vertex;
    GLuint program;
    uint32_t linked; // 0: the shader cache's default program, which is not this record's to delete
    float vertexUniforms[GL_CACHED_UNIFORMS][4];
    float pixelUniforms[GL_CACHED_UNIFORMS][4];
    uint32_t constantCount; // of constantMap and constantLocations
    uint32_t constantMap[2 * GL_CACHED_CONSTANTS];
    GLint constantLocations[GL_CACHED_CONSTANTS];
    THashLink<GlProgram> link;
};

// The programs a material shader linked, by fragment and vertex shader; a shader object's m_api.
struct GlPrograms {
    THashTableDeclare<GlProgram, &GlProgram::link> table;
};

// The GL states the draw set last (GlDraw.cpp); reset with the surface.
struct GlDrawCache {
    float depthBias;
    GLenum depthFunc;
    uint32_t depthTest;
};

// The swaps timed after a surface is made with vertical sync asked for: whether they wait for the display.
constexpr unsigned GL_SWAP_PROBE_SKIP = 8;    // the first swaps of a surface fill the driver's queue
constexpr unsigned GL_SWAP_PROBE_FRAMES = 32; // frames timed after those
constexpr uint32_t GL_ASSUMED_REFRESH = 60;   // the display's rate until the swaps have shown theirs
struct GlSwapTimes {
    uint32_t frames[GL_SWAP_PROBE_FRAMES]; // microseconds from one swap's end to the next's
    uint64_t swapTime;                     // wall time inside the swaps
    uint64_t busyTime;                     // the process's CPU time inside them, every thread's
};
struct GlSwapProbe {
    bool active;
    unsigned swaps;   // made since the surface was
    uint64_t lastEnd; // microseconds
    GlSwapTimes times;
};

// The display rate the timed frames were paced at, or 0 when their swaps did not wait for a display: paced frames
// come at one steady period and spend most of it inside the swap with the process idle, where a software
// rasteriser's swap spends it finishing the frame on every core.
uint32_t GlSwapPacedRate(const GlSwapTimes& times);

struct GlContext : DdiDevice {
    uint32_t caps;
    GlSwapProbe swapProbe;

    float maxAnisotropy;    // 1 without the extension
    bool packReverseRows;   // GL reads rows top down on request (GL_ANGLE_pack_reverse_row_order)
    uint32_t depthWriteOff; // the draw state's depth writes, as the clear must know them

    TArray<GlVertexArray> dynasetArrays;
    TArray<GlVertexArray> geosetArrays;
    GLuint bufferActiveArray;

    GLuint framebuffer;      // 0: not made yet
    GLuint framebufferBound; // 0: the window surface
    GLuint depthTexture;     // last attached with a render target
    uint32_t depthWidth;
    uint32_t depthHeight;

    EGLConfig config;
    EGLSurface devSurface;
    uint32_t surfaceWidth;
    uint32_t surfaceHeight;
    EGLContext devContext;

    uint32_t texActiveUnit;
    TArray<GlTexDepth*> texDepths;
    // The largest texture buffer given back, for the next upload that fits: a texture destroyed and made again
    // reuses its memory instead of touching fresh pages.
    uint8_t* texSpare;
    size_t texSpareBytes;
    // The pixels of the last read-back, kept for the next one: a fresh block faults every page in again.
    TArray<uint8_t> readBack;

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
    struct GlShaderCache* glShaders; // made with the shared cache, kept until the shaders are destroyed

    GLuint shaderVertex;           // current vertex shader
    struct GlFragment* shaderPass; // current fragment shader text, set by the pass
    GLuint shaderFragment;         // its shader for the current ending, chosen at the draw
    GlProgram* shaderProgram;
    GlDrawCache drawCache;
};

// The entry's context table (GlDdi.cpp); a context of a device as this back end keeps it.
namespace IGles3 {
DdiContextTable* Table();
GlContext* Context(unsigned deviceIndex);
inline GlContext* Of(DdiDevice* device) {
    return static_cast<GlContext*>(device);
}
} // namespace IGles3

// Device (GlDevice.cpp).
unsigned GlDeviceCreate(DdiDevice* device, const DdiCmdCreateDevice& cmd);
void GlDeviceDestroy(DdiDevice* device);
unsigned GlDeviceReset(DdiDevice* device);
unsigned GlApplyChanges(DdiDevice* device, uint32_t flags);
bool GlHasDevice(const DdiDevice* device);
unsigned GlStatus(const DdiDevice* device);
unsigned GlGetDriverStatus(DdiDevice* device, const DdiCmdDriverStatus& cmd);
void GlWindowEvent(const GrWindowEvent* event, void* param);
// Makes the window surface anew and makes the context current on it; false when either fails.
bool GlCreateSurface(GlContext* context);
// Makes the device's EGL context current on its surface, unless it is already or has none yet.
void GlMakeCurrent(GlContext* context);

// Frames, targets and device state (GlFrame.cpp).
unsigned GlClear(DdiDevice* device, const DdiCmdClear& cmd);
unsigned GlEndFrame(DdiDevice* device, const DdiCmdEndFrame& cmd);
unsigned GlReadBack(DdiDevice* device, const DdiCmdReadBack& cmd);
unsigned GlSetRenderTargets(DdiDevice* device, const DdiCmdRenderTarget& cmd);
// The back buffer into a render-target texture of its size, for effects that read the previous frame.
unsigned GlCopyBackBuffer(DdiDevice* device, const DdiCmdCopyBackBuffer& cmd);
unsigned GlApplyViewport(DdiDevice* device);
unsigned GlApplyClipPlanes(DdiDevice* device);
bool GlDeepCursor(DdiDevice* device);
unsigned GlAdapterQuery(const DdiCmdAdapter& cmd);
unsigned GlDisplayMode(const DdiCmdDisplayMode& cmd);

// Buffers and vertex layout (GlBuffer.cpp).
bool GlBufferCreate(DdiDevice* device, DdiBuffer* buffer);
void GlBufferRelease(DdiDevice* device, DdiBuffer* buffer);
// The shadow memory of the allocation, made on first use; the unmap uploads it.
void* GlBufferMap(DdiDevice* device, DdiBufferAlloc* alloc);
void GlBufferUnmap(DdiDevice* device, DdiBufferAlloc* alloc);
void GlBufferDiscard(DdiDevice* device, DdiBuffer* buffer);
// Binds the vertex array of the geoset or dynaset, made on first use.
void GlGeometryBegin(DdiDevice* device, bool dynaset, uint32_t id);
uint32_t GlApiFvf(uint32_t grFvf);
void GlBufferBind(GlContext* context, const DdiDrawItem& item);
void GlBufferDestroyArrays(GlContext* context);
void GlSetFvf(GlContext* context, uint32_t fvf, uint32_t baseOffset);
unsigned GlFvfAttribIndex(uint32_t fvf, uint32_t component);

// Textures (GlTexture.cpp).
DdiTexture* GlTexAlloc();
void GlTexFree(DdiDevice* device, DdiTexture* texture);
void GlTexMake(DdiDevice* device, DdiTexture* texture);
bool GlTexIsMade(const DdiTexture* texture);
void GlTexBind(DdiDevice* device, unsigned stage, const DdiTexture* texture);
void GlTexRegion(DdiDevice* device, DdiTexture* texture, const uint32_t rect[4]);
bool GlTexCanReduce(const DdiTexture* texture);
void GlTexRestoreBegin(DdiDevice* device);
void GlTexBindUnit(GlContext* context, unsigned unit, unsigned type, GLuint name);
// The GL texture of a render target (made when missing) and, when depth is asked for, the shared depth-stencil
// texture of its size; a status other than 0 hands out no texture.
// Also called GlTexGetSurface.
unsigned GlTexGetRenderSurface(GlContext* context, uint32_t textureId, bool readBack, GLuint* name, GLuint* depth,
                               uint32_t size[2]);
void GlTexDestroyShared(GlContext* context); // the depth table and the spare buffer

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
// shader up to its ending (sampler n flipped or projected by bit n of the masks). Damaged streams give "#error"
// lines.
void GlShaderGlslTranslate(const uint32_t* tokens, unsigned tokenCount, const GlShaderConstants& constants,
                           uint32_t fvf, uint32_t flipMask, uint32_t projectedMask, TArray<char>* text);
// Compiled GL shaders, 0 when the text does not compile.
GLuint GlShaderGlslCompileVertex(const uint32_t* tokens, unsigned tokenCount, const GlShaderConstants& constants,
                                 uint32_t fvf);
GLuint GlShaderCompileSource(GLenum kind, unsigned length, const char* text);
// 0 when linking fails.
GLuint GlShaderLinkProgram(GLuint vertexShader, GLuint fragmentShader);
// The fragment uniform block every fragment shader declares.
const char* GlShaderGlslFragmentBlock();
// The alpha test, depth-texture read and fog that end a fragment shader, each compiled in only when its state is
// on: llvmpipe runs a block behind a uniform condition on every pixel, whether the condition holds or not.
constexpr uint32_t GL_ENDING_ALPHA_TEST = 0x1;
constexpr uint32_t GL_ENDING_DEPTH_READ = 0x2;
constexpr uint32_t GL_ENDING_FOG = 0x4;
constexpr uint32_t GL_ENDINGS = 8;
// A fragment shader's text up to its ending, completed with the parts the ending turns on; 0 when it does not
// compile.
GLuint GlShaderCompileFragment(const TArray<char>& text, uint32_t ending);

// Fragment shaders of texture stages (GlShaderGenTss.cpp): per stage a texture-stage block and a sampler block;
// flags bit 0: the vertex colour is there; options 0x1000: sample half a texel up and left. The text is
// zero-terminated and stops before the ending.
enum : uint32_t {
    GL_TSS_VERTEX_COLOR = 0x1,
};
void GlShaderGenTssText(uint32_t flipMask, uint32_t projectedMask, uint32_t flags, uint32_t options, unsigned wordCount,
                        const uint32_t* words, TArray<char>* text);

// The GL side of the shader cache (GlShaderCache.cpp), in memory only: texture-stage shaders by stage words and
// masks, the shared cache's shaders translated to GLSL on first use, and the defaults that stand in for what does
// not compile (a magenta fragment shader, a position-only vertex shader), which is not tried again.
struct GlShaderCache;
// A fragment shader as a pass names it (the shared cache's pixel shader object): its text up to the ending, and
// per ending the shader compiled from it on first use.
constexpr uint32_t GL_TSS_PROGRAM = 0xFFFFFFFF;
struct GlFragment {
    TArray<char> text;
    uint32_t programId; // for the log; GL_TSS_PROGRAM: texture stages
    GLuint shaders[GL_ENDINGS];
};
GlShaderCache* GlShaderCacheCreate();
void GlShaderCacheDestroy(GlShaderCache* cache);
uintptr_t GlVsGenerate(DdiDevice* device, TArray<uint32_t>* map, uint32_t keyFlags, uint32_t fvf, unsigned texGenCount,
                       const uint32_t* texGen, unsigned boneCount);
uintptr_t GlVsProgram(DdiDevice* device, const uint8_t* data, unsigned programId, uint32_t fvf);
uintptr_t GlPsProgram(DdiDevice* device, const uint8_t* data, unsigned programId, uint32_t flipMask,
                      uint32_t projectedMask);
void GlShaderRelease(DdiDevice* device, uintptr_t shader, bool pixel);
GlFragment* GlShaderCacheGetTssShader(GlShaderCache* cache, uint32_t flipMask, uint32_t projectedMask, uint32_t flags,
                                      uint32_t options, unsigned wordCount, const uint32_t* words);
GLuint GlShaderCacheGetFragmentShader(GlShaderCache* cache, GlFragment* fragment, uint32_t ending);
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
// The parts of the fragment shader ending (GL_ENDING_*) the current states turn on.
uint32_t GlShaderEnding(const GlContext* context);

// Shader objects, linked programs and uniforms (GlShader.cpp, GlShaderStage.cpp, GlShaderBinary.cpp).
void GlShaderMade(CDdiShader* shader);
void GlShaderFreed(CDdiShader* shader);
// The vertex shader and linked program of an item's pass, in use, with the uniform locations of the built-in
// constants it reads in registerMap (location in the low half, count in the high half) and its material constants
// written.
bool GlBindVertexShader(DdiDevice* device, CDdiShader* shader, unsigned pass, const DdiPassInfo& info, uint32_t key,
                        uint32_t fvf, unsigned boneCount, const DdiCmdBatchDraw& item, uint32_t* registerMap);
// The program of the current fragment and vertex shaders in the object, linked on first use.
GlProgram* GlShaderGetProgram(CDdiShader* shader, unsigned pass);
void GlShaderDestroyAll(DdiDevice* device);
// After device creation or reset: the managed states anew, nothing current.
void GlShaderRestore(GlContext* context);
void GlSetFogColor(DdiDevice* device, uint32_t color);
void GlStageTarget(DdiDevice* device, ShaderStageTarget* target);
void GlStagePass(DdiDevice* device, const ShaderStagePass& record, const ShaderStagePasses& passes);
void GlBinaryTarget(DdiDevice* device, ShaderBinaryTarget* target);
void GlBinaryPass(DdiDevice* device, const ShaderBinaryPass& entry, const ShaderBinaryPasses& binary,
                  const uint32_t** constantMap, unsigned* constantCount);
// Uniforms of the current program through its caches: only values that differ reach GL. The word form writes
// count (high half) registers from the location (low half).
void GlSetVertexUniform(GlContext* context, unsigned location, const float value[4]);
void GlSetVertexUniforms(GlContext* context, uint32_t word, const float* values);
void GlSetPixelUniform(GlContext* context, unsigned location, const float value[4]);

// Draw batches (GlDraw.cpp): the API's half of the shared draw.
unsigned GlDrawBegin(DdiDevice* device, const DdiCmdDrawBatch& cmd);
void GlItemStates(DdiDevice* device, const DdiItemStates& states);
void GlSetConstants(DdiDevice* device, uint32_t word, const float* rows);
void GlSetPixelConstant(DdiDevice* device, uint32_t id, uint32_t word, const float value[4]);
void GlFrustumChanged(DdiDevice* device, uint32_t frustumId, const float view[16], float projection[16]);
void GlSetBumpMatrices(DdiDevice* device, unsigned count, const uint32_t* stageValues, const float* matrices);
void GlDrawGeometry(DdiDevice* device, const DdiDrawItem& item);
void GlDrawEnd(DdiDevice* device);
void GlDrawResetState(GlContext* context);

#define GL_CHECK()                                                                                                     \
    do {                                                                                                               \
        GLenum glError = g_gl.glGetError();                                                                            \
        if (glError != GL_NO_ERROR) GlCheckError(glError, __FILE__, __LINE__);                                         \
    } while (0)
