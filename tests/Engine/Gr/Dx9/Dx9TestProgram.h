// Program data as material binaries carry it: {tag, size after 8 bytes, token count, tokens, constant count,
// constant words, name table}, each offset relative to its own field.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Dx9TestConstant {
    uint32_t word; // first register, count << 16
    std::string name;
};

inline void Dx9TestPut(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    memcpy(&bytes[at], &value, 4);
}

inline std::vector<uint8_t> Dx9TestProgram(const std::vector<uint32_t>& tokens,
                                           const std::vector<Dx9TestConstant>& constants = {}) {
    std::vector<uint8_t> bytes(28);
    auto append = [&bytes](uint32_t value) {
        size_t at = bytes.size();
        bytes.resize(at + 4);
        Dx9TestPut(bytes, at, value);
    };
    Dx9TestPut(bytes, 0, 0x44414853);
    Dx9TestPut(bytes, 8, (uint32_t)tokens.size());
    Dx9TestPut(bytes, 12, (uint32_t)(bytes.size() - 12));
    for (uint32_t token : tokens)
        append(token);
    Dx9TestPut(bytes, 16, (uint32_t)constants.size());
    Dx9TestPut(bytes, 20, (uint32_t)(bytes.size() - 20));
    for (const Dx9TestConstant& constant : constants)
        append(constant.word);
    Dx9TestPut(bytes, 24, (uint32_t)(bytes.size() - 24));
    size_t table = bytes.size();
    bytes.resize(table + 4 * constants.size());
    for (size_t i = 0; i < constants.size(); ++i) {
        Dx9TestPut(bytes, table + 4 * i, (uint32_t)(bytes.size() - (table + 4 * i)));
        bytes.insert(bytes.end(), constants[i].name.begin(), constants[i].name.end());
        bytes.push_back(0);
    }
    while (bytes.size() % 4)
        bytes.push_back(0);
    Dx9TestPut(bytes, 4, (uint32_t)(bytes.size() - 8));
    return bytes;
}

// A vertex program the stand-in takes: oPos = v0 · c0..c3.
inline std::vector<uint32_t> Dx9TestVertexTokens(uint32_t firstConstant = 0) {
    return {0xFFFE0101, 31, 0x80000000, 0x900F0000, 20, 0xC00F0000, 0x90E40000, 0xA0E40000 | firstConstant, 0xFFFF};
}
inline std::vector<uint32_t> Dx9TestPixelTokens(uint32_t salt = 0) {
    return {0xFFFF0104, 1, 0x800F0800, 0x90E40000 | salt, 0xFFFF};
}
