#include "Engine/Gr/Img/ImgBltLocal.h"

using namespace IImgBlt;

void IImgBlt::SwapArgbAbgr(const ImgBltArgs& args) {
    ConvertRows<4, 4>(args, SwapRedBlue);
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
