/*
 * Loading offers the data to each codec's probe in turn, decodes with the first that accepts it,
 * and touches the caller's outputs a second time only once everything has succeeded, so a failure
 * leaves the reset values in place. Saving picks a writer by extension and encodes into a byte
 * stream in memory; the file variant writes that stream out afterwards. Conversions mostly go
 * through one local helper that reports blits needing more than one pass. Mip generation and
 * rescaling filter in ARGB 8888, with temporary blocks for other formats. The only shared state is
 * the two codec tables, which nothing here modifies.
 */
#include <algorithm>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImageLocal.h"

namespace {

// Read as a little-endian word: the bytes 41 54 45 58 in the file, 'A' first, give 0x58455441.
constexpr uint32_t ATEX_MAGIC = 0x58455441; // "ATEX"
constexpr unsigned STREAM_GROWTH = 0x10000;

// Fits ImgDdsProbe to the five-parameter probe of the reader table by dropping the kind; the cube
// loader needs the kind and calls ImgDdsProbe itself.
bool ProbeDds(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    return ImgDdsProbe(data, bytes, format, dims, levels, nullptr);
}

using Writer = bool (*)(const uint8_t* const*, const uint32_t*, GrFormat, ImgDims, unsigned, ImgFileBytes*);
struct CWriter {
    const char16_t* extension;
    Writer write;
};
const CWriter s_writers[] = {
    {u"atex", ImgAtexWrite}, {u"attx", ImgAttxWrite},  {u"bmp", ImgBmpWrite}, {u"dcx", ImgDcxWrite},
    {u"dds", ImgDdsWrite},   {u"jpg", ImgJpegWrite},   {u"pcx", ImgPcxWrite}, {u"psd", ImgPsdWrite},
    {u"raw", ImgRawWrite},   {u"rle", ImgBmpWriteRle}, {u"tga", ImgTgaWrite},
};

// The text after the last '.' of the file name, or the whole name without one; one leading '.' skipped.
Writer FindWriter(const char16_t* path) {
    const char16_t* extension = PathFindExtension(path);
    // Lets a bare type name such as "dds" stand in for a path.
    if (!*extension) extension = path;
    if (*extension == u'.') ++extension;
    for (const CWriter& writer : s_writers) {
        if (!StrCmpI(extension, writer.extension)) return writer.write;
    }
    return nullptr;
}

// Turns a requested count into a usable one: with a chain of 9 levels, 0 and 12 both give 9, while
// 3 stays 3.
unsigned ChooseLevels(ImgDims size, unsigned levels) {
    unsigned chain = ImgCalcLevelCount(size);
    return levels && levels <= chain ? levels : chain;
}

// Halves each side per level but never goes below 1: 8 x 2 at level 2 is 2 x 1, since 2 >> 2 would
// be 0.
ImgDims LevelDims(ImgDims size, unsigned level) {
    return {std::max(1u, size.x >> level), std::max(1u, size.y >> level)};
}

bool IsPaletted(GrFormat format) {
    return ImgFmtClassify(format) & IMG_FMT_PALETTED;
}

// A blit handles MAX_LEVEL_COUNT - 1 levels: a larger chain (a side of 3072 or more) is not an image of ours.
bool RefusesSize(const char* codec, ImgDims size) {
    if (ImgCalcLevelCount(size) < MAX_LEVEL_COUNT) return false;
    LogMsgA(LOG_TYPE_ERROR, "%s image of %u x %u refused: more than %u mip levels", codec, size.x, size.y,
            MAX_LEVEL_COUNT - 1);
    return true;
}

// Runs before any other check in the loaders, so that every early return leaves defined outputs. A
// palette without texels is refused because the palette comes with the image block, which is freed
// when the caller doesn't take the texels.
void ResetOutputs(uint8_t*** bits, uint32_t** palette, GrFormat* format, ImgDims* size, unsigned* levels) {
    ASSERT(bits || !palette);
    if (bits) *bits = nullptr;
    if (palette) *palette = nullptr;
    if (format) *format = GR_FORMATS;
    if (size) *size = {0, 0};
    if (levels) *levels = 0;
}

// The caller string only labels the slow-blit report; the level count must already be resolved, as
// 0 is not expanded here.
void Blt(const char* caller, uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat,
         const uint8_t* const* sourceBits, const uint32_t* sourcePalette, GrFormat sourceFormat, ImgDims size,
         unsigned levels, unsigned bltFlags) {
    unsigned passes = 0;
    ImgBltLevels(destBits, destPalette, destFormat, nullptr, sourceBits, sourcePalette, sourceFormat, nullptr, size,
                 levels, bltFlags, &passes);
    if (passes > 1) GrPerfReportSlowBlit(__FILE__, __LINE__, caller, destFormat, sourceFormat, bltFlags);
}

// The writer is looked up first, so an unknown extension leaves the stream as it was; once a
// writer is found the old contents are gone, even if it then refuses the image.
bool IGrImageSave(const char16_t* path, uint8_t* const* bits, const uint32_t* palette, GrFormat format, ImgDims size,
                  unsigned levels, ImgFileBytes* stream) {
    Writer writer = FindWriter(path);
    if (!writer) return false;
    stream->Trunc(0);
    stream->SetGrowthStep(STREAM_GROWTH);
    return writer(bits, palette, format, size, ChooseLevels(size, levels), stream);
}

} // namespace

