// The OpenGL ES 3 back end on llvmpipe, headless. A 1024 x 1024 texture destroyed and made again through the
// core's callbacks and this back end (create, level copy with the channel swap, upload) beside the same in plain GL
// calls (delete, generate, storage, one glTexSubImage2D of the bytes in the order GL takes); and a 1280 x 720 clear
// with read-back (flipped top down and handed to a callback) beside plain glClear and glReadPixels; and a frame of
// 1,000 textured quads over 50 materials drawn as models through the core and this back end beside the same quads as
// plain GLES draws (one program, one buffer, a uniform and a draw per quad, the texture bound per material); and a 1280
// x 720 frame through the post-processing chain (what this back end offers of it: bloom and colour grade) beside as
// many full-screen textured passes as the chain draws, between two textures with plain GLES calls (the fill limit).
// Every side ends with glFinish, so the GPU's work is inside the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

#include "Bench.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Platform/Window/Wnd.h"

namespace {

constexpr unsigned SIDE = 1024;

constexpr unsigned QUADS = 1000;
constexpr unsigned MATERIALS = 50;

struct Input {
    HGrDevice handle;
    unsigned device;
    uint32_t textureId;
    std::vector<uint32_t> texels;
    GLuint plainTexture;
    std::vector<uint8_t> pixels;
};

void Send(unsigned device, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> record(4 * (words.size() + 2));
    WriteLe32(&record[0], (uint32_t)record.size());
    unsigned at = 4;
    for (uint32_t word : words) {
        WriteLe32(&record[at], word);
        at += 4;
    }
    GlDdi(device, (unsigned)record.size(), record.data());
}

void Ignore(void*, uint32_t, const unsigned*, const void* bits, uint32_t, const unsigned*, unsigned) {
    benchmark::DoNotOptimize(bits);
}

// Made on first use, once the program's start-up registrations have run.
Input& GetInput() {
    static Input* s_input = [] {
        // llvmpipe frees a frame's scene memory at the next clear; glibc handing the heap top back to the system
        // each time makes every frame fault its pages in again, on both sides alike but by heap-layout luck (a
        // frame took 4 or 20 ms for the same calls). Kept, the draws themselves are what is timed.
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        WndUseHeadless();
        IGr::g_ddiEntries[GR_INTERFACE_GLES3] = GlDdi;
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        if (!device) {
            std::fprintf(stderr, "gl: no device\n");
            std::exit(1);
        }
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1280);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 720);
        if (!GrDeviceValidate(device)) std::exit(1);
        Input* input = new Input;
        input->handle = device;
        input->device = IGrDeviceResolve(device)->m_id;
        input->texels.resize(SIDE * SIDE);
        for (unsigned i = 0; i < SIDE * SIDE; ++i)
            input->texels[i] = 0xFF000000u | (i * 2654435761u >> 8);
        uint8_t* levels[1] = {(uint8_t*)input->texels.data()};
        HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_ABGR8888, {SIDE, SIDE}, 1,
                                             GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_BLIT_SOURCE);
        input->textureId = IGrTextureGetId(IGrTextureResolve(texture));
        g_gl.glGenTextures(1, &input->plainTexture);
        g_gl.glBindTexture(GL_TEXTURE_2D, input->plainTexture);
        g_gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, SIDE, SIDE);
        input->pixels.resize(1280 * 720 * 4);
        return input;
    }();
    return *s_input;
}

// GL calls made through the back end's table, and the bench's own entry points, while a frame is counted.
unsigned s_glCalls;
GlProcs s_glReal;

template <typename Proc, Proc GlProcs::*Member> struct GlCount;
template <typename R, typename... A, R (*GlProcs::*Member)(A...)> struct GlCount<R (*)(A...), Member> {
    static R Call(A... args) {
        ++s_glCalls;
        return (s_glReal.*Member)(args...);
    }
};

