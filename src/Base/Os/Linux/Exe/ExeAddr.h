// IPv4 socket addresses of the network layer, their text forms, and host-name lookups answered on the
// "ExeLookup" thread.
#pragma once
#include <cstdint>

// The OS's IPv4 socket address followed by zero padding; port and address are in network byte order.
struct IoAddress {
    uint16_t family; // 2, IPv4
    uint16_t port;
    uint32_t addr;
    uint8_t zero[16];
};
static_assert(sizeof(IoAddress) == 24);

constexpr uint16_t IO_ADDR_FAMILY_INET = 2;

// "a.b.c.d[:port]" after white space; bytes not given stay 0, each number takes 0x and 0 prefixes. Fails (0)
// for 0.0.0.0, a byte above 255 or a port of 0 or above 65535. The record is cleared first.
unsigned IoAddrFromString(IoAddress* addr, const char16_t* str, unsigned defaultPort);
// format 0: "a.b.c.d", 1: "a.b.c.d:port". Returns the characters written.
unsigned IoAddrToString(const IoAddress* addr, char16_t* str, unsigned chars, unsigned format);
// Orders by the stored address word (unsigned, network order), then by the stored port word.
int IoAddrCompare(const IoAddress* a, const IoAddress* b);
bool IoAddrSameHost(const IoAddress* a, const IoAddress* b);
unsigned IoAddrGetPort(const IoAddress* addr); // host order
void IoAddrSetPort(unsigned port, IoAddress* addr);

// Runs on the "ExeLookup" thread, one lookup after another; the records live only during the call, and the
// procedure hands its results to its owner's thread itself. A failed or cancelled lookup gives count 0.
using IoAddrLookupProc = void (*)(void* param, const char16_t* name, unsigned count, const IoAddress* addrs);
// name may end in ":port", which replaces defaultPort unless it is 0. *cancelId is odd.
void IoAddrLookup(unsigned* cancelId, IoAddrLookupProc lookupProc, const char16_t* name, unsigned defaultPort,
                  void* param);
// Cancels every outstanding lookup of the procedure, or only the one with cancelId when it is not 0.
void IoAddrLookupCancel(IoAddrLookupProc lookupProc, unsigned cancelId);
// Ends the lookup thread; lookups still waiting are answered with no addresses.
void IoAddrShutdown(unsigned ms);
