// Interface texture files: whatever the bytes of a standalone chunk file, the loader reads only inside them and
// makes the first texture at most, with no texture left behind.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Const/ConstUiTexture.h"
#include "Fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::u16string path = FuzzWriteFile("picture.ffq", data, size);
    // Refused files are logged; a queue keeps them out of the output.
    LogQueue* quiet = LogQueueCreate(0);
    HGrTexture textures[2] = {(HGrTexture)0x1, (HGrTexture)0x1};
    LoadUiTextureFile(path.c_str(), &textures[0], 0, &textures[1], 0);
    if (textures[1]) abort();
    if (textures[0]) HandleClose(textures[0]);
    LogQueueDestroy(quiet);
    return 0;
}