// The GL calls one frame makes.
unsigned CountGlCalls(void (*frame)()) {
    s_glReal = g_gl;
#define GL_PROC_COUNT(type, name) g_gl.name = GlCount<type, &GlProcs::name>::Call;
    GL_PROCS(GL_PROC_COUNT)
#undef GL_PROC_COUNT
    s_glCalls = 0;
    frame();
    g_gl = s_glReal;
    return s_glCalls;
}

auto s_finish = [] {
    static auto s_glFinish = (PFNGLFINISHPROC)GlGetProc("glFinish");
    ++s_glCalls;
    s_glFinish();
};

// Quad i of the frame: a unit square at depth 50, 1/100 of the view across, in a 40 x 25 grid.
void QuadPlace(unsigned i, float* x, float* y) {
    *x = -40.0f + 2.0f * (float)(i % 40);
    *y = -25.0f + 2.0f * (float)(i / 40);
}

struct Quads {
    std::vector<HGrModel> models; // sorted by material, as the core batches them
    GLuint program, array, buffer, indices;
    GLint offset;
    GLuint textures[MATERIALS];
};

GLuint Compile(GLenum kind, const char* text) {
    GLuint shader = GlShaderCompileSource(kind, (unsigned)strlen(text), text);
    if (!shader) {
        std::fprintf(stderr, "gl_quads: a plain shader does not compile\n");
        std::exit(1);
    }
    return shader;
}

Quads& GetQuads() {
    static Quads* s_quads = [] {
        Input& input = GetInput();
        Quads* quads = new Quads;
        GrDeviceSetCurrent(input.handle);
        // The transforms are the process's: start from identity, whatever an earlier benchmark left, and give them
        // back as found.
        for (unsigned stack : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION}) {
            GrTransformPush(stack);
            GrTransformLoadIdentity(stack);
        }
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-100, -100, 100, 100}, 100);
        const float vertices[20] = {0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0};
        // Clockwise, the front faces of the core.
        const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
        HGrGeoset quad = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
        HGrMaterial materials[MATERIALS];
        std::vector<uint32_t> texels(16);
        for (unsigned m = 0; m < MATERIALS; ++m) {
            uint32_t color = 0xFF000000u | (m * 0x050403u);
            HGrTexture texture = GrTextureCreateSolid(&color);
            const uint32_t op = 0, flags = 0;
            materials[m] = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1);
            HandleClose(texture);
            g_gl.glGenTextures(1, &quads->textures[m]);
            g_gl.glBindTexture(GL_TEXTURE_2D, quads->textures[m]);
            std::fill(texels.begin(), texels.end(), color);
            // The levels of the core's solid textures (4 x 4 down to 1 x 1): with the back end's sampler on unit 0,
            // both sides pick a level per pixel alike.
            g_gl.glTexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 4, 4);
            for (GLint level = 0; level < 3; ++level)
                g_gl.glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, 4 >> level, 4 >> level, GL_RGBA, GL_UNSIGNED_BYTE,
                                     texels.data());
        }
        for (unsigned i = 0; i < QUADS; ++i) {
            HGrMaterial material = materials[i / (QUADS / MATERIALS)];
            HGrModel model = GrModelCreate(1, &quad, &material, nullptr, nullptr);
            float x, y;
            QuadPlace(i, &x, &y);
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{x, y, 50});
            GrModelSetTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            GrModelSetFrustum(model);
            quads->models.push_back(model);
        }
        for (unsigned stack : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformPop(stack, 1);

        // The plain side: the same squares in clip space, 1/100 of the view across.
        GLuint vertex = Compile(GL_VERTEX_SHADER, "#version 300 es\nlayout(location = 0) in vec3 a_position;\n"
                                                  "layout(location = 1) in vec2 a_texcoord0;\nuniform vec4 offset;\n"
                                                  "out vec2 v_texcoord0;\nvoid main() {\n"
                                                  "  gl_Position = vec4(a_position.xy * 0.02 + offset.xy, 0.5, 1.0);\n"
                                                  "  v_texcoord0 = a_texcoord0;\n}\n");
        GLuint fragment = Compile(GL_FRAGMENT_SHADER, "#version 300 es\nprecision highp float;\n"
                                                      "uniform sampler2D s_tex0;\nin vec2 v_texcoord0;\n"
                                                      "out vec4 fragColor;\nvoid main() {\n"
                                                      "  fragColor = texture(s_tex0, v_texcoord0);\n}\n");
        quads->program = GlShaderLinkProgram(vertex, fragment);
        quads->offset = g_gl.glGetUniformLocation(quads->program, "offset");
        g_gl.glGenVertexArrays(1, &quads->array);
        g_gl.glBindVertexArray(quads->array);
        g_gl.glGenBuffers(1, &quads->buffer);
        g_gl.glBindBuffer(GL_ARRAY_BUFFER, quads->buffer);
        g_gl.glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
        g_gl.glGenBuffers(1, &quads->indices);
        g_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quads->indices);
        g_gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        g_gl.glEnableVertexAttribArray(0);
        g_gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        g_gl.glEnableVertexAttribArray(1);
        g_gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void*)12);
        g_gl.glBindVertexArray(0);
        return quads;
    }();
    return *s_quads;
}

