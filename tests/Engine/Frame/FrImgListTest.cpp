/*
 * Exercises the frame system's image lists: handing out indices, placing images on pages, writing
 * and copying texels, building page materials and drawing an image in a frame. A test allocates
 * indices, writes images from seeded textures, then asks for an image, which yields a material
 * plus texture coordinates. From that material the helpers reach the page textures and read their
 * texels. Handles passed through the fixture's keeper stay open until the test ends, so pointers
 * resolved from them can be compared throughout.
 */
#include <vector>

#include "Engine/Frame/DrawFixture.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestTexture.h"
#include "Support/ContentArchive.h"

using namespace FrameTest;

namespace {

// Two different values, so that a material check can tell the first layer's page from the
// second's.
constexpr uint32_t kOp = 5;
constexpr uint32_t kOp2 = 7;

class FrameImageListTest : public DrawFixture {
protected:
    // This body runs before the base fixture's destructor, so the handles are closed while the
    // base is still intact.
    ~FrameImageListTest() override {
        for (void* handle : m_handles)
            HandleClose(handle);
    }
    // Returns the handle so that calls can be nested. A kept handle must not be closed by the test
    // as well.
    template <typename H> H Keep(H handle) {
        m_handles.push_back(handle);
        return handle;
    }
    HFrameImageList List(ImgDims imgDims) { return Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, kOp, 0, imgDims)); }
    // An ARGB 8888 source of seeded texels.
    HGrTexture Source(ImgDims size, unsigned seed) {
        return Keep(GrTextureCreate(SeededImage(GR_FORMAT_ARGB8888, size, seed, 1), GR_FORMAT_ARGB8888, size, 1,
                                    GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE));
    }
    // The material pointer is borrowed from a kept handle. Size and position are fractions of the
    // page, not texels.
    struct Image {
        CIGrMaterial* material;
        Vec2 size, pos;
    };
    // Every call keeps another material handle. An earlier result therefore stays alive, and
    // comparing its pointer with a later one cannot be fooled by a reused address.
    Image Get(HFrameImageList list, unsigned index) {
        Image image;
        HGrMaterial material = Keep(FrameImageListGetImage(list, index, &image.size, &image.pos));
        image.material = IGrMaterialResolve(material);
        return image;
    }
    // Copies the pointers in the material's order, so a later change to the list leaves an earlier
    // result as it was.
    static std::vector<IGrTexture*> Pages(const Image& image) {
        const TArray<IGrTexture*>& textures = image.material->m_textures->m_texture;
        return {textures.Ptr(), textures.Term()};
    }
    // The texel (ARGB) at x, y of level 0.
    static uint32_t Texel(IGrTexture* texture, unsigned x, unsigned y) {
        // The update comes before the data is read. The index then counts whole 32-bit texels with
        // the texture's width as row length: (8, 36) on a page 256 wide is element 36 * 256 + 8 =
        // 9224.
        IGrTextureUpdate(texture);
        auto* data = static_cast<CIGrTexture2dData*>(texture->m_data);
        return ((const uint32_t*)data->m_bits[0])[y * data->m_size.x + x];
    }
    // Whether the list made its material as a creation with these arguments makes it.
    static bool MadeAs(const Image& image, std::vector<IGrTexture*> textures, std::vector<uint32_t> ops,
                       std::vector<uint32_t> flags, uint32_t materialFlags, unsigned sortOrder) {
        // Relies on creation returning the existing material when all arguments are equal, so
        // comparing pointers compares every argument. The ops and flags need one entry for each
        // texture. The extra reference is given back after the comparison.
        CIGrMaterial* expected = GrMaterialCreateInternal((unsigned)textures.size(), textures.data(), ops.data(),
                                                          flags.data(), nullptr, nullptr, materialFlags, sortOrder);
        bool same = expected == image.material;
        expected->Release();
        return same;
    }

    std::vector<void*> m_handles;
};

} // namespace

