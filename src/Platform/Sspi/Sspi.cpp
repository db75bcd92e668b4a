/*
 * Implements a security context that refuses each operation and keeps its package name and side
 * only for the log. Step and the queries empty their output before returning an error, so no
 * earlier token, name or key stays in the caller's array.
 */
#include "Platform/Sspi/Sspi.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

CSspi::CSspi(const char* packageName, bool isClient) : m_client(isClient) {
    // The extra character is the terminator.
    unsigned chars = StrLenA(packageName) + 1;
    m_package = (char*)ALLOC(chars);
    StrCopyA(m_package, packageName, chars);
}

CSspi::~CSspi() {
    MemFree(m_package);
}

unsigned CSspi::SetCredentials(const char*, unsigned, const char*, unsigned, const char*, unsigned) {
    LogMsgA(LOG_TYPE_DEBUG, "Sspi: no %s credentials for the %s on this system", m_package,
            m_client ? "client" : "server");
    return SSPI_ERROR_FAILED;
}

unsigned CSspi::SetDefaultCredentials() {
    return SetCredentials(nullptr, 0, nullptr, 0, nullptr, 0);
}

unsigned CSspi::Step(const uint8_t*, unsigned, TArray<uint8_t>* output, bool* done) {
    output->SetCount(0);
    *done = false;
    return SSPI_ERROR_FAILED;
}

unsigned CSspi::QueryNames(TArray<char>* text) {
    text->SetCount(0);
    return SSPI_ERROR_FAILED;
}

unsigned CSspi::QuerySessionKey(TArray<uint8_t>* bytes) {
    bytes->SetCount(0);
    return SSPI_ERROR_NO_KEY;
}

CSspi* SspiCreate(const char* packageName, bool isClient) {
    // The object is built in a block from ALLOC, so it must go through SspiDestroy, which runs the
    // destructor and then MemFree; a plain delete would not match.
    return new (ALLOC(sizeof(CSspi))) CSspi(packageName, isClient);
}

void SspiDestroy(CSspi* sspi) {
    if (!sspi) return;
    sspi->~CSspi();
    MemFree(sspi);
}