void DrawCoreQuads() {
    Input& input = GetInput();
    Quads& quads = GetQuads();
    Send(input.device, {DDI_CMD_CLEAR, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000});
    GrDeviceRenderModels(input.handle, quads.models.data(), QUADS, 0);
    GrDeviceFlush(input.handle);
    s_finish();
}

void DrawPlainQuads() {
    Quads& quads = GetQuads();
    // What the back end's caches know stays as they know it. Its culling, depth test and sampler on unit 0 stay
    // on: the squares face the viewer here as there.
    GLint array, program, unit;
    g_gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &array);
    g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    g_gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    g_gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g_gl.glUseProgram(quads.program);
    g_gl.glBindVertexArray(quads.array);
    g_gl.glActiveTexture(GL_TEXTURE0);
    for (unsigned i = 0; i < QUADS; ++i) {
        if (i % (QUADS / MATERIALS) == 0) g_gl.glBindTexture(GL_TEXTURE_2D, quads.textures[i / (QUADS / MATERIALS)]);
        float x, y;
        QuadPlace(i, &x, &y);
        const float offset[4] = {x / 50.0f, y / 50.0f, 0, 0};
        g_gl.glUniform4fv(quads.offset, 1, offset);
        g_gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    g_gl.glBindTexture(GL_TEXTURE_2D, 0);
    g_gl.glBindVertexArray((GLuint)array);
    g_gl.glUseProgram((GLuint)program);
    g_gl.glActiveTexture((GLenum)unit);
    s_finish();
}

// Pixels of the back buffer that are not black.
unsigned CoveredPixels() {
    Input& input = GetInput();
    g_gl.glReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, input.pixels.data());
    unsigned covered = 0;
    for (size_t i = 0; i < input.pixels.size(); i += 4)
        if (input.pixels[i] | input.pixels[i + 1] | input.pixels[i + 2]) ++covered;
    return covered;
}

struct Chain {
    HGrModel scene;
    TArray<HGrModel> list;
    unsigned passes; // the model lists the chain draws per frame, the scene's included
    GLuint program, array, textures[2], framebuffers[2];
};

