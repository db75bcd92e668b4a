// Record files: whatever the bytes, the reader hands out only payloads inside the file, each exactly as long as
// its id or its length says, stops at the first record it cannot read and never ends the program.
// Input: the file's bytes; the header is checked first, then the records are read from wherever it left the cursor.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/Event/EvtLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the end is seen by the sanitizer.
    uint8_t* file = (uint8_t*)malloc(size ? size : 1);
    if (size) memcpy(file, data, size);
    const uint8_t* p = file;
    const uint8_t* term = file + size;
    unsigned buildId;
    IEvt::RecordCheckHeader(&p, term, &buildId);
    if (p > term) p = term;
    unsigned id;
    unsigned bytes;
    bool source;
    for (;;) {
        const uint8_t* before = p;
        const uint8_t* payload = (const uint8_t*)IEvt::RecordRead(&p, term, &id, &bytes, &source);
        if (!payload) {
            if (p != before) abort();
            break;
        }
        if (id >= EVENT_IDS || payload + bytes != p || p > term || payload <= before) abort();
        if ((*before & 0x7F) != id || ((*before & 0x80) != 0) != source) abort();
        volatile uint8_t sum = 0;
        for (unsigned i = 0; i < bytes; ++i)
            sum = sum + payload[i];
    }
    free(file);
    return 0;
}
