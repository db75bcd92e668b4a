/*
 * Checks which model files a preload takes up and which preload records outlive a trim, with a
 * hook deciding when a read counts as finished. The fixture installs the hook at set-up and, at
 * tear-down, resets the two statics it reads, because they outlive each test. ModelPreload makes
 * or refreshes a record, and ModelAdvanceTime runs the pass that trims and finishes them.
 */
#include "Engine/Model/ModelInstanceTest.h"

namespace ModelPreloadTests {

constexpr uint32_t BASE_ID = 0x2AC58;

// The one file whose read has not finished.
bool s_holdAll;
HFile s_held;
bool ReadyUnlessHeld(HFile file) {
    return !s_holdAll && file != s_held;
}

class ModelPreloadTest : public ModelInstanceTest {
protected:
    void SetUp() override {
        ModelInstanceTest::SetUp();
        IModel::s_model.preloadReadyForTest = ReadyUnlessHeld;
    }
    void TearDown() override {
        IModel::PreloadReleaseAll();
        IModel::s_model.preloadReadyForTest = nullptr;
        s_holdAll = false;
        s_held = nullptr;
        ModelInstanceTest::TearDown();
    }

    static std::u16string Name(unsigned index) { return ModelFixtureWriter::Name(BASE_ID + index); }
    static bool Alive(unsigned index) { return IModel::s_model.preloads.Find(BASE_ID + index) != nullptr; }
};

TEST_F(ModelPreloadTest, OnlyArchiveFilesNotYetHeldArePreloaded) {
    std::u16string loose = m_writer.WriteLoose("loose.mdl", FixtureExpandedMain(DrawnModel()));
    // A result of 1 means there is nothing to wait for; none of the three files leaves a preload
    // record, as the count of 0 below shows.
    EXPECT_EQ(ModelPreload(loose.c_str()), 1);
    EXPECT_EQ(ModelPreload(Name(0).c_str()), 1); // no expanded stream
    m_writer.WriteExpanded(BASE_ID + 1, DrawnModel());
    HModel held = ModelCreate(Name(1).c_str(), {0, 0, 0}, 0, nullptr);
    EXPECT_EQ(ModelPreload(Name(1).c_str()), 1);
    EXPECT_EQ(IModel::s_model.preloadCount, 0u);
    HandleClose(held);
}

// 41 records: the pending oldest one stays, and of the finished ones the 31 asked for most recently.
TEST_F(ModelPreloadTest, TheTrimKeepsTheNewestFinishedAndEveryPendingRecord) {
    for (unsigned i = 0; i <= 40; ++i)
        m_writer.WriteExpanded(BASE_ID + i, DrawnModel());
    // Record 0 must exist before its file handle is known, so every read is held for the first
    // call, and the hold then narrows to that one handle.
    s_holdAll = true;
    EXPECT_EQ(ModelPreload(Name(0).c_str()), 0);
    s_held = IModel::s_model.preloads.Find(BASE_ID)->file;
    s_holdAll = false;
    EXPECT_EQ(ModelPreload(Name(0).c_str()), 0);
    for (unsigned i = 1; i <= 40; ++i)
        EXPECT_EQ(ModelPreload(Name(i).c_str()), 1);
    EXPECT_EQ(ModelPreload(Name(1).c_str()), 1); // now the newest
    EXPECT_EQ(IModel::s_model.preloadCount, 41u);

    ModelAdvanceTime(0);
    // Of 41 records the nine from 2 to 10 go, which leaves pending record 0, refreshed record 1
    // and the thirty from 11 to 40.
    EXPECT_EQ(IModel::s_model.preloadCount, 32u);
    EXPECT_TRUE(Alive(0));
    EXPECT_TRUE(Alive(1));
    for (unsigned i = 2; i <= 10; ++i)
        EXPECT_FALSE(Alive(i)) << i;
    for (unsigned i = 11; i <= 40; ++i)
        EXPECT_TRUE(Alive(i)) << i;

    // Its read done, the pending record finishes at the next pass.
    s_held = nullptr;
    ModelAdvanceTime(0);
    EXPECT_NE(IModel::s_model.preloads.Find(BASE_ID)->model, nullptr);
    EXPECT_EQ(ModelPreload(Name(0).c_str()), 1);
}

} // namespace ModelPreloadTests
