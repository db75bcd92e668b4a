/*
 * Checks the box, cylinder and disc builders by copying their finished geometry out and comparing
 * positions, normals, texture coordinates and winding with values worked out by hand. A test
 * builds a shape, a Read overload turns its handle into plain vertex and index vectors, and the
 * Expect helpers look at those. Shapes built as models first have their submodel count and
 * material checked. The last test feeds bad sizes, counts and a null material and expects the
 * exact assertion text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestDevice.h"

namespace {

// Mirrors the builders' vertex memory: eight floats without gaps. Read copies raw bytes into it,
// so a change of field order or size here would scramble the checks.
struct Vertex {
    Vec3 position, normal;
    Vec2 uv;
};

// An owned copy, so it does not depend on the geoset's handle staying open.
struct Shape {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
};

Shape Read(const GrGeoset* geoset) {
    const GrGeosetData* data = geoset->m_data;
    // EXPECT, because gtest's ASSERT macros do not compile in a function that returns a value. The
    // raw copy below takes this format for granted.
    EXPECT_EQ(data->fvf, 0x105u);
    Shape shape;
    shape.vertices.resize(data->vertexCount);
    std::memcpy(shape.vertices.data(), data->vertex.Ptr(), data->vertexCount * sizeof(Vertex));
    shape.indices.assign(data->index.Ptr(), data->index.Term());
    return shape;
}

Shape Read(HGrGeoset geoset) {
    return Read(IGrGeosetResolve(geoset));
}

// The shape of a one-submodel model, which must hold the material.
Shape Read(HGrModel model, HGrMaterial material) {
    const GrModel* modelPtr = IGrModelResolve(model);
    EXPECT_EQ(modelPtr->m_submodel.Count(), 1u);
    EXPECT_EQ(modelPtr->m_submodel[0].material, IGrMaterialResolve(material));
    // The cast is unchecked, so this overload suits only models whose geometry is a geoset; a
    // model can also hold a cloth.
    return Read(static_cast<const GrGeoset*>(IGrModelGetSubmodelGeometry(modelPtr, 0)));
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Every triangle turns its front the way its first vertex's normal points.
void ExpectFacingNormals(const Shape& shape) {
    for (size_t t = 0; t < shape.indices.size(); t += 3) {
        const Vertex& v0 = shape.vertices[shape.indices[t]];
        Vec3 cross;
        Vec3Cross(&cross, Sub(shape.vertices[shape.indices[t + 1]].position, v0.position),
                  Sub(shape.vertices[shape.indices[t + 2]].position, v0.position));
        // The cross product of the two edges leaving v0 must lean towards its normal. The
        // comparison is strict, so a triangle without area fails too and a collapsed shape must
        // not be passed in.
        EXPECT_GT(Dot(cross, v0.normal), 0) << "triangle " << t / 3;
    }
}

void ExpectVec(const Vec3& v, Vec3 expected) {
    EXPECT_FLOAT_EQ(v.x, expected.x);
    EXPECT_FLOAT_EQ(v.y, expected.y);
    EXPECT_FLOAT_EQ(v.z, expected.z);
}

using GrBuildTest = GrDeviceTestBase;

} // namespace

// Each vertex lies on the face its normal names, and every triangle faces out.
TEST_F(GrBuildTest, BoxFacesOut) {
    HGrGeoset geoset = GrBuildBox({0, 0, 0}, {2, 4, 6});
    Shape box = Read(geoset);
    // ASSERT, since fixed vertex numbers are read below. The 48 indices make 16 triangles: four
    // around each end's centre and two on each of the four sides.
    ASSERT_EQ(box.vertices.size(), 26u);
    ASSERT_EQ(box.indices.size(), 48u);
    ExpectVec(box.vertices[0].position, {1, 2, 0});
    ExpectVec(box.vertices[5].position, {1, 2, 6});
    const Vec3 centre = {1, 2, 3}, half = {1, 2, 3};
    // The distance from the centre along the normal must equal the half size on that axis. For the
    // normal (0, 0, -1) a vertex at z 0 gives (0 - 3) * -1 = 3, which is half.z.
    for (const Vertex& v : box.vertices)
        EXPECT_FLOAT_EQ(Dot(Sub(v.position, centre), v.normal),
                        Dot(half, {fabsf(v.normal.x), fabsf(v.normal.y), fabsf(v.normal.z)}));
    ExpectFacingNormals(box);
    // The sides wrap u once around between v 0.25 and 0.75; the fans' centres sit at v 0 and 1.
    EXPECT_FLOAT_EQ(box.vertices[23].uv.x, 1);
    EXPECT_FLOAT_EQ(box.vertices[0].uv.y, 0);
    EXPECT_FLOAT_EQ(box.vertices[5].uv.y, 1);
    HandleClose(geoset);

    // Equal corners pass the builder's size assertions, and the whole box collapses onto one
    // point. Its triangles have no area, so the facing check is left out.
    HGrGeoset point = GrBuildBox({1, 2, 3}, {1, 2, 3});
    for (const Vertex& v : Read(point).vertices)
        ExpectVec(v.position, {1, 2, 3});
    HandleClose(point);
}

// The seam's vertices close on the first rim vertices exactly; the rims sit at v 0.5 -+ the half angle over pi.
TEST_F(GrBuildTest, CylinderClosesItsSeam) {
    // The centre's z of 99 must have no effect: the heights come from the range {0, 2} alone.
    HGrGeoset geoset = GrBuildCylinder({5, 6, 99}, 1, {0, 2}, 3);
    Shape cylinder = Read(geoset);
    // With 3 rings each end has a centre and 3 + 1 rim vertices, and the sides have 2 * 4, so 5 +
    // 5 + 8 = 18. The triangles are 3 + 3 + 6 = 12, or 36 indices.
    ASSERT_EQ(cylinder.vertices.size(), 18u);
    ASSERT_EQ(cylinder.indices.size(), 36u);
    // Upper rim 1-4, lower rim 6-9, sides 10-17 in pairs.
    for (auto [seam, first] : {std::pair{4, 1}, {9, 6}, {16, 10}, {17, 11}}) {
        SCOPED_TRACE(seam);
        // Compared as bytes: a seam computed afresh from the sine and cosine of a full turn could
        // differ in the last bits and leave a crack.
        EXPECT_EQ(std::memcmp(&cylinder.vertices[seam].position, &cylinder.vertices[first].position, sizeof(Vec3)), 0);
        EXPECT_EQ(std::memcmp(&cylinder.vertices[seam].normal, &cylinder.vertices[first].normal, sizeof(Vec3)), 0);
        EXPECT_EQ(cylinder.vertices[seam].uv.x, 1);
        EXPECT_EQ(cylinder.vertices[first].uv.x, 0);
    }
    ExpectVec(cylinder.vertices[0].position, {5, 6, 2});
    ExpectVec(cylinder.vertices[5].position, {5, 6, 0});
    ExpectVec(cylinder.vertices[1].position, {6, 6, 2});
    ExpectVec(cylinder.vertices[6].position, {6, 6, 0});
    // Radius 1 and half height 1 make the half angle pi / 4, so the rims sit at 0.5 + 0.25 and 0.5
    // - 0.25.
    for (unsigned i : {1, 2, 3, 4, 10, 12, 14, 16})
        EXPECT_EQ(cylinder.vertices[i].uv.y, 0.75f);
    for (unsigned i : {6, 7, 8, 9, 11, 13, 15, 17})
        EXPECT_EQ(cylinder.vertices[i].uv.y, 0.25f);
    EXPECT_EQ(cylinder.vertices[0].uv.y, 1);
    EXPECT_EQ(cylinder.vertices[5].uv.y, 0);
    ExpectFacingNormals(cylinder);
    HandleClose(geoset);
}

// The disc is a fan around its centre that does not repeat its first rim vertex; texture mode 1 maps the unit
// square onto it, any other the rim's cosine and sine.
TEST_F(GrBuildTest, DiscModelFansAroundItsCentre) {
    const uint32_t color = 0xff808080;
    HGrMaterial material = GrMaterialCreateColor(&color);
    for (unsigned texMode : {0u, 1u}) {
        SCOPED_TRACE(texMode);
        HGrModel model = GrBuildDiscModel({1, 2, 3}, 2, 3, texMode, material);
        Shape disc = Read(model, material);
        ASSERT_EQ(disc.vertices.size(), 4u);
        // The last triangle returns to vertex 1 instead of a copy of it. Each pair of rim vertices
        // runs backwards, which turns the front to -z.
        EXPECT_EQ(disc.indices, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 0, 1, 3}));
        ExpectVec(disc.vertices[0].position, {1, 2, 3});
        ExpectVec(disc.vertices[1].position, {3, 2, 3});
        // The second rim vertex lies at 120 degrees: x = 1 + 2 * -0.5 = 0 and y = 2 + 2 * sqrt(3)
        // / 2.
        EXPECT_NEAR(disc.vertices[2].position.x, 0, 1e-6);
        EXPECT_NEAR(disc.vertices[2].position.y, 2 + sqrtf(3), 1e-6);
        for (const Vertex& v : disc.vertices)
            ExpectVec(v.normal, {0, 0, -1});
        ExpectFacingNormals(disc);
        if (texMode == 1) {
            EXPECT_EQ(disc.vertices[0].uv.x, 0.5f);
            EXPECT_EQ(disc.vertices[0].uv.y, 0.5f);
            EXPECT_EQ(disc.vertices[1].uv.x, 1);
            EXPECT_EQ(disc.vertices[1].uv.y, 0.5f);
            // In mode 1 v runs against y: a rim vertex above the centre gets a v below 0.5, here
            // about 0.067.
            EXPECT_NEAR(disc.vertices[2].uv.y, 0.5f - 0.5f * sqrtf(3) / 2, 1e-6);
        } else {
            EXPECT_EQ(disc.vertices[0].uv.x, 0);
            EXPECT_EQ(disc.vertices[0].uv.y, 0);
            EXPECT_EQ(disc.vertices[1].uv.x, 1);
            EXPECT_EQ(disc.vertices[1].uv.y, 0);
        }
        HandleClose(model);
    }
    // The shape model wraps the cylinder.
    HGrModel shape = GrBuildShapeModel({0, 0, 0}, 1, {0, 2}, 5, material);
    // The cylinder's count is 4 * rings + 6, so 5 rings give 26.
    EXPECT_EQ(Read(shape, material).vertices.size(), 26u);
    HandleClose(shape);
    HandleClose(material);
}

// Where two arguments are bad, the expected text also fixes the order of the checks: x before y
// before z, and the ring count before the material.
TEST(GrBuildDeathTest, BadShapesAreFatal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_DEATH(GrBuildBox({0, 0, 0}, {-1, 1, 1}), "Assertion: maxPoint.x >= minPoint.x\n");
    EXPECT_DEATH(GrBuildBox({0, 0, 0}, {1, -1, -1}), "Assertion: maxPoint.y >= minPoint.y\n");
    EXPECT_DEATH(GrBuildBox({0, 0, 0}, {1, 1, -1}), "Assertion: maxPoint.z >= minPoint.z\n");
    // A comparison with NaN is false, so the >= in the assertion catches it without a test of its
    // own.
    EXPECT_DEATH(GrBuildBox({0, nan, 0}, {1, 1, 1}), "Assertion: maxPoint.y >= minPoint.y\n");
    EXPECT_DEATH(GrBuildCylinder({0, 0, 0}, 1, {0, 1}, 2), "Assertion: rings >= 3\n");
    EXPECT_DEATH(GrBuildDiscModel({0, 0, 0}, 1, 2, 1, nullptr), "Assertion: rings >= 3\n");
    EXPECT_DEATH(GrBuildDiscModel({0, 0, 0}, 1, 3, 1, nullptr), "Assertion: materialPtr\n");
}
