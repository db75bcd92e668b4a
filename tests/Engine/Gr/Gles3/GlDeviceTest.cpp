#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "Support/LogCount.h"
#include "Support/Xvfb.h"

namespace {

class GlDeviceTest : public GlFixture {};

constexpr uint32_t BLUE_GREY = 0xFF336699;
constexpr uint32_t BLUE_GREY_BYTES = 0xFF996633; // 0x33, 0x66, 0x99, 0xFF in memory
constexpr uint32_t RED_BYTES = 0xFF0000FF;
constexpr uint32_t GREEN_BYTES = 0xFF00FF00;

// Every pixel of rows first .. last - 1 holds the word.
::testing::AssertionResult RowsAre(const GlPixels& pixels, unsigned first, unsigned last, uint32_t word) {
    for (unsigned y = first; y < last; ++y)
        for (unsigned x = 0; x < pixels.width; ++x)
            if (pixels.At(x, y) != word)
                return ::testing::AssertionFailure()
                       << "pixel " << x << ", " << y << " is " << std::hex << pixels.At(x, y);
    return ::testing::AssertionSuccess();
}

uint32_t TextureId(HGrTexture texture) {
    return IGrTextureGetId(IGrTextureResolve(texture));
}

} // namespace

TEST_F(GlDeviceTest, ClearsAndReadsBackTopDown) {
    Create();
    EXPECT_EQ(Context()->surfaceWidth, 64u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS), 0x07F7C1F1u) << "shader model 3.0 and depth textures";
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_VIDEO_MEMORY), 64u << 20);
    // The surface holds what a read-back hands on: 8 bits a colour channel, never more.
    for (EGLint channel : {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE}) {
        EGLint bits = 0;
        EXPECT_TRUE(g_gl.eglGetConfigAttrib(GlGetDisplay(), Context()->config, channel, &bits));
        EXPECT_EQ(bits, 8);
    }
    ASSERT_EQ(Clear(GR_CLEAR_COLOR, BLUE_GREY), DDI_RESULT_OK);
    GlPixels pixels = ReadBack("GlClear");
    EXPECT_EQ(pixels.format, (uint32_t)GR_FORMAT_ABGR8888);
    EXPECT_EQ(pixels.width, 64u);
    EXPECT_EQ(pixels.height, 64u);
    EXPECT_EQ(pixels.pitch, 256u);
    EXPECT_TRUE(RowsAre(pixels, 0, 64, BLUE_GREY_BYTES));

    // GL's rows run bottom up: a red lower half must come back as the last rows.
    auto scissor = GlTestProc<PFNGLSCISSORPROC>("glScissor");
    auto enable = GlTestProc<PFNGLENABLEPROC>("glEnable");
    auto disable = GlTestProc<PFNGLDISABLEPROC>("glDisable");
    scissor(0, 0, 64, 32);
    enable(GL_SCISSOR_TEST);
    Clear(GR_CLEAR_COLOR | GR_CLEAR_DEPTH | GR_CLEAR_STENCIL, 0xFFFF0000);
    disable(GL_SCISSOR_TEST);
    // Mesa hands the rows over top down on request; without that the read-back flips them itself.
    EXPECT_TRUE(Context()->packReverseRows);
    for (bool reverse : {true, false}) {
        Context()->packReverseRows = reverse;
        pixels = ReadBack(reverse ? "GlClearScissored" : "GlClearScissoredFlipped");
        EXPECT_TRUE(RowsAre(pixels, 0, 32, BLUE_GREY_BYTES));
        EXPECT_TRUE(RowsAre(pixels, 32, 64, RED_BYTES));
    }

    // A frame swaps (a pbuffer: nothing changes) and counts.
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(Context()->frameCounter, 2u);
    EXPECT_TRUE(RowsAre(ReadBack("GlAfterFrame"), 32, 64, RED_BYTES));
}

