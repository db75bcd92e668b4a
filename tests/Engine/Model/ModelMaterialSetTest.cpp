/*
 * Checks how material sets are shared, kept and dropped, and which built-in textures and materials
 * the module supplies. A set is looked up in its geometry by effect key and creation flags, and
 * counts its holders. When the last holder lets go, it moves to an idle list, from which a new
 * request can revive it until the texture clock or a mode change destroys it. The tests move that
 * clock by hand, and each must release the sets it acquired before the geometry goes away.
 */
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/ModelMaterialTest.h"

using namespace IModelMaterial;

namespace {

// The texture must hold two-dimensional data, since the cast is not checked. The pointer is
// borrowed from the texture and is good only while the texture lives.
CIGrTexture2dData* Data2d(HGrTexture texture) {
    return static_cast<CIGrTexture2dData*>(IGrTextureResolve(texture)->m_data);
}

// The first bytes of a level of a texture, after its pending work.
std::vector<uint8_t> Level(HGrTexture texture, unsigned level, unsigned bytes, GrFormat* format = nullptr,
                           ImgDims* size = nullptr) {
    // The pending work must run first, or the level read below might not be filled yet.
    IGrTextureUpdate(IGrTextureResolve(texture));
    const uint8_t* bits;
    GrFormat levelFormat;
    ImgDims levelSize;
    Data2d(texture)->GetLevel(level, &bits, &levelFormat, &levelSize);
    if (format) *format = levelFormat;
    if (size) *size = levelSize;
    // A level without bits gives an empty vector, which fails a comparison with an expected block.
    // bytes must not exceed the size of the level.
    return bits ? std::vector<uint8_t>(bits, bits + bytes) : std::vector<uint8_t>();
}

// Unlike a comparison of the handles themselves, this holds for two handles to one object. The key
// must be the one of the object's type.
bool Same(void* a, void* b, uint32_t key) {
    return HandleGetObject(a, key) == HandleGetObject(b, key);
}

class ModelMaterialSetTest : public ModelMaterialTest {
protected:
    void SetUp() override {
        ModelMaterialTest::SetUp();
        m_geometry = Load(MaterialModel({FixtureLayeredMtl{}}));
        ASSERT_TRUE(m_geometry);
        ModelResolveTextures(m_geometry, false, m_blitTexs, 0);
    }
    // Starts from an empty slot, so each call adds a reference that needs its own release. flags
    // is a copy, so what the call writes back is lost; tests that look at it call
    // ModelMaterialSetAcquire themselves.
    ModelMaterialSet* Acquire(uint32_t key, uint32_t flags = 0) {
        ModelMaterialSet* set = nullptr;
        ModelMaterialSetAcquire(m_geometry, key, m_blitTexs, 0, &set, &flags);
        return set;
    }
    bool Idle(const ModelMaterialSet* set) const { return s_mtl.idle.IsLinked(set); }
    // Only compares addresses and never reads through set, so it can be asked about a set that has
    // been destroyed. A new set at the same address would look like the old one, so ask before
    // acquiring again.
    bool Alive(const ModelMaterialSet* set) const {
        for (ModelMaterialSet* found = m_geometry->m_lMtls.Head(); found; found = m_geometry->m_lMtls.Next(found))
            if (found == set) return true;
        return false;
    }

    ModelGeometry* m_geometry = nullptr;
    HGrTexture m_blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
};

} // namespace

