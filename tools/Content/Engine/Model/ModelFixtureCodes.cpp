// The coded parts of packed model chunks, encoded the way the expansion decodes them.
#include <cmath>
#include <cstdlib>

#include "Engine/Model/ModelFixtureChunks.h"

namespace {

// Writes exactly count floats whatever the length of values: missing ones become 0 and surplus
// ones are dropped, so the data always matches the key count.
void PutPadded(FixtureBytes* out, const std::vector<float>& values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        FixturePutF32(out, i < values.size() ? values[i] : 0.0f);
}

// Three floats per key follow the coded times, so two keys with no values given still write six
// zeros.
void PutKeyList(FixtureBytes* out, const std::vector<int32_t>& times, const std::vector<float>& values) {
    FixturePutDeltaDeltaTimes(out, std::vector<uint32_t>(times.begin(), times.end()));
    PutPadded(out, values, 3 * times.size());
}

// Maps -1..1 onto 0..2 * scale, rounded and clamped to top, so a component slightly outside the
// unit range cannot wrap round.
uint16_t Quantise(float value, float scale, uint32_t top) {
    long word = std::lround((value + 1) * scale);
    return (uint16_t)(word < 0 ? 0 : (unsigned long)word > top ? top : word);
}

} // namespace

void FixturePutSignedDelta(FixtureBytes* out, uint16_t previous, uint16_t value) {
    // The difference is taken modulo 65536, so 65535 to 1 is stored as +2.
    auto delta = (int16_t)(uint16_t)(value - previous);
    uint32_t magnitude = (uint32_t)std::abs((int)delta);
    uint8_t sign = delta < 0 ? 0x40 : 0;
    if (magnitude < 0x40) {
        FixturePut8(out, magnitude | sign);
        return;
    }
    // Low 6 bits first, with 0x40 for a negative delta and 0x80 when another byte follows: -100
    // gives 0xE4, 0x01.
    FixturePut8(out, (magnitude & 0x3F) | sign | 0x80);
    if (magnitude < 0x2000) {
        FixturePut8(out, magnitude >> 6);
        return;
    }
    FixturePut8(out, ((magnitude >> 6) & 0x7F) | 0x80);
    FixturePut8(out, magnitude >> 13);
}

void FixturePutDeltaDeltaTimes(FixtureBytes* out, const std::vector<uint32_t>& times) {
    int64_t last1 = 0, last2 = 0;
    for (uint32_t time : times) {
        // The first time is stored as itself, since both predecessors start at 0. Times 0, 100,
        // 200 give differences 0, 100, 0 and the bytes 0x40, 0xE4, 0x01, 0x40. Never decreasing
        // input keeps the magnitude within 32 bits.
        int64_t difference = (int64_t)time - 2 * last1 + last2;
        auto magnitude = (uint32_t)(difference < 0 ? -difference : difference);
        uint32_t rest = magnitude >> 6;
        // Here 0x40 marks a difference that is not negative, the opposite of
        // FixturePutSignedDelta.
        FixturePut8(out, (magnitude & 0x3F) | (difference >= 0 ? 0x40 : 0) | (rest ? 0x80 : 0));
        for (unsigned level = 0; rest && level < 3; ++level) {
            uint32_t more = rest >> 7;
            FixturePut8(out, (rest & 0x7F) | (more ? 0x80 : 0));
            rest = more;
        }
        // 6 + 3 * 7 bits are out by now, so at most 5 remain and the fifth byte needs no
        // continuation bit.
        if (rest) FixturePut8(out, rest);
        last2 = last1;
        last1 = time;
    }
}

uint32_t FixturePackNormal(const float normal[3]) {
    uint32_t w0 = Quantise(normal[0], 65535.0f / 2, 65535);
    // Only the sign of z is kept, in the top bit above 15 bits of y; its size follows from unit
    // length. (0, 0, -1) packs to 0xC0008000.
    uint32_t w1 = Quantise(normal[1], 32767.0f / 2, 32767) | (normal[2] < 0 ? 0x8000 : 0);
    return w0 | w1 << 16;
}

FixtureBytes FixtureBoneKeys(const FixtureBone& bone, const std::vector<uint16_t>& angleWords) {
    FixtureBytes out;
    PutKeyList(&out, bone.times[0], bone.values[0]);
    FixturePutDeltaDeltaTimes(&out, std::vector<uint32_t>(bone.times[1].begin(), bone.times[1].end()));
    // Each of the three angles has its own predecessor, starting at 0: words 10, 20, 30, 12, 20,
    // 25 become 10, 20, 30, 2, 0, -5. The caller must give three words per rotation key, as the
    // count is not checked.
    uint16_t previous[3] = {0, 0, 0};
    for (size_t i = 0; i < angleWords.size(); ++i) {
        FixturePutSignedDelta(&out, previous[i % 3], angleWords[i]);
        previous[i % 3] = angleWords[i];
    }
    PutKeyList(&out, bone.times[2], bone.values[2]);
    return out;
}

