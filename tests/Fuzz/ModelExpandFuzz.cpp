// The coded parts of packed model files: whatever the bytes, the delta decoders, the geoset expansion and the cloth
// expansion (with its reductions) stay inside them and never end the program, and an expanded cloth they accept
// is one the loader takes.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Model/ModelExpand.h"

namespace {

void Check(bool rule) {
    if (!rule) abort();
}

// The accepted cloth section inside the smallest geometry chunk that carries it.
void CheckCloths(const TArray<uint8_t>& section) {
    TArray<uint8_t> chunk;
    chunk.SetCount(MODEL_GEOMETRY_HEADER_BYTES);
    MemZero(chunk.Ptr(), chunk.Count());
    WriteLe32(chunk.Ptr(), MODEL_FILE_VERSION);
    WriteLe32(chunk.Ptr() + 8, 0x20);
    chunk.AddBytes(section.Ptr(), section.Count());
    ModelGeometry* geometry = ModelGeometryCreate(u"fuzz");
    Check(ModelFileReadGeometry(geometry, chunk.Ptr(), chunk.Count()) == MODEL_LOAD_OK);
    for (uint32_t i = 0; i < geometry->m_cloths.count; ++i) {
        const uint8_t* cloth = geometry->m_cloths.records[i];
        unsigned vertices = ReadLe16(cloth + 20), level1 = ReadLe16(cloth + 40);
        Check(level1 <= vertices && ReadLe32(cloth + 26) <= vertices);
    }
    ModelFileDataDestroy(geometry);
}

void CheckGeoset(const TArray<uint8_t>& geoset) {
    const uint8_t* head = geoset.Ptr();
    uint32_t counts[3] = {ReadLe32(head + 4), ReadLe32(head + 8), ReadLe32(head + 12)};
    uint32_t vertices = ReadLe32(head + 16);
    uint64_t stored = counts[0] + (counts[1] != counts[0] ? counts[1] : 0) + (counts[2] != counts[1] ? counts[2] : 0);
    Check(36 + 2 * stored <= geoset.Count());
    for (uint64_t i = 0; i < stored; ++i)
        Check(ReadLe16(head + 36 + 2 * i) < vertices);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    // The first byte chooses the decoder; the bytes start at an odd address on purpose.
    Reader reader = {data + 1, data + size};
    TArray<uint8_t> out;
    switch (data[0] & 3) {
    case 0: {
        uint16_t word = 0;
        while (ExpandSignedDeltaVLEToWord(&reader, &word, word)) {
        }
        break;
    }
    case 1: {
        unsigned count = reader.Left() > 1 ? *reader.Take(1) : 0;
        uint32_t values[256];
        uint32_t* cursor = values;
        if (ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &reader, count)) {
            Check(cursor == values + count);
            for (unsigned i = 1; i < count; ++i)
                Check(values[i] >= values[i - 1]);
        }
        break;
    }
    case 2:
        if (ModelExpandCloths(&reader, &out)) CheckCloths(out);
        break;
    default:
        if (ModelExpandGeoset(&reader, &out, data[0] & 4, data[0] & 8 ? 0.05f : 0, data[0] & 16 ? 1e30f : 0))
            CheckGeoset(out);
        break;
    }
    return 0;
}
