/*
 * Exercises the path from an invalid layer to drawn models: a frame is created or invalidated, a
 * content pass sends it the build messages, and its handler answers by adding models to the layers
 * being rebuilt. The tests watch this from both ends, through m_onMsg, which sees messages as they
 * arrive, and through the models that the layers hold afterwards. Fades, caret blinking and the
 * modal dim advance by the seconds given to a content pass, so those tests pass exact times. Layer
 * masks have one bit for each layer, bit 0 for layer 0.
 */
#include "Engine/Frame/DrawFixture.h"
#include "Support/HeapBytes.h"
#include "Support/LogCapture.h"

namespace fr_content_test {

using namespace FrameTest;
using IFrame::Lookup;
using Lines = std::vector<std::string>;
using ModelIds = std::vector<uint32_t>;

namespace {

// The helpers read the first submodel of a layer's first model, so the layer must hold at least
// one model when Alpha or Visible is called.
class FrameContentTest : public DrawFixture {
protected:
    static const GrSubmodel& Submodel(HGrModel model) { return IGrModelResolve(model)->m_submodel[0]; }
    // The colour is ARGB with alpha in the top byte, so the shift leaves 0 to 255.
    static unsigned Alpha(FrameId frame, unsigned layer) { return Submodel(Layer(frame, layer)->Ptr()[0]).color >> 24; }
    static uint32_t Visible(FrameId frame, unsigned layer) { return Submodel(Layer(frame, layer)->Ptr()[0]).visible; }
    // The build messages the frames heard since the last call, as "frame message mask".
    static Lines Builds() {
        Lines lines;
        for (const Received& r : g_received) {
            if (r.msgId == FRAME_MSG_BUILD_CONTENT || r.msgId == FRAME_MSG_BUILD_LAYERS)
                lines.push_back(std::to_string(r.frame) +
                                (r.msgId == FRAME_MSG_BUILD_CONTENT ? " content" : " layers"));
        }
        // Clearing drops the other messages as well, so each call reports only what came after the
        // one before it. A test calls this once and ignores the result to discard the first build.
        g_received.clear();
        return lines;
    }
    // Runs a content pass without a layout pass or drawing. With 0 seconds it still builds what is
    // invalid but moves no fade or blink.
    void Update(float seconds) { FrameContentUpdate(seconds); }
};

} // namespace

// A new frame builds every layer once; later only what was invalidated is built, and moves only rebind.
TEST_F(FrameContentTest, OnlyInvalidLayersAreRebuilt) {
    FrameId f = CreateFilled(Root(), {10, 20}, {100, 50}, {0, 4});
    std::vector<FrameMsgBuildContent> contents;
    std::vector<FrameMsgBuildLayers> layers;
    // The type behind data and result depends on the message id, so each cast must stay behind its
    // own check.
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_BUILD_CONTENT) contents.push_back(*(const FrameMsgBuildContent*)data);
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) layers.push_back(*(const FrameMsgBuildLayers*)data);
        // Padding of 2 left, 3 bottom, 4 right and 5 top leaves a client area of 100 - 2 - 4 = 94
        // by 50 - 3 - 5 = 42. Seen from the client's corner, the frame runs from (-2, -3) to (98,
        // 47).
        if (hdr->msgId == FRAME_MSG_GET_PADDING) *(MathRect*)result = {2, 3, 4, 5};
        return 0u;
    };
    Render();
    ASSERT_EQ(contents.size(), 1u);
    // Client-local: the padding shows as negative left and bottom.
    const FrameMsgBuildContent& content = contents[0];
    EXPECT_EQ((std::vector<float>{content.rect.x0, content.rect.y0, content.rect.x1, content.rect.y1}),
              (std::vector<float>{-2, -3, 98, 47}));
    EXPECT_EQ(content.element, 0u);
    EXPECT_EQ(content.layer, 0u);
    EXPECT_EQ(content.data, nullptr);
    ASSERT_EQ(layers.size(), 1u);
    const FrameMsgBuildLayers& build = layers[0];
    // A new frame has every bit set, including those of layers it puts nothing in.
    EXPECT_EQ(build.invalid, 0xFFFFFFFFu);
    EXPECT_EQ((std::vector<float>{build.width, build.height, build.client.x1, build.client.y1, build.frame.x0,
                                  build.frame.y1}),
              (std::vector<float>{94, 42, 94, 42, -2, 47}));
    EXPECT_EQ(Ids(f, 0).size(), 1u);
    EXPECT_EQ(Ids(f, 4).size(), 1u);

    contents.clear();
    layers.clear();
    // 0x10 is bit 4. The content element belongs to layer 0, whose bit is clear, so no content
    // message comes and layer 0 keeps the model it had.
    FrameInvalidateLayers(f, 0x10);
    Render();
    EXPECT_TRUE(contents.empty());
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].invalid, 0x10u);
    EXPECT_EQ(Ids(f, 0).size(), 1u);
    EXPECT_EQ(Ids(f, 4).size(), 1u);

    layers.clear();
    // The size is unchanged, so the models still fit and only their place differs. The resize
    // below changes the rectangles that the models were made from, and so needs a build.
    FrameSetPosition(f, {30, 20});
    Render();
    EXPECT_TRUE(layers.empty());
    FrameSetSize(f, {80, 50});
    Render();
    EXPECT_EQ(layers.size(), 1u);
}

