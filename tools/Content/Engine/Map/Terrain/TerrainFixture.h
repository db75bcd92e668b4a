// A terrain chunk in its Stripped form, written field by field from a height function: heights quantised to
// multiples of 16 (which the height codec's integer transform carries exactly) and coded with a DC range and a
// canonical Huffman code per chunk, bit-packed tile lists, variations, shadow codes and the shiny parameters; and
// a Stripped client map file that holds it.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

struct TerrainFixture {
    TrnDims dims = {64, 64};
    std::function<float(unsigned x, unsigned y)> height = [](unsigned, unsigned) { return 0.0f; };
    std::function<uint8_t(unsigned x, unsigned y)> tileId = [](unsigned, unsigned) { return (uint8_t)0; };
    unsigned radiusChunks = 4;
    uint8_t elevation = 254;
    uint16_t baseColor = 0x1234;
    uint8_t ambient = 70;
    uint8_t diffuse = 90;
    std::vector<uint8_t> tileTypes = {0};
    std::vector<uint8_t> tileFlags = {0};
    // One 9248-byte bitmap per chunk in row-major chunk order; empty: no shadow section.
    std::vector<std::vector<uint8_t>> shadows;
    bool shiny = false;

    // The heights the chunk carries, row-major.
    std::vector<float> Heights() const;
    // The map rectangle that matches dims: x0, y0, x1, y1.
    void Rect(float rect[4]) const;
    MapBytes Stripped() const;
    // A Stripped client map with the Header, Map Parameters for Rect and the terrain chunk.
    MapBytes MapFile() const;
    // A bloat state whose map parameters have Rect.
    MapBloatState BloatState() const;
    // The Stripped chunk expanded by the product's expansion; empty when it refuses.
    MapBytes Bloated() const;
};

// Bits most significant first, as the terrain's readers take them.
class TerrainBitWriter {
public:
    void Put(unsigned bits, uint32_t value);
    void Align();
    std::vector<uint8_t> bytes;

private:
    unsigned m_used = 0; // bits of the last byte
};

// A packed byte list: count, width, values.
std::vector<uint8_t> TerrainPackList(const std::vector<uint8_t>& values, unsigned width);