FixtureBytes FixtureTexAnimKeys(const FixtureTexAnim& anim) {
    FixtureBytes out;
    for (const auto& times : anim.times)
        PutKeyList(&out, times, {});
    return out;
}

void FixturePackAttributes(FixturePackedGeoset* g, const std::vector<float>& normals, unsigned sets,
                           const std::vector<float>& texCoords) {
    g->normals.clear();
    for (size_t i = 0; i + 2 < normals.size(); i += 3)
        g->normals.push_back(FixturePackNormal(&normals[i]));
    g->texCoordSets = sets;
    // Old streams are dropped, so repeated calls do not accumulate; indices, positions and groups
    // stay untouched.
    g->uRuns.clear(), g->vRuns.clear(), g->uIntegers.clear(), g->vIntegers.clear(), g->fractions.clear();
    // One run per stretch of equal integer parts.
    for (size_t i = 0; i < texCoords.size(); i += 2) {
        for (unsigned axis = 0; axis < 2; ++axis) {
            float value = texCoords[i + axis];
            // Floor keeps the fraction non-negative: -0.25 becomes integer -1 and fraction 0.75,
            // stored as 49151. Integer parts must fit 16 signed bits.
            auto integer = (int16_t)std::floor(value);
            auto& runs = axis ? g->vRuns : g->uRuns;
            auto& integers = axis ? g->vIntegers : g->uIntegers;
            // A run is split at 0xFFFF because its length is a 16-bit word. Runs may cross from
            // one set into the next; u values 0.5, 0.25, 1.5 give runs 2, 1 with integers 0, 1.
            if (!runs.empty() && integers.back() == integer && runs.back() < 0xFFFF)
                ++runs.back();
            else
                runs.push_back(1), integers.push_back(integer);
            g->fractions.push_back((uint16_t)std::lround((value - integer) * 65535.0f));
        }
    }
}

FixtureBytes FixturePackedClothBytes(const FixturePackedCloth& c) {
    FixtureBytes out;
    // The vertex count is derived from this stride, 5 floats with one set, so vertices must hold
    // whole vertices.
    unsigned vertexFloats = 3 + 2 * c.sets;
    auto vertices = (uint16_t)(c.vertices.size() / vertexFloats);
    FixturePut32(&out, (uint32_t)c.groupTable1.size());
    FixturePut32(&out, (uint32_t)c.groupTable2.size());
    FixturePut32(&out, 7); // kept
    FixturePut8(&out, c.flags);
    FixturePutF32(&out, 1.5f); // kept
    FixturePut8(&out, 9);      // kept
    FixturePut8(&out, c.bend);
    FixturePut8(&out, c.sets);
    FixturePut16(&out, vertices);
    FixturePut32(&out, (uint32_t)c.indices.size());
    FixturePut16(&out, c.locked);
    FixturePut8(&out, c.colliders);
    FixturePut16(&out, (uint32_t)c.softLocks.size());
    for (const auto* table : {&c.groupTable1, &c.groupTable2})
        for (uint32_t word : *table)
            FixturePut32(&out, word);
    // This count is not written itself; it follows from the flag and the vertex or locked count in
    // the head.
    size_t words = c.flags & 0x40 ? vertices : c.locked;
    for (size_t i = 0; i < words; ++i)
        FixturePut32(&out, i < c.groupWords.size() ? c.groupWords[i] : 0);
    for (float value : c.vertices)
        FixturePutF32(&out, value);
    for (uint16_t index : c.indices)
        FixturePut16(&out, index);
    // 36 bytes of counting filler per collider, running on from one collider to the next.
    for (unsigned i = 0; i < 36 * c.colliders; ++i)
        FixturePut8(&out, i);
    for (const auto& [vertex, weight] : c.softLocks) {
        FixturePut16(&out, vertex);
        FixturePut8(&out, weight);
    }
    return out;
}

FixtureBytes FixturePackedClothSection(const std::vector<FixturePackedCloth>& cloths) {
    // The cloths are gathered first because their byte length goes in front; it does not include
    // the two head words.
    FixtureBytes data;
    for (const FixturePackedCloth& cloth : cloths)
        FixturePutBytes(&data, FixturePackedClothBytes(cloth));
    FixtureBytes out;
    FixturePut32(&out, (uint32_t)data.size());
    FixturePut32(&out, (uint32_t)cloths.size());
    FixturePutBytes(&out, data);
    return out;
}