// Hidden frames hold no models and build when they show, descendants before the frame.
TEST_F(FrameContentTest, HiddenFramesBuildWhenTheyShow) {
    FrameId parent = CreateFilled(Root(), {0, 0}, {100, 100}, {0});
    FrameId child = CreateFilled(parent, {0, 0}, {10, 10}, {0});
    Render();
    // Throws away the messages of the first build, so that the checks below see only what hiding
    // and showing cause.
    Builds();
    FrameShow(parent, 0);
    Render();
    EXPECT_EQ(Layer(parent, 0)->Count(), 0u);
    EXPECT_EQ(Layer(child, 0)->Count(), 0u);
    EXPECT_TRUE(Builds().empty());
    FrameShow(parent, 1);
    Render();
    // The child comes first although it was created last, and within a frame the content message
    // comes before the layers message.
    EXPECT_EQ(Builds(), (Lines{std::to_string(child) + " content", std::to_string(child) + " layers",
                               std::to_string(parent) + " content", std::to_string(parent) + " layers"}));
    EXPECT_EQ(Layer(child, 0)->Count(), 1u);
}

TEST_F(FrameContentTest, AddsOutsideTheirLayerAndBadArgumentsAreFatal) {
    FrameId f = Create(Root(), {0, 0}, {100, 100});
    // Uses up the first build, in which all layers are invalid. Without it the mask would hold
    // every bit and the add to layer 5 would be allowed.
    Render();
    MathRect rect = {0, 0, 10, 10};
    struct Case {
        const char* name;
        unsigned invalid; // the layers being rebuilt when the add runs
        std::function<void()> add;
        // A regular expression matched against the failed assertion's text, which is why
        // parentheses, dots and bars are escaped in the cases.
        const char* death;
    };
    // Layer 5 fails against mask 0x1 because 1 << 5 is 0x20. Layer 10 is not in the mask either,
    // but must die with the range message, so the range has to be checked first. 48 is no power of
    // two, while 32 by 64 passes that test and fails only on its shape.
    const Case cases[] = {
        {"layer not rebuilt", 0x1,
         [&] {
             FrameAddMaterial(f, &rect, m_material, {1, 1}, {0, 0}, 5, nullptr);
         },
         "s_layerInvalid & 1 << layer"},
        {"outside a rebuild", 0,
         [&] {
             FrameAddMaterial(f, &rect, m_material, {1, 1}, {0, 0}, 0, nullptr);
         },
         "s_layerInvalid & 1 << layer"},
        {"layer past the last", 0x1,
         [&] {
             FrameAddMaterial(f, &rect, m_material, {1, 1}, {0, 0}, 10, nullptr);
         },
         "layer < FRAME_CONTENT_LAYERS"},
        {"no frame", 0x1,
         [&] {
             FrameAddMaterial(0, &rect, m_material, {1, 1}, {0, 0}, 0, nullptr);
         },
         "frameId"},
        {"art not a power of two", 0x1,
         [&] {
             FrameAddArt(f, &rect, u"a.tga", {48, 32}, {0, 0}, {1, 1}, 0, 0, 0, nullptr);
         },
         "MathIsPow2\\(artDims.x\\)"},
        {"art higher than wide", 0x1,
         [&] {
             FrameAddArt(f, &rect, u"a.tga", {32, 64}, {0, 0}, {1, 1}, 0, 0, 0, nullptr);
         },
         "artDims.x >= artDims.y"},
        {"no models", 0x1, [&] { FrameAddModels(f, 2, nullptr, 0); }, "!modelCount \\|\\| models"},
        {"no layers to invalidate", 0, [&] { FrameInvalidateLayers(f, 0); }, "flags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so the invalidation and the handler set there do
        // not reach the next case.
        EXPECT_DEATH(
            {
                if (c.invalid) {
                    FrameInvalidateLayers(f, c.invalid);
                    // The add has to run from inside the message, since the layer mask is open
                    // only while the frame is being rebuilt.
                    m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
                        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) c.add();
                        return 0u;
                    };
                    Update(0);
                } else {
                    c.add();
                }
            },
            c.death);
    }
}

