// Character summaries: the blob the authentication server keeps with each character, written as version 6; older
// blobs are converted a version at a time, each step checking that its input holds what it reads.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Mission/Cli/MissionCli.h"

namespace {

// Packs a character summary into a little-endian blob and unpacks it again. The layout is a
// 37-byte header, with the version at 0 and the entry count at 32, followed by the entries.
// Unpacking runs an older blob through the From steps, each writing the next version into a
// scratch buffer, and then reads the fields from the version 6 result. Pack, Unpack and the steps
// share these offsets, so a layout change has to be made in all of them.
constexpr unsigned HEADER_BYTES = 37;
constexpr unsigned V3_ENTRIES_AT = 33;
constexpr unsigned MAX_BYTES = HEADER_BYTES + 5 * MISSION_SUMMARY_ENTRIES;
constexpr uint32_t BIT_V27 = 1u << 14;

// Entry size by version: 4 bytes up to version 5, 5 from version 6.
bool HeaderOk(const uint8_t* in, unsigned bytes, unsigned version, unsigned entryBytes) {
    // The cap on the count comes before the length test and also keeps the fixed buffers and the
    // output arrays in range. Bytes past the last entry are accepted.
    return bytes >= HEADER_BYTES && ReadLe16(in) == version && in[32] <= MISSION_SUMMARY_ENTRIES &&
           bytes >= HEADER_BYTES + entryBytes * in[32];
}

bool From3(const uint8_t* in, unsigned bytes, uint8_t* out, unsigned* outBytes) {
    if (bytes < HEADER_BYTES || ReadLe16(in) != 3 || in[32] > MISSION_SUMMARY_ENTRIES ||
        bytes < V3_ENTRIES_AT + 4u * in[32])
        return false;
    unsigned count = in[32];
    WriteLe16(out, 4);
    MemCopy(out + 2, in + 2, 10);   // V23, V24, V0
    MemCopy(out + 12, in + 16, 16); // V2-V5; the word at 12 is dropped
    // Version 3 has no word of packed bits, so v1 is derived from bits 20 to 23 of v0: 7 or 8
    // gives 2, anything else 1.
    uint32_t kind = (ReadLe32(in + 8) >> 20) & 0xF;
    WriteLe32(out + 28, kind == 7 || kind == 8 ? 2 : 1);
    out[32] = (uint8_t)count;
    WriteLe32(out + 33, 0);
    // Entries move from 33 to 37 to make room for the zero word: three entries take 45 bytes in
    // version 3 and 49 in version 4.
    MemCopy(out + HEADER_BYTES, in + V3_ENTRIES_AT, 4 * count);
    *outBytes = HEADER_BYTES + 4 * count;
    return true;
}

bool From4(const uint8_t* in, unsigned bytes, uint8_t* out, unsigned* outBytes) {
    if (!HeaderOk(in, bytes, 4, 4)) return false;
    *outBytes = HEADER_BYTES + 4 * in[32];
    MemCopy(out, in, *outBytes);
    WriteLe16(out, 5);
    // Bits 0 to 13 keep v1, v22, v25 and v26; v27 becomes 1 whatever the input held there.
    WriteLe32(out + 28, (ReadLe32(in + 28) & 0x3FFF) | BIT_V27);
    return true;
}

bool From5(const uint8_t* in, unsigned bytes, uint8_t* out, unsigned* outBytes) {
    if (!HeaderOk(in, bytes, 5, 4)) return false;
    unsigned count = in[32];
    MemCopy(out, in, HEADER_BYTES);
    WriteLe16(out, 6);
    WriteLe32(out + 28, ReadLe32(in + 28) & 0x7FFF);
    for (unsigned i = 0; i < count; ++i) {
        // Each entry grows by a zero fifth byte, which unpacks as its value, so three entries go
        // from 49 bytes to 52.
        MemCopy(out + HEADER_BYTES + 5 * i, in + HEADER_BYTES + 4 * i, 4);
        out[HEADER_BYTES + 5 * i + 4] = 0;
    }
    *outBytes = HEADER_BYTES + 5 * count;
    return true;
}

} // namespace