// Devices share the thread, and the one made last holds EGL's current context: each device's draws, deletions and
// read-backs must still reach its own context, whichever device was walked before.
TEST_F(GlDeviceTest, TwoDevicesDrawIntoTheirOwnContexts) {
    Create();
    HGrDevice devices[2] = {m_device, nullptr};
    const uint32_t colors[2] = {0xFFFF0000, 0xFF00FF00};
    const uint32_t bytes[2] = {RED_BYTES, GREEN_BYTES};
    const uint32_t black = 0xFF000000;
    for (unsigned transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
        GrTransformLoadIdentity(transform);
    // A quad over the whole view from a geoset, a solid material and its texture, made on the device passed.
    auto drawQuad = [&](unsigned d) {
        HGrMaterial material = GrMaterialCreateSolid(&colors[d], GR_MATERIAL_DISABLE_CULLING, 0);
        HGrModel quad = GrModelCreateQuad(-1, -1, 1, 1, 0.5f, 1, material);
        GrModelSetTransform(quad, 0);
        GrModelSetFrustum(quad);
        GrDeviceClear(devices[d], GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(devices[d], &quad, 1, 0);
        GrDeviceFlush(devices[d]);
        HandleClose(quad);
        HandleClose(material);
    };
    auto covers = [&](unsigned d) {
        std::vector<uint32_t> pixels(64 * 64);
        const unsigned size[2] = {64, 64};
        EXPECT_TRUE(GrDeviceReadBackBuffer(devices[d], GR_FORMAT_ABGR8888, size, pixels.data()));
        for (uint32_t pixel : pixels)
            if (pixel != bytes[d])
                return ::testing::AssertionFailure() << "device " << d << ": pixel " << std::hex << pixel;
        return ::testing::AssertionSuccess();
    };
    drawQuad(0);
    devices[1] = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    ASSERT_TRUE(devices[1]);
    GrDeviceSetModeMetric(devices[1], GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
    GrDeviceSetModeMetric(devices[1], GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 64);
    ASSERT_TRUE(GrDeviceValidate(devices[1]));
    drawQuad(1);
    EXPECT_TRUE(covers(1));
    // The first device draws again (its earlier quad's ids go now), then the second.
    drawQuad(0);
    drawQuad(1);
    EXPECT_TRUE(covers(0));
    EXPECT_TRUE(covers(1));
    HandleClose(devices[1]);
    drawQuad(0);
    EXPECT_TRUE(covers(0));
}

// The back buffer copied into a texture keeps the frame after the back buffer moved on: what motion blur reads.
TEST_F(GlDeviceTest, CopyBackBufferKeepsThePreviousFrame) {
    Create();
    HGrTexture previous = GrTextureCreateRenderTarget({64, 64}, true);
    HGrTexture small = GrTextureCreateRenderTarget({32, 32}, true);
    Clear(GR_CLEAR_COLOR, 0xFFFF0000);
    EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_COPY_BACK_BUFFER).Word(TextureId(previous))), DDI_RESULT_OK);
    EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_COPY_BACK_BUFFER).Word(TextureId(small))), DDI_RESULT_NOT_DONE);
    Clear(GR_CLEAR_COLOR, BLUE_GREY);
    EXPECT_TRUE(RowsAre(ReadBack("GlNextFrame"), 0, 64, BLUE_GREY_BYTES));
    ASSERT_EQ(SetTarget(TextureId(previous), 0), DDI_RESULT_OK);
    EXPECT_TRUE(RowsAre(ReadBack("GlCopiedFrame"), 0, 64, RED_BYTES));
    SetTarget(DDI_INVALID_ID, 1);
    HandleClose(previous);
    HandleClose(small);
}

