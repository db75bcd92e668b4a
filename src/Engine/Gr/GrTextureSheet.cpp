/*
 * Packs rectangles into one texture by cutting its area into a binary tree whose leaves are free
 * or used. AllocRect compares the request with the free texel count, has SheetInsert find or cut a
 * leaf of the exact size, makes the shared texture if needed, uploads texels and returns a texture
 * object on the shared data. Releasing that object runs ReleaseRect, which hands the leaf to
 * SheetFree and keeps the record for reuse. HasRoom runs the same search as a probe, then undoes
 * its cuts through SheetFree.
 */
#include <algorithm>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTextureLocal.h"

using Node = CIGrRectangleSheet::Node;
using Rect = CIGrRectangleSheet::Rect;

// The whole sheet starts as one free leaf. The texture itself waits for EnsureTexture.
CIGrRectangleSheet::CIGrRectangleSheet(ImgDims size, GrFormat format, uint32_t flags)
    : m_flags(flags), m_format(format), m_totalTexels(size.x * size.y), m_freeTexels(m_totalTexels) {
    m_nodeAlloc.Init();
    m_freeRects.SetGrowthStep(64);
    m_root = NewNode(nullptr, 0, 0, size.x, size.y);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    if (m_texture) m_texture->Release();
    for (unsigned i = 0; i < m_freeRects.Count(); ++i)
        MemFree(m_freeRects[i]);
    // Rectangles still handed out outlive the sheet; their release then only frees them.
    while (Rect* rect = m_allocated.Head()) {
        // Must be cleared before the nodes are freed, or ReleaseRect would pass SheetFree a leaf
        // that no longer exists.
        rect->sheet = nullptr;
        m_allocated.Unlink(rect);
    }
    m_nodeAlloc.FreeAll();
}

Node* CIGrRectangleSheet::NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Node* node = (Node*)m_nodeAlloc.Alloc(sizeof(Node), "CIGrRectangleSheet::Node");
    *node = {Node::GUARD_VALUE, parent, 0, {nullptr, nullptr}, x0, y0, x1, y1, x1 - x0, y1 - y0};
    return node;
}

// Recomputes room from this node up to the root. Width and height are maxima taken separately, so
// they are only an upper bound: children with room 64 x 8 and 16 x 32 give 64 x 32, which neither
// can hold. Too little room proves a miss; enough room still needs the search.
void CIGrRectangleSheet::UpdateRoom(Node* node) {
    for (; node; node = node->parent) {
        if (node->child[0]) {
            node->roomW = std::max(node->child[0]->roomW, node->child[1]->roomW);
            node->roomH = std::max(node->child[0]->roomH, node->child[1]->roomH);
        } else {
            node->roomW = node->used ? 0 : node->x1 - node->x0;
            node->roomH = node->used ? 0 : node->y1 - node->y0;
        }
    }
}

// Returns a free leaf of exactly w x h, cutting a larger one if necessary, or null. With probe set
// the leaf is not marked used, but the cuts stay in the tree until the caller passes the leaf to
// SheetFree.
Node* CIGrRectangleSheet::SheetInsert(uint32_t w, uint32_t h, Node* node, bool probe) {
    ASSERT(node);
    if (node->roomW < w || node->roomH < h) return nullptr;
    if (node->child[0]) {
        ASSERT(node->child[1]);
        // A row of the same height is the likelier fit.
        unsigned first = h != node->child[0]->y1 - node->child[0]->y0 ? 1 : 0;
        if (Node* leaf = SheetInsert(w, h, node->child[first], probe)) return leaf;
        return SheetInsert(w, h, node->child[first ^ 1], probe);
    }
    uint32_t width = node->x1 - node->x0, height = node->y1 - node->y0;
    if (node->used || width < w || height < h) return nullptr;
    if (width == w && height == h) {
        if (!probe) node->used = 1;
        // Also refreshes the ancestors that were cut on the way down, whose room still describes
        // them as whole.
        UpdateRoom(node);
        return node;
    }
    // Cuts across the full width first, then along the row. In an empty 256 x 256 sheet, 64 x 32
    // makes a 256 x 32 row, then a 64 x 32 leaf with 192 x 32 left beside it. A first child that
    // matches neither side is cut into a column instead. The side being cut is longer than
    // requested, so neither child is empty.
    bool vertical = h == height || (node->parent && node->parent->child[0] == node && w != width);
    if (vertical) {
        node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
        node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
    } else {
        node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
        node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
    }
    // The first child matches the request in at least one side, so at most one more cut follows.
    return SheetInsert(w, h, node->child[0], probe);
}

