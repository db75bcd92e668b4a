// The input queue's records as the input-method tests read them back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Mem.h"

// One translated record with a copy of its payload (the original is freed as a consumer would).
struct Got {
    OsInputEvent event;
    std::vector<uint8_t> payload;

    uint32_t Word(unsigned index) const { return ImeRecordWord(payload.data(), index); }
    std::u16string Text(unsigned byteOffset, unsigned chars) const {
        std::u16string text;
        for (unsigned i = 0; i < chars; ++i)
            text += (char16_t)(payload[byteOffset + 2 * i] | (payload[byteOffset + 2 * i + 1] << 8));
        return text;
    }
};

// Empties the queue.
inline std::vector<Got> Drain() {
    std::vector<Got> got;
    OsInputEvent event = {};
    while (OsInputQueueGet(&event)) {
        Got one{event, {}};
        if (event.payload) {
            const uint8_t* bytes = (const uint8_t*)event.payload;
            one.payload.assign(bytes, bytes + MemSize(event.payload));
            MemFree(event.payload);
        }
        got.push_back(one);
        event = {};
    }
    return got;
}
