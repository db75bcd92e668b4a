// The engine's sockets: POSIX TCP sockets with a connect that times out and a host look-up on a helper thread
// polled every 10 ms. A socket is a descriptor; -1 is a closed one. The network stream file and the profiler
// use them.
#pragma once
#include <cstdint>

#include "SmeResult.h"

constexpr uint32_t SME_NET_TIMEOUT_MS = 5000;

// A dotted address, or a name looked up within the time-out (52 when it is not; a late answer is dropped). The
// look-up and the connection each wait at most the time-out, and neither past the deadline (a time of
// SmeOsTimeGetMs). The socket blocks, and a receive waits at most the time-out for data (53 after it).
SmeResult SmeNetConnect(const char* host, int port, int* socket, uint32_t deadline);
// 53 when the socket cannot take more without waiting, 51 on other errors.
SmeResult SmeNetSend(int socket, const void* data, uint32_t bytes, uint32_t* sent);
// Waits until all bytes came; a closed connection answers 22 with what came before it.
SmeResult SmeNetReceive(int socket, void* buffer, uint32_t bytes, uint32_t* received);
// One line without its carriage returns, cut at size - 1 characters or where the connection closed,
// zero-terminated. Past the deadline (a time of SmeOsTimeGetMs) between two bytes it gives up with 30, so a
// server that trickles ends too.
SmeResult SmeNetReadLine(int socket, char* buffer, uint32_t size, uint32_t deadline);
// A non-blocking socket listening on the loopback address only, since whoever connects is not asked who they
// are; the sockets it accepts do not block either.
SmeResult SmeNetListen(int port, int* socket);
SmeResult SmeNetAccept(int socket, int* client);
// Wakes a receive that waits on the socket, from another thread.
void SmeNetShutdown(int socket);
SmeResult SmeNetClose(int socket);
