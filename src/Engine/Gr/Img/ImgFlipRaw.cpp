/*
 * Flips uncompressed levels in place by swapping pixels of 1 to 4 bytes, with one converter for
 * each pixel size and direction. Horizontal flips swap within a row, vertical flips swap whole
 * rows, and a flip both ways swaps each pixel with the one diagonally opposite. The converters are
 * static objects whose constructors put them into the registry.
 */
#include "Engine/Gr/Img/ImgFlipLocal.h"

namespace {

template <unsigned BYTES> void SwapPixels(uint8_t* a, uint8_t* b) {
    uint32_t value = IImg::Load<BYTES>(a);
    IImg::Store<BYTES>(a, IImg::Load<BYTES>(b));
    IImg::Store<BYTES>(b, value);
}

template <unsigned BYTES> void MirrorRow(uint8_t* row, unsigned width) {
    // A row of 5 swaps pixels 0 with 4 and 1 with 3.
    for (unsigned k = 0; k < width / 2; ++k)
        SwapPixels<BYTES>(row + k * BYTES, row + (width - 1 - k) * BYTES);
}

// Whole rows, a word at a time and the remainder byte by byte.
void SwapRows(uint8_t* a, uint8_t* b, unsigned bytes) {
    // Bytes keep their offset in the row, so words may straddle pixels: three 24-bit pixels are 9
    // bytes, moved as two words and one byte.
    unsigned i = 0;
    for (; i + 4 <= bytes; i += 4)
        SwapPixels<4>(a + i, b + i);
    for (; i < bytes; ++i)
        SwapPixels<1>(a + i, b + i);
}

// Uncompressed levels: BYTES per pixel. The middle row or column of an odd size stays in place.
template <unsigned BYTES, bool HORIZONTAL, bool VERTICAL> class TRawFlip final : public ImgFlipConverter {
public:
    TRawFlip() : ImgFlipConverter(BYTES * 8, HORIZONTAL, VERTICAL) {}

    void Flip(uint8_t* bits, ImgDims dims, unsigned pitch) const override {
        if constexpr (!VERTICAL) {
            for (unsigned y = 0; y < dims.y; ++y)
                MirrorRow<BYTES>(bits + (size_t)y * pitch, dims.x);
        } else if constexpr (!HORIZONTAL) {
            for (unsigned k = 0; k < dims.y / 2; ++k)
                SwapRows(bits + (size_t)k * pitch, bits + (size_t)(dims.y - 1 - k) * pitch, dims.x * BYTES);
        } else {
            // One pass does both directions: in a 3x3 level, the first pixel of row 0 trades with
            // the last of row 2.
            for (unsigned k = 0; k < dims.y / 2; ++k) {
                uint8_t* top = bits + (size_t)k * pitch;
                uint8_t* bottom = bits + (size_t)(dims.y - 1 - k) * pitch;
                for (unsigned c = 0; c < dims.x; ++c)
                    SwapPixels<BYTES>(top + c * BYTES, bottom + (dims.x - 1 - c) * BYTES);
            }
            // The middle row of an odd height is its own partner, so it only needs mirroring. A
            // level one row high is handled entirely here.
            if (dims.y & 1) MirrorRow<BYTES>(bits + (size_t)(dims.y / 2) * pitch, dims.x);
        }
    }
};

} // namespace

void IImgFlip::RegisterRawFlips() {
    // The kind, horizontal and vertical values of each converter form its lookup key, so a new
    // pixel size needs an entry in all three groups.
    static TRawFlip<1, true, false> s_flip8H;
    static TRawFlip<2, true, false> s_flip16H;
    static TRawFlip<3, true, false> s_flip24H;
    static TRawFlip<4, true, false> s_flip32H;
    static TRawFlip<1, false, true> s_flip8V;
    static TRawFlip<2, false, true> s_flip16V;
    static TRawFlip<3, false, true> s_flip24V;
    static TRawFlip<4, false, true> s_flip32V;
    static TRawFlip<1, true, true> s_flip8HV;
    static TRawFlip<2, true, true> s_flip16HV;
    static TRawFlip<3, true, true> s_flip24HV;
    static TRawFlip<4, true, true> s_flip32HV;
}

namespace {

[[maybe_unused]] const bool s_registered = (IImgFlip::RegisterRawFlips(), true);

} // namespace