TEST_F(GlDeviceTest, RenderTargetsDrawIntoTexturesAndShareDepth) {
    Create();
    Clear(GR_CLEAR_COLOR, BLUE_GREY);
    // ARGB 8888 offers {0, 2, 24}: 0 is no texture here and the 16-bit one is never a render target.
    HGrTexture first = GrTextureCreateRenderTarget({32, 32}, true);
    HGrTexture second = GrTextureCreateRenderTarget({32, 32}, true);
    HGrTexture small = GrTextureCreateRenderTarget({16, 16}, true);
    uint32_t firstId = TextureId(first), secondId = TextureId(second), smallId = TextureId(small);
    ASSERT_EQ(SetTarget(firstId, 0), DDI_RESULT_OK);
    auto* texture = static_cast<GlTexture*>(DdiTexFind(Context(), firstId));
    EXPECT_EQ(texture->format, (uint32_t)GR_FORMAT_ABGR8888);
    EXPECT_EQ(texture->internalFormat, (GLenum)GL_RGBA8);
    EXPECT_TRUE(Context()->depthDisabled);
    Clear(GR_CLEAR_COLOR, 0xFF00FF00);
    GlPixels pixels = ReadBack("GlRenderTarget");
    EXPECT_EQ(pixels.width, 32u);
    EXPECT_EQ(pixels.height, 32u);
    EXPECT_TRUE(RowsAre(pixels, 0, 32, GREEN_BYTES));

    ASSERT_EQ(SetTarget(DDI_INVALID_ID, 1), DDI_RESULT_OK);
    pixels = ReadBack("GlBackToTheWindow");
    EXPECT_EQ(pixels.width, 64u);
    EXPECT_TRUE(RowsAre(pixels, 0, 64, BLUE_GREY_BYTES));

    ASSERT_EQ(SetTarget(firstId, 1), DDI_RESULT_OK);
    ASSERT_EQ(SetTarget(secondId, 1), DDI_RESULT_OK);
    ASSERT_EQ(SetTarget(smallId, 1), DDI_RESULT_OK);
    GlTexDepth* shared = static_cast<GlTexture*>(DdiTexFind(Context(), firstId))->depth;
    ASSERT_TRUE(shared);
    EXPECT_EQ(static_cast<GlTexture*>(DdiTexFind(Context(), secondId))->depth, shared);
    EXPECT_EQ(shared->m_refCount, 2u);
    EXPECT_NE(static_cast<GlTexture*>(DdiTexFind(Context(), smallId))->depth, shared);
    // Depth can be cleared with a depth texture attached.
    EXPECT_EQ(Clear(GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0), DDI_RESULT_OK);
    SetTarget(DDI_INVALID_ID, 1);
    HandleClose(second);
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(shared->m_refCount, 1u);
    HandleClose(first);
    HandleClose(small);
}

TEST_F(GlDeviceTest, QueriesAnswerForTheBackEnd) {
    uint32_t flags = 0;
    EXPECT_TRUE(GrDeviceGetAdapterInfo(GR_INTERFACE_GLES3, 5, 0, nullptr, &flags, nullptr));
    EXPECT_EQ(flags, GL_DEVICE_CAPS);
    // The render window's modes at 24 bits; none past them.
    const unsigned modes[][2] = {{1024, 768}, {1280, 720}, {1920, 1080}};
    for (unsigned i = 0; i < 3; ++i) {
        uint32_t width, height, bits, rate;
        ASSERT_TRUE(GrDeviceEnumMode(GR_INTERFACE_GLES3, 0, i, &width, &height, &bits, &rate)) << i;
        EXPECT_EQ(width, modes[i][0]);
        EXPECT_EQ(height, modes[i][1]);
        EXPECT_EQ(bits, 24u);
        EXPECT_EQ(rate, 60u);
    }
    uint32_t width, height, bits, rate;
    EXPECT_FALSE(GrDeviceEnumMode(GR_INTERFACE_GLES3, 0, 3, &width, &height, &bits, &rate));
    uint8_t record[DdiRecordBytes<DdiCmdDisplayMode>()] = {};
    WriteLe32(record, sizeof record);
    DdiWrite(record, DdiCmdDisplayMode{0, 3, nullptr, nullptr, nullptr, nullptr});
    unsigned consumed;
    EXPECT_EQ(DdiDispatch(IGles3::Table(), 0, nullptr, record, &consumed), DDI_RESULT_NO_MODE);
    // Without a device the commands that are not implemented still answer 9 with their log line.
    const struct {
        unsigned cmd;
        const char16_t* line;
    } notImplemented[] = {{19, u"GlES DDI command not implemented: 19"},
                          {DDI_CMD_BATCH_SHADER, u"GlES DDI command not implemented: 25"}};
    for (const auto& c : notImplemented) {
        std::vector<uint8_t> bytes = DdiTestRecord(c.cmd).bytes;
        CLogCount line(LOG_TYPE_DEBUG, c.line);
        EXPECT_EQ(DdiDispatch(IGles3::Table(), 0, nullptr, bytes.data(), &consumed), DDI_RESULT_FAILED);
        EXPECT_EQ(line.Count(), 1u);
    }
    // The performance HUD and its samples are not drawn here: answered without a device.
    for (const DdiTestRecord& record :
         {DdiTestRecord(DDI_CMD_PERF_HUD).Word(1), DdiTestRecord(DDI_CMD_PERF_GRAPH).Word(1).Address(nullptr)})
        EXPECT_EQ(DdiDispatch(IGles3::Table(), 0, nullptr, record.bytes.data(), &consumed), DDI_RESULT_OK);

    Create();
    // The driver status: current, named by the GL vendor (Mesa).
    uint32_t status = 0;
    char16_t vendor[32] = {u'?'};
    EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_DRIVER_STATUS).Address(&status).Word(32).Address(vendor)), DDI_RESULT_OK);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(std::u16string(vendor).substr(0, 4), u"Mesa");
    EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_DRIVER_STATUS).Address(nullptr).Word(0).Address(nullptr)), DDI_RESULT_OK);
    // The input-method operations reach the input method for the device's window.
    for (uint32_t operation : {1u, 0u}) {
        EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_IME).Word(operation).Word(0).Word(0)), DDI_RESULT_OK);
        EXPECT_EQ(IIme::Get()->enabled, operation == 1);
    }
    uint32_t window = 0;
    EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_GET_WINDOW).Address(&window)), DDI_RESULT_OK);
    EXPECT_EQ(window, GrDeviceGetWindow(m_device));
    EXPECT_NE(window, 0u);
}

