// What the file client's units call of each other: the server connections (FcSrv), the dependency tables
// (FcDep), and the request bookkeeping (FcApi) that the connections report to.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Net/FileCli/FileCli.h"

struct PropContext;

constexpr uint32_t FC_MAX_REQUESTS_PER_PACKET = 16;

// FcSrvGetState, and the file client's states built on it.
enum : unsigned {
    FC_STATE_LOOKUP = 0,    // no server known, a lookup is pending
    FC_STATE_KNOWN = 1,     // servers known, none current
    FC_STATE_CURRENT = 2,   // a current server exists
    FC_STATE_DONE = 3,      // (the file client's own)
    FC_STATE_NO_SERVER = 4, // no server known and no lookup pending
};

struct FcRequestEntry {
    uint32_t fileId;
    uint32_t deltaFileId; // 0: the whole file
};

// Server connections. Every call takes the FcSrv lock itself; none calls FcApi with it held. The timer runs in
// the given property context.
void FcSrvInit(unsigned dnsFlags, PropContext* context);
void FcSrvShutdown();
unsigned FcSrvGetState();
void FcSrvGetProgress(FileCliProgress* progress);
void FcSrvSendRequests(unsigned count, const FcRequestEntry* entries);
void FcSrvSendCancel();
void FcSrvSetRequestsOutstanding(bool outstanding);
void FcSrvSetWindowMode(unsigned mode);
void FcSrvDropCurrent(); // a server that delivered the same file corrupt twice

// The request bookkeeping, called by FcSrv without its lock. FcApiOnFileReceived takes ownership of data (a
// MemAlloc block) and returns 0 when nobody requested the file.
void FcApiOnServer(uint32_t programFileId, uint32_t depTableFileId);
unsigned FcApiOnFileReceived(uint32_t fileId, uint32_t crc, unsigned outputBytes, unsigned compressedBytes,
                             uint8_t* data);
void FcApiOnCancelReply(uint32_t fileId);

// Dependency tables: which file id is each base id's current version, and which base ids it needs.
struct FcDepPair {
    uint32_t fileId;
    uint32_t baseId;
};
struct FcDepSortContext;

enum : unsigned {
    FC_DEP_OK = 0,
    FC_DEP_SHORT = 1,         // under 4 bytes, or a record cut before its two ids
    FC_DEP_HEADER = 2,        // the header word is not 0
    FC_DEP_FILE_ID_ZERO = 3,  //
    FC_DEP_BASE_ID_ZERO = 4,  //
    FC_DEP_UNTERMINATED = 5,  // a dependency list that the data ends in
    FC_DEP_REPEATED_BASE = 6, // a base id listed twice (or already loaded)
    FC_DEP_MISSING = 7,       // a dependency that no record names
    FC_DEP_CYCLE = 8,         // a file that needs itself, directly or not
};

// Any result but FC_DEP_OK leaves no record of the table behind.
unsigned FcDepLoad(unsigned bytes, const void* data);
// pairs: {file id, base id}; only the base ids are read. Becomes the known ones with their dependencies, every
// file after what it needs. The context is created on first use and belongs to the caller.
void FcDepExpand(TArray<FcDepPair>* pairs, FcDepSortContext** sortContext, bool noDependencies);
void FcDepListAll(TArray<FcDepPair>* pairs); // appends, in load order
// Appends the pairs of a table without loading it; on a format fault (results 1 to 5) appends nothing.
unsigned FcDepParsePairs(unsigned bytes, const void* data, TArray<FcDepPair>* pairs);
void FcDepFreeContext(FcDepSortContext* sortContext);
void FcDepClear();
