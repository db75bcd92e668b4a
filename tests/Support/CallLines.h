// The lines of the call log, oldest first.
#pragma once
#include <string>
#include <vector>

#include "Support/CallLog.h"

inline std::vector<std::string> CallLines() {
    std::vector<std::string> lines;
    char line[CALL_LOG_CHARS];
    for (unsigned i = 0; CallLogGet(i, line); ++i)
        lines.emplace_back(line);
    return lines;
}
