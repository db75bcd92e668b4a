// A challenge-response security context (client or server) over the system's security package. Linux has no
// directory log-on, so this stand-in refuses: credentials and every step answer SSPI_ERROR_FAILED.
#pragma once
#include <cstdint>
#include <new>

#include "Base/Rtl/Array.h"

enum : unsigned {
    SSPI_OK = 0,
    SSPI_ERROR_DENIED = 11,
    SSPI_ERROR_FAILED = 48,
    SSPI_ERROR_NO_KEY = 51,
};

class CSspi {
public:
    CSspi(const char* packageName, bool isClient);
    virtual ~CSspi();
    CSspi(const CSspi&) = delete;
    CSspi& operator=(const CSspi&) = delete;

    // Absent parts are null with 0 characters.
    virtual unsigned SetCredentials(const char* domain, unsigned domainChars, const char* user, unsigned userChars,
                                    const char* password, unsigned passwordChars);
    virtual unsigned SetDefaultCredentials();
    // One round: the peer's token in, ours out (emptied when there is none).
    virtual unsigned Step(const uint8_t* input, unsigned inputBytes, TArray<uint8_t>* output, bool* done);
    virtual unsigned QueryNames(TArray<char>* text);
    virtual unsigned QuerySessionKey(TArray<uint8_t>* bytes);

private:
    char* m_package;
    bool m_client;
};

CSspi* SspiCreate(const char* packageName, bool isClient);
void SspiDestroy(CSspi* sspi);
