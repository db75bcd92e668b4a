// A whole file's bytes; empty when the file cannot be read. Text files for the profile readers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

// UTF-16 little-endian with its byte-order mark.
inline void WriteUtf16File(const std::string& path, std::u16string_view text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fputc(0xFF, f);
    fputc(0xFE, f);
    for (char16_t ch : text) {
        fputc(ch & 0xFF, f);
        fputc(ch >> 8, f);
    }
    fclose(f);
}
