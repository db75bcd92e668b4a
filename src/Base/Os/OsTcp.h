// Plain blocking TCP clients for work that must not depend on the executive's sockets: the crash report's mail
// goes out while the program is failing. Each wait looks at a stop flag (null: none) every quarter second.
#pragma once
#include <atomic>

enum : int {
    OS_TCP_REFUSED = -1, // no address of the host accepted, or the stop flag was set
    OS_TCP_NO_SOCKET = -2,
};

// A connected socket to an IPv4 address of host at port, or an OS_TCP_ code.
int OsTcpConnect(const char* host, unsigned port, const std::atomic<bool>* stop);
bool OsTcpSend(int sock, const void* data, unsigned bytes);
// Bytes received (at most bytes); 0 when the connection ended (closed or broken); -1 when the wait failed or
// the stop flag was set.
int OsTcpReceive(int sock, void* buffer, unsigned bytes, const std::atomic<bool>* stop);
void OsTcpClose(int sock);

// Plain threads outside the executive's list, for the same work.
struct OsThread;
OsThread* OsThreadStart(void (*proc)(void* param), void* param); // null when none can be started
void OsThreadJoin(OsThread* thread);
void OsThreadSleep(unsigned ms);
