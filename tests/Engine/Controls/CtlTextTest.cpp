/*
 * Checks the text, image-list and image controls by reading back what they draw, measure and
 * report, then checks that caller errors in the leaf controls stop the program. The fixture puts
 * the controls under one parent and logs layer builds and control notifications through a shared
 * message hook. Frame calls go through Inside, and most tests then call Step so that layout and
 * drawing catch up before Quads or the log is read. The death tests need no host: they call the
 * control procs directly with hand-made headers.
 */
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Gr/GrTexture.h"

using namespace CtlTest;

namespace {

// Owns a white material for the image tests and a log of text layer builds. The log is a member
// filled by the hook, so a test first empties it with TakeLog to keep setup traffic out of its
// expectations.
class CtlTextTest : public CtlTestHost {
protected:
    CtlTextTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            // Only bit 0x40 of the invalid mask is kept, so a line ends in 64 when that bit caused
            // the build and in 0 when it did not.
            if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && FrameHasClass(hdr->frameId, CtlTextProc))
                m_log.push_back(Name(hdr->frameId) + " build " +
                                std::to_string(((const FrameMsgBuildLayers*)data)->invalid & 0x40));
            // The message arrives at the parent, so the sender's name comes from childId and not
            // from the header. Ids below FRAME_NOTIFY_EX are left out.
            if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && ((const FrameMsgNotify*)data)->notifyId >= FRAME_NOTIFY_EX)
                m_log.push_back(Name(((const FrameMsgNotify*)data)->childId) + " notify " +
                                std::to_string(((const FrameMsgNotify*)data)->notifyId));
            return 0;
        };
        Inside([&] {
            const uint32_t white = 0xFFFFFFFF;
            m_material = GrMaterialCreateSolid(&white, 0x20003E0, 0);
        });
    }
    ~CtlTextTest() override {
        Inside([&] { HandleClose(m_material); });
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }
    // Takes the array's own count, so a terminating zero held in the array becomes part of the
    // string. That is why the expectations below compare six characters for "Plain".
    static std::u16string Read(const TArray<char16_t>& text) { return std::u16string(text.Ptr(), text.Count()); }
    Vec2 Preferred(FrameId frame, Vec2 within) {
        Vec2 size = {};
        Inside([&] { size = FrameGetPreferredSizeWithin(frame, within); });
        return size;
    }
    // An image control of 200 x 100 showing a 100 x 100 image of the whole texture.
    FrameId Image(unsigned style, Vec2 imageSize = {100, 100}) {
        CtlImgDesc desc = {m_material, {1, 1}, {0, 0}, {imageSize.x, imageSize.y}};
        return Make(m_parent, {0, 0}, {200, 100}, style, CtlImgProc, (uintptr_t)&desc);
    }
    static std::vector<float> Floats(const MathRect& rect) { return {rect.x0, rect.y0, rect.x1, rect.y1}; }
    Vec2 Query(FrameId frame, unsigned msgId, Vec2 point) {
        // Starts at (-1, -1) so that an answer of (0, 0) can be told from a message that wrote
        // nothing.
        Vec2 out = {-1, -1};
        CtlImgPointQuery query = {point.x, point.y, &out};
        Inside([&] { FrameSendMsg(frame, msgId, &query, nullptr); });
        return out;
    }

    FrameId m_parent = 0;
    HGrMaterial m_material = nullptr;
    Lines m_log;
};

