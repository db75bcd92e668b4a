#include "Engine/Model/ModelCombineLocal.h"
#include "Engine/Model/ModelTest.h"

namespace ModelCombineMtlTests {

// A file of one layered material whose layers name the textures given (each its own path).
FixtureModel OneMaterial(const std::vector<std::u16string>& textures, uint8_t blit = 0) {
    FixtureModel model;
    model.texPaths = textures;
    model.geometry.blitSlotFlag = blit ? 1 : 0;
    FixtureLayeredMtl mtl;
    mtl.shaders.clear();
    for (size_t i = 0; i < textures.size(); ++i) {
        FixtureShader shader;
        shader.path = (uint8_t)i;
        shader.blit = blit;
        mtl.shaders.push_back(shader);
    }
    model.geometry.layered = {mtl};
    model.geometry.geosets = {FixtureFan(1)};
    return model;
}

class ModelCombineMtlTest : public ModelFileTest {
protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        ModelComboSetInit(&m_set);
    }
    void TearDown() override {
        ModelComboSetFree(&m_set);
        ModelFileTest::TearDown();
    }

    // The file written loose under the name and loaded.
    const ModelGeometry* Load(const char* name, const FixtureModel& model) {
        m_names.push_back(m_writer.WriteLoose(name, FixtureExpandedMain(model)));
        ModelGeometry* geometry;
        ModelFileLoad(m_names.back().c_str(), &geometry, nullptr, nullptr);
        EXPECT_EQ(geometry->m_layeredMtlCount, 1u) << name;
        return geometry;
    }
    ModelCombo* Lookup(const ModelGeometry* file, uint32_t visibility = 0, uint32_t flags = 0) {
        return ModelComboLookup(&m_set, file->m_name, file, 0, flags, visibility, m_blits);
    }

    ModelFixtureWriter m_writer;
    std::vector<std::u16string> m_names;
    ModelComboSet m_set;
    HGrTexture m_blits[MODEL_COMBO_BLIT_SLOTS] = {};
};

// Relative paths joined to their folders compare without ASCII case; a track of its own makes another combo.
TEST_F(ModelCombineMtlTest, PartsDrawnAlikeShareACombo) {
    ModelCombo* first = Lookup(Load("one/m.mdl", OneMaterial({u"t.dds"})));
    ModelCombo* same = Lookup(Load("ONE/n.mdl", OneMaterial({u"T.DDS"})));
    ModelCombo* otherFolder = Lookup(Load("two/m.mdl", OneMaterial({u"t.dds"})));
    ModelCombo* otherTrack = Lookup(Load("one/k.mdl", OneMaterial({u"t.dds"})), 2);
    ASSERT_TRUE(first && same && otherFolder && otherTrack);
    EXPECT_EQ(same, first);
    EXPECT_NE(otherFolder, first);
    EXPECT_NE(otherTrack, first);
    EXPECT_EQ(otherTrack->texPathIndex[0], first->texPathIndex[0]);
    EXPECT_EQ(otherFolder->texPathIndex[0], 1u);
    EXPECT_EQ(m_set.combos.Count(), 3u);
}

// The most layers a file holds combine; every layer of one blit slot takes the path seen first for the slot.
TEST_F(ModelCombineMtlTest, LayersKeepTheirPathsAndBlitSlotsTheFirst) {
    std::vector<std::u16string> fifteen;
    for (char16_t c = u'a'; c < u'a' + 15; ++c)
        fifteen.push_back(std::u16string(1, c) + u".dds");
    ModelCombo* wide = Lookup(Load("w.mdl", OneMaterial(fifteen)));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->layerCount, 15u);
    // File slot 3 is blit slot 2.
    ModelCombo* slotted = Lookup(Load("s.mdl", OneMaterial({u"x.dds"}, 3)));
    ModelCombo* again = Lookup(Load("r.mdl", OneMaterial({u"y.dds"}, 3)));
    ASSERT_TRUE(slotted && again);
    EXPECT_EQ(slotted->texPathIndex[0], 15u);
    EXPECT_EQ(again->texPathIndex[0], 15u);
    EXPECT_EQ(m_set.texPathList.Count(), 16u);

    // Needing a blit texture that the instance lacks leaves the part out.
    EXPECT_EQ(Lookup(Load("q.mdl", OneMaterial({u"x.dds"}, 3)), 0, 0x10), nullptr);
    m_blits[2] = (HGrTexture)1; // only looked at, never used
    EXPECT_EQ(Lookup(Load("p.mdl", OneMaterial({u"x.dds"}, 3)), 0, 0x10), slotted);
}

TEST_F(ModelCombineMtlTest, TheTablesAreWrittenInComboOrder) {
    Lookup(Load("a/m.mdl", OneMaterial({u"t.dds", u"u.dds"})));
    Lookup(Load("b/m.mdl", OneMaterial({u"u.dds"})));
    ModelComboNumber(&m_set);
    EXPECT_EQ(m_set.combos[1]->outputIndex, 1u);
    ModelGeometry* output = ModelGeometryCreate(u"combined");
    ModelComboWriteTables(&m_set, output);
    EXPECT_EQ(output->m_layeredMtlCount, 2u);
    EXPECT_EQ(output->m_shaderCount, 3u);
    EXPECT_EQ(output->m_layeredMtls[1].firstShader, 2u);
    ASSERT_EQ(output->m_texPaths.count, 3u);
    EXPECT_EQ(output->m_shaders[2].pathByte, 2u);
    std::u16string last = output->m_texPaths.strings[2];
    EXPECT_EQ(last.substr(last.size() - 8), u"/b/u.dds");
    ModelFileDataDestroy(output);
}

} // namespace ModelCombineMtlTests
