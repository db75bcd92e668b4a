// Archive container internals: the in-memory entry table, directory index and free-space map.
#pragma once
#include "Base/Rtl/BTree.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Hash.h"

namespace IExeArchive {

// "3QM" 0x1A: the base signature plus the program id 1.
constexpr uint32_t ARCHIVE_HEADER_SIGNATURE = 0x1A4D5133;
constexpr uint32_t ARCHIVE_HEADER_BYTES = 32;
constexpr uint32_t ARCHIVE_BLOCK_SIZE = 512;
constexpr uint32_t ARCHIVE_MAX_BLOCK_SIZE = 65536;
constexpr uint32_t SIGNATURE = 0x1A74664D; // "Mft" 0x1A, in the descriptor
constexpr unsigned MFT_ENTRY_BYTES = 24;
constexpr unsigned DIR_ENTRY_BYTES = 8;
constexpr unsigned HEADER_TAIL_OFFSET = 16;
constexpr unsigned HEADER_TAIL_BYTES = 16;
constexpr unsigned REPAIR_PIECE_BYTES = 1 << 20;
constexpr unsigned TABLE_PIECE_BYTES = 512; // a table is compared, checksummed and rewritten in pieces of this size

enum : uint32_t {
    ARCHIVE_FLAG_MODIFYING = 1,
    ARCHIVE_FLAG_CORRUPT_STREAM = 2,
};
enum : unsigned {
    INDEX_DESCRIPTOR = 0,
    INDEX_HEADER = 1,
    INDEX_DIRECTORY = 2,
    INDEX_MFT = 3,
    INDEX_FIRST_FILE = 16,
};
enum : uint8_t {
    FLAG_ENTRY_USED = 1,
    FLAG_FIRST_STREAM = 2,
};
enum : unsigned {
    STATE_READY = 0,
    // Also called STATE_MFT_FLUSHING.
    STATE_TABLES_WRITING = 1, // data and tables written, waiting for them to land before the header points there
    STATE_HEADER_FLUSHING = 2,
};

struct ArchiveHeader {
    uint32_t signature;
    uint32_t headerBytes;
    uint32_t blockSize;
    uint32_t headerCrc;
    uint64_t mftOffset;
    uint32_t mftBytes;
    uint32_t flags;
};

// Entry 0 lays the descriptor over these fields: signature and counter in offset, the entry count in
// extraBytes, flags and stream.
struct MftEntry {
    uint64_t offset;
    uint32_t size;
    uint16_t extraBytes;
    uint8_t flags;
    uint8_t stream;
    uint32_t nextStream;
    uint32_t crc;
};

// Where a copy of a table (entries or directory) lies in the file, and where it may differ from the table's image.
struct TableCopy {
    uint64_t offset;
    uint32_t capacity;      // 0: no copy
    bool whole;             // what it holds is unknown: its next write rewrites all of it
    TArray<unsigned> stale; // pieces changed since it was last written, repeats allowed
};
// Each table has two copies: the newer, which the last commit wrote, and the older, which the next commit
// rewrites in place where it is stale, since the header names the newer until that commit lands. The image and
// its checksum follow the records' changes piece by piece, so a commit costs what changed, not the table's size.
struct TableCopies {
    TableCopy copies[2];
    unsigned newer;
    TArray<uint8_t> image;    // the table as the last commit wrote it; after a load, as the file held it
    uint32_t checksum;        // the image's
    bool loaded;              // the next commit makes the image anew from the records
    TArray<unsigned> touched; // pieces whose records changed since the last commit, repeats allowed
};

struct DirEntry {
    uint32_t fileId;
    uint32_t entry;
};

// A free extent, a multiple of the block size.
struct CFreeExtent {
    uint64_t offset;
    uint32_t size;
    uint32_t unused;
};

// The directory index: one node per file id, linked into its first entry's reference list.
struct CDirNode {
    uint32_t fileId; // first word: the hash table's key
    unsigned slot;
    unsigned entry;
    CDirNode* refPrev;
    CDirNode* refNext;
    THashLink<CDirNode> link;
};
struct CRefList {
    CDirNode* head;
    unsigned count;
};

void HeaderToBytes(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]);
// Checks signature, header bytes, block size and CRC.
bool HeaderFromBytes(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ArchiveHeader* header);
void EntryToBytes(const MftEntry& entry, uint8_t bytes[MFT_ENTRY_BYTES]);
MftEntry EntryFromBytes(const uint8_t bytes[MFT_ENTRY_BYTES]);
// The checksum of a serialised table: everything but entry 3.
uint32_t MftChecksum(const uint8_t* bytes, unsigned count);

} // namespace IExeArchive

