// The file-server client: the settings and progress that the rest of the program reads.
#pragma once
#include <cstdint>

constexpr unsigned FILE_CLI_DEFAULT_CLIENT_PORT = 6112;

// Eight dwords, filled by the file client's progress query.
struct FileCliProgress {
    uint32_t received;      // bytes of the file in transfer
    uint32_t expected;      // bytes that file has
    uint32_t downloadIndex; // requests whose data arrived, was present or was given up
    uint32_t skipped;       // requests that finished without a download
    uint32_t bloatIndex;    // requests that finished
    uint32_t indexTotal;    // requests ever created
    uint32_t totalReceived; // file-data bytes since start (low 32 bits)
    uint32_t busy;
};

// The port that the file servers answered on last; the game server connections use it too.
unsigned FileCliGetClientPort();
