// Texture sheets: many small rectangles packed into one texture by a binary-tree packer. Each rectangle is a
// texture handle on the sheet's texture; the last reference on it gives the rectangle back. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

DECLARE_HANDLE(HGrTextureSheet);
constexpr uint32_t GR_TEXTURE_SHEET_KEY = HandleKey("grts");

// An ARGB 8888 render-target sheet.
HGrTextureSheet GrTextureSheetCreate(ImgDims size);
// Null when the rectangle does not fit; rect receives x0, y0, x1, y1 (x1 and y1 exclusive).
HGrTexture GrTextureSheetAllocRect(HGrTextureSheet sheet, ImgDims size, ImgRect* rect);
// Large requests are answered from the free count alone, so a fragmented sheet may answer 1 and then refuse.
bool GrTextureSheetHasRoom(HGrTextureSheet sheet, ImgDims size);
// The whole sheet's texture, made on first use.
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
bool GrTextureSheetIsFull(HGrTextureSheet sheet);
