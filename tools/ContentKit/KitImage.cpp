// Noise and pictures: every texture of the world is drawn by a function of the texel, from seeded value noise.
#include <cmath>

#include "ContentKit.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFile.h"

namespace {

// An integer hash of a lattice point, as a value in 0..1.
float Lattice(int x, int y, unsigned seed) {
    // The unsigned casts let negative coordinates wrap in a defined way, so lattice points left of
    // or above the origin hash like the others.
    uint32_t h = (uint32_t)x * 0x8DA6B343u ^ (uint32_t)y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // 24 bits fit a float exactly, so the largest value gives exactly 1.
    return (float)(h & 0xFFFFFF) / (float)0xFFFFFF;
}

// Eases 0..1 with zero slope at both ends, so that neighbouring noise cells meet without a crease;
// 0.25 becomes 0.15625.
float Smooth(float t) {
    return t * t * (3 - 2 * t);
}

} // namespace

float KitNoise(float x, float y, unsigned seed) {
    // Rounding down, not toward zero, keeps the fraction in 0..1 for negative input: -0.25 lies in
    // cell -1 at 0.75.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = (int)fx, iy = (int)fy;
    const float tx = Smooth(x - fx), ty = Smooth(y - fy);
    const float top = Lattice(ix, iy, seed) + (Lattice(ix + 1, iy, seed) - Lattice(ix, iy, seed)) * tx;
    const float bottom = Lattice(ix, iy + 1, seed) + (Lattice(ix + 1, iy + 1, seed) - Lattice(ix, iy + 1, seed)) * tx;
    return top + (bottom - top) * ty;
}

// Needs at least one octave, since the sum is divided by the total weight. Three octaves weigh 1 +
// 0.5 + 0.25 = 1.75, and the division brings the result back to 0..1.
float KitFractal(float x, float y, unsigned seed, unsigned octaves) {
    float sum = 0, weight = 0, amplitude = 1, frequency = 1;
    for (unsigned octave = 0; octave < octaves; ++octave) {
        sum += amplitude * KitNoise(x * frequency, y * frequency, seed + octave);
        weight += amplitude;
        amplitude *= 0.5f;
        frequency *= 2;
    }
    return sum / weight;
}

uint32_t KitArgb(float r, float g, float b, float a) {
    // Clamps before scaling, so no channel spills into its neighbour; 0.5 gives 127.5, rounded to
    // 128.
    auto byte = [](float v) { return (uint32_t)std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

std::vector<uint8_t> KitTexture(const char16_t* type, GrFormat format, ImgDims size, const KitTexelFunc& texel) {
    const unsigned levels = GrImageGetLevelCount(size);
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, size, levels, nullptr);
    for (unsigned y = 0; y < size.y; ++y)
        for (unsigned x = 0; x < size.x; ++x) {
            const uint32_t color = texel(x, y);
            // Stored lowest byte first: blue, green, red, alpha.
            uint8_t* at = argb[0] + 4 * ((size_t)y * size.x + x);
            for (unsigned byte = 0; byte < 4; ++byte)
                at[byte] = (uint8_t)(color >> 8 * byte);
        }
    // The smaller levels are made before the conversion, while the texels are still plain 8-bit
    // channels.
    GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, size, 1, levels, 0.5f);
    uint8_t** bits = GrImageAlloc(format, size, levels, nullptr);
    GrImageBlt(bits, nullptr, format, argb, nullptr, GR_FORMAT_ARGB8888, size, levels, 0);
    GrImageFree(argb);
    const std::u16string name = std::u16string(u"t.") + type;
    ImgFileBytes file;
    const bool saved = GrImageSave(&file, name.c_str(), bits, nullptr, format, size, levels);
    // Freed ahead of the check, so a failed save releases it too.
    GrImageFree(bits);
    if (!saved) KitFail("a texture cannot be saved");
    return std::vector<uint8_t>(file.Ptr(), file.Term());
}