TEST_F(FrameContentTest, ArtOverAnEmptyRectangleIsNoModel) {
    FrameId f = Create(Root(), {0, 0}, {100, 100});
    // Starts as something other than null, so the check for null proves that FrameAddArt wrote the
    // result.
    HGrModel out = (HGrModel)1;
    m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) {
            // x0 equals x1, so the rectangle has height but no width.
            MathRect empty = {10, 10, 10, 20};
            FrameAddArt(hdr->frameId, &empty, u"missing.tga", {64, 32}, {0, 0}, {64, 32}, 0, 0, 2, &out);
        }
        return 0u;
    };
    Render();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LayerCount(f), 0u);
}

struct FadeCase {
    const char* name;
    float opacity; // before the fade
    float duration;
    unsigned flags;
    std::vector<float> seconds;  // content passes
    std::vector<float> expected; // the own opacity after each
};
// The rate is 1 / 2 = 0.5 a second. Going on from 0.5, half a second gives 0.75 and the next
// reaches 1, where it stays. From the source, 1 second gives 0.5 and each half second adds 0.25.
// With no duration the end value is there after the first pass, even one of 0 seconds.
const FadeCase kFades[] = {
    {"goes on from the current opacity", 0.5f, 2, 0, {0.5f, 0.5f, 0.5f}, {0.75f, 1, 1}},
    {"from its source", 0.5f, 2, FRAME_FADE_FROM_SOURCE, {1, 0.5f, 0.5f}, {0.5f, 0.75f, 1}},
    {"no time", 0.25f, 0, 0, {0, 0.5f}, {1, 1}},
};

// From 0 to 1 over 2 seconds, with alpha on the frame's models all the way.
TEST_F(FrameContentTest, Fades) {
    for (const FadeCase& c : kFades) {
        SCOPED_TRACE(c.name);
        FrameId f = CreateFilled(Root(), {0, 0}, {10, 10}, {0});
        Render();
        // Must come before the fade starts, because without FRAME_FADE_FROM_SOURCE the fade begins
        // at this value and ignores the source of 0.
        FrameSetOpacity(f, c.opacity);
        FrameFadeOpacity(f, 0, 1, c.duration, c.flags);
        for (size_t i = 0; i < c.seconds.size(); ++i) {
            Update(c.seconds[i]);
            EXPECT_FLOAT_EQ(FrameGetOpacity(f), c.expected[i]);
            EXPECT_EQ(Alpha(f, 0), MathRoundUnsigned(c.expected[i] * 255));
        }
        FrameDestroy(f);
    }
}

