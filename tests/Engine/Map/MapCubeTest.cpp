// Cube map samples and the occluder set with its sphere tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapLocal.h"
#include "Support/LogCapture.h"

namespace map_cube_test {

// A 4 x 4 cube image of six faces in 32-bit ARGB, one level.
MapBytes DdsCube() {
    MapBytes out;
    MapPutU32(&out, 0x20534444); // "DDS "
    MapPutU32(&out, 124);
    MapPutU32(&out, 0x100F); // caps, height, width, pitch, pixel format
    // Height and width, then the pitch of a row: 4 pixels of 4 bytes make 16.
    MapPutU32(&out, 4);
    MapPutU32(&out, 4);
    MapPutU32(&out, 16);
    // No depth, since this is no volume texture, and then a level count of 1.
    MapPutU32(&out, 0);
    MapPutU32(&out, 1);
    for (int i = 0; i < 11; ++i)
        MapPutU32(&out, 0);
    // The pixel format block gives its own size first. Its four-character code stays 0 because the
    // colour masks below describe the pixels.
    MapPutU32(&out, 32);
    MapPutU32(&out, 0x41); // RGB with alpha
    MapPutU32(&out, 0);
    MapPutU32(&out, 32);
    // The masks go in the order red, green, blue, alpha.
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        MapPutU32(&out, mask);
    MapPutU32(&out, 0x1008); // complex texture
    MapPutU32(&out, 0xFE00); // a cube with all six faces
    for (int i = 0; i < 3; ++i)
        MapPutU32(&out, 0);
    // Six faces of 16 pixels, all one colour, add 384 bytes to the 128 of magic and header, 512 in
    // all.
    for (int i = 0; i < 6 * 16; ++i)
        MapPutU32(&out, 0xFF204060);
    return out;
}

// Whether the cube is one solid colour's block on its first face.
bool SolidCube(HGrTexture texture, uint32_t color) {
    // The builder picks the format and fills the block, so the expected bytes come from the engine
    // and not from a constant here. Only the first 8 of the 16 bytes are compared.
    uint8_t block[16];
    GrFormat format;
    GrBuildSolidColorBlock(color, &format, block);
    // The cast is unchecked, so the handle must be that of a cube texture.
    auto* data = static_cast<CIGrTextureCubeData*>(IGrTextureResolve(texture)->m_data);
    return data->m_format == format && std::memcmp(data->m_bits[0][0], block, 8) == 0;
}

const char16_t* const kFailedLine = u"2:Failed to load cubeMap sample cube texture data.";

// Each test runs with a device from its own recorder. The device is closed in TearDown, before the
// recorder member is destroyed.
class MapCubeTest : public ::testing::Test {
protected:
    void SetUp() override { m_device = m_recorder.CreateDevice(); }
    void TearDown() override { HandleClose(m_device); }

    static CubeMapSet* Import(const MapBytes& chunk) {
        return CubeMapImport((unsigned)chunk.size(), chunk.data(), nullptr);
    }

    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
};

// A square of side 2 at height z, its corners in order around the edge. Its centre is the given
// point, which lets the tests choose exact distances.
std::vector<Vec3> Quad(float x, float y, float z) {
    return {{x - 1, y - 1, z}, {x + 1, y - 1, z}, {x + 1, y + 1, z}, {x - 1, y + 1, z}};
}

// Sorts the values, so that a test depends on which occluders are found and not on the order in
// which the tree visits them.
std::vector<uint32_t> Near(OccluderSet* set, const Vec3& point) {
    TArray<Occluder*> list;
    OccGetNear(set, &list, point);
    std::vector<uint32_t> values;
    for (unsigned i = 0; i < list.Count(); ++i)
        values.push_back(list[i]->value);
    std::sort(values.begin(), values.end());
    return values;
}

TEST_F(MapCubeTest, NearestSampleAndTheDefaultCube) {
    CubeMapSet* empty = Import(MapCubeMapBytes({}));
    ASSERT_TRUE(empty);
    // With no samples the lookup still gives a texture, a solid grey cube, and the same handle for
    // any of the points asked here.
    HGrTexture grey = CubeMapGetNearest(empty, {1, 2, 3});
    ASSERT_TRUE(grey);
    EXPECT_TRUE(SolidCube(grey, 0xFF808080));
    EXPECT_EQ(CubeMapGetNearest(empty, {-500, 0, 0}), grey);
    // The flagged lookup has no such fallback and gives null.
    EXPECT_FALSE(CubeMapGetFlagged(empty, 1));
    CubeMapDestroy(empty);

    CLogCapture log;
    // Each sample is a position, a flag and an image. The third image is two bytes long and cannot
    // be a texture.
    CubeMapSet* set =
        Import(MapCubeMapBytes({{10, 0, 0, 1, DdsCube()}, {-10, 0, 0, 0, DdsCube()}, {0, 50, 0, 0, {1, 2}}}));
    ASSERT_TRUE(set);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{kFailedLine}); // only the third image is unreadable
    ASSERT_EQ(set->samples.Count(), 3u);
    EXPECT_EQ(CubeMapGetNearest(set, {0, 0, 0}), set->samples[0].texture); // a tie: the earlier sample
    // The second sample is 9 away and the first 11.
    EXPECT_EQ(CubeMapGetNearest(set, {-1, 0, 0}), set->samples[1].texture);
    EXPECT_EQ(CubeMapGetNearest(set, {0, 40, 0}), set->samples[2].texture);
    // An unreadable image does not cost the sample its place: it stays in the set with a solid
    // white cube.
    EXPECT_TRUE(SolidCube(set->samples[2].texture, 0xFFFFFFFF));
    EXPECT_FALSE(SolidCube(set->samples[0].texture, 0xFFFFFFFF));
    // The flags are 1, 0 and 0. Asking for 0 finds nothing although two samples carry it.
    for (unsigned kind : {0u, 2u})
        EXPECT_FALSE(CubeMapGetFlagged(set, kind));
    HGrTexture flagged = CubeMapGetFlagged(set, 1);
    ASSERT_TRUE(flagged);
    EXPECT_NE(flagged, set->samples[0].texture); // a handle of the caller's own
    // Handles from the nearest lookup are not closed in this test, but this one must be.
    HandleClose(flagged);
    EXPECT_FALSE(CubeMapGetFlagged(nullptr, 1));
    CubeMapDestroy(set);
}

