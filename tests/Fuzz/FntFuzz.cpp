// Font range data: whatever the bytes, indexing either refuses them or accepts codes that every glyph reader
// then walks inside their bytes, and a clipped draw writes only inside its clip.
// Input: u8 clip x0, y0, width, height, then the range data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Fnt/FntLocal.h"

using namespace IFnt;

namespace {

void Check(bool holds) {
    if (!holds) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 8192) return 0;
    const uint32_t clip[4] = {data[0] % 24u, data[1] % 24u, data[0] % 24u + data[2] % 24u,
                              data[1] % 24u + data[3] % 24u};
    // An exact copy, so that a read past the range's end is caught.
    std::vector<uint8_t> range(data + 4, data + size);
    const uint8_t* bytes = range.data();
    uint32_t byteCount = (uint32_t)range.size();

    // Refusals are logged; a queue keeps them out of the output.
    LogQueue* quiet = LogQueueCreate(0);
    FontHash hash;
    FontHashInit(&hash);
    FontHashSetSlots(&hash, 64); // small, so that characters share slots
    uint32_t count = 0;
    bool accepted = FontRangeIndex(&hash, bytes, byteCount, 1, 0x10000, 0, &count);
    LogQueueDestroy(quiet);
    if (!accepted) {
        Check(!hash.entries.Count());
        return 0;
    }

    uint32_t offset = 0, pixels = 0;
    for (uint32_t i = 0; i < count; ++i) {
        FontGlyph glyph;
        offset += FontGlyphInit(&glyph, bytes, offset, 0);
        uint32_t glyphSize[2];
        FontRleGetSize(&glyph, bytes, glyphSize);
        pixels += glyphSize[0] * glyphSize[1];
        Check(FontHashFind(&hash, (char16_t)(1 + i))->glyph.offset == glyph.offset);
    }
    Check(offset == byteCount);
    uint32_t hist[256];
    if (byteCount) FontHistBuild(hist, bytes, bytes + byteCount);
    uint32_t counted = 0;
    for (uint32_t v = 0; byteCount && v < 256; ++v)
        counted += hist[v];
    Check(counted == pixels);

    uint32_t destWidth = clip[2] - clip[0], destHeight = clip[3] - clip[1];
    std::vector<uint8_t> dest((size_t)destWidth * destHeight);
    char16_t ch;
    for (FontHashEntry* entry = FontHashNext(&hash, nullptr, &ch); entry; entry = FontHashNext(&hash, entry, &ch)) {
        const uint32_t cell[2] = {18, 21};
        FontGlyphGetProfile(&entry->glyph, bytes, cell, 128, 1);
        FontRleReadGlyph(&entry->glyph, dest.data(), bytes, (int32_t)destWidth, clip);
    }
    return 0;
}
