// Effects files: key records of layers, binary entries, colour and path textures.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "Engine/Model/ModelFixtureChunks.h"

// One layer of a layered effect record, in the file's codes.
struct AmetLayer {
    // AmetFile writes each of these five fields as a separate array, in this order.
    uint32_t op = 0, type = 2, index = 0, flags = 0;
    int32_t transform = 0;
};
// A binary effect entry: replacement material path, textures (type, index), constants (name, kind, value).
struct AmetEntry {
    // Empty leaves the entry's path offset at zero instead of pointing at an empty string.
    std::u16string material;
    std::vector<std::pair<uint32_t, uint32_t>> textures;
    std::vector<std::array<uint32_t, 3>> constants;
};
// The key value and the layer record go into separate tables of the file, matched by position, so
// duplicate keys are kept as they come.
struct AmetKey {
    uint32_t key;
    uint32_t flags = 0;
    std::vector<AmetLayer> layers = {AmetLayer{}};
    // May be shorter than the material list, since AmetFile fills the gap with empty entries;
    // extra entries are dropped.
    std::vector<AmetEntry> entries = {}; // one per material key
};
// The binary part: material keys, constant names and values.
struct AmetBinary {
    std::vector<std::u16string> materials;
    std::vector<std::string> names;
    std::vector<std::array<float, 4>> values;
};

// An effects file with path textures; offsets are self-relative, as the file stores them.
inline FixtureBytes AmetFile(const std::vector<AmetKey>& keys, const std::vector<uint32_t>& colors = {},
                             const std::vector<std::u16string>& textures = {}, const AmetBinary& binary = {}) {
    // The fixed header is zeroed first and patched as each section is appended, so a word that no
    // step patches stays zero.
    FixtureBytes out(0x4C, 0);
    FixturePatch32(&out, 0, 0x54454D41);
    FixturePatch32(&out, 4, 1);
    // Stores the distance from the field to the current end, so call it right before appending the
    // target. The first call, for field 0x14 with 0x4C bytes written, stores 0x38.
    auto pointHere = [&out](size_t field) { FixturePatch32(&out, field, (uint32_t)(out.size() - field)); };
    FixturePatch32(&out, 0x10, (uint32_t)keys.size());
    pointHere(0x14);
    for (const AmetKey& key : keys)
        FixturePut32(&out, key.key);
    pointHere(0x1C);
    size_t records = out.size();
    // Reserves one offset per key; the records vary in size, so their places are known only as
    // they are appended.
    out.resize(out.size() + 4 * keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        pointHere(records + 4 * k);
        size_t record = out.size();
        FixturePut32(&out, keys[k].flags);
        FixturePut32(&out, (uint32_t)keys[k].layers.size());
        // Room for five offsets, which makes the record head 28 bytes.
        out.resize(out.size() + 20);
        // Layers are stored as five parallel arrays. With two layers each array takes 8 bytes, so
        // the first offset is 20 and the second, one field further on, is 24.
        for (unsigned a = 0; a < 5; ++a) {
            pointHere(record + 8 + 4 * a);
            for (const AmetLayer& layer : keys[k].layers) {
                const uint32_t words[5] = {layer.op, layer.type, layer.index, layer.flags, (uint32_t)layer.transform};
                FixturePut32(&out, words[a]);
            }
        }
    }
    FixturePatch32(&out, 0x34, (uint32_t)textures.size());
    pointHere(0x38);
    size_t refs = out.size();
    out.resize(out.size() + 4 * textures.size());
    for (size_t t = 0; t < textures.size(); ++t) {
        pointHere(refs + 4 * t);
        // The added terminator is part of the stored path. Nothing is padded afterwards, so later
        // words may start at unaligned positions.
        for (char16_t c : textures[t] + u'\0')
            FixturePut16(&out, c);
    }
    FixturePatch32(&out, 0x3C, (uint32_t)colors.size());
    pointHere(0x40);
    for (uint32_t color : colors)
        FixturePut32(&out, color);
    auto putPath = [&out](const std::u16string& path) {
        for (char16_t c : path + u'\0')
            FixturePut16(&out, c);
    };
    FixturePatch32(&out, 0x20, (uint32_t)binary.materials.size());
    pointHere(0x24);
    size_t materialKeys = out.size();
    out.resize(out.size() + 4 * binary.materials.size());
    for (size_t m = 0; m < binary.materials.size(); ++m) {
        pointHere(materialKeys + 4 * m);
        putPath(binary.materials[m]);
    }
    pointHere(0x30);
    size_t names = out.size();
    out.resize(out.size() + 4 * binary.names.size());
    for (size_t n = 0; n < binary.names.size(); ++n) {
        pointHere(names + 4 * n);
        out.insert(out.end(), binary.names[n].begin(), binary.names[n].end());
        out.push_back(0);
    }
    pointHere(0x48);
    for (const auto& value : binary.values)
        for (float f : value)
            FixturePutF32(&out, f);
    pointHere(0x28);
    size_t blocks = out.size();
    out.resize(out.size() + 4 * keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        pointHere(blocks + 4 * k);
        size_t block = out.size();
        // One 32-byte entry per material, reserved together so that a reader can index them; their
        // variable data follows the whole block.
        out.resize(out.size() + 32 * binary.materials.size());
        for (size_t m = 0; m < binary.materials.size(); ++m) {
            size_t entry = block + 32 * m;
            const AmetEntry none;
            // A key with fewer entries than materials still fills its block, using the empty entry
            // for the rest.
            const AmetEntry& e = m < keys[k].entries.size() ? keys[k].entries[m] : none;
            if (!e.material.empty()) {
                pointHere(entry);
                putPath(e.material);
            }
            FixturePatch32(&out, entry + 4, (uint32_t)e.textures.size());
            // Types first, then indices, each behind its own offset. With no textures both offsets
            // still point at the current end and the count is zero.
            for (unsigned half = 0; half < 2; ++half) {
                pointHere(entry + 8 + 4 * half);
                for (const auto& texture : e.textures)
                    FixturePut32(&out, half ? texture.second : texture.first);
            }
            FixturePatch32(&out, entry + 16, (uint32_t)e.constants.size());
            for (unsigned part = 0; part < 3; ++part) {
                pointHere(entry + 20 + 4 * part);
                for (const auto& constant : e.constants)
                    FixturePut32(&out, constant[part]);
            }
        }
    }
    return out;
}
