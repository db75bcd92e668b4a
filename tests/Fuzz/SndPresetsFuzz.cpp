// Sound category and reverb preset files are content: whatever their values (counts anywhere in an int, levels
// that are no numbers), loading them and placing every category's voice budget between its minimum and maximum at
// any scale never ends the program. Sound is off.
// Input: a flags byte (bit 0: the file is also the reverb presets), then the file's text.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndLocal.h"
#include "Fuzz/FuzzFile.h"

using namespace ISnd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 16)) return 0;
    std::u16string path = FuzzWriteFile("presets.ini", data + 1, size - 1);
    LogQueue* quiet = LogQueueCreate(0);
    SndLoadCategories(path.c_str());
    for (float scale : {0.0f, 0.37f, 1.0f}) {
        s_snd.voiceScale = scale;
        CategoriesUpdateMax();
    }
    if (data[0] & 1) SndLoadEnvironments(path.c_str());
    for (unsigned i = 0; i < s_snd.env.environments.Count(); ++i)
        SndEnvironmentClamp(&s_snd.env.environments[i]);
    SndShutdown();
    LogQueueDestroy(quiet);
    return 0;
}
