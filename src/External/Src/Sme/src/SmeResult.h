// The engine reports every failure as a result code; it neither logs nor throws.
#pragma once
#include <cstdint>

typedef int32_t SmeResult;

enum : SmeResult {
    SME_OK = 0,
    SME_ERR_UNSUPPORTED_OBJECT = 2, // not available on this kind of object
    SME_ERR_NO_CHANNEL = 10,        // no channel or voice is free
    SME_ERR_FORMAT_PAIR = 15,       // no conversion between the two formats
    SME_ERR_FILE_BAD = 19,
    SME_ERR_FILE_EOF = 22, // the data ended before the request was met
    SME_ERR_FILE_NOT_FOUND = 23,
    SME_ERR_UNSUPPORTED = 25, // format, unit or request not supported
    SME_ERR_INTERNAL = 33,    // an internal table is exhausted or an object missing
    SME_ERR_INVALID_HANDLE = 36,
    SME_ERR_INVALID_PARAM = 37,
    SME_ERR_MEMORY = 42,
    SME_ERR_NEEDS_SOFTWARE = 49, // the request needs a software-mixed voice
};

// What a wait with a time-out answers when the time ran out.
constexpr uint32_t SME_WAIT_TIMEOUT = 258;
constexpr uint32_t SME_WAIT_INFINITE = 0xFFFFFFFF;