// A fade that destroys goes one pass later; one that focuses asks for the focus as it ends.
TEST_F(FrameContentTest, FadesEndInDestructionOrFocus) {
    FrameId gone = CreateFilled(Root(), {0, 0}, {10, 10}, {0});
    FrameId focused = CreateFilled(Root(), {0, 0}, {10, 10}, {0});
    Render();
    FrameFadeOpacity(gone, 1, 0, 0, FRAME_FADE_DESTROY);
    // Two passes of 0.05f add up to exactly 0.1f, as doubling a float is exact, so this fade ends
    // in the same pass that removes the other frame.
    FrameFadeOpacity(focused, 0, 1, 0.1f, FRAME_FADE_FOCUS | FRAME_FADE_FROM_SOURCE);
    CallLogClear();
    Update(0.05f);
    EXPECT_TRUE(FrameIsValid(gone));
    // The first pass has already taken the opacity to 0, so the frame is transparent while it is
    // still valid.
    EXPECT_TRUE(Lookup(gone)->state.Test(FRAME_STATE_TRANSPARENT));
    EXPECT_EQ(FrameGetFocus(), 0u);
    Update(0.05f);
    EXPECT_FALSE(FrameIsValid(gone));
    EXPECT_EQ(FrameGetFocus(), focused);
}

// Opacity multiplies down the tree, but not into popups and overlays; alpha 0 makes a frame transparent; a frame
// with opaque content hears of its opacity instead.
TEST_F(FrameContentTest, OpacityFollowsTheTreeToPopups) {
    FrameId parent = CreateFilled(Root(), {0, 0}, {100, 100}, {0});
    FrameId child = CreateFilled(parent, {0, 0}, {10, 10}, {0});
    FrameId popup = CreateFilled(parent, {0, 0}, {10, 10}, {0}, FRAME_STYLE_TOPLEVEL);
    FrameId opaque = CreateFilled(parent, {0, 0}, {10, 10}, {0});
    FrameSetOpaqueContent(opaque, 1);
    std::vector<float> heard;
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_OPACITY) heard.push_back(*(const float*)data);
        return 0u;
    };
    Render();
    FrameSetOpacity(parent, 0.5f);
    // 0.5 x 255 = 127.5 rounds up to 128. No pass runs between the call and the check: existing
    // models change at once.
    EXPECT_EQ(Alpha(parent, 0), 128u);
    EXPECT_EQ(Alpha(child, 0), 128u);
    EXPECT_EQ(Alpha(popup, 0), 255u);
    EXPECT_EQ(Alpha(opaque, 0), 255u);
    // The handler hears all frames, so a single entry shows that only the frame with opaque
    // content was told.
    EXPECT_EQ(heard, (std::vector<float>{0.5f}));

    FrameSetOpacity(child, 0);
    EXPECT_TRUE(Lookup(child)->state.Test(FRAME_STATE_TRANSPARENT));
    EXPECT_FALSE(FrameIsVisible(child));
    // Models made now take the frame's effective opacity.
    FrameSetOpacity(child, 0.5f);
    EXPECT_FALSE(Lookup(child)->state.Test(FRAME_STATE_TRANSPARENT));
    Render();
    // 0.5 of the parent times 0.5 of the child is 0.25, and 0.25 x 255 = 63.75 rounds to 64.
    EXPECT_EQ(Alpha(child, 0), 64u);
}

