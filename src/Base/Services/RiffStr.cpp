#include "Base/Services/Riff.h"

const char* StrReadNextA(const uint8_t** cursor, const uint8_t* end) {
    for (const uint8_t* ptr = *cursor; ptr < end; ++ptr) {
        if (*ptr) continue;
        const char* text = (const char*)*cursor;
        *cursor = ptr + 1;
        return text;
    }
    return nullptr;
}

// Units are read byte by byte: strings inside chunk data need not be aligned.
const char16_t* StrReadNext(const uint8_t** cursor, const uint8_t* end) {
    for (const uint8_t* ptr = *cursor; end - ptr >= 2; ptr += 2) {
        if (ptr[0] || ptr[1]) continue;
        const char16_t* text = (const char16_t*)*cursor;
        *cursor = ptr + 2;
        return text;
    }
    return nullptr;
}
