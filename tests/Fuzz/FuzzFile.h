// The bytes of one fuzz input as a file in a temporary folder that lives as long as the process.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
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

inline HArchive& FuzzArchive() {
    static HArchive s_archive;
    return s_archive;
}

// An empty default archive in the fuzz folder, opened once for the process: the client always has one, and the
// content under test may name files in it.
inline void FuzzOpenDefaultArchive(const char* name) {
    HArchive& archive = FuzzArchive();
    if (archive) return;
    unsigned error = 0;
    archive = FileOpenArchiveFile(FuzzFolder().FileW(name).c_str(), FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) abort();
    FileSetDefaultArchive(archive);
    atexit([] { HandleClose(FuzzArchive()); }); // before the folder goes
}