// Frees a leaf, then merges upwards for as long as the sibling is also a free leaf, so that large
// requests fit again. The node passed in must have no children.
void CIGrRectangleSheet::SheetFree(Node* node) {
    while (true) {
        ASSERT(node->guardValue == Node::GUARD_VALUE);
        ASSERT(!node->child[0] && !node->child[1]);
        // A probed leaf and a merged parent are not marked used, so their texels are not added a
        // second time.
        if (node->used) {
            m_freeTexels += (node->x1 - node->x0) * (node->y1 - node->y0);
            ASSERT(m_freeTexels <= m_totalTexels);
            node->used = 0;
        }
        Node* parent = node->parent;
        Node* sibling = parent ? parent->child[parent->child[0] == node ? 1 : 0] : nullptr;
        if (!sibling || sibling->used || sibling->child[0]) return UpdateRoom(node);
        m_nodeAlloc.Free(parent->child[0]);
        m_nodeAlloc.Free(parent->child[1]);
        parent->child[0] = parent->child[1] = nullptr;
        node = parent;
    }
}

// Texel memory is not allocated here; BltData does that at the first upload, so a sheet without
// uploads does without it.
void CIGrRectangleSheet::EnsureTexture() {
    if (m_texture) return;
    CIGrTexture2dData* data = new (__FILE__, __LINE__) CIGrTexture2dData(m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
    // The root starts at 0, 0, so its far corner is the sheet's size.
    ImgDims size = {m_root->x1, m_root->y1};
    data->m_format = m_format;
    data->m_size = size;
    data->m_levels = data->CalcLevels(size, 0);
    data->m_ready = 1;
    data->Invalidate();
    m_texture = IGrTextureNew(data, false);
    m_texture->AddRef();
}

void CIGrRectangleSheet::BltData(const Node* leaf, const uint8_t* const* texels, GrFormat format, ImgDims imageSize,
                                 unsigned levels) {
    // The rectangle objects share this data, so an upload for one leaf writes into the common
    // image at the leaf's position.
    CIGrTexture2dData* data = static_cast<CIGrTexture2dData*>(m_texture->m_data);
    ASSERT(data->m_ready);
    bool created = !data->m_bits;
    if (created) {
        data->m_bits = ImgMemAlloc(data->m_format, data->m_size, data->m_levels, nullptr);
        // What no rectangle covers yet is read by the back ends all the same.
        for (unsigned level = 0; level < data->m_levels; ++level)
            MemZero(data->m_bits[level], ImgCalcFormatLevelSize(data->m_format, data->m_size, level));
    }
    uint32_t w = leaf->x1 - leaf->x0, h = leaf->y1 - leaf->y0;
    unsigned passes = 1;
    ImgBlt(data->m_bits, nullptr, data->m_format, {leaf->x0, leaf->y0}, data->m_size, nullptr, texels, nullptr, format,
           {0, 0, w, h}, imageSize, nullptr, std::min(data->m_levels, levels), 0, &passes);
    if (passes > 1) GrPerfReportSlowBlit(__FILE__, __LINE__, "ProcessBlt()", data->m_format, format, 0);
    // New memory changes the whole image, while later uploads mark just the leaf's area.
    if (created)
        data->Invalidate();
    else
        data->MarkRegionChanged(leaf->x0, leaf->y0, leaf->x1, leaf->y1);
}

// The release callback of a rectangle's handle object.
static void ReleaseRect(IGrTexture*, void* arg) {
    Rect* rect = (Rect*)arg;
    // The record leaves the allocated list first, whether it is then freed or recycled.
    rect->link.Unlink();
    CIGrRectangleSheet* sheet = rect->sheet;
    if (!sheet) {
        MemFree(rect);
        return;
    }
    sheet->SheetFree(rect->leaf);
    sheet->m_freeRects.Add(rect);
}

IGrTexture* CIGrRectangleSheet::AllocRect(ImgDims size, const uint8_t* const* texels, GrFormat format,
                                          ImgDims imageSize, unsigned levels, ImgRect* rect) {
    ASSERT(rect);
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the test
    // below.
    uint64_t area = (uint64_t)size.x * size.y;
    if (area > m_freeTexels) return nullptr;
    Node* leaf = SheetInsert(size.x, size.y, m_root, false);
    if (!leaf) return nullptr;
    // Taken only once a leaf is found. The leaf has exactly the requested size, so SheetFree later
    // adds back the same amount.
    m_freeTexels -= (uint32_t)area;
    *rect = {leaf->x0, leaf->y0, leaf->x1, leaf->y1};
    EnsureTexture();
    if (texels) {
        ASSERT(size.x <= imageSize.x && size.y <= imageSize.y);
        if (m_flags & GR_TEXTURE_NO_MIP_LEVELS) ASSERT(levels == 1);
        BltData(leaf, texels, format, imageSize, levels);
    }
    Rect* record;
    // Records given back by ReleaseRect are reused before a new one is allocated. Each comes from
    // MemAlloc, to match the MemFree in the destructor and in ReleaseRect.
    if (m_freeRects.Count()) {
        record = m_freeRects.Top();
        m_freeRects.Trunc(m_freeRects.Count() - 1);
    } else {
        record = new (MemAlloc(sizeof(Rect), 0, __FILE__, __LINE__)) Rect;
    }
    record->leaf = leaf;
    record->sheet = this;
    m_allocated.Link(record, LIST_LINK_BEFORE, nullptr);
    IGrTexture* texture = IGrTextureNew(m_texture->m_data, false);
    IGrTextureSetReleaseCallback(texture, ReleaseRect, record);
    // This reference belongs to the caller.
    texture->AddRef();
    return texture;
}

bool CIGrRectangleSheet::HasRoom(ImgDims size) {
    uint64_t area = (uint64_t)size.x * size.y;
    if (area > m_freeTexels) return false;
    // In a 256 x 256 sheet the limit is 16384 texels, so a 128 x 128 request skips the tree
    // search.
    if (area >= m_totalTexels / 4) return true;
    Node* leaf = SheetInsert(size.x, size.y, m_root, true);
    if (!leaf) return false;
    // Merges back whatever split the probe made.
    SheetFree(leaf);
    return true;
}

CIGrRectangleSheet* IGrTextureSheetCreate(ImgDims size, GrFormat format, uint32_t flags) {
    CIGrRectangleSheet* sheet = new (__FILE__, __LINE__) CIGrRectangleSheet(size, format, flags);
    sheet->AddRef();
    return sheet;
}

void IGrTextureSheetDestroy(CIGrRectangleSheet* sheet) {
    if (sheet) sheet->Release();
}

IGrTexture* IGrTextureSheetAllocRect(CIGrRectangleSheet* sheet, ImgDims size, const uint8_t* const* texels,
                                     GrFormat format, ImgDims imageSize, unsigned levels, ImgRect* rect) {
    return sheet->AllocRect(size, texels, format, imageSize, levels, rect);
}

static CIGrRectangleSheet* Resolve(HGrTextureSheet sheet) {
    CIGrRectangleSheet* ptr = static_cast<CIGrRectangleSheet*>(HandleGetObject(sheet, GR_TEXTURE_SHEET_KEY));
    ASSERT(ptr);
    return ptr;
}

HGrTextureSheet GrTextureSheetCreate(ImgDims size) {
    constexpr uint32_t RENDER_TARGET_FLAGS =
        DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_NO_LOD_SKIP;
    CIGrRectangleSheet* sheet =
        new (__FILE__, __LINE__) CIGrRectangleSheet(size, GR_FORMAT_ARGB8888, RENDER_TARGET_FLAGS);
    ASSERT(PropIsInteractive());
    return (HGrTextureSheet)HandleCreate(sheet, "HGrTextureSheet", GR_TEXTURE_SHEET_KEY, nullptr, nullptr);
}

HGrTexture GrTextureSheetAllocRect(HGrTextureSheet sheet, ImgDims size, ImgRect* rect) {
    // With null texels AllocRect reads neither the format nor the level count, so GR_FORMATS and 0
    // are mere fillers.
    IGrTexture* texture = Resolve(sheet)->AllocRect(size, nullptr, GR_FORMATS, size, 0, rect);
    if (!texture) return nullptr;
    HGrTexture handle = IGrTextureMakeHandle(texture);
    // Drops the reference AllocRect took for its caller, now that the handle exists.
    texture->Release();
    return handle;
}

bool GrTextureSheetHasRoom(HGrTextureSheet sheet, ImgDims size) {
    return Resolve(sheet)->HasRoom(size);
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrRectangleSheet* ptr = Resolve(sheet);
    // A sheet that has handed out no rectangle may not have its texture yet.
    ptr->EnsureTexture();
    return IGrTextureMakeHandle(ptr->m_texture);
}

bool GrTextureSheetIsFull(HGrTextureSheet sheet) {
    return Resolve(sheet)->m_freeTexels == 0;
}