// The order matters, since the first probe to accept the data wins. The loader calls the probe of
// all IMAGE_READERS slots without a null check, so that constant must match the list. JPEG and raw
// have writers above but no reader here.
IGr::CImageReader IGr::g_imageReaders[IMAGE_READERS] = {
    {"ATEX", ImgAtexProbe, ImgAtexRead}, {"DDS", ProbeDds, ImgDdsRead},    {"BMP", ImgBmpProbe, ImgBmpRead},
    {"DCX", ImgDcxProbe, ImgDcxRead},    {"PCX", ImgPcxProbe, ImgPcxRead}, {"PSD", ImgPsdProbe, ImgPsdRead},
    {"TGA", ImgTgaProbe, ImgTgaRead},
};

bool GrImageLoadFromMemory(unsigned bytes, const void* data, uint8_t*** bits, uint32_t** palette, GrFormat* format,
                           ImgDims* size, unsigned* levels) {
    ResetOutputs(bits, palette, format, size, levels);
    if (!data || !bytes) return false;

    const uint8_t* file = (const uint8_t*)data;
    const IGr::CImageReader* reader = nullptr;
    // These three have no value until a probe accepts the data; the reader check below has to come
    // before their first use.
    GrFormat found;
    ImgDims dims;
    unsigned count;
    for (const IGr::CImageReader& candidate : IGr::g_imageReaders) {
        if (candidate.probe(file, bytes, &found, &dims, &count)) {
            reader = &candidate;
            break;
        }
    }
    // Refused from the probed size alone, before any memory is allocated for the texels.
    if (!reader || RefusesSize(reader->name, dims)) return false;

    // A paletted image is read even for its format alone: the palette decides between RGB 888 and ARGB 8888.
    const bool paletted = IsPaletted(found);
    uint8_t** image = nullptr;
    uint32_t* imagePalette = nullptr;
    // When only the size, the level count or a true-colour format is wanted, the probe's answer is
    // enough and nothing is decoded.
    if (bits || (format && paletted)) {
        image = ImgMemAlloc(found, dims, 0, paletted ? &imagePalette : nullptr);
        // The caller's outputs still hold their reset values here, so freeing the block is all the
        // cleanup needed.
        if (!reader->read(file, bytes, found, dims, count, image, imagePalette)) {
            MemFree(image);
            return false;
        }
    }
    // Without a palette pointer the caller can't use indices, so the reported format becomes true
    // colour. For example, a paletted image whose palette has no alpha is reported as RGB 888; its
    // texels are converted only if they were asked for.
    if (paletted && !palette && image) {
        GrFormat trueColor = ImgPaletteHasAlpha(imagePalette) ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
        if (bits) {
            uint8_t** converted = ImgMemAlloc(trueColor, dims, 0, nullptr);
            Blt("Depalettize()", converted, nullptr, trueColor, image, imagePalette, GR_FORMAT_P8, dims, count, 0);
            MemFree(image);
            image = converted;
        }
        found = trueColor;
    }
    if (bits) {
        *bits = image;
        // A caller who takes the palette skipped the conversion above, so imagePalette still goes
        // with the returned block. It is null for an image that isn't paletted.
        if (palette) *palette = imagePalette;
    } else {
        MemFree(image);
    }
    if (format) *format = found;
    if (size) *size = dims;
    if (levels) *levels = count;
    return true;
}

bool GrImageLoadFromFile(const char16_t* path, uint8_t*** bits, uint32_t** palette, GrFormat* format, ImgDims* size,
                         unsigned* levels) {
    // Needed here as well as in the memory loader, which is never reached when the file can't be
    // opened or locked, or is empty.
    ResetOutputs(bits, palette, format, size, levels);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file) return false;
    unsigned bytes = 0;
    const void* contents = FileLock(file, &bytes);
    bool result = contents && bytes && GrImageLoadFromMemory(bytes, contents, bits, palette, format, size, levels);
    // The lock is given back only after decoding, which reads straight from the locked contents,
    // and before the handle is closed.
    if (contents) FileUnlock(file, contents);
    HandleClose(file);
    return result;
}

