#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestFont.h"

namespace {

constexpr float kFar[4] = {-1000, -1000, 1000, 1000};
constexpr uint32_t kColor = 0xFF204080;
constexpr uint16_t kInk = 0xF248; // kColor in ARGB 4444

struct Page {
    ImgRect rect;
    unsigned textureId;
    std::vector<uint16_t> texels; // the rectangle's rows
    std::vector<FontVertex> vertices;
    std::vector<uint16_t> indices;
    const CIGrMaterial* material;
};

class GrFontTextTest : public GrFontTestBase {
protected:
    std::vector<HGrModel> m_models;

    void TearDown() override {
        for (HGrModel model : m_models)
            HandleCloseSafe(model);
        GrFontTestBase::TearDown();
    }

    HGrModel Text(HGrFont font, const char16_t* text, float height, const float pos[3], const float clip[4],
                  uint32_t flags = 0) {
        m_models.push_back(GrFontCreateTextModel(font, text, (uint32_t)std::u16string(text).size(), height, pos, clip,
                                                 &kColor, flags));
        return m_models.back();
    }
    void Close(HGrModel model) {
        HandleClose(model);
        std::erase(m_models, model);
    }

    // Each page of a text model: its rectangle in its sheet, the texels there, and its quads.
    static std::vector<Page> Pages(HGrModel model) {
        const GrModel* modelPtr = IGrModelResolve(model);
        std::vector<Page> pages;
        for (unsigned s = 0; s < modelPtr->m_submodel.Count(); ++s) {
            const GrSubmodel& submodel = modelPtr->m_submodel[s];
            Page page;
            page.material = submodel.material;
            IGrTexture* texture = submodel.material->m_textures->m_texture[0];
            const CIGrRectangleSheet::Node* leaf = ((CIGrRectangleSheet::Rect*)texture->m_releaseArg)->leaf;
            page.rect = {leaf->x0, leaf->y0, leaf->x1, leaf->y1};
            page.textureId = IGrTextureGetId(texture);
            const CIGrTexture2dData* data = static_cast<const CIGrTexture2dData*>(texture->m_data);
            EXPECT_EQ(data->m_format, GR_FORMAT_ARGB4444);
            const uint16_t* bits = (const uint16_t*)data->m_bits[0];
            for (unsigned y = leaf->y0; y < leaf->y1; ++y)
                page.texels.insert(page.texels.end(), bits + y * 256 + leaf->x0, bits + y * 256 + leaf->x1);
            const GrGeosetData* geoset = static_cast<const GrGeoset*>(submodel.geoset)->m_data;
            EXPECT_EQ(geoset->fvf, 0x101u);
            page.vertices.resize(geoset->vertexCount);
            memcpy(page.vertices.data(), geoset->vertex.Ptr(), geoset->vertexCount * sizeof(FontVertex));
            page.indices.assign(geoset->index.Ptr(), geoset->index.Term());
            pages.push_back(page);
        }
        return pages;
    }
    // A page's texels as text rows: '#' the text colour at full alpha, '.' no alpha, '?' anything else.
    static std::vector<std::string> Picture(const Page& page) {
        std::vector<std::string> rows;
        unsigned width = page.rect.x1 - page.rect.x0;
        for (size_t i = 0; i < page.texels.size(); ++i) {
            if (i % width == 0) rows.emplace_back();
            rows.back() += page.texels[i] == kInk ? '#' : page.texels[i] < 0x1000 ? '.' : '?';
        }
        return rows;
    }
    static unsigned Height(const Page& page) { return page.rect.y1 - page.rect.y0; }
};

} // namespace

