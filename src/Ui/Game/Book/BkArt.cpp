// The art of the book frames: one set of materials at a time, loaded for the open book's type.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Game/Book/BkLocal.h"

namespace {

// Loads, keeps and hands out the materials the book frames draw with. A fixed table gives the
// size, the file and the using book types of each piece of art; BkArtLoad fills one shared set
// from it and BkArtFree drops that set. Drawing code asks for a material by table index after a
// load and closes the handle it gets.
struct ArtFile {
    uint32_t width, height;
    uint32_t bookTypes; // bit n: loaded for book type n
    uint32_t fileId;
};
constexpr ArtFile s_artFiles[ART_FILES] = {
    {256, 512, 0x2, 332762}, {128, 512, 0x2, 329763}, {64, 64, 0x2, 335309},   {256, 512, 0x1, 329742},
    {256, 512, 0x1, 329744}, {128, 128, 0x1, 329765}, {256, 512, 0x3, 329746}, {512, 512, 0x8, 329768},
    {128, 512, 0x1, 332766}, {128, 512, 0x1, 332768}, {64, 64, 0x1, 332770},
};
constexpr unsigned ART_CORNER = 10;
constexpr uint32_t TEXTURE_OP = 7, TEXTURE_OP_FLAGS = 0x192, MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t TEXTURE_FLAGS = GR_TEXTURE_NO_LOD_SKIP | GR_TEXTURE_NO_MIP_LEVELS;

struct ArtManager {
    HGrMaterial m_materials[ART_FILES];
};
ArtManager* s_artManager;

} // namespace

HGrTexture BkTextureLoad(uint32_t fileId, uint32_t textureFlags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, textureFlags);
}

// Takes over the caller's texture handle and closes it, so the texture must not be used or closed
// again after the call.
HGrMaterial BkMaterialCreate(HGrTexture texture, uint32_t texOpFlags) {
    HGrMaterial material = GrMaterialCreate(1, &texture, &TEXTURE_OP, &texOpFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}

void BkArtLoad(unsigned bookType) {
    BkArtFree();
    s_artManager = (ArtManager*)ALLOC(sizeof(ArtManager));
    // The nulls mark art this book type does not use; BkArtIsLoaded and BkArtFree rely on them.
    MemZero(s_artManager, sizeof(ArtManager));
    for (unsigned art = 0; art < ART_FILES; ++art) {
        // Type 1, for example, tests bit 0x2 and loads entries 0, 1, 2 and 6.
        if (!(s_artFiles[art].bookTypes & (1u << bookType))) continue;
        s_artManager->m_materials[art] =
            BkMaterialCreate(BkTextureLoad(s_artFiles[art].fileId, TEXTURE_FLAGS), TEXTURE_OP_FLAGS);
    }
}

void BkArtFree() {
    if (!s_artManager) return;
    for (HGrMaterial material : s_artManager->m_materials)
        HandleCloseSafe(material);
    MemFree(s_artManager);
    s_artManager = nullptr;
}

bool BkArtIsLoaded(unsigned art) {
    return s_artManager && art < ART_FILES && s_artManager->m_materials[art];
}

// Returns a duplicate, so the caller closes it and the shared set keeps its own handle.
HGrMaterial BkArtGetMaterial(unsigned art) {
    ASSERT(s_artManager);
    ASSERT_TEXT(art < ART_FILES, "file < arrsize(m_materials)");
    ASSERT_TEXT(s_artManager->m_materials[art], "m_materials[file]");
    return (HGrMaterial)HandleDuplicate(s_artManager->m_materials[art]);
}

void BkArtGetDims(float* width, float* height, unsigned art) {
    ASSERT_TEXT(art < ART_FILES, "file < ART_FILES");
    *width = (float)s_artFiles[art].width;
    *height = (float)s_artFiles[art].height;
}

void BkArtAddCorner(FrameId frameId, bool leftSide, const MathRect& rect) {
    // The left corner swaps its x ends to mirror the art: with x0 at 100 it runs from 160 back to
    // 96.
    MathRect quad = leftSide ? MathRect{rect.x0 + 60, rect.y0 + 2, rect.x0 - 4, rect.y0 + 66}
                             : MathRect{rect.x1 - 64, rect.y0 + 2, rect.x1, rect.y0 + 66};
    HGrMaterial material = BkArtGetMaterial(ART_CORNER);
    FrameAddMaterial(frameId, &quad, material, {1, 1}, {0, 0}, 1, nullptr);
    HandleClose(material);
}
