// The water's generated textures: the fresnel lookup, the perturbation offsets and the sun highlight, each with a
// full mip chain computed level by level (the formulas depend on the level's size), and the reflection target.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Water/WaterLocal.h"

// Every row is the same: a column holds 255 / (1 + i/width)^8 rounded down, so alpha is 255 at
// column 0 and 9 halfway across (1.5^8 is about 25.6).
void MapWaterFresnelTexels(unsigned width, unsigned height, uint8_t* texels) {
    for (unsigned i = 0; i < width; ++i) {
        float base = 1.0f + (float)i / (float)width;
        float p2 = base * base, p4 = p2 * p2;
        uint8_t value = (uint8_t)std::floor(255.0f / (p4 * p4));
        for (unsigned row = 0; row < height; ++row)
            texels[row * width + i] = value;
    }
}

void MapWaterPerturbationTexels(unsigned width, unsigned height, float amplitude, int8_t* texels) {
    for (unsigned j = 0; j < height; ++j) {
        for (unsigned k = 0; k < width; ++k) {
            // Measured from the middle, so at an even size texel (width/2, height/2) has all four
            // angles at zero and gets U = 112 * amplitude, V = 0.
            float x = (float)k / (float)width - 0.5f, y = (float)j / (float)height - 0.5f;
            float a1 = 55.0f * (y + x), a2 = 80.0f * (0.85f * y - x);
            float a3 = 140.0f * (y + x), a4 = 150.0f * (0.85f * x - y);
            float u = 32 * amplitude * (std::cos(a1) + std::cos(a2)) + 24 * amplitude * (std::cos(a3) + std::cos(a4));
            float v = 32 * amplitude * (std::sin(a1) + std::sin(a2)) + 24 * amplitude * (std::sin(a3) + std::sin(a4));
            // Each sum peaks at 2 * 32 + 2 * 24 = 112 times amplitude, which fits a signed byte as
            // long as amplitude is at most 1.
            texels[2 * (j * width + k)] = (int8_t)std::lround(u);
            texels[2 * (j * width + k) + 1] = (int8_t)std::lround(v);
        }
    }
}

void MapWaterSpecularTexels(unsigned width, unsigned height, uint8_t* texels) {
    for (unsigned i = 0; i < height; ++i) {
        for (unsigned j = 0; j < width; ++j) {
            float dy = (float)i / (float)height - 0.5f, dx = (float)j / (float)width - 0.5f;
            // Falls from 1 at the centre to 0 at distance 0.6. The corners lie about 0.707 away
            // and go negative, and the even power below would lose that sign, hence the clamp.
            float base = 1.0f - std::sqrt(dy * dy + dx * dx) / 0.6f;
            if (base < 0) base = 0;
            float p2 = base * base, p4 = p2 * p2;
            float value = std::floor(255.0f * p4 * p4);
            texels[i * width + j] = (uint8_t)(value > 255 ? 255 : value);
        }
    }
}

void MapWaterReflectSize(unsigned quality, unsigned bw, unsigned bh, unsigned* width, unsigned* height) {
    // Largest power of two not above x, for x of at least 1: 1080 gives 1024.
    auto pow2 = [](unsigned x) {
        unsigned p = 1;
        while (p * 2 <= x)
            p *= 2;
        return p;
    };
    unsigned w = 0, h = 0;
    if (bw >= 2 && bh >= 2) {
        switch (quality) {
        case 0:
            w = std::min(pow2(bw) / 2, 512u);
            h = std::min(pow2(bh) / 2, 256u);
            break;
        case 1:
            w = std::min(pow2(bw), 1024u);
            h = std::min(pow2(bh), 512u);
            break;
        default: ASSERT_SWITCH(m_reflectQuality);
        }
    }
    // Keeps height <= width <= 8 * height, with both still powers of two. At quality 1, 2560 x 64
    // becomes 1024 x 64, then 512 x 64; 0 x 0 passes through unchanged.
    if (w < h)
        h = w;
    else if (8 * h < w)
        w = 8 * h;
    *width = w;
    *height = h;
}
