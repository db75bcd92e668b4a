// Textures: 2-D and cube images with their mip levels, which the back ends copy through the callback table when
// they first use them. Handles share texture data; a modifiable handle gets its own copy the first time it
// changes it. Changes run at once while the frame's budget lasts, else queued and drained at the end of the
// frame, or at once when a back end needs the texture. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

// Creation flags; the data keeps them, less the first.
enum : uint32_t {
    GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1, // the caller's level table is handed over, adopted or freed
    GR_TEXTURE_BLIT_SOURCE = 0x2,        // the texels stay, for blits to read
    GR_TEXTURE_CURSOR = 0x4,             // 32 x 32 only
    GR_TEXTURE_LESS_LOD_SKIP = 0x8,      // back-end hint
    GR_TEXTURE_NO_LOD_SKIP = 0x10,       // back-end hint
    GR_TEXTURE_NO_MIP_LEVELS = 0x20,
    GR_TEXTURE_ENABLE_MODIFICATION = 0x40,
    GR_TEXTURE_NO_DXT1 = 0x80,           // back-end hint
    GR_TEXTURE_FORCE_MIP_LEVELS = 0x100, // the caller's level count, up to the full chain
    GR_TEXTURE_HIGH_PRIORITY = 0x200,    // back-end hint
};

// bits is a level table laid out as image memory lays it out when ownership is transferred; levels counts the
// levels given, and the missing ones are generated. Sides are powers of two from 4; one of 4096 or more is
// refused with a log line and the texture is the transparent placeholder.
HGrTexture GrTextureCreate(uint8_t** bits, GrFormat format, ImgDims size, unsigned levels, uint32_t flags);
// Modifiable and without texels until the first blit; levels only with GR_TEXTURE_FORCE_MIP_LEVELS, else 0.
HGrTexture GrTextureCreateEmpty(GrFormat format, ImgDims size, unsigned levels, uint32_t flags);
// One level, drawn into by the back end; any size. With alpha ARGB 8888, else XRGB 8888.
HGrTexture GrTextureCreateRenderTarget(ImgDims size, bool alpha);
HGrTexture GrTextureCreateRenderTargetEx(ImgDims size, GrFormat format, bool highPriority);
void GrTextureResizeRenderTarget(HGrTexture texture, ImgDims size, GrFormat format);
// A modifiable texture gets a new handle object on the same data, others another handle on the same one.
HGrTexture GrTextureDuplicate(HGrTexture texture);
// Copy-on-write clones so far; texture data behind a handle may have been replaced when it moved.
uint32_t GrTextureGetCopyCount();
// Alpha 0 to 255 at uv of a DXT5 level; the level is clamped to the last. 0 for a texture without texels.
unsigned GrTextureSampleAlpha(HGrTexture texture, ImgUv uv, unsigned level);

// Six faces, in the order of faces; never modifiable.
HGrTexture GrTextureCubeCreate(uint8_t*** faces, GrFormat format, ImgDims size, unsigned levels, uint32_t flags);

// A texture by file name (an archive file's too), handed out at once: its texels come once the file's contents
// are in memory, polled at the end of frames, or at once when a back end needs it. One name, written alike, with
// one key (with or without GR_TEXTURE_NO_MIP_LEVELS) gives one texture. A missing or unreadable file is logged
// and gives the transparent placeholder.
HGrTexture GrTextureLoad(const char16_t* filename, uint32_t flags);
// Cube maps from DDS files; never modifiable.
HGrTexture GrTextureCubeLoad(const char16_t* filename, uint32_t flags);

// Modifications of textures made with GR_TEXTURE_ENABLE_MODIFICATION. The source of a blit is read as it is
// when the blit is made, even when the blit waits; a rectangle reaching past the source ends at its edge.
void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                          float value);
void GrTextureBlt(HGrTexture dest, ImgPos destPos, HGrTexture source, ImgRect sourceRect, unsigned sourceLevel,
                  unsigned bltFlags);
void GrTextureCopy(HGrTexture dest, ImgPos destPos, HGrTexture source, unsigned bltFlags);
// Drops the largest level, down to the format's block size; with invalidate the back ends rebuild their copies.
void GrTextureRemoveLevel(HGrTexture texture, bool invalidate);
// Alphas carrying two 7-bit masks: a non-zero half keeps the one in 0..127, 0 the one in 128..255.
void GrTextureUnpackAlpha(HGrTexture texture, unsigned half);
// With the flag the frame's budget is 60 units of work, else unlimited.
void GrTextureSetModifyBudget(bool limited);

// Solid colours: one 4 x 4 block serves three levels. The colour is 0xAARRGGBB; alpha 0 or 255 gives DXT1,
// any other DXT5.
HGrTexture GrTextureCreateSolid(const uint32_t* color);
HGrTexture GrTextureCreateSolidEx(const uint32_t* color, uint32_t flags);
HGrTexture GrTextureCubeCreateSolid(const uint32_t* color, uint32_t flags);
// One layer on a solid texture: loaded when opaque, else blended.
// Also called GrMaterialCreateSolidColor.
HGrMaterial GrMaterialCreateColor(const uint32_t* color);
HGrMaterial GrMaterialCreateSolid(const uint32_t* color, uint32_t materialFlags, uint32_t textureFlags);
// A quad of two triangles at depth z; selector 1 maps it to texture coordinates 0..1 (v down), else to -1..1.
HGrGeoset GrGeosetCreateQuad(float x0, float y0, float x1, float y1, float z, unsigned selector);
HGrModel GrModelCreateQuad(float x0, float y0, float x1, float y1, float z, unsigned selector, HGrMaterial material);
