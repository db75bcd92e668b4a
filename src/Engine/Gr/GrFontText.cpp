/*
 * Turns a string into a model: the text is measured, divided into bands and pages, drawn as
 * coverage, converted to coloured page images and placed in the shared sheets, and each page
 * becomes one geoset with one material. BuildTextModel drives this and calls RenderBand for the
 * bands in rising order, since the text position and the layout state carry over from one band to
 * the next. GrFontCreateTextModel wraps the finished model in a handle.
 */
#include <algorithm>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFontLocal.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModel.h"

using namespace IGrFont;

namespace {

constexpr uint32_t TEXT_TEXOP = 7;
constexpr uint32_t TEXT_TEXFLAGS = 0x19A;
constexpr uint32_t TEXT_MATERIAL_FLAGS = 0x20003E0;
constexpr unsigned TEXT_LAYER = 6;
constexpr float TEXT_SHEET_SIDE = 256;
// Half a texel in sheet coordinates, 0.5 / 256, so it has to change together with TEXT_SHEET_SIDE.
constexpr float TEXT_HALF_TEXEL = 1.0f / 512;

// Packs one 0xAARRGGBB colour into the given format; BuildTextModel hands it to the font code as
// its callback.
uint32_t PackPixel(uint32_t format, uint32_t argb) {
    return ImgFmtConvertPixel((GrFormat)format, GR_FORMAT_ARGB8888, argb);
}

// Full coverage from column x0 up to x1 of one band row.
void UnderlineRow(uint8_t* pixels, uint32_t pitch, uint32_t row, int64_t x0, int64_t x1) {
    // A glyph that begins left of the band gives a negative x0, hence the signed 64-bit clamp; a
    // span left empty by it writes nothing.
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, pitch);
    if (x0 < x1) MemSet(pixels + (size_t)row * pitch + x0, 255, (size_t)(x1 - x0));
}

} // namespace

// Draws the glyphs of band i from the text position on and commits the layout at each character whose cell ends
// before the next band starts, so the next band lays out again whatever reaches into it, from the same layout
// state. rows receives the band rows that show text; false past the last band.
static bool RenderBand(GrFont* font, FontBand* band, uint32_t i, const char16_t* end, const char16_t** textPos,
                       GrFontLayout* layout, uint32_t flags, uint32_t* rows) {
    uint32_t dims[2], clip[4], nextLeft;
    if (!FontBandGetInfo(band, i, dims, clip, &nextLeft)) return false;
    // The left edge is read as signed and positions are compared in 64 bits, so an edge below zero
    // still orders correctly against the unsigned x.
    int64_t left = (int32_t)clip[0], right = clip[2];
    uint32_t top = clip[1];
    uint8_t* pixels = FontBandClear(band, dims);
    uint32_t cellWidth = font->m_cellSize[0];
    *rows = std::min(clip[3] - clip[1], font->m_cellSize[1]);

    // Layout runs on a copy. Characters read after the last commit therefore leave no trace in the
    // caller's state.
    GrFontLayout state = *layout;
    int64_t markStart = 0, markWidth = -1;
    for (const char16_t* p = *textPos; p < end && *p; ++p) {
        FontGlyph* glyph;
        const uint8_t* data;
        uint32_t x, pen;
        bool marked;
        font->LayoutChar(&state, *p, flags, &glyph, &data, &x, &pen, &marked);
        if (glyph && (int64_t)x + cellWidth > left && x < right) {
            const uint8_t* glyphData = font->m_ranges[glyph->rangeIndex].data.Ptr();
            // Columns left of the band are skipped in the glyph: with left 240 and x 236, glyphX0
            // is 4 and drawing starts at band column 0. With x 250 it is 0 and drawing starts at
            // column 10.
            uint32_t glyphX0 = (uint32_t)std::max<int64_t>(left - x, 0);
            const uint32_t glyphClip[4] = {glyphX0, top, (uint32_t)(right - x), top + *rows};
            FontRleReadGlyph(glyph, pixels + (x + glyphX0 - left), glyphData, (int32_t)dims[0], glyphClip);
            if (marked && markWidth < 0) {
                uint32_t size[2];
                FontRleGetSize(glyph, glyphData, size);
                markStart = x - left;
                markWidth = size[0];
            }
        }
        // With a cell width of 16 and nextLeft 240, a character at x 224 is committed, while one
        // at 225 could reach column 240 and is left for the next band to lay out again.
        if ((int64_t)x + cellWidth <= nextLeft) {
            *textPos = p + 1;
            *layout = state;
        }
        if (x >= right) break;
    }

    uint32_t width = (uint32_t)(right - left);
    // Without a visible row, *rows - 1 would wrap round. The underline of the whole text takes
    // precedence over a mnemonic mark.
    if (*rows) {
        if (flags & GR_FONT_UNDERLINE)
            UnderlineRow(pixels, dims[0], *rows - 1, 0, width);
        else if (markWidth >= 0)
            UnderlineRow(pixels, dims[0], *rows - 1, markStart, std::min<int64_t>(markStart + markWidth, width));
    }
    // The middle of the cell, whatever the clip took off its top.
    if ((flags & GR_FONT_STRIKE) && *rows > top) UnderlineRow(pixels, dims[0], (*rows - top) / 2, 0, width);
    return true;
}

