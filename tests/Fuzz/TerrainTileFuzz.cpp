// Terrain tile texture files: whatever the bytes, the load converts an image of any format to the stored form (and
// writes it back) or refuses it, and reads the stored form or falls back to the default tile, never the end of the
// program nor a read outside the file; the tile then holds both of its images.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::u16string path = FuzzWriteFile("tile.dds", data, size);
    ITerrain::TileRecord* record = new ITerrain::TileRecord();
    for (char16_t c : path)
        record->name.Add(c);
    record->name.Add(0);
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    if (!file) abort();
    TrnTexFileLoad(record, file);
    HandleClose(file);
    if (!record->lowDetail || !record->highDetail) abort();
    TrnTexRecordFree(record);
    return 0;
}
