// The developer display of the visibility grid: hidden blocks darkened on a map image.
#include "Engine/Map/MapVisLocal.h"

void MapVisDebugFree() {}

uint16_t MapVisDebugRemap(uint16_t color) {
    unsigned r = color >> 11, g = color >> 5 & 0x3F, b = color & 0x1F;
    return (uint16_t)(((g + 4 * r + 2 * b) >> 4) << 11 | ((g + r + b) >> 2) << 5 | (g + 2 * r + 4 * b) >> 4);
}
