// The back ends' half of the command interface: each back end keeps the device contexts it drives in one table
// by the slot of the device index, bound to the thread of its first call, and walks a stream record by record through
// the shared dispatch, which calls the table's leaves. Each hardware back end has its own table.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDdi.h"

struct DdiDevice;
struct DdiLeaves;

struct DdiContextTable {
    const DdiLeaves* leaves;
    uint32_t threadId;           // 0 while no device binds one
    TArray<DdiDevice*> contexts; // by device index slot; null where no device has a context
    GrDdiCallbacks callbacks;    // copied from the last create command
};

// The entry: checks the thread, grows the table to the device index's slot and walks the records with the context
// the index had on entry. Every record runs; the status is the last record's, with lost device and driver
// error reported as 0.
unsigned DdiWalk(DdiContextTable* table, unsigned deviceIndex, unsigned bytes, const uint8_t* records);
// Executes one record with the context of its device (null before DDI_CMD_CREATE_DEVICE and for the queries) and
// stores the bytes it consumed; returns its status.
unsigned DdiDispatch(DdiContextTable* table, unsigned deviceIndex, DdiDevice* device, const uint8_t* record,
                     unsigned* consumed);
// The context of the index, taken out of the table (null when there was none); the table is not trimmed.
DdiDevice* DdiContextTake(DdiContextTable* table, unsigned deviceIndex);
// The context of a live device index, null without one and for a stale index.
DdiDevice* DdiContextFind(const DdiContextTable* table, unsigned deviceIndex);
// Drops the trailing empty entries; an empty table releases its thread.
void DdiContextTrim(DdiContextTable* table);
