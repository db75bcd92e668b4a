// Zones, shore, occluder and map-sound chunks: the first byte picks the reader, the rest is the chunk. Whatever the
// bytes, each answers a result or null/false, never the end of the program.
#include <cstdint>

#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Zones/Zones.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20)) return 0;
    static const char16_t s_names[] = u"a.mdl\0b.mdl\0c.mdl\0d.tex\0";
    MapNameList names;
    for (char16_t c : s_names)
        names.Add(c);
    const float rect[4] = {0, 0, 6144, 6144};
    unsigned bytes = (unsigned)size - 1;
    const uint8_t* chunk = data + 1;
    switch (data[0] % 5) {
    case 0: {
        TArray<uint8_t> output;
        if (ZnBloat(rect, 0, bytes, chunk, &output)) {
            if (CZones* zones = ZnImport(rect, 0, output.Count(), output.Ptr(), names.Ptr())) ZnDestroy(zones);
        }
        break;
    }
    case 1:
        if (CZones* zones = ZnImport(rect, 0, bytes, chunk, names.Ptr())) ZnDestroy(zones);
        break;
    case 2:
        if (CShore* shore = ShrImport(rect, bytes, chunk, names.Ptr())) ShrDestroy(shore);
        break;
    case 3:
        if (OccluderSet* set = OccImport(bytes, chunk, &names)) OccDestroy(set);
        break;
    default:
        if (MapSound* sound = MapSoundImport(bytes, chunk, &names)) MapSoundDestroy(sound);
        break;
    }
    return 0;
}