TEST_F(FrameContentTest, TheModalDimFadesInOverTheScreen) {
    FrameId modal = CreateFilled(Root(), {100, 100}, {100, 100}, {0}, FRAME_STYLE_MODAL);
    FrameLayoutPass();
    Update(0.1f);
    HGrModel dim = IFrame::ContentDimModel(Lookup(modal));
    ASSERT_TRUE(dim);
    // The dim eases out to 0.2 over 0.25 seconds. After 0.1 seconds 0.6 of the time is left, so
    // the opacity is 0.2 - 0.2 x 0.36 = 0.128, an alpha of 33. At 0.25 seconds it is 0.2 x 255 =
    // 51 and stays there.
    EXPECT_EQ(Submodel(dim).color >> 24, MathRoundUnsigned((0.2f - 0.2f * 0.6f * 0.6f) * 255));
    Update(0.15f);
    EXPECT_EQ(Submodel(dim).color >> 24, 51u);
    Update(1);
    EXPECT_EQ(Submodel(dim).color >> 24, 51u);

    // The quad covers the root, drawn first in the modal frame's layer 0.
    unsigned count;
    const void* vertices;
    uint32_t fvf;
    GrDdiGeosetGetData(Submodel(dim).geosetId, &count, &vertices, &fvf);
    const float* v = (const float*)vertices;
    // v[0] and v[1] are one corner of the quad, v[15] and v[16] the opposite one.
    EXPECT_EQ((std::vector<float>{v[0], v[1], v[15], v[16]}), (std::vector<float>{0, 0, 1024, 768}));
    FrameRenderContent(0.016f);
    // The counter is read for the last frame, so the device frame has to end before the check
    // below.
    GrDeviceEndFrame(nullptr);
    IFrame::CacheFrameEnded();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_LAST_FRAME), 1u);
    std::set<uint32_t> drawn;
    // The batches are merged, so the check is on which models were drawn and not on how they were
    // grouped.
    for (const std::set<uint32_t>& batch : DrawnSets())
        drawn.insert(batch.begin(), batch.end());
    EXPECT_EQ(drawn, (std::set<uint32_t>{Id(dim), Ids(modal, 0)[0]}));
}

// Layer 7 shows only in the focus frame, and blinks there.
TEST_F(FrameContentTest, TheCaretLayerBlinksInTheFocusFrame) {
    FrameId f = CreateFilled(Root(), {0, 0}, {100, 100}, {7});
    Render();
    EXPECT_EQ(Visible(f, 7), 0u);
    FrameSetFocus(f);
    EXPECT_EQ(Visible(f, 7), 1u);
    // The running times are 0.3, 0.6, 1.1, 1.11 and 1.71 seconds. Fixed half seconds counted from
    // the focus would show the layer again at 1.0, yet it must still be hidden at 1.1 and show at
    // 1.11.
    const std::pair<float, uint32_t> steps[] = {{0.3f, 1}, {0.3f, 0}, {0.5f, 0}, {0.01f, 1}, {0.6f, 0}};
    for (const auto& [seconds, visible] : steps) {
        Update(seconds);
        EXPECT_EQ(Visible(f, 7), visible);
    }
    // Rebuilt while shown, the new models show.
    Update(0.6f);
    FrameInvalidateLayers(f, 0x80);
    Update(0);
    EXPECT_EQ(Visible(f, 7), 1u);
    FrameSetFocus(0);
    EXPECT_EQ(Visible(f, 7), 0u);
    // Without the focus, time passing must not bring the layer back.
    Update(1);
    EXPECT_EQ(Visible(f, 7), 0u);
}

TEST_F(FrameContentTest, AFrameInvalidatingItselfWhileBuiltIsLoggedAndBuiltAgain) {
    FrameId f = CreateFilled(Root(), {0, 0}, {100, 100}, {2});
    unsigned builds = 0;
    m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
        // Only the first build invalidates layer 2, bit 0x4. Doing so in every build would keep
        // the frame invalid for good. The counter comes last in the condition so that it counts
        // only this frame's layer builds.
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && hdr->frameId == f && ++builds == 1) FrameInvalidateLayers(f, 0x4);
        return 0u;
    };
    CLogCapture log;
    Render();
    EXPECT_EQ(builds, 2u);
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"1:Frame: Cyclical model invalidation detected (layers:4)"), 1);
    // The second build replaces the model of the first instead of adding to it.
    EXPECT_EQ(Layer(f, 2)->Count(), 1u);
}

