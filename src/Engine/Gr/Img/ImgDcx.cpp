/*
 * Packs a mip chain into a DCX file, a table of offsets followed by one PCX file for each level,
 * and unpacks it again. Probing and reading both start with Walk, which checks the table and every
 * page it accepts as a level before anything is decoded. The PCX codec handles the pages
 * themselves.
 */
#include "Engine/Gr/Img/ImgFileLocal.h"

using IImgFile::CData;

namespace {

constexpr uint32_t MAGIC = 0x3ADE68B1;
constexpr unsigned MAX_PAGES = 1024;

struct CPages {
    IImgFile::CProbed image; // its levels are the pages
    uint32_t start[MAX_PAGES], end[MAX_PAGES];
};

ImgDims Half(ImgDims dims) {
    return {IImg::DimAtLevel(dims.x, 1), IImg::DimAtLevel(dims.y, 1)};
}

// The table's pages as levels: each a PCX file of half the size of the one before. Pages past the full mip
// chain of the first are not levels and are left alone.
bool Walk(const CData& file, CPages* pages) {
    if (file.bytes <= 11 || file.Le32(0) != MAGIC || !file.Le32(4)) return false;
    unsigned entries = 0;
    while (entries < MAX_PAGES && file.Le32(4 + 4 * entries)) {
        // Offsets must rise strictly, so that each page can end where the next one starts without
        // being empty or negative in length.
        if (entries && file.Le32(4 + 4 * entries) <= file.Le32(4 * entries)) return false;
        ++entries;
    }
    const uint64_t tableEnd = 4 + 4ull * entries;
    unsigned chain = 0;
    ImgDims dims = {0, 0};
    // The chain length is known once page 0 has been probed, hence the exception for k = 0. With a
    // first page of 64 x 64 the chain has 7 levels, and an eighth entry is used just as the end of
    // the seventh page.
    for (unsigned k = 0; k < entries && (!k || k < chain); ++k) {
        uint32_t start = file.Le32(4 + 4 * k);
        uint32_t end = k + 1 < entries ? file.Le32(8 + 4 * k) : file.bytes;
        if (start < tableEnd || start >= file.bytes || end > file.bytes) return false;
        GrFormat format;
        ImgDims size;
        unsigned levels;
        if (!ImgPcxProbe(file.data + start, end - start, &format, &size, &levels) || levels != 1) return false;
        if (!k) {
            pages->image = {format, size, 0};
            chain = ImgCalcLevelCount(size);
        } else {
            ImgDims half = Half(dims);
            if (format != pages->image.format || size.x != half.x || size.y != half.y) return false;
        }
        dims = size;
        pages->start[k] = start;
        pages->end[k] = end;
        pages->image.levels = k + 1;
    }
    return true;
}

} // namespace

bool ImgDcxProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    CPages pages;
    return Walk({data, bytes}, &pages) && pages.image.Report(format, dims, levels);
}

bool ImgDcxRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette) {
    CPages pages;
    if (!Walk({data, bytes}, &pages) || !pages.image.Matches(format, dims, levels))
        return IImgFile::Refuse("DCX", "ImgDcxProbe");
    ImgDims size = dims;
    for (unsigned k = 0; k < levels; ++k, size = Half(size)) {
        // Each page carries a palette; the last one read stays.
        if (!ImgPcxRead(data + pages.start[k], pages.end[k] - pages.start[k], format, size, 1, levelTable + k, palette))
            return false;
    }
    return true;
}

bool ImgDcxWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output) {
    if (!levels || levels > MAX_PAGES) return false;
    output->Trunc(0);
    IImgFile::PutLe32(output, MAGIC);
    // Reserves the offset table and its zero terminator; a table of MAX_PAGES entries has no
    // terminator, and Walk stops at that count by itself.
    IImgFile::PutZeros(output, 4 * levels + (levels < MAX_PAGES ? 4 : 0));
    ImgFileBytes page;
    ImgDims size = dims;
    for (unsigned k = 0; k < levels; ++k, size = Half(size)) {
        if (!ImgPcxWrite(levelTable + k, palette, format, size, 1, &page)) return false;
        // The page is about to be appended, so the current count is its offset: with 3 levels the
        // first page lands at 4 + 12 + 4 = 20. The pointer is fetched anew for each page because
        // appending can move the buffer.
        WriteLe32(output->Ptr() + 4 + 4 * k, output->Count());
        output->AddBytes(page.Ptr(), page.Count());
    }
    return true;
}
