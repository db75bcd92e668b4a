// Packed model files: whatever their geometry and skeleton chunks hold, the expansion stays inside them and never
// ends the program, both expanded streams are written, and what it writes the loader reads or refuses. Two file
// ids take turns, each listing the other's skeleton when asked, so combinations (and their loops) are reached.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFileLocal.h"
#include "FuzzFile.h"

namespace {

constexpr uint32_t FILE_IDS[2] = {0x2AC58, 0x2AC59};

void Check(bool rule) {
    if (!rule) abort();
}

void AddChunk(HRiff riff, uint32_t id, const uint8_t* data, unsigned bytes) {
    RiffWriteChunkBegin(riff, id)->AddBytes(data, bytes);
    RiffWriteChunkEnd(riff, id);
}

void DestroyRecords() {
    while (ModelFileData* record = IModelFile::s_file.unused.Head())
        ModelFileDataDestroy(record);
    while (ModelFileData* record = IModelFile::s_file.cache.Head())
        ModelFileDataDestroy(record);
}

} // namespace

// Byte 0: bit 0 the file id, bit 1 a skeleton list naming the other id; bytes 1 and 2 the geometry chunk's
// length; then the geometry chunk, and the skeleton chunk in what is left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 16)) return 0;
    FuzzOpenDefaultArchive("models.dat");
    uint32_t fileId = FILE_IDS[data[0] & 1], other = FILE_IDS[~data[0] & 1];
    unsigned left = (unsigned)size - 3, geometry = ReadLe16(data + 1) < left ? ReadLe16(data + 1) : left;
    HRiff riff = RiffCreate(MODEL_FILE_TYPE);
    AddChunk(riff, MODEL_CHUNK_PACKED_GEOMETRY, data + 3, geometry);
    AddChunk(riff, MODEL_CHUNK_PACKED_SKELETON, data + 3 + geometry, left - geometry);
    if (data[0] & 2) {
        uint8_t list[8 + 2 * FILE_ID_PATH_CHARS] = {1, 0, 0, 0, 1};
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(other, name);
        for (unsigned i = 0; i < FILE_ID_PATH_CHARS; ++i)
            WriteLe16(list + 8 + 2 * i, name[i]);
        AddChunk(riff, MODEL_CHUNK_PACKED_SKELETON_FILES, list, sizeof list);
    }
    TArray<uint8_t> packed;
    RiffSave(riff, &packed);
    HandleClose(riff);

    HFile file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_PACKED, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, packed.Ptr(), packed.Count());
    HandleClose(file);
    ModelFileBloat(fileId, packed.Ptr(), packed.Count(), nullptr);
    Check(FileExistsId(nullptr, fileId, MODEL_STREAM_EXPANDED) &&
          FileExistsId(nullptr, fileId, MODEL_STREAM_COLLISION));

    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, name);
    ModelGeometry* geometryRecord;
    ModelSkeleton* skeletonRecord;
    ModelFileLoad(name, &geometryRecord, &skeletonRecord, nullptr);
    DestroyRecords();
    return 0;
}
