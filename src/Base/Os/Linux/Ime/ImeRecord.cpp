/*
 * Carries input-method data through the message queue, whose messages have room for one 32-bit
 * value. A producer fills a record with NewRecord and PutWord and gives it to QueueRecord, which
 * stores it in a table and queues its id. Translating the message takes the record out again, and
 * either unpacks and frees it or passes it on as the event's payload. FreeQueuedRecords releases
 * what was not taken.
 */
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Rtl/Log.h"
#include "Platform/WinMsg/WinMsg.h"

using namespace IIme;

// A queued message carries only 32 bits, so it names its record by id; the table keeps records until their
// message is translated (or the layer shuts down, for those the queue dropped unread).
struct QueuedRecord {
    uint32_t id;
    void* record;
};

static TArray<QueuedRecord> s_records;
// 0 is kept for messages without a record, so numbering starts at 1.
static uint32_t s_nextId = 1;

// Reads the little-endian word that PutWord writes, byte by byte, so the address needs no
// alignment: 2, 1, 0, 0 gives 0x0102. index counts words, not bytes.
uint32_t ImeRecordWord(const void* record, unsigned index) {
    const uint8_t* at = (const uint8_t*)record + 4 * index;
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) | ((uint32_t)at[3] << 24);
}

void* IIme::NewRecord(unsigned bytes) {
    return MemAlloc(bytes, MEM_ZERO, __FILE__, __LINE__);
}

void IIme::PutWord(void* record, unsigned index, uint32_t value) {
    uint8_t* at = (uint8_t*)record + 4 * index;
    for (unsigned i = 0; i < 4; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}

// Ownership of the record moves to the table here; the caller must not free it. A null record adds
// no entry and sends id 0.
void IIme::QueueRecord(uint32_t appMessage, void* record) {
    uint32_t id = 0;
    if (record) {
        id = s_nextId++;
        // After 0xFFFFFFFF the counter wraps to 0, which is skipped.
        if (!s_nextId) s_nextId = 1;
        s_records.Add({id, record});
    }
    OsInputQueueAdd({Get()->window, appMessage, 0, id, 0});
}

// The order of the four words must match the WM_APP + 4 case of ImeTranslateAppMessage, which
// reads them back by index.
void IIme::QueueWholeRecord(uint32_t type, int32_t x, uint32_t code, uint32_t flags) {
    void* record = NewRecord(16);
    PutWord(record, 0, type);
    PutWord(record, 1, (uint32_t)x);
    PutWord(record, 2, code);
    PutWord(record, 3, flags);
    QueueRecord(WM_APP + 4, record);
}

void IIme::FreeQueuedRecords() {
    for (unsigned i = 0; i < s_records.Count(); ++i)
        MemFree(s_records[i].record);
    s_records.Free();
}

// Removes the entry before returning, so the caller owns the record and a second request for the
// same id fails with null.
static void* TakeRecord(uint32_t id) {
    for (unsigned i = 0; i < s_records.Count(); ++i) {
        if (s_records[i].id != id) continue;
        void* record = s_records[i].record;
        s_records.DeleteOrdered(i);
        return record;
    }
    LogMsgA(LOG_TYPE_ERROR, "Ime: no record %u for a queued message", id);
    return nullptr;
}

// The event takes over the record as its payload. Without a record osMsg is left unwritten and the
// message yields no event.
static bool TranslateWithPayload(const OsInputMsg& msg, uint32_t type, OsInputEvent* osMsg) {
    void* record = TakeRecord(msg.lParam);
    if (!record) return false;
    osMsg->type = type;
    osMsg->payload = record;
    return true;
}

// For messages queued with a null record: their id is 0, which TakeRecord would report as an
// error.
static bool TranslateBare(uint32_t type, OsInputEvent* osMsg) {
    osMsg->type = type;
    osMsg->code = 0;
    osMsg->flags = 0;
    osMsg->payload = nullptr;
    return true;
}

bool ImeTranslateAppMessage(const OsInputMsg& msg, OsInputEvent* osMsg) {
    ASSERT(osMsg);
    switch (msg.message) {
    case WM_APP + 4: {
        void* record = TakeRecord(msg.lParam);
        if (!record) return false;
        osMsg->type = ImeRecordWord(record, 0);
        osMsg->x = (int32_t)ImeRecordWord(record, 1);
        osMsg->code = ImeRecordWord(record, 2);
        osMsg->flags = ImeRecordWord(record, 3);
        osMsg->payload = nullptr;
        // The values were copied into the event, so the record ends here instead of travelling on
        // as payload.
        MemFree(record);
        return true;
    }
    case WM_APP + 5: return TranslateWithPayload(msg, IME_INPUT_COMPOSITION, osMsg);
    case WM_APP + 6: return TranslateWithPayload(msg, IME_INPUT_CANDIDATES_OPENED, osMsg);
    case WM_APP + 7: return TranslateWithPayload(msg, IME_INPUT_CANDIDATES_CHANGED, osMsg);
    case WM_APP + 8: return TranslateBare(IME_INPUT_CANDIDATES_CLOSED, osMsg);
    case WM_APP + 9: return TranslateWithPayload(msg, IME_INPUT_READING, osMsg);
    case WM_APP + 10: return TranslateBare(IME_INPUT_READING_CLOSED, osMsg);
    default: return false;
    }
}

bool ImeTranslateMessage(const OsInputMsg& msg, OsInputEvent* osMsg) {
    ASSERT(osMsg);
    // The window messages themselves were handled by the filter; their records follow as private messages.
    if (msg.message != WM_APP + 2) return false;
    return TranslateWithPayload(msg, IME_INPUT_READING, osMsg);
}
