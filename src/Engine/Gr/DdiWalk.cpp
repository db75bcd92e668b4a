#include "Engine/Gr/DdiWalk.h"

#include "Engine/Gr/DdiLocal.h"
#include "Engine/Gr/DdiRecord.h"

#include "Base/Os/OsApp.h"
#include "Base/Os/OsProcess.h"

unsigned DdiWalk(DdiContextTable* table, unsigned deviceIndex, unsigned bytes, const uint8_t* records) {
    uint32_t threadId = OsGetThreadId();
    if (!table->threadId) table->threadId = threadId;
    // clang-format off
    if (table->threadId != threadId) FATAL("s_threadId == threadId");
    // clang-format on
    // The table reaches the slot before a record of this device registers its context there.
    DdiSlotEntry(table->contexts, deviceIndex);
    // A stale index finds no context, even where its slot serves another device.
    DdiDevice* context = DdiContextFind(table, deviceIndex);

    unsigned previous = OsFpuSetPrecision(0);
    unsigned status = DDI_RESULT_OK;
    const uint8_t* p = records;
    for (unsigned remaining = bytes; remaining;) {
        unsigned consumed = DdiReadHeader(p).bytes;
        // A record is at least its header, or the walk would not advance.
        ASSERT(consumed >= DDI_CMD_HEADER_BYTES);
        status = DdiDispatch(table, deviceIndex, context, p, &consumed);
        if (status == DDI_RESULT_LOST || status == DDI_RESULT_DRIVER_ERROR) status = DDI_RESULT_OK;
        p += consumed;
        remaining -= consumed < remaining ? consumed : remaining;
    }
    OsFpuSetPrecision(previous);
    return status;
}

DdiDevice* DdiContextFind(const DdiContextTable* table, unsigned deviceIndex) {
    unsigned slot = DdiIdSlot(deviceIndex);
    DdiDevice* context = slot < table->contexts.Count() ? table->contexts[slot] : nullptr;
    return context && context->deviceIndex == deviceIndex ? context : nullptr;
}

DdiDevice* DdiContextTake(DdiContextTable* table, unsigned deviceIndex) {
    DdiDevice* context = DdiContextFind(table, deviceIndex);
    if (context) table->contexts[DdiIdSlot(deviceIndex)] = nullptr;
    return context;
}

void DdiContextTrim(DdiContextTable* table) {
    TArray<DdiDevice*>& contexts = table->contexts;
    while (contexts.Count() && !contexts.Top())
        contexts.Trunc(contexts.Count() - 1);
    if (!contexts.Count()) table->threadId = 0;
}
