#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBltLocal.h"

namespace {

constexpr unsigned DXT_SMALL_BLOCK_BYTES = 8;  // DXT1, DXTA
constexpr unsigned DXT_LARGE_BLOCK_BYTES = 16; // the other block formats

// Contiguous rows are copied as one block.
void CopyArea(const ImgBltArgs& args, size_t rowBytes, unsigned rows) {
    if (args.destPitch == rowBytes && args.sourcePitch == rowBytes) {
        MemCopy(args.dest, args.source, rowBytes * rows);
        return;
    }
    for (unsigned row = 0; row < rows; ++row)
        MemCopy(args.dest + (size_t)row * args.destPitch, args.source + (size_t)row * args.sourcePitch, rowBytes);
}

// Sizes of block formats may be smaller than a block at low levels: partial blocks count whole.
void CopyBlocks(const ImgBltArgs& args, unsigned blockBytes) {
    size_t blocksPerRow = (args.size.x + (size_t)DXT_BLOCK_CX - 1) / DXT_BLOCK_CX;
    unsigned rows = (unsigned)((args.size.y + (size_t)DXT_BLOCK_CY - 1) / DXT_BLOCK_CY);
    CopyArea(args, blocksPerRow * blockBytes, rows);
}

} // namespace

void IImgBlt::Copy8(const ImgBltArgs& args) {
    CopyArea(args, args.size.x, args.size.y);
}

void IImgBlt::Copy16(const ImgBltArgs& args) {
    CopyArea(args, (size_t)args.size.x * 2, args.size.y);
}

void IImgBlt::Copy24(const ImgBltArgs& args) {
    CopyArea(args, (size_t)args.size.x * 3, args.size.y);
}

void IImgBlt::Copy32(const ImgBltArgs& args) {
    CopyArea(args, (size_t)args.size.x * 4, args.size.y);
}

void IImgBlt::CopyDxt8(const ImgBltArgs& args) {
    CopyBlocks(args, DXT_SMALL_BLOCK_BYTES);
}

void IImgBlt::CopyDxt16(const ImgBltArgs& args) {
    CopyBlocks(args, DXT_LARGE_BLOCK_BYTES);
}
