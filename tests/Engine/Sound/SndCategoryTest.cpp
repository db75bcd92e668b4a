#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Engine/Sound/SndFixture.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

using namespace ISnd;

namespace {

class SndCategoryTest : public SndTest {
protected:
    // Loads an init file of the given text.
    void Load(const char* text) {
        std::ofstream(m_dir.File("Categories.ini")) << text;
        SndLoadCategories(m_dir.FileW("Categories.ini").c_str());
    }
    static Category* Named(const char16_t* name) { return s_snd.categories.table.Find(CategoryKey(name)); }

    CTempDir m_dir;
};

} // namespace

// Lower-case letters are the digits of the key; every other byte, an upper-case letter among them, adds nothing,
// so names that differ only by such bytes at their end share a key.
TEST(SndCategory, Keys) {
    EXPECT_EQ(CategoryKey(u"music"), SND_CATEGORY_MUSIC);
    EXPECT_EQ(CategoryKey(u"default"), SND_CATEGORY_DEFAULT);
    const char16_t* kSame[][2] = {
        {u"foot", u"foot1"},
        {u"foot", u"footX"},
        {u"foot", u"foot__"},
        {u"voicesA", u"voices"},
    };
    for (const auto& pair : kSame)
        EXPECT_EQ(CategoryKey(pair[0]), CategoryKey(pair[1]));
    EXPECT_NE(CategoryKey(u"music"), CategoryKey(u"Music"));
    EXPECT_NE(CategoryKey(u"ab"), CategoryKey(u"ba"));
}

// Each section is a category with its values, or the defaults of missing keys; a name over seven characters is
// skipped with an error.
TEST_F(SndCategoryTest, SectionsBecomeCategories) {
    CLogCapture log;
    Load("[sfx]\nVolume=-200\nEffects=-500\nMinSounds=2\nMaxSounds=10\nSoundType=1\n3DMode=2\n"
         "[plain]\n"
         "[quiet]\nMute=1\n"
         "[ninechars]\nVolume=-1\n");
    EXPECT_EQ(log.Lines(),
              std::vector<std::u16string>{u"2:Sound: Category name 'ninechars' is longer than seven characters"});
    EXPECT_FALSE(s_snd.categories.noCategories);
    Category* sfx = Named(u"sfx");
    ASSERT_TRUE(sfx);
    EXPECT_EQ(std::vector<int>({sfx->volume, sfx->effects, sfx->minSounds, sfx->maxSounds, sfx->currentMax,
                                sfx->soundType, sfx->mode3d}),
              std::vector<int>({-200, -500, 2, 10, 10, 1, 2}));
    EXPECT_STREQ(sfx->name, "sfx");
    Category* plain = Named(u"plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::vector<int>({plain->volume, plain->effects, plain->minSounds, plain->maxSounds, plain->currentMax,
                                plain->solo, plain->mute}),
              std::vector<int>({0, -10000, 4, 8, 8, 0, 0}));
    EXPECT_EQ(Named(u"quiet")->currentMax, 0);
    EXPECT_FALSE(Named(u"ninechars"));
    // A key no section gave takes the default category, made with nothing in it.
    Category* fallback = CategoryFind(0x12345678);
    EXPECT_EQ(fallback->key, SND_CATEGORY_DEFAULT);
    EXPECT_EQ(fallback->maxSounds, 0);
    EXPECT_EQ(CategoryFind(CategoryKey(u"sfx")), sfx);
}

// With Solo on one category, every other one gets no voices.
TEST_F(SndCategoryTest, SoloSilencesTheOthers) {
    Load("[first]\nMaxSounds=6\n[solo]\nSolo=1\nMaxSounds=5\n[last]\nMaxSounds=7\n");
    EXPECT_EQ(Named(u"first")->currentMax, 0);
    EXPECT_EQ(Named(u"solo")->currentMax, 5);
    EXPECT_EQ(Named(u"last")->currentMax, 0);
}

// The voice budget scale moves the maximum between minimum and maximum, by more than one voice only.
TEST_F(SndCategoryTest, ScaleMovesTheMaximum) {
    Load("[sfx]\nMinSounds=2\nMaxSounds=10\n");
    Category* sfx = Named(u"sfx");
    const float kScales[] = {0.5f, 0.6f, 0.7f, 0.6f, 0.0f};
    const int kMax[] = {6, 6, 8, 8, 2};
    for (int i = 0; i < 5; ++i) {
        s_snd.voiceScale = kScales[i];
        CategoriesUpdateMax();
        EXPECT_EQ(sfx->currentMax, kMax[i]) << kScales[i];
    }
}

// Without a category file, categories come with voices of their own.
TEST_F(SndCategoryTest, MissingFile) {
    CLogCapture log;
    SndLoadCategories(m_dir.FileW("missing.ini").c_str());
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"2:Sound: Failed to load category init file " + m_dir.FileW("missing.ini"));
    EXPECT_TRUE(s_snd.categories.noCategories);
    Category* fallback = CategoryFind(CategoryKey(u"sfx"));
    EXPECT_EQ(std::vector<int>({fallback->minSounds, fallback->maxSounds, fallback->currentMax}),
              std::vector<int>({4, 12, 8}));
    SndLoadCategories(u"");
    EXPECT_TRUE(s_snd.categories.noCategories);
}
