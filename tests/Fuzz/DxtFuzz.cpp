// DXT blocks: whatever the bytes, every block converter reads and writes only inside its buffers, and the
// conversions into and over DXT1 keep one-bit alpha as the pixels had it (an opaque texel never turns
// transparent through a copied three-colour half).
// Input: u8 width, u8 height, then bytes that fill the source and destination buffers in turn.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/Img/ImgDxtLocal.h"

namespace {

using Bytes = std::vector<uint8_t>;
using IImgDxt::BLOCK_PIXELS;

// A buffer of exactly `size` bytes from the payload, repeated as needed.
Bytes Fill(const uint8_t* payload, size_t payloadBytes, size_t* offset, size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size && payloadBytes; ++i)
        bytes[i] = payload[(*offset)++ % payloadBytes];
    return bytes;
}

unsigned LevelBytes(GrFormat format, ImgDims dims, unsigned* pitch) {
    if (ImgFmtGetBlockSize(format).x == DXT_BLOCK_CX) {
        *pitch = (dims.x + 3) / 4 * IImgDxt::FormatBlockBytes(format);
        return *pitch * ((dims.y + 3) / 4);
    }
    *pitch = dims.x * ImgFmtGetBitCount(format) / 8;
    return *pitch * dims.y;
}

void Convert(const ImgConverter& converter, Bytes* dest, const Bytes& source, ImgDims dims) {
    unsigned destPitch, sourcePitch;
    LevelBytes(converter.m_destFormat, dims, &destPitch);
    LevelBytes(converter.m_sourceFormat, dims, &sourcePitch);
    converter.Convert(dest->data(), nullptr, nullptr, destPitch, source.data(), nullptr, sourcePitch, dims);
}

void Decode(uint32_t texels[16], const Bytes& block, GrFormat format) {
    IImgDxt::Encoding encoding = IImgDxt::FormatEncoding(format);
    ImgDxtDecodeBlock(texels, block.data(), encoding.alpha, encoding.colour);
}

void Check(bool holds) {
    if (!holds) abort();
}

// One 4 x 4 block through a conversion into or over DXT1; expected(p, source texel, dest texel) says whether
// texel p must come out opaque.
template <typename Expected>
void CheckOneBit(GrFormat sourceFormat, const Bytes& source, const Bytes& dest, unsigned flags, Expected expected) {
    const ImgConverter* converter = ImgBltFindConverter(GR_FORMAT_DXT1, sourceFormat, flags);
    Check(converter);
    uint32_t over[16], under[16], result[16];
    Bytes sourceBlock(source.begin(), source.begin() + IImgDxt::FormatBlockBytes(sourceFormat));
    Bytes block(dest.begin(), dest.begin() + 8);
    Decode(over, sourceBlock, sourceFormat);
    Decode(under, block, GR_FORMAT_DXT1);
    Convert(*converter, &block, sourceBlock, {4, 4});
    Decode(result, block, GR_FORMAT_DXT1);
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
        Check((result[p] >> 24 == 255) == expected(p, over[p], under[p]));
}

bool Opaque(uint32_t texel) {
    return texel >> 24 >= 128;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    ImgDims dims = {1u + data[0] % 12, 1u + data[1] % 12};
    const uint8_t* payload = data + 2;
    size_t payloadBytes = size - 2, offset = 0;

    // Every converter that reads or writes blocks, on buffers of exactly the level's size.
    for (const IImgDxt::CDxtConverter& converter : g_imgDxtConverters) {
        unsigned pitch;
        Bytes source = Fill(payload, payloadBytes, &offset, LevelBytes(converter.m_sourceFormat, dims, &pitch));
        Bytes dest = Fill(payload, payloadBytes, &offset, LevelBytes(converter.m_destFormat, dims, &pitch));
        Convert(converter, &dest, source, dims);
    }

    // The block codec under every pair of encodings; DXT1 alpha is 0 or 255, and one-bit and explicit alpha
    // survive a round trip exactly.
    offset = 0;
    Bytes block = Fill(payload, payloadBytes, &offset, 16), under = Fill(payload, payloadBytes, &offset, 16);
    uint32_t texels[16], again[16];
    for (unsigned alphaEnc = IMG_DXT_ALPHA_ONE_BIT; alphaEnc <= IMG_DXT_ALPHA_INTERPOLATED; ++alphaEnc) {
        for (unsigned colourMode = IMG_DXT_COLOR_PLAIN; colourMode <= IMG_DXT_COLOR_NONE; ++colourMode)
            ImgDxtDecodeBlock(texels, block.data(), alphaEnc, colourMode);
    }
    for (GrFormat format : {GR_FORMAT_DXT1, GR_FORMAT_DXT3}) {
        IImgDxt::Encoding encoding = IImgDxt::FormatEncoding(format);
        ImgDxtDecodeBlock(texels, block.data(), encoding.alpha, encoding.colour);
        uint32_t words[4], copy[16];
        unsigned count = 0;
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            copy[p] = texels[p];
        ImgDxtEncodeBlock(words, &count, copy, encoding.alpha, encoding.colour);
        Bytes encoded(4 * count);
        IImgDxt::StoreWords(encoded.data(), words, count);
        ImgDxtDecodeBlock(again, encoded.data(), encoding.alpha, encoding.colour);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            if (format == GR_FORMAT_DXT1) Check(texels[p] >> 24 == 0 || texels[p] >> 24 == 255);
            Check(texels[p] >> 24 == again[p] >> 24);
        }
    }

    // Into and over DXT1, opacity follows the pixels.
    auto source = [](unsigned, uint32_t s, uint32_t) { return Opaque(s); };
    auto dest = [](unsigned, uint32_t, uint32_t d) { return Opaque(d); };
    auto either = [](unsigned, uint32_t s, uint32_t d) { return Opaque(s) || Opaque(d); };
    CheckOneBit(GR_FORMAT_DXT3, block, under, 0, source);
    CheckOneBit(GR_FORMAT_DXTL, block, under, 0, [](unsigned, uint32_t, uint32_t) { return true; });
    CheckOneBit(GR_FORMAT_DXT2, block, under, GR_BLT_BLEND, either);
    CheckOneBit(GR_FORMAT_DXT3, block, under, GR_BLT_BLEND, either);
    CheckOneBit(GR_FORMAT_DXT5, block, under, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA, dest);
    CheckOneBit(GR_FORMAT_DXT1, block, under, GR_BLT_BLEND, either);
    CheckOneBit(GR_FORMAT_DXT1, block, under, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA, dest);
    CheckOneBit(GR_FORMAT_DXT1, block, under, GR_BLT_PRESERVE_DEST_RGB, source);
    return 0;
}
