// Environment chunks: whatever the bytes, the import answers an environment or null, never the end of the program.
#include <cstddef>
#include <cstdint>

#include "Engine/Map/Env/Env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const char16_t s_names[] = u"cloud.dds\0sky.dds\0water.dds\0";
    const float rect[4] = {0, 0, 6144, 6144};
    if (Environment* env = EnvImport(rect, (unsigned)size, data, s_names, nullptr, nullptr)) {
        EnvUpdate(env, nullptr, 0.1f, {3000, 3000, 0}, {1, 0, 0});
        EnvDestroy(env);
    }
    return 0;
}