// Has its own resets because faces carries one more pointer level than the bits of a plain image.
// There is no palette output and no conversion: the faces keep the format the probe found.
bool GrImageLoadCubeFromMemory(unsigned bytes, const void* data, uint8_t**** faces, GrFormat* format, ImgDims* size,
                               unsigned* levels) {
    if (faces) *faces = nullptr;
    if (format) *format = GR_FORMATS;
    if (size) *size = {0, 0};
    if (levels) *levels = 0;
    if (!data || !bytes) return false;
    GrFormat found;
    ImgDims dims;
    unsigned count, kind;
    // A DDS file that isn't a cube map passes the probe but fails on its kind; the size is tested
    // last, so only cube maps are logged as too large.
    if (!ImgDdsProbe((const uint8_t*)data, bytes, &found, &dims, &count, &kind) || kind != IMG_DDS_CUBE ||
        RefusesSize("DDS", dims))
        return false;
    if (faces) {
        uint8_t*** cube = ImgMemAllocCube(found, dims, 0);
        if (!ImgDdsReadCube((const uint8_t*)data, bytes, found, dims, count, cube)) {
            MemFree(cube);
            return false;
        }
        *faces = cube;
    }
    if (format) *format = found;
    if (size) *size = dims;
    if (levels) *levels = count;
    return true;
}

bool GrImageSave(ImgFileBytes* fileData, const char16_t* path, uint8_t* const* bits, const uint32_t* palette,
                 GrFormat format, ImgDims size, unsigned levels) {
    ASSERT(fileData);
    ASSERT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return IGrImageSave(path, bits, palette, format, size, levels, fileData);
}

bool GrImageSaveToFile(const char16_t* path, uint8_t* const* bits, const uint32_t* palette, GrFormat format,
                       ImgDims size, unsigned levels) {
    ASSERT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ImgFileBytes stream;
    // Encoding finishes before the file is opened for writing, so an unknown extension or a
    // refused image leaves an existing file untouched.
    if (!IGrImageSave(path, bits, palette, format, size, levels, &stream)) return false;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file) return false;
    FileWrite(file, stream.Ptr(), stream.Count());
    HandleClose(file);
    return true;
}

bool GrImageEncodeAtex(unsigned bytes, const void* data, ImgFileBytes* output, ImgAtexJob** job) {
    // The length test must come first, as ReadLe32 reads four bytes.
    if (bytes < 4 || ReadLe32(data) != ATEX_MAGIC) return false;
    return ImgAtexEncode(bytes, (const uint8_t*)data, output, job);
}

uint8_t** GrImageAlloc(GrFormat format, ImgDims size, unsigned levels, uint32_t** palette) {
    return ImgMemAlloc(format, size, levels, palette);
}

void GrImageFree(uint8_t** bits) {
    MemDelete(bits);
}

unsigned GrImageGetLevelCount(ImgDims size) {
    return ImgCalcLevelCount(size);
}

// Source and destination share one size, so a single level count serves both.
void GrImageBlt(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat,
                const uint8_t* const* sourceBits, const uint32_t* sourcePalette, GrFormat sourceFormat, ImgDims size,
                unsigned levels, unsigned bltFlags) {
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    Blt("GrImageBlt()", destBits, destPalette, destFormat, sourceBits, sourcePalette, sourceFormat, size,
        ChooseLevels(size, levels), bltFlags);
}

void GrImageBltRect(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat, ImgPos destPos,
                    ImgDims destDims, const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                    GrFormat sourceFormat, ImgRect sourceRect, ImgDims sourceDims, unsigned levels, unsigned bltFlags) {
    ImgDims destBlock = ImgFmtGetBlockSize(destFormat);
    ASSERT(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED));
    ASSERT(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED));
    // clang-format off
    ASSERT(!((destPos.x | destDims.x) & (destBlock.x - 1)));
    // Or-ing the values tests them all at once against a power-of-two block side. With a side of 4
    // the mask is 3: position 8 and size 64 give 72 & 3 = 0, while position 6 gives 70 & 3 = 2 and
    // fails. The source values are held to the destination's block too.
    ASSERT(!((destPos.y | destDims.y) & (destBlock.y - 1)));
    ASSERT(!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1)));
    ASSERT(!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1)));
    // clang-format on
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));
    // The shorter chain sets the limit, because a level has to exist on both sides to be copied.
    unsigned chain = std::min(ImgCalcLevelCount(destDims), ImgCalcLevelCount(sourceDims));
    unsigned count = levels && levels <= chain ? levels : chain;
    unsigned passes = 0;
    // Called directly because the local helper takes no rectangles, hence the separate slow-blit
    // report.
    ImgBlt(destBits, destPalette, destFormat, destPos, destDims, nullptr, sourceBits, sourcePalette, sourceFormat,
           sourceRect, sourceDims, nullptr, count, bltFlags, &passes);
    if (passes > 1) GrPerfReportSlowBlit(__FILE__, __LINE__, "GrImageBlt()", destFormat, sourceFormat, bltFlags);
}