// Images lie in a grid on their page, and each hands out a half-texel inset of its place.
TEST_F(FrameImageListTest, Placement) {
    // A 32 x 32 page has room for just one 24 x 24 image, so each index gets its own page at (0,
    // 0). The inset starts at 0.5 / 32 = 1 / 64 and spans 24 - 1 = 23 texels.
    HFrameImageList empty = List({24, 24});
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(FrameImageListAllocIndex(empty), i);
    EXPECT_EQ(FrameImageListGetImageDims(empty).x, 24);
    // A 256 x 128 page holds 8 columns and 4 rows, 32 images. Index 9 is column 1, row 1; index 40
    // is the last of the 41 and the ninth on page 1, so column 0, row 1. Art indices need no
    // allocation, and placement needs no file.
    HFrameImageList art =
        Keep(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, kOp, 0, {32, 32}, {256, 128}, u"no/such/art.tga", 41));
    struct Case {
        const char* name;
        HFrameImageList list;
        unsigned index;
        Vec2 pos, size;
    };
    const Case cases[] = {
        {"image 0 of 32 x 32 pages", empty, 0, {1.0f / 64, 1.0f / 64}, {23.0f / 32, 23.0f / 32}},
        {"image 3 on its own page", empty, 3, {1.0f / 64, 1.0f / 64}, {23.0f / 32, 23.0f / 32}},
        {"art image 9 at (32, 32)", art, 9, {32.5f / 256, 32.5f / 128}, {31.0f / 256, 31.0f / 128}},
        {"art image 40 on page 1 at (0, 32)", art, 40, {0.5f / 256, 32.5f / 128}, {31.0f / 256, 31.0f / 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = Get(c.list, c.index);
        // The divisors are powers of two, so these fractions are exact and can be compared without
        // a tolerance.
        EXPECT_EQ((std::vector<float>{image.pos.x, image.pos.y, image.size.x, image.size.y}),
                  (std::vector<float>{c.pos.x, c.pos.y, c.size.x, c.size.y}));
    }
}

// Pages are made when first written or shown, of the page size; the art's page 1 takes the art's
// dimensions.
TEST_F(FrameImageListTest, PagesOnDemand) {
    HFrameImageList list = List({24, 24});
    for (unsigned i = 0; i < 4; ++i)
        FrameImageListAllocIndex(list);
    HGrTexture source = Source({32, 32}, 1);
    // The offset is where reading starts in the source: image texel (0, 0) comes from (4, 2), and
    // (23, 23) from (27, 25).
    FrameImageListSetImage(list, 3, source, {4, 2}, 0, 0);
    ASSERT_EQ(Pages(Get(list, 3)).size(), 1u);
    IGrTexture* page = Pages(Get(list, 3))[0];
    // Image 2 was never written, so asking for it is what makes its page.
    EXPECT_NE(Pages(Get(list, 2)).at(0), page) << "one image a page";
    EXPECT_EQ(page->m_data->m_size.x, 32u);
    EXPECT_EQ(page->m_data->m_size.y, 32u);
    IGrTexture* sourceTexture = IGrTextureResolve(source);
    EXPECT_EQ(Texel(page, 0, 0), Texel(sourceTexture, 4, 2));
    EXPECT_EQ(Texel(page, 23, 23), Texel(sourceTexture, 27, 25));

    HFrameImageList art =
        Keep(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, kOp, 0, {32, 32}, {256, 128}, u"no/such/art.tga", 41));
    // Image 40 lies at (0, 32) on its page, so a blit to (8, 4) within the image lands at page
    // texel (8, 36).
    FrameImageListBlt(art, 40, {8, 4}, source, {0, 0, 8, 8}, 0, 0);
    std::vector<IGrTexture*> artPages = Pages(Get(art, 40));
    ASSERT_EQ(artPages.size(), 1u);
    EXPECT_NE(artPages[0], Pages(Get(art, 9)).at(0));
    EXPECT_EQ(artPages[0]->m_data->m_size.x, 256u);
    EXPECT_EQ(artPages[0]->m_data->m_size.y, 128u);
    EXPECT_EQ(Texel(artPages[0], 8, 36), Texel(sourceTexture, 0, 0));
}

// The last freed index is handed out first; a freed index may not be used.
TEST_F(FrameImageListTest, IndexReuse) {
    HFrameImageList list = List({16, 16});
    for (unsigned i = 0; i < 8; ++i)
        FrameImageListAllocIndex(list);
    FrameImageListFreeIndex(list, 5);
    FrameImageListFreeIndex(list, 2);
    EXPECT_EQ(FrameImageListAllocIndex(list), 2u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 5u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 8u);

    // Indices 0 to 8 have been handed out by now. Index 4 is in range but free, while 9 was never
    // handed out, so each fails a different assertion.
    FrameImageListFreeIndex(list, 4);
    Vec2 size, pos;
    EXPECT_DEATH(FrameImageListGetImage(list, 4, &size, &pos), "index != \\*ptr");
    EXPECT_DEATH(FrameImageListGetImage(list, 9, &size, &pos), "index < list->m_nextIndex");
    EXPECT_DEATH(FrameImageListGetImage(nullptr, 0, &size, &pos), "Assertion: list");
}

// A page's material combines the pages of both layers once the second exists, with the flags set before it was
// made; a third layer is refused.
TEST_F(FrameImageListTest, PageMaterials) {
    HFrameImageList list = List({32, 32});
    FrameImageListAllocIndex(list);
    HGrTexture source = Source({32, 32}, 2);
    FrameImageListSetImage(list, 0, source, {0, 0}, 0, 0);
    // The page exists already, but its material is made only by the first request below, so these
    // flags still count: 0x20003E0 with 0x4 gives 0x20003E4.
    FrameImageListSetMaterialFlags(list, 0x4, 3);
    Image first = Get(list, 0);
    std::vector<IGrTexture*> pages = Pages(first);
    ASSERT_EQ(pages.size(), 1u);
    IGrTexture* page0 = pages[0];
    EXPECT_TRUE(MadeAs(first, {page0}, {kOp}, {0x180}, 0x20003E4, 3));

    FrameImageListSetMaterialFlags(list, 0x8, 4);
    EXPECT_EQ(Get(list, 0).material, first.material) << "a made material keeps its flags";

    FrameImageListAdd(list, GR_FORMAT_ARGB8888, kOp2, 0);
    EXPECT_EQ(Get(list, 0).material, first.material) << "no page of the second layer yet";
    // Writing the second layer's page forces a new material, which picks up the latest flags and
    // sort order. They replace the earlier ones: 0x20003E8 no longer contains 0x4.
    FrameImageListSetImage(list, 0, source, {0, 0}, 0, FRAME_IMAGE_LAYER_2);
    Image both = Get(list, 0);
    pages = Pages(both);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], page0);
    EXPECT_TRUE(MadeAs(both, pages, {kOp, kOp2}, {0x180, 0x180}, 0x20003E8, 4));

    EXPECT_DEATH(FrameImageListAdd(list, GR_FORMAT_ARGB8888, kOp, 0), "layer < FRAME_IMAGE_LIST_LAYERS");
}

