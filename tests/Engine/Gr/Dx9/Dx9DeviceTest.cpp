/*
 * Drives a Direct3D 9 device through the public device calls and through raw command records,
 * against a d3d9 library that logs its calls, and compares the log and the device context with
 * what is expected. Create() leaves a device ready to draw, while Create(false) stops before
 * CreateDevice so that a test can set up failures or modes first. Dispatch returns the raw status
 * of one record, whereas Entry runs a list of records and can report success where Dispatch
 * reports a lost device. The log is shared and keeps growing, so tests clear it or call Take just
 * before the step they measure.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Rtl/Error.h"
#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Engine/Gr/Img/Img.h"
#include "Support/EventRun.h"
#include "Support/FileBytes.h"
#include "Support/TempDir.h"

namespace {

// Adds log helpers to the fixture. The expected text is compared with whole log lines, so the
// helpers first bring these into a form that doesn't change from run to run.
class Dx9DeviceTest : public Dx9Fixture {
protected:
    // The window's number enters the line twice, once as an argument of the call and once inside
    // the parameters. Only the behaviour flags and the depth part vary between the tests; the rest
    // pins the default 1024x768 windowed mode.
    std::string CreateLine(uint32_t behaviour, const char* depth) const {
        char line[256];
        snprintf(line, sizeof line,
                 "CreateDevice(0, HAL, %u, 0x%x, {1024x768 X8R8G8B8 count 0 ms 0:0 swap 1 window %u windowed 1 auto 1 "
                 "%s flags 0x0 refresh 0 interval 0x0})",
                 Window(), behaviour, Window(), depth);
        return line;
    }
    // Lines of the stand-in log since the last call, without the objects handed out.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        // The object part differs between runs, so it is cut off before the lines are compared
        // with fixed text.
        for (const std::string& line : D3d9Lines())
            lines.push_back(D3d9WithoutObject(line));
        // Clearing comes after the copy, so each call returns just what was logged since the
        // previous one.
        D3d9LogClear();
        return lines;
    }
    // Matches the whole line, not a prefix, so an argument that differs counts as absent.
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static unsigned CountOf(const std::vector<std::string>& lines, const std::string& line) {
        return (unsigned)std::count(lines.begin(), lines.end(), line);
    }
};

// The flag bits show up unchanged in the logged Clear call: 1 is colour, 2 depth and 4 stencil.
// The colour word is ARGB.
Dx9Record Clear(uint32_t flags, uint32_t color) {
    return Dx9Record(DDI_CMD_CLEAR).Word(flags).Word(color);
}

// Ends a frame by record, for tests that go through Entry rather than GrDeviceEndFrame.
Dx9Record EndFrame() {
    return Dx9Record(DDI_CMD_END_FRAME).Word(0);
}

} // namespace

// Creation happens in two steps: Create(false) loads the library, queries the adapter and opens
// the window, and the first GrDeviceValidate makes the device.
TEST_F(Dx9DeviceTest, CreationMakesTheWindowAndTheFirstChangesMakeTheDevice) {
    Create(false);
    std::vector<std::string> made = Take();
    for (const char* line : {"LoadLibrary(d3d9.dll)", "Direct3DCreate9(32)", "GetAdapterCount() = 1",
                             "GetDeviceCaps(0, HAL)", "GetAdapterIdentifier(0, 0)"})
        EXPECT_TRUE(Has(made, line)) << line;
    // A CreateDevice this early would use a mode that the caller may still change before the first
    // validation.
    EXPECT_TRUE(D3d9LinesOf("CreateDevice").empty());
    const char16_t* title = nullptr;
    ASSERT_TRUE(WndGetTitle(Window(), &title));
    EXPECT_EQ(std::u16string(title), u"Untitled");

    ASSERT_TRUE(GrDeviceValidate(m_device));
    std::vector<std::string> lines = Take();
    auto create = std::find(lines.begin(), lines.end(), CreateLine(0x50, "D24S8"));
    ASSERT_NE(create, lines.end());
    // Only lines after the creation count, since a state set on no device would mean nothing. The
    // assertion above makes create + 1 valid.
    std::vector<std::string> after(create + 1, lines.end());
    std::vector<std::string> fixed = {"SetRenderState(143, 1)", "SetRenderState(26, 0)", "SetRenderState(142, 0)",
                                      "SetMaterial({1 1 1 1, 1 1 1 1, 0 0 0 0, 0 0 0 0, 0})"};
    auto at = after.begin();
    for (const std::string& line : fixed) {
        // Each search starts where the last one matched, so other calls may lie between the
        // expected ones but their order must hold. After a miss the iterator stays at the end and
        // the later lines fail too.
        at = std::find(at, after.end(), line);
        EXPECT_NE(at, after.end()) << line << " after the creation, in order";
    }
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), 1024u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_HEIGHT), 768u);
    EXPECT_TRUE(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & DDI_CAPS_STENCIL);
    // The metric is in bytes: 512 shifted left by 20 is 536870912, that is 512 MB.
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_VIDEO_MEMORY), 512u << 20);
}

// The depth format is the outer choice and the vertex processing the inner one: a format is given
// up only when all three kinds of processing have failed with it.
TEST_F(Dx9DeviceTest, WithoutD24S8TheDepthIsD16AndHasNoStencil) {
    Create(false);
    // Pure, plain and software vertex processing all refuse D24S8.
    for (unsigned call = 1; call <= 3; ++call)
        D3d9InjectForTest("CreateDevice", call, D3DERR_NOTAVAILABLE);
    // Creation has logged lines already, and the indices below count from the first CreateDevice
    // attempt.
    D3d9LogClear();
    ASSERT_TRUE(GrDeviceValidate(m_device));
    std::vector<std::string> lines = D3d9LinesOf("CreateDevice");
    ASSERT_EQ(lines.size(), 4u);
    // The fourth attempt starts over with the preferred behaviour 0x50 and changes only the depth
    // format, so losing D24S8 doesn't cost hardware vertex processing.
    EXPECT_EQ(D3d9WithoutObject(lines[3]), CreateLine(0x50, "D16"));
    EXPECT_FALSE(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & DDI_CAPS_STENCIL);

    // Stencil is cleared only with a stencil buffer.
    D3d9LogClear();
    // Flags 7 ask for colour, depth and stencil. Bit 4 is dropped here, which leaves 0x3 in the
    // call; Direct3D 9 refuses a stencil clear when the depth format has no stencil.
    EXPECT_EQ(Entry({Clear(7, 0)}), DDI_RESULT_OK);
    EXPECT_EQ(D3d9LinesOf("Clear"), std::vector<std::string>{"Clear(0, null, 0x3, 0x00000000, 1, 0)"});
}

// Follows one frame from its clears to Present, then a second one without new resources to check
// the memory counters.
TEST_F(Dx9DeviceTest, AFrameClearsPresentsCountsAndFlips) {
    Create();
    Take();
    // Read before the frame ends, because the end of the frame has to switch the input queue to
    // its other half.
    unsigned half = IOsInput::GetQueue()->m_currentHalf;
    EXPECT_EQ(Entry({Clear(3, 0xFF102030), Clear(4, 0)}), DDI_RESULT_OK);
    std::vector<std::string> lines = Take();
    // Both clears lie in the same frame, so the scene is opened by the first and not again by the
    // second.
    EXPECT_EQ(CountOf(lines, "BeginScene()"), 1u);
    EXPECT_TRUE(Has(lines, "Clear(0, null, 0x3, 0xff102030, 1, 0)"));
    EXPECT_TRUE(Has(lines, "Clear(0, null, 0x4, 0x00000000, 1, 0)"));
    // Surfaces hold what was cleared.
    const IDirect3DSurface9* back = Device()->backBuffer;
    uint32_t corner[2];
    memcpy(&corner[0], back->bits, 4);
    // Byte offset of the last pixel, row 767 and column 1023 at 4 bytes each. Together with the
    // first pixel it shows that the clear reached both ends of the surface.
    memcpy(&corner[1], back->bits + (size_t)767 * back->pitch + 1023 * 4, 4);
    EXPECT_EQ(corner[0], 0xFF102030u);
    EXPECT_EQ(corner[1], 0xFF102030u);

    GrDeviceEndFrame(m_device);
    lines = Take();
    auto end = std::find(lines.begin(), lines.end(), "EndScene()");
    ASSERT_NE(end, lines.end());
    // Present has to follow EndScene directly; Direct3D 9 doesn't allow presenting inside a scene.
    EXPECT_EQ(*(end + 1), "Present(null, null, 0, null)");
    EXPECT_NE(IOsInput::GetQueue()->m_currentHalf, half);
    EXPECT_EQ(Context()->frameCounter, 2u);

    // Nothing was made in the next frame: the total is the desktop's and that of the surfaces the frame fetched
    // (the back buffer; the depth buffer counts nothing).
    Dispatch(Dx9Record(DDI_CMD_RENDER_TARGET).Word(DDI_INVALID_ID).Word(DDI_INVALID_ID).Word(1));
    // Ends the second frame, so that the counters of the last frame describe it and not the one
    // that made the resources.
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_RESOURCES, GR_PERIOD_LAST_FRAME), 0u);
    // The desktop gives 8294400 bytes and the back buffer 3145728, together 11440128.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_TOTAL, GR_PERIOD_LAST_FRAME), 1920u * 1080 * 4 + 1024u * 768 * 4);
    // The context must let go of the back buffer at the end of a frame, since Direct3D 9 can't
    // reset a device while references to it are held.
    EXPECT_FALSE(Context()->backBuffer);
}

TEST_F(Dx9DeviceTest, FrameRateCapGivesTheMinimumFrameTime) {
    Create();
    EXPECT_EQ(Context()->minFrameMs, 0u);
    // The time is 1000 / fps, rounded down: 60 gives 16 (from 16.67) and 7 gives 142 (from
    // 142.86). A limit of 0 means no cap and must not reach the division.
    for (auto [fps, ms] : {std::pair{60u, 16u}, {0u, 0u}, {1000u, 1u}, {7u, 142u}}) {
        SCOPED_TRACE(fps);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_LIMIT, fps);
        // The new limit reaches the context through the validation, not when the metric is set.
        ASSERT_TRUE(GrDeviceValidate(m_device));
        EXPECT_EQ(Context()->minFrameMs, ms);
    }
}

// Fractions count from the bottom while Direct3D counts pixels from the top, so y is (1 - top) *
// 768 and the height (top - bottom) * 768.
TEST_F(Dx9DeviceTest, ViewportFractionsBecomePixelsFromTheTop) {
    Create();
    struct Case {
        float rect[4]; // left, bottom, right, top
        const char* line;
    };
    // In the second case x is 0.25 * 1024 = 256, y is (1 - 0.75) * 768 = 192, and the size is half
    // of each side, 512 by 384.
    const Case cases[] = {
        {{0, 0, 1, 0.5f}, "SetViewport({0, 384, 1024, 384, 0, 1})"},
        {{0.25f, 0.25f, 0.75f, 0.75f}, "SetViewport({256, 192, 512, 384, 0, 1})"},
        {{0, 0, 1, 1}, "SetViewport({0, 0, 1024, 768, 0, 1})"},
    };
    for (const Case& c : cases) {
        D3d9LogClear();
        Dx9Record viewport(DDI_CMD_VIEWPORT);
        for (float value : c.rect)
            viewport.Float(value);
        // The last word is the apply flag; with 1 the viewport is set at once.
        EXPECT_EQ(Entry({viewport.Word(1)}), DDI_RESULT_OK);
        EXPECT_EQ(D3d9LinesOf("SetViewport"), std::vector<std::string>{c.line});
    }
    // Without the apply flag the rectangle waits for the next change.
    D3d9LogClear();
    Entry({Dx9Record(DDI_CMD_VIEWPORT).Float(0).Float(0).Float(0.5f).Float(1).Word(0)});
    EXPECT_TRUE(D3d9LinesOf("SetViewport").empty());
    // Change bit 0x40000 stands for the viewport. The stored rectangle, the left half of the
    // target, reaches the device only now.
    Entry({Dx9Record(DDI_CMD_APPLY_CHANGES).Word(0x40000)});
    EXPECT_EQ(D3d9LinesOf("SetViewport"), std::vector<std::string>{"SetViewport({0, 0, 512, 768, 0, 1})"});
}

TEST_F(Dx9DeviceTest, HazeArrivesWithItsChangeBitAndStaysFinite) {
    Create();
    D3d9LogClear();
    // As the core sends haze set outside a frame: the record, then DDI_CMD_APPLY_CHANGES with bit 0x40.
    EXPECT_EQ(Entry({Dx9Record(DDI_CMD_HAZE).Word(0x336699).Float(10).Float(110).Word(0),
                     Dx9Record(DDI_CMD_APPLY_CHANGES).Word(0x40)}),
              DDI_RESULT_OK);
    const Dx9Context* context = Context();
    EXPECT_TRUE(context->haze.enabled);
    // The record's word is kept beside the converted colour. Its bytes divided by 255 give 0x33 =
    // 0.2, 0x66 = 0.4 and 0x99 = 0.6.
    EXPECT_EQ(context->haze.colorWord, 0x336699u);
    EXPECT_FLOAT_EQ(context->haze.color[0], 0.2f);
    EXPECT_FLOAT_EQ(context->haze.color[1], 0.4f);
    EXPECT_FLOAT_EQ(context->haze.color[2], 0.6f);
    EXPECT_EQ(context->haze.color[3], 1.0f);
    // The clear share at distance d is range[3] - d * range[2], with 1 / (end - start) = 1 / 100
    // and end / (end - start) = 110 / 100. It is 1 at the start, 10, and 0 at the end, 110.
    EXPECT_FLOAT_EQ(context->haze.range[2], 0.01f);
    EXPECT_FLOAT_EQ(context->haze.range[3], 1.1f);
    // A haze change is plain state and must not cost a new device or a reset.
    EXPECT_TRUE(D3d9LinesOf("CreateDevice").empty());
    EXPECT_TRUE(D3d9LinesOf("Reset").empty());

    struct Case {
        float start;
        float end;
        bool enabled;
    };
    // Haze is off when the end is 0 or lies before the start. An equal start and end stays on as a
    // sharp edge, where 1 / (end - start) would divide by zero.
    for (const Case& c : {Case{5, 0, false}, Case{20, 10, false}, Case{-10, 0, false}, Case{100, 100, true},
                          Case{1e30f, 1e30f, true}}) {
        SCOPED_TRACE(c.start);
        // The final word is 1 here, so the record takes effect without a separate apply record.
        Dispatch(Dx9Record(DDI_CMD_HAZE).Word(0).Float(c.start).Float(c.end).Word(1));
        EXPECT_EQ(context->haze.enabled != 0, c.enabled);
        if (!c.enabled) continue;
        // Fully hazed beyond the end, not at all a little before it, and every constant finite.
        const float* range = context->haze.range;
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(range[i])) << i;
        // A tenth of a percent to either side of the edge, for example 100.1 and 99.9. Scaling
        // with the distance keeps the step representable at 1e30, where adding a constant would be
        // lost in rounding.
        float beyond = c.end * 1.001f, before = c.end * 0.999f;
        EXPECT_LE(range[3] - beyond * range[2], 0.0f);
        EXPECT_GE(range[3] - before * range[2], 1.0f);
    }
}

// A failed Present marks the device lost. Commands that need it are then refused, and the next
// clear is what tests and resets it.
TEST_F(Dx9DeviceTest, ALostDeviceAnswersLostUntilTheNextClearResetsIt) {
    CEventRun run;
    Create();
    run.Step();
    // Drops the events that creation caused, so that the last check sees the reset event alone.
    run.Take();
    unsigned resets = GrDeviceGetResetCount(m_device);
    D3d9InjectForTest("Present", 1, D3DERR_DEVICELOST);
    // The loss is found by the Present inside the end of the frame.
    GrDeviceEndFrame(m_device);
    ASSERT_TRUE(Context()->devLost);

    // Each record still carries its full set of arguments, so that the walk in Entry finds the
    // next command at the right offset.
    std::vector<Dx9Record> refused = {
        Dx9Record(DDI_CMD_COPY_BACK_BUFFER).Word(5),
        Dx9Record(DDI_CMD_PERF_HUD).Word(1),
        Dx9Record(DDI_CMD_READ_BACK).Address(nullptr).Word(0).Word(0).Word(0).Address(nullptr),
        Dx9Record(DDI_CMD_RENDER_TARGET).Word(DDI_INVALID_ID).Word(DDI_INVALID_ID).Word(1),
        Dx9Record(DDI_CMD_VALIDATE_SHADER).Word(3),
    };
    // Sent one by one to see each raw status. The command number lies at byte 4 of a record and
    // names the failing one.
    for (const Dx9Record& record : refused)
        EXPECT_EQ(Dispatch(record), DDI_RESULT_LOST) << "command " << ReadLe32(&record.bytes[4]);
    // The entry reports the buffer as done.
    EXPECT_EQ(Entry(refused), DDI_RESULT_OK);

    // Empties the log of the refused commands, so that the search below finds the recovery.
    Take();
    EXPECT_EQ(Entry({Clear(1, 0)}), DDI_RESULT_OK);
    std::vector<std::string> lines = Take();
    auto test = std::find(lines.begin(), lines.end(), "TestCooperativeLevel()");
    ASSERT_NE(test, lines.end());
    // The reset must come right after the cooperative level test. rfind from position 0 is a
    // prefix test, which ignores what the log adds after the parameters.
    EXPECT_EQ((test + 1)->rfind("Reset({1024x768 windowed 1 refresh 0 D24S8})", 0), 0u);
    EXPECT_TRUE(Has(lines, "BeginScene()"));
    EXPECT_FALSE(Context()->devLost);
    // Compared with the count taken before the loss, since creation may already have counted.
    EXPECT_EQ(GrDeviceGetResetCount(m_device), resets + 1);

    // The reset event is queued and handed out by the next step of the event loop.
    run.Step();
    EXPECT_EQ(run.Take(), std::vector<std::string>{"GR_DEVICE_RESET"});
}

// The error is returned to the caller at once, but the event about it waits for the end of the
// frame.
TEST_F(Dx9DeviceTest, ADriverErrorIsToldAfterTheFrame) {
    CEventRun run;
    Create();
    run.Step();
    run.Take();
    // Only the first SetRenderTarget fails, so the same record succeeds when it is sent again
    // below.
    D3d9InjectForTest("SetRenderTarget", 1, D3DERR_DRIVERINTERNALERROR);
    // Two invalid ids select the device's own back buffer and depth buffer.
    Dx9Record backBuffer = Dx9Record(DDI_CMD_RENDER_TARGET).Word(DDI_INVALID_ID).Word(DDI_INVALID_ID).Word(1);
    EXPECT_EQ(Dispatch(backBuffer), DDI_RESULT_DRIVER_ERROR);
    // A step in mid-frame must not deliver the event yet.
    run.Step();
    EXPECT_TRUE(run.Take().empty());
    EXPECT_EQ(Entry({EndFrame()}), DDI_RESULT_OK);
    run.Step();
    EXPECT_EQ(run.Take(), std::vector<std::string>{"GR_DRIVER_ERROR"});
    // Told once.
    EXPECT_EQ(Dispatch(backBuffer), DDI_RESULT_OK);
    Entry({EndFrame()});
    // This frame had no error of its own, so an event here would be the old one repeated.
    run.Step();
    EXPECT_TRUE(run.Take().empty());
}

TEST_F(Dx9DeviceTest, ADeviceThatCannotBeMadeLeavesItLostNotDead) {
    // The driver may throw from CreateDevice or return a failure; both have to end in the same
    // lost state.
    for (bool raise : {true, false}) {
        SCOPED_TRACE(raise);
        Create(false);
        // Call number 0 makes every CreateDevice call fail, so no fallback in depth format or
        // vertex processing can succeed.
        if (raise)
            D3d9ThrowForTest("CreateDevice", 0);
        else
            D3d9InjectForTest("CreateDevice", 0, D3DERR_OUTOFVIDEOMEMORY);
        // The mask holds every change bit except 0x80000. The failed creation shows in the status,
        // while the context stays usable.
        EXPECT_EQ(Entry({Dx9Record(DDI_CMD_APPLY_CHANGES).Word(0xFFF7FFFF)}), DDI_RESULT_UPDATE_FAILED);
        EXPECT_TRUE(Context()->devLost);
        EXPECT_FALSE(Device());
        // Frames go on without a picture.
        uint32_t black = 0;
        // With no device behind them these calls must do nothing harmful; the next frame depends
        // on the context surviving them.
        GrDeviceClear(m_device, GR_CLEAR_COLOR, &black);
        GrDeviceEndFrame(m_device);
        EXPECT_EQ(Dispatch(Dx9Record(DDI_CMD_RENDER_TARGET).Word(DDI_INVALID_ID).Word(DDI_INVALID_ID).Word(1)),
                  DDI_RESULT_LOST);

        // Once the driver gives a device, the next frame has one.
        D3d9ClearInjectionsForTest();
        // The clear at the start of a frame is also where creation is tried again.
        GrDeviceClear(m_device, GR_CLEAR_COLOR, &black);
        EXPECT_TRUE(Device());
        EXPECT_FALSE(Context()->devLost);
        GrDeviceEndFrame(m_device);
        HandleClose(m_device);
        // The handle is closed, and the next pass of the loop creates a new one.
        m_device = nullptr;
    }
}

// A forced reset is skipped only for vendor 0x10DE together with version 6.0. The other two cases
// each change one of these and get the reset back.
TEST_F(Dx9DeviceTest, ForcedResetFollowsTheAdapter) {
    struct Case {
        uint32_t vendorId;
        unsigned major;
        unsigned minor;
        bool resets;
    };
    for (const Case& c : {Case{0x10DE, 6, 0, false}, Case{0x10DE, 10, 0, true}, Case{0x1234, 6, 0, true}}) {
        SCOPED_TRACE(c.vendorId);
        D3d9AdapterProfile profile = D3d9HardwareProfile();
        profile.vendorId = c.vendorId;
        profile.deviceId = 0x0301;
        // The adapter has to be in place before Create, which reads its identity.
        UseAdapter(profile, c.major, c.minor);
        Create();
        D3d9LogClear();
        GrDeviceReset(m_device);
        // The parenthesis keeps out calls whose names merely begin with Reset.
        EXPECT_EQ(D3d9LinesOf("Reset(").size(), c.resets ? 1u : 0u);
        HandleClose(m_device);
        m_device = nullptr;
    }
}

// Setting the same gamma twice must still reach the device as a new ramp, which is done by
// flipping the lowest bit of the last entry.
TEST_F(Dx9DeviceTest, AGammaRampEqualToTheCurrentOneIsStillTaken) {
    Create();
    auto apply = [&](uint32_t gamma) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_GAMMA, gamma);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        // Returned by value, so that the first ramp survives the second call.
        return Device()->gamma;
    };
    D3DGAMMARAMP dark = apply(0x20000); // 2.0
    // The exponent is 1 / gamma, here 0.5, so entry 128 is about 0.7085 * 65535, near 46431,
    // rounded down.
    EXPECT_EQ(dark.red[128], (uint16_t)std::floor(std::pow(128.0f / 255.0f, 0.5f) * 65535.0f));
    D3DGAMMARAMP again = apply(0x20000);
    // A change of 1 in 65535, such as 65535 to 65534, can't be seen but makes the two ramps
    // unequal.
    EXPECT_EQ(again.red[255], dark.red[255] ^ 1);
    EXPECT_EQ(again.blue[255], dark.blue[255] ^ 1);
    // Compares the first 255 entries and leaves out the last, the one that may differ.
    EXPECT_EQ(memcmp(again.green, dark.green, 255 * sizeof(uint16_t)), 0);
}

// The read back calls a function with the pixels, passing through the caller's value, pair and
// user pointer untouched.
TEST_F(Dx9DeviceTest, ReadBackHandsOverTheBackBuffer) {
    struct Seen {
        unsigned calls = 0;
        uint32_t value, pair[2], format, size[2], first;
        unsigned pitch;
    } seen;
    // The lambda captures nothing, so it converts to a plain function pointer; the user pointer
    // leads it to the results.
    DdiReadBackProc proc = [](void* user, uint32_t value, const uint32_t pair[2], const void* pixels, uint32_t format,
                              const uint32_t size[2], unsigned pitch) {
        Seen* s = (Seen*)user;
        ++s->calls;
        *s = {s->calls, value, {pair[0], pair[1]}, format, {size[0], size[1]}, 0, pitch};
        // The pixels are copied during the call, so the test doesn't depend on how long they stay
        // valid afterwards.
        if (pixels) memcpy(&s->first, pixels, 4);
    };
    Dx9Record readBack = Dx9Record(DDI_CMD_READ_BACK).Address((void*)proc).Word(7).Word(11).Word(12).Address(&seen);
    // The walk over a buffer relies on the size in this table, so a record of another length would
    // shift the commands behind it.
    ASSERT_EQ(readBack.bytes.size(), DDI_CMD_BYTES[DDI_CMD_READ_BACK]);
    // A multisampled back buffer is read through a resolving surface.
    for (uint32_t level : {0u, 1u}) {
        SCOPED_TRACE(level);
        Create(false);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, level);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        // Level 1 asks for two samples per pixel and level 0 for none.
        EXPECT_EQ(Device()->params.MultiSampleType, level ? 2u : 0u);
        seen = {};
        D3d9LogClear();
        // Clear and read back share one buffer, so the pixels must already show the clear that
        // precedes them.
        EXPECT_EQ(Entry({Clear(1, 0xFF405060), readBack}), DDI_RESULT_OK);
        EXPECT_EQ(seen.calls, 1u);
        EXPECT_EQ(seen.value, 7u);
        EXPECT_EQ(seen.pair[0], 11u);
        EXPECT_EQ(seen.pair[1], 12u);
        EXPECT_EQ(seen.format, (uint32_t)GR_FORMAT_ARGB8888);
        EXPECT_EQ(seen.size[0], 1024u);
        EXPECT_EQ(seen.size[1], 768u);
        EXPECT_EQ(seen.pitch, 4096u);
        EXPECT_EQ(seen.first, 0xFF405060u);
        // A multisampled surface can't be read directly, so level 1 needs one copy and level 0
        // none.
        EXPECT_EQ(D3d9LinesOf("StretchRect").size(), level);
        HandleClose(m_device);
        m_device = nullptr;
    }
}

// A failed switch to full screen is retried with less demanding settings and finally undone,
// leaving a working windowed device.
TEST_F(Dx9DeviceTest, FullScreenThatFailsTriesTheDefaultRateThenGoesBack) {
    Create();
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 75);
    // Still windowed, so this only stores the refresh rate for the later switch.
    ASSERT_TRUE(GrDeviceValidate(m_device));
    // Both depth formats, at 75 Hz and at the default rate.
    for (unsigned call = 1; call <= 4; ++call)
        D3d9InjectForTest("Reset", call, D3DERR_NOTAVAILABLE);
    D3d9LogClear();
    GrWindowEvent event = {GR_WINDOW_EVENT_FULL_SCREEN, 0, 0};
    Dx9WindowEvent(&event, Context());
    std::vector<std::string> resets;
    for (const std::string& line : D3d9LinesOf("Reset("))
        resets.push_back(line.substr(0, line.find('}') + 2));
    // The depth format changes fastest and the refresh rate next. The fifth reset is the return to
    // the window, with D24S8 again.
    EXPECT_EQ(resets, (std::vector<std::string>{
                          "Reset({1920x1080 windowed 0 refresh 75 D24S8})",
                          "Reset({1920x1080 windowed 0 refresh 75 D16})",
                          "Reset({1920x1080 windowed 0 refresh 0 D24S8})",
                          "Reset({1920x1080 windowed 0 refresh 0 D16})",
                          "Reset({1024x768 windowed 1 refresh 0 D24S8})",
                      }));
    EXPECT_FALSE(Context()->devLost);
    EXPECT_EQ(GrDeviceGetMode(m_device), (unsigned)GR_MODE_WINDOWED);
    // The failure changes the current mode, not the setting: 75 Hz stays stored for the next
    // attempt.
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), 75u);
}

// A light record is unpacked into the layout the draw code reads: colours turn from blue first to
// red first, and the range is stored twice.
TEST_F(Dx9DeviceTest, LightSlotsHoldTheDrawCodesRecord) {
    Create(false);
    Dx9Record light(DDI_CMD_LIGHT_SLOT);
    light.Word(31).Word(1);
    // Three floats of colour, three of the second colour, three of position, one that no check
    // here reads, and the range.
    for (float value : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 7.0f, 8.0f, 9.0f, 10.0f, 1e30f})
        light.Float(value);
    ASSERT_EQ(light.bytes.size(), DDI_CMD_BYTES[DDI_CMD_LIGHT_SLOT]);
    EXPECT_EQ(Entry({light}), DDI_RESULT_OK);
    const DdiLightSlot& slot = Context()->lights[31];
    EXPECT_EQ(slot.type, 1u);
    EXPECT_EQ(std::vector<float>(slot.position, slot.position + 3), (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(std::vector<float>(slot.color, slot.color + 4), (std::vector<float>{0.3f, 0.2f, 0.1f, 0}));
    EXPECT_EQ(std::vector<float>(slot.ambient, slot.ambient + 4), (std::vector<float>{0.6f, 0.5f, 0.4f, 0}));
    // The scaled range comes from the value as sent, before the limit applied to range.
    EXPECT_EQ(slot.rangeScale, 1e30f / 32);
    // The range is capped at 1e19. Its square, 1e38, still fits a float, whose largest value is
    // about 3.4e38.
    EXPECT_EQ(slot.range, 1e19f);
}

TEST(Dx9DeviceDeathTest, DeviceInfoEntersTheCrashReportOnce) {
    // The child runs the test again in a fresh process, where no device was made yet, and writes its crash report
    // into the parent's folder, which the environment names.
    static const char kFolder[] = "VD_TEST_DEVICE_INFO_FOLDER";
    // The parent reads the report from this folder once the child has exited.
    CTempDir own;
    // The last argument, 0, keeps an existing value. In the child the variable is already set, so
    // it writes to the parent's folder and not to its own.
    setenv(kFolder, own.Path(), 0);
    std::string folder = getenv(kFolder);
    // Widens byte by byte, which is correct for a path of ASCII characters.
    std::u16string folderW(folder.begin(), folder.end());
    EXPECT_EXIT(
        {
            IEd::ResetFoldersForTest();
            ErrorSetLogFolder(folderW.c_str());
            ErrorSetDumpFolder(folderW.c_str());
            WndUseHeadless();
            D3d9AdapterProfile profile = D3d9HardwareProfile();
            profile.vendorId = 0x1234;
            profile.deviceId = 0xABCD;
            D3d9SetAdaptersForTest(&profile, 1);
            for (unsigned i = 0; i < 2; ++i) {
                HGrDevice device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
                GrDeviceValidate(device);
                HandleClose(device);
            }
            FATAL("done");
        },
        testing::ExitedWithCode(1), "done");
    unsetenv(kFolder);
    std::vector<uint8_t> bytes = FileBytes(own.File("Quillmere.log"));
    std::string report(bytes.begin(), bytes.end());
    const std::string section = "*--> DirectX Device Info <--*\r\n"
                                "VendorId    = 0x1234\r\nDeviceId    = 0xabcd\r\nVersion     = 6.14.0010.9999\r\n"
                                "Description = Vandrel Direct3D 9 stand-in\r\nCompat      = 0x00000001\r\n"
                                "VidMem      = 512 MB\r\n\r\n";
    // The whole section is matched as one text, so the order of its lines and the line ends count
    // too.
    size_t at = report.find(section);
    EXPECT_NE(at, std::string::npos) << report;
    // The search for another heading starts behind the section that was found; a hit would mean
    // the second device added its own.
    EXPECT_EQ(report.find("DirectX Device Info", at + section.size()), std::string::npos) << report.substr(at);
}
