#include "Engine/Gr/GrBuild.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgDxt.h"

void GrBuildSolidColorBlock(uint32_t color, GrFormat* format, uint8_t block[16]) {
    unsigned alpha = color >> 24;
    uint32_t rgb = color & 0xFFFFFF;
    if (alpha == 0) {
        // Both end colours 0xFFFF select the three-colour mode, and index 3 there is transparent.
        *format = GR_FORMAT_DXT1;
        MemSet(block, 0xFF, 8);
    } else if (alpha == 0xFF) {
        *format = GR_FORMAT_DXT1;
        ImgDxtEncodeSolidColor(block, rgb, true);
    } else {
        *format = GR_FORMAT_DXT5;
        ImgDxtSetAlpha(block, alpha);
        ImgDxtEncodeSolidColor(block + 8, rgb, false);
    }
}
