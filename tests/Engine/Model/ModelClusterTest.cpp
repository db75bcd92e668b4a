#include "Engine/Model/ModelInstanceTest.h"

namespace ModelClusterTests {

constexpr uint32_t BASE_ID = 0x2AC58;

// One geoset with one layered material of one cluster layer (texture flag 0x40000, operation 7), drawn from
// both sides unless culled.
FixtureModel ClusterModel(const std::u16string& texture, bool culled = false) {
    FixtureLayeredMtl mtl;
    mtl.state = culled ? 0 : 0x1;
    mtl.shaders[0].texFlags = 0x20;
    mtl.shaders[0].op = 4;
    FixtureModel model = MaterialModel({mtl}, 1);
    model.texPaths = {texture};
    return model;
}

struct Cluster {
    std::vector<HGrGeoset> geosets;
    std::vector<uint32_t> indices, flags;
    std::vector<HGrTexture> textures;
    uint32_t count = 0;

    explicit Cluster(const std::vector<std::u16string>& names)
        : geosets(names.size()), indices(names.size(), 99), flags(names.size()), textures(names.size()) {
        std::vector<const char16_t*> pointers;
        for (const std::u16string& name : names)
            pointers.push_back(name.c_str());
        ModelCreateCluster((unsigned)names.size(), pointers.data(), geosets.data(), &count, indices.data(),
                           textures.data(), flags.data());
    }
    ~Cluster() {
        for (HGrGeoset geoset : geosets)
            HandleCloseSafe(geoset);
        for (HGrTexture texture : textures)
            HandleCloseSafe(texture);
    }
};

using ModelClusterTest = ModelInstanceTest;

// Names alike but for ASCII case are one texture; the textures past the count are cleared.
TEST_F(ModelClusterTest, FilesShareTexturesByName) {
    const char16_t* textures[10] = {u"a.dds", u"A.DDS", u"b.dds", u"a.dds", u"c.dds",
                                    u"B.dds", u"c.dds", u"a.dds", u"b.dds", u"C.dds"};
    std::vector<std::u16string> names;
    for (unsigned i = 0; i < 10; ++i) {
        FixtureModel model = ClusterModel(textures[i]);
        model.geometry.classFlags = i == 1 ? 0x1000 : 0;
        m_writer.WriteExpanded(BASE_ID + i, model);
        names.push_back(ModelFixtureWriter::Name(BASE_ID + i));
    }
    Cluster cluster(names);
    EXPECT_EQ(cluster.count, 3u);
    EXPECT_EQ(cluster.indices, (std::vector<uint32_t>{0, 0, 1, 0, 2, 1, 2, 0, 1, 2}));
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_NE(cluster.geosets[i], nullptr) << i;
    for (unsigned i = 3; i < 10; ++i)
        EXPECT_EQ(cluster.textures[i], nullptr) << i;
    EXPECT_EQ(cluster.flags[1], 1u);
    EXPECT_EQ(cluster.flags[0], 0u);
    // The records went with the call; the geosets live on.
    EXPECT_FALSE(ModelFileCacheContains(MODEL_FILE_KIND_GEOMETRY, names[0].c_str()));
}

// A relative texture name is found in the model file's folder: one name in two folders is two textures; folders
// too compare without ASCII case.
TEST_F(ModelClusterTest, OneNameInTwoFoldersIsTwoTextures) {
    FixtureBytes file = FixtureExpandedMain(ClusterModel(u"a.dds"));
    Cluster cluster({m_writer.WriteLoose("one/m.mdl", file), m_writer.WriteLoose("two/m.mdl", file),
                     m_writer.WriteLoose("ONE/n.mdl", file)});
    EXPECT_EQ(cluster.count, 2u);
    EXPECT_EQ(cluster.indices, (std::vector<uint32_t>{0, 1, 0}));
}

TEST_F(ModelClusterTest, FilesThatAreNoClusterLoseTheirEntry) {
    FixtureModel two = ClusterModel(u"a.dds");
    two.geometry.geosets.push_back(FixtureFan(1));
    m_writer.WriteExpanded(BASE_ID, two);
    m_writer.WriteExpanded(BASE_ID + 1, ClusterModel(u"a.dds", true));
    CLogCapture log;
    Cluster cluster({ModelFixtureWriter::Name(BASE_ID), ModelFixtureWriter::Name(BASE_ID + 1),
                     ModelFixtureWriter::Name(BASE_ID + 2)});
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(LinesWith(lines, u"2:Model: GetClusterInfo failed on '0x02ac58' (undefined)").size(), 1u);
    EXPECT_EQ(LinesWith(lines, u"1:ClusterModel '0x02ac59' doesn't use GR_MATERIAL_DISABLE_CULLING").size(), 1u);
    EXPECT_EQ(cluster.indices, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(cluster.geosets[0], nullptr);
    EXPECT_NE(cluster.geosets[1], nullptr);
    EXPECT_EQ(cluster.geosets[2], nullptr);
    EXPECT_EQ(cluster.count, 1u);
}

} // namespace ModelClusterTests
