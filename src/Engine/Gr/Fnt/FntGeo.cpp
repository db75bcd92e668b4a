/*
 * Lays the pieces of a text band side by side as textured quads and sorts them by texture page.
 * Page sizes come from the band's layout, and a single pass then fills vertices and indices and
 * notes where each page ends. Page p owns the vertices from pageStarts[p] up to pageStarts[p + 1],
 * and its indices count from the first of them.
 */
#include "Base/Rtl/Error.h"
#include "Engine/Gr/Fnt/FntLocal.h"

void FontPageGeometry(float height, const float pos[3], const float clip[4], const uint32_t size[2],
                      const FontBand* band, uint32_t bandCount, TArray<FontVertex>* vertices, TArray<uint16_t>* indices,
                      TArray<uint32_t>* pageStarts) {
    uint32_t pageCount;
    uint32_t fullDims[2], lastDims[2];
    FontPageLayout(band, &pageCount, fullDims, lastDims, nullptr, nullptr);
    vertices->SetCount(4 * bandCount);
    indices->SetCount(6 * bandCount);
    pageStarts->SetCount(pageCount + 1);
    for (uint32_t p = 0; p <= pageCount; ++p)
        (*pageStarts)[p] = 0;

    float X = pos[0] > clip[0] ? pos[0] : clip[0];
    float Y = pos[1] > clip[1] ? pos[1] : clip[1];
    float Z = pos[2];
    // A zero text height gives quads of no size instead of a division by zero.
    float D = size[1] ? height / (float)size[1] : 0.0f; // screen units per texel

    uint32_t lastPage = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < bandCount; ++i) {
        uint32_t rect[4];
        int exists = FontBandGetInfo(band, i, nullptr, rect, nullptr);
        ASSERT(exists);
        uint32_t page;
        uint32_t pagePos[2];
        FontBandGetLayout(band, i, &page, pagePos);
        // Pages must come in rising order, because each start is a running vertex total.
        ASSERT(page >= lastPage);
        ASSERT(page < pageCount);
        // Indices restart on each page, so 16 bits need to cover one page and not the whole text.
        if (page != lastPage) n = 0;
        lastPage = page;

        uint32_t Wb = rect[2] - rect[0];
        uint32_t Hb = rect[3] - rect[1];
        // The last page may have its own size, and texture coordinates are fractions of the page
        // they lie on.
        const uint32_t* dims = page == pageCount - 1 ? lastDims : fullDims;
        float PW = (float)dims[0], PH = (float)dims[1];
        // The quad spans one texel less than its texture rectangle: neighbouring bands share a column.
        float QW = (float)(Wb - 1) * D;
        float T = Y + (float)Hb * D;
        float u0 = (float)pagePos[0] / PW, u1 = (float)(pagePos[0] + Wb) / PW;
        float v0 = (float)pagePos[1] / PH, v1 = (float)(pagePos[1] + Hb) / PH;
        FontVertex* vertex = vertices->Ptr() + 4 * i;
        vertex[0] = {X, T, Z, u0, v0};
        vertex[1] = {X + QW, T, Z, u1, v0};
        vertex[2] = {X, Y, Z, u0, v1};
        vertex[3] = {X + QW, Y, Z, u1, v1};
        X += QW;

        uint16_t* index = indices->Ptr() + 6 * i;
        // Both triangles share the edge between vertices 1 and 2 and have the same winding.
        const uint32_t order[6] = {0, 1, 2, 2, 1, 3};
        for (unsigned k = 0; k < 6; ++k)
            index[k] = (uint16_t)(n + order[k]);
        n += 4;
        (*pageStarts)[page + 1] = 4 * (i + 1);
    }
    // Pages without a band of their own start where the page before them ends.
    for (uint32_t p = 1; p <= pageCount; ++p) {
        // With two bands on page 0, none on page 1 and one on page 2, the starts 0, 8, 0, 12
        // become 0, 8, 8, 12.
        if ((*pageStarts)[p] < (*pageStarts)[p - 1]) (*pageStarts)[p] = (*pageStarts)[p - 1];
    }
}
