/*
 * Puts a file name after the folder part of the running program's own path.
 */
#include "Support/BuildFolder.h"

#include <unistd.h>

std::string BuildFolderFile(const char* name) {
    char path[4096];
    ssize_t bytes = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string program(path, bytes > 0 ? (size_t)bytes : 0);
    // When readlink fails, program is empty and npos + 1 wraps to 0, so the bare name is returned.
    return program.substr(0, program.rfind('/') + 1) + name;
}