// An art image is not drawn before its archive file has arrived: the empty page would multiply a mark's icon to
// black. Images written in memory are drawn at once.
TEST_F(FrameImageListTest, ArtImagesWaitForTheirFile) {
    HFrameImageList list = List({32, 32});
    FrameImageListAllocIndex(list);
    FrameImageListSetImage(list, 0, Source({32, 32}, 3), {0, 0}, 0, 0);
    EXPECT_TRUE(GrMaterialIsReady(Get(list, 0).material));

    ContentArchive archive;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(143776, path);
    // This list and its material are closed by hand, not kept, so both go before the local archive
    // object does.
    HFrameImageList art = FrameImageListCreateFromArt(GR_FORMAT_DXTL, 14, 0x100180, {64, 64}, {64, 64}, path, 1);
    Vec2 size, pos;
    HGrMaterial material = FrameImageListGetImage(art, 0, &size, &pos);
    EXPECT_FALSE(GrMaterialIsReady(material));
    HandleClose(material);
    HandleClose(art);
}

// A copy between lists reads the source's first layer; a new image holds the image at its top-left corner.
TEST_F(FrameImageListTest, CopiesOfImages) {
    HFrameImageList from = List({24, 24});
    HFrameImageList to = List({24, 24});
    for (unsigned i = 0; i < 2; ++i) {
        FrameImageListAllocIndex(from);
        FrameImageListAllocIndex(to);
    }
    HGrTexture source = Source({32, 32}, 3);
    // Image texel (5, 7) comes from source texel (13, 15). The 24 texels from 8 on end exactly at
    // the source's edge.
    FrameImageListSetImage(from, 1, source, {8, 8}, 0, 0);
    FrameImageListCopyImage(to, 0, from, 1, 0);
    IGrTexture* copied = Pages(Get(to, 0)).at(0);
    IGrTexture* sourceTexture = IGrTextureResolve(source);
    EXPECT_EQ(Texel(copied, 5, 7), Texel(sourceTexture, 13, 15));

    Vec2 size, pos;
    // The new texture is 32 x 32 like a page, so the coordinates have the same inset as in the
    // list.
    HGrTexture image = Keep(FrameImageListNewImage(to, 0, &size, &pos));
    IGrTexture* imageTexture = IGrTextureResolve(image);
    EXPECT_EQ(imageTexture->m_data->m_size.x, 32u);
    EXPECT_EQ(Texel(imageTexture, 23, 0), Texel(sourceTexture, 31, 8));
    EXPECT_EQ((std::vector<float>{pos.x, pos.y, size.x, size.y}),
              (std::vector<float>{1.0f / 64, 1.0f / 64, 23.0f / 32, 23.0f / 32}));

    // The index is allocated first, so that the differing image dimensions are what the copy stops
    // at.
    HFrameImageList other = List({16, 16});
    FrameImageListAllocIndex(other);
    EXPECT_DEATH(FrameImageListCopyImage(other, 0, from, 1, 0), "m_imgDims");
}

// A frame shows an image as a quad over its snapped rectangle with the image's texture coordinates.
TEST_F(FrameImageListTest, FrameAddImage) {
    HFrameImageList list = List({24, 24});
    FrameImageListAllocIndex(list);
    FrameId f = Create(Root(), {0, 0}, {100, 100});
    HGrModel model = nullptr;
    // The image is added while the frame's layers are being built, and only for this frame, since
    // the hook hears other messages too.
    m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && hdr->frameId == f) {
            MathRect rect = {10.2f, 20, 34, 44};
            FrameAddImage(f, &rect, list, 0, 2, &model);
        }
        return 0u;
    };
    Render();
    // The hook captures locals by reference, so it is cleared before they go out of scope.
    m_onMsg = nullptr;
    ASSERT_TRUE(model);
    Keep(model);
    Image image = Get(list, 0);
    EXPECT_EQ(IGrModelResolve(model)->m_submodel[0].material, image.material);
    // The layer count itself is the first value out of range.
    EXPECT_DEATH(FrameAddImage(f, nullptr, list, 0, FRAME_CONTENT_LAYERS, nullptr), "layer < FRAME_CONTENT_LAYERS");
}
