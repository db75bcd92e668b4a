/*
 * Reads program data in place and gives it an identity by content, through a hash and a full
 * comparison that cover the same words. From the same data it builds the constant map, resolving
 * names to ids. Vertex shader keys get their own pair of hash and comparison, and a step that
 * makes a key one degree simpler when the full one cannot be used.
 */
#include <algorithm>
#include <cstring>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/ShaderGen.h"
#include "Engine/Gr/ShaderProgram.h"
#include "Engine/Gr/ShaderStage.h"

// Word 3 sits at byte 12, so an offset of 20 stored there leads to byte 32.
const uint8_t* ShaderProgramField(const uint8_t* data, unsigned word) {
    return data + 4 * word + (int32_t)ReadLe32(data + 4 * word);
}

const char* ShaderProgramConstantName(const uint8_t* data, unsigned index) {
    const uint8_t* entry = ShaderProgramField(data, 6) + 4 * index;
    return (const char*)(entry + (int32_t)ReadLe32(entry));
}

unsigned ShaderProgramTokenCount(const uint8_t* data) {
    return ReadLe32(data + 8);
}

unsigned ShaderProgramConstantCount(const uint8_t* data) {
    return ReadLe32(data + 16);
}

uint32_t ShaderHashBytes(uint32_t hash, const void* bytes, size_t count) {
    const uint8_t* at = (const uint8_t*)bytes;
    for (size_t i = 0; i < count; ++i)
        hash += HASH_BYTE_TABLE[hash >> 24] ^ HASH_BYTE_TABLE[at[i]] ^ (hash >> 6);
    return hash;
}

// Leaves out the offsets, so equal programs that are laid out differently hash alike. The
// terminator of each name is hashed too, which keeps the names "ab", "c" apart from "a", "bc".
uint32_t ShaderProgramHash(const uint8_t* data) {
    uint32_t hash = SHADER_HASH_SEED;
    hash = ShaderHashBytes(hash, ShaderProgramField(data, 3), 4 * ShaderProgramTokenCount(data));
    hash = ShaderHashBytes(hash, ShaderProgramField(data, 5), 4 * ShaderProgramConstantCount(data));
    for (unsigned i = 0; i < ShaderProgramConstantCount(data); ++i) {
        const char* name = ShaderProgramConstantName(data, i);
        hash = ShaderHashBytes(hash, name, strlen(name) + 1);
    }
    return hash;
}

bool ShaderProgramSame(const uint8_t* a, const uint8_t* b) {
    unsigned tokens = ShaderProgramTokenCount(a), constants = ShaderProgramConstantCount(a);
    // The counts have to match first, since the comparisons below read b with lengths taken from
    // a.
    if (tokens != ShaderProgramTokenCount(b) || constants != ShaderProgramConstantCount(b)) return false;
    if (memcmp(ShaderProgramField(a, 3), ShaderProgramField(b, 3), 4 * tokens) ||
        memcmp(ShaderProgramField(a, 5), ShaderProgramField(b, 5), 4 * constants))
        return false;
    for (unsigned i = 0; i < constants; ++i)
        if (strcmp(ShaderProgramConstantName(a, i), ShaderProgramConstantName(b, i))) return false;
    return true;
}

void ShaderProgramBuildMap(const uint8_t* data, TArray<uint32_t>* map,
                           unsigned (*registerConstant)(const char* name, unsigned registers)) {
    const uint8_t* words = ShaderProgramField(data, 5);
    unsigned count = ShaderProgramConstantCount(data);
    for (unsigned i = 0; i < count; ++i) {
        uint32_t word = ReadLe32(words + 4 * i);
        const char* name = ShaderProgramConstantName(data, i);
        unsigned id = ShaderFindConstant(name);
        // Material constants are numbered after the built-in ids: number 2 becomes
        // SHADER_CONSTANTS + 2.
        if (id == SHADER_CONSTANTS) id += registerConstant(name, word >> 16);
        map->Add(id);
        map->Add(word);
    }
    if (count >= 2) {
        // On a little-endian machine the id is the low half of each 64-bit pair, so this orders by
        // id and the register word moves along. The sort begins at the map's first word, so the
        // map has to arrive empty.
        auto* pairs = (uint64_t*)map->Ptr();
        std::stable_sort(pairs, pairs + count, [](uint64_t a, uint64_t b) { return (uint32_t)a < (uint32_t)b; });
    }
}

uint32_t ShaderVsKeyHash(const ShaderVsKey& key) {
    // XOR ignores order: the words 1, 2 and 2, 1 both contribute 3, so equality is for
    // ShaderVsKeySame to decide.
    uint32_t hash = (uint32_t)key.programId ^ key.keyFlags ^ key.fvf;
    for (unsigned i = 0; i < key.texGenCount; ++i)
        hash ^= key.texGen[i];
    return hash;
}

bool ShaderVsKeySame(const ShaderVsKey& a, const ShaderVsKey& b) {
    return a.keyFlags == b.keyFlags && a.fvf == b.fvf && a.programId == b.programId && a.texGenCount == b.texGenCount &&
           !memcmp(a.texGen, b.texGen, a.texGenCount * sizeof a.texGen[0]);
}

// From two directional lights, one point light and depth haze, four calls return true: 2+0, 1+0,
// 0+0 lights, then no haze. The fifth leaves the key alone.
bool ShaderVsKeyReduce(uint32_t* keyFlags) {
    uint32_t key = *keyFlags;
    unsigned dir = VsKeyDirLights(key), point = VsKeyPointLights(key);
    if (point)
        *keyFlags = VsKeyWithLights(key, dir, point - 1);
    else if (dir)
        *keyFlags = VsKeyWithLights(key, dir - 1, 0);
    else if ((key & VS_KEY_HAZE_MODE) >> 6 != VS_HAZE_NONE)
        *keyFlags = (key & ~VS_KEY_HAZE_MODE) | VS_HAZE_NONE << 6;
    else
        return false;
    return true;
}
