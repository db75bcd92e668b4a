// The input queue's records as the input-method tests read them back.
#pragma once
#include <gtest/gtest.h>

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

// A record's size as its own words give it.
inline unsigned RecordBytes(const OsInputEvent& event) {
    switch (event.type) {
    case IME_INPUT_CANDIDATES_CHANGED:
    case IME_INPUT_CANDIDATES_OPENED: return IME_CANDIDATE_RECORD_BYTES;
    case IME_INPUT_READING: return (IME_READING_HEADER_WORDS + ImeRecordWord(event.payload, 1)) * 4;
    case IME_INPUT_COMPOSITION:
        return IME_RECORD_HEADER_WORDS * 4 + ImeRecordWord(event.payload, 6) + ImeRecordWord(event.payload, 7);
    default: ADD_FAILURE() << "a payload with record type " << event.type; return 0;
    }
}

// Empties the queue.
inline std::vector<Got> Drain() {
    std::vector<Got> got;
    OsInputEvent event = {};
    while (OsInputQueueGet(&event)) {
        Got one{event, {}};
        if (event.payload) {
            const uint8_t* bytes = (const uint8_t*)event.payload;
            unsigned recordBytes = RecordBytes(event);
            EXPECT_LE(recordBytes, MemSize(event.payload)) << "the record runs past its block";
            one.payload.assign(bytes, bytes + recordBytes);
            MemFree(event.payload);
        }
        got.push_back(one);
        event = {};
    }
    return got;
}
