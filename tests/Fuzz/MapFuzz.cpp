// Map files: whatever the bytes, a load gives a map or null and an expansion true or false with nothing written,
// never the end of the program; what an expansion writes loads the same way.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/MapLocal.h"

static void Check(bool rule) {
    if (!rule) abort();
}

static void Load(const uint8_t* data, unsigned bytes, MsProgress* progress) {
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"fuzz", bytes, data, progress);
    Check(progress->m_tasks.Count() == 1);
    if (!map) return;
    Check(map->params.right > map->params.left && map->params.bottom > map->params.top);
    MapDataDestroy(map);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20)) return 0;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    Load(data, (unsigned)size, &progress);
    TArray<uint8_t> output;
    bool bloated = MapDataBloat(u"fuzz", (unsigned)size, data, MAP_TYPE_CLIENT, MAP_STAGE_BLOATED, &progress, &output);
    Check(progress.m_tasks.Count() == 1);
    Check(bloated == (output.Count() != 0));
    if (bloated) Load(output.Ptr(), output.Count(), &progress);
    progress.m_tasks.Free();
    return 0;
}