TEST_F(ModelMaterialSetTest, EqualRequestsShareOneSetThatStaysIdleForTenSeconds) {
    uint32_t flagsA = 0, flagsB = 0;
    ModelMaterialSet *a = nullptr, *b = nullptr;
    ModelMaterialSetAcquire(m_geometry, 0, m_blitTexs, 0, &a, &flagsA);
    ModelMaterialSetAcquire(m_geometry, 0, m_blitTexs, 0, &b, &flagsB);
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2u);
    EXPECT_EQ(a->mtlCount, 1u);
    // The translucent set is another one, shared the same way, and marks its holder.
    ModelMaterialSet *ta = nullptr, *tb = nullptr;
    ModelMaterialSetAcquire(m_geometry, MODEL_EFFECT_KEY_TRANSLUCENT, m_blitTexs, 0, &ta, &flagsA);
    ModelMaterialSetAcquire(m_geometry, MODEL_EFFECT_KEY_TRANSLUCENT, m_blitTexs, 0, &tb, &flagsB);
    EXPECT_NE(ta, a);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(ta->refCount, 2u);
    EXPECT_EQ(flagsA, MODEL_SET_FLAG_TRANSLUCENT);
    // One release for each acquire above, which brings both sets from two holders to none.
    for (ModelMaterialSet* set : {b, a, ta, tb})
        ModelMaterialSetRelease(m_geometry, set);

    // The set can still be read here because losing its last holder does not destroy it.
    EXPECT_EQ(a->refCount, 0u);
    EXPECT_TRUE(Idle(a));
    // One tick short of the 1000000 that an idle set may last.
    ModelTexClockAdvance(999999);
    EXPECT_EQ(Acquire(0), a); // revived: in use again, off the idle list
    EXPECT_FALSE(Idle(a));
    ModelMaterialSetRelease(m_geometry, a);
    // The clock now stands at 1999998. The set a went idle again at 999999, so it has waited
    // 999999 ticks, while ta has waited since 0.
    ModelTexClockAdvance(999999);
    EXPECT_TRUE(Alive(a));
    EXPECT_FALSE(Alive(ta)); // idle since the clock's first advance
    // This tick brings the wait of a to 1000000, the limit itself, which is enough to destroy it.
    ModelTexClockAdvance(1);
    EXPECT_FALSE(Alive(a));
    EXPECT_TRUE(s_mtl.idle.Head() == nullptr);
}

TEST_F(ModelMaterialSetTest, AClockThatOverflowsForgetsEveryIdleSet) {
    // Puts the clock 0xFF ticks below 0x7FFFFFFF, the largest signed 32-bit value, before the set
    // goes idle.
    ModelTexClockAdvance(0x7FFFFF00);
    ModelMaterialSet* set = Acquire(0);
    ModelMaterialSetRelease(m_geometry, set);
    ModelTexClockAdvance(0xFF);
    EXPECT_TRUE(Alive(set));
    // The wait is still far below 1000000 ticks, so it is the overflow that destroys the set. The
    // clock starts again at 0, and a time noted before that could not be compared with it.
    ModelTexClockAdvance(1);
    EXPECT_FALSE(Alive(set)); // idle for one tick only
    EXPECT_EQ(s_mtl.texClock, 0);
}

TEST_F(ModelMaterialSetTest, AModeChangeDestroysIdleSetsOnly) {
    ModelMaterialSet* held = Acquire(0);
    // Another key gives a second set, so that one can be idle while the other is held.
    ModelMaterialSet* idle = Acquire(MODEL_EFFECT_KEY_IMPOSTOR);
    ModelMaterialSetRelease(m_geometry, idle);
    HGrMaterial material = held->mtls[0];
    // Mode 0 is already in force, so this call must leave the idle set alone.
    ModelSetMaterialMode(0);
    EXPECT_TRUE(Alive(idle));
    ModelSetMaterialMode(1);
    EXPECT_FALSE(Alive(idle));
    EXPECT_TRUE(Alive(held));
    // A held set keeps the material built under the old mode; its holder does not see it change
    // underneath.
    EXPECT_EQ(held->mtls[0], material);
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    ModelMaterialSetRelease(m_geometry, held);
}

TEST_F(ModelMaterialSetTest, CreationFlagsFollowTheInstanceFlags) {
    struct Case {
        uint32_t flags;
        uint32_t creation;
    };
    // 0x2 is present unless MODEL_FLAG_SHOWN is given. 0x40 adds 0x1000, 0x80 adds 0x100 and 0x100
    // adds 0x800, so all four flags together give 0x1900.
    const Case cases[] = {
        {0, 0x2},         {MODEL_FLAG_SHOWN, 0}, {0x40, 0x1002},
        {0x80, 0x102},    {0x100, 0x802},        {MODEL_FLAG_SHOWN | 0x40 | 0x80 | 0x100, 0x1900},
        {0x1 | 0x4, 0x2}, // flags the sets do not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The key stays 0 throughout and earlier sets are still idle, so different creation flags
        // must lead to different sets.
        ModelMaterialSet* set = Acquire(0, c.flags);
        EXPECT_EQ(set->creationFlags, c.creation);
        ModelMaterialSetRelease(m_geometry, set);
    }
}

