// What the shader cache reads of programs: the programs of material binaries, read, hashed and
// compared by content, and the key of a generated vertex shader with its fall-back ladder.
#pragma once
#include <cstddef>
#include <cstdint>

#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"

// Program data: word 2 token count, 3 tokens, 4 constant count, 5 constant words, 6 name table; each offset is
// relative to its own field, and may be negative.
const uint8_t* ShaderProgramField(const uint8_t* data, unsigned word);
const char* ShaderProgramConstantName(const uint8_t* data, unsigned index);
unsigned ShaderProgramTokenCount(const uint8_t* data);
unsigned ShaderProgramConstantCount(const uint8_t* data);
uint32_t ShaderProgramHash(const uint8_t* data);
bool ShaderProgramSame(const uint8_t* a, const uint8_t* b);
// The pairs of a program's constants sorted by register: built-in ids by name, other names as material constants
// through registerConstant (name, register count) -> material constant number.
void ShaderProgramBuildMap(const uint8_t* data, TArray<uint32_t>* map,
                           unsigned (*registerConstant)(const char* name, unsigned registers));

// The caches' byte hash, seeded with SHADER_HASH_SEED.
constexpr uint32_t SHADER_HASH_SEED = 844963502;
uint32_t ShaderHashBytes(uint32_t hash, const void* bytes, size_t count);

constexpr unsigned SHADER_TEXGEN_SLOTS = 8;
struct ShaderVsKey {
    uint32_t keyFlags;
    uint32_t fvf;
    int32_t programId; // -1: generated
    uint32_t texGenCount;
    uint32_t texGen[SHADER_TEXGEN_SLOTS];
};
uint32_t ShaderVsKeyHash(const ShaderVsKey& key);
bool ShaderVsKeySame(const ShaderVsKey& a, const ShaderVsKey& b);
// One step down the ladder: a point light fewer, else a directional light fewer, else no haze; false at the end.
bool ShaderVsKeyReduce(uint32_t* keyFlags);