Chain& GetChain() {
    static Chain* s_chain = [] {
        Input& input = GetInput();
        GrDeviceSetCurrent(input.handle);
        Chain* chain = new Chain;
        uint32_t grey = 0xFF808080;
        // A grey square over the whole view, halfway in depth, drawn whichever way it faces.
        HGrMaterial material = GrMaterialCreateSolid(&grey, GR_MATERIAL_DISABLE_CULLING, 0);
        chain->scene = GrModelCreateQuad(-1, -1, 1, 1, 0.5f, 1, material);
        HandleClose(material);
        for (unsigned stack : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION}) {
            GrTransformPush(stack);
            GrTransformLoadIdentity(stack);
        }
        GrModelSetTransform(chain->scene, 0);
        GrModelSetFrustum(chain->scene);
        for (unsigned stack : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformPop(stack, 1);
        chain->list.Add(chain->scene);
        const uint32_t tint = 0xFFFF9933;
        PostProcSetEffects(0x7f);
        PostProcSetBloom(0.8f, false);
        PostProcSetColorBase(0.5f, &tint, 0.4f);
        PostProcUpdate(0.016f);
        unsigned before = GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_CURRENT_FRAME);
        const uint32_t black = 0xFF000000;
        PostProcRender(&chain->list, nullptr, true, &black);
        chain->passes = GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_CURRENT_FRAME) - before;
        // The scene's texture loads at the end of a frame.
        GrDeviceEndFrame(input.handle);

        GLuint vertex = Compile(GL_VERTEX_SHADER, "#version 300 es\nlayout(location = 0) in vec2 a_position;\n"
                                                  "out vec2 v_texcoord0;\nvoid main() {\n"
                                                  "  gl_Position = vec4(a_position * 2.0 - 1.0, 0.5, 1.0);\n"
                                                  "  v_texcoord0 = a_position;\n}\n");
        GLuint fragment = Compile(GL_FRAGMENT_SHADER, "#version 300 es\nprecision highp float;\n"
                                                      "uniform sampler2D s_tex0;\nin vec2 v_texcoord0;\n"
                                                      "out vec4 fragColor;\nvoid main() {\n"
                                                      "  fragColor = texture(s_tex0, v_texcoord0) * 0.99;\n}\n");
        chain->program = GlShaderLinkProgram(vertex, fragment);
        const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        GLuint buffer;
        g_gl.glGenVertexArrays(1, &chain->array);
        g_gl.glBindVertexArray(chain->array);
        g_gl.glGenBuffers(1, &buffer);
        g_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        g_gl.glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        g_gl.glEnableVertexAttribArray(0);
        g_gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        g_gl.glBindVertexArray(0);
        static auto s_texParameter = (PFNGLTEXPARAMETERIPROC)GlGetProc("glTexParameteri");
        g_gl.glGenTextures(2, chain->textures);
        g_gl.glGenFramebuffers(2, chain->framebuffers);
        for (unsigned i = 0; i < 2; ++i) {
            g_gl.glBindTexture(GL_TEXTURE_2D, chain->textures[i]);
            g_gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1280, 720);
            s_texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            g_gl.glBindFramebuffer(GL_FRAMEBUFFER, chain->framebuffers[i]);
            g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, chain->textures[i], 0);
        }
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g_gl.glBindTexture(GL_TEXTURE_2D, 0);
        return chain;
    }();
    return *s_chain;
}

void DrawChain() {
    Chain& chain = GetChain();
    const uint32_t black = 0xFF000000;
    PostProcRender(&chain.list, nullptr, true, &black);
    s_finish();
}

// Each pass reads the texture the last one wrote; the last pass writes the back buffer.
void DrawPlainPasses() {
    Chain& chain = GetChain();
    GLint array, program, unit, framebuffer;
    g_gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &array);
    g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    g_gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    g_gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    g_gl.glUseProgram(chain.program);
    g_gl.glBindVertexArray(chain.array);
    g_gl.glActiveTexture(GL_TEXTURE0);
    g_gl.glViewport(0, 0, 1280, 720);
    for (unsigned pass = 0; pass < chain.passes; ++pass) {
        bool last = pass + 1 == chain.passes;
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, last ? (GLuint)framebuffer : chain.framebuffers[pass % 2]);
        g_gl.glBindTexture(GL_TEXTURE_2D, chain.textures[(pass + 1) % 2]);
        g_gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    g_gl.glBindTexture(GL_TEXTURE_2D, 0);
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)framebuffer);
    g_gl.glBindVertexArray((GLuint)array);
    g_gl.glUseProgram((GLuint)program);
    g_gl.glActiveTexture((GLenum)unit);
    s_finish();
}

} // namespace