TEST_F(ModelMaterialSetTest, ForcedSynchronousLoadingNestsAndMakesMaterialsReady) {
    // An archive texture that has not arrived yet stays pending.
    FixtureModel model = MaterialModel({FixtureLayeredMtl{}}, 1);
    model.texPaths = {ModelFixtureWriter::Name(0x5000)};
    ModelGeometry* geometry = Load(model, 0x2AC59);
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    ModelResolveTextures(geometry, false, blitTexs, 0);
    // Each call begins with an empty slot and so takes a reference of its own.
    auto acquire = [&](uint32_t flags) {
        ModelMaterialSet* set = nullptr;
        ModelMaterialSetAcquire(geometry, 0, blitTexs, 0, &set, &flags);
        return set;
    };
    ModelMaterialSet* waiting = acquire(0);
    EXPECT_EQ(waiting->creationFlags, GR_MATERIAL_WAIT_TEXTURES);
    EXPECT_FALSE(ModelMaterialsReady(geometry, waiting));
    ModelForceSyncTextures(true);
    ModelForceSyncTextures(true);
    // Two calls with true and one with false leave loading forced, because the calls are counted.
    ModelForceSyncTextures(false);
    ModelMaterialSet* sync = acquire(0);
    // Forced loading drops the wait flag, and the changed creation flags keep the waiting set from
    // being found.
    EXPECT_NE(sync, waiting);
    EXPECT_EQ(sync->creationFlags, 0u);
    // While loading is forced, even the set built to wait is made ready.
    EXPECT_TRUE(ModelMaterialsReady(geometry, waiting));
    ModelForceSyncTextures(false);
    // The last false ends the forcing, so the request matches the first set again. That set now
    // has two references, which is why it is released twice below.
    EXPECT_EQ(acquire(0), waiting);
    EXPECT_FALSE(ModelMaterialsReady(geometry, waiting));
    for (ModelMaterialSet* set : {waiting, waiting, sync})
        ModelMaterialSetRelease(geometry, set);
}

// An effect's set flags leave the holder's flags with the set, whether the next set is built or found.
TEST_F(ModelMaterialSetTest, ASetsFlagsLeaveWithIt) {
    ModelMaterialSet* slot = nullptr;
    uint32_t flags = 0;
    ModelMaterialSetAcquire(m_geometry, 0, m_blitTexs, 0, &slot, &flags);
    ModelMaterialSet* coloured = slot;
    // Stands in for an effect that marks its set: the flag goes on the set and on the holder's
    // flags alike.
    coloured->setFlags |= MODEL_SET_FLAG_EFFECT_COLOUR;
    flags |= MODEL_SET_FLAG_EFFECT_COLOUR;
    // The slot still holds the first set, and the call exchanges it for the new one. That is why
    // one release at the end is enough.
    ModelMaterialSetAcquire(m_geometry, MODEL_EFFECT_KEY_IMPOSTOR, m_blitTexs, 0, &slot, &flags);
    ModelMaterialSet* plain = slot;
    EXPECT_EQ(flags & MODEL_SET_FLAG_EFFECT_COLOUR, 0u); // built
    ModelMaterialSetAcquire(m_geometry, 0, m_blitTexs, 0, &slot, &flags);
    EXPECT_EQ(slot, coloured);
    // Finding the set again brings its flag back to the holder, though the flag was cleared in
    // between.
    EXPECT_EQ(flags & MODEL_SET_FLAG_EFFECT_COLOUR, MODEL_SET_FLAG_EFFECT_COLOUR);
    ModelMaterialSetAcquire(m_geometry, MODEL_EFFECT_KEY_IMPOSTOR, m_blitTexs, 0, &slot, &flags);
    EXPECT_EQ(slot, plain);
    EXPECT_EQ(flags & MODEL_SET_FLAG_EFFECT_COLOUR, 0u); // found
    ModelMaterialSetRelease(m_geometry, slot);
}

