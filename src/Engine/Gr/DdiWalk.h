// The back ends' half of the command interface: each back end keeps the device contexts it drives in one table
// indexed by device index, bound to the thread of its first call, and walks a stream record by record. Both
// hardware back ends share this; each has its own table.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDdi.h"

struct DdiContextTable {
    uint32_t threadId;        // 0 while no device binds one
    TArray<void*> contexts;   // null where the device index has no context
    GrDdiCallbacks callbacks; // copied from the last create command
};

// Executes one record with the context of its device (null before the create command) and stores the bytes it
// consumed; returns its status.
using DdiDispatchProc = unsigned (*)(unsigned deviceIndex, void* context, const uint8_t* record, unsigned* consumed);

// The entry: checks the thread, grows the table to the device index and walks the records with the context
// the index had on entry. Every record runs; the status is the last record's, with lost device and driver
// error reported as 0.
unsigned DdiWalk(DdiContextTable* table, unsigned deviceIndex, unsigned bytes, const uint8_t* records,
                 DdiDispatchProc dispatch);
// The context of the index, taken out of the table (null when there was none); the table is not trimmed.
void* DdiContextTake(DdiContextTable* table, unsigned deviceIndex);
// Drops the trailing empty entries; an empty table releases its thread.
void DdiContextTrim(DdiContextTable* table);