TEST_F(CtlTextTest, SameValuesRebuildNothing) {
    FrameId text = Over("T", m_parent, {0, 0}, {200, 30}, CTLTEXT_STYLE_MODEL, CtlTextProc);
    Inside([&] { CtlTextSetText(text, u"Hello"); });
    Step();
    // Drops the build caused by the first text, so that the next log holds only what the colour
    // and the value bring about.
    TakeLog();
    const uint32_t color = 0xFF112233, tint = 0x80FFFFFF;
    // Two changes before one Step give a single build, with bit 0x40 (64) set.
    Inside([&] {
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
        CtlSendValue89(text, 3);
    });
    Step();
    EXPECT_EQ(TakeLog(), Lines{"T build 64"});
    // The colour and value repeat what the control already has. The tint is sent twice as well,
    // and not even its first sending may cause a layer build.
    Inside([&] {
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
        CtlSendValue89(text, 3);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_TINT, (void*)&tint, nullptr);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_TINT, (void*)&tint, nullptr);
    });
    Step();
    EXPECT_EQ(TakeLog(), Lines{});
    uint32_t read = 0;
    Inside([&] { FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &read); });
    EXPECT_EQ(read, color);
}

TEST_F(CtlTextTest, DecodedTextAndLanguageChanges) {
    FrameId coded = Over("C", m_parent, {0, 0}, {200, 30}, 0, CtlTextProc);
    FrameId plain = Over("T", m_parent, {0, 40}, {200, 30}, 0, CtlTextProc);
    TArray<char16_t> text;
    Inside([&] {
        // Its strings are not there: the decode never arrives.
        CtlTextSetCodedText(coded, TextEncodeId(5));
        CtlTextSetText(plain, u"Plain");
        CtlTextGetDecodedText(coded, &text);
        // Until the decode arrives, the decoded text is a lone terminator: one zero character, not
        // an empty array.
        EXPECT_EQ(Read(text), std::u16string(1, 0));
        // Text set as plain comes back from the coded getter unchanged, its terminator included.
        CtlTextGetCodedText(plain, &text);
        EXPECT_EQ(Read(text), std::u16string(u"Plain", 6));
    });
    Step();
    TakeLog();
    Inside([&] { FrameSetLanguage(3, 1); });
    Step();
    // The plain text stays as it was, with no decode and no rebuild; the coded one is decoded again.
    for (const std::string& line : TakeLog())
        EXPECT_EQ(line[0], 'C') << line;
    Inside([&] {
        CtlTextGetDecodedText(plain, &text);
        EXPECT_EQ(Read(text), std::u16string(u"Plain", 6));
    });
}

TEST_F(CtlTextTest, ImageListControlDrawsTheCell) {
    HFrameImageList list = nullptr;
    unsigned index = 0;
    Inside([&] {
        list = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, {16, 16});
        // This first cell is not used: the test works on a later allocation, so a control that
        // drew the first cell regardless would show the wrong texture window.
        FrameImageListAllocIndex(list);
        index = FrameImageListAllocIndex(list);
    });
    // Index -1 stands for no image: the control keeps its list but draws no quad and measures 0 x
    // 0.
    CtlImageListImage none = {list, (unsigned)-1};
    FrameId frame = Make(m_parent, {10, 10}, {32, 32}, 0, CtlImageListProc, (uintptr_t)&none);
    Step();
    EXPECT_TRUE(Quads(frame, 5).empty());
    EXPECT_EQ(Preferred(frame, {100, 100}).x, 0.0f);
    EXPECT_EQ(Preferred(frame, {100, 100}).y, 0.0f);

    Inside([&] { CtlSendValue86(frame, index); });
    Step();
    std::vector<Quad> quads = Quads(frame, 5);
    ASSERT_EQ(quads.size(), 1u);
    Vec2 texSize, texPos;
    // Only the cell's window in the texture is wanted. The returned material handle belongs to the
    // caller and is closed at once.
    Inside([&] { HandleClose(FrameImageListGetImage(list, index, &texSize, &texPos)); });
    // The 16 x 16 cell is stretched over the whole 32 x 32 control, while the preferred size below
    // stays at the cell's own 16.
    EXPECT_EQ(Floats(quads[0].rect), (std::vector<float>{0, 0, 32, 32}));
    EXPECT_EQ((std::vector<float>{quads[0].uv0.x, quads[0].uv0.y, quads[0].uv1.x, quads[0].uv1.y}),
              (std::vector<float>{texPos.x, texPos.y, texPos.x + texSize.x, texPos.y + texSize.y}));
    EXPECT_EQ(Preferred(frame, {100, 100}).x, 16.0f);
    Inside([&] {
        HFrameImageList got = nullptr;
        unsigned gotIndex = 0;
        CtlImageListGetImage(frame, &got, &gotIndex);
        EXPECT_TRUE(got); // a reference of the caller's
        EXPECT_EQ(gotIndex, index);
        HandleClose(got);
        HandleClose(list);
    });
}

