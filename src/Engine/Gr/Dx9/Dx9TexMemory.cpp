/*
 * Gives the bits per pixel of surface formats and, from that, the bytes a surface takes. Formats
 * missing from the table count as 0 bits, and thus as 0 bytes.
 */
#include "Engine/Gr/Dx9/Dx9Local.h"

unsigned Dx9FormatBitsPerPixel(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_G16R16:
    case D3DFMT_V16U16: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_V8U8: return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8: return 8;
    case D3DFMT_DXT1: return 4;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return 8;
    default: return 0;
    }
}

uint32_t Dx9SurfaceMemorySize(const D3DSURFACE_DESC& desc) {
    // Divides last because DXT1 has only half a byte per pixel: 256 x 256 gives 65536 * 4 / 8 =
    // 32768 bytes.
    return desc.Width * desc.Height * Dx9FormatBitsPerPixel(desc.Format) / 8;
}