// "((" in boxes of 5 x 8 at its cell height: one band of 12 columns (the first a margin column left of the text)
// on a 16 x 16 page, drawn as one quad whose texture coordinates address the page's rectangle in its sheet, half
// a texel in from its left and right and half a texel down.
TEST_F(GrFontTextTest, ShortTextGeometry) {
    HGrFont font = BoxFont();
    const float pos[3] = {10, 20, 0.5f};
    HGrModel model = Text(font, u"((", 12, pos, kFar);
    const GrModel* modelPtr = IGrModelResolve(model);
    EXPECT_EQ(modelPtr->m_layer, 6u);
    std::vector<Page> pages = Pages(model);
    ASSERT_EQ(pages.size(), 1u);
    const Page& page = pages[0];
    EXPECT_EQ((std::vector<unsigned>{page.rect.x0, page.rect.y0, page.rect.x1, page.rect.y1}),
              (std::vector<unsigned>{0, 0, 16, 16}));

    const float h = 1.0f / 512, w = 12.0f / 256;
    const FontVertex expected[4] = {
        {10, 32, 0.5f, h, h},
        {21, 32, 0.5f, w - h, h},
        {10, 20, 0.5f, h, w + h},
        {21, 20, 0.5f, w - h, w + h},
    };
    ASSERT_EQ(page.vertices.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(page.vertices[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(page.vertices[i].y, expected[i].y);
        EXPECT_FLOAT_EQ(page.vertices[i].z, expected[i].z);
        EXPECT_FLOAT_EQ(page.vertices[i].u, expected[i].u);
        EXPECT_FLOAT_EQ(page.vertices[i].v, expected[i].v);
    }
    EXPECT_EQ(page.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));

    std::vector<std::string> ink(16, std::string(16, '.'));
    for (unsigned row = 2; row < 10; ++row)
        ink[row].replace(1, 10, 10, '#');
    EXPECT_EQ(Picture(page), ink);

    // One layer: the page's rectangle with operation 7 and texture flags 0x19A.
    const CIGrMaterial* material = page.material;
    EXPECT_EQ(material->m_flags, 0x20003E0u);
    const CIGrMaterialShaderFixed* shader = static_cast<const CIGrMaterialShaderFixed*>(material->m_shader);
    ASSERT_EQ(shader->m_texOp.Count(), 1u);
    EXPECT_EQ(shader->m_texOp[0], 7u);
    EXPECT_EQ(shader->m_texFlags[0], 0x19Au);

    const GrMatrix* world = IGrModelGetWorldTransform(modelPtr, 0);
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 4; ++column)
            EXPECT_EQ(world->m[row][column], row == column ? 1 : 0);
    }
}

// A one-band page is placed with the rows its band shows and a margin, up to its planned height, so its quad
// samples only its own rectangle, also when the clip takes rows off the top.
TEST_F(GrFontTextTest, OneBandPagesKeepTheRowsTheyShow) {
    struct Case {
        uint32_t cellHeight;
        float clipTop;
        unsigned placedRows;
    };
    const Case cases[] = {{13, 1000, 16}, {16, 1000, 20}, {16, 11, 12}, {12, 0.5f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cellHeight << " clipped at " << c.clipTop);
        HGrFont font = BoxFont("boxes", c.cellHeight);
        const float pos[3] = {0, 0, 0};
        const float clip[4] = {-1000, -1000, 1000, c.clipTop};
        std::vector<Page> pages = Pages(Text(font, u"(=(", (float)c.cellHeight, pos, clip));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(Height(pages[0]), c.placedRows);
        for (const FontVertex& vertex : pages[0].vertices) {
            EXPECT_GT(vertex.u * 256, pages[0].rect.x0);
            EXPECT_LT(vertex.u * 256, pages[0].rect.x1);
            EXPECT_GT(vertex.v * 256, pages[0].rect.y0);
            EXPECT_LT(vertex.v * 256, pages[0].rect.y1);
        }
    }
}