void MissionCliCharSummaryPack(const MissionCliCharSummary& s, TArray<uint8_t>* outBytes) {
    ASSERT(s.count <= MISSION_SUMMARY_ENTRIES);
    uint8_t b[MAX_BYTES];
    WriteLe16(b, 6);
    WriteLe16(b + 2, (uint16_t)s.v23);
    WriteLe32(b + 4, s.v24);
    WriteLe32(b + 8, s.v0);
    WriteLe32(b + 12, s.v2);
    WriteLe32(b + 16, s.v3);
    WriteLe32(b + 20, s.v4);
    WriteLe32(b + 24, s.v5);
    // Each field is masked to its width so that it cannot spill into the next: v1 2, v22 3, v25 1,
    // v26 0 and v27 1 give 0x4232.
    WriteLe32(b + 28, (s.v1 & 0xF) | (s.v22 & 0x1F) << 4 | (s.v25 & 1) << 9 | (s.v26 & 0xF) << 10 | (s.v27 & 1) << 14);
    b[32] = (uint8_t)s.count;
    WriteLe32(b + 33, 0);
    for (unsigned i = 0; i < s.count; ++i) {
        uint8_t* e = b + HEADER_BYTES + 5 * i;
        WriteLe16(e, (uint16_t)s.compositeIds[i]);
        WriteLe16(e + 2, (uint16_t)s.colors[i]);
        e[4] = (uint8_t)s.values[i];
    }
    outBytes->AddBytes(b, HEADER_BYTES + 5 * s.count);
}

bool MissionCliCharSummaryUnpack(unsigned bytes, const uint8_t* data, MissionCliCharSummary* out,
                                 uint32_t* outConverted) {
    if (outConverted) *outConverted = 0;
    if (bytes < 2) return false;
    unsigned version = ReadLe16(data);
    if (version > 6) return false;
    uint8_t work[2][MAX_BYTES];
    unsigned workBytes = 0;
    const uint8_t* blob = data;
    if (version < 6) {
        if (version < 3) return false;
        using Step = bool (*)(const uint8_t*, unsigned, uint8_t*, unsigned*);
        static const Step s_steps[] = {From3, From4, From5};
        // The buffers alternate so that a step never writes over its own input: version 3 goes to
        // buffer 0, then 1, then 0 again.
        for (unsigned v = version, w = 0; v < 6; ++v, w ^= 1) {
            if (!s_steps[v - 3](blob, bytes, work[w], &workBytes)) return false;
            blob = work[w];
            bytes = workBytes;
        }
    }
    // A failure before this point leaves the caller's summary untouched; a failed check on the
    // next line leaves it zeroed.
    MemZero(out, sizeof *out);
    if (!HeaderOk(blob, bytes, 6, 5)) return false;
    out->v23 = ReadLe16(blob + 2);
    out->v24 = ReadLe32(blob + 4);
    out->v0 = ReadLe32(blob + 8);
    out->v2 = ReadLe32(blob + 12);
    out->v3 = ReadLe32(blob + 16);
    out->v4 = ReadLe32(blob + 20);
    out->v5 = ReadLe32(blob + 24);
    uint32_t bits = ReadLe32(blob + 28);
    out->v1 = bits & 0xF;
    out->v22 = (bits >> 4) & 0x1F;
    out->v25 = (bits >> 9) & 1;
    out->v26 = (bits >> 10) & 0xF;
    out->v27 = (bits >> 14) & 1;
    out->count = blob[32];
    for (unsigned i = 0; i < out->count; ++i) {
        const uint8_t* e = blob + HEADER_BYTES + 5 * i;
        out->compositeIds[i] = ReadLe16(e);
        out->colors[i] = ReadLe16(e + 2);
        out->values[i] = e[4];
    }
    // Versions 4 and 5 are converted too but report 0.
    if (outConverted) *outConverted = version == 3;
    return true;
}