// With levels 0 the whole chain is flipped, so the block must hold all of it.
void GrImageFlip(uint8_t* const* bits, GrFormat format, ImgDims size, unsigned levels, unsigned flipFlags) {
    ASSERT(format < GR_FORMATS);
    ImgFlip(bits, format, size.x, size.y, ChooseLevels(size, levels), flipFlags & GR_IMAGE_FLIP_HORIZONTAL,
            flipFlags & GR_IMAGE_FLIP_VERTICAL);
}

void GrImageGenerateMips(uint8_t* const* bits, const uint32_t* palette, GrFormat format, ImgDims size,
                         unsigned levelsProvided, unsigned levelsWanted, float sharpness) {
    ASSERT(format < GR_FORMATS);
    // Level 0 at least must be there, since each new level is filtered from the one before it.
    ASSERT(levelsProvided);
    unsigned wanted = ChooseLevels(size, levelsWanted);
    // From here on, bits must have room for all the wanted levels, not just those provided.
    if (levelsProvided >= wanted) return;

    // The levels are made in ARGB 8888.
    uint8_t** block = nullptr;
    uint8_t* const* work = bits;
    if (format != GR_FORMAT_ARGB8888) {
        block = ImgMemAlloc(GR_FORMAT_ARGB8888, size, wanted, nullptr);
        // Only the provided levels are converted; the loop below fills the rest of the block.
        Blt("GrImageGenerateMips()", block, nullptr, GR_FORMAT_ARGB8888, bits, palette, format, size, levelsProvided,
            0);
        work = block;
    }
    // Ascending order is essential, as each pass reads the previous result: with 1 level provided
    // and 4 wanted, levels 1, 2 and 3 are made from 0, 1 and 2.
    for (unsigned level = levelsProvided; level < wanted; ++level)
        ImgScaleFilter(work[level], LevelDims(size, level), work[level - 1], LevelDims(size, level - 1), sharpness);
    if (block) {
        // Only the new levels are converted back, so the provided ones keep their exact texels.
        // Each is passed as a one-level image of its own size by offsetting both level lists.
        for (unsigned level = levelsProvided; level < wanted; ++level)
            Blt("GrImageGenerateMips()", bits + level, palette, format, block + level, nullptr, GR_FORMAT_ARGB8888,
                LevelDims(size, level), 1, 0);
        MemFree(block);
    }
}

void GrImageScale(uint8_t* const* destBits, const uint32_t* destPalette, GrFormat destFormat, ImgDims destDims,
                  const uint8_t* const* sourceBits, const uint32_t* sourcePalette, GrFormat sourceFormat,
                  ImgDims sourceDims, float sharpness) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(destDims.x);
    ASSERT(destDims.y);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(sourceDims.x);
    ASSERT(sourceDims.y);
    uint8_t** source = nullptr;
    // An ARGB 8888 source is filtered in place of a copy; otherwise a one-level temporary is
    // enough, because only level 0 takes part.
    if (sourceFormat != GR_FORMAT_ARGB8888) {
        source = ImgMemAlloc(GR_FORMAT_ARGB8888, sourceDims, 1, nullptr);
        Blt("GrImageScale()", source, nullptr, GR_FORMAT_ARGB8888, sourceBits, sourcePalette, sourceFormat, sourceDims,
            1, 0);
    }
    // Null means the filter writes straight into the caller's level 0, and the blit back is
    // skipped.
    uint8_t** dest = destFormat != GR_FORMAT_ARGB8888 ? ImgMemAlloc(GR_FORMAT_ARGB8888, destDims, 1, nullptr) : nullptr;
    ImgScaleFilter(dest ? dest[0] : destBits[0], destDims, source ? source[0] : sourceBits[0], sourceDims, sharpness);
    if (dest)
        Blt("GrImageScale()", destBits, destPalette, destFormat, dest, nullptr, GR_FORMAT_ARGB8888, destDims, 1, 0);
    MemFree(source);
    MemFree(dest);
}
