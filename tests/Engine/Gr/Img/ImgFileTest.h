// Image files in tests: a codec's probe and reader run as the loader runs them, and writers into byte vectors.
#pragma once
#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgTestImage.h"

namespace img_test {

using Bytes = std::vector<uint8_t>;
using Probe = bool (*)(const uint8_t*, unsigned, GrFormat*, ImgDims*, unsigned*);
using Reader = bool (*)(const uint8_t*, unsigned, GrFormat, ImgDims, unsigned, uint8_t* const*, uint32_t*);
using Writer = bool (*)(const uint8_t* const*, const uint32_t*, GrFormat, ImgDims, unsigned, ImgFileBytes*);

// An image read from a file: probed, allocated for the probe's result and read.
struct CLoaded {
    bool probed = false, read = false;
    GrFormat format = GR_FORMATS;
    ImgDims dims = {0, 0};
    unsigned levels = 0;
    uint8_t** bits = nullptr;
    uint32_t* palette = nullptr;

    CLoaded(Probe probe, Reader reader, const Bytes& file) {
        // An exact copy, so that a read past the end shows under the sanitizer.
        img_test::Bytes exact(file);
        probed = probe(exact.data(), (unsigned)exact.size(), &format, &dims, &levels);
        if (!probed) return;
        bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
        bits = ImgMemAlloc(format, dims, levels, paletted ? &palette : nullptr);
        read = reader(exact.data(), (unsigned)exact.size(), format, dims, levels, bits, palette);
    }
    ~CLoaded() { MemFree(bits); }
    CLoaded(const CLoaded&) = delete;
    CLoaded& operator=(const CLoaded&) = delete;

    size_t LevelBytes(unsigned level) const { return ImgCalcFormatLevelSize(format, dims, level); }
    Bytes Level(unsigned level) const { return {bits[level], bits[level] + LevelBytes(level)}; }
};

inline Bytes Write(Writer writer, const uint8_t* const* bits, const uint32_t* palette, GrFormat format, ImgDims dims,
                   unsigned levels, bool* ok = nullptr) {
    ImgFileBytes output;
    bool written = writer(bits, palette, format, dims, levels, &output);
    if (ok) *ok = written;
    return written ? Bytes(output.Ptr(), output.Ptr() + output.Count()) : Bytes();
}

inline Bytes Write(Writer writer, const CTestImage& image, const uint32_t* palette = nullptr, bool* ok = nullptr) {
    return Write(writer, image.bits, palette, image.format, image.dims, image.levels, ok);
}

// A palette of distinct opaque entries.
inline std::vector<uint32_t> TestPalette() {
    std::vector<uint32_t> palette(256);
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | (i * 0x010203u & 0xFFFFFF);
    return palette;
}

inline uint32_t Le32(const Bytes& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
inline void SetLe32(Bytes* bytes, size_t at, uint32_t value) {
    std::memcpy(bytes->data() + at, &value, 4);
}

} // namespace img_test