TEST_F(FrameContentTest, AFrameDestroyedDuringItsOwnBuildLeavesNoModel) {
    bool destroy = false;
    // The flag is captured by reference, so setting it later changes the behaviour without a new
    // handler.
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_BUILD_CONTENT && destroy) {
            const FrameMsgBuildContent& add = *(const FrameMsgBuildContent*)data;
            FrameAddMaterial(hdr->frameId, &add.rect, m_material, {1, 1}, {0, 0}, 0, nullptr);
            // The model was added just before, so the frame ends in the middle of its build while
            // already owning one.
            FrameDestroy(hdr->frameId);
        }
        return 0u;
    };
    // Seconds apart, so that the device's frame statistics keep one second of frames.
    auto cycle = [&] {
        FrameId f = CreateFilled(Root(), {0, 0}, {100, 100}, {0, 3});
        Render(2);
        // With destroy set, the frame has already gone during the first Render.
        if (FrameIsValid(f)) FrameDestroy(f);
        Render(2);
        // Recorded commands take heap memory too and would spoil the comparison of byte counts.
        m_recorder.Clear();
    };
    // One ordinary cycle and two destroying ones run before the measurement, so that memory
    // allocated once and kept is already in the baseline.
    cycle();
    destroy = true;
    cycle();
    cycle();
    size_t before = SanitizerHeapBytes();
    g_received.clear();
    for (int i = 0; i < 3; ++i)
        cycle();
    EXPECT_EQ(SanitizerHeapBytes(), before);
    // Each frame heard no more after its end.
    Lines builds = Builds();
    // Three cycles give three content messages and no layers message, since each frame dies before
    // its layers message would be sent.
    EXPECT_EQ(builds.size(), 3u);
    for (const std::string& line : builds)
        EXPECT_NE(line.find("content"), std::string::npos);
    // The rebuild ended with the frame: adds are fatal again.
    MathRect rect = {0, 0, 1, 1};
    EXPECT_DEATH(FrameAddMaterial(Root(), &rect, m_material, {1, 1}, {0, 0}, 0, nullptr), "s_layerInvalid");
}

// Controls end their class stacks in FrameDefContentProc: an element no skin drew is a rectangle in the layer's
// colour.
TEST_F(FrameContentTest, TheDefaultContentProcDrawsLayerColours) {
    g_base[1] = {FrameDefContentProc, 0, 0};
    FrameId f = Create(Root(), {0, 0}, {100, 100});
    HGrModel out = nullptr;
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void* result) {
        // Passes the message on to the default procedure, which reaches the entry set in g_base
        // above; returning 0 here would leave the content undrawn.
        if (hdr->msgId == FRAME_MSG_BUILD_CONTENT) return FrameDefProc(hdr, data, result);
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) {
            MathRect rect = {0, 0, 10, 10};
            FrameBuildContent(hdr->frameId, 7, 0, &rect, 8, &out);
        }
        return 0u;
    };
    Render();
    EXPECT_EQ(Texel(Layer(f, 0)->Ptr()[0], {4, 4}, 1, 1), 0xFF000000u);
    ASSERT_TRUE(out);
    // The handle given back and the one in layer 8 stand for the same model.
    EXPECT_EQ(Ids(f, 8), ModelIds{Id(out)});
    // Layer 8 is black at alpha 0x20, where layer 0 above is opaque black.
    EXPECT_EQ(Texel(out, {4, 4}, 1, 1), 0x20000000u);
    // The caller owns the handle it got through out, besides the one the layer holds.
    HandleClose(out);
    // An element in a layer past the last.
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_BUILD_CONTENT) return FrameDefProc(hdr, data, result);
        MathRect rect = {0, 0, 10, 10};
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) FrameBuildContent(hdr->frameId, 7, 0, &rect, 10, nullptr);
        return 0u;
    };
    FrameInvalidate(f);
    EXPECT_DEATH(Update(0), "add.layer < arrsize\\(s_layerColor\\)");
    // The pass ran only in the child process, so here the frame is still invalid and its handler
    // would still be fatal. Destroying it keeps a later pass from building it.
    FrameDestroy(f);
}

} // namespace fr_content_test
