/*
 * Logs events in memory up to a byte limit, saves the log to a file and parses such a file from a
 * buffer. Appending and reading both take payload sizes from one table, so fixed-size records
 * store no length and a file is readable only with the table it was written with. A reader calls
 * RecordCheckHeader first, which steps over the header and compares build numbers, then RecordRead
 * until it returns null.
 */
#include <cstdio>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtLocal.h"

using namespace IEvt;

namespace {

// Cannot be mistaken for a real size, since a payload is at most 0xFFFF bytes.
constexpr unsigned VARIABLE = 0xFFFFFFFF;
constexpr unsigned REC_CHUNK_BYTES = 8192;

// Payload bytes of each id; VARIABLE records carry a u16 length.
constexpr unsigned s_sizeof[EVENT_IDS] = {
    4,        4,  4,        12, VARIABLE, 4,        0, 16, 0,        0, 8,  4,  4,  16, 8,  8,
    VARIABLE, 0,  VARIABLE, 12, 12,       VARIABLE, 0, 12, VARIABLE, 4, 12, 12, 0,  24, 24, 0,
    24,       24, 24,       8,  VARIABLE, 0,        0, 8,  0,        8, 0,  20, 20, 20, 4,  EVENT_RENDER_RESULT_BYTES,
};
// Spot checks that the table still lines up with the event ids: an id inserted without its size
// shifts the entries after it.
static_assert(s_sizeof[EVENT_KEY_DOWN] == 12 && s_sizeof[EVENT_MSG] == VARIABLE && s_sizeof[EVENT_TOUCH_UP] == 20);

} // namespace

bool IEvt::RecordAppend(EvtRec* rec, unsigned id, unsigned bytes, const void* data, bool source) {
    ASSERT(id < EVENT_IDS);
    ASSERT(s_sizeof[id] == VARIABLE || s_sizeof[id] == bytes);
    ASSERT(bytes <= 0xFFFF);
    ASSERT(!bytes || data);
    bool variable = s_sizeof[id] == VARIABLE;
    // One byte for id and source flag, two more for a length: 12 payload bytes take 13 in a fixed
    // record and 15 in a variable one.
    unsigned total = bytes + 1 + (variable ? 2 : 0);
    // A refused record leaves the log unchanged, so a smaller one may still fit later.
    if (rec->bytesUsed + total > rec->byteLimit) return false;
    RecChunk* chunk = rec->chunks.Tail();
    if (!chunk || chunk->dataSize - chunk->used < total) {
        // A variable record of 9000 bytes has a total of 9003 and gets a chunk of 9216; smaller
        // ones share a chunk of 8192.
        unsigned dataSize = ((total > REC_CHUNK_BYTES ? total : REC_CHUNK_BYTES) + 1023) & ~1023u;
        chunk = new (MemAlloc(sizeof(RecChunk) + dataSize, 0, __FILE__, __LINE__)) RecChunk;
        chunk->used = 0;
        chunk->dataSize = dataSize;
        rec->chunks.Link(chunk, LIST_LINK_BEFORE, nullptr);
    }
    uint8_t* dst = chunk->Data() + chunk->used;
    *dst++ = (uint8_t)(id | (source ? RECORD_ID_FLAG_SOURCE : 0));
    if (variable) {
        *dst++ = (uint8_t)bytes;
        *dst++ = (uint8_t)(bytes >> 8);
    }
    if (bytes) MemCopy(dst, data, bytes);
    // No padding between records: RecordWrite joins the used parts of the chunks into one
    // continuous stream.
    chunk->used += total;
    rec->bytesUsed += total;
    return true;
}

void IEvt::RecordClear(EvtRec* rec) {
    while (RecChunk* chunk = rec->chunks.Head()) {
        rec->chunks.Unlink(chunk);
        MemFree(chunk);
    }
    rec->bytesUsed = 0;
}

bool IEvt::RecordWrite(EvtRec* rec, const char16_t* filename) {
    ASSERT(filename);
    // A UTF-16 unit needs at most three bytes in UTF-8.
    char name[MAX_PATH * 3];
    StrToUtf8(name, sizeof name, filename);
    FILE* file = fopen(name, "wb");
    bool written = file != nullptr;
    if (file) {
        uint8_t header[RECORD_HEADER_BYTES];
        WriteLe32(header, RECORD_MAGIC);
        WriteLe32(header + 4, BuildGetNumber());
        written = fwrite(header, 1, sizeof header, file) == sizeof header;
        for (RecChunk* chunk = rec->chunks.Head(); written && chunk; chunk = rec->chunks.Next(chunk))
            written = fwrite(chunk->Data(), 1, chunk->used, file) == chunk->used;
        // The close flushes: a full disk may only show here.
        written = !fclose(file) && written;
    }
    if (!written) LogMsgA(LOG_TYPE_ERROR, "Event record file %s could not be written", name);
    return written;
}

// Returns a pointer into the caller's buffer, not a copy. Null stands for the end, an unknown id
// or a cut-off record; *ptr then stays put, so it equals term only at a regular end. An empty
// payload still returns a non-null pointer.
const void* IEvt::RecordRead(const uint8_t** ptr, const uint8_t* term, unsigned* id, unsigned* bytes, bool* source) {
    ASSERT(ptr);
    ASSERT(term);
    ASSERT(id);
    ASSERT(bytes);
    const uint8_t* p = *ptr;
    if (p >= term) return nullptr;
    unsigned recId = *p & ~RECORD_ID_FLAG_SOURCE;
    if (recId >= EVENT_IDS) {
        LogMsgA(LOG_TYPE_ERROR, "Event log file invalid: record id %u is unknown", recId);
        return nullptr;
    }
    bool recSource = (*p++ & RECORD_ID_FLAG_SOURCE) != 0;
    unsigned size = s_sizeof[recId];
    if (size == VARIABLE) {
        if (term - p < 2) return nullptr;
        size = p[0] | p[1] << 8;
        p += 2;
    }
    // p never passes term here, so the cast cannot turn a negative difference into a huge one.
    if ((size_t)(term - p) < size) return nullptr;
    *id = recId;
    *bytes = size;
    if (source) *source = recSource;
    *ptr = p + size;
    return p;
}

bool IEvt::RecordCheckHeader(const uint8_t** ptr, const uint8_t* term, unsigned* buildId) {
    ASSERT(buildId);
    *buildId = 0;
    // Too short a buffer leaves *ptr alone; a wrong magic or build still moves it past the header.
    // buildId stays 0 unless the magic matched, which lets a caller report a file from another
    // build.
    if (term - *ptr < (ptrdiff_t)RECORD_HEADER_BYTES) return false;
    const uint8_t* p = *ptr;
    *ptr += RECORD_HEADER_BYTES;
    if (ReadLe32(p) != RECORD_MAGIC) return false;
    *buildId = ReadLe32(p + 4);
    return *buildId == BuildGetNumber();
}