struct ExeArchive {
    uint32_t m_blockSize;
    uint64_t m_fileEnd;
    uint64_t m_fileSize; // at opening, bounds the load and the repair
    IExeArchive::ArchiveHeader m_header;

    TArray<IExeArchive::MftEntry> m_mft;
    TArray<unsigned> m_freeEntries;
    uint32_t m_counter; // the descriptor's modification counter

    TArray<IExeArchive::DirEntry> m_dir;
    TArray<unsigned> m_freeSlots;
    THashTableDeclare<IExeArchive::CDirNode, &IExeArchive::CDirNode::link> m_index;
    TArray<IExeArchive::CRefList> m_refs; // by entry index
    CBlockAlloc m_nodePool;

    BTree m_byOffset;
    BTree m_bySize;
    TArray<IExeArchive::CFreeExtent> m_pending;   // freed since the current commit began
    TArray<IExeArchive::CFreeExtent> m_committed; // freed before the commit in flight
    IExeArchive::TableCopies m_mftCopies;
    IExeArchive::TableCopies m_dirCopies;

    ArchiveCallbacks m_callbacks;
    void* m_owner;
    bool m_writable;
    bool m_autoCommit;
    bool m_dirty;
    bool m_ioFailed; // a write or flush failed: nothing is committed any more
    unsigned m_writeState;
};

namespace IExeArchive {

// Space (ExeArchiveSpace.cpp).
void SpaceInit(ExeArchive* archive);
void SpaceClear(ExeArchive* archive);
// Entries sorted by offset; false when extents overlap or pass the file size.
bool SpaceBuild(ExeArchive* archive, const TArray<MftEntry>& sorted);
uint64_t SpaceRoundUp(const ExeArchive* archive, uint64_t bytes);
uint64_t SpaceAlloc(ExeArchive* archive, unsigned bytes);
void SpaceFree(ExeArchive* archive, uint64_t offset, unsigned bytes);
void SpaceRelease(ExeArchive* archive);
// The end of the file without the free space and the given dead extents at its top.
uint64_t SpaceEndWithout(ExeArchive* archive, const CFreeExtent* dead, unsigned count);

// Directory index (ExeArchiveDir.cpp).
void DirInit(ExeArchive* archive);
void DirDestroy(ExeArchive* archive);
void DirClear(ExeArchive* archive);
// Indexes the loaded slots; false when a file id occurs twice.
bool DirRebuild(ExeArchive* archive);
void DirAdd(ExeArchive* archive, uint32_t fileId, unsigned entry);
// The first entry whose last id this was, else 0; 0 also when the id is absent (*found false).
unsigned DirRemove(ExeArchive* archive, uint32_t fileId, bool* found);
unsigned DirFind(const ExeArchive* archive, uint32_t fileId);
CRefList* DirRefs(ExeArchive* archive, unsigned entry);

// Entries and commit (ExeArchive.cpp).
void FreeChain(ExeArchive* archive, unsigned first);
void MarkDirty(ExeArchive* archive);
// Also called ExeArchiveCommit.
void Commit(ExeArchive* archive);
void WriteHeaderTail(ExeArchive* archive);
// Lays out an empty archive in the file, header first.
bool CreateNew(ExeArchive* archive);

// Table images (ExeArchiveTable.cpp). A change to an entry or a directory slot marks its piece for the next commit.
void TouchEntry(ExeArchive* archive, unsigned index);
void TouchSlot(ExeArchive* archive, unsigned slot);
// A loaded table becomes the newer copy of its pair, with no older one.
void TableLoaded(const ExeArchive* archive, TableCopies* table, uint64_t offset, const uint8_t* bytes, unsigned size);
// The copy this commit writes: the older, when it is large enough, else new space with the older copy freed.
TableCopy* TablePlace(ExeArchive* archive, TableCopies* table, unsigned bytes);
// Brings the image to the records (entry table when mft, else directory), its checksum with it.
void TableUpdate(ExeArchive* archive, TableCopies* table, bool mft);
// Writes the copy's stale pieces, one write per run of them.
void TableWrite(ExeArchive* archive, TableCopies* table, TableCopy* copy);

// Loading and repair (ExeArchiveLoad.cpp).
bool Load(ExeArchive* archive);

} // namespace IExeArchive
