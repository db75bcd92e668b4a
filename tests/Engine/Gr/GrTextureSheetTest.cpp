#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Gr/GrTestTexture.h"

namespace {

using Node = CIGrRectangleSheet::Node;

class GrTextureSheetTest : public GrTextureTestBase {
protected:
    std::vector<HGrTexture> m_rects;

    void TearDown() override {
        for (HGrTexture rect : m_rects)
            HandleCloseSafe(rect);
        GrTextureTestBase::TearDown();
    }

    static CIGrRectangleSheet* Sheet(HGrTextureSheet sheet) {
        return static_cast<CIGrRectangleSheet*>(HandleGetObject(sheet, GR_TEXTURE_SHEET_KEY));
    }
    // The tree as text: a leaf is its rectangle, with '*' when used; a split lists its two children.
    static std::string Tree(const Node* node) {
        if (node->child[0]) return "(" + Tree(node->child[0]) + " " + Tree(node->child[1]) + ")";
        return std::to_string(node->x0) + "," + std::to_string(node->y0) + "-" + std::to_string(node->x1) + "," +
               std::to_string(node->y1) + (node->used ? "*" : "");
    }
    HGrTexture Alloc(HGrTextureSheet sheet, ImgDims size, ImgRect* rect) {
        HGrTexture texture = GrTextureSheetAllocRect(sheet, size, rect);
        if (texture) m_rects.push_back(texture);
        return texture;
    }
    void Free(HGrTexture texture) {
        HandleClose(texture);
        std::erase(m_rects, texture);
    }
};

void ExpectRect(const ImgRect& rect, ImgRect expected) {
    EXPECT_EQ(rect.x0, expected.x0);
    EXPECT_EQ(rect.y0, expected.y0);
    EXPECT_EQ(rect.x1, expected.x1);
    EXPECT_EQ(rect.y1, expected.y1);
}

} // namespace

// The first rectangle cuts a row of its height off the root and then its own width off that row; the next of the
// same size lands beside it, and releasing both merges every split back into the root.
TEST_F(GrTextureSheetTest, PacksARowAndMergesBack) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    ImgRect first, second;
    HGrTexture a = Alloc(sheet, {64, 32}, &first);
    ExpectRect(first, {0, 0, 64, 32});
    EXPECT_EQ(Tree(Sheet(sheet)->m_root), "((0,0-64,32* 64,0-256,32) 0,32-256,256)");
    HGrTexture b = Alloc(sheet, {64, 32}, &second);
    ExpectRect(second, {64, 0, 128, 32});
    EXPECT_EQ(Sheet(sheet)->m_freeTexels, 65536u - 2 * 64 * 32);

    Free(a);
    EXPECT_EQ(Tree(Sheet(sheet)->m_root), "((0,0-64,32 (64,0-128,32* 128,0-256,32)) 0,32-256,256)");
    Free(b);
    EXPECT_EQ(Tree(Sheet(sheet)->m_root), "0,0-256,256");
    EXPECT_EQ(Sheet(sheet)->m_freeTexels, 65536u);
    ImgRect whole;
    EXPECT_TRUE(Alloc(sheet, {256, 256}, &whole));
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    HandleClose(sheet);
}

// Requests of a quarter of the sheet or more are answered from the free count; smaller ones probe the tree and
// leave it as it was.
TEST_F(GrTextureSheetTest, HasRoomProbesOnlySmallRequests) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    EXPECT_TRUE(GrTextureSheetHasRoom(sheet, {128, 128}));
    EXPECT_EQ(Tree(Sheet(sheet)->m_root), "0,0-256,256");

    // Keep one 32 x 32 square in each 64 x 64 block: three quarters free, no free square wider than 32.
    std::vector<HGrTexture> squares;
    for (unsigned i = 0; i < 64; ++i) {
        ImgRect rect;
        squares.push_back(Alloc(sheet, {32, 32}, &rect));
        ASSERT_TRUE(squares.back());
    }
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    EXPECT_FALSE(GrTextureSheetHasRoom(sheet, {4, 4}));
    for (HGrTexture square : squares) {
        CIGrRectangleSheet::Rect* record = (CIGrRectangleSheet::Rect*)IGrTextureResolve(square)->m_releaseArg;
        if (record->leaf->x0 % 64 || record->leaf->y0 % 64) Free(square);
    }
    EXPECT_FALSE(GrTextureSheetIsFull(sheet));
    EXPECT_EQ(Sheet(sheet)->m_freeTexels, 3u * 65536 / 4);

    std::string before = Tree(Sheet(sheet)->m_root);
    EXPECT_TRUE(GrTextureSheetHasRoom(sheet, {200, 200}));
    ImgRect rect;
    EXPECT_FALSE(Alloc(sheet, {200, 200}, &rect));
    EXPECT_FALSE(GrTextureSheetHasRoom(sheet, {100, 100}));
    EXPECT_TRUE(GrTextureSheetHasRoom(sheet, {16, 32}));
    EXPECT_EQ(Tree(Sheet(sheet)->m_root), before);
    EXPECT_EQ(Sheet(sheet)->m_freeTexels, 3u * 65536 / 4);
    HandleClose(sheet);
}