TEST_F(GlDeviceTest, CreationFailuresLeaveNothing) {
    // No EGL: the core hears the binding's failure and keeps no device.
    GlBindSetMissingForTest(true);
    EXPECT_FALSE(GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr));
    GlBindSetMissingForTest(false);
    EXPECT_FALSE(GrDeviceCreate(GR_INTERFACE_GLES3, 1, nullptr));
    EXPECT_EQ(IGles3::Table()->contexts.Count(), 0u);
    EXPECT_EQ(WndGetLast(), 0u);
    // EGL is there again for the next device.
    Create();
}

// The same clear and read-back through the X11 platform display and a window surface.
TEST(GlDeviceX11, UnderXvfb) {
    XvfbRunChild("VANDREL_GL_XVFB", [](const std::string& display) {
        setenv("DISPLAY", display.c_str(), 1);
        struct Run : GlFixture {
            Run() : GlFixture(false) {}
            void TestBody() override {}
            int Go() {
                Create();
                if (WndIsHeadless() || !Context() || !Context()->devSurface) return 2;
                Clear(GR_CLEAR_COLOR, BLUE_GREY);
                GlPixels pixels = ReadBack("GlClearX11");
                if (pixels.width != 64 || pixels.height != 64) return 3;
                return RowsAre(pixels, 0, 64, BLUE_GREY_BYTES) ? 0 : 4;
            }
        };
        int code;
        {
            Run run;
            code = run.Go();
        }
        exit(code);
    });
}