TEST_F(CtlTextTest, ImageFitsOrCropsKeepingItsAspect) {
    FrameId fit = Image(CTL_IMG_STYLE_FIT);
    FrameId crop = Image(CTL_IMG_STYLE_CROP_CENTER);
    FrameId stretch = Image(0);
    Step();
    std::vector<Quad> quads = Quads(fit, 5);
    ASSERT_EQ(quads.size(), 1u);
    // Fitting takes the smaller of the scales 200/100 and 100/100, which is 1. The image stays 100
    // wide and is centred: (200 - 100) / 2 = 50 is left free on each side.
    EXPECT_EQ(Floats(quads[0].rect), (std::vector<float>{50, 0, 150, 100}));
    EXPECT_EQ((std::vector<float>{quads[0].uv0.x, quads[0].uv0.y, quads[0].uv1.x, quads[0].uv1.y}),
              (std::vector<float>{0, 0, 1, 1}));

    quads = Quads(crop, 5);
    ASSERT_EQ(quads.size(), 1u);
    // Cropping takes the larger scale, 2, so the image becomes 200 x 200 and only half its height
    // shows. A quarter is cut off at the top and at the bottom, giving v from 0.25 to 0.75.
    EXPECT_EQ(Floats(quads[0].rect), (std::vector<float>{0, 0, 200, 100}));
    EXPECT_EQ((std::vector<float>{quads[0].uv0.x, quads[0].uv0.y, quads[0].uv1.x, quads[0].uv1.y}),
              (std::vector<float>{0, 0.25f, 1, 0.75f}));
    // The whole image lies at (0, -50, 200, 150): its corners and centre map both ways.
    Vec2 low = Query(crop, CTL_IMG_MSG_IMAGE_POINT, {0, 1});
    // Image coordinates count down from the top and frame coordinates count up, so (0, 1) is the
    // low left corner and (1, 0) the high right one.
    Vec2 high = Query(crop, CTL_IMG_MSG_IMAGE_POINT, {1, 0});
    EXPECT_EQ((std::vector<float>{low.x, low.y, high.x, high.y}), (std::vector<float>{0, -50, 200, 150}));
    // The way back for the same crop: u = 100 / 200 = 0.5 and v = (150 - 100) / 200 = 0.25.
    Vec2 uv = Query(crop, CTL_IMG_MSG_NORMALISED_POINT, {100, 100});
    EXPECT_EQ((std::vector<float>{uv.x, uv.y}), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(Floats(Quads(stretch, 5).at(0).rect), (std::vector<float>{0, 0, 200, 100}));
    WriteShot("CtlImages");

    // Measured: scaled down, never up, to fit.
    FrameId wide = Image(0, {400, 200});
    // A 400 x 200 image in 100 x 100 is limited by its width, scale 0.25, giving 100 x 50. In 100
    // x 20 the height limits it, scale 0.1, giving 40 x 20.
    EXPECT_EQ((std::vector<float>{Preferred(wide, {100, 100}).x, Preferred(wide, {100, 100}).y}),
              (std::vector<float>{100, 50}));
    EXPECT_EQ((std::vector<float>{Preferred(wide, {100, 20}).x, Preferred(wide, {100, 20}).y}),
              (std::vector<float>{40, 20}));

    // A zero-width image maps every point to (0, 0).
    FrameId thin = Image(CTL_IMG_STYLE_FIT, {0, 100});
    Step();
    // Mapping back divides by the drawn width, which is 0 here, so the control has to answer
    // without that division.
    uv = Query(thin, CTL_IMG_MSG_NORMALISED_POINT, {120, 30});
    EXPECT_EQ((std::vector<float>{uv.x, uv.y}), (std::vector<float>{0, 0}));
}

// The gamepad pointer's frames are image controls once the controls started; a new image replaces the art.
TEST_F(CtlTextTest, GamepadPointerShowsItsImage) {
    FrameId pointer = 0;
    Inside([&] {
        FrameGamepadEnable();
        CtlInitialize();
        // The size given here, 40 x 40, is the size of the quad expected below.
        FrameGamepadSetCursor(u"pointer.tga", {40, 40}, {20, 20}, 14);
        pointer = FrameGetChild(IFrame::GetRoot()->msg.frameId, 0xFFFFFFFD);
        ASSERT_TRUE(pointer);
        EXPECT_TRUE(FrameHasClass(pointer, CtlImgProc));
        FrameShow(pointer, 1);
    });
    Step();
    std::vector<Quad> quads = Quads(pointer, 5);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(Floats(quads[0].rect), (std::vector<float>{0, 0, 40, 40}));
    Inside([&] {
        const uint32_t red = 0xFFFF0000;
        HGrMaterial material = GrMaterialCreateSolid(&red, 0x20003E0, 0);
        FrameGamepadImage image = {material, {1, 1}, {0, 0}, {40, 40}};
        FrameSendMsg(pointer, FRAME_GAMEPAD_MSG_SET_IMAGE, &image, nullptr);
        // The test gives up its handle before Step draws, so the pointer must hold its own
        // reference for the red to appear.
        HandleClose(material);
    });
    Step();
    quads = Quads(pointer, 5);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(SameColor(quads[0].color, 0xFFFF0000));
}

} // namespace

