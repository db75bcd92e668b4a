// The developer display of the visibility grid: hidden blocks darkened on a map image.
// FIXME: the display itself (the map image, its screen quad and the block boxes) needs the terrain's tile colours;
// until they land the map's debug calls stay seams.
#include "Engine/Map/MapVis.h"

uint16_t MapVisDebugRemap(uint16_t color) {
    unsigned r = color >> 11, g = color >> 5 & 0x3F, b = color & 0x1F;
    return (uint16_t)(((g + 4 * r + 2 * b) >> 4) << 11 | ((g + r + b) >> 2) << 5 | (g + 2 * r + 4 * b) >> 4);
}
