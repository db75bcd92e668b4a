// The zones object's life and the map's calls on it.
#include "Base/Rtl/Error.h"
#include "Engine/Map/Zones/ZonesLocal.h"

// Written by the map's preference code; each zones object keeps the value it was created with.
static unsigned s_detailScale = 1;

void ZnSetDetailScale(unsigned scale) {
    s_detailScale = 1;
    if (scale >= 1) s_detailScale = scale;
}

CZones* ZnNew(const float rect[4], uint32_t mapFlags, bool index) {
    CZones* zones = new CZones();
    zones->detailScale = s_detailScale;
    ZnDefTableInit(&zones->defs);
    ZnModelTableInit(&zones->models);
    zones->grid.mapFlags = mapFlags;
    ZnSetInit(&zones->set, rect, index);
    ZnGridInit(zones, rect);
    return zones;
}

CZones* ZnCreate(const float rect[4], uint32_t mapFlags) {
    return ZnNew(rect, mapFlags, true);
}

void ZnDestroy(CZones* zones) {
    ASSERT(zones);
    ZnGridDestroy(zones);
    ZnSetDestroy(&zones->set, &zones->defs);
    ZnModelTableDestroy(&zones->models);
    ZnDefTableDestroy(&zones->defs);
    delete zones;
}

void ZnSetTerrain(CZones* zones, void* terrain) {
    zones->set.terrain = terrain;
}

void ZnSetEnvironment(CZones* zones, void* environment) {
    zones->set.environment = environment;
}

void ZnEnable(CZones* zones, bool on) {
    zones->grid.disabled = !on;
}
