/*
 * Converts IPv4 addresses between text and a network-order record, and compares them; parsing
 * builds the address in host order and swaps it only when storing.
 */
#include "Base/Os/Linux/Exe/ExeAddr.h"

#include <arpa/inet.h>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

static bool IsSpace(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

static bool IsDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}

unsigned IoAddrFromString(IoAddress* addr, const char16_t* str, unsigned defaultPort) {
    ASSERT(addr);
    ASSERT(str);
    MemSet(addr, 0, sizeof(*addr));

    while (IsSpace(*str))
        ++str;
    uint32_t host = 0;
    for (unsigned part = 0;; ++part) {
        if (!IsDigit(*str)) return 0;
        const char16_t* end;
        unsigned value = StrToUnsigned(str, &end, 0);
        if (value > 255) return 0;
        // The first number fills the top byte: "10.1" gives 10 << 24 | 1 << 16 = 0x0A010000, which
        // is 10.1.0.0.
        host |= value << (24 - 8 * part);
        str = end;
        if (!*str || IsSpace(*str) || *str == u':') break;
        // Refusing a fifth number keeps the shift count above within 0 to 24.
        if (*str != u'.' || part == 3) return 0;
        ++str;
    }
    if (!host) return 0;

    unsigned port = defaultPort;
    if (*str == u':') {
        ++str;
        if (!IsDigit(*str)) return 0;
        port = StrToUnsigned(str, nullptr, 0);
    }
    // Also refuses a zero defaultPort when the text names no port. Must precede the narrowing
    // cast, which would turn 65536 into 0.
    if (!port || port > 65535) return 0;

    addr->family = IO_ADDR_FAMILY_INET;
    addr->port = htons((uint16_t)port);
    addr->addr = htonl(host);
    return 1;
}

unsigned IoAddrToString(const IoAddress* addr, char16_t* str, unsigned chars, unsigned format) {
    static const char16_t* const s_fmts[] = {u"%S", u"%S:%u"};
    ASSERT(str);
    ASSERT(format < arrsize(s_fmts));
    char dotted[INET_ADDRSTRLEN];
    in_addr inAddr = {addr->addr};
    inet_ntop(AF_INET, &inAddr, dotted, sizeof(dotted));
    // Format 0 leaves the port argument unread.
    return StrPrintf(str, chars, s_fmts[format], dotted, IoAddrGetPort(addr));
}

int IoAddrCompare(const IoAddress* a, const IoAddress* b) {
    if (a->addr != b->addr) return a->addr < b->addr ? -1 : 1;
    return (int)a->port - (int)b->port;
}

bool IoAddrSameHost(const IoAddress* a, const IoAddress* b) {
    return a->addr == b->addr;
}

unsigned IoAddrGetPort(const IoAddress* addr) {
    return ntohs(addr->port);
}

void IoAddrSetPort(unsigned port, IoAddress* addr) {
    addr->port = htons((uint16_t)port);
}
