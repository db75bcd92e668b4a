#include <cwctype>

#include "Engine/Frame/DrawFixture.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/Img/ImgFileTest.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace fr_model_test {

using namespace FrameTest;
using IFrame::Lookup;
using Floats = std::vector<float>;

namespace {

struct Vertex {
    float x, y, z, u, v;
};

// A model's one geoset as the back end reads it.
struct Geometry {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t fvf;
};

class FrameModelTest : public DrawFixture {
protected:
    ~FrameModelTest() override {
        for (HGrModel model : m_models)
            HandleClose(model);
    }
    HGrModel Keep(HGrModel model) {
        m_models.push_back(model);
        return model;
    }
    static const GrSubmodel& Submodel(HGrModel model) { return IGrModelResolve(model)->m_submodel[0]; }
    static Geometry Read(HGrModel model) {
        unsigned geosetId = Submodel(model).geosetId;
        unsigned vertexCount;
        const void* vertices;
        Geometry geometry;
        GrDdiGeosetGetData(geosetId, &vertexCount, &vertices, &geometry.fvf);
        const Vertex* first = (const Vertex*)vertices;
        geometry.vertices.assign(first, first + vertexCount);
        unsigned indexCount;
        const uint16_t* indices;
        GrDdiGeosetGetInfo(geosetId, &indexCount, &indices, &vertexCount);
        geometry.indices.assign(indices, indices + indexCount);
        return geometry;
    }
    // A frame whose first build runs the adds.
    FrameId WhileBuilt(std::function<void(FrameId frame)> add) {
        FrameId f = Create(Root(), {0, 0}, {200, 200});
        m_onMsg = [f, add](const FrameMsgHdr* hdr, void*, void*) {
            if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && hdr->frameId == f) add(f);
            return 0u;
        };
        Render();
        m_onMsg = nullptr;
        return f;
    }

    std::vector<HGrModel> m_models;
};

const char16_t* const kNoArt = u"no/such/art.tga";

} // namespace

