/*
 * Checks how the texture and material references of a model turn into graphics handles. Most tests
 * load a geometry, with loose files beside it where needed, let ModelResolveTextures fill its
 * texture tables, or acquire a material set, and then compare the result with a handle made by
 * hand. Comparison is by the object behind the handles. Tests close the handles they create or are
 * given, and hand each acquired set back to its geometry with ModelMaterialSetRelease.
 */
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/ModelMaterialTest.h"
#include "ModelTestMaterials.h"
#include "Support/LogCount.h"

using namespace IModelMaterial;

namespace model_texture_test {

namespace {

// Updates the texture before its data are read, so the checks see the state after the update. The
// cast holds only for 2D textures, and the caller must pass a handle that resolves.
CIGrTexture2dData* Data2d(HGrTexture texture) {
    IGrTextureUpdate(IGrTextureResolve(texture));
    return static_cast<CIGrTexture2dData*>(IGrTextureResolve(texture)->m_data);
}

// The offset is in bytes. In a DXT1 level a block takes 8, so 0 gives the endpoints of the first
// block and 8 those of the second. A level without bits gives 0, which fails the comparison and
// does not crash the test.
uint32_t FirstWord(HGrTexture texture, unsigned level, unsigned at = 0) {
    const uint8_t* bits;
    GrFormat format;
    ImgDims size;
    Data2d(texture)->GetLevel(level, &bits, &format, &size);
    return bits ? ReadLe32(bits + at) : 0;
}

// Two handles to one object can differ in value, so the objects are compared. Null never matches,
// not even another null, so a failed creation on both sides cannot pass as equal.
bool Same(void* a, void* b, uint32_t key) {
    return a && b && HandleGetObject(a, key) == HandleGetObject(b, key);
}

// The DXT1 levels of a size down to 1 x 1, every block's endpoints the word.
std::vector<std::vector<uint8_t>> Dxt1Levels(ImgDims size, uint32_t endpoints) {
    std::vector<std::vector<uint8_t>> levels;
    // Each side halves on its own and stops at 1, and partial blocks round up. 16 x 4 gives 8 x 2,
    // 4 x 1, 2 x 1 and 1 x 1, with 4, 2, 1, 1 and 1 blocks over the five levels.
    for (unsigned x = size.x, y = size.y;; x = x > 1 ? x / 2 : 1, y = y > 1 ? y / 2 : 1) {
        unsigned blocks = ((x + 3) / 4) * ((y + 3) / 4);
        std::vector<uint8_t> level(8 * blocks);
        for (unsigned b = 0; b < blocks; ++b) {
            WriteLe32(&level[8 * b], endpoints);
            // Sixteen 2-bit indices of 1, so each pixel takes the second endpoint's colour.
            WriteLe32(&level[8 * b + 4], 0x55555555);
        }
        levels.push_back(level);
        if (x == 1 && y == 1) break;
    }
    return levels;
}

using ModelTextureTest = ModelMaterialTest;

} // namespace

TEST_F(ModelTextureTest, AMissingTextureIsTheCoresPlaceholderWithOneLogLine) {
    ModelGeometry* geometry = Load(MaterialModel({FixtureLayeredMtl{}}, 1));
    // Counting begins after the load, so only errors from resolving and using the texture are
    // included.
    CLogCount errors(LOG_TYPE_ERROR);
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    ModelResolveTextures(geometry, false, blitTexs, 0);
    ASSERT_TRUE(geometry->m_baseTexs && geometry->m_baseTexs[0]);
    EXPECT_FALSE(Data2d(geometry->m_baseTexs[0])->m_valid);
    uint32_t flags = 0;
    ModelMaterialSet* set = nullptr;
    ModelMaterialSetAcquire(geometry, 0, blitTexs, 0, &set, &flags);
    // The count is taken after both the resolve and the acquire, so the missing file is reported
    // once and not once per use.
    EXPECT_EQ(errors.Count(), 1u);
    ModelMaterialSetRelease(geometry, set);
}

// Loose art is opened by the case its names are written in, which the disk has too.
TEST_F(ModelTextureTest, LooseNamesKeepTheirCase) {
    FixtureModel model = MaterialModel({FixtureLayeredMtl{}}, 1);
    // The name is relative to the folder of the model, so the file written below is
    // Case/Skin/Face.DDS.
    model.texPaths = {u"Skin/Face.DDS"};
    CLogCount errors(LOG_TYPE_ERROR);
    ModelGeometry* geometry =
        LoadLoose("Case/Model.mdl", model, {{"Case/Skin/Face.DDS", SolidImageFile(u"Face.dds", 0xFF336699)}});
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    ModelResolveTextures(geometry, false, blitTexs, 0);
    CIGrTexture2dData* face = Data2d(geometry->m_baseTexs[0]);
    // A valid texture of the image's own width shows that the file was read and that this is not
    // the placeholder.
    EXPECT_TRUE(face->m_valid);
    EXPECT_EQ(face->m_size.x, 4u);
    EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(ModelTextureTest, SlotTexturesAreLoadedOnceAndDuplicatedPerInstance) {
    FixtureModel model = MaterialModel({FixtureLayeredMtl{}}, 2);
    model.geometry.blitSlotFlag = 1;
    // The low bits count from one in the file and from zero once loaded, so 3 becomes slot 2,
    // while the 0x20 bit is kept.
    model.geometry.layered[0].shaders[0].blit = 0x20 | 3; // slot 2, with a companion texture
    ModelGeometry* geometry = LoadLoose("Slots/m.mdl", model,
                                        {{"Slots/t0.dds", SolidImageFile(u"t0.dds", 0xFF0000FF)},
                                         {"Slots/t1.dds", SolidImageFile(u"t1.dds", 0xFF00FF00)}});
    ASSERT_EQ(geometry->m_shaders[0].blitSlot, 0x20u | 2);
    HGrTexture first[MODEL_NUM_TEX_BLITIDS] = {}, second[MODEL_NUM_TEX_BLITIDS] = {};
    ModelResolveTextures(geometry, false, first, 0);
    // Remembered before the second resolve, so that an unchanged handle afterwards proves the slot
    // texture was not loaded again.
    HGrTexture slot = geometry->m_blitTexs[0][2];
    ASSERT_TRUE(slot);
    // The companion has a row of its own in the table, at the same slot number.
    EXPECT_TRUE(geometry->m_blitTexs[1][2]);
    ModelResolveTextures(geometry, false, second, 0);
    EXPECT_EQ(geometry->m_blitTexs[0][2], slot);
    // Each instance has a handle of its own on a copy it may change.
    ASSERT_TRUE(first[2] && second[2]);
    EXPECT_NE(IGrTextureResolve(first[2]), IGrTextureResolve(second[2]));
    EXPECT_EQ(IGrTextureResolve(slot)->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION,
              (uint32_t)GR_TEXTURE_ENABLE_MODIFICATION);
    // The layer draws from the slot, so its path gets no base texture.
    EXPECT_FALSE(geometry->m_baseTexs && geometry->m_baseTexs[0]);

    // A layer of the slot draws with the instance's texture.
    EXPECT_EQ(LayerTexture(geometry, geometry->m_shaders[0].pathByte, geometry->m_shaders[0].blitSlot, first),
              first[2]);
    // The per-instance copies belong to the caller, and slot 2 is the only one filled in either
    // array.
    for (HGrTexture* textures : {first, second})
        HandleClose(textures[2]);
}

TEST_F(ModelTextureTest, MipColourLevelsAreRecolouredByDepth) {
    ModelTexInitialize();
    struct Case {
        const char* name;
        ImgDims size;
        uint32_t endpoints;
        unsigned levels;
        std::vector<uint32_t> firstBlocks; // the first block's endpoints on each level from 1
    };
    // The low half of a word is the first endpoint. 0x01231234 has 0x1234 above 0x0123, which
    // means four colours, and the replacement 0xf000f800 keeps that order; the square case keeps
    // the reverse order. Levels 1, 2 and 3 turn red, green and blue, while levels smaller than one
    // full block keep their endpoints. The file for 16 x 4 holds five levels, of which the texture
    // reports three.
    const Case cases[] = {
        // Four colours: the first endpoint above the second. Level 1 is 8 x 2, one recoloured block of two.
        {"Mips/wide.dds", {16, 4}, 0x01231234, 3, {0xf000f800, 0x01231234}},
        // Three colours stay three colours.
        {"Mips/square.dds", {32, 32}, 0x12340123, 6, {0xf800f000, 0x07e007d0, 0x001f001e, 0x12340123, 0x12340123}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string path = m_writer.WriteLoose(
            c.name, ImageFileBytes(u"x.dds", GR_FORMAT_DXT1, c.size, Dxt1Levels(c.size, c.endpoints)));
        HGrTexture texture = ModelLoadMipColourTexture(u"", path.c_str());
        unsigned size[2], levels;
        uint32_t flags;
        Data2d(texture)->GetInfo(size, &levels, &flags);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(FirstWord(texture, 0), c.endpoints);
        for (unsigned level = 1; level <= c.firstBlocks.size() && level < c.levels; ++level)
            EXPECT_EQ(FirstWord(texture, level), c.firstBlocks[level - 1]) << level;
        HandleClose(texture);
    }
    // The wide texture's second block on level 1 keeps its endpoints.
    std::u16string path = m_writer.WriteLoose(
        "Mips/wide2.dds", ImageFileBytes(u"x.dds", GR_FORMAT_DXT1, {16, 4}, Dxt1Levels({16, 4}, 0x01231234)));
    HGrTexture wide = ModelLoadMipColourTexture(u"", path.c_str());
    EXPECT_EQ(FirstWord(wide, 1, 8), 0x01231234u);
    HandleClose(wide);

    // Every other image, and a missing one, is white.
    std::u16string flat = m_writer.WriteLoose("Mips/flat.tga", SolidImageFile(u"flat.tga", 0xFF102030));
    CLogCount cannot(LOG_TYPE_ERROR);
    // The first file exists but is not DXT, and the second does not exist. Both give the shared
    // white texture, on a handle that still has to be closed, and the two together log one error.
    for (const std::u16string& name : {flat, flat + u"-missing.dds"}) {
        HGrTexture white = ModelLoadMipColourTexture(u"", name.c_str());
        EXPECT_TRUE(Same(white, s_mtl.textures[TEX_WHITE], GR_TEXTURE_KEY));
        HandleClose(white);
    }
    EXPECT_EQ(cannot.Count(), 1u);
}

TEST_F(ModelTextureTest, DisplayModeOneShowsANonDxtTextureWhite) {
    FixtureModel model = MaterialModel({FixtureLayeredMtl{}}, 1);
    model.texPaths = {u"flat.tga"};
    ModelGeometry* geometry =
        LoadLoose("Flat/m.mdl", model, {{"Flat/flat.tga", SolidImageFile(u"flat.tga", 0xFF102030)}});
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    uint32_t flags = 0;
    ModelMaterialSet* set = nullptr;
    ModelMaterialSetAcquire(geometry, MODEL_EFFECT_KEY_MIP_COLOURS, blitTexs, 0, &set, &flags);
    const ModelShader& layer = geometry->m_shaders[0];
    const uint32_t texFlags = layer.texFlags | 0x10000;
    // Built from the layer's own states with only the texture replaced by white. The comparison
    // relies on equal descriptions giving the same material object.
    HGrMaterial expected =
        GrMaterialCreate(1, &s_mtl.textures[TEX_WHITE], &layer.texOp, &texFlags, &layer.transform, &layer.texTransform,
                         geometry->m_layeredMtls[0].renderFlags, geometry->m_layeredMtls[0].sortOrder);
    EXPECT_TRUE(Same(set->mtls[0], expected, GR_MATERIAL_KEY));
    HandleClose(expected);
    ModelMaterialSetRelease(geometry, set);
}

// A binary material is its material file, named relative to the model's folder, over its own textures and texture
// transforms; every constant of it animates.
TEST_F(ModelTextureTest, BinaryMaterialsLoadTheirFileWithTheirTextures) {
    FixtureModel model;
    model.texPaths = {u"a.tga", u"b.tga"};
    model.mtlPaths = {u"Mats/Glow.amat"};
    FixtureBinaryMtl mtl;
    mtl.texCount = 2;
    mtl.uvAnimCount = 1;
    mtl.constants = {FixtureConstant{}, FixtureConstant{}};
    model.geometry.binary = {mtl};
    model.geometry.binaryTexs = {FixtureBinaryTex{}, FixtureBinaryTex{}};
    // The second texture entry points at b.tga, so the material needs both paths in the right
    // order.
    model.geometry.binaryTexs[1].path = 1;
    model.geometry.uvAnims = {FixtureUvAnim{}};
    model.geometry.geosets = {FixtureFan(1)};
    FixtureBytes amat(AMAT_MODEL_GLOW_TEST, AMAT_MODEL_GLOW_TEST + sizeof AMAT_MODEL_GLOW_TEST);
    ModelGeometry* geometry = LoadLoose("Bin/m.mdl", model,
                                        {{"Bin/a.tga", SolidImageFile(u"a.tga", 0xFF000000)},
                                         {"Bin/b.tga", SolidImageFile(u"b.tga", 0xFFFFFFFF)},
                                         {"Bin/Mats/Glow.amat", amat}});
    // Set by hand to a recognisable number, which the expected material below must then receive as
    // its only texture transform.
    geometry->m_uvAnims[0].texTransform = 3;
    // Cuts the five characters of m.mdl off the loose path, which leaves the folder that the
    // material name is relative to.
    std::u16string file = m_loosePath.substr(0, m_loosePath.size() - 5) + u"Mats/Glow.amat";
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    ModelResolveTextures(geometry, false, blitTexs, 0);
    const int32_t transform = 3;
    for (unsigned mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        ModelSetMaterialMode(mode);
        uint32_t flags = MODEL_FLAG_SHOWN;
        ModelMaterialSet* set = nullptr;
        ModelMaterialSetAcquire(geometry, 0, blitTexs, 0, &set, &flags);
        // Mode 0 adds 0x4000 to the render flags and mode 1 leaves them as they are, so the two
        // rounds expect different materials.
        HGrMaterial expected = GrMaterialLoad(file.c_str(), 2, geometry->m_baseTexs, 1, &transform,
                                              geometry->m_binaryMtls[0].renderFlags | (mode ? 0 : 0x4000));
        EXPECT_TRUE(Same(set->mtls[0], expected, GR_MATERIAL_KEY));
        EXPECT_TRUE(GrDeviceValidateMaterial(m_device, set->mtls[0])); // its file read
        // The animated constants of all materials share one array, and first and end mark the
        // half-open part of material 0. Both of its constants are listed, although the fixture
        // gives them no special content.
        EXPECT_EQ(
            std::vector<uint32_t>(set->animConsts.Ptr() + set->animFirst[0], set->animConsts.Ptr() + set->animEnd[0]),
            (std::vector<uint32_t>{0, 1}));
        HandleClose(expected);
        ModelMaterialSetRelease(geometry, set);
        // Drops the set just released, so the next acquire builds a new one under the new mode, or
        // with the changed texture count after the loop, and does not find the old one.
        ModelMaterialSetPurgeIdle();
    }

    // References past the geometry's tables draw the error material.
    geometry->m_binaryMtls[0].texCount = 3;
    // Three textures are asked of a table with two. The acquire still succeeds, with the error
    // material in that place and one line of the performance log type.
    CLogCount refused(LOG_TYPE_PERF);
    uint32_t flags = 0;
    ModelMaterialSet* set = nullptr;
    ModelMaterialSetAcquire(geometry, 0, blitTexs, 0, &set, &flags);
    HGrMaterial error = Builtin(MTL_ERROR);
    EXPECT_TRUE(Same(set->mtls[0], error, GR_MATERIAL_KEY));
    EXPECT_EQ(refused.Count(), 1u);
    HandleClose(error);
    ModelMaterialSetRelease(geometry, set);
}

} // namespace model_texture_test
