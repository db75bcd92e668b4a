// The model view on real models from fixture files: its light, the model it shows, and what a render does on the
// recording device; the drag model's reference and content.
#include "Engine/Controls/Ctl3dModel.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Gr/DdiRecord.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Engine/Model/ModelLocal.h"

using namespace CtlTest;

namespace {

constexpr uint32_t kModelA = 0x3A001;
constexpr uint32_t kModelB = 0x3A002;

class Ctl3dModelTest : public CtlTestHost {
protected:
    Ctl3dModelTest() {
        for (uint32_t id : {kModelA, kModelB}) {
            FixtureModel model;
            model.texPaths = {u"t0.dds"}; // missing: the placeholder texture
            model.geometry.layered = {FixtureLayeredMtl{}};
            model.geometry.geosets = {FixtureFlatSquare()};
            m_writer.WriteExpanded(id, model);
        }
        // Render passes reach frames that clip their children.
        m_view = Make(Root(), {100, 100}, {200, 200}, FRAME_STYLE_CLIP_CHILDREN, Ctl3dModelProc);
        Inside([&] {
            Ctl3dModelSetCamera(m_view, {0, -300, -100});
            Ctl3dModelSetTarget(m_view, {0, 0, 0});
        });
    }
    void SetModel(uint32_t fileId) {
        Inside([&] { Ctl3dModelSetModel(m_view, ModelFixtureWriter::Name(fileId).c_str()); });
    }
    void SetLight(float intensity, float dualIntensity) {
        const uint8_t white[3] = {255, 255, 255};
        Inside([&] { Ctl3dModelSetLight(m_view, {0, 0.6f, 0.8f}, white, intensity, white, dualIntensity); });
    }
    unsigned LiveModels() {
        unsigned live = 0;
        Inside([&] { live = IModel::s_model.liveCount; });
        return live;
    }
    std::vector<uint32_t> Clears() {
        std::vector<uint32_t> flags;
        for (const DdiRecord& record : m_recorder.Records(DDI_CMD_CLEAR))
            flags.push_back(record.Read<DdiCmdClear>().flags);
        return flags;
    }

    ModelFixtureWriter m_writer;
    FrameId m_view = 0;
};

TEST_F(Ctl3dModelTest, ANewModelReplacesTheOldAndRendersUnderItsOwnLight) {
    unsigned before = LiveModels();
    SetModel(kModelA);
    EXPECT_EQ(LiveModels(), before + 1);
    SetModel(kModelB); // the first is released
    EXPECT_EQ(LiveModels(), before + 1);
    SetLight(1, 0.5f);
    GrMatrix projection = {}, view = {};
    Inside([&] {
        projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
        view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    });
    m_recorder.Clear();
    Step();
    Step();
    // Each render clears the depth buffer alone and draws the model; the camera stacks are back as they were.
    std::vector<uint32_t> clears = Clears();
    EXPECT_EQ(std::count(clears.begin(), clears.end(), 2u), 2);
    // After the clear the haze is none while the model draws, then the haze comes back.
    const std::vector<DdiRecord>& records = m_recorder.Records();
    auto clear = std::find_if(records.begin(), records.end(), [](const DdiRecord& record) {
        return record.cmd == DDI_CMD_CLEAR && record.Read<DdiCmdClear>().flags == 2;
    });
    ASSERT_LT(clear + 4, records.end());
    std::vector<unsigned> next = {clear[1].cmd, clear[2].cmd, clear[3].cmd, clear[4].cmd};
    EXPECT_EQ(next, (std::vector<unsigned>{DDI_CMD_HAZE, DDI_CMD_HAZE_FADE, DDI_CMD_DRAW_BATCH, DDI_CMD_HAZE}));
    DdiCmdHaze haze = clear[1].Read<DdiCmdHaze>();
    EXPECT_EQ((std::vector<float>{(float)haze.color, haze.start, haze.end}), (std::vector<float>{0, 0, 0}));
    DdiCmdHazeFade fade = clear[2].Read<DdiCmdHazeFade>();
    EXPECT_EQ((std::vector<float>{fade.start, fade.end}), (std::vector<float>{0, 0}));
    Inside([&] {
        EXPECT_EQ(memcmp(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), &projection, sizeof projection), 0);
        EXPECT_EQ(memcmp(GrTransformGetMatrix(GR_TRANSFORM_VIEW), &view, sizeof view), 0);
    });
    WriteShot("Ctl3dModelView");
    // Hidden, the view renders nothing.
    Inside([&] { FrameShow(m_view, 0); });
    Step();
    m_recorder.Clear();
    Step();
    EXPECT_EQ(std::count(Clears().begin(), Clears().end(), 2u), 0);
    Inside([&] { FrameDestroy(m_view); });
    Step();
    EXPECT_EQ(LiveModels(), before);
}

using Ctl3dModelDeathTest = Ctl3dModelTest;

TEST_F(Ctl3dModelDeathTest, RenderingWithoutALightIsFatal) {
    SetModel(kModelA);
    SetLight(0, 0); // no light at all
    EXPECT_DEATH(Step(), "m_light");
}

TEST_F(Ctl3dModelTest, DragModelKeepsItsOwnReferenceAndIgnoresTheMouse) {
    Inside([&] { FrameDestroy(m_view); }); // it has nothing to show
    HGrModel quad = nullptr;
    Inside([&] {
        const float vertices[4][5] = {{0, 0, 0, 0, 1}, {0, 32, 0, 0, 0}, {32, 0, 0, 1, 1}, {32, 32, 0, 1, 0}};
        const uint16_t indices[6] = {0, 1, 3, 0, 3, 2};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
        const uint32_t white = 0xFFFFFFFF;
        HGrMaterial material = GrMaterialCreateSolid(&white, 0x20003E0, 0);
        quad = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        HandleClose(geoset);
        HandleClose(material);
    });
    FrameId drag = Make(Root(), {400, 100}, {64, 64}, 0, CtlDragModelProc, (uintptr_t)&quad);
    Inside([&] { HandleClose(quad); }); // the control keeps its own
    Step();
    auto shown = [&] {
        unsigned count = 0;
        Inside([&] {
            const auto& layers = IFrame::Lookup(drag)->content.layers;
            count = layers.Count() > 4 ? layers[4].Count() : 0;
            EXPECT_EQ(IFrame::MouseFlags(IFrame::Lookup(drag)), 0u);
        });
        return count;
    };
    EXPECT_EQ(shown(), 1u);
    HGrModel none = nullptr;
    Inside([&] { FrameSendMsg(drag, CTL_DRAG_MODEL_MSG_SET, &none, nullptr); });
    Step();
    EXPECT_EQ(shown(), 0u); // no model: nothing drawn, and still no mouse
}

} // namespace
