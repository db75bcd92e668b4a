// Expanded Path chunks written field by field from small hand-made trapezoid maps: a room, a corridor with one
// corner, two planes joined by a portal and a bridge over a gap. Each plane's query nodes are built here, so that
// a point outside every trapezoid reaches no sink.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "Engine/Map/MapFileWriter.h"

struct PathFixTrapezoid {
    float x0, y0, x1, y1;                         // a rectangle's corners, low-left and high-right
    int above[2] = {-1, -1}, below[2] = {-1, -1}; // trapezoid indexes in the plane
    uint16_t portalLeft = 0xFFFF, portalRight = 0xFFFF;
};

struct PathFixPortal {
    uint16_t first; // in the plane's array G
    uint16_t count;
    uint16_t pairMap;
    uint16_t key;
    uint8_t flags = 0;
};

struct PathFixPlane {
    std::vector<PathFixTrapezoid> trapezoids;
    std::vector<uint32_t> arrayG;
    std::vector<PathFixPortal> portals;
};

struct PathFixCircle {
    float x, y, radius;
};

struct PathFixChunk {
    std::vector<PathFixPlane> planes;
    std::vector<uint16_t> props = {0}; // entry 0 is not read
    uint16_t obstacleWidth = 0, obstacleHeight = 0;
    std::vector<std::vector<PathFixCircle>> cells; // row by row
    uint8_t mismatch = 0;
};

MapBytes PathChunkBytes(const PathFixChunk& chunk);

// Rooms: (0, 0)-(1000, 1000).
PathFixChunk PathFixRoom();
// (0, 0)-(1000, 100) with (900, 100)-(1000, 1000) above its right end.
PathFixChunk PathFixCorridor();
// Plane 0 (0, 0)-(500, 500) and plane 1 (500, 0)-(1000, 500), joined at x = 500; flags on both portals.
PathFixChunk PathFixTwoPlanes(uint8_t flags = 0);
// Plane 0: rooms (0, 0)-(400, 500) and (600, 0)-(1000, 500); plane 1, of prop 7: the bridge between them.
PathFixChunk PathFixBridge();
// A side x side grid of 100-unit cells merged into runs two cells wide; openPercent of the meetings of runs across
// rows are open, chosen by the seed.
PathFixChunk PathFixMaze(unsigned side, unsigned seed, unsigned openPercent);

// A downloaded (Stripped) Path chunk: the start points and the server's checksum of the expanded data.
MapBytes PathStrippedChunk(const std::vector<std::pair<float, float>>& starts, uint32_t serverChecksum);
// A whole Stripped map expanded as a download is: its expanded Path chunk, empty when the expansion fails.
MapBytes PathBloatedChunk(const MapBytes& strippedMap);
