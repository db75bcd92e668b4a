// Reading strings and compositions: whatever an input method keeps in its private block, returns from its
// reading function or reports of its composition strings, the layer reads only inside what it was given and
// queues records that hold what their words say.
// Input: u8 mode, then by mode:
//   0-5  reading from the private block of one of six input methods: u16 offset of the block's pointer, u16
//        offset of the second pointer (both point into the block), the block
//   6    reading function: i32 characters needed, i32 characters given, i32 error index, the characters
//   7-9  composition in Japanese, Korean or traditional Chinese: five i32 sizes claimed for the result, the
//        composition, the cursor, the clauses and the attributes, then the bytes served for each
#include <cstdint>
#include <cstring>
#include <vector>

#include "ImeFuzz.h"

namespace {

struct Identity {
    uint32_t layout;
    const char* file;
    uint32_t versionMs;
    uint32_t versionLs;
    unsigned pointerAt;
    unsigned secondAt; // 0: none
};

const Identity kIdentities[] = {
    {0xE0080404, "TINTLGNT.IME", 0x00050001, 7, 4, 24}, {0xE0080404, "TINTLGNT.IME", 0x00050000, 0, 12, 32},
    {0xE0080404, "TINTLGNT.IME", 0x00040002, 0, 24, 0}, {0xE0040804, "MSSCIPYA.IME", 0x00040001, 1, 28, 0},
    {0xE0040804, "MSSCIPYA.IME", 0x00040001, 2, 32, 0}, {0xE0040804, "MSSCIPYA.IME", 0x00050003, 0, 4, 24},
};

int32_t Int(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

std::vector<uint8_t> s_served;
int32_t s_claimed[5];

uint32_t ReadingProc(HIMC, uint32_t chars, char16_t* buffer, int32_t* errorIndex, bool* vertical, uint32_t* maxChars) {
    *errorIndex = s_claimed[2];
    *vertical = s_claimed[0] & 1;
    *maxChars = 8;
    if (!buffer) return (uint32_t)s_claimed[0];
    unsigned given = (unsigned)s_served.size() / 2;
    memcpy(buffer, s_served.data(), 2 * (given < chars ? given : chars));
    return (uint32_t)s_claimed[1];
}

int32_t CompositionProc(HIMC, uint32_t index, void* buffer, uint32_t bytes) {
    unsigned which;
    switch (index) {
    case GCS_RESULTSTR: which = 0; break;
    case GCS_COMPSTR: which = 1; break;
    case GCS_CURSORPOS: return s_claimed[2];
    case GCS_COMPCLAUSE: which = 3; break;
    case GCS_COMPATTR: which = 4; break;
    default: return -1;
    }
    if (buffer) memcpy(buffer, s_served.data(), s_served.size() < bytes ? s_served.size() : bytes);
    return s_claimed[which];
}

void Reading(const Identity& identity, const uint8_t* data, size_t size) {
    if (size < 4) return;
    unsigned first = data[0] | data[1] << 8;
    unsigned second = data[2] | data[3] << 8;
    std::vector<uint8_t> bytes(data + 4, data + size);
    if (bytes.size() < identity.pointerAt + sizeof(void*)) bytes.resize(identity.pointerAt + sizeof(void*));
    ImeFuzzStart(identity.layout, identity.file, identity.versionMs, identity.versionLs);
    uint8_t* block = ImmTestSetPrivate(bytes.data(), (unsigned)bytes.size());
    // Pointers the input method would hold; only places inside the block are given here.
    uint8_t* target = block + first % bytes.size();
    memcpy(block + identity.pointerAt, &target, sizeof target);
    uint8_t* secondSlot = target + identity.secondAt;
    if (identity.secondAt && secondSlot + sizeof(void*) <= block + bytes.size()) {
        uint8_t* secondTarget = block + second % bytes.size();
        memcpy(secondSlot, &secondTarget, sizeof secondTarget);
    }
    ImeFuzzPost(WM_IME_NOTIFY, IMN_PRIVATE, 16);
    ImeFuzzStop();
}

void ReadingFunction(const uint8_t* data, size_t size) {
    if (size < 12) return;
    for (unsigned i = 0; i < 3; ++i)
        s_claimed[i] = Int(data + 4 * i);
    s_served.assign(data + 12, data + size);
    ImeFuzzStart(0xE0080404, "other.ime", 0x00060000, 0, ReadingProc);
    ImeFuzzPost(WM_IME_NOTIFY, IMN_PRIVATE, 16);
    ImeFuzzStop();
}

void Composition(uint32_t layout, const uint8_t* data, size_t size) {
    if (size < 20) return;
    for (unsigned i = 0; i < 5; ++i)
        s_claimed[i] = Int(data + 4 * i);
    s_served.assign(data + 20, data + size);
    ImeFuzzStart(layout, "fuzz.ime", 0, 0);
    ImeSetText(u"ab", 2);
    ImeSetSelection(1, 1, 1);
    IIme::Get()->imm.getCompositionString = CompositionProc;
    ImeFuzzPost(WM_IME_COMPOSITION, 0, GCS_RESULTSTR | GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS);
    ImeFuzzPost(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    ImeFuzzPost(WM_IME_ENDCOMPOSITION, 0, 0);
    ImeFuzzStop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 14)) return 0;
    unsigned mode = data[0] % 10;
    if (mode < 6)
        Reading(kIdentities[mode], data + 1, size - 1);
    else if (mode == 6)
        ReadingFunction(data + 1, size - 1);
    else
        Composition(mode == 7 ? 0xE0010411 : mode == 8 ? 0xE0010412 : 0xE0080404, data + 1, size - 1);
    return 0;
}
