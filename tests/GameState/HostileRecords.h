// Random records, well framed, for a game-state module's server messages (the loopback peer's hostile values), and
// the Error lines that refusals log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/Peer/PeerHostile.h"
#include "Support/LogCapture.h"

// The Error lines logged since the capture was last read, as "2:text".
inline std::vector<std::string> ErrorLines(CLogCapture& log) {
    std::vector<std::string> lines;
    for (const std::u16string& line : log.Lines())
        if (line[0] == u'2') lines.emplace_back(line.begin(), line.end());
    return lines;
}
