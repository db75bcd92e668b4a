// The network client's web requests: HTTP and HTTPS over libcurl, one request per call, run by one worker
// thread. The completion callback runs on the event context that made the request, once per request, from
// that context's message dispatch; never on the worker.
#pragma once
#include <cstdint>

// Pairs with a null or empty value are not sent.
struct GcWebHeader {
    const char* name;
    const char* value;
};

// The body belongs to the request and goes as soon as the callback returns.
struct GcWebResponse {
    uint32_t status; // a non-2xx status is no failure here
    uint32_t bytes;
    const uint8_t* body;
};

enum : unsigned {
    GC_WEB_OK = 0,
    GC_WEB_FAILED_OPEN = 1, // no request could be made
    GC_WEB_FAILED_SEND = 2, // the server could not be reached
    GC_WEB_FAILED = 3,      // a transport or certificate failure after that
};
// response is null unless failure is GC_WEB_OK.
using GcWebProc = void (*)(unsigned failure, const GcWebResponse* response, void* userData);

enum : unsigned {
    GC_WEB_GET = 0,
    GC_WEB_POST = 1,
};

// Both on the event context's thread that will take the completions.
bool GcWebOpen();
// Ends every request without its callback.
void GcWebClose();
// Host and path are UTF-8. The body (MemAlloc'd, may be null) is taken over.
void GcWebRequest(const char* host, bool secure, unsigned method, unsigned port, const char* path, unsigned headerCount,
                  const GcWebHeader* headers, unsigned bodyBytes, void* body, GcWebProc callback, void* userData);
