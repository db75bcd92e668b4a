// The cluster texture atlas: power-of-two textures packed by a binary split of the atlas, smallest first.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Zones/ZonesLocal.h"

constexpr unsigned ATLAS_CLASSES = 17; // class 16 is 2048 × 2048, the largest atlas

// Class c holds 2^(c + 6) texels: square when c is even, twice as wide as high when odd.
static void ClassSize(unsigned c, unsigned* w, unsigned* h) {
    *h = 8u << (c / 2);
    *w = c & 1 ? 2 * *h : *h;
}

// Sizes outside 8 ≤ h ≤ w ≤ 512, w ≤ 2h, or not powers of two, count as 8 × 8.
static unsigned SizeClass(unsigned w, unsigned h) {
    bool powers = w && h && !(w & (w - 1)) && !(h & (h - 1));
    if (!powers || h < 8 || h > w || w > 512 || w > 2 * h) return 0;
    unsigned c = 0;
    for (unsigned texels = w * h; texels > 64; texels >>= 1)
        ++c;
    return c;
}

void ZnAtlasNormalizeSize(unsigned size[2]) {
    ClassSize(SizeClass(size[0], size[1]), &size[0], &size[1]);
}

void ZnAtlasPack(unsigned count, const unsigned (*sizes)[2], unsigned atlas[2], unsigned (*places)[2]) {
    unsigned need[ATLAS_CLASSES] = {};
    TArray<uint32_t> order;
    for (unsigned i = 0; i < count; ++i) {
        unsigned c = SizeClass(sizes[i][0], sizes[i][1]);
        ++need[c];
        *order.Push() = c << 16 | i;
    }
    for (unsigned c = 1; c < ATLAS_CLASSES; ++c)
        need[c] += (need[c - 1] + 1) / 2;
    for (unsigned i = 0; i < count; ++i)
        places[i][0] = places[i][1] = 0;
    if (need[ATLAS_CLASSES - 1] >= 2) {
        LogMsgA(LOG_TYPE_ERROR, "Maximum groundcover texture budget exceeded");
        ClassSize(ATLAS_CLASSES - 1, &atlas[0], &atlas[1]);
        return;
    }
    unsigned top = ATLAS_CLASSES - 1;
    if (need[top - 1] == 1)
        for (top = top - 1; top > 1 && need[top - 1] == 1; --top) {
        }
    ClassSize(top, &atlas[0], &atlas[1]);
    std::sort(order.Ptr(), order.Term());
    // One free area per class at most: a split keeps its second half free for the next texture of that class.
    bool free[ATLAS_CLASSES] = {};
    unsigned freeAt[ATLAS_CLASSES][2] = {};
    free[top] = true;
    for (unsigned k = 0; k < count; ++k) {
        unsigned c = order[k] >> 16, index = order[k] & 0xFFFF;
        unsigned from = c;
        while (from <= top && !free[from])
            ++from;
        if (from > top) break; // cannot happen: the atlas class covers every need
        unsigned x = freeAt[from][0], y = freeAt[from][1];
        free[from] = false;
        for (unsigned s = from; s > c; --s) {
            unsigned w, h;
            ClassSize(s, &w, &h);
            free[s - 1] = true;
            freeAt[s - 1][0] = s & 1 ? x + w / 2 : x;
            freeAt[s - 1][1] = s & 1 ? y : y + h / 2;
        }
        places[index][0] = x, places[index][1] = y;
    }
}

void ZnAtlasFill(HGrTexture atlas, unsigned count, const HGrTexture* textures, const unsigned (*sizes)[2],
                 const unsigned (*places)[2]) {
    for (unsigned t = 0; t < count; ++t) {
        // The area comes from the chunk's size code: a texture of another size must not reach its neighbours.
        const ImgRect area = {0, 0, sizes[t][0], sizes[t][1]};
        if (textures[t]) GrTextureBlt(atlas, {places[t][0], places[t][1]}, textures[t], area, 0, 0);
    }
}
