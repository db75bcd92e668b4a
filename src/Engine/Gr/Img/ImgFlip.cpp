/*
 * Mirrors the levels of an image in place, left to right, top to bottom or both. The flip is
 * looked up once in a shared hash table, keyed by kind and directions; converters enter that table
 * when constructed and leave it when destroyed. The levels then pass through up to three loops in
 * order: direct flips, moves inside a single small block, and a round trip through ARGB 8888. Each
 * loop picks up at the level where the previous one stopped.
 */
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFlipLocal.h"

namespace {

unsigned FlipHash(unsigned kind, unsigned horizontal, unsigned vertical) {
    // Horizontal-only and vertical-only flips of one kind share a hash, since the two flags are
    // summed, so a lookup must still compare the full key. Kind 32 flipped one way gives 1 ^ 128 ^
    // 5 = 132.
    return (vertical + horizontal) ^ (kind << 2) ^ (kind >= 8 ? MathHighBitPos(kind) : 0);
}

const ImgFlipConverter* FindFlip(unsigned kind, unsigned horizontal, unsigned vertical) {
    // After the first call these two cost only the guard checks of their function-local statics.
    IImgFlip::RegisterRawFlips();
    IImgFlip::RegisterBlockFlips();
    return IImg::FlipRegistry().FindIf(FlipHash(kind, horizontal, vertical), [=](const ImgFlipConverter* record) {
        return record->m_kind == kind && record->m_horizontal == horizontal && record->m_vertical == vertical;
    });
}

unsigned BlockKind(GrFormat format) {
    switch (format) {
    case GR_FORMAT_DXT1: return IMG_FLIP_KIND_COLOR;
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3: return IMG_FLIP_KIND_EXPLICIT;
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTL:
    case GR_FORMAT_DXTN: // laid out like DXT5
        return IMG_FLIP_KIND_INTERPOLATED;
    case GR_FORMAT_DXTA: return IMG_FLIP_KIND_ALPHA;
    default: ASSERT_SWITCH(format);
    }
}

ImgDims Halve(ImgDims dims) {
    return {IImg::DimAtLevel(dims.x, 1), IImg::DimAtLevel(dims.y, 1)};
}

} // namespace

THashTable<ImgFlipConverter>& IImg::FlipRegistry() {
    // Built on first use, so it exists before the first converter adds itself, whatever the order
    // of static initialisers. It is also complete before that constructor returns, so static
    // converters are destroyed first and can still remove themselves.
    static struct Registry : THashTableDeclare<ImgFlipConverter, &ImgFlipConverter::m_link> {
        Registry() {
            SetSlotCount(8);
            SetMaxSlotCount(1024);
        }
    } s_registry;
    return s_registry;
}

ImgFlipConverter::ImgFlipConverter(unsigned kind, unsigned horizontal, unsigned vertical)
    : m_kind(kind), m_horizontal(horizontal), m_vertical(vertical) {
    IImg::FlipRegistry().Add(this, FlipHash(kind, horizontal, vertical));
}

ImgFlipConverter::~ImgFlipConverter() {
    IImg::FlipRegistry().Remove(this);
}

void ImgFlip(uint8_t* const* levelBits, GrFormat format, unsigned width, unsigned height, unsigned levels,
             bool horizontal, bool vertical) {
    if (!horizontal && !vertical) return;
    ImgDims blockSize = ImgFmtGetBlockSize(format);
    unsigned bitCount = ImgFmtGetBitCount(format);
    bool compressed = ImgFmtClassify(format) & IMG_FMT_COMPRESSED;
    // Block kinds and bits per pixel share one key space; TRawFlip registers under BYTES * 8 to
    // match.
    unsigned kind = compressed ? BlockKind(format) : bitCount;
    const ImgFlipConverter* fullFlip = FindFlip(kind, horizontal, vertical);
    ASSERT(fullFlip);

    // Levels of whole blocks in every flipped direction move blocks and index bits only.
    ImgDims dims = {width, height};
    unsigned level = 0;
    for (; level < levels; ++level) {
        // Width must be whole blocks even for a vertical flip, because TBlockFlip asserts it.
        // Uncompressed formats have 1x1 blocks and never stop here.
        if (dims.x % blockSize.x || (vertical && dims.y % blockSize.y)) break;
        // Bytes in one row of blocks: 16 texels of DXT1 give 16 * 4 * 4 / 8 = 32, four blocks of 8
        // bytes.
        unsigned pitch = (unsigned)(IImg::RoundUp(dims.x, blockSize.x) * bitCount * blockSize.y / 8);
        fullFlip->Flip(levelBits[level], dims, pitch);
        dims = Halve(dims);
    }
    for (; level < levels && dims.x < DXT_BLOCK_CX && dims.y < DXT_BLOCK_CY; ++level) {
        ImgFlipSmallBlock(kind, levelBits[level], dims, horizontal, vertical);
        dims = Halve(dims);
    }
    if (level == levels) return;

    // The rest is 4 or more texels one way but not whole blocks in a flipped direction: flip it decoded. The
    // buffer of the first such level serves the smaller ones.
    uint8_t* buffer = (uint8_t*)MemAlloc(dims.x * dims.y * 4, 0, __FILE__, __LINE__);
    const ImgFlipConverter* bufferedFlip = FindFlip(32, horizontal, vertical);
    ASSERT(bufferedFlip);
    // Smaller levels stay in this loop too: a 6x6 DXT1 chain takes 6x6, 3x3 and 1x1 through here.
    for (; level < levels; ++level) {
        uint8_t* bufferBits[1] = {buffer};
        const uint8_t* const bufferSource[1] = {buffer};
        const uint8_t* const levelSource[1] = {levelBits[level]};
        ImgBltLevels(bufferBits, nullptr, GR_FORMAT_ARGB8888, nullptr, levelSource, nullptr, format, nullptr, dims, 1,
                     0, nullptr);
        bufferedFlip->Flip(buffer, dims, dims.x * 4);
        ImgBltLevels(levelBits + level, nullptr, format, nullptr, bufferSource, nullptr, GR_FORMAT_ARGB8888, nullptr,
                     dims, 1, 0, nullptr);
        dims = Halve(dims);
    }
    MemFree(buffer);
}
