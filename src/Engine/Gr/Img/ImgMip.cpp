/*
 * Fills the missing levels of a mip chain, each from the level just above it, with the filter
 * registered for the format. Filters enter a shared hash table when they are constructed;
 * ImgMipGenerate first makes sure they exist, then looks one up and calls one of its three
 * operations per level, chosen by which sides still shrink.
 */
#include "Engine/Gr/Img/ImgMipLocal.h"

THashTable<ImgMipFilter>& IImg::MipRegistry() {
    static struct Registry : THashTableDeclare<ImgMipFilter, &ImgMipFilter::m_link> {
        Registry() { SetSlotCount(8); }
    } s_registry;
    return s_registry;
}

// The registry finishes its construction inside this call, before the record does, so at exit a
// static record is destroyed first and can still remove itself.
ImgMipFilter::ImgMipFilter(GrFormat format) : m_format(format) {
    IImg::MipRegistry().Add(this, format);
}

ImgMipFilter::~ImgMipFilter() {
    IImg::MipRegistry().Remove(this);
}

void ImgMipGenerate(uint8_t* const* levelBits, GrFormat format, ImgDims level0Dims, const unsigned* levelPitches,
                    unsigned levelsProvided, unsigned levelsRequested) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    IImgMip::RegisterRawFilters();
    IImgMip::RegisterBlockFilters();
    const ImgMipFilter* shrink =
        IImg::MipRegistry().FindIf(format, [format](const ImgMipFilter* filter) { return filter->m_format == format; });
    ASSERT(shrink);

    ImgDims prevDims = {IImg::DimAtLevel(level0Dims.x, levelsProvided - 1),
                        IImg::DimAtLevel(level0Dims.y, levelsProvided - 1)};
    unsigned srcPitch = levelPitches ? levelPitches[levelsProvided - 1] : 0;
    for (unsigned level = levelsProvided; level < levelsRequested; ++level) {
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        ImgDims nextDims = {IImg::DimAtLevel(prevDims.x, 1), IImg::DimAtLevel(prevDims.y, 1)};
        unsigned dstPitch = levelPitches ? levelPitches[level] : 0;
        // An 8 x 2 level becomes 4 x 1 by ShrinkXY, then 2 x 1 and 1 x 1 by ShrinkX.
        if (nextDims.x < prevDims.x) {
            if (nextDims.y < prevDims.y)
                shrink->ShrinkXY(levelBits[level], dstPitch, nextDims, levelBits[level - 1], srcPitch);
            else
                shrink->ShrinkX(levelBits[level], dstPitch, nextDims, levelBits[level - 1], srcPitch);
        } else {
            // Fails for a level requested past 1 x 1, where neither side can shrink.
            ASSERT(prevDims.y > nextDims.y);
            shrink->ShrinkY(levelBits[level], dstPitch, nextDims, levelBits[level - 1], srcPitch);
        }
        prevDims = nextDims;
        srcPitch = dstPitch;
    }
}