// Underlines are full coverage on the last shown row: the whole band with 0x100, under the marked glyph with
// mnemonics, which then add nothing to 0x100. The strike-through runs through the middle of the cell, wherever
// the clip cuts it.
TEST_F(GrFontTextTest, UnderlinesAndStrikeThrough) {
    HGrFont font = BoxFont();
    const float pos[3] = {0, 0, 0};
    auto picture = [&](const char16_t* text, uint32_t flags, const float* clip = kFar) {
        return Picture(Pages(Text(font, text, 12, pos, clip, flags))[0]);
    };
    std::vector<std::string> whole = picture(u"((", GR_FONT_UNDERLINE);
    EXPECT_EQ(whole[11], "############....");
    EXPECT_EQ(whole[9], ".##########.....");
    EXPECT_EQ(picture(u"_((", GR_FONT_UNDERLINE | GR_FONT_MNEMONICS), whole);
    EXPECT_EQ(picture(u"(_(", GR_FONT_MNEMONICS)[11], "......#####.....");
    EXPECT_EQ(picture(u"((", 0)[11], "................");

    EXPECT_EQ(picture(u"((", GR_FONT_STRIKE)[6], "############....");
    // Five rows off the top: band row 1 is text row 6.
    const float clipTop[4] = {-1000, -1000, 1000, 7};
    std::vector<std::string> clipped = picture(u"((", GR_FONT_STRIKE, clipTop);
    EXPECT_EQ(clipped[1], "############....");
    EXPECT_EQ(clipped[0], ".##########.....");
}

// A text wider than a band is cut into bands stacked on one page; a glyph across the cut shows in both bands, so
// every visible column of the text has its ink.
TEST_F(GrFontTextTest, BandsShowEveryColumn) {
    HGrFont font = BoxFont();
    const float pos[3] = {0, 0, 0};
    std::u16string text(60, u'(');
    std::vector<Page> pages = Pages(Text(font, text.c_str(), 12, pos, kFar));
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(Height(pages[0]), 32u);
    ASSERT_EQ(pages[0].vertices.size(), 8u);
    std::vector<std::string> page = Picture(pages[0]);
    // Band 0 holds text columns -1 to 254 in rows 0 to 15; band 1 columns 254 to 300 in rows 16 to 31.
    for (int column = 0; column < 300; ++column) {
        for (unsigned row = 0; row < 12; ++row) {
            SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
            char ink = row >= 2 && row < 10 ? '#' : '.';
            if (column <= 254) {
                ASSERT_EQ(page[row][column + 1], ink);
            }
            if (column >= 254) {
                ASSERT_EQ(page[16 + row][column - 254], ink);
            }
        }
    }
}

// Texts share the first sheet with room; once their models are gone, every texel of it is free again.
TEST_F(GrFontTextTest, PagesReturnToTheirSheet) {
    HGrFont font = BoxFont();
    HGrFont builtIn = Keep(GrFontCreateDefault());
    const float pos[3] = {0, 0, 0};
    HGrModel first = Text(font, u"((((", 12, pos, kFar);
    HGrModel second = Text(builtIn, u"Sheet", 21, pos, kFar, GR_FONT_BOLD);
    Page a = Pages(first)[0], b = Pages(second)[0];
    EXPECT_EQ(a.textureId, b.textureId);
    EXPECT_NE(b.rect.y0, a.rect.y0);
    // Its quad's first corner addresses the page's corner in the sheet, half a texel in.
    EXPECT_FLOAT_EQ(b.vertices[0].u, (float)b.rect.x0 / 256 + 1.0f / 512);
    EXPECT_FLOAT_EQ(b.vertices[0].v, (float)b.rect.y0 / 256 + 1.0f / 512);
    IGrFont::FontPageCache* cache = IGrFont::GetPageCache();
    ASSERT_EQ(cache->sheets.Count(), 1u);
    EXPECT_LT(cache->sheets[0]->m_freeTexels, 65536u);
    Close(first);
    Close(second);
    EXPECT_EQ(cache->sheets[0]->m_freeTexels, 65536u);
}

TEST(GrFontTextDeathTest, MisuseIsFatal) {
    const uint32_t cell[2] = {8, 12};
    HGrFont font = GrFontCreate(false, cell);
    const float pos[3] = {}, clip[4] = {};
    EXPECT_DEATH(GrFontCreateTextModel(font, nullptr, 1, 12, pos, clip, &kColor, 0), "Assertion: text\n");
    EXPECT_DEATH(GrFontCreateTextModel(font, u"a", 1, 0, pos, clip, &kColor, 0), "Assertion: height > 0\n");
    HandleClose(font);
}
