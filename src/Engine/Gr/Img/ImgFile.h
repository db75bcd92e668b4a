// Image files in memory: the program's own texture files (ATEX, ATTX) and BMP, TGA, PCX, DCX, DDS, PSD, raw and
// JPEG files, and cubic rescaling of ARGB 8888 images.
//
// Every codec has up to three entries:
// - a probe: whether the data is such a file, and the format, level-0 size and level count it holds; it reads
//   only inside the data and never logs;
// - a reader: fills an image of ImgMemAlloc for the probe's result (the palette exactly for paletted formats);
//   it reads only inside the data, and refuses damaged data that the probe cannot see (false, one error line);
// - a writer: the file's bytes for an image, with the output's count set to the file size; false refuses the
//   format or level count.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/Img.h"

using ImgFileBytes = TArray<uint8_t>;

bool ImgAtexProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels);
bool ImgAtexRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                 uint8_t* const* levelTable, uint32_t* palette);
bool ImgAtexWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                  unsigned levels, ImgFileBytes* output);
// Terrain textures: level 0 of a 256 x 256 DXT2 or DXT3 image leaves out the border blocks of its tiles.
bool ImgAttxWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                  unsigned levels, ImgFileBytes* output);

// Completes the mip chain of an ATEX file and writes the file again. With job null every step runs at once;
// otherwise each call runs one step, keeping its state in *job between calls, and *job is null again after the
// last. True while steps remain and after a successful write; false (job cleared) when the file is refused.
struct ImgAtexJob;
bool ImgAtexEncode(unsigned bytes, const uint8_t* data, ImgFileBytes* output, ImgAtexJob** job);

bool ImgBmpProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels);
bool ImgBmpRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette);
bool ImgBmpWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output);
// Run-length coded when the format is P 8 and the coding is smaller; otherwise as ImgBmpWrite.
bool ImgBmpWriteRle(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                    unsigned levels, ImgFileBytes* output);

bool ImgTgaProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels);
bool ImgTgaRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette);
bool ImgTgaWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output);

bool ImgPcxProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels);
bool ImgPcxRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette);
bool ImgPcxWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output);

// A DCX file holds one PCX file per mip level.
bool ImgDcxProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels);
bool ImgDcxRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette);
bool ImgDcxWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output);

enum : unsigned {
    IMG_DDS_PLAIN = 0,
    IMG_DDS_VOLUME = 1,
    IMG_DDS_CUBE = 2,
};
// kind (or null) receives IMG_DDS_...
bool ImgDdsProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels,
                 unsigned* kind);
bool ImgDdsRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette);
// Six faces of ImgMemAllocCube, each with all its levels.
bool ImgDdsReadCube(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                    uint8_t** const* faceTable);
bool ImgDdsWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output);

bool ImgPsdProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels);
bool ImgPsdRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette);
bool ImgPsdWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output);

// Level 0's bytes as they lie in memory.
bool ImgRawWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output);
// XRGB 8888 only, at quality 95.
bool ImgJpegWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                  unsigned levels, ImgFileBytes* output);

// Resamples one tightly packed ARGB 8888 level into another with the cubic kernel of parameter -sharpness
// (0.5 is Catmull-Rom; 0 has no negative lobes). Sampling wraps around the source's edges.
void ImgScaleFilter(uint8_t* dst, ImgDims dstDims, const uint8_t* src, ImgDims srcDims, float sharpness);
void ImgScaleBicubic(uint8_t* dst, ImgDims dstDims, const uint8_t* src, ImgDims srcDims, float sharpness);
// Halving of a power-of-two source in both directions; the same result as ImgScaleBicubic.
void ImgScaleHalve(uint8_t* dst, const uint8_t* src, ImgDims srcDims, float sharpness);
