// Props chunks: whatever the bytes, the expansion answers true or false and the import a props object or null,
// never the end of the program; what an expansion writes imports.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/Props/Props.h"

static void Check(bool rule) {
    if (!rule) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20)) return 0;
    static const char16_t s_names[] = u"rock.mdl\0tree.mdl\0";
    MapNameList names;
    for (char16_t c : s_names)
        names.Add(c);
    const float rect[4] = {0, 0, 6144, 6144};
    if (Props* props = PrImport(rect, (unsigned)size, data, &names, false)) PrDestroy(props);
    TArray<uint8_t> output;
    if (PrBloat((unsigned)size, data, &names, nullptr, &output)) {
        Props* props = PrImport(rect, output.Count(), output.Ptr(), &names, true);
        Check(props != nullptr);
        PrDestroy(props);
    }
    return 0;
}
