/*
 * Checks how a geometry chunk is turned into a ModelGeometry, and how a broken chunk is refused.
 * Each test describes a FixtureGeometry, has FixtureGeometryChunk write it as bytes and passes
 * them to Read, which returns the record, the load code and the captured log. Valid chunks are
 * compared field by field with values worked out by hand. Broken ones come from a table that
 * changes one small valid geometry, before or after it is written, and expects a given code and a
 * single log line. The caller of Read has to destroy the record, whether the load succeeded or
 * not.
 */
#include <functional>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Model/ModelTest.h"

namespace {

// A geometry record read from chunk bytes, with the texture path table its layers index.
struct ReadResult {
    // Set for a refused chunk too, so that the tests can destroy it in either case.
    ModelGeometry* geometry;
    unsigned code;
    // What was logged from before the record was created until the chunk was read; empty after a
    // clean load.
    std::vector<std::u16string> log;
};

// The name geo.mdl given here is the one the refusal line quotes. With the default of one path,
// only path index 0 is within the table.
ReadResult Read(const FixtureBytes& chunk, unsigned texPaths = 1) {
    CLogCapture log;
    ModelGeometry* geometry = ModelGeometryCreate(u"geo.mdl");
    std::vector<std::u16string> paths(texPaths, u"t.tex");
    FixtureBytes table = FixtureStringTable(paths, false);
    // The table has to be in place before the geometry is read, because the reader checks the
    // layers' path indices against it.
    IModelFile::ReadStringTable(table.data(), (unsigned)table.size(), &geometry->m_texPaths);
    unsigned code = ModelFileReadGeometry(geometry, chunk.data(), (unsigned)chunk.size());
    return {geometry, code, log.Lines()};
}

// Copies the bytes because chunk data need not be aligned for a float, and a cast would also break
// the aliasing rules.
float FloatAt(const void* data) {
    float value;
    memcpy(&value, data, sizeof value);
    return value;
}

TEST(ModelGeometry, EmptyChunkLoadsWithNothingToDraw) {
    FixtureBytes chunk = FixtureGeometryChunk({});
    // A chunk with no content is the bare header, so each section is optional.
    ASSERT_EQ(chunk.size(), MODEL_GEOMETRY_HEADER_BYTES);
    ReadResult read = Read(chunk);
    EXPECT_EQ(read.code, MODEL_LOAD_OK);
    EXPECT_TRUE(read.log.empty());
    ModelGeometry* g = read.geometry;
    EXPECT_EQ(g->m_geoCount + g->m_cloudCount + g->m_cloths.count + g->m_lightningCount + g->m_streakSystemCount, 0u);
    EXPECT_EQ(g->m_groupCount, 0u);
    ModelFileDataDestroy(g);
}

// Every section at once, so each is read from where the one before it ended.
FixtureGeometry FullGeometry() {
    FixtureGeometry g;
    g.classFlags = 0x1000;
    g.lights = 2;
    FixtureLightAnim anim;
    // Lights are counted from 1 here: 2 is the last of the two lights, and the same number with
    // one light is a hostile case below.
    anim.light = 2;
    anim.times[0] = {0, 0.5f};
    // List 1 stays empty, so the keys of list 2 come directly after those of list 0.
    anim.times[2] = {0.25f, 1};
    g.lightAnims = {anim};
    FixtureLayeredMtl textured;
    textured.state = 0x6;
    textured.sort = 6;
    textured.pixelShaderId = 1;
    // The values in each layer differ, so that a field read from the wrong offset or layer shows
    // up in the checks.
    textured.shaders = {{0x41, -1, 0x1234, 12, 0, 0}, {0x10, -2, 0, 13, 5, 0}};
    FixtureLayeredMtl clouded;
    clouded.shaders = {{0x9, 0, 0, 0, 0, 0}};
    // Materials share one numbering, layered ones first: these are 0 and 1, and the two binary
    // ones are 2 and 3.
    g.layered = {textured, clouded};
    FixtureBinaryMtl binary;
    binary.state = 0x2;
    binary.constants = {{1, 2, "modelTestA"}, {3, 4, "modelTestB"}};
    g.binary = {binary, FixtureBinaryMtl{}};
    g.binaryTexs = {{0x0805, 1, 0}};
    g.uvAnims = {{7, 0}};
    g.cloths = {FixtureCloth(4, 1)};
    g.lightnings = {{2, 1}};
    FixtureGeoset fan = FixtureFan(4);
    // Level 1 is left unset and level 2 gets its own list, so the test covers both a shared and a
    // separate index list.
    fan.indices[2] = {0, 1, 2};
    fan.bones = {3};
    FixtureGeoset grouped = FixtureFan(2, MODEL_VERTEX_POSITION | MODEL_VERTEX_GROUP);
    grouped.material = 3;
    // The groups take their bones from the palette in turn: group 0 gets bone 0, and group 1 gets
    // bones 5 and 7. The counts add up to the palette's three entries.
    grouped.bonesPerGroup = {1, 2};
    grouped.bones = {0, 5, 7};
    FixturePatch32(&grouped.vertices, 3 * 16 + 12, 1); // vertex 3 in group 1
    g.geosets = {fan, grouped};
    g.collisions = {{{0, 1, 2, 2, 1, 3}, 4}};
    g.records0x400 = {{3, 2}};
    g.streakSystems = {{2, 4}};
    g.streakEmitters = {{0, 0, 1}};
    g.valueTracks = {2, 3};
    // Cloud 0 uses layered material 1 and cloud 1 uses binary material 2. The emitter keys 5, 1
    // and 3 are out of order on purpose, since the loaded emitters are expected in key order
    // across both clouds.
    g.clouds = {{-1, 1, {5, 1}}, {2, 2, {3}}};
    FixtureObstacle wrongType;
    wrongType.type = 7;
    FixtureObstacle kept;
    kept.type = 2;
    g.obstacles = {wrongType, kept};
    return g;
}

TEST(ModelGeometry, ReadsEverySectionInPlace) {
    ReadResult read = Read(FixtureGeometryChunk(FullGeometry()));
    ASSERT_EQ(read.code, MODEL_LOAD_OK) << (read.log.empty() ? ""
                                                             : std::string(read.log[0].begin(), read.log[0].end()));
    ModelGeometry* g = read.geometry;

    EXPECT_EQ(g->m_lightCount, 2u);
    ASSERT_EQ(g->m_lightAnims.count, 1u);
    const uint8_t* anim = g->m_lightAnims.records[0];
    // Times become 100000 ticks a second, so 0.5 s is 50000. The keys start at byte 24, and this
    // is the second 4-byte time.
    EXPECT_EQ(ReadLe32(anim + 24 + 4), 50000u);  // colour key times in ticks
    // Two colour keys take 8 bytes of times and 6 more of values, which puts the near times at 14:
    // 0.25 s is 25000 ticks and 1 s is 100000.
    EXPECT_EQ(ReadLe32(anim + 24 + 14), 25000u); // near keys follow the colour keys
    EXPECT_EQ(ReadLe32(anim + 24 + 18), 100000u);

    ASSERT_EQ(g->m_layeredMtlCount, 2u);
    const ModelLayeredMtl& textured = g->m_layeredMtls[0];
    EXPECT_EQ(textured.renderFlags, 0xE0000u);
    EXPECT_EQ(textured.blendFlags, 0x2u);
    // The stored order is one below the written sort: 6 becomes 5.
    EXPECT_EQ(textured.sortOrder, 5u);
    EXPECT_EQ(textured.pixelShaderId, 1u);
    EXPECT_EQ(textured.shaderCount, 2u);
    EXPECT_EQ(g->m_shaders[0].texFlags, 0x800u);
    EXPECT_EQ(g->m_shaders[0].texOp, 6u);
    EXPECT_EQ(g->m_shaders[0].texTransformHash, 0x1234u);
    EXPECT_EQ(g->m_shaders[1].texFlags, 0x200000u); // names no path, so index 5 of 1 is fine
    EXPECT_EQ(g->m_shaders[1].texOp, 0u);
    EXPECT_EQ(g->m_shaders[1].transform, -2);
    EXPECT_EQ(g->m_shaders[1].blitSlot, 6u);
    const ModelLayeredMtl& clouded = g->m_layeredMtls[1];
    // Layers of all the layered materials lie in one array, so this material starts after the two
    // layers of the first.
    EXPECT_EQ(clouded.firstShader, 2u);
    EXPECT_EQ(clouded.sortOrder, 15u);   // sort 0 of a cloud's material
    EXPECT_EQ(clouded.blendFlags, 0x9u); // texture flag 0x20 and the cloud

    ASSERT_EQ(g->m_binaryMtlCount, 2u);
    EXPECT_EQ(g->m_binaryMtls[0].blendFlags, 0xBu);
    // The constants of a material are the range from constFirst up to but not including constEnd.
    // The first has 0 to 2, and the second, which has none, has the empty range 2 to 2.
    EXPECT_EQ(g->m_binaryMtls[0].constEnd, 2u);
    EXPECT_EQ(g->m_binaryMtls[1].constFirst, 2u);
    EXPECT_EQ(g->m_binaryMtls[1].constEnd, 2u);
    EXPECT_EQ(g->m_binaryMtls[1].blendFlags, 0x1u);
    EXPECT_EQ(g->m_binaryTexs[0].texFlags, 0x9u); // the high byte's 0x0800 is not a flag
    ASSERT_EQ(g->m_constCount, 2u);
    EXPECT_EQ(g->m_constants[1].firstWord, 3u);
    EXPECT_EQ(g->m_constants[1].secondWord, 4u);
    // The name is not kept as text here: the id has to equal the register that the material code
    // gives for the same name.
    EXPECT_EQ(g->m_constants[1].id, GrMaterialConstantRegister("modelTestB"));
    EXPECT_EQ(g->m_uvAnims[0].firstWord, 7u);

    EXPECT_EQ(g->m_cloths.count, 1u);
    EXPECT_EQ(g->m_lightningCount, 1u);
    EXPECT_EQ(g->m_lightningSourceCount, 2u);
    EXPECT_EQ(g->m_lightningTargetCount, 1u);

    ASSERT_EQ(g->m_geoCount, 2u);
    const ModelGeoHdr& fan = g->m_geoHdrs[0];
    EXPECT_EQ(fan.indexCount[0], 12u);
    EXPECT_EQ(fan.indexCount[1], 12u);
    // A level without a list of its own points at the indices of level 0 and repeats their count,
    // here 12 for four triangles.
    EXPECT_EQ(fan.indices[1], fan.indices[0]);
    EXPECT_EQ(fan.indexCount[2], 3u);
    EXPECT_EQ(fan.indices[2][2], 2u);
    // Triangles of the fan share vertex 0: the list begins 0 1 2, 0 2 3, so entry 5 is 3.
    EXPECT_EQ(fan.indices[0][5], 3u);
    EXPECT_EQ(fan.stride, 12u);
    // Position alone gives a stride of 12 bytes, so this is the x of vertex 5.
    EXPECT_EQ(FloatAt(fan.vertices + 12 * 5), 5.0f);
    const ModelGeoHdr& grouped = g->m_geoHdrs[1];
    EXPECT_EQ(grouped.fvf, (uint32_t)(GR_FVF_POSITION | GR_FVF_GROUP));
    EXPECT_EQ(grouped.bonesPerGroup[1], 2u);
    EXPECT_EQ(grouped.bones[2], 7u);
    // Loading leaves these entries null for drawn geosets, while the collision geoset checked
    // below does exist after the load.
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_FALSE(g->m_geosets[i]);

    ASSERT_EQ(g->m_collisionCount, 1u);
    EXPECT_TRUE(g->m_collisionGeos[0].geoset);
    EXPECT_EQ(g->m_collisionGeos[0].indices[5], 3u);
    // Positions are three floats a vertex, so entry 3 is the x of vertex 1.
    EXPECT_EQ(g->m_collisionGeos[0].positions[3], 1.0f);

    // The section of bit 0x400 lies between these and the collision geosets.
    EXPECT_EQ(g->m_streakSystemCount, 1u);
    EXPECT_EQ(g->m_streakCount, 1u);
    ASSERT_EQ(g->m_valueTracks.count, 2u);
    // The first word of the second track is its own 3, which is only found if the first track was
    // stepped over by its right length.
    EXPECT_EQ(ReadLe32(g->m_valueTracks.records[1]), 3u);

    ASSERT_EQ(g->m_cloudCount, 2u);
    ASSERT_EQ(g->m_emitterCount, 3u);
    // In key order 1, 3, 5 the emitters belong to clouds 0, 1, 0. The rank counts within a cloud:
    // key 1 is the first of cloud 0, key 5 its second, and key 3 the first of cloud 1.
    const uint32_t keys[3] = {1, 3, 5}, clouds[3] = {0, 1, 0}, ranks[3] = {0, 0, 1};
    for (unsigned e = 0; e < 3; ++e) {
        // An emitter record takes 80 bytes and holds its key in byte 16.
        EXPECT_EQ(g->m_emitters[80 * e + 16], keys[e]);
        EXPECT_EQ(g->m_emitterCloud[e], clouds[e]);
        EXPECT_EQ(g->m_emitterRank[e], ranks[e]);
    }
    EXPECT_EQ(g->m_obstacleCount, 2u);
    // The unknown type 7 is stored as 0 without a refusal, and the obstacle still counts, so the
    // next one keeps its index.
    EXPECT_EQ(g->m_obstacleTypes[0], 0u);
    EXPECT_EQ(g->m_obstacleTypes[1], 2u);

    EXPECT_EQ(g->m_groupCount, 8u); // bone 7 of the second geoset
    EXPECT_EQ(g->m_geometryFlags, MODEL_GEOMETRY_FLAG_DEFAULT_GROUP | MODEL_GEOMETRY_FLAG_EFFECTS |
                                      MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM |
                                      MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM |
                                      MODEL_GEOMETRY_FLAG_CLASS_0X1000);
    EXPECT_TRUE(read.log.empty());
    ModelFileDataDestroy(g);
}

TEST(ModelGeometry, CloudsOfTheDefaultGroupCountBoneZero) {
    FixtureGeometry g;
    g.layered = {FixtureLayeredMtl{}};
    // Bone -1 stands for the default group. No geoset names a bone, so the count of 1 can come
    // only from the clouds.
    g.clouds = {{-1, 0, {0}}, {-1, 0, {1}}};
    ReadResult read = Read(FixtureGeometryChunk(g));
    ASSERT_EQ(read.code, MODEL_LOAD_OK);
    EXPECT_EQ(read.geometry->m_groupCount, 1u);
    EXPECT_TRUE(read.geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_DEFAULT_GROUP);
    ModelFileDataDestroy(read.geometry);
}

TEST(ModelGeometry, AnEmptyLevelListIsStoredAndTheNextOneAfterIt) {
    FixtureGeometry g;
    g.layered = {FixtureLayeredMtl{}};
    g.geosets = {FixtureFan(2)};
    g.geosets[0].indices[2] = {2, 1, 0};
    FixtureBytes chunk = FixtureGeometryChunk(g);
    // A count of zero differs from an unset level, which shares the list of level 0. Level 2 has
    // to be found right after level 0's indices and still read 2 1 0.
    FixturePatch32(&chunk, MODEL_GEOMETRY_HEADER_BYTES + 17 + 8, 0); // level 1: no indices, which takes no bytes
    ReadResult read = Read(chunk);
    ASSERT_EQ(read.code, MODEL_LOAD_OK);
    const ModelGeoHdr& hdr = read.geometry->m_geoHdrs[0];
    EXPECT_EQ(hdr.indexCount[1], 0u);
    ASSERT_EQ(hdr.indexCount[2], 3u);
    EXPECT_EQ(hdr.indices[2][0], 2u);
    EXPECT_EQ(hdr.indices[2][2], 0u);
    ModelFileDataDestroy(read.geometry);
}

// A valid geometry that the hostile cases below break one rule of.
FixtureGeometry BaseGeometry() {
    FixtureGeometry g;
    g.layered = {FixtureLayeredMtl{}};
    g.geosets = {FixtureFan(2)};
    return g;
}

struct HostileCase {
    const char* what;
    // Either step may be null, which skips it. A change here goes through the writer, so counts
    // and sizes in the chunk still agree with the content.
    std::function<void(FixtureGeometry*)> change;
    // For faults the writer would not produce, such as a count that disagrees with the data after
    // it.
    std::function<void(FixtureBytes*)> patch; // on the written chunk
    unsigned code;
    const char16_t* logged; // in the one refusal line
};

TEST(ModelGeometry, HostileContentIsRefusedWithOneLine) {
    auto withClouds = [](FixtureGeometry* g) { g->clouds = {{-1, 0, {0}}}; };
    const HostileCase cases[] = {
        {"trailing byte", nullptr, [](FixtureBytes* c) { c->push_back(0); }, MODEL_LOAD_TRAILING, u"after the last"},
        {"255 geosets", nullptr, [](FixtureBytes* c) { FixturePatch32(c, 68, 255); }, MODEL_LOAD_GEOSETS,
         u"255 geosets"},
        {"header cut", nullptr, [](FixtureBytes* c) { c->resize(83); }, MODEL_LOAD_HEADER, u"no geometry header"},
        {"cloud section one byte long", withClouds,
         [](FixtureBytes* c) {
             // The section's byte size in the header grows along with the chunk, so the extra byte
             // belongs to the clouds and is not reported as a trailing one.
             FixturePatch32(c, 52, ReadLe32(c->data() + 52) + 1);
             c->push_back(0);
         },
         MODEL_LOAD_CLOUDS, u"in 169 bytes, not 168"},
        {"index beyond the vertices", [](FixtureGeometry* g) { g->geosets[0].indices[0][4] = 4; }, nullptr,
         MODEL_LOAD_GEOSETS, u"(index < vertexCount)"},
        {"level-2 index beyond",
         [](FixtureGeometry* g) {
             // Vertex indices run from 0 to 3 here, so 9 is beyond them; level 0 stays valid,
             // which shows that level 2 is checked by itself.
             g->geosets[0].indices[2] = {0, 1, 9};
         },
         nullptr, MODEL_LOAD_GEOSETS, u"level 2 index 9"},
        {"collision index beyond",
         [](FixtureGeometry* g) {
             g->collisions = {{{0, 1, 3}, 3}};
         },
         nullptr, MODEL_LOAD_GEOSETS, u"collision geoset 0 index 3 beyond 3 vertices (index < vertexCount)"},
        {"groups use more bones than the palette", [](FixtureGeometry* g) { g->geosets[0].bonesPerGroup = {2}; },
         nullptr, MODEL_LOAD_GEOSETS, u"use 2 of 1 palette bones"},
        {"five bones in a group",
         [](FixtureGeometry* g) {
             // The palette grows to five bones as well, so that only the limit of four a group is
             // broken.
             g->geosets[0].bonesPerGroup = {5};
             g->geosets[0].bones = {0, 1, 2, 3, 4};
         },
         nullptr, MODEL_LOAD_GEOSETS, u"(transformCount <= 4)"},
        {"vertex in a group beyond",
         [](FixtureGeometry* g) {
             // Position and group make 16 bytes a vertex, so 16 + 12 is the group word of vertex
             // 1. The geoset has one group, number 0.
             g->geosets[0] = FixtureFan(2, MODEL_VERTEX_POSITION | MODEL_VERTEX_GROUP);
             FixturePatch32(&g->geosets[0].vertices, 16 + 12, 1);
         },
         nullptr, MODEL_LOAD_GEOSETS, u"vertex 1 in group 1 of 1"},
        {"two groups without a group component",
         [](FixtureGeometry* g) {
             // Two bones for two groups of one satisfy the palette check; what fails is that no
             // vertex can say which group it is in.
             g->geosets[0].bonesPerGroup = {1, 1};
             g->geosets[0].bones = {0, 1};
         },
         nullptr, MODEL_LOAD_GEOSETS, u"no group component"},
        {"bone 256", [](FixtureGeometry* g) { g->geosets[0].bones = {256}; }, nullptr, MODEL_LOAD_GEOSETS,
         u"names bone 256"},
        {"geoset material beyond", [](FixtureGeometry* g) { g->geosets[0].material = 1; }, nullptr, MODEL_LOAD_GEOSETS,
         u"(mtlIndex < mtlCount)"},
        {"vertex count past 32 bits",
         [](FixtureGeometry* g) {
             g->geosets[0].format = 0x3037;
             // The product is 34 times 2^32, so 32-bit arithmetic would give 0 bytes and the empty
             // vertex data would seem to fit.
             g->geosets[0].vertexCount = 0x80000000u; // times a stride of 68 wraps in 32 bits
             g->geosets[0].vertices.clear();
         },
         nullptr, MODEL_LOAD_GEOSETS, u"does not fit"},
        {"pixelShaderId 3", [](FixtureGeometry* g) { g->layered[0].pixelShaderId = 3; }, nullptr, MODEL_LOAD_MATERIALS,
         u"'mtlData->pixelShaderId'"},
        {"transform word -4", [](FixtureGeometry* g) { g->layered[0].shaders[0].transform = -4; }, nullptr,
         MODEL_LOAD_MATERIALS, u"transform word -4 below -3"},
        {"projected layer with a hash",
         [](FixtureGeometry* g) {
             g->layered[0].shaders[0].transform = -1;
             g->layered[0].shaders[0].hash = 7;
         },
         nullptr, MODEL_LOAD_MATERIALS, u"(!texAnimHash)"},
        {"texture path beyond the table", [](FixtureGeometry* g) { g->layered[0].shaders[0].path = 1; }, nullptr,
         MODEL_LOAD_MATERIALS, u"texture path 1 of 1"},
        {"layer counts that do not add up", nullptr, [](FixtureBytes* c) { (*c)[28] = 2; }, MODEL_LOAD_MATERIALS,
         u"layer counts add up to 1, not 2"},
        {"layers over the limit", [](FixtureGeometry* g) { g->layered[0].shaders.resize(16); }, nullptr,
         MODEL_LOAD_MATERIALS, u"(shaderCount < MDLEXP_MAX_MTL_SHADERS)"},
        {"constant counts that do not add up",
         [](FixtureGeometry* g) {
             g->binary = {FixtureBinaryMtl{0, 0, 0, 0, 0, {FixtureConstant{}}}};
         },
         [](FixtureBytes* c) { WriteLe16(c->data() + 26, 2); }, MODEL_LOAD_MATERIALS,
         u"constant counts add up to 1, not 2"},
        {"light animation of one key",
         [](FixtureGeometry* g) {
             // The light itself exists, so the number of keys is the only fault: a list that is
             // not empty needs two.
             g->lights = 1;
             FixtureLightAnim anim;
             anim.times[1] = {0.5f};
             g->lightAnims = {anim};
         },
         nullptr, MODEL_LOAD_LIGHTS, u"(keyCount >= 2)"},
        {"light animation of a missing light",
         [](FixtureGeometry* g) {
             g->lights = 1;
             FixtureLightAnim anim;
             anim.light = 2;
             g->lightAnims = {anim};
         },
         nullptr, MODEL_LOAD_LIGHTS, u"(lightIndex<m_lightCount)"},
        {"light animation of 2^32 - 1 keys",
         [](FixtureGeometry* g) {
             g->lights = 1;
             g->lightAnims = {FixtureLightAnim{}};
         },
         [](FixtureBytes* c) { FixturePatch32(c, 84 + 28 + 8, 0xFFFFFFFF); }, MODEL_LOAD_LIGHTS, u"do not fit"},
        {"cloud material beyond",
         [](FixtureGeometry* g) {
             // The only material is number 0, so 1 is the first number out of range.
             g->clouds = {{-1, 1, {0}}};
         },
         nullptr, MODEL_LOAD_CLOUDS, u"(mtlIndex<m_binaryMtls.mtlCount)"},
        {"cloud emitter beyond the emitters", withClouds,
         [](FixtureBytes* c) { FixturePatch32(c, c->size() - 88 - 80 + 80, 2); }, MODEL_LOAD_CLOUDS,
         u"(emitterIndex < emitterCount)"},
        {"streak emitter of a missing system",
         [](FixtureGeometry* g) {
             // One system gives the valid number 0, and the emitter names system 1.
             g->streakSystems = {{0, -1}};
             g->streakEmitters = {{1, 0, 0}};
         },
         nullptr, MODEL_LOAD_STREAKS, u"in system 1 of 1"},
        {"streak bone -2",
         [](FixtureGeometry* g) {
             g->streakSystems = {{0, -2}};
             g->streakEmitters = {{0, 0, 0}};
         },
         nullptr, MODEL_LOAD_STREAKS, u"bone -2"},
        {"streak system without emitters",
         [](FixtureGeometry* g) {
             g->streakSystems = {{0, -1}};
         },
         nullptr, MODEL_LOAD_STREAKS, u"with 0 emitters"},
        {"lightning without sources",
         [](FixtureGeometry* g) {
             g->lightnings = {{0, 1}};
         },
         nullptr, MODEL_LOAD_LIGHTNING, u"with 0 sources"},
        {"cloth of more level-1 vertices than vertices", [](FixtureGeometry* g) { g->cloths = {FixtureCloth(3, 0)}; },
         [](FixtureBytes* c) {
             // The cloth head follows the header, the material and its layer: level-1 vertex count at 40.
             WriteLe16(c->data() + 84 + 17 + 8 + 40, 4);
         },
         MODEL_LOAD_CLOTH, u"cloths do not fit"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so no change carries over into the next one.
        FixtureGeometry g = BaseGeometry();
        if (c.change) c.change(&g);
        FixtureBytes chunk = FixtureGeometryChunk(g);
        if (c.patch) c.patch(&chunk);
        ReadResult read = Read(chunk);
        EXPECT_EQ(read.code, c.code);
        // This has to end the test on failure, because the message below reads the first log line.
        ASSERT_EQ(read.log.size(), 1u);
        EXPECT_EQ(LinesWith(read.log, u"2:Model: 'geo.mdl' refused: ").size(), 1u);
        // The expected text is specific to the case, so a chunk refused for another reason with
        // the same code still fails.
        EXPECT_EQ(LinesWith(read.log, c.logged).size(), 1u) << std::string(read.log[0].begin(), read.log[0].end());
        ModelFileDataDestroy(read.geometry);
    }
}

} // namespace
