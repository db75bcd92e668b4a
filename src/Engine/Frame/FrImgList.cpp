/*
 * Packs images of one size into the cells of page textures and hands out, for an image index, a
 * material and the texture coordinates of its cell. CheckIndex turns the index into a page number
 * and a texel position, so an index must be allocated, and not freed, before it is used. A list
 * has up to FRAME_IMAGE_LIST_LAYERS parallel sets of pages, which one material per page combines.
 * Page textures are made at their first write or showing and materials at their first showing; a
 * new page texture drops the material of its page.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Bounds the image size in FrameImageListCreate. As 512 is itself a power of two, the rounded-up
// page stays within it too; art pages are not held to it.
constexpr unsigned MAX_PAGE_SIDE = 512;
constexpr unsigned ARRAY_GROWTH = 64;
constexpr uint32_t PAGE_TEXTURE_FLAGS =
    GR_TEXTURE_NO_LOD_SKIP | GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_ENABLE_MODIFICATION;
constexpr uint32_t PAGE_OP_FLAGS = 0x180;
constexpr uint32_t PAGE_MATERIAL_FLAGS = 0x20003E0;

class ImageList : public HandleObject {
public:
    ImageList(ImgDims imgDims, ImgDims pageDims) : m_imgDims(imgDims), m_pageDims(pageDims) {
        for (TArray<HGrTexture>& pages : m_pages)
            pages.SetGrowthStep(ARRAY_GROWTH);
        m_materials.SetGrowthStep(ARRAY_GROWTH);
        m_free.SetGrowthStep(ARRAY_GROWTH);
    }
    // Closes the list's own references only. Materials given out by FrameImageListGetImage are
    // duplicates and stay with their callers.
    ~ImageList() override {
        for (TArray<HGrTexture>& pages : m_pages)
            for (unsigned i = 0; i < pages.Count(); ++i)
                HandleCloseSafe(pages[i]);
        for (unsigned i = 0; i < m_materials.Count(); ++i)
            HandleCloseSafe(m_materials[i]);
    }

    // Starts at 1 because both create functions fill layer 0 themselves.
    unsigned m_layerCount = 1;
    GrFormat m_format[FRAME_IMAGE_LIST_LAYERS] = {};
    uint32_t m_texOp[FRAME_IMAGE_LIST_LAYERS] = {};
    uint32_t m_texOpFlags[FRAME_IMAGE_LIST_LAYERS] = {};
    // Indexed by layer, then page. The arrays of two layers may differ in length and hold nulls;
    // PageOrNull treats a null and a missing entry alike.
    TArray<HGrTexture> m_pages[FRAME_IMAGE_LIST_LAYERS];
    // One per page, null until the page is shown and again after one of its layers gets a new
    // texture.
    TArray<HGrMaterial> m_materials;
    ImgDims m_imgDims;
    ImgDims m_pageDims;
    // One past the highest index ever given out; freeing an index does not lower it.
    unsigned m_nextIndex = 0;
    // Used as a stack: after 3 and then 5 are freed, the next allocations return 5, then 3.
    TArray<unsigned> m_free;
    uint32_t m_materialFlags = 0;
    unsigned m_sortOrder = 0;
    // Art pages come from files that may not have arrived; until they have, their images are not drawn, as the
    // empty stand-in would darken what a multiplying image lies over.
    uint32_t m_artMaterialFlags = 0;
};

struct Place {
    unsigned page;
    ImgPos pos;
};

ImageList* Resolve(HFrameImageList list) {
    ASSERT(list);
    // Image-list handles carry access key 0.
    ImageList* ptr = static_cast<ImageList*>(HandleGetObject(list, HANDLE_KEY_UNCHECKED));
    ASSERT(ptr);
    return ptr;
}

HFrameImageList MakeHandle(ImageList* list) {
    return (HFrameImageList)HandleCreate(list, "HFrameImageList", HANDLE_KEY_UNCHECKED, nullptr, nullptr);
}

void SetLayer(ImageList* list, unsigned layer, GrFormat format, uint32_t texOp, uint32_t texOpFlags) {
    list->m_format[layer] = format;
    list->m_texOp[layer] = texOp;
    list->m_texOpFlags[layer] = texOpFlags | PAGE_OP_FLAGS;
}

// Gives 1 for 0 and 1, 128 for 100, and a power of two unchanged. The value may be at most 2^31,
// as the next shift would yield 0 and the loop would not end.
unsigned RoundUpPow2(unsigned value) {
    unsigned result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

// Cells run left to right, then down, then on to the next page. With 32x32 images on a 128x64 page
// there are 4 per row and 8 per page, so index 13 is cell 5 of page 1, at x 32, y 32. Both image
// sides divide here and must not be 0, and the page must hold at least one image.
Place CheckIndex(const ImageList* list, unsigned index) {
    ASSERT(index < list->m_nextIndex);
    // A freed index is still below m_nextIndex, so only this search tells it from a live one; it
    // also catches an index freed twice.
    for (const unsigned* ptr = list->m_free.Ptr(); ptr != list->m_free.Term(); ++ptr)
        ASSERT(index != *ptr);
    unsigned perRow = list->m_pageDims.x / list->m_imgDims.x;
    unsigned perPage = perRow * (list->m_pageDims.y / list->m_imgDims.y);
    unsigned inPage = index % perPage;
    Place place = {index / perPage, {inPage % perRow * list->m_imgDims.x, inPage / perRow * list->m_imgDims.y}};
    ASSERT(place.pos.x < list->m_pageDims.x);
    ASSERT(place.pos.y < list->m_pageDims.y);
    return place;
}

HGrTexture PageOrNull(const ImageList* list, unsigned layer, unsigned page) {
    const TArray<HGrTexture>& pages = list->m_pages[layer];
    return page < pages.Count() ? pages[page] : nullptr;
}

// Every write goes through here; a new page invalidates the page's material so that it is made again with it.
HGrTexture PageForWrite(ImageList* list, unsigned layer, unsigned page) {
    // An existing texture is written in place, so a material built on it stays valid and is kept.
    if (HGrTexture texture = PageOrNull(list, layer, page)) return texture;
    TArray<HGrTexture>& pages = list->m_pages[layer];
    // Pages may be first written in any order: writing page 3 of an empty layer leaves pages 0 to
    // 2 as nulls, to be made when they are needed.
    if (pages.Count() <= page) {
        unsigned old = pages.Count();
        pages.SetCount(page + 1);
        for (unsigned i = old; i <= page; ++i)
            pages[i] = nullptr;
    }
    pages[page] = GrTextureCreateEmpty(list->m_format[layer], list->m_pageDims, 0, PAGE_TEXTURE_FLAGS);
    // Only the list's reference goes. A caller still holding a duplicate keeps the old material,
    // without the new layer, until it asks for the image again.
    if (page < list->m_materials.Count() && list->m_materials[page]) {
        HandleClose(list->m_materials[page]);
        list->m_materials[page] = nullptr;
    }
    return pages[page];
}

unsigned LayerOf(unsigned flags) {
    return (flags & FRAME_IMAGE_LAYER_2) ? 1 : 0;
}

} // namespace

// The page is the smallest power-of-two size that holds one image, for example 128x64 for 100x60.
// It is less than twice the image on either side, so here each image gets a page of its own and
// its index equals its page number.
HFrameImageList FrameImageListCreate(GrFormat pageFormat, uint32_t texOp, uint32_t texOpFlags, ImgDims imgDims) {
    ASSERT(imgDims.x <= MAX_PAGE_SIDE && imgDims.y <= MAX_PAGE_SIDE);
    ImageList* list = new (__FILE__, __LINE__) ImageList(imgDims, {RoundUpPow2(imgDims.x), RoundUpPow2(imgDims.y)});
    SetLayer(list, 0, pageFormat, texOp, texOpFlags);
    return MakeHandle(list);
}

// The whole art file becomes page 0 of layer 0, and artDims, taken as given, is the page size for
// later pages too. An index past what page 0 holds falls on a further page, which is created empty
// like in any other list.
HFrameImageList FrameImageListCreateFromArt(GrFormat pageFormat, uint32_t texOp, uint32_t texOpFlags, ImgDims imgDims,
                                            ImgDims artDims, const char16_t* artFilename, unsigned imageCount) {
    ASSERT(artFilename);
    ASSERT(imgDims.x);
    ASSERT(imgDims.y);
    ASSERT(artDims.x >= imgDims.x);
    ASSERT(artDims.y >= imgDims.y);
    ImageList* list = new (__FILE__, __LINE__) ImageList(imgDims, artDims);
    SetLayer(list, 0, pageFormat, texOp, texOpFlags);
    list->m_pages[0].Add(GrTextureLoad(artFilename, PAGE_TEXTURE_FLAGS));
    list->m_artMaterialFlags = GR_MATERIAL_WAIT_TEXTURES;
    // The art's images count as allocated from the start, so FrameImageListAllocIndex continues
    // after them.
    list->m_nextIndex = imageCount;
    return MakeHandle(list);
}

// Materials already built are not touched. The new layer joins the material of a page once
// something is written to that page on it, since PageForWrite then drops the old material.
void FrameImageListAdd(HFrameImageList handle, GrFormat pageFormat, uint32_t texOp, uint32_t texOpFlags) {
    ImageList* list = Resolve(handle);
    unsigned layer = list->m_layerCount;
    ASSERT(layer < FRAME_IMAGE_LIST_LAYERS);
    SetLayer(list, layer, pageFormat, texOp, texOpFlags);
    list->m_layerCount = layer + 1;
}

// Read only when a material is built, so pages already shown keep the earlier flags and sort order
// until their material is made again.
void FrameImageListSetMaterialFlags(HFrameImageList handle, uint32_t materialFlags, unsigned sortOrder) {
    ImageList* list = Resolve(handle);
    list->m_materialFlags = materialFlags;
    list->m_sortOrder = sortOrder;
}

// Freed indices are used up before new ones. The cell of a reused index is not cleared and keeps
// its old pixels until it is written.
unsigned FrameImageListAllocIndex(HFrameImageList handle) {
    ImageList* list = Resolve(handle);
    if (unsigned count = list->m_free.Count()) {
        unsigned index = list->m_free[count - 1];
        list->m_free.Trunc(count - 1);
        return index;
    }
    return list->m_nextIndex++;
}

void FrameImageListFreeIndex(HFrameImageList handle, unsigned index) {
    ImageList* list = Resolve(handle);
    // Must come before the Add: once the index is in m_free, the same check would fail on it.
    CheckIndex(list, index);
    list->m_free.Add(index);
}

Vec2 FrameImageListGetImageDims(HFrameImageList handle) {
    ImageList* list = Resolve(handle);
    return {(float)list->m_imgDims.x, (float)list->m_imgDims.y};
}

// The returned material is a duplicate that the caller has to close, as FrameAddImage does.
HGrMaterial FrameImageListGetImage(HFrameImageList handle, unsigned index, Vec2* texSize, Vec2* texPos) {
    ImageList* list = Resolve(handle);
    Place place = CheckIndex(list, index);
    ASSERT(texSize);
    ASSERT(texPos);
    if (list->m_materials.Count() <= place.page) {
        unsigned old = list->m_materials.Count();
        list->m_materials.SetCount(place.page + 1);
        for (unsigned i = old; i <= place.page; ++i)
            list->m_materials[i] = nullptr;
    }
    if (!list->m_materials[place.page]) {
        // A material needs a layer: an image shown before anything was written shows an empty page.
        PageForWrite(list, 0, place.page);
    }
    // The reference is taken only after the array has its final size, as growing it could move the
    // elements.
    HGrMaterial& material = list->m_materials[place.page];
    if (!material) {
        HGrTexture textures[FRAME_IMAGE_LIST_LAYERS];
        uint32_t ops[FRAME_IMAGE_LIST_LAYERS];
        uint32_t opFlags[FRAME_IMAGE_LIST_LAYERS];
        unsigned count = 0;
        // Layers without a texture for this page are left out and the rest close up, so a slot in
        // the material need not equal the layer number. Layer 0 has a page by now, so count is at
        // least 1.
        for (unsigned layer = 0; layer < list->m_layerCount; ++layer) {
            HGrTexture page = PageOrNull(list, layer, place.page);
            if (!page) continue;
            textures[count] = page;
            ops[count] = list->m_texOp[layer];
            opFlags[count] = list->m_texOpFlags[layer];
            ++count;
        }
        material =
            GrMaterialCreate(count, textures, ops, opFlags, nullptr, nullptr,
                             list->m_materialFlags | list->m_artMaterialFlags | PAGE_MATERIAL_FLAGS, list->m_sortOrder);
    }
    // The coordinates run from the centre of the first texel to the centre of the last, which
    // keeps filtering from mixing in the neighbouring cells. For a 32 wide cell at x 32 on a 128
    // wide page, texPos.x is 32.5/128 and texSize.x is 31/128, ending at 63.5/128.
    ImgDims page = list->m_pageDims;
    *texPos = {(place.pos.x + 0.5f) / page.x, (place.pos.y + 0.5f) / page.y};
    *texSize = {(list->m_imgDims.x - 1.0f) / page.x, (list->m_imgDims.y - 1.0f) / page.y};
    return (HGrMaterial)HandleDuplicate(material);
}

// Merges the layers of one image into a separate texture, which the caller owns and which later
// writes to the list do not change. Its sides are rounded up to powers of two, so the coordinates
// returned cover only the image's part: a 100 wide image spans 99/128 from 0.5/128.
HGrTexture FrameImageListNewImage(HFrameImageList handle, unsigned index, Vec2* texSize, Vec2* texPos) {
    ImageList* list = Resolve(handle);
    Place place = CheckIndex(list, index);
    ASSERT(texSize);
    ASSERT(texPos);
    ImgDims img = list->m_imgDims;
    ImgDims size = {RoundUpPow2(img.x), RoundUpPow2(img.y)};
    HGrTexture result = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, size, 0, PAGE_TEXTURE_FLAGS);
    ImgRect rect = {place.pos.x, place.pos.y, place.pos.x + img.x, place.pos.y + img.y};
    for (unsigned layer = 0; layer < list->m_layerCount; ++layer) {
        HGrTexture page = PageOrNull(list, layer, place.page);
        if (!page) continue;
        // The cell is first cut out into a texture of the page's own format and the result's size,
        // so that the copy starts at 0, 0 in both.
        HGrTexture scratch = GrTextureCreateEmpty(list->m_format[layer], size, 0, PAGE_TEXTURE_FLAGS);
        GrTextureBlt(scratch, {0, 0}, page, rect, 0, 0);
        GrTextureCopy(result, {0, 0}, scratch, layer);
        HandleClose(scratch);
    }
    *texPos = {0.5f / size.x, 0.5f / size.y};
    *texSize = {(img.x - 1.0f) / size.x, (img.y - 1.0f) / size.y};
    return result;
}

// Copies exactly one image's size from srcPos, replacing the whole cell on the chosen layer.
void FrameImageListSetImage(HFrameImageList handle, unsigned index, HGrTexture source, ImgPos srcPos, unsigned bltFlags,
                            unsigned flags) {
    ImageList* list = Resolve(handle);
    Place place = CheckIndex(list, index);
    HGrTexture page = PageForWrite(list, LayerOf(flags), place.page);
    ImgRect rect = {srcPos.x, srcPos.y, srcPos.x + list->m_imgDims.x, srcPos.y + list->m_imgDims.y};
    GrTextureBlt(page, place.pos, source, rect, bltFlags, flags & FRAME_IMAGE_BLT_FLAG);
}

// The offset counts from the cell's corner. Nothing here clips to the cell, so offset plus the
// size of srcRect must stay within the image dimensions or neighbouring cells are overwritten.
void FrameImageListBlt(HFrameImageList handle, unsigned index, ImgPos offset, HGrTexture source, ImgRect srcRect,
                       unsigned bltFlags, unsigned flags) {
    ImageList* list = Resolve(handle);
    Place place = CheckIndex(list, index);
    HGrTexture page = PageForWrite(list, LayerOf(flags), place.page);
    GrTextureBlt(page, {place.pos.x + offset.x, place.pos.y + offset.y}, source, srcRect, bltFlags,
                 flags & FRAME_IMAGE_BLT_FLAG);
}

// Reads layer 0 of the source whatever the flags say; they choose the layer of the destination
// only.
void FrameImageListCopyImage(HFrameImageList dstHandle, unsigned dstIndex, HFrameImageList srcHandle, unsigned srcIndex,
                             unsigned flags) {
    ASSERT(dstHandle);
    ASSERT(srcHandle);
    ImageList* dstList = Resolve(dstHandle);
    ImageList* srcList = Resolve(srcHandle);
    ASSERT(dstList->m_imgDims.x == srcList->m_imgDims.x && dstList->m_imgDims.y == srcList->m_imgDims.y);
    Place src = CheckIndex(srcList, srcIndex);
    Place dst = CheckIndex(dstList, dstIndex);
    // Also for the source, so that an image never written is copied from an empty page instead of
    // a null texture.
    HGrTexture srcPage = PageForWrite(srcList, 0, src.page);
    HGrTexture dstPage = PageForWrite(dstList, LayerOf(flags), dst.page);
    ImgDims img = srcList->m_imgDims;
    GrTextureBlt(dstPage, dst.pos, srcPage, {src.pos.x, src.pos.y, src.pos.x + img.x, src.pos.y + img.y}, 0,
                 flags & FRAME_IMAGE_BLT_FLAG);
}

// The layer here is one of the frame's content layers and has nothing to do with the layers of the
// image list.
void FrameAddImage(FrameId frameId, const MathRect* rect, HFrameImageList list, unsigned index, unsigned layer,
                   HGrModel* outModel) {
    ASSERT(layer < FRAME_CONTENT_LAYERS);
    Vec2 texSize;
    Vec2 texPos;
    HGrMaterial material = FrameImageListGetImage(list, index, &texSize, &texPos);
    ASSERT(material);
    FrameAddMaterial(frameId, rect, material, texSize, texPos, layer, outModel);
    HandleClose(material);
}