// Under any sequence of allocations, probes and releases, each node knows the widest and highest unused leaf
// below it, and a request is refused only when no unused leaf could hold it.
TEST_F(GrTextureSheetTest, RefusesOnlyWhenNoLeafFits) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    const Node* root = Sheet(sheet)->m_root;
    // The room of a subtree, checked against what each node keeps.
    std::function<std::pair<uint32_t, uint32_t>(const Node*)> room = [&](const Node* node) {
        std::pair<uint32_t, uint32_t> r = {0, 0};
        if (node->child[0]) {
            auto a = room(node->child[0]), b = room(node->child[1]);
            r = {std::max(a.first, b.first), std::max(a.second, b.second)};
        } else if (!node->used) {
            r = {node->x1 - node->x0, node->y1 - node->y0};
        }
        EXPECT_EQ(node->roomW, r.first);
        EXPECT_EQ(node->roomH, r.second);
        return r;
    };
    std::function<bool(const Node*, ImgDims)> fits = [&](const Node* node, ImgDims size) {
        if (node->child[0]) return fits(node->child[0], size) || fits(node->child[1], size);
        return !node->used && node->x1 - node->x0 >= size.x && node->y1 - node->y0 >= size.y;
    };
    uint32_t state = 40;
    auto next = [&state](unsigned n) {
        state = state * 1664525 + 1013904223;
        return (state >> 8) % n;
    };
    const unsigned sides[] = {4, 8, 12, 16, 20, 32, 64, 128};
    std::vector<HGrTexture> live;
    unsigned refused = 0;
    for (unsigned step = 0; step < 3000; ++step) {
        ImgDims size = {sides[next(8)], sides[next(6)]};
        ImgRect rect;
        if (next(3) == 0 && !live.empty()) {
            unsigned i = next((unsigned)live.size());
            Free(live[i]);
            live.erase(live.begin() + i);
        } else if (next(4) == 0) {
            GrTextureSheetHasRoom(sheet, size);
        } else if (HGrTexture texture = Alloc(sheet, size, &rect)) {
            live.push_back(texture);
        } else {
            ++refused;
            ASSERT_FALSE(fits(root, size)) << step;
        }
        room(root);
        if (HasFailure()) FAIL() << "after step " << step;
    }
    EXPECT_GT(refused, 100u);
    for (HGrTexture texture : live)
        Free(texture);
    EXPECT_EQ(Tree(root), "0,0-256,256");
    HandleClose(sheet);
}

// A rectangle that outlives its sheet is only freed when it goes; its texture stays usable meanwhile.
TEST_F(GrTextureSheetTest, RectangleOutlivesItsSheet) {
    HGrTextureSheet sheet = GrTextureSheetCreate({64, 64});
    ImgRect rect;
    HGrTexture texture = Alloc(sheet, {16, 16}, &rect);
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(Id(whole), Id(texture));
    HandleClose(sheet);
    EXPECT_TRUE(Data(texture)->IsRenderTarget());
    Free(texture);
    HandleClose(whole);
}

// The caller's image goes into the sheet's texture at the rectangle: the first fill replaces the back ends' copy,
// later ones report their rectangle as changed.
TEST_F(GrTextureSheetTest, FillsTheRectangleFromTheImage) {
    CIGrRectangleSheet* sheet = IGrTextureSheetCreate({64, 64}, GR_FORMAT_ARGB8888, GR_TEXTURE_NO_MIP_LEVELS);
    uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, {32, 32}, 7, 1);
    ImgRect first, second;
    IGrTexture* a = IGrTextureSheetAllocRect(sheet, {32, 16}, image, GR_FORMAT_ARGB8888, {32, 32}, 1, &first);
    ExpectRect(first, {0, 0, 32, 16});
    unsigned id = IGrTextureGetId(a);
    EXPECT_EQ(Describe(id).levels, 1u);
    IGrTexture* b = IGrTextureSheetAllocRect(sheet, {32, 16}, image, GR_FORMAT_ARGB8888, {32, 32}, 1, &second);
    ExpectRect(second, {32, 0, 64, 16});
    GrDeviceEndFrame(device);
    ASSERT_EQ(recorder.Count(DDI_CMD_TEXTURE_CHANGED), 1u);
    const DdiRecord changed = recorder.Records(DDI_CMD_TEXTURE_CHANGED)[0];
    EXPECT_EQ(changed.Word(8), id);
    EXPECT_EQ((std::vector<uint32_t>{changed.Word(12), changed.Word(16), changed.Word(20), changed.Word(24)}),
              (std::vector<uint32_t>{32, 0, 64, 16}));

    // Rows 0 to 15 of the image on both rectangles; the rest of the sheet is clear.
    std::vector<uint8_t> level = ReadLevel(id, 0, GR_FORMAT_ARGB8888, {64, 64});
    for (unsigned y = 0; y < 64; ++y) {
        for (unsigned x = 0; x < 64; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            uint32_t expected = 0;
            if (y < 16) MemCopy(&expected, image[0] + 4 * (y * 32 + x % 32), 4);
            uint32_t texel;
            MemCopy(&texel, &level[4 * (y * 64 + x)], 4);
            ASSERT_EQ(texel, expected);
        }
    }
    MemDelete(image);
    a->Release();
    IGrTextureSheetDestroy(sheet);
    b->Release();
}

TEST(GrTextureSheetDeathTest, DamagedNodeIsFatal) {
    EXPECT_DEATH(
        {
            CIGrRectangleSheet* sheet = IGrTextureSheetCreate({64, 64}, GR_FORMAT_ARGB8888, GR_TEXTURE_NO_MIP_LEVELS);
            ImgRect rect;
            IGrTexture* texture =
                IGrTextureSheetAllocRect(sheet, {16, 16}, nullptr, GR_FORMAT_ARGB8888, {16, 16}, 1, &rect);
            ((CIGrRectangleSheet::Rect*)texture->m_releaseArg)->leaf->guardValue = 0;
            texture->Release();
        },
        "node->guardValue == Node::GUARD_VALUE");
}