BENCH_REGISTER(Gles3) {
    BenchPair(
        "gl_texture_upload", "plain_gl_create_upload", SIDE * SIDE, "pixels",
        [] {
            Input& input = GetInput();
            uint32_t id = input.textureId;
            Send(input.device, {DDI_CMD_DESTROY_ID, DDI_ID_TEXTURE, id});
            uint8_t record[16];
            WriteLe32(&record[0], sizeof record);
            WriteLe32(&record[4], DDI_CMD_TEXTURES_USED);
            WriteLe32(&record[8], 1);
            WriteLe32(&record[12], id);
            GlDdi(input.device, sizeof record, record);
            s_finish();
        },
        [] {
            Input& input = GetInput();
            g_gl.glDeleteTextures(1, &input.plainTexture);
            g_gl.glGenTextures(1, &input.plainTexture);
            g_gl.glBindTexture(GL_TEXTURE_2D, input.plainTexture);
            g_gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, SIDE, SIDE);
            g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, SIDE, SIDE, GL_RGBA, GL_UNSIGNED_BYTE, input.texels.data());
            s_finish();
        });
    BenchPair(
        "gl_clear_read_back", "glClear+glReadPixels", 1280 * 720, "pixels",
        [] {
            Input& input = GetInput();
            Send(input.device, {DDI_CMD_CLEAR, GR_CLEAR_COLOR, 0xFF336699});
            std::vector<uint8_t> record(DdiRecordBytes<DdiCmdReadBack>());
            WriteLe32(&record[0], (uint32_t)record.size());
            DdiWrite(record.data(), DdiCmdReadBack{Ignore, 0, {0, 0}, nullptr});
            GlDdi(input.device, (unsigned)record.size(), record.data());
        },
        [] {
            Input& input = GetInput();
            g_gl.glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
            g_gl.glClear(GL_COLOR_BUFFER_BIT);
            g_gl.glReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, input.pixels.data());
            benchmark::DoNotOptimize(input.pixels.data());
        });
    BenchPair(
        "gl_quads", "plain_gles", QUADS, "quads",
        [] {
            // Both sides cover the screen alike; checked once, before timing.
            static const bool s_checked = [] {
                DrawCoreQuads();
                unsigned ours = CoveredPixels();
                DrawPlainQuads();
                unsigned plain = CoveredPixels();

                BenchNote("gl_quads", "covered_pixels_ours", ours);
                BenchNote("gl_quads", "covered_pixels_plain", plain);
                BenchNote("gl_quads", "gl_calls_per_frame_ours", CountGlCalls(DrawCoreQuads));
                BenchNote("gl_quads", "gl_calls_per_frame_plain", CountGlCalls(DrawPlainQuads));
                if (!ours || ours > 2 * plain || plain > 2 * ours) {
                    std::fprintf(stderr, "gl_quads: %u pixels covered, the plain draws %u\n", ours, plain);
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            DrawCoreQuads();
        },
        DrawPlainQuads);
    // The plain passes only fill the screen: a bound, not the same job.
    BenchLimit(
        "postproc_chain", "plain_gles_passes", 1, "frames",
        [] {
            // The chain runs (more draws than the scene alone) and lights the frame; checked once, before timing.
            static const bool s_checked = [] {
                Chain& chain = GetChain();
                std::vector<uint32_t> pixels(1280 * 720);
                DrawChain();
                const unsigned size[2] = {1280, 720};
                GrDeviceReadBackBuffer(GetInput().handle, GR_FORMAT_ARGB8888, size, pixels.data());
                unsigned covered = 0;
                for (uint32_t pixel : pixels)
                    covered += (pixel & 0xFFFFFF) != 0;
                BenchNote("postproc_chain", "passes", chain.passes);
                if (chain.passes < 2 || !covered) {
                    std::fprintf(stderr, "postproc_chain: %u passes, %u pixels lit\n", chain.passes, covered);
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            DrawChain();
        },
        DrawPlainPasses);
}
