/*
 * Loads effects files through ModelEffectsLoad, follows their layers into materials, and checks
 * that damaged files leave no effects behind. A loaded file fills a table in the shared material
 * state, and ModelEffectAppendLayers and ModelAddEffect then look effects up there by id. That
 * state outlives a test, so the fixture empties the table in TearDown. The tests on binary
 * materials also set the ArtRoot variable, which must be in place before the effects are loaded
 * because the load reads it.
 */
#include <array>
#include <bit>
#include <cstdlib>
#include <string>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Engine/Model/ModelAmetFixture.h"
#include "Engine/Model/ModelInstanceTest.h"
#include "Engine/Model/ModelMaterialLocal.h"
#include "ModelTestMaterials.h"
#include "Support/LogCapture.h"

namespace ModelEffectFileTest {

class ModelEffectFileTest : public ModelInstanceTest {
protected:
    // The effects go first, while the state set up by the base fixture still exists.
    void TearDown() override {
        ModelEffectsLoad(0, nullptr);
        ModelInstanceTest::TearDown();
    }
    // A reference to the live table: every load changes it, so pointers taken from its body have
    // to be read again after a load.
    IModelMaterial::ModelEffectTable& Table() {
        return IModelMaterial::s_mtl.effects[IModelMaterial::MODEL_EFFECTS_ART_ROOT];
    }
    // Loads the bytes as the art root's effects file.
    void Load(const FixtureBytes& bytes) { ModelEffectsLoad(0, m_writer.WriteLoose("fx.amet", bytes).c_str()); }
};

TEST_F(ModelEffectFileTest, TheHeaderIsCheckedAtTheArraysFirstByte) {
    // A file without effects is the smallest one the fixture builds, enough to exercise the
    // header.
    FixtureBytes file = AmetFile({});
    struct Case {
        const char* name;
        size_t length;
        // Written at offset 8 of the header. The field must be below the file's length: equal is
        // refused, one less loads.
        uint32_t sizeField;
        bool loads;
    };
    // Twelve bytes just hold the size field, and 0 is below 12, so it is the length that is
    // refused in the first case.
    const Case cases[] = {
        {"twelve bytes", 12, 0, false},
        {"size field the length", file.size(), (uint32_t)file.size(), false},
        {"size field one below", file.size(), (uint32_t)file.size() - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureBytes bytes(file.begin(), file.begin() + (ptrdiff_t)c.length);
        FixturePatch32(&bytes, 8, c.sizeField);
        TArray<uint8_t> buffer;
        // Neither null nor a real address, so the check below proves that data is written on
        // failure as well as on success.
        const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
        EXPECT_EQ(AmetLoad(m_writer.WriteLoose("h.amet", bytes).c_str(), &buffer, &data), c.loads);
        EXPECT_EQ(data, c.loads ? buffer.Ptr() : nullptr);
    }
    // Appended: the bytes already held are the header that is checked.
    TArray<uint8_t> buffer;
    // One byte is already in the array, so the file's header starts at index 1. The check still
    // looks at index 0 and refuses.
    buffer.Add(0);
    const uint8_t* data;
    EXPECT_FALSE(AmetLoad(m_writer.WriteLoose("h.amet", file).c_str(), &buffer, &data));
    // The file's bytes were appended before the refusal, and they stay in the buffer.
    EXPECT_EQ(buffer.Count(), file.size() + 1);
}

TEST_F(ModelEffectFileTest, LayerCodesAreConvertedAtLoad) {
    // One effect with id 5 and three layers, whose codes are 13, 12 and 1.
    AmetKey key = {5, 0, {AmetLayer{13}, AmetLayer{12}, AmetLayer{1}}};
    Load(AmetFile({key}));
    ASSERT_NE(Table().body, nullptr);
    const uint8_t* body = Table().body;
    // Offsets count from the word that holds them: a value of 0x20 at 0x1C would put the records
    // at 0x3C. The next two lines follow the same rule, first to the record of the first key and
    // then to its layer codes.
    const uint8_t* records = body + 0x1C + ReadLe32(body + 0x1C);
    const uint8_t* record = records + ReadLe32(records);
    const uint8_t* ops = record + 8 + ReadLe32(record + 8);
    // The codes are replaced in the loaded body itself: 13 becomes 0, 12 becomes 6 and 1 becomes
    // 3.
    EXPECT_EQ(ReadLe32(ops), 0u);
    EXPECT_EQ(ReadLe32(ops + 4), 6u);
    EXPECT_EQ(ReadLe32(ops + 8), 3u);
}

TEST_F(ModelEffectFileTest, ADamagedBodyLoadsNoEffectsWithOneLine) {
    struct Case {
        const char* name;
        FixtureBytes bytes;
    };
    FixtureBytes pastTheEnd = AmetFile({{5}});
    // 0x1C holds the distance to the effect records; this one leads far beyond the file.
    FixturePatch32(&pastTheEnd, 0x1C, 0x7FFFFFF0);
    FixtureBytes overflow = AmetFile({{5}});
    // 4 * 0x40000001 is 0x100000004, which is cut to 4 and would pass a plain size check.
    FixturePatch32(&overflow, 0x10, 0x40000001); // four times the count wraps in 32 bits
    FixtureBytes shortBody = AmetFile({});
    shortBody.resize(0x40);
    // Textures named by archive file id: one that names no file.
    auto textureId = [](uint32_t fileId) {
        // Builds a file with one texture name, then sets the word at 0x0C so that textures are
        // read as file ids. The offset at 0x38, again counted from itself, leads to the first
        // texture entry, which takes the id.
        FixtureBytes file = AmetFile({{5}}, {}, {u"t"});
        FixturePatch32(&file, 0x0C, 1);
        FixturePatch32(&file, 0x38 + ReadLe32(file.data() + 0x38), fileId);
        return file;
    };
    // In a layer the second number is the texture type, the third an index and the fifth the
    // transform word. Index 1 with a single colour is thus one past the end.
    const Case cases[] = {
        {"short body", shortBody},
        {"offset past the end", pastTheEnd},
        {"count that overflows", overflow},
        {"texture type 3", AmetFile({{5, 0, {AmetLayer{0, 3}}}})},
        {"colour index past the colours", AmetFile({{5, 0, {AmetLayer{0, 0, 1}}}}, {0xFF00FF00})},
        {"transform word below -3", AmetFile({{5, 0, {AmetLayer{0, 2, 0, 0, -4}}}})},
        {"keys out of order", AmetFile({{5}, {4}})},
        {"texture file id 0", textureId(0)},
        {"texture file id past the archive's", textureId(FILE_ID_MAX + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captured anew for each case, so the single line expected is the one from this load.
        CLogCapture log;
        Load(c.bytes);
        EXPECT_EQ(Table().body, nullptr);
        std::vector<std::u16string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(u"ModelEffectsInitialize() failed on file"), std::u16string::npos);
    }
}

TEST_F(ModelEffectFileTest, TexturesResolveUnderTheArtRoot) {
    const char* saved = getenv("ArtRoot");
    // The text is copied because the pointer from getenv may not survive the calls to setenv and
    // unsetenv. The pointer itself still tells an unset variable from an empty one.
    std::string keep = saved ? saved : "";
    unsetenv("ArtRoot");
    // Type 1 refers to the file's texture names, so loading this layer creates a texture. With the
    // variable unset, the root is the default one.
    Load(AmetFile({{5, 0, {AmetLayer{0, 1, 0}}}}, {}, {u"fx\\Glow.tga"}));
    ASSERT_NE(Table().body, nullptr);
    std::u16string root = IModelMaterial::s_mtl.artRoot;
    EXPECT_GE(root.size(), 5u);
    EXPECT_EQ(root.substr(root.size() - 5), u"/art/");
    EXPECT_EQ(Table().textures.Count(), 1u);
    // The root is read anew on each load, so even a file without effects is enough to pick up the
    // change.
    setenv("ArtRoot", "/data/Art/", 1);
    Load(AmetFile({}));
    EXPECT_EQ(std::u16string(IModelMaterial::s_mtl.artRoot), u"/data/Art/");
    if (saved)
        setenv("ArtRoot", keep.c_str(), 1);
    else
        unsetenv("ArtRoot");
}

TEST_F(ModelEffectFileTest, AMaterialTakesEffectLayersUpToSixteen) {
    // Two layers are offered. The first uses colour 0 and transform word -1, which the checks
    // below recognise in slot 15.
    Load(AmetFile({{5, 0x2, {AmetLayer{1, 0, 0, 0, -1}, AmetLayer{}}}}, {0xFF00FF00}));
    ModelGeometry* geometry = ModelGeometryCreate(u"");
    // This flag selects the art root's table, the one Load fills.
    geometry->m_geometryFlags = MODEL_GEOMETRY_FLAG_LOOSE_FILE;
    IModelMaterial::Layers layers = {};
    // With 15 of 16 places taken only the first layer fits. The second is dropped and the call
    // still succeeds.
    layers.count = 15;
    // Both outputs start with the opposite of what is expected, so the checks show that the call
    // wrote them.
    uint32_t setFlags = 0;
    bool colour = true;
    EXPECT_TRUE(IModelMaterial::ModelEffectAppendLayers(geometry, 5, 7, &layers, &setFlags, &colour));
    EXPECT_EQ(layers.count, 16u);
    EXPECT_EQ(layers.textures[15], Table().colors[0]);
    EXPECT_EQ(layers.ops[15], 3u);
    EXPECT_EQ(layers.transforms[15], -1);
    EXPECT_EQ(layers.indices[15], 7); // projected: after the texture animations
    EXPECT_EQ(setFlags, 0x800u);
    EXPECT_FALSE(colour);
    // Makes room again, so the refusals below come from the missing effect and not from a full
    // material.
    layers.count = 0;
    EXPECT_FALSE(IModelMaterial::ModelEffectAppendLayers(geometry, 6, 7, &layers, &setFlags, &colour));
    // Archive models take the other table, which is empty.
    geometry->m_geometryFlags = 0;
    EXPECT_FALSE(IModelMaterial::ModelEffectAppendLayers(geometry, 5, 7, &layers, &setFlags, &colour));
    ModelFileDataDestroy(geometry);
}

TEST_F(ModelEffectFileTest, EffectIdsKeepTheLargestFourInDescendingOrder) {
    HModel model = Create(DrawnModel(), MODEL_FLAG_SHOWN);
    CModel* instance = Of(model);
    for (unsigned id : {3u, 9u, 5u})
        ModelAddEffect(model, id);
    // The largest id takes the lowest byte: 9, then 5, then 3 give 0x030509, whatever the order
    // they were added in.
    EXPECT_EQ(instance->EffectKey(), 9u + 5u * 256 + 3u * 65536);
    ModelAddEffect(model, 7);
    ModelMaterialSet* set = instance->m_mtls[0];
    EXPECT_EQ(set->effectKey, instance->EffectKey());
    struct Step {
        const char* name;
        bool add;
        unsigned id;
        uint32_t key;
    };
    const uint32_t full = 9u | 7u << 8 | 5u << 16 | 3u << 24;
    // None of these may change the key: a smaller id cannot displace one of four, duplicates and 0
    // are ignored, and id 4 is not there to remove.
    const Step nothing[] = {
        {"a fifth id smaller than all", true, 2, full},
        {"an id twice", true, 7, full},
        {"id 0", true, 0, full},
        {"removing an absent id", false, 4, full},
    };
    for (const Step& step : nothing) {
        SCOPED_TRACE(step.name);
        step.add ? ModelAddEffect(model, step.id) : ModelRemoveEffect(model, step.id);
        EXPECT_EQ(instance->EffectKey(), step.key);
        EXPECT_EQ(instance->m_mtls[0], set); // nothing built
    }
    ModelAddEffect(model, 4); // pushes 3 out
    EXPECT_EQ(instance->EffectKey(), 9u | 7u << 8 | 5u << 16 | 4u << 24);
    // The ids behind the removed one move down a byte, so no gap is left: 5 goes from the third
    // byte to the second.
    ModelRemoveEffect(model, 7);
    EXPECT_EQ(instance->EffectKey(), 9u | 5u << 8 | 4u << 16);
    EXPECT_EQ(instance->m_mtls[0]->effectKey, instance->EffectKey());
    HandleClose(model);
}

// A loose model whose one binary material, Bin/Mats/Glow.amat, has two textures and two constants.
FixtureModel BinaryModel() {
    FixtureModel model;
    model.texPaths = {u"a.tga", u"b.tga"};
    model.mtlPaths = {u"Mats/Glow.amat"};
    FixtureBinaryMtl mtl;
    mtl.texCount = 2;
    mtl.constants = {FixtureConstant{0, 0, "ownA"}, FixtureConstant{0, 0, "ownB"}};
    model.geometry.binary = {mtl};
    model.geometry.binaryTexs = {FixtureBinaryTex{}, FixtureBinaryTex{}};
    // The second texture uses path 1, b.tga; the first keeps the default.
    model.geometry.binaryTexs[1].path = 1;
    model.geometry.geosets = {FixtureFan(1)};
    return model;
}

// Puts the test material where a model in Bin finds it and makes the writer's folder the art root.
class ModelBinaryEffectTest : public ModelEffectFileTest {
protected:
    void SetUp() override {
        ModelEffectFileTest::SetUp();
        FixtureBytes amat(AMAT_MODEL_GLOW_TEST, AMAT_MODEL_GLOW_TEST + sizeof AMAT_MODEL_GLOW_TEST);
        std::u16string path = m_writer.WriteLoose("Bin/Mats/Glow.amat", amat);
        // Cuts off "Bin/Mats/Glow.amat", 18 characters, and keeps the slash before it.
        std::u16string root = path.substr(0, path.size() - 18);
        // Copies one UTF-16 unit to one char, which is right for ASCII paths only.
        setenv("ArtRoot", std::string(root.begin(), root.end()).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ArtRoot");
        ModelEffectFileTest::TearDown();
    }
    // Compares the objects behind the handles, so it does not matter whether both sides hold the
    // same handle value.
    bool IsError(HGrMaterial material) {
        return HandleGetObject(material, GR_MATERIAL_KEY) ==
               HandleGetObject(IModelMaterial::s_mtl.materials[IModelMaterial::MTL_ERROR], GR_MATERIAL_KEY);
    }
};

TEST_F(ModelBinaryEffectTest, AnEntryFoundByItsFoldedPathGivesTexturesAndConstants) {
    // Textures are pairs of type and index; constants are a name index, a kind and a value index.
    // {0, 3, 1} gives effectTint the second vector below. The path is spelt differently in the
    // entry, the path list and the model, so a match needs case and slashes folded.
    AmetEntry entry = {u"Bin\\Mats\\Glow.amat", {{2, 1}, {1, 0}}, {{0, 3, 1}, {0, 4, 1}}};
    AmetBinary binary = {{u"bin\\mats\\GLOW.amat"}, {"effectTint"}, {{0, 0, 0, 0}, {0.25f, 0.5f, 0.75f, 1}}};
    Load(AmetFile({{5, 0, {}, {entry}}}, {}, {u"fx/e.tga"}, binary));
    ASSERT_NE(Table().body, nullptr);
    HModel model = CreateLoose("Bin/m.mdl", BinaryModel(), MODEL_FLAG_SHOWN);
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel* instance = Of(model);
    // Capturing starts after the model is made, so the empty log below speaks for adding the
    // effect alone.
    CLogCapture log;
    ModelAddEffect(model, 5);
    const ModelMaterialSet* set = instance->m_mtls[0];
    ASSERT_NE(set->entries[0], nullptr);
    EXPECT_FALSE(IsError(set->mtls[0]));
    EXPECT_EQ(std::vector<uint32_t>(set->animConsts.Ptr() + set->animFirst[0], set->animConsts.Ptr() + set->animEnd[0]),
              std::vector<uint32_t>{1}); // kind 4: the material's own constant 1
    bool found = false;
    // Searched by the register made from the name, so the test does not depend on the order of the
    // constants.
    const TArray<GrModelConstant>& constants = Graphics(model)->m_submodel[0].constants;
    for (unsigned i = 0; i < constants.Count(); ++i) {
        const GrModelConstant& constant = constants[i];
        if (constant.key != GrMaterialConstantRegister("effectTint")) continue;
        found = true;
        // The value words are float bits; component 1 of {0.25, 0.5, 0.75, 1} is 0.5.
        EXPECT_EQ(std::bit_cast<float>(constant.value[1]), 0.5f);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{});
    HandleClose(model);
}

TEST_F(ModelBinaryEffectTest, WithoutAnEntryOrWithABadTextureTheErrorMaterialDraws) {
    struct Case {
        const char* name;
        AmetBinary binary;
        AmetEntry entry;
        std::u16string line;
    };
    // Three ways to fail: the path is not listed at all, it is listed but the effect's entry is
    // empty, or the entry matches and its texture type is refused.
    const Case cases[] = {
        {"no entry for the path",
         {{u"other.amat"}, {}, {}},
         {u"x.amat", {}, {}},
         u"binary material 'bin/mats/glow.amat' lacks effect entry for 0x5"},
        {"an empty entry", {{u"bin/mats/glow.amat"}, {}, {}}, {}, u"lacks effect entry for 0x5"},
        {"texture type 3",
         {{u"bin/mats/glow.amat"}, {}, {}},
         {u"Bin/Mats/Glow.amat", {{3, 0}}, {}},
         u"texture 0 of type 3 and index 0 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each load replaces the table left by the case before.
        Load(AmetFile({{5, 0, {}, {c.entry}}}, {}, {}, c.binary));
        ASSERT_NE(Table().body, nullptr);
        HModel model = CreateLoose("Bin/m.mdl", BinaryModel(), MODEL_FLAG_SHOWN);
        CLogCapture log;
        ModelAddEffect(model, 5);
        EXPECT_TRUE(IsError(Of(model)->m_mtls[0]->mtls[0]));
        std::vector<std::u16string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.line), std::u16string::npos);
        HandleClose(model);
    }
}

} // namespace ModelEffectFileTest