static GrModel* BuildTextModel(GrFont* font, const char16_t* text, const char16_t* end, float height,
                               const float pos[3], const float clip[4], const uint32_t* color, uint32_t flags) {
    uint32_t size[2];
    // Measured without a width limit, since the size of the whole text determines the bands and
    // pages.
    font->MeasureRun(size, text, end, 0xFFFFFFFF, flags & 0xFF);

    FontBand band;
    FontBandInit(&band, height, pos, clip, size);
    uint32_t pageCount, fullDims[2], lastDims[2];
    FontPageLayout(&band, &pageCount, fullDims, lastDims, nullptr, nullptr);
    TArray<uint8_t**> pages;
    for (uint32_t p = 0; p < pageCount; ++p) {
        const uint32_t* dims = p + 1 < pageCount ? fullDims : lastDims;
        uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB4444, {dims[0], dims[1]}, 1, nullptr);
        // What no band covers is sampled all the same at the quads' edges.
        MemZero(image[0], ImgCalcFormatLevelSize(GR_FORMAT_ARGB4444, {dims[0], dims[1]}, 0));
        pages.Add(image);
    }

    FontSetCallback(PackPixel);
    // Split from the low byte up: 0x80FF4020 gives 0x20, 0x40, 0xFF, 0x80, that is blue, green,
    // red, alpha.
    const uint8_t colour[4] = {(uint8_t)*color, (uint8_t)(*color >> 8), (uint8_t)(*color >> 16),
                               (uint8_t)(*color >> 24)};
    const uint32_t* ramp = FontColorRamp(GR_FORMAT_ARGB4444, colour, &font->m_levels[0], &font->m_levels[2]);

    uint32_t bandCount = 0, rows = 0, usedRows = 0;
    const char16_t* textPos = text;
    GrFontLayout layout;
    font->LayoutStart(&layout, 0, flags);
    // A band must be converted before the next RenderBand call, which clears the band's pixels for
    // its own use. When that call returns false, bandCount is the number of bands drawn.
    while (RenderBand(font, &band, bandCount, end, &textPos, &layout, flags & 0xFFFF, &rows)) {
        uint32_t page, bandPos[2], dims[2];
        FontBandGetLayout(&band, bandCount, &page, bandPos);
        FontBandGetInfo(&band, bandCount, dims, nullptr, nullptr);
        const uint32_t* pageDims = page + 1 < pageCount ? fullDims : lastDims;
        FontConvert(pages[page], {bandPos[0], bandPos[1]}, pageDims[0], FontBandGetLevels(&band), {dims[0], dims[1]}, 1,
                    flags, ramp, 2);
        usedRows = std::max(usedRows, rows);
        ++bandCount;
    }

    // A one-band text uploads only the rows it shows, and a little margin for filtering.
    TArray<IGrTexture*> textures;
    TArray<ImgRect> rects;
    for (uint32_t p = 0; p < pageCount; ++p) {
        const uint32_t* dims = p + 1 < pageCount ? fullDims : lastDims;
        ImgDims placed = {dims[0], dims[1]};
        // Rounded to a multiple of four with one to four spare rows: 12 used rows give 16, 15 give
        // 16 and 16 give 20, but never more than the page has.
        if (bandCount < 2) placed.y = std::min(placed.y, std::max(4u, (usedRows + 4) & ~3u));
        textures.Add(FontPageCacheAlloc(placed, pages[p], GR_FORMAT_ARGB4444, {dims[0], dims[1]}, 1, rects.Push()));
        MemDelete(pages[p]);
    }

    TArray<FontVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> pageStarts;
    const uint32_t textSize[2] = {size[0], size[1]};
    FontPageGeometry(height, pos, clip, textSize, &band, bandCount, &vertices, &indices, &pageStarts);
    FontBandFree(&band);

    TArray<GrIdObject*> geosets;
    TArray<CIGrMaterial*> materials;
    for (uint32_t p = 0; p < pageCount; ++p) {
        const uint32_t* dims = p + 1 < pageCount ? fullDims : lastDims;
        // pageStarts has an entry past the last page, which closes that page's range. A quad has
        // four vertices and six indices, hence the factor 3 / 2 below: first vertex 8 goes with
        // index 12.
        uint32_t first = pageStarts[p], count = pageStarts[p + 1] - first;
        for (uint32_t v = first; v < first + count; ++v) {
            FontVertex& vertex = vertices[v];
            // Even and odd vertices are nudged in opposite directions, which relies on the vertex
            // order that FontPageGeometry produces.
            float nudge = (v - first) % 2 ? -TEXT_HALF_TEXEL : TEXT_HALF_TEXEL;
            // Scaled by the page's full size even if fewer rows were placed, because the sheet
            // holds its texels unscaled. On a page 64 wide placed at x0 128, u = 1 becomes 192 /
            // 256 = 0.75 before the nudge.
            vertex.u = (vertex.u * (float)dims[0] + (float)rects[p].x0) / TEXT_SHEET_SIDE + nudge;
            vertex.v = (vertex.v * (float)dims[1] + (float)rects[p].y0) / TEXT_SHEET_SIDE + TEXT_HALF_TEXEL;
        }
        materials.Add(GrMaterialCreateInternal(1, &textures[p], &TEXT_TEXOP, &TEXT_TEXFLAGS, nullptr, nullptr,
                                               TEXT_MATERIAL_FLAGS, 0));
        geosets.Add(IGrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), &vertices[first], count * 3 / 2,
                                    indices.Ptr() + first * 3 / 2, 0));
    }

    GrModel* model = IGrModelCreate(pageCount, geosets.Ptr(), materials.Ptr(), nullptr, nullptr);
    IGrModelSetLayer(model, TEXT_LAYER);
    // Without pages the model has no geosets, and so no entry 0 to set.
    if (pageCount) IGrModelSetTransformIdentity(model, 0);
    for (uint32_t p = 0; p < pageCount; ++p) {
        // These are the references obtained in this function; they are given up only after the
        // model has been built from the objects.
        textures[p]->Release();
        materials[p]->Release();
        geosets[p]->Release();
    }
    return model;
}

HGrModel GrFontCreateTextModel(HGrFont font, const char16_t* text, uint32_t length, float height, const float pos[3],
                               const float clip[4], const uint32_t* color, uint32_t flags) {
    GrFont* fontPtr = IGrFontResolve(font);
    ASSERT(text);
    ASSERT(height > 0);
    // color is read without a test, so like text it must not be null.
    GrModel* model = BuildTextModel(fontPtr, text, text + length, height, pos, clip, color, flags);
    ASSERT(PropIsInteractive());
    HGrModel handle = (HGrModel)HandleCreate(model, "HGrModel", GR_MODEL_KEY, nullptr, nullptr);
    // Drops the reference from creation, which leaves the model's lifetime to the handle.
    model->Release();
    return handle;
}
