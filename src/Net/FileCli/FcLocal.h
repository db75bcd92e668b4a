// What the file client's units call of each other: the server connections (FcSrv), the request bookkeeping
// (FcApi) that the connections report to, the landing of received files in the archive (FcArchive) and the
// dependency tables (FcDep).
//
// Lock order: the file-client lock (FcApi) first, then the FcSrv lock or the archive-work lock (FcArchive), never
// back: FcSrv and FcArchive release their own lock before they call FcApi.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Net/FileCli/FileCli.h"

struct ExeFileArchive;
struct FcDepSortContext;
struct PropContext;

constexpr uint32_t FC_MAX_REQUESTS_PER_PACKET = 16;
constexpr uint32_t FC_BASE_ID_MANIFEST = 4096; // never valid as a table, refused where it lands
constexpr uint32_t FC_BASE_ID_DEP_TABLE = 4097;
constexpr uint32_t FC_BASE_ID_PROGRAM = 4102;
// An id with this bit names the saved copy of an older version, kept as a delta source.
constexpr uint32_t FC_SAVED_ID = 0x80000000u;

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

// The request bookkeeping, called by FcArchive without its lock. A corrupt delivery is asked for again (the whole
// file, from another connection, the second time); nothing happens on a thread without a property context.
void FcApiRerequest(uint32_t fileId, uint32_t baseId);
// A landed dependency table: 0 when it loaded, else the load's result.
unsigned FcApiDepTableLanded(uint32_t baseId, unsigned bytes, const void* data);
// A landed table that failed to load: logged, and both ids leave the archive.
void FcApiCheckDepTable(uint32_t fileId, uint32_t baseId, unsigned error);
void FcApiAfterWork(bool completed);

// Landing received files. Called with the file-client lock held or not; none calls FcApi with its own lock
// held. The background lane runs on a timer in the given property context.
void FcArchiveInit(ExeFileArchive* archive, ExeFileArchive* staticArchive, PropContext* context);
// The calling thread's event context becomes the client context, whose end parks its lane's work.
void FcArchiveBindContext();
// 1 when the file is in the archive under its file id with its base id linked. Otherwise the archive is made
// ready for it (older versions saved or deleted) and a work record exists: 0, with the delta source to ask for
// and whether its data already wait here. Raises the priority of the record and of what it needs.
unsigned FcArchiveCheckFile(FcDepSortContext** sortContext, unsigned priority, uint32_t fileId, uint32_t baseId,
                            uint32_t* deltaId, bool* dataAtHand);
// Takes ownership of data (a MemAlloc block).
void FcArchiveReceive(uint32_t fileId, uint32_t deltaIdSent, uint32_t crc, unsigned outputBytes,
                      unsigned compressedBytes, uint8_t* data);
void FcArchiveSetMode(unsigned threshold, bool backgroundExclusive);
void FcArchiveLowerAll(); // every record to priority 0, in lane order
void FcArchiveScrub();    // saves the stored versions that the loaded dependency table no longer names
// Drops the record of a file nobody asks for any more, unless its data arrived: it would hold back its lane.
void FcArchiveForget(uint32_t fileId);
void FcArchiveShutdown();
// Both ids leave the archive, and the archive commits.
void FcArchiveDeleteIds(uint32_t fileId, uint32_t baseId);
// A stored file whose base id is not linked to it (a landing cut short between its write and its link) gets the
// link now.
void FcArchiveLinkBase(uint32_t fileId, uint32_t baseId);
// By the calling thread: FcApi is never entered then.
bool FcArchiveIsLockHeld();
// The whole stream 0 of a file, read now; false when the archive has none or it is damaged.
bool FcArchiveReadFile(ExeFileArchive* archive, uint32_t fileId, TArray<uint8_t>* data);

// Dependency tables: which file id is each base id's current version, and which base ids it needs.
struct FcDepPair {
    uint32_t fileId;
    uint32_t baseId;
};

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
