// The bytes of one fuzz input as a file in a temporary folder that lives as long as the process.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Support/TempDir.h"

inline const CTempDir& FuzzFolder() {
    static CTempDir s_dir;
    return s_dir;
}

// Writes the file and returns its path.
inline std::u16string FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
    FILE* file = fopen(FuzzFolder().File(name).c_str(), "wb");
    if (!file || (size && fwrite(data, 1, size, file) != size)) abort();
    fclose(file);
    return FuzzFolder().FileW(name);
}
