#include "Engine/Gr/Img/ImgMipLocal.h"

using namespace IImgMip;

namespace {

// Filters of the uncompressed formats: BYTES per texel, MIX the averaging rule over the loaded words.
template <unsigned BYTES, typename MIX> class TRawFilter final : public ImgMipFilter {
public:
    explicit TRawFilter(GrFormat format) : ImgMipFilter(format) {}

    void ShrinkXY(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                  unsigned srcPitch) const override {
        if (!dstPitch) dstPitch = dstDims.x * BYTES;
        if (!srcPitch) srcPitch = 2 * dstDims.x * BYTES;
        for (size_t y = 0; y < dstDims.y; ++y) {
            uint8_t* out = dst + y * dstPitch;
            const uint8_t* top = src + 2 * y * srcPitch;
            const uint8_t* bottom = top + srcPitch;
            for (size_t x = 0; x < dstDims.x; ++x) {
                const uint32_t samples[4] = {
                    IImg::Load<BYTES>(top + 2 * x * BYTES), IImg::Load<BYTES>(top + (2 * x + 1) * BYTES),
                    IImg::Load<BYTES>(bottom + 2 * x * BYTES), IImg::Load<BYTES>(bottom + (2 * x + 1) * BYTES)};
                IImg::Store<BYTES>(out + x * BYTES, MIX::template Mix<4>(samples));
            }
        }
    }

    void ShrinkX(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                 unsigned srcPitch) const override {
        if (!dstPitch) dstPitch = dstDims.x * BYTES;
        if (!srcPitch) srcPitch = 2 * dstDims.x * BYTES;
        for (size_t y = 0; y < dstDims.y; ++y) {
            uint8_t* out = dst + y * dstPitch;
            const uint8_t* row = src + y * srcPitch;
            for (size_t x = 0; x < dstDims.x; ++x) {
                const uint32_t samples[2] = {IImg::Load<BYTES>(row + 2 * x * BYTES),
                                             IImg::Load<BYTES>(row + (2 * x + 1) * BYTES)};
                IImg::Store<BYTES>(out + x * BYTES, MIX::template Mix<2>(samples));
            }
        }
    }

    void ShrinkY(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                 unsigned srcPitch) const override {
        if (!dstPitch) dstPitch = dstDims.x * BYTES;
        if (!srcPitch) srcPitch = dstDims.x * BYTES;
        for (size_t y = 0; y < dstDims.y; ++y) {
            uint8_t* out = dst + y * dstPitch;
            const uint8_t* top = src + 2 * y * srcPitch;
            const uint8_t* bottom = top + srcPitch;
            for (size_t x = 0; x < dstDims.x; ++x) {
                const uint32_t samples[2] = {IImg::Load<BYTES>(top + x * BYTES), IImg::Load<BYTES>(bottom + x * BYTES)};
                IImg::Store<BYTES>(out + x * BYTES, MIX::template Mix<2>(samples));
            }
        }
    }
};

constexpr Field ALPHA_4444 = {12, 0xf}, RED_4444 = {8, 0xf}, GREEN_4444 = {4, 0xf}, BLUE_4444 = {0, 0xf};
constexpr Field ALPHA_1555 = {15, 1}, RED_555 = {10, 0x1f}, GREEN_555 = {5, 0x1f}, BLUE_555 = {0, 0x1f};
constexpr Field RED_565 = {11, 0x1f}, GREEN_565 = {5, 0x3f}, BLUE_565 = {0, 0x1f};
constexpr Field ALPHA_AL88 = {8, 0xff}, LUM_AL88 = {0, 0xff};
constexpr Field ALPHA_AL44 = {4, 0xf}, LUM_AL44 = {0, 0xf};
constexpr Field BYTE_0 = {0, 0xff}, BYTE_1 = {8, 0xff}, BYTE_2 = {16, 0xff};

using CFilter32 = TRawFilter<4, CMix32>; // the X byte of XRGB 8888 counts as alpha
using CFilter4444 = TRawFilter<2, TAlphaWeighted<ALPHA_4444, RED_4444, GREEN_4444, BLUE_4444>>;
using CFilter1555 = TRawFilter<2, TOneBitAlpha<ALPHA_1555, RED_555, GREEN_555, BLUE_555>>;
using CFilter24 = TRawFilter<3, TBox<BYTE_0, BYTE_1, BYTE_2>>;
using CFilter565 = TRawFilter<2, TBox<RED_565, GREEN_565, BLUE_565>>;
using CFilter555 = TRawFilter<2, TBox<RED_555, GREEN_555, BLUE_555>>; // the top bit comes out clear
using CFilterAl88 = TRawFilter<2, TAlphaWeighted<ALPHA_AL88, LUM_AL88>>;
using CFilterAl44 = TRawFilter<1, TAlphaWeighted<ALPHA_AL44, LUM_AL44>>;
using CFilter8 = TRawFilter<1, TBox<BYTE_0>>;

} // namespace

void IImgMip::RegisterRawFilters() {
    static CFilter32 s_filterArgb8888(GR_FORMAT_ARGB8888), s_filterAbgr8888(GR_FORMAT_ABGR8888),
        s_filterXrgb8888(GR_FORMAT_XRGB8888);
    static CFilter4444 s_filterArgb4444(GR_FORMAT_ARGB4444);
    static CFilter1555 s_filterArgb1555(GR_FORMAT_ARGB1555);
    static CFilter24 s_filterRgb888(GR_FORMAT_RGB888), s_filterBgr888(GR_FORMAT_BGR888);
    static CFilter565 s_filterRgb565(GR_FORMAT_RGB565);
    static CFilter555 s_filterRgb555(GR_FORMAT_RGB555);
    static CFilterAl88 s_filterAl88(GR_FORMAT_AL88);
    static CFilterAl44 s_filterAl44(GR_FORMAT_AL44);
    static CFilter8 s_filterAl8(GR_FORMAT_AL8), s_filterL8(GR_FORMAT_L8), s_filterA8(GR_FORMAT_A8);
}

namespace {

[[maybe_unused]] const bool s_registered = (IImgMip::RegisterRawFilters(), true);

} // namespace