// Every frame model is one geoset of position and one texture coordinate set in layer 6 with the frame tag and an
// identity transform; the filled ones wind every triangle as (x0, y0), (x0, y1), (x1, y0) does.
TEST_F(FrameModelTest, EveryModelSharesTheFrameSettings) {
    MathRect rect = {10, 20, 110, 80};
    const float margins[4] = {8, 6, 8, 6};
    struct Case {
        const char* name;
        HGrModel model;
        unsigned vertices;
        unsigned indices;
        bool filled;
    };
    const Case cases[] = {
        {"quad", Keep(IFrame::ModelQuad(rect, {0, 0}, {1, 1}, m_material)), 4, 6, true},
        {"art quad", Keep(IFrame::ModelArtQuad(rect, kNoArt, {64, 32}, {0, 0}, {64, 32}, 5, 0)), 4, 6, true},
        {"nine parts", Keep(IFrame::ModelNinePart(rect, margins, kNoArt, {64, 32}, 5, 0)), 16, 54, true},
        {"outline", Keep(IFrame::ModelOutline(rect, 0xFFFFFFFF, 0xFFFFFFFF)), 8, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrModel* model = IGrModelResolve(c.model);
        EXPECT_EQ(model->m_tag, 0x66726D65u);
        EXPECT_EQ(model->m_layer, 6u);
        GrMatrix identity;
        GrMatrixSetIdentity(&identity);
        EXPECT_EQ(memcmp(IGrModelGetWorldTransform(model, 0), &identity, sizeof(GrMatrix)), 0);
        Geometry geometry = Read(c.model);
        EXPECT_EQ(geometry.fvf, 0x101u);
        EXPECT_EQ(geometry.vertices.size(), c.vertices);
        ASSERT_EQ(geometry.indices.size(), c.indices);
        if (!c.filled) continue;
        for (size_t i = 0; i < geometry.indices.size(); i += 3) {
            const Vertex& a = geometry.vertices.at(geometry.indices[i]);
            const Vertex& b = geometry.vertices.at(geometry.indices[i + 1]);
            const Vertex& d = geometry.vertices.at(geometry.indices[i + 2]);
            EXPECT_LT((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x), 0) << "triangle " << i / 3;
        }
    }
    EXPECT_EQ(Read(cases[0].model).indices, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
}

// The quad's first row takes the end of the v range; art keeps half a texel off every edge of its source.
TEST_F(FrameModelTest, TextureCoordinates) {
    MathRect rect = {0, 0, 64, 32};
    Geometry quad = Read(Keep(IFrame::ModelQuad(rect, {0.25f, 0.5f}, {0.75f, 1}, m_material)));
    EXPECT_EQ((Floats{quad.vertices[0].u, quad.vertices[0].v, quad.vertices[3].u, quad.vertices[3].v}),
              (Floats{0.25f, 1, 0.75f, 0.5f}));

    struct Case {
        ImgPos pos;
        ImgDims size;
        Floats uv; // left, right, top, bottom
    };
    const Case cases[] = {
        {{0, 0}, {64, 32}, {0.5f / 64, 1 - 0.5f / 64, 0.5f / 32, 1 - 0.5f / 32}},
        {{16, 8}, {8, 4}, {16.5f / 64, 23.5f / 64, 8.5f / 32, 11.5f / 32}},
    };
    for (const Case& c : cases) {
        Geometry art = Read(Keep(IFrame::ModelArtQuad(rect, kNoArt, {64, 32}, c.pos, c.size, 5, 0)));
        // Vertex 0 is the bottom-left corner, 2 the top-right one.
        EXPECT_EQ((Floats{art.vertices[0].u, art.vertices[2].u, art.vertices[2].v, art.vertices[0].v}), c.uv);
    }
}

TEST_F(FrameModelTest, NinePartsKeepTheCornersAndSplitANarrowMiddle) {
    const float margins[4] = {8, 6, 12, 6};
    float hu = 0.5f / 64;
    float hv = 0.5f / 32;
    Geometry wide = Read(Keep(IFrame::ModelNinePart({0, 0, 100, 60}, margins, kNoArt, {64, 32}, 5, 0)));
    // Vertices 0, 1, 4, 5 run along the bottom edge: x0, xa, xb, x1.
    const Vertex* v = wide.vertices.data();
    EXPECT_EQ((Floats{v[0].x, v[1].x, v[4].x, v[5].x}), (Floats{0, 8, 88, 100}));
    EXPECT_EQ((Floats{v[0].u, v[1].u, v[4].u, v[5].u}),
              (Floats{hu, hu + (1 - 2 * hu) * 8 / 64, hu + (1 - 2 * hu) * (1 - 12.0f / 64), 1 - hu}));
    // Vertices 0, 3, 12, 15 run up the left edge; the bottom row shows the bottom of the art.
    EXPECT_EQ((Floats{v[0].y, v[3].y, v[12].y, v[15].y}), (Floats{0, 6, 54, 60}));
    EXPECT_FLOAT_EQ(v[0].v, 1 - hv);
    EXPECT_FLOAT_EQ(v[3].v, hv + (1 - 2 * hv) * (1 - 6.0f / 32));
    EXPECT_FLOAT_EQ(v[12].v, hv + (1 - 2 * hv) * 6 / 32);
    EXPECT_FLOAT_EQ(v[15].v, hv);

    // Ten units for margins of 8 and 12: the middle column vanishes at 4, in the ratio of the margins.
    Geometry narrow = Read(Keep(IFrame::ModelNinePart({0, 0, 10, 60}, margins, kNoArt, {64, 32}, 5, 0)));
    v = narrow.vertices.data();
    EXPECT_EQ((Floats{v[0].x, v[1].x, v[4].x, v[5].x}), (Floats{0, 4, 4, 10}));
    EXPECT_EQ((Floats{v[1].u, v[4].u}), (Floats{4.0f / 64, 1 - 6.0f / 64}));
}

// Each edge is a degenerate triangle whose u runs one texel of the 32-texel pattern per unit.
TEST_F(FrameModelTest, OutlinesCarryTheirPattern) {
    HGrModel outline = Keep(IFrame::ModelOutline({0, 0, 64, 16}, 0xFF00FF00, 0x0F0F0F0F));
    Geometry geometry = Read(outline);
    EXPECT_EQ(geometry.indices, (std::vector<uint16_t>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}));
    EXPECT_EQ((Floats{geometry.vertices[1].u, geometry.vertices[3].u, geometry.vertices[5].u, geometry.vertices[7].u}),
              (Floats{2, 2, 0.5f, 0.5f}));
    for (unsigned x : {0u, 3u, 4u, 7u, 8u, 31u}) {
        uint32_t expected = (0x0F0F0F0Fu >> x & 1) ? 0xFF00FF00u : 0;
        EXPECT_EQ(Texel(outline, {32, 32}, x, 0), expected) << x;
        EXPECT_EQ(Texel(outline, {32, 32}, x, 31), expected) << x;
    }
}

// The art material: the caller's operation, its op flags with 0x180 and (unless they hold 0x100000) 0x12, and
// sort order 12 from operation 13 on.
TEST_F(FrameModelTest, ArtMaterials) {
    struct Case {
        uint32_t op;
        uint32_t opFlags;
        uint32_t materialOpFlags;
        unsigned sortOrder;
    };
    const Case cases[] = {
        {5, 0, 0x192, 0},
        {5, 0x100000, 0x100180, 0},
        {13, 0x2, 0x192, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opFlags);
        HGrModel model = Keep(IFrame::ModelArtQuad({0, 0, 8, 8}, kNoArt, {64, 32}, {0, 0}, {8, 8}, c.op, c.opFlags));
        // Equal materials are one object.
        IGrTexture* texture = Submodel(model).material->m_textures->m_texture[0];
        CIGrMaterial* expected =
            GrMaterialCreateInternal(1, &texture, &c.op, &c.materialOpFlags, nullptr, nullptr, 0x20003E0, c.sortOrder);
        EXPECT_EQ(Submodel(model).material, expected);
        expected->Release();
    }
}

// Names that differ only in case share the texture loaded first; a flush forgets it. A missing file is the graphics
// core's placeholder and a log line.
TEST_F(FrameModelTest, ArtLoadsOncePerNameInAnyCase) {
    CTempDir dir;
    img_test::CTestImage image(GR_FORMAT_ARGB8888, {64, 32}, 1, 7);
    img_test::Bytes bytes = img_test::Write(ImgTgaWrite, image);
    FILE* file = fopen(dir.File("wall.tga").c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    std::u16string lower = dir.FileW("wall.tga");
    std::u16string upper = lower;
    for (char16_t& c : upper)
        c = (char16_t)std::towupper(c);

    auto textureOf = [](HGrModel model) {
        unsigned count;
        const uint32_t* textures;
        GrDdiGetMaterial(Submodel(model).textureSetId, &count, &textures);
        return textures[0];
    };
    HGrModel first = nullptr;
    HGrModel second = nullptr;
    CLogCount errors(LOG_TYPE_ERROR);
    WhileBuilt([&](FrameId f) {
        MathRect rect = {0, 0, 64, 32};
        FrameAddArt(f, &rect, lower.c_str(), {64, 32}, {0, 0}, {64, 32}, 5, 0, 0, &first);
        FrameAddArt(f, &rect, upper.c_str(), {64, 32}, {0, 0}, {64, 32}, 5, 0, 0, &second);
    });
    ASSERT_TRUE(first && second);
    EXPECT_EQ(textureOf(first), textureOf(second));
    EXPECT_EQ(errors.Count(), 0u);
    Keep(first);
    Keep(second);

    FrameFlushArtCache();
    HGrModel missing = Keep(IFrame::ModelArtQuad({0, 0, 8, 8}, upper.c_str(), {64, 32}, {0, 0}, {8, 8}, 5, 0));
    EXPECT_NE(textureOf(missing), textureOf(first));
    EXPECT_GE(errors.Count(), 1u);

    // A damaged file is the placeholder too, and logged.
    unsigned before = errors.Count();
    file = fopen(dir.File("broken.tga").c_str(), "wb");
    fwrite("not an image at all", 1, 19, file);
    fclose(file);
    HGrModel damaged = nullptr;
    WhileBuilt([&](FrameId f) {
        MathRect rect = {0, 0, 64, 32};
        FrameAddArt(f, &rect, dir.FileW("broken.tga").c_str(), {64, 32}, {0, 0}, {64, 32}, 5, 0, 0, &damaged);
    });
    ASSERT_TRUE(damaged);
    Keep(damaged);
    // The file is read and refused after the end of a frame.
    EXPECT_TRUE(WaitUntil([&] {
        Render();
        return errors.Count() > before;
    }));
    EXPECT_EQ(Texel(damaged, {64, 32}, 0, 0) >> 24, 0u);
}

// The add operations snap to whole pixels; a border takes a third of the art for each margin; the outline goes to
// the record's layer.
TEST_F(FrameModelTest, AddsSnapTheirRectangles) {
    HGrModel quad = nullptr;
    HGrModel border = nullptr;
    FrameId frame = WhileBuilt([&](FrameId f) {
        MathRect rect = {0.3f, 0.6f, 10.2f, 10.5f};
        FrameAddMaterial(f, &rect, m_material, {1, 1}, {0, 0}, 1, &quad);
        MathRect box = {0, 0, 90, 60};
        FrameAddArtBorder(f, &box, kNoArt, {64, 64}, 5, 0, 2, &border);
        FrameSnappedModel outline = {f, &box, 0xFFFFFFFF, 0xFFFFFFFF, 3, nullptr};
        FrameAddSnappedModel(&outline);
    });
    Keep(quad);
    Keep(border);
    Geometry geometry = Read(quad);
    EXPECT_EQ((Floats{geometry.vertices[0].x, geometry.vertices[0].y, geometry.vertices[3].x, geometry.vertices[3].y}),
              (Floats{1, 1, 11, 11}));
    EXPECT_FLOAT_EQ(Read(border).vertices[1].x, 64.0f / 3);
    EXPECT_EQ(Read(Layer(frame, 3)->Ptr()[0]).vertices.size(), 8u);
}

} // namespace fr_model_test
