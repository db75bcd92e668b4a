/*
 * Checks the device's state setters and its immediate requests by reading the commands the
 * recorder received. Setters called outside a frame gather bits in m_pending until a clear applies
 * them; inside a frame the pending word stays 0. Render targets and cursors are also checked for
 * ownership, by closing the test's handles while the device still uses them. Requests that need an
 * answer install a handler first, which writes through the addresses held in the record. The death
 * test covers calls with bad arguments or in the wrong order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Gr/GrTestLog.h"
#include "Engine/Gr/GrTestTexture.h"

namespace {

using GrDeviceStateTest = GrTextureTestBase;

// Gives the raw bits of a float, so that it can be compared with a record's word exactly; -5.0f is
// 0xC0A00000.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// A pop restores what was set before the push; outside a frame the state waits for the next apply and marks its
// change, inside one the back end takes it at once.
TEST_F(GrDeviceStateTest, HazeClipPlanesAndViewport) {
    uint32_t grey = 0xFF808080, red = 0xFFFF0000;
    GrDeviceSetHaze(device, &grey, 10, 100);
    GrDeviceSetHazeFade(device, 0.25f, 0.75f);
    // The red haze and zero fade set after the push have to be undone by the pop, which sends the
    // saved values again as records of their own.
    GrDevicePushHaze(device);
    GrDeviceSetHaze(device, &red, 1, 2);
    GrDeviceSetHazeFade(device, 0, 0);
    GrDevicePopHaze(device);
    const float planes[2][4] = {{1, 0, 0, -5}, {0, 1, 0, 5}};
    GrDeviceSetClipPlanes(device, 2, planes);
    GrDeviceSetViewport(device, {0, 0.25f, 0.5f, 1});
    // Haze, clip planes and viewport leave three bits set in all, however often the haze was
    // changed.
    EXPECT_EQ(IGrDeviceResolve(device)->m_pending, 0x40042u);

    uint32_t color = 0;
    // The clear starts the frame and applies what was pending, so the haze set after it reaches
    // the queue without leaving a bit behind.
    GrDeviceClear(device, GR_CLEAR_COLOR, &color);
    EXPECT_EQ(IGrDeviceResolve(device)->m_pending, 0u);
    GrDeviceSetHaze(device, &red, 3, 4);
    EXPECT_EQ(IGrDeviceResolve(device)->m_pending, 0u);
    GrDeviceFlush(device);

    std::vector<DdiRecord> haze = recorder.Records(DDI_CMD_HAZE);
    // Grey, red, the popped grey and the red set inside the frame. Word 20 is 0 for the popped one
    // and 1 for the last. The fade has only three records, as it is not set again after the clear.
    ASSERT_EQ(haze.size(), 4u);
    const DdiRecord& popped = haze[2];
    EXPECT_EQ(popped.Word(8), grey);
    EXPECT_EQ(popped.Float(12), 10.0f);
    EXPECT_EQ(popped.Float(16), 100.0f);
    EXPECT_EQ(popped.Word(20), 0u);
    EXPECT_EQ(haze[3].Word(20), 1u);
    std::vector<DdiRecord> fade = recorder.Records(DDI_CMD_HAZE_FADE);
    ASSERT_EQ(fade.size(), 3u);
    EXPECT_EQ(fade[2].Float(8), 0.25f);
    EXPECT_EQ(fade[2].Float(12), 0.75f);

    std::vector<DdiRecord> clip = recorder.Records(DDI_CMD_CLIP_PLANES);
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(clip[0].Word(12), 2u);
    // The planes start at byte 16 and take 16 bytes each, so 16 + 12 is the fourth value of the
    // first plane, -5, and 32 + 4 the second value of the second, 1.
    EXPECT_EQ(clip[0].Word(16 + 12), Bits(-5.0f));
    EXPECT_EQ(clip[0].Word(32 + 4), Bits(1.0f));
    std::vector<DdiRecord> viewport = recorder.Records(DDI_CMD_VIEWPORT);
    ASSERT_EQ(viewport.size(), 1u);
    // The viewport's values are in the order x0, y0, x1, y1 from byte 8, which puts y0 = 0.25 at
    // 12 and x1 = 0.5 at 16.
    EXPECT_EQ(viewport[0].Float(12), 0.25f);
    EXPECT_EQ(viewport[0].Float(16), 0.5f);
    EXPECT_EQ(viewport[0].Word(24), 0u);
    // The applied change word came before them all in the stream.
    ASSERT_EQ(recorder.Count(DDI_CMD_APPLY_CHANGES), 1u);
    // The single apply record carries the same word that m_pending held; the haze set inside the
    // frame causes no second one.
    EXPECT_EQ(recorder.Records(DDI_CMD_APPLY_CHANGES)[0].Word(8), 0x40042u);
}

TEST_F(GrDeviceStateTest, ConstantsAndTitle) {
    const float value[4] = {1, 2, 3, 4};
    GrDeviceSetConstant(device, 3, value);
    unsigned count = 0;
    const float* values = nullptr;
    Slots()->GrDdiGetConstants(index, &count, &values);
    // Setting constant 3 makes the count 3 + 1 = 4. The constants below it read as zero, and its
    // own four floats start at 3 * 4 = 12.
    ASSERT_EQ(count, 4u);
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(values[i], 0.0f);
    EXPECT_EQ(values[12], 1.0f);
    EXPECT_EQ(values[15], 4.0f);

    // The UTF-16 title is read back as UTF-8, with characters of two, three and four bytes; the
    // last is a surrogate pair in the source and must become one sequence.
    GrDeviceSetTitle(device, u"Vandrel \u2013 \u00c4\U0001F600");
    EXPECT_STREQ(Slots()->GrDdiGetTitle(index), "Vandrel \xE2\x80\x93 \xC3\x84\xF0\x9F\x98\x80");
    // Only the title's bit is pending, so setting the constant marked nothing here.
    EXPECT_EQ(IGrDeviceResolve(device)->m_pending, 0x10000u);
}

// A texture target keeps the device in a sub-frame; the back buffer goes out at once.
TEST_F(GrDeviceStateTest, RenderTargets) {
    HGrTexture target = GrTextureCreateRenderTarget({256, 256}, true);
    HGrTexture depth = GrTextureCreateRenderTargetEx({256, 256}, GR_FORMAT_INTZ, false);
    GrDeviceSetRenderTarget(device, target, true, depth);
    EXPECT_TRUE(IGrDeviceResolve(device)->InSubFrame());
    // The record is still queued: a texture target does not submit by itself.
    EXPECT_EQ(recorder.Count(DDI_CMD_RENDER_TARGET), 0u);
    // The device holds its targets.
    HandleClose(target);
    HandleClose(depth);
    GrDeviceSetRenderTarget(device, nullptr, true, nullptr);
    EXPECT_FALSE(IGrDeviceResolve(device)->InSubFrame());
    std::vector<DdiRecord> records = recorder.Records(DDI_CMD_RENDER_TARGET);
    // Going back to the back buffer submits the first record and then its own in the following
    // submission. 0xFFFFFFFF in words 8 and 12 stands for no texture.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].Word(8), 0xFFFFFFFFu);
    EXPECT_NE(records[0].Word(12), 0xFFFFFFFFu);
    EXPECT_EQ(records[0].Word(16), 1u);
    EXPECT_EQ(records[1].Word(8), 0xFFFFFFFFu);
    EXPECT_EQ(records[1].Word(12), 0xFFFFFFFFu);
    EXPECT_EQ(records[0].submission + 1, records[1].submission);
}

TEST_F(GrDeviceStateTest, Cursor) {
    uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, {32, 32}, 1);
    HGrTexture cursor = GrTextureCreate(image, GR_FORMAT_ARGB8888, {32, 32}, 1, GR_TEXTURE_CURSOR);
    // The id has to be read now, since the handle is closed before the records are examined.
    unsigned id = Id(cursor);
    unsigned live = CIGrTexture2dData::s_textureCount;
    GrDeviceSetCursor(device, cursor, 3, -4);
    HandleClose(cursor);
    // The count is unchanged after the close because the device holds the cursor; setting a null
    // cursor releases it and the count drops by one.
    EXPECT_EQ(CIGrTexture2dData::s_textureCount, live);
    GrDeviceSetCursor(device, nullptr, 0, 0);
    EXPECT_EQ(CIGrTexture2dData::s_textureCount, live - 1);
    GrDeviceFlush(device);
    std::vector<DdiRecord> records = recorder.Records(DDI_CMD_CURSOR);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Word(8), id);
    EXPECT_EQ(records[0].Word(12), 3u);
    // The word is unsigned, so the cast is needed to read -4 back.
    EXPECT_EQ((int32_t)records[0].Word(16), -4);
    EXPECT_EQ(records[1].Word(8), 0xFFFFFFFFu);
    MemFree(image);
}

// The back end answers through the addresses in its records.
TEST_F(GrDeviceStateTest, Questions) {
    // The record holds the address of the caller's variable, so the handler has to run before
    // GrDeviceGetWindow returns.
    recorder.On(DDI_CMD_GET_WINDOW, [](const DdiRecord& record) {
        *record.Read<DdiCmdGetWindow>().window = 0x1234;
        return DDI_RESULT_OK;
    });
    EXPECT_EQ(GrDeviceGetWindow(device), 0x1234u);

    // Without pixels the destination is cleared; with them they are converted.
    recorder.On(DDI_CMD_READ_BACK, [](const DdiRecord& record) {
        DdiCmdReadBack read = record.Read<DdiCmdReadBack>();
        read.proc(read.dest, read.format, read.size, nullptr, GR_FORMAT_ARGB8888, read.size, 0);
        return DDI_RESULT_OK;
    });
    // Three by two pixels of two bytes take 12 bytes; the 4 after them are a guard. The fill of
    // 0xAB shows both that the 12 are cleared and that nothing is written past them.
    std::vector<uint8_t> pixels(3 * 2 * 2 + 4, 0xAB);
    unsigned size[2] = {3, 2};
    EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_RGB565, size, pixels.data()));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 12), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 12, pixels.end()), std::vector<uint8_t>(4, 0xAB));
    const uint32_t backBuffer[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    recorder.On(DDI_CMD_READ_BACK, [&](const DdiRecord& record) {
        DdiCmdReadBack read = record.Read<DdiCmdReadBack>();
        unsigned destSize[2] = {3, 2}, sourceSize[2] = {2, 2};
        // The source is only 2 by 2, with rows of 2 * 4 = 8 bytes, while the destination is 3
        // wide. Pixels therefore convert one to one without scaling, and the third column has no
        // source.
        read.proc(read.dest, GR_FORMAT_RGB565, destSize, backBuffer, GR_FORMAT_ARGB8888, sourceSize, 8);
        return DDI_RESULT_OK;
    });
    std::fill(pixels.begin(), pixels.end(), 0);
    EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_RGB565, size, pixels.data()));
    // Destination rows are packed without padding: pixel (1, 1) is at byte 2 * (3 * 1 + 1) = 8.
    auto pixel = [&](unsigned x, unsigned y) { return ReadLe16(&pixels[2 * (3 * y + x)]); };
    EXPECT_EQ(pixel(0, 0), 0xF800u);
    EXPECT_EQ(pixel(1, 0), 0x07E0u);
    EXPECT_EQ(pixel(0, 1), 0x001Fu);
    EXPECT_EQ(pixel(1, 1), 0xFFFFu);
    EXPECT_EQ(pixel(2, 1), 0u);

    HGrTexture target = GrTextureCreateRenderTarget({64, 64}, false);
    // The answer holds for one command and makes the copy return false, though its record is still
    // kept.
    recorder.AnswerOnce(DDI_CMD_COPY_BACK_BUFFER, DDI_RESULT_NOT_DONE);
    EXPECT_FALSE(GrDeviceCopyBackBuffer(device, target));
    EXPECT_EQ(recorder.Records(DDI_CMD_COPY_BACK_BUFFER)[0].Word(8), Id(target));
    HandleClose(target);
    EXPECT_TRUE(GrDeviceImeCommand(device, 6, 1, 2));
    GrDeviceDisableCaps(device, 0x10);
    // No flush comes before these checks: both commands have already gone out by themselves.
    EXPECT_EQ(recorder.Records(DDI_CMD_IME)[0].Word(8), 6u);
    EXPECT_EQ(recorder.Records(DDI_CMD_DISABLE_CAPS)[0].Word(8), 0x10u);

    GrDeviceSetDebugMode(device, 2);
    EXPECT_EQ(GrDeviceGetDebugMode(device), 2u);
    EXPECT_NE(IGrDeviceResolve(device)->m_debug, nullptr);
}

// EXPECT_DEATH runs its statement in a child process, so a frame or target begun there does not
// carry over to the next check, and the parent's handles stay valid until they are closed at the
// end.
TEST(GrDeviceStateDeathTest, Misuse) {
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    struct Case {
        GrViewport viewport;
        const char* error;
    };
    // Each viewport breaks one bound and meets the others, so the message identifies the check
    // that fired.
    const Case cases[] = {
        {{-0.1f, 0, 1, 1}, "viewport.x0 >= 0"},
        {{0, -0.1f, 1, 1}, "viewport.y0 >= 0"},
        {{0.5f, 0, 0.25f, 1}, "viewport.x1 >= viewport.x0"},
        {{0, 0.5f, 1, 0.25f}, "viewport.y1 >= viewport.y0"},
        {{0, 0, 1.5f, 1}, "viewport.x1 <= 1"},
        {{0, 0, 1, 1.5f}, "viewport.y1 <= 1"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(GrDeviceSetViewport(device, c.viewport), c.error);
    // Nothing was pushed, so the stack is empty. The newline in the pattern makes it match the
    // whole asserted expression, not just its beginning.
    EXPECT_DEATH(GrDevicePopHaze(device), "Assertion: m_count\n");
    EXPECT_DEATH(GrDeviceSetTitle(device, nullptr), "Assertion: title\n");
    EXPECT_DEATH(GrDeviceSetDebugMode(device, GR_DEBUGS), "debugMode < GR_DEBUGS");
    EXPECT_DEATH(GrDeviceSetRenderTarget(device, nullptr, false, nullptr), "texture \\|\\| useDepthBuffer");
    EXPECT_DEATH(GrDeviceValidateMaterial(device, nullptr), "Assertion: materialPtr\n");
    uint8_t bits[16];
    unsigned size[2] = {2, 2};
    EXPECT_DEATH(GrDeviceReadBackBuffer(device, GR_FORMAT_DXT1, size, bits), "!\\(flags & IMG_FMT_COMPRESSED\\)");
    HGrTexture first = GrTextureCreateRenderTarget({64, 64}, true);
    HGrTexture second = GrTextureCreateRenderTarget({64, 64}, true);
    // A texture target opens a sub-frame, and a second one cannot be set until the back buffer has
    // been restored.
    EXPECT_DEATH(
        {
            GrDeviceSetRenderTarget(device, first, false, nullptr);
            GrDeviceSetRenderTarget(device, second, false, nullptr);
        },
        "!ptr->InSubFrame\\(\\)");
    // Here the clear opens the sub-frame, during which the cursor may not change.
    EXPECT_DEATH(
        {
            uint32_t color = 0;
            GrDeviceClear(device, GR_CLEAR_COLOR, &color);
            GrDeviceSetCursor(device, first, 0, 0);
        },
        "!ptr->InSubFrame\\(\\)");
    HandleClose(first);
    HandleClose(second);
    HandleClose(device);
}
