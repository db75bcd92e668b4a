// Back-end command records built by hand, for what the core does not write yet or writes only in passing.
#pragma once
#include <bit>
#include <cstdint>
#include <vector>

#include "Engine/Gr/GrDdi.h"

// A command record built word by word; the byte count follows its length.
struct DdiTestRecord {
    std::vector<uint8_t> bytes;

    explicit DdiTestRecord(unsigned cmd) {
        Word(0);
        Word(cmd);
    }
    DdiTestRecord& Word(uint32_t value) {
        size_t at = bytes.size();
        bytes.resize(at + 4);
        WriteLe32(&bytes[at], value);
        WriteLe32(&bytes[0], (uint32_t)bytes.size());
        return *this;
    }
    DdiTestRecord& Words(unsigned count, uint32_t value) {
        for (unsigned i = 0; i < count; ++i)
            Word(value);
        return *this;
    }
    DdiTestRecord& Float(float value) { return Word(std::bit_cast<uint32_t>(value)); }
    DdiTestRecord& Address(const void* address) {
        Word(0);
        Word(0);
        WriteLe64(&bytes[bytes.size() - 8], (uint64_t)(uintptr_t)address);
        return *this;
    }
};