TEST_F(MapCubeTest, MalformedChunksAreRefused) {
    // Still a whole, valid chunk here; the cases below shorten or alter copies of it.
    MapBytes cut = MapCubeMapBytes({{0, 0, 0, 0, DdsCube()}});
    MapBytes longImage = cut;
    longImage[11] = 0xFF; // the first sample's image length reaches past the chunk
    MapBytes manySamples = MapCubeMapBytes({});
    // The count says three samples while none follow.
    manySamples[9] = 3;
    struct Case {
        const char* what;
        MapBytes chunk;
    } cases[] = {
        {"version 1", MapCubeMapBytes({}, 1)},
        {"image beyond the data", longImage},
        {"samples beyond the data", manySamples},
        {"no end section", MapBytes(cut.begin(), cut.end() - 1)},
        {"magic only", MapBytes(cut.begin(), cut.begin() + 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Import(c.chunk));
    }
}

TEST(MapOccTest, NearOccludersAndTheirTestPoints) {
    OccluderSet* set = OccCreate();
    // The two centres lie 20000 and 20001 from the origin, on either side of the range limit.
    std::vector<Vec3> in = Quad(20000, 0, 0), out = Quad(0, 20001, 0);
    // The return value is the new occluder's index; the last argument is the value it carries.
    EXPECT_EQ(OccAdd(set, 4, in.data(), 1), 0);
    EXPECT_EQ(OccAdd(set, 4, out.data(), 2), 1);
    {
        CLogCapture log;
        // Three points are refused with -1 and one log line, and the later queries show no trace
        // of value 3.
        EXPECT_EQ(OccAdd(set, 3, in.data(), 3), -1);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    // The limit itself counts as near: 20000 is found and 20001 is not.
    EXPECT_EQ(Near(set, {0, 0, 0}), std::vector<uint32_t>{1});
    std::vector<Vec3> late = Quad(5, 5, 5);
    OccAdd(set, 4, late.data(), 4); // after a query: the next one rebuilds the tree
    EXPECT_EQ(Near(set, {0, 0, 0}), (std::vector<uint32_t>{1, 4}));
    TArray<Vec3> points;
    // Returns the number of near occluders, while the list gets all their corners: 2 quads of 4
    // points make 8.
    EXPECT_EQ(OccGetTestPoints(set, {0, 0, 0}, &points), 2u);
    EXPECT_EQ(points.Count(), 8u);
    OccDestroy(set);
}

// The tree's pruning never loses an occluder that a plain scan finds.
TEST(MapOccTest, TreeQueriesMatchAScan) {
    // A fixed seed gives the same engine sequence in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-60000, 60000);
    OccluderSet* set = OccCreate();
    std::vector<Vec3> centres;
    for (uint32_t i = 0; i < 300; ++i) {
        // Heights span a tenth of the width, so the scene is flat like a map but not level.
        Vec3 centre = {coordinate(random), coordinate(random), coordinate(random) / 10};
        std::vector<Vec3> quad = Quad(centre.x, centre.y, centre.z);
        OccAdd(set, 4, quad.data(), i);
        // The scan uses the centroid the set has stored, not the centre drawn above, so rounding
        // at the edge of the range cannot make the two answers differ. This needs occluder i to
        // sit at index i.
        centres.push_back(set->occluders[i]->centroid);
    }
    for (int query = 0; query < 40; ++query) {
        Vec3 point = {coordinate(random), coordinate(random), 0};
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < centres.size(); ++i) {
            float dx = centres[i].x - point.x, dy = centres[i].y - point.y, dz = centres[i].z - point.z;
            // Squared distances with <=, to match the inclusive limit of the query.
            if (dx * dx + dy * dy + dz * dz <= 20000.0f * 20000.0f) expected.push_back(i);
        }
        // The scan adds indexes in rising order and Near sorts, so the vectors can be compared
        // directly.
        EXPECT_EQ(Near(set, point), expected);
    }
    OccDestroy(set);
}

} // namespace map_cube_test
