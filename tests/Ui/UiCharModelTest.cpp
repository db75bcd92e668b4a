// Character figures: the composite's slots and the stance a model starts for the hands' items, the items sent by
// the game server through the real connection and the stances read from a model file's sequence groups; the
// shared lights as a model of the figures sees them.
#include "Ui/UiCharModel.h"

#include <algorithm>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterial.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace ui_char_model_test {

constexpr uint32_t BOW = 20, SWORD = 21, SHIELD = 22, AXE_2H = 23, ARMOR = 24, CHEST = 25;
constexpr unsigned TYPE_BOW = 5, TYPE_SWORD = 2, TYPE_SHIELD = 24, TYPE_ARMOR = 7;
constexpr uint32_t TWO_HANDED = 0x200000;
constexpr uint32_t MISSING = 99; // no server sent it
constexpr uint32_t GROUP_B = 0x8985FC26, GROUP_S = 0x8985FC36, GROUP_U = 0x8985FC38, GROUP_W = 0x8985FC39;
constexpr uint32_t GROUP_NONE = 0x33E46F23, GROUP_OTHER = 0x1234;
constexpr uint32_t MODEL_FILE = 0x2AC58;

class UiCharModelTest : public WindowProbe {
protected:
    void SetUp() override {
        std::vector<PeerStep> items = {
            m_world.Item(BOW, TYPE_BOW),       m_world.Item(SWORD, TYPE_SWORD),
            m_world.Item(SHIELD, TYPE_SHIELD), m_world.Item(AXE_2H, TYPE_SWORD, TWO_HANDED),
            m_world.Item(ARMOR, TYPE_ARMOR),   m_world.Item(CHEST, TYPE_ARMOR),
        };
        ASSERT_TRUE(m_world.Start({{items, {}}})) << m_world.Error();
        Inside([&] { m_composite = CompositeCreatePlayer(0, 0, 0, {0, 0, 0}, nullptr, nullptr); });
    }
    void TearDown() override {
        Inside([&] {
            if (m_model) HandleClose(m_model);
            HandleClose(m_composite);
        });
        EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
    }

