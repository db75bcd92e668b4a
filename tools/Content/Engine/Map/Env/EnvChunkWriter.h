// Environment chunks written section by section in the stripped form (tag byte, body), for tests and the content
// kit.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Map/Env/EnvLocal.h"

// The chunk's body: every group's default entry neutral, the haze reaching 100 units.
struct EnvChunk {
    // The high half decides the length of group 5 entries in Body: here it is 1, so they keep all
    // 16 bytes.
    uint32_t version = 0x00010010;
    // Entries per group; index 0 of each is the default entry.
    std::vector<std::vector<uint8_t>> tables[ENV_GROUPS];
    std::vector<uint8_t> global = std::vector<uint8_t>(17, 0);
    std::vector<std::vector<uint8_t>> locals;
    std::vector<std::vector<uint8_t>> tags;
    std::vector<uint8_t> polygons; // whole section 12 body, empty for none
    // Body writes section 12 only when this is non-zero, so bytes put into polygons by hand need
    // the count set as well.
    unsigned polygonCount = 0;
    bool tag10 = false;

    EnvChunk() {
        // Entry length in bytes for each group. Body writes the number of entries but not their
        // length, so added entries must keep to these sizes.
        const unsigned bytes[ENV_GROUPS] = {10, 6, 19, 8, 2, 16, 57, 4};
        for (unsigned g = 0; g < ENV_GROUPS; ++g)
            tables[g].push_back(std::vector<uint8_t>(bytes[g], 0));
        // Sets the last two bytes: 8 and 9 in group 0, and the whole two-byte entry in group 4.
        for (auto* e : {&tables[0][0], &tables[4][0]})
            (*e)[e->size() - 2] = (*e)[e->size() - 1] = 0xFF;
        // Four adjacent pairs, so bytes 1 to 8 become 0xFF and the rest of the entry stays 0.
        for (unsigned at : {1, 3, 5, 7})
            tables[5][0][at] = tables[5][0][at + 1] = 0xFF;
        tables[6][0][53] = tables[6][0][54] = tables[6][0][55] = tables[6][0][56] = 0xFF;
        tables[2][0][7] = 100; // hazeFar 100
    }
    static void U16(std::vector<uint8_t>* out, unsigned v) { out->insert(out->end(), {(uint8_t)v, (uint8_t)(v >> 8)}); }
    static void U32(std::vector<uint8_t>* out, uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            out->push_back((uint8_t)(v >> 8 * i));
    }
    // A circle record at (x, y) with its eight indices.
    void Local(int x, int y, unsigned inner, unsigned outer, std::vector<unsigned> indices) {
        std::vector<uint8_t> r;
        // Missing indices become 0, the default entry, and those past the eighth are ignored: {3,
        // 5} gives 3, 5 and six zeros. The record is 32 bytes long.
        for (unsigned i = 0; i < 8; ++i)
            U16(&r, i < indices.size() ? indices[i] : 0);
        U32(&r, (uint32_t)x), U32(&r, (uint32_t)y), U32(&r, inner), U32(&r, outer);
        locals.push_back(r);
    }
    void Tag(unsigned tag, unsigned index, unsigned flags) {
        std::vector<uint8_t> r;
        U16(&r, tag), U16(&r, index);
        r.push_back((uint8_t)flags);
        tags.push_back(r);
    }
    void Polygon(unsigned index, std::vector<Vec2> points) {
        // The point count takes one byte, so a polygon can hold at most 255 points. A triangle
        // takes 1 + 2 + 24 = 27 bytes.
        polygons.push_back((uint8_t)points.size());
        U16(&polygons, index);
        for (const Vec2& p : points)
            for (float f : {p.x, p.y}) {
                uint32_t bits;
                memcpy(&bits, &f, 4);
                U32(&polygons, bits);
            }
        ++polygonCount;
    }
    // Sections follow in ascending tag order and carry no byte length, so a reader can find the
    // next tag only by knowing the size of every entry before it.
    std::vector<uint8_t> Body() const {
        std::vector<uint8_t> out;
        U32(&out, ENV_SIGNATURE), U32(&out, version);
        for (unsigned g = 0; g < ENV_GROUPS; ++g) {
            out.push_back((uint8_t)g);
            U16(&out, (unsigned)tables[g].size());
            // The comparison yields 0 or 1: with a version whose high half is 0, each group 5
            // entry loses its last byte and takes 15 instead of 16.
            for (const auto& e : tables[g])
                out.insert(out.end(), e.begin(), e.end() - (g == 5 && !(version >> 16)));
        }
        out.push_back(8);
        out.insert(out.end(), global.begin(), global.end());
        out.push_back(9);
        U16(&out, (unsigned)locals.size());
        for (const auto& r : locals)
            out.insert(out.end(), r.begin(), r.end());
        // The optional section 10 is just its tag and two zero bytes.
        if (tag10) out.insert(out.end(), {10, 0, 0});
        out.push_back(11);
        U16(&out, (unsigned)tags.size());
        for (const auto& r : tags)
            out.insert(out.end(), r.begin(), r.end());
        if (polygonCount) {
            out.push_back(12);
            U16(&out, polygonCount);
            out.insert(out.end(), polygons.begin(), polygons.end());
        }
        out.push_back(255);
        return out;
    }
};