// A viewport set once a texture is the target holds for what is cleared and drawn into it (here a copy between
// targets through a quad near the front, as the shadows make it), and the back buffer's comes back with it.
TEST_F(GlDeviceTest, AViewportSetAfterATargetSwitchHolds) {
    Create();
    HGrTexture target = GrTextureCreateRenderTarget({32, 32}, true);
    HGrTexture source = GrTextureCreateRenderTarget({32, 32}, true);
    const uint32_t blue = BLUE_GREY, red = 0xFFFF0000, green = 0xFF00FF00;
    GrDeviceSetRenderTarget(m_device, source, true, nullptr);
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &green);
    GrDeviceFlush(m_device);
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &source, &op, nullptr, nullptr, nullptr, 0x100, 0);
    HGrModel quad = GrModelCreateQuad(-1, -1, 1, 1, 1.0f / 1024, 1, material);
    for (unsigned transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
        GrTransformLoadIdentity(transform);
    GrModelSetTransform(quad, 0);
    GrModelSetFrustum(quad);

    GrDeviceSetRenderTarget(m_device, target, false, nullptr);
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &blue);
    GrDeviceSetViewport(m_device, {0.25f, 0.25f, 0.75f, 0.75f});
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &red);
    GrDeviceSetViewport(m_device, {0.5f, 0.5f, 0.75f, 0.75f});
    GrDeviceRenderModels(m_device, &quad, 1, 0);
    GrDeviceFlush(m_device);
    GlPixels pixels = ReadBack("GlTargetViewport");
    // Rows run top down: the viewport's top half is the picture's upper rows.
    EXPECT_EQ(pixels.At(7, 7), BLUE_GREY_BYTES);
    EXPECT_EQ(pixels.At(8, 23), RED_BYTES);
    EXPECT_EQ(pixels.At(15, 16), RED_BYTES);
    EXPECT_EQ(pixels.At(16, 15), GREEN_BYTES);
    EXPECT_EQ(pixels.At(23, 8), GREEN_BYTES);
    EXPECT_EQ(pixels.At(24, 24), BLUE_GREY_BYTES);
    EXPECT_EQ(pixels.At(24, 7), BLUE_GREY_BYTES);

    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
    GrDeviceSetViewport(m_device, {0, 0, 1, 1});
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &green);
    GrDeviceFlush(m_device);
    EXPECT_TRUE(RowsAre(ReadBack("GlBackBufferViewport"), 0, 64, GREEN_BYTES));
    HandleClose(quad);
    HandleClose(material);
    HandleClose(source);
    HandleClose(target);
}

// The display's rate is seen only in swaps that wait idle for it at a steady period; a swap that finishes the frame
// on the process's cores, a frame whose own work fills the period, ragged frames and periods no display has pace
// nothing.
TEST(GlSwapPacing, OnlyASteadyIdleWaitIsADisplay) {
    struct Case {
        const char* what;
        uint32_t frame; // microseconds, every frame
        uint32_t odd;   // instead, every given frame
        unsigned every;
        uint32_t swap;     // of each frame, inside the swap
        uint32_t busy;     // the process's CPU time inside it
        uint32_t expected; // refresh
    };
    const Case cases[] = {
        {"60 Hz", 16667, 0, 1, 14000, 300, 60},
        {"144 Hz", 6944, 0, 1, 5000, 200, 144},
        {"60 Hz, a frame in four late", 16667, 33333, 4, 14000, 300, 60},
        {"a software rasteriser", 16667, 0, 1, 14000, 30000, 0},
        {"the frame's own work", 16667, 0, 1, 4000, 100, 0},
        {"ragged frames", 16667, 25000, 2, 14000, 300, 0},
        {"faster than any display", 500, 0, 1, 450, 10, 0},
        {"slower than any display", 50000, 0, 1, 45000, 100, 0},
    };
    for (const Case& c : cases) {
        GlSwapTimes times = {};
        for (unsigned i = 0; i < GL_SWAP_PROBE_FRAMES; ++i) {
            // A late frame waited the longer in its swap.
            times.frames[i] = c.odd && i % c.every == c.every - 1 ? c.odd : c.frame;
            times.swapTime += c.swap + (times.frames[i] - c.frame);
            times.busyTime += c.busy;
        }
        EXPECT_EQ(GlSwapPacedRate(times), c.expected) << c.what;
    }
}

// Vertical sync asked for: the device takes the display at 60 Hz until its swaps show otherwise, and a pbuffer's
// swap, which waits for nothing, leaves it reporting no display rate; with vertical sync off nothing is timed.
TEST_F(GlDeviceTest, SwapsThatWaitForNoDisplayReportNoRate) {
    Create();
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VSYNC, 1);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_TRUE(Context()->swapProbe.active);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_DESKTOP_REFRESH), 60u);
    for (unsigned i = 0; i < GL_SWAP_PROBE_SKIP + GL_SWAP_PROBE_FRAMES; ++i) {
        Clear(GR_CLEAR_COLOR, BLUE_GREY);
        GrDeviceEndFrame(m_device);
    }
    EXPECT_FALSE(Context()->swapProbe.active);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_DESKTOP_REFRESH), 0u);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VSYNC, 0);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    EXPECT_FALSE(Context()->swapProbe.active);
}