    // A figure whose sequences are of these groups, in the file's order (by group); each in a file of its own.
    void Figure(std::vector<uint32_t> groups) {
        std::sort(groups.begin(), groups.end());
        FixtureModel model;
        model.skeleton.sequences.clear();
        for (uint32_t group : groups) {
            FixtureSequence sequence;
            sequence.id = group;
            model.skeleton.sequences.push_back(sequence);
        }
        Inside([&] {
            if (m_model) HandleClose(m_model);
            uint32_t fileId = MODEL_FILE + m_figures++;
            HFile file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
            FixtureBytes bytes = FixtureExpandedMain(model);
            FileWrite(file, bytes.data(), (unsigned)bytes.size());
            HandleClose(file);
            m_model = ModelCreate(ModelFixtureWriter::Name(fileId).c_str(), {0, 0, 0}, 0, nullptr);
        });
    }
    // The group of the stance started and its sequence flags; the group 0 before any.
    std::pair<uint32_t, uint32_t> Stance() {
        std::pair<uint32_t, uint32_t> stance;
        Inside([&] {
            const ModelPlayState& play = IModel::Resolve(m_model)->m_primary;
            stance = {play.sequence ? play.sequence->id : 0, play.flags};
        });
        return stance;
    }
    void Apply(const std::vector<uint32_t>& items, unsigned index, unsigned flags = 0, const uint32_t* dyes = nullptr) {
        uint32_t all[UI_CHAR_MODEL_ITEMS] = {};
        for (size_t i = 0; i < items.size(); ++i)
            all[i] = items[i];
        Inside([&] { UiCharModelApplyEquipment(m_composite, m_model, all, dyes, index, flags); });
    }
    uint32_t Slot(unsigned slot) {
        uint32_t item = 0;
        Inside([&] { item = CompositeGetSlotItem(m_composite, slot); });
        return item;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    HComposite m_composite = nullptr;
    HModel m_model = nullptr;
    unsigned m_figures = 0;
};

// The first group of the item kind's letters that the figure has; the main hand's stance wins.
TEST_F(UiCharModelTest, StanceByHands) {
    Figure({GROUP_OTHER, GROUP_W, GROUP_S, GROUP_U});
    Apply({BOW}, 0);
    EXPECT_EQ(Stance(), std::make_pair(GROUP_S, 16u)); // "bswuhcr": no b, then s
    Apply({SWORD}, 0, UI_CHAR_MODEL_STANCE_18);
    EXPECT_EQ(Stance(), std::make_pair(GROUP_W, 18u)); // "wstuhcr"
    Apply({0, SHIELD}, 1);
    EXPECT_EQ(Stance(), std::make_pair(GROUP_S, 16u)); // "stuhbcr"
    Apply({BOW, SHIELD}, 1);
    EXPECT_EQ(Stance(), std::make_pair(GROUP_S, 16u));
    EXPECT_EQ(Slot(0), BOW);
    EXPECT_EQ(Slot(1), SHIELD);
    Apply({MISSING}, 0); // an item no server sent is no item: "usthbcr"
    EXPECT_EQ(Stance(), std::make_pair(GROUP_U, 16u));
    EXPECT_EQ(Slot(0), 0u);
}

TEST_F(UiCharModelTest, StanceFallsBack) {
    Figure({GROUP_OTHER, GROUP_B, GROUP_NONE});
    Apply({SHIELD}, 0); // no letter of "stuhbcr" but b
    EXPECT_EQ(Stance().first, GROUP_B);
    Figure({GROUP_OTHER, GROUP_NONE});
    Apply({SWORD}, 0);
    EXPECT_EQ(Stance().first, GROUP_NONE);
    Figure({GROUP_OTHER, GROUP_OTHER + 1});
    Apply({SWORD}, 0);
    EXPECT_EQ(Stance().first, GROUP_OTHER); // sequence 0
}

TEST_F(UiCharModelTest, TwoHandedAndHiddenSlots) {
    Figure({GROUP_S, GROUP_W});
    const uint32_t dyes[UI_CHAR_MODEL_ITEMS] = {3, 4, 0, 0, 5};
    Apply({AXE_2H, SHIELD}, 1, 0, dyes);
    EXPECT_EQ(Slot(0), AXE_2H);
    EXPECT_EQ(Slot(1), 0u);
    EXPECT_EQ(Stance().first, GROUP_W);
    Apply({0, 0, 0, 0, ARMOR}, 4, 0, dyes);
    EXPECT_EQ(Slot(4), ARMOR);
    Apply({0, 0, 0, 0, ARMOR}, 4, UI_CHAR_MODEL_HIDE_4);
    EXPECT_EQ(Slot(4), 0u);
    Apply({0, 0, 0, 0, 0, 0, 0, CHEST}, 7, UI_CHAR_MODEL_HIDE_4);
    EXPECT_EQ(Slot(7), CHEST);
    Apply({0, 0, 0, 0, 0, 0, 0, CHEST}, 7, UI_CHAR_MODEL_HIDE_7);
    EXPECT_EQ(Slot(7), 0u);
}

// The figures' lights as a model put into their zone sees them: colour and second colour per light.
class UiCharLightsTest : public GmCtlTest::GmCtlHost {
protected:
    UiCharLightsTest() {
        Inside([&] {
            const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
            const uint16_t indices[3] = {0, 1, 2};
            HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices, 0);
            const uint32_t white = 0xFFFFFFFF;
            HGrMaterial material = GrMaterialCreateColor(&white);
            m_model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
            HandleClose(geoset);
            HandleClose(material);
        });
    }
    ~UiCharLightsTest() override {
        Inside([&] { HandleClose(m_model); });
    }
    // Per light: red of the colour and of the second colour.
    std::vector<std::pair<float, float>> Lights() {
        std::vector<std::pair<float, float>> lights;
        Inside([&] {
            CIGrLightZone* zone = IGrModelResolve(m_model)->m_lightZone;
            if (!zone) return;
            for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light))
                lights.push_back({light->m_color[0], light->m_color2[0]});
        });
        return lights;
    }

    HGrModel m_model = nullptr;
};

TEST_F(UiCharLightsTest, SharedAndScaledByMaterialMode) {
    Inside([&] {
        UiCharModelAcquireLights();
        UiCharModelAcquireLights();
        UiCharModelApplyLights(1, &m_model);
        UiCharModelReleaseLights();
    });
    std::vector<std::pair<float, float>> full = Lights();
    ASSERT_EQ(full.size(), 2u);
    EXPECT_GT(std::max(full[0].second, full[1].second), 0); // the second light's second colour is black
    Inside([&] { UiCharModelReleaseLights(); });
    EXPECT_TRUE(Lights().empty());
    Inside([&] {
        ModelSetMaterialMode(1);
        UiCharModelAcquireLights();
        UiCharModelApplyLights(1, &m_model);
        ModelSetMaterialMode(0);
    });
    std::vector<std::pair<float, float>> half = Lights();
    ASSERT_EQ(half.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(half[i].first * 2, full[i].first);
        EXPECT_FLOAT_EQ(half[i].second * 2, full[i].second);
    }
    Inside([&] { UiCharModelReleaseLights(); });
}

using UiCharLightsDeathTest = UiCharLightsTest;

TEST_F(UiCharLightsDeathTest, UnbalancedUse) {
    EXPECT_DEATH(Inside([&] { UiCharModelReleaseLights(); }), "s_charLightRefCount");
}

} // namespace ui_char_model_test
