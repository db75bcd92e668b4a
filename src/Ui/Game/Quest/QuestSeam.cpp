// FIXME: the shell's picture materials replace this. Until then the picture is the image file itself.
#include "Ui/Game/Quest/QuestSeam.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

namespace {

constexpr uint32_t MISSING_COLOR = 0xFFFF00FF;
constexpr uint32_t TEXTURE_OP = 7, MATERIAL_FLAGS = 0x20003E0;

} // namespace

HGrMaterial UiIconMaterialCreate(uint32_t fileId) {
    if (!fileId) return GrMaterialCreateSolid(&MISSING_COLOR, 0, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    HGrMaterial material = GrMaterialCreate(1, &texture, &TEXTURE_OP, nullptr, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}
