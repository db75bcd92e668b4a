// A bounds-checked cursor over chunk bytes for the chunk readers: a read past the end gives zeros and marks the
// reader failed, so a reader checks once after a record instead of before every field.
#pragma once
#include <bit>
#include <cstdint>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/MapLocal.h"

struct MsReader {
    const uint8_t* at;
    const uint8_t* end;
    bool failed = false;

    MsReader(const void* data, unsigned bytes) : at((const uint8_t*)data), end((const uint8_t*)data + bytes) {}
    MsReader(const uint8_t* from, const uint8_t* to) : at(from), end(to) {}

    uint64_t Left() const { return (uint64_t)(end - at); }
    // The next bytes, or null (and failed) when fewer are left.
    const uint8_t* Take(uint64_t bytes) {
        if (failed || bytes > Left()) {
            failed = true;
            return nullptr;
        }
        const uint8_t* taken = at;
        at += bytes;
        return taken;
    }
    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? *p : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return p ? ReadLe16(p) : 0;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? ReadLe32(p) : 0;
    }
    float F32() { return std::bit_cast<float>(U32()); }
    // A section header of the stage with this tag; the body's length where the stage writes one.
    bool Tag(unsigned stage, unsigned tag, unsigned* length = nullptr) {
        if (!failed && !MsChunkReadTag(stage, &at, end, tag, length)) failed = true;
        return !failed;
    }
    // A bloated-stage section with this tag: the reader of its body; this reader moves past it.
    MsReader Section(unsigned tag) {
        unsigned length = 0;
        if (!Tag(MAP_STAGE_BLOATED, tag, &length)) return MsReader(end, end).Failed();
        MsReader body(at, at + length);
        at += length;
        return body;
    }
    MsReader Failed() {
        failed = true;
        return *this;
    }
};
