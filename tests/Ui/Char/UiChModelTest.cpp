// The character figure: its fade and animation clock, the random restart point, starter items refused for chapters
// and professions the tables lack, and the reference count that keeps it alive.
#include "Ui/Char/UiChModel.h"

#include <algorithm>
#include <cmath>

#include "Engine/Model/ModelFixtureWriter.h"
#include "Ui/Harness/UiHarness.h"

namespace ui_ch_model_test {

constexpr uint32_t FIGURE_FILE = 0x2AC80;
constexpr uint32_t GROUP_IDLE = 0x8985FC38;
constexpr float SEQUENCE_SECONDS = 2; // 200000 ticks

// The figure's composite lends a model file of one idle sequence in place of composite content.
HModel LentFigure(uint32_t, uint32_t, uint32_t, float* scale) {
    *scale = 1;
    return ModelCreate(ModelFixtureWriter::Name(FIGURE_FILE).c_str(), {0, 0, 0}, 0, nullptr);
}

class UiChModelTest : public UiHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        Inside([&] {
            FixtureModel model;
            model.skeleton.sequences.clear();
            FixtureSequence idle;
            idle.id = GROUP_IDLE;
            idle.end = (int32_t)(SEQUENCE_SECONDS * 100000);
            model.skeleton.sequences.push_back(idle);
            HFile file = FileOpenArchive(nullptr, FIGURE_FILE, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
            FixtureBytes bytes = FixtureExpandedMain(model);
            FileWrite(file, bytes.data(), (unsigned)bytes.size());
            HandleClose(file);
            CompositeSetModelSourceForTest(LentFigure);
            m_figure = new (__FILE__, __LINE__) UiChModel;
            m_figure->AddRef();
            m_figure->SetAppearance(0);
        });
        LogLines();
    }
    void TearDown() override {
        Inside([&] {
            m_figure->Release();
            CompositeSetModelSourceForTest(nullptr);
        });
    }
    // Advances the figure; the count of models it lists.
    unsigned Update(float seconds) {
        unsigned listed = 0;
        Inside([&] {
            TArray<HGrModel> models;
            m_figure->Update(seconds, &models);
            listed = models.Count();
        });
        return listed;
    }

    UiChModel* m_figure = nullptr;
};

TEST_F(UiChModelTest, HiddenFigureKeepsItsClockAndListsNothing) {
    EXPECT_GT(Update(0.25f), 0u);
    Inside([&] { m_figure->SetTargetOpacity(0); });
    EXPECT_EQ(Update(0.125f), 1u); // half way down: still drawn
    EXPECT_EQ(Update(0.5f), 0u);
    EXPECT_EQ(Update(0.5f), 0u);
    EXPECT_FLOAT_EQ(m_figure->GetAnimationTime(), 1.375f);
}

// The restart point is a whole percent of the sequence, within its first half.
TEST_F(UiChModelTest, RestartJumpsIntoTheFirstHalf) {
    for (int i = 0; i < 20; ++i) {
        Inside([&] { m_figure->RestartAnimation(); });
        Update(0.01f);
        float percent = m_figure->GetAnimationTime() / SEQUENCE_SECONDS * 100;
        EXPECT_NEAR(percent, std::round(percent), 1e-3);
        EXPECT_LT(percent, 50);
        EXPECT_GE(percent, 0);
    }
}

TEST_F(UiChModelTest, StarterItemsOutsideTheTablesAreLoggedNotFatal) {
    struct Case {
        unsigned chapter;
        uint32_t appearance;
    };
    const Case cases[] = {{0, 0}, {6, 0}, {15, 0}, {1, 11u << 20}};
    for (const Case& c : cases) {
        Inside([&] {
            m_figure->SetAppearance(c.appearance);
            m_figure->SetStarterItems(c.chapter, 9);
        });
        std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("no starter items") != line.npos; }),
                  1)
            << "chapter " << c.chapter;
    }
}

using UiChModelDeathTest = UiChModelTest;

TEST_F(UiChModelDeathTest, DestroyingAReferencedFigureIsFatal) {
    EXPECT_DEATH(Inside([&] { delete m_figure; }), "!m_refCount");
}

} // namespace ui_ch_model_test
