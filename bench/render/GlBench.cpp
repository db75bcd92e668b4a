// The OpenGL ES 3 back end on llvmpipe, headless. A 1024 x 1024 texture made through the core's callbacks and
// this back end (create, level copy, upload) beside one plain glTexSubImage2D of the same bytes into storage made
// once; and a 1280 x 720 clear with read-back (flipped top down and handed to a callback) beside plain glClear and
// glReadPixels. Both sides end with glFinish, so the GPU's work is inside the time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/GrInt.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Platform/Window/Wnd.h"

namespace {

constexpr unsigned SIDE = 1024;

struct Input {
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

auto s_finish = [] { ((PFNGLFINISHPROC)GlGetProc("glFinish"))(); };

} // namespace

BENCH_REGISTER(Gles3) {
    BenchPair(
        "gl_texture_upload", "glTexSubImage2D", SIDE * SIDE, "pixels",
        [] {
            Input& input = GetInput();
            uint32_t id = input.textureId;
            Send(input.device, {DDI_CMD_DESTROY_ID, DDI_ID_TEXTURE, id});
            std::vector<uint32_t> list(id / 32 + 1);
            list.back() = 1u << (id % 32);
            std::vector<uint8_t> record(12 + 4 * list.size());
            WriteLe32(&record[0], (uint32_t)record.size());
            WriteLe32(&record[4], DDI_CMD_TEXTURES_USED);
            WriteLe32(&record[8], (uint32_t)list.size());
            for (size_t i = 0; i < list.size(); ++i)
                WriteLe32(&record[12 + 4 * i], list[i]);
            GlDdi(input.device, (unsigned)record.size(), record.data());
            s_finish();
        },
        [] {
            Input& input = GetInput();
            g_gl.glBindTexture(GL_TEXTURE_2D, input.plainTexture);
            g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, SIDE, SIDE, GL_RGBA, GL_UNSIGNED_BYTE, input.texels.data());
            s_finish();
        });
    BenchPair(
        "gl_clear_read_back", "glClear+glReadPixels", 1280 * 720, "pixels",
        [] {
            Input& input = GetInput();
            Send(input.device, {DDI_CMD_CLEAR, GR_CLEAR_COLOR, 0xFF336699});
            std::vector<uint8_t> record(DDI_CMD_BYTES[DDI_CMD_READ_BACK]);
            WriteLe32(&record[0], (uint32_t)record.size());
            WriteLe32(&record[4], DDI_CMD_READ_BACK);
            DdiReadBackProc proc = Ignore;
            DdiWriteAddress(&record[DDI_READ_BACK_PROC], (const void*)proc);
            GlDdi(input.device, (unsigned)record.size(), record.data());
        },
        [] {
            Input& input = GetInput();
            g_gl.glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
            g_gl.glClear(GL_COLOR_BUFFER_BIT);
            g_gl.glReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, input.pixels.data());
            benchmark::DoNotOptimize(input.pixels.data());
        });
}
