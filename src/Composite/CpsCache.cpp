#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Composite/CompositeLocal.h"
#include "Engine/Gr/GrImage.h"

using namespace ICps;

namespace {
constexpr uint32_t KEY_REDUCED = 0x80000000u;

struct CompositeCacheNode {
    uint32_t key;
    bool placeholder;
    HGrTexture texture; // the cache's reference
};
// Component and cape textures shared by file id; few hundred at most, so a plain list.
TArray<CompositeCacheNode> s_fileCache;

int Find(uint32_t key) {
    for (unsigned i = 0; i < s_fileCache.Count(); ++i)
        if (s_fileCache[i].key == key) return (int)i;
    return -1;
}

// The full-size stand-in of a missing file: its reduced companion scaled up, the companion's levels below.
HGrTexture Placeholder(const char16_t* companion) {
    uint8_t** bits;
    GrFormat format;
    ImgDims size;
    unsigned levels;
    if (!GrImageLoadFromFile(companion, &bits, nullptr, &format, &size, &levels)) return nullptr;
    const ImgDims full = {size.x * 2, size.y * 2};
    uint8_t** image = GrImageAlloc(format, full, levels + 1, nullptr);
    if (!image) FATAL("imgBits");
    GrImageScale(image, nullptr, format, full, bits, nullptr, format, size, 1.0f);
    GrImageBlt(image + 1, nullptr, format, bits, nullptr, format, size, levels, 0);
    HGrTexture texture =
        GrTextureCreate(image, format, full, levels + 1, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS);
    if (!texture) FATAL("texture");
    GrImageFree(image);
    GrImageFree(bits);
    return texture;
}
} // namespace

HGrTexture ICps::CacheGetTexture(uint32_t fileId, unsigned mode, bool* placeholder) {
    if (!fileId) FATAL("fileId");
    const bool reduced = mode == 1 || mode == 3;
    const uint32_t key = reduced ? fileId | KEY_REDUCED : fileId;
    char16_t path[FILE_ID_PATH_CHARS], companion[FILE_ID_PATH_CHARS];
    FileIdToPath(mode == 1 ? fileId + 1 : fileId, path);
    // The archive is asked only when a placeholder may give way or a miss may need one, not on every hit.
    int found = Find(key);
    if (found >= 0) {
        CompositeCacheNode& node = s_fileCache[(unsigned)found];
        if (!(node.placeholder && (mode == 0 || mode == 2) && FileExistsPath(nullptr, path))) {
            *placeholder = node.placeholder;
            return (HGrTexture)HandleDuplicate(node.texture);
        }
        HandleClose(node.texture);
        s_fileCache.DeleteOrdered((unsigned)found);
    }
    CompositeCacheNode node = {key, false, nullptr};
    if (mode == 2 && found < 0 && !FileExistsPath(nullptr, path)) {
        FileIdToPath(fileId + 1, companion);
        node.texture = Placeholder(companion);
        node.placeholder = node.texture != nullptr;
    }
    if (!node.texture) {
        // A file that cannot be had is the graphics core's transparent placeholder, logged there.
        node.texture = GrTextureLoad(path, GR_TEXTURE_ENABLE_MODIFICATION);
        if (!node.texture) FATAL("texture");
        if (mode == 3) GrTextureRemoveLevel(node.texture, false);
    }
    s_fileCache.Add(node);
    *placeholder = node.placeholder;
    return (HGrTexture)HandleDuplicate(node.texture);
}

void ICps::CacheClear() {
    for (unsigned i = 0; i < s_fileCache.Count(); ++i)
        HandleClose(s_fileCache[i].texture);
    s_fileCache.Free();
    CacheClearSkins();
}
