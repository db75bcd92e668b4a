/*
 * Loads interface textures from one of two sources. A name that yields a file id is read through
 * its numbered streams, which are first unpacked from the model file when the image stream is
 * absent. Any other name is opened as a chunk file, whose image chunk is checked, decoded and
 * turned into a texture here. Both outs are cleared before anything is tried, so an early return
 * leaves them null.
 */
#include "Const/ConstUiTexture.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelMaterial.h"

namespace {

constexpr unsigned STREAM_IMAGE = 1;
constexpr unsigned STREAM_MASK = 12;
constexpr uint32_t CHUNK_UI_IMAGE = 4003;
constexpr unsigned IMAGE_HEADER_BYTES = 16; // four words: 1, unused, 1, the image's offset in the chunk
constexpr uint32_t PLACEHOLDER_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;

// Reads little-endian byte by byte, so the address needs no alignment. The index counts words, and
// the caller must have checked the size.
uint32_t ReadWord(const uint8_t* bytes, unsigned index) {
    const uint8_t* word = bytes + 4 * index;
    return word[0] | (uint32_t)word[1] << 8 | (uint32_t)word[2] << 16 | (uint32_t)word[3] << 24;
}

// A model file that packs its interface picture inside it gets streams 1 and 12 written from it.
bool UnpackUiImpostor(uint32_t fileId) {
    return IMdlDecompUnpackUiImpostor(fileId) != 0;
}

void LoadStream(uint32_t fileId, unsigned stream, HGrTexture* texture, uint32_t flags) {
    if (!texture) return;
    char16_t path[FILE_ID_STREAM_PATH_CHARS];
    FileIdToPathStream(fileId, stream, path);
    // A missing stream is no error: the out keeps the null it was given at the start.
    if (FileExistsPath(nullptr, path)) *texture = GrTextureLoad(path, flags);
}

HGrTexture DecodeImageChunk(const uint8_t* chunk, unsigned bytes, uint32_t flags) {
    // A wrong header gives null, while an image that fails further on gives the white texture, so
    // the caller can tell no picture from a bad one.
    if (bytes < IMAGE_HEADER_BYTES || ReadWord(chunk, 0) != 1 || ReadWord(chunk, 2) != 1) return nullptr;
    uint32_t offset = ReadWord(chunk, 3);
    // The offset counts from the chunk's start and may not point into the header: 16 is the
    // smallest accepted.
    if (offset < IMAGE_HEADER_BYTES || offset > bytes) return nullptr;
    uint8_t** bits = nullptr;
    GrFormat format;
    ImgDims size;
    unsigned levels;
    if (!GrImageLoadFromMemory(bytes - offset, chunk + offset, &bits, nullptr, &format, &size, &levels))
        return ModelCreateWhiteTexture(PLACEHOLDER_FLAGS);
    // A texture's sides are powers of two of at least 4: another image is shown as one that cannot be decoded.
    if (size.x < 4 || size.y < 4 || !MathIsPow2(size.x) || !MathIsPow2(size.y)) {
        LogMsgA(LOG_TYPE_ERROR, "LoadUiTextureFile: a %u x %u image is no texture", size.x, size.y);
        // The bits are still owned here; on the path below they pass to the texture and must not
        // be freed.
        GrImageFree(bits);
        return ModelCreateWhiteTexture(PLACEHOLDER_FLAGS);
    }
    return GrTextureCreate(bits, format, size, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTexture LoadStandalone(const char16_t* name, uint32_t flags) {
    HFile file = FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!file) return nullptr;
    HGrTexture texture = nullptr;
    unsigned bytes = 0;
    if (const void* contents = FileLock(file, &bytes)) {
        unsigned type = RiffGetType(bytes, contents);
        // Kept in place: the reader only reads, so it takes no write buffers.
        HRiff riff = type == 2 || type == 5 ? RiffOpen(RIFF_OPEN_NO_COPY, bytes, contents) : nullptr;
        if (riff) {
            unsigned chunkBytes = 0;
            if (const void* chunk = RiffLockChunk(riff, CHUNK_UI_IMAGE, &chunkBytes)) {
                texture = DecodeImageChunk((const uint8_t*)chunk, chunkBytes, flags);
                // The reader works on the locked file contents, so the order is chunk, reader,
                // lock, file; unlocking the file earlier would pull the memory from under the
                // reader.
                RiffUnlockChunk(riff, CHUNK_UI_IMAGE);
            }
            HandleClose(riff);
        }
        FileUnlock(file, contents);
    }
    HandleClose(file);
    return texture;
}

} // namespace

void LoadUiTextureFile(const char16_t* name, HGrTexture* texture1, uint32_t flags1, HGrTexture* texture2,
                       uint32_t flags2) {
    if (texture1) *texture1 = nullptr;
    if (texture2) *texture2 = nullptr;
    if (uint32_t fileId = FileIdFromPath(name)) {
        // Only a missing image stream starts the unpacking; a missing mask alone does not.
        if (!FileExistsId(nullptr, fileId, STREAM_IMAGE) && !UnpackUiImpostor(fileId)) return;
        LoadStream(fileId, STREAM_IMAGE, texture1, flags1);
        LoadStream(fileId, STREAM_MASK, texture2, flags2);
    } else if (texture1) {
        *texture1 = LoadStandalone(name, flags1);
    }
}