namespace {

// Caller errors of the leaf controls; the procs are called as the frame system calls them.
TEST(CtlLeafDeathTest, CallerErrorsAreFatal) {
    // Stands in for a control's instance. The procs find their instance through the slot the
    // header points to, so changing slot later also changes what every new header leads to.
    alignas(8) char zero[128] = {}; // an instance with nothing set
    void* slot = zero;
    auto hdr = [&slot](unsigned msgId) { return FrameMsgHdr{1, msgId, &slot, 0, 0, 0}; };
    FrameMsgHdr checked = hdr(FRAME_MSG_EX + 2);
    // EXPECT_DEATH runs the call in a child process, so the buffer here stays zeroed for the cases
    // that follow. Message FRAME_MSG_EX + 2 needs a result to write to, and null is the error.
    EXPECT_DEATH(CtlBtnProc(&checked, nullptr, nullptr), "Assertion: checked\n");
    EXPECT_DEATH(CtlBtnSetText(1, nullptr), "Assertion: text\n");
    CtlScrollRange inverted = {5, 2};
    FrameMsgHdr range = hdr(CTL_SCROLL_MSG_SET_RANGE);
    EXPECT_DEATH(CtlScrollProc(&range, &inverted, nullptr), "Assertion: range\\.max >= range\\.min\n");
    FrameMsgHdr index = hdr(CTL_IMAGE_LIST_MSG_SET_INDEX);
    // The zeroed instance has no image list, so even a plausible index such as 1 is refused.
    EXPECT_DEATH(CtlImageListProc(&index, (void*)(uintptr_t)1, nullptr), "Assertion: m_imageList\n");
    // From here on there is no instance at all, as opposed to an empty one.
    slot = nullptr;
    FrameMsgHdr image = hdr(CTL_IMG_MSG_SET_IMAGE);
    CtlImgDesc desc = {};
    EXPECT_DEATH(CtlImgProc(&image, &desc, nullptr), "Assertion: prop\n");
}

} // namespace
