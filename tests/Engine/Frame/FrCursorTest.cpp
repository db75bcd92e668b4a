#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "Engine/Frame/InputFixture.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgFileTest.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"
#include "Support/Xvfb.h"

using namespace FrameInput;

namespace {

bool LeftColumn(unsigned x, unsigned) {
    return x == 0;
}

// A 32 x 32 picture file: opaque red but the pixels the rule makes transparent.
std::u16string WritePicture(const CTempDir& dir, const char* name, bool (*clear)(unsigned x, unsigned y) = LeftColumn) {
    img_test::CTestImage image(GR_FORMAT_ARGB8888, {32, 32}, 1);
    uint32_t* pixels = (uint32_t*)image.bits[0];
    for (unsigned i = 0; i < 32 * 32; ++i)
        pixels[i] = clear(i % 32, i / 32) ? 0 : 0xFFFF0000;
    img_test::Bytes bytes = img_test::Write(ImgTgaWrite, image);
    FILE* file = fopen(dir.File(name).c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return dir.FileW(name);
}

class FrameHardwareCursorTest : public InputFixture {
protected:
    FrameHardwareCursorTest() : InputFixture(true) {}
};

class FrameSoftwareCursorTest : public InputFixture {
protected:
    // The models drawn in the last step.
    std::vector<uint32_t> Drawn() {
        std::vector<uint32_t> models;
        for (const DdiRecord& record : m_recorder.Records(DDI_CMD_DRAW_BATCH)) {
            const uint8_t* nested = record.bytes.data() + DDI_CMD_BYTES[DDI_CMD_DRAW_BATCH];
            unsigned bytes = (unsigned)record.bytes.size() - DDI_CMD_BYTES[DDI_CMD_DRAW_BATCH];
            for (const auto& [offset, size] : DdiSplit(nested, bytes, true)) {
                if (ReadLe32(nested + offset + 4) == DDI_CMD_BATCH_DRAW_GEOSET)
                    models.push_back(ReadLe32(nested + offset + 8));
            }
        }
        ClearRecords();
        return models;
    }
};

} // namespace

// The standard cursors start as the built-in arrow, sent once with its hot spot; hidden twice and shown once it
// stays hidden, and it is sent again when it shows.
TEST_F(FrameHardwareCursorTest, TheArrowAndTheShowCounter) {
    Step();
    ASSERT_EQ(m_sent.size(), 1u);
    const std::vector<std::string> arrow = m_sent[0].rows;
    EXPECT_EQ(arrow[0], "B");
    EXPECT_EQ(arrow[11], "BWWWWWWBBBBB");
    EXPECT_EQ(arrow[14], "BWB..BWWB");
    EXPECT_EQ(arrow[20], "........BB");
    EXPECT_EQ(arrow[21], "");
    EXPECT_EQ(m_sent[0].hotX, 0);

    Inside([] {
        EXPECT_TRUE(FrameIsCursorShown());
        EXPECT_EQ(FrameShowCursor(0), 1);
        EXPECT_EQ(FrameShowCursor(0), 0);
        EXPECT_EQ(FrameShowCursor(1), 0);
        EXPECT_FALSE(FrameIsCursorShown());
    });
    Step();
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_TRUE(m_sent[1].none);
    Inside([] {
        EXPECT_EQ(FrameShowCursor(1), 0);
        EXPECT_TRUE(FrameIsCursorShown());
    });
    Step();
    ASSERT_EQ(m_sent.size(), 3u);
    EXPECT_EQ(m_sent[2].rows, arrow);
}

// A frame's own cursor shows while the mouse is over it; one without its own shows the arrow, and none the default
// standard cursor. One file loads once, whatever the case of its name.
TEST_F(FrameHardwareCursorTest, FramesShowTheirOwnCursors) {
    CTempDir dir;
    std::u16string lower = WritePicture(dir, "hand.tga");
    std::u16string upper = lower;
    for (char16_t& c : upper)
        c = (char16_t)std::towupper(c);
    FrameId a = Make("A", 0, {100, 100}, {100, 100});
    FrameId b = Make("B", 0, {250, 100}, {100, 100});
    FrameId plain = Make("plain", 0, {400, 100}, {100, 100});
    CLogCount errors(LOG_TYPE_ERROR);
    Inside([&] {
        FrameSetStandardCursorFile(2, lower.c_str(), 16, 16);
        FrameSetDefaultCursor(2);
        FrameSetCursorFile(a, upper.c_str());
        FrameSetCursor(b, 2);
    });
    Step();
    EXPECT_EQ(errors.Count(), 0u);
    const std::string red = "." + std::string(31, 'O');
    auto sent = [&] {
        m_sent.clear();
        Step();
        return m_sent.empty() ? std::string("unchanged")
                              : m_sent.back().rows[0] + " " + std::to_string(m_sent.back().hotX);
    };
    Mouse(WM_MOUSEMOVE, {150, 150});
    EXPECT_EQ(sent(), red + " 0");
    Mouse(WM_MOUSEMOVE, {300, 150});
    EXPECT_EQ(sent(), red + " 16");
    Mouse(WM_MOUSEMOVE, {450, 150});
    EXPECT_EQ(sent(), "B 0");
    Mouse(WM_MOUSEMOVE, {460, 150});
    EXPECT_EQ(sent(), "unchanged");
    Post(WM_MOUSELEAVE);
    EXPECT_EQ(sent(), red + " 16");
    Inside([&] { FrameSetDefaultCursor(0); });
    EXPECT_EQ(sent(), "B 0");
    Inside([&] { FrameSetCursorArt(plain, lower.c_str(), 3, 4); });
    EXPECT_EQ(sent(), red + " 3");
    EXPECT_EQ(m_sent.back().hotY, 4);
}

// Cursors are content: a file that cannot be had leaves the cursor as it was, with one log line however often it
// is asked for; once the file is there it is taken.
TEST_F(FrameHardwareCursorTest, AMissingFileKeepsTheCursor) {
    CTempDir dir;
    std::u16string hand = WritePicture(dir, "hand.tga");
    std::u16string later = dir.FileW("later.tga");
    FrameId frame = Make("A", 0, {100, 100}, {100, 100});
    Mouse(WM_MOUSEMOVE, {150, 150});
    Step();
    const std::vector<std::string> arrow = m_sent.back().rows;
    CLogCount errors(LOG_TYPE_ERROR);
    Inside([&] {
        FrameSetCursorArt(frame, later.c_str(), 3, 4);
        FrameSetCursorArt(frame, later.c_str(), 3, 4);
        FrameSetStandardCursorFile(0, later.c_str(), 1, 1);
    });
    m_sent.clear();
    Step();
    EXPECT_TRUE(m_sent.empty());
    EXPECT_EQ(errors.Count(), 1u);
    Inside([&] {
        FrameSetCursorArt(frame, hand.c_str(), 3, 4);
        FrameSetCursorFile(frame, later.c_str());
    });
    Step();
    ASSERT_FALSE(m_sent.empty());
    EXPECT_EQ(m_sent.back().rows[0], "." + std::string(31, 'O'));
    EXPECT_NE(m_sent.back().rows, arrow);
    EXPECT_EQ(errors.Count(), 1u);
    WritePicture(dir, "later.tga");
    Inside([&] { FrameSetCursorArt(frame, later.c_str(), 5, 6); });
    Step();
    EXPECT_EQ(m_sent.back().hotX, 5);
    EXPECT_EQ(errors.Count(), 1u);
}

// A picture given to a frame that has an art is copied whole into the art's own picture, clear pixels included, and
// the art keeps its hot spot; the cached file and the standard arrow the arts were copied from stay as they were.
TEST_F(FrameHardwareCursorTest, PicturesAreCopiedIntoTheArtsOwn) {
    CTempDir dir;
    std::u16string hand = WritePicture(dir, "hand.tga");
    std::u16string sign = WritePicture(dir, "sign.tga", [](unsigned, unsigned y) { return y >= 16; });
    FrameId refused = Make("refused", 0, {100, 100}, {100, 100});
    FrameId again = Make("again", 0, {250, 100}, {100, 100});
    FrameId own = Make("own", 0, {400, 100}, {100, 100});
    Make("plain", 0, {550, 100}, {100, 100});
    Inside([&] {
        FrameSetCursorArt(refused, hand.c_str(), 3, 4);
        FrameSetCursorFile(refused, sign.c_str());
        FrameSetCursorArt(again, hand.c_str(), 5, 6);
        FrameSetCursorFile(own, sign.c_str());
    });
    Step();
    std::vector<std::string> handRows(32, "." + std::string(31, 'O'));
    std::vector<std::string> signRows(32, "");
    std::fill_n(signRows.begin(), 16, std::string(32, 'O'));
    auto over = [&](float x) {
        m_sent.clear();
        Mouse(WM_MOUSEMOVE, {x, 150});
        Step();
        return m_sent.empty() ? SentCursor{} : m_sent.back();
    };
    SentCursor sent = over(150);
    EXPECT_EQ(sent.rows, signRows);
    EXPECT_EQ(sent.hotX, 3);
    EXPECT_EQ(sent.hotY, 4);
    sent = over(300);
    EXPECT_EQ(sent.rows, handRows);
    EXPECT_EQ(sent.hotX, 5);
    sent = over(450);
    EXPECT_EQ(sent.rows, signRows);
    EXPECT_EQ(sent.hotX, 0);
    sent = over(600);
    ASSERT_EQ(sent.rows.size(), 32u);
    EXPECT_EQ(sent.rows[0], "B");
    EXPECT_EQ(sent.rows[11], "BWWWWWWBBBBB");
    const std::vector<std::string> arrow = sent.rows;

    // The arrow copied over the refused frame's picture; the hand's cached picture took neither copy.
    Inside([&] { FrameSetCursor(refused, 0); });
    EXPECT_EQ(over(150).rows, arrow);
    EXPECT_EQ(over(300).rows, handRows);
}

// Without a hardware cursor the cursor is a model drawn over everything while the counter is 0 or more, placed so
// that the centre of the hot-spot pixel is on the mouse.
TEST_F(FrameSoftwareCursorTest, TheModelFollowsTheMouse) {
    CTempDir dir;
    std::u16string file = WritePicture(dir, "cross.tga");
    Inside([&] { FrameSetStandardCursorFile(0, file.c_str(), 8, 4); });
    Mouse(WM_MOUSEMOVE, {300, 200});
    Step();
    Drawn();
    Step();
    std::vector<uint32_t> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    const GrMatrix* world;
    GrDdiModelGetTransform(drawn[0], 0, &world);
    float s = 0;
    Inside([&] { s = 32 * FrameGetPixelSize(); });
    EXPECT_FLOAT_EQ(world->m[0][3], -(8.0f / 32 + 1.0f / 64) * s);
    EXPECT_FLOAT_EQ(world->m[1][3], -(1 - 4.0f / 32 - 1.0f / 64) * s);

    Inside([] { FrameShowCursor(0); });
    Step();
    EXPECT_TRUE(Drawn().empty());
    Inside([] { FrameShowCursor(1); });
    Step();
    EXPECT_EQ(Drawn().size(), 1u);
}

namespace {

const char16_t* s_xvfbCursorFile;

void OnXvfbCreate(const EventHdr*, const void*) {
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    if (!device) _exit(3);
    FrameInitialize(device);
    HandleClose(device);
    // Over the whole window, so that the mouse stays over it.
    FrameId frame = FrameCreate(0, 0, 0, FrameDefProc, 0, nullptr);
    FrameSetRect(frame, {0, 0}, {10000, 10000});
    FrameSetCursorArt(frame, s_xvfbCursorFile, 3, 4);
}

// The server's cursor is the frame's picture after the alpha rule of the render window, with its hot spot.
bool ServerShowsThePicture(Display* driver) {
    XSync(driver, False);
    XFixesCursorImage* image = XFixesGetCursorImage(driver);
    if (!image) return false;
    bool same = image->width == 32 && image->height == 32 && image->xhot == 3 && image->yhot == 4;
    for (unsigned i = 0; same && i < 32 * 32; ++i)
        same = (image->pixels[i] & 0xFFFFFFFF) == (i % 32 ? 0xFFFF0000u : 0u);
    XFree(image);
    return same;
}

void RunCursorUnderX11(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    Display* driver = XOpenDisplay(display.c_str());
    if (!driver) _exit(2);
    CTempDir dir;
    std::u16string file = WritePicture(dir, "hand.tga");
    s_xvfbCursorFile = file.c_str();
    EventContextCreate(OnXvfbCreate, 0, nullptr, nullptr);
    bool shown = WaitUntil([&] {
        EventScheduler(TimeGetMsReal(), TEST_WORKER);
        if (uint32_t window = WndGetLast()) XWarpPointer(driver, 0, window, 0, 0, 0, 0, 100, 100);
        return ServerShowsThePicture(driver);
    });
    if (!shown) {
        XFixesCursorImage* image = XFixesGetCursorImage(driver);
        if (image)
            fprintf(stderr, "the server shows %ux%u, hot spot %u,%u, first pixels %lx %lx\n", image->width,
                    image->height, image->xhot, image->yhot, image->pixels[0], image->pixels[1]);
    }
    _exit(shown ? 0 : 4);
}

} // namespace

// A frame's cursor art becomes the hardware cursor of an OpenGL ES device's window: the X server shows it.
TEST(FrameCursorX11, UnderXvfb) {
    XvfbRunChild("VANDREL_FRAME_CURSOR_XVFB", RunCursorUnderX11);
}
