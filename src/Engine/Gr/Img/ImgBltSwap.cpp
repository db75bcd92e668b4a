#include <emmintrin.h>

#include "Engine/Gr/Img/ImgBltLocal.h"

using namespace IImgBlt;

// Four pixels at a time (the compiler leaves the plain loop scalar at -O2), the rest of a row one by one.
void IImgBlt::SwapArgbAbgr(const ImgBltArgs& args) {
    const size_t width = args.size.x, height = args.size.y;
    const __m128i alphaGreen = _mm_set1_epi32((int)0xff00ff00), low = _mm_set1_epi32(0xff);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* dest = args.dest + y * args.destPitch;
        const uint8_t* source = args.source + y * args.sourcePitch;
        size_t x = 0;
        for (; x + 4 <= width; x += 4) {
            __m128i pixels = _mm_loadu_si128((const __m128i*)(source + x * 4));
            __m128i swapped = _mm_or_si128(_mm_and_si128(pixels, alphaGreen),
                                           _mm_or_si128(_mm_and_si128(_mm_srli_epi32(pixels, 16), low),
                                                        _mm_slli_epi32(_mm_and_si128(pixels, low), 16)));
            _mm_storeu_si128((__m128i*)(dest + x * 4), swapped);
        }
        for (; x < width; ++x)
            IImg::Store<4>(dest + x * 4, SwapRedBlue(IImg::Load<4>(source + x * 4)));
    }
}

// BGR 888 holds the bytes R, G, B.
void IImgBlt::SwapArgb8888ToBgr888(const ImgBltArgs& args) {
    ConvertRows<3, 4>(args, SwapRedBlue);
}

void IImgBlt::SwapRgb888ToBgr888(const ImgBltArgs& args) {
    ConvertRows<3, 3>(args, SwapRedBlue);
}

void IImgBlt::SwapVu88ToUv88(const ImgBltArgs& args) {
    ConvertRows<2, 2>(args, [](uint32_t s) { return (s & 0xff) << 8 | s >> 8; });
}
