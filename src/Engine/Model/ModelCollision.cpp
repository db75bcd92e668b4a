/*
 * Opens the collision data of a model file and turns its chunks into plain arrays for the caller.
 * A file is opened from the archive by id, expanding it first if the stream is missing, or else by
 * its name. Both readers then go through one helper that locks the file, checks that it is a model
 * container and lends it to a callback, so nothing is copied before the records are taken out.
 * Every chunk is checked for version and size before its contents are used, and the results are
 * appended to the caller's arrays.
 */
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileLocal.h"

namespace {

// Indexed by the kind stored with a solid: kind 0 gives 12, kind 3 gives 4.
constexpr uint32_t SOLID_FLAGS[] = {12, 13, 14, 4, 8};

// Expands the file and tries once more when the stream is not there. If the expansion fails, error
// still holds the code of the first attempt.
HFile ExpandAndOpen(uint32_t fileId, unsigned* error) {
    HFile collision = FileOpenArchive(nullptr, fileId, MODEL_STREAM_COLLISION, FILE_OPEN_READ, error);
    if (collision) return collision;
    if (!IModelFile::BloatFile(fileId, MODEL_STREAM_COLLISION)) return nullptr;
    return FileOpenArchive(nullptr, fileId, MODEL_STREAM_COLLISION, FILE_OPEN_READ, error);
}

// The collision container of an open file, read in place; calls read(riff) when it is one.
template <typename Read> void WithCollisionContainer(HFile file, Read read) {
    // A null file makes both readers do nothing, so a failed open can be passed straight on.
    if (!file) return;
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    if (data && RiffGetType(bytes, data) == MODEL_FILE_TYPE) {
        if (HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data)) {
            read(riff);
            HandleClose(riff);
        }
    }
    // Unlocked after the container is closed, because it reads the locked bytes in place.
    if (data) FileUnlock(file, data);
}

ModelFileRecord ReadRecord(const uint8_t* at) {
    ModelFileRecord record;
    for (unsigned i = 0; i < 4; ++i)
        record.words[i] = ReadLe32(at + 4 * i);
    return record;
}

// Chunk {version, count, count × 16 bytes}: every record appended when the chunk holds them all.
void ReadRecords(HRiff riff, uint32_t chunkId, uint32_t version, TArray<ModelFileRecord>* out) {
    unsigned bytes = 0;
    const uint8_t* data = (const uint8_t*)RiffLockChunk(riff, chunkId, &bytes);
    if (!data) return;
    // The size is computed in 64 bits: a count of 0x10000000 would make 16 × count wrap to 0 in 32
    // bits and pass.
    if (bytes >= 8 && ReadLe32(data) == version) {
        uint32_t count = ReadLe32(data + 4);
        if (count && 8 + 16ull * count <= bytes)
            for (uint32_t i = 0; i < count; ++i)
                out->Add(ReadRecord(data + 8 + 16 * i));
    }
    RiffUnlockChunk(riff, chunkId);
}

} // namespace

HFile ModelFileOpenCollision(const char16_t* name, unsigned* error) {
    uint32_t fileId = FileIdFromPath(name);
    unsigned code = 0;
    HFile file = fileId ? ExpandAndOpen(fileId, &code) : FileOpen(name, FILE_OPEN_READ, &code);
    if (error) *error = code;
    if (!file) {
        char16_t shown[MAX_PATH];
        // The code is shown when the caller asked for it, otherwise 0.
        LogMsgA(LOG_TYPE_ERROR, "Model: collision data for model file '%S' could not be opened (%u)",
                IModelFile::DisplayName(name, shown, MAX_PATH), error ? code : 0);
    }
    return file;
}

// Null outputs are skipped. The flags are cleared once the container is open, so a file that is
// not one leaves them untouched.
void ModelFileReadCollisionInfo(HFile file, uint32_t* skeletonFlags, uint32_t* geometryFlags,
                                TArray<ModelFileRecord>* shapes, TArray<ModelFileRecord>* cylinders) {
    WithCollisionContainer(file, [&](HRiff riff) {
        if (skeletonFlags) *skeletonFlags = 0;
        if (geometryFlags) *geometryFlags = 0;
        unsigned bytes = 0;
        if (const uint8_t* flags = (const uint8_t*)RiffLockChunk(riff, MODEL_CHUNK_CLASS_FLAGS, &bytes)) {
            if (bytes >= 12 && ReadLe32(flags) == 1) {
                if (skeletonFlags) *skeletonFlags = ReadLe32(flags + 8);
                if (geometryFlags) *geometryFlags = ReadLe32(flags + 4);
            }
            RiffUnlockChunk(riff, MODEL_CHUNK_CLASS_FLAGS);
        }
        if (shapes) ReadRecords(riff, MODEL_CHUNK_COLLISION_SHAPES, 2, shapes);
        if (cylinders) ReadRecords(riff, MODEL_CHUNK_BOUNDING_CYLINDERS, 1, cylinders);
    });
}

// Flags and planeCounts have one entry per solid, and planes holds all their planes in a row: with
// counts 6 and 4 the second solid starts at plane 6.
void ModelFileReadSolids(HFile file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                         TArray<ModelFileRecord>* planes) {
    ASSERT(flags);
    ASSERT(planeCounts);
    ASSERT(planes);
    WithCollisionContainer(file, [&](HRiff riff) {
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)RiffLockChunk(riff, MODEL_CHUNK_SOLIDS, &bytes);
        if (!data) return;
        if (bytes >= 8 && ReadLe32(data) == 1) {
            uint64_t at = 8;
            for (uint32_t i = ReadLe32(data + 4); i && at + 8 <= bytes; --i) {
                uint32_t kind = ReadLe32(data + at), count = ReadLe32(data + at + 4);
                // A solid is 8 bytes plus 16 per plane, so 6 planes starting at 8 end at 112. One
                // that runs past the chunk ends the reading, and those before it stay.
                uint64_t end = at + 8 + 16ull * count;
                if (end > bytes) break;
                // A kind without a flag is damaged content: that solid alone is left out.
                if (kind < sizeof SOLID_FLAGS / sizeof *SOLID_FLAGS) {
                    flags->Add(SOLID_FLAGS[kind]);
                    planeCounts->Add(count);
                    for (uint32_t p = 0; p < count; ++p)
                        planes->Add(ReadRecord(data + at + 8 + 16 * p));
                } else {
                    LogMsgA(LOG_TYPE_ERROR, "Model: solid %u of kind %u skipped", i, kind);
                }
                // A skipped solid is stepped over too, so the next one is read from its proper
                // place.
                at = end;
            }
        }
        RiffUnlockChunk(riff, MODEL_CHUNK_SOLIDS);
    });
}