TEST_F(ModelMaterialSetTest, BuiltInTexturesAndMaterials) {
    ModelTexInitialize();
    const uint32_t colors[BUILTIN_TEXTURES] = {0x00000000, 0xff300000, 0xffffffff, 0x60ff0000,
                                               0x6000ff00, 0x600000ff, 0xffff0000, 0xff00ff00};
    for (unsigned t = 0; t < BUILTIN_TEXTURES; ++t) {
        SCOPED_TRACE(t);
        uint8_t block[16];
        GrFormat format;
        // The expected block comes from the same routine for each colour, which also chooses the
        // format; a DXT1 block has 8 bytes and the other kind 16.
        GrBuildSolidColorBlock(colors[t], &format, block);
        GrFormat levelFormat;
        ImgDims size;
        unsigned bytes = format == GR_FORMAT_DXT1 ? 8 : 16;
        EXPECT_EQ(Level(s_mtl.textures[t], 0, bytes, &levelFormat, &size), std::vector<uint8_t>(block, block + bytes));
        EXPECT_EQ(levelFormat, format);
        EXPECT_EQ(size.x, 4u);
        EXPECT_EQ(size.y, 4u);
    }
    // The error material: white, op 0, texture flags 0x400062, culling off.
    const uint32_t op = 0, texFlags = 0x400062;
    const int32_t texArray = 0, texTransform = -1;
    HGrMaterial expected =
        GrMaterialCreate(1, &s_mtl.textures[TEX_WHITE], &op, &texFlags, &texArray, &texTransform, 0x80, 0);
    HGrMaterial error = Builtin(MTL_ERROR);
    EXPECT_TRUE(Same(error, expected, GR_MATERIAL_KEY));
    // Builtin gives the caller a handle to close, so closing it below leaves the module's own
    // handle open.
    EXPECT_NE(error, s_mtl.materials[MTL_ERROR]); // a handle of its own
    HandleClose(error);
    HandleClose(expected);

    HGrTexture white = ModelCreateWhiteTexture(0);
    const std::vector<uint8_t> block = {0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa};
    GrFormat format;
    for (unsigned level = 0; level < 3; ++level)
        EXPECT_EQ(Level(white, level, 8, &format), block) << level;
    // The loop overwrites format each time, so this checks the last level read.
    EXPECT_EQ(format, GR_FORMAT_DXT1);
    unsigned size[2], levels;
    uint32_t flags;
    Data2d(white)->GetInfo(size, &levels, &flags);
    EXPECT_EQ(levels, 3u);
    HandleClose(white);
}

TEST_F(ModelMaterialSetTest, APathIndexBeyondThePathsGetsTheDarkRedTexture) {
    // The paths have indices 0 to 2, so 3 is the first one out of range. It is set after the
    // textures were resolved and must still be caught when the set is built.
    m_geometry->m_shaders[0].pathByte = 3; // three paths
    ModelMaterialSet* set = Acquire(0);
    // Taken from the layer itself, so the expected material depends on the replaced texture and
    // not on the fixture's defaults.
    const uint32_t op = m_geometry->m_shaders[0].texOp, texFlags = m_geometry->m_shaders[0].texFlags;
    const int32_t texArray = 0, texTransform = 0;
    HGrMaterial expected = GrMaterialCreate(1, &s_mtl.textures[TEX_MISSING], &op, &texFlags, &texArray, &texTransform,
                                            m_geometry->m_layeredMtls[0].renderFlags | set->creationFlags,
                                            m_geometry->m_layeredMtls[0].sortOrder);
    EXPECT_TRUE(Same(set->mtls[0], expected, GR_MATERIAL_KEY));
    HandleClose(expected);
    ModelMaterialSetRelease(m_geometry, set);
}
