// The graphics core's image entry points: images recognised in memory by their codecs' probes and read (paletted
// ones turned into true colour unless the caller takes the palette), saved by file-name extension, and converted,
// blitted, flipped, mip-mapped and rescaled with the argument checks the image library leaves to its callers.
// Images are blocks of ImgMemAlloc; a load's block holds the whole mip chain. Any thread.
#pragma once
#include "Engine/Gr/Img/ImgFile.h"

// Every output may be null; a palette is taken only with texels. False with texels null and format GR_FORMATS
// when the data is empty, recognised by no codec, damaged, or needs more than MAX_LEVEL_COUNT - 1 levels.
bool GrImageLoadFromMemory(unsigned bytes, const void* data, uint8_t*** bits, uint32_t** palette, GrFormat* format,
                           ImgDims* size, unsigned* levels);
bool GrImageLoadFromFile(const char16_t* path, uint8_t*** bits, uint32_t** palette, GrFormat* format, ImgDims* size,
                         unsigned* levels);
// DDS cube maps only; faces receives a block of ImgMemAllocCube.
bool GrImageLoadCubeFromMemory(unsigned bytes, const void* data, uint8_t**** faces, GrFormat* format, ImgDims* size,
                               unsigned* levels);

// The writer of the path's extension ("atex", "attx", "bmp", "dcx", "dds", "jpg", "pcx", "psd", "raw", "rle",
// "tga", in any case) into fileData; 0 levels, or more than the chain, mean the whole chain. False without a
// writer or when it refuses the image.
bool GrImageSave(ImgFileBytes* fileData, const char16_t* path, uint8_t* const* bits, const uint32_t* palette,
                 GrFormat format, ImgDims size, unsigned levels);
bool GrImageSaveToFile(const char16_t* path, uint8_t* const* bits, const uint32_t* palette, GrFormat format,
                       ImgDims size, unsigned levels);
// ImgAtexEncode for data that begins with "ATEX"; false for other data.
bool GrImageEncodeAtex(unsigned bytes, const void* data, ImgFileBytes* output, ImgAtexJob** job);

uint8_t** GrImageAlloc(GrFormat format, ImgDims size, unsigned levels, uint32_t** palette);
void GrImageFree(uint8_t** bits);
unsigned GrImageGetLevelCount(ImgDims size);

// Levels 0, or more than the chain, mean the whole chain. Paletted images need their palette.
void GrImageBlt(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat,
                const uint8_t* const* sourceBits, const uint32_t* sourcePalette, GrFormat sourceFormat, ImgDims size,
                unsigned levels, unsigned bltFlags);
// Both sizes powers of two; positions, sizes and rectangles whole blocks of a block-format destination.
void GrImageBltRect(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat, ImgPos destPos,
                    ImgDims destDims, const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                    GrFormat sourceFormat, ImgRect sourceRect, ImgDims sourceDims, unsigned levels, unsigned bltFlags);
enum : unsigned {
    GR_IMAGE_FLIP_HORIZONTAL = 0x1,
    GR_IMAGE_FLIP_VERTICAL = 0x2,
};
void GrImageFlip(uint8_t* const* bits, GrFormat format, ImgDims size, unsigned levels, unsigned flipFlags);
// Makes levels levelsProvided .. levelsWanted - 1 (0 or more than the chain: the whole chain) with the cubic
// filter of the sharpness.
void GrImageGenerateMips(uint8_t* const* bits, const uint32_t* palette, GrFormat format, ImgDims size,
                         unsigned levelsProvided, unsigned levelsWanted, float sharpness);
// Level 0 of the source rescaled into level 0 of the destination.
void GrImageScale(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat, ImgDims destDims,
                  const uint8_t* const* sourceBits, const uint32_t* sourcePalette, GrFormat sourceFormat,
                  ImgDims sourceDims, float sharpness);
