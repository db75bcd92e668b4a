// A tiny program that runs the self-patch start-up step. It appends "<file name> <result><arguments>" to the
// file that PATCH_PROBE_REPORT names; with the first argument "hold" and a result of 1 it then keeps its
// executable busy until its standard input closes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Os/OsPatch.h"

int main(int argc, char** argv) {
    unsigned result = OsPatchCheck();
    const char* name = strrchr(argv[0], '/');
    std::string line = std::string(name ? name + 1 : argv[0]) + " " + std::to_string(result);
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    line += "\n";
    const char* report = getenv("PATCH_PROBE_REPORT");
    int file = report ? open(report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    if (file < 0 || write(file, line.data(), line.size()) != (ssize_t)line.size()) return 2;
    close(file);
    if (result && argc > 1 && !strcmp(argv[1], "hold")) {
        char byte;
        while (read(0, &byte, 1) > 0) {
        }
    }
    return 0;
}
