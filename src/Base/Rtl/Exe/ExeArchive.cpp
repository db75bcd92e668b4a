// Opening, stream entries, links and the crash-safe commit.
#include <new>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"
#include "Base/Rtl/Log.h"

using namespace IExeArchive;

namespace IExeArchive {

// The reference points into m_mft, so do not hold it across an Add to that array.
static MftEntry& Entry(ExeArchive* archive, unsigned index) {
    ASSERT(index < archive->m_mft.Count());
    return archive->m_mft[index];
}

// Serialises the whole header but queues only the part from HEADER_TAIL_OFFSET on. The local
// buffer is enough because the write callback needs its data only during the call. After an I/O
// failure nothing is written, so the header in the file keeps naming the last committed tables.
void WriteHeaderTail(ExeArchive* archive) {
    if (archive->m_ioFailed) return;
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    HeaderToBytes(archive->m_header, bytes);
    archive->m_callbacks.write(archive->m_owner, HEADER_TAIL_OFFSET, bytes + HEADER_TAIL_OFFSET, HEADER_TAIL_BYTES);
}

// Called for the first change since the last commit began. With no commit in flight it queues the
// MODIFYING flag ahead of the writes of that change. During a commit the flag is still set, so no
// header write is needed.
void MarkDirty(ExeArchive* archive) {
    ASSERT(!archive->m_dirty);
    ASSERT(archive->m_writable);
    archive->m_dirty = true;
    if (archive->m_writeState != STATE_READY || archive->m_ioFailed) return;
    ASSERT(!(archive->m_header.flags & ARCHIVE_FLAG_MODIFYING));
    archive->m_header.flags |= ARCHIVE_FLAG_MODIFYING;
    WriteHeaderTail(archive);
}

// The old extent goes to the pending list; new space comes from free space or the file end.
static void Store(ExeArchive* archive, unsigned index, unsigned bytes, unsigned extraBytes, uint32_t crc) {
    MftEntry& entry = Entry(archive, index);
    // Freed blocks wait on the pending list, so the allocation below cannot hand them straight
    // back: the committed tables still point at them.
    SpaceFree(archive, entry.offset, entry.size);
    entry.offset = bytes ? SpaceAlloc(archive, bytes) : 0;
    entry.size = bytes;
    entry.extraBytes = (uint16_t)extraBytes;
    entry.crc = crc;
    TouchEntry(archive, index);
    // The header must lie at the start of the file, so its entry has to get the very first
    // allocation.
    if (index == INDEX_HEADER) ASSERT(!entry.offset && !crc);
}

// Gives an entry without space; Store fills in offset, size and checksum. With first 0 it starts a
// chain, otherwise it links in directly behind first: 20 -> 21 plus new entry 25 becomes 20 -> 25
// -> 21. The first entry stays in place because the directory refers to the chain by its index.
static unsigned NewEntry(ExeArchive* archive, unsigned first, unsigned stream) {
    unsigned index;
    if (archive->m_freeEntries.Count()) {
        index = archive->m_freeEntries.Top();
        archive->m_freeEntries.Trunc(archive->m_freeEntries.Count() - 1);
    } else {
        index = archive->m_mft.Add({});
    }
    MftEntry& entry = archive->m_mft[index];
    entry = {};
    entry.stream = (uint8_t)stream;
    if (first) {
        // A stream number may occur once per chain, since FindInChain stops at the first match.
        for (unsigned i = first; i; i = archive->m_mft[i].nextStream)
            ASSERT(archive->m_mft[i].stream != stream);
        entry.flags = FLAG_ENTRY_USED;
        entry.nextStream = archive->m_mft[first].nextStream;
        archive->m_mft[first].nextStream = index;
        TouchEntry(archive, first);
    } else {
        entry.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    }
    TouchEntry(archive, index);
    return index;
}

// Releases the streams of a chain that no file id refers to any longer. The reserved entries below
// INDEX_FIRST_FILE must not get here.
void FreeChain(ExeArchive* archive, unsigned first) {
    for (unsigned index = first; index;) {
        MftEntry& entry = Entry(archive, index);
        ASSERT(index >= INDEX_FIRST_FILE && (entry.flags & FLAG_ENTRY_USED));
        // Read before the entry is cleared, or the rest of the chain would be lost.
        unsigned next = entry.nextStream;
        SpaceFree(archive, entry.offset, entry.size);
        entry = {};
        TouchEntry(archive, index);
        // A last entry is cut off instead of listed as free, which shortens the table. With 40
        // entries, freeing 38 -> 39 lists 38 and cuts off 39. Only an entry in use is cut off, so
        // this leaves no listed index beyond the end.
        if (index + 1 == archive->m_mft.Count())
            archive->m_mft.Trunc(index);
        else
            archive->m_freeEntries.Add(index);
        index = next;
    }
}

// Returns 0 when the stream is missing; index 0 also ends a chain, so it cannot stand for a
// stream.
static unsigned FindInChain(const ExeArchive* archive, unsigned first, unsigned stream) {
    for (unsigned index = first; index; index = archive->m_mft[index].nextStream) {
        if (archive->m_mft[index].stream == stream) return index;
    }
    return 0;
}

// Writes directory and entry table to new places and queues a marker; ExeArchiveOnNotify does the
// rest. The directory goes first because its offset, size and checksum are part of the entry
// table. If a commit is in flight this returns at once, and the archive stays dirty for a later
// one.
void Commit(ExeArchive* archive) {
    if (!archive->m_dirty || archive->m_writeState != STATE_READY || archive->m_ioFailed) return;
    ASSERT(archive->m_header.flags & ARCHIVE_FLAG_MODIFYING);
    // Cleared at the start, so that a change made while this commit is in flight marks the archive
    // dirty again.
    archive->m_dirty = false;
    // Separates the extents freed before this commit from those freed while it runs: the latter
    // collect on the emptied pending list and wait for the next commit.
    for (unsigned i = 0; i < archive->m_pending.Count(); ++i)
        archive->m_committed.Add(archive->m_pending[i]);
    archive->m_pending.Trunc(0);

    TableCopies& dir = archive->m_dirCopies;
    TableUpdate(archive, &dir, false);
    TableCopy* copy = TablePlace(archive, &dir, dir.image.Count());
    MftEntry& directory = Entry(archive, INDEX_DIRECTORY);
    directory.offset = copy->offset;
    directory.size = dir.image.Count();
    directory.crc = dir.checksum;
    TouchEntry(archive, INDEX_DIRECTORY);
    TableWrite(archive, &dir, copy);

    // The counter skips 0, so the repair scan never prefers a table that was never committed.
    archive->m_counter = archive->m_counter == 0xFFFFFFFF ? 1 : archive->m_counter + 1;
    TouchEntry(archive, INDEX_DESCRIPTOR);
    unsigned mftBytes = archive->m_mft.Count() * MFT_ENTRY_BYTES;
    TableCopies& table = archive->m_mftCopies;
    copy = TablePlace(archive, &table, mftBytes);
    MftEntry& mft = Entry(archive, INDEX_MFT);
    // Offset and size must be set before TableUpdate builds the image; only the checksum can
    // follow later.
    mft.offset = copy->offset;
    mft.size = mftBytes;
    TouchEntry(archive, INDEX_MFT);
    TableUpdate(archive, &table, true);
    // The table's own entry lies outside its checksum, so the checksum goes into the image last.
    mft.crc = table.checksum;
    WriteLe32(table.image.Ptr() + INDEX_MFT * MFT_ENTRY_BYTES + 20, mft.crc);
    TableWrite(archive, &table, copy);

    // One sync per commit: the header moves to the new tables only once every write before it has landed, so a
    // process that dies leaves the header on the old tables or on complete new ones. Should the disk lose writes
    // that were not synced, a new table copy that did not land fails its checksum and the load falls back on the
    // older copy, whose blocks stay reserved until this commit's sync; a stream that did not land fails its own.
    archive->m_header.mftOffset = archive->m_mft[INDEX_MFT].offset;
    // So far the new table position is in memory only. ExeArchiveOnNotify writes it to the file
    // when the marker comes back.
    archive->m_header.mftBytes = mftBytes;
    archive->m_writeState = STATE_TABLES_WRITING;
    archive->m_callbacks.notify(archive->m_owner);
}

// With auto commit off, changes gather under the dirty flag until ExeArchiveSetAutoCommit is
// called.
static void CommitIfAuto(ExeArchive* archive) {
    if (archive->m_autoCommit) Commit(archive);
}

// Sets up an empty archive and starts its first commit. False means that the synchronous header
// write failed; later errors arrive through ExeArchiveOnNotify.
bool CreateNew(ExeArchive* archive) {
    archive->m_blockSize = ARCHIVE_BLOCK_SIZE;
    archive->m_mft.Trunc(0);
    archive->m_freeEntries.Trunc(0);
    archive->m_mft.SetCount(INDEX_FIRST_FILE);
    for (unsigned i = 0; i < INDEX_FIRST_FILE; ++i)
        archive->m_mft[i] = {};
    archive->m_counter = 0;
    for (unsigned index : {INDEX_HEADER, INDEX_MFT, INDEX_DIRECTORY})
        archive->m_mft[index].flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    archive->m_fileSize = 0;
    SpaceClear(archive);
    TableLoaded(archive, &archive->m_mftCopies, 0, nullptr, 0);
    TableLoaded(archive, &archive->m_dirCopies, 0, nullptr, 0);

    archive->m_header = {ARCHIVE_HEADER_SIGNATURE, ARCHIVE_HEADER_BYTES, ARCHIVE_BLOCK_SIZE, 0, 0, 0,
                         ARCHIVE_FLAG_MODIFYING};
    // Must be the first allocation after SpaceClear, because Store checks that the header lands at
    // offset 0.
    Store(archive, INDEX_HEADER, ARCHIVE_HEADER_BYTES, 0, 0);
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    HeaderToBytes(archive->m_header, bytes);
    archive->m_header.headerCrc = ReadLe32(bytes + 12);
    if (!archive->m_callbacks.fixedWrite(archive->m_owner, 0, bytes, ARCHIVE_HEADER_BYTES)) return false;

    DirClear(archive);
    // Set directly: MarkDirty would fail its check, as the new header already carries the
    // MODIFYING flag that Commit expects.
    archive->m_dirty = true;
    Commit(archive);
    return true;
}

} // namespace IExeArchive

ExeArchive* ExeArchiveOpen(uint64_t fileSize, bool writable, const ArchiveCallbacks* callbacks, void* owner) {
    ASSERT(callbacks && callbacks->read && callbacks->readIntoStream);
    ASSERT(!writable || (callbacks->write && callbacks->fixedWrite && callbacks->flush && callbacks->notify));
    ExeArchive* archive = new (ALLOCZERO(sizeof(ExeArchive))) ExeArchive;
    archive->m_blockSize = ARCHIVE_BLOCK_SIZE;
    archive->m_fileSize = fileSize;
    archive->m_callbacks = *callbacks;
    archive->m_owner = owner;
    archive->m_writable = writable;
    archive->m_autoCommit = true;
    archive->m_writeState = STATE_READY;
    // Done before loading, since a failed opening goes through ExeArchiveClose, which takes these
    // structures down again.
    SpaceInit(archive);
    DirInit(archive);

    bool opened;
    // An empty file opened read-only gives null.
    if (!fileSize)
        opened = writable && CreateNew(archive);
    else
        opened = Load(archive);
    if (!opened) {
        // The returned file end is dropped, so a file that could not be opened is not cut.
        ExeArchiveClose(archive);
        return nullptr;
    }
    return archive;
}

uint64_t ExeArchiveClose(ExeArchive* archive) {
    ASSERT(archive);
    uint64_t fileEnd = archive->m_fileEnd;
    // During a commit or after a failure the header in the file may still name the older copies,
    // so then they count as used.
    if (archive->m_writable && archive->m_writeState == STATE_READY && !archive->m_ioFailed) {
        // The older table copies hold nothing live once the last commit has landed.
        CFreeExtent dead[2];
        for (unsigned i = 0; i < 2; ++i) {
            const TableCopies& table = i ? archive->m_dirCopies : archive->m_mftCopies;
            // There are two copies of each table: with newer 1 the older one is copy 0.
            const TableCopy& older = table.copies[table.newer ^ 1];
            dead[i] = {older.offset, older.capacity, 0};
        }
        fileEnd = SpaceEndWithout(archive, dead, 2);
    }
    archive->m_byOffset.Destroy();
    archive->m_bySize.Destroy();
    DirDestroy(archive);
    // The object was placed in ALLOCZERO memory, so it needs an explicit destructor call and FREE,
    // not delete.
    archive->~ExeArchive();
    FREE(archive);
    return fileEnd;
}

// Only the low eight bits of stream count, as in ExeArchiveWriteStream: 0x102 finds stream 2. When
// nothing is found, entryIndex receives 0.
bool ExeArchiveFindStream(ExeArchive* archive, uint32_t fileId, unsigned stream, unsigned* entryIndex) {
    ASSERT(archive);
    ASSERT(fileId != FILE_ID_UNUSED);
    unsigned first = DirFind(archive, fileId);
    *entryIndex = first ? FindInChain(archive, first, stream & 0xFF) : 0;
    return *entryIndex != 0;
}

// The byte count includes the trailer: 100 bytes with 4 extra bytes means 96 bytes of content.
// Both sizes are 0 when the stream is missing.
bool ExeArchiveGetStreamInfo(ExeArchive* archive, uint32_t fileId, unsigned stream, unsigned* entryIndex,
                             unsigned* bytes, unsigned* extraBytes) {
    *bytes = *extraBytes = 0;
    if (!ExeArchiveFindStream(archive, fileId, stream, entryIndex)) return false;
    *bytes = archive->m_mft[*entryIndex].size;
    *extraBytes = archive->m_mft[*entryIndex].extraBytes;
    return true;
}

void ExeArchiveReadStream(ExeArchive* archive, unsigned entryIndex, void* buffer, unsigned* crc) {
    ASSERT(archive);
    const MftEntry& entry = Entry(archive, entryIndex);
    *crc = entry.crc;
    archive->m_callbacks.readIntoStream(archive->m_owner, entry.size ? entry.offset : ~(uint64_t)0, buffer, entry.size);
}

// Replaces or adds one stream and returns its entry index. Linked ids share one chain, so the new
// data show under each id linked to this one.
unsigned ExeArchiveWriteStream(ExeArchive* archive, uint32_t fileId, unsigned stream, const void* data, unsigned bytes,
                               unsigned extraBytes) {
    ASSERT(archive);
    ASSERT(fileId != FILE_ID_UNUSED);
    ASSERT(extraBytes <= bytes && extraBytes <= 0xFFFF);
    stream &= 0xFF;
    // Comes before the data write, so that the MODIFYING flag is queued first.
    if (!archive->m_dirty) MarkDirty(archive);
    unsigned first = DirFind(archive, fileId);
    if (!first) {
        first = NewEntry(archive, 0, stream);
        DirAdd(archive, fileId, first);
    }
    unsigned index = FindInChain(archive, first, stream);
    // A chain started just above already holds the stream, so this adds an entry only to an
    // existing file that lacks it.
    if (!index) index = NewEntry(archive, first, stream);
    Store(archive, index, bytes, extraBytes, Crc32(0, data, bytes));
    // Queued before the commit, so the marker that lets the header move comes after the data.
    if (bytes) archive->m_callbacks.write(archive->m_owner, archive->m_mft[index].offset, data, bytes);
    CommitIfAuto(archive);
    return index;
}

// DirRemove gives a chain only when its last id is gone; while other ids link to it, the streams
// stay.
static void DropId(ExeArchive* archive, uint32_t fileId, bool* found) {
    if (unsigned lastOf = DirRemove(archive, fileId, found)) FreeChain(archive, lastOf);
}

bool ExeArchiveDelete(ExeArchive* archive, uint32_t fileId) {
    ASSERT(archive);
    ASSERT(fileId != FILE_ID_UNUSED);
    bool found;
    DropId(archive, fileId, &found);
    // An unknown id leaves the archive clean and starts no commit.
    if (!found) return false;
    if (!archive->m_dirty) MarkDirty(archive);
    CommitIfAuto(archive);
    return true;
}

bool ExeArchiveLink(ExeArchive* archive, uint32_t linkId, uint32_t existingId) {
    ASSERT(archive);
    ASSERT(linkId != FILE_ID_UNUSED && existingId != FILE_ID_UNUSED);
    unsigned first = DirFind(archive, existingId);
    if (!first) return false;
    // Must return before DropId: dropping the id here could free the very chain that is to be
    // linked.
    if (linkId == existingId) return true;
    bool found;
    // Whatever linkId named before is dropped. The chain in first survives even if linkId was
    // already linked to it, because existingId still refers to it.
    DropId(archive, linkId, &found);
    DirAdd(archive, linkId, first);
    if (!archive->m_dirty) MarkDirty(archive);
    CommitIfAuto(archive);
    return true;
}

// Walks the list of ids that share the chain: ids 7, 3 and 9 give 3 and 9. An unknown id gives 0
// for both.
bool ExeArchiveGetLinkRange(ExeArchive* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    ASSERT(archive);
    *lowest = *highest = 0;
    unsigned first = DirFind(archive, fileId);
    if (!first) return false;
    *lowest = 0xFFFFFFFF;
    for (const CDirNode* node = DirRefs(archive, first)->head; node; node = node->refNext) {
        if (node->fileId < *lowest) *lowest = node->fileId;
        if (node->fileId > *highest) *highest = node->fileId;
    }
    return true;
}

void ExeArchiveSetAutoCommit(ExeArchive* archive, bool autoCommit) {
    ASSERT(archive);
    archive->m_autoCommit = autoCommit;
    // Calls Commit and not CommitIfAuto, so switching the flag off still writes what has gathered
    // so far.
    Commit(archive);
}

void ExeArchiveEnumFiles(ExeArchive* archive, TArray<FileRecord>* records) {
    ASSERT(archive && records);
    records->SetCount(records->Count() + 65536, records->Count());
    for (unsigned first = INDEX_FIRST_FILE; first < archive->m_mft.Count(); ++first) {
        // Skips entries without ids of their own, such as free ones and the later streams of a
        // chain, which the inner loop reaches from their first entry.
        if (first >= archive->m_refs.Count() || !archive->m_refs[first].count) continue;
        uint32_t lowest, highest;
        ExeArchiveGetLinkRange(archive, archive->m_refs[first].head->fileId, &lowest, &highest);
        for (unsigned index = first; index; index = archive->m_mft[index].nextStream) {
            const MftEntry& entry = archive->m_mft[index];
            records->Add({entry.offset, entry.size + entry.extraBytes, entry.stream, 0, 0, lowest, highest});
        }
    }
}

void ExeArchiveMarkCorrupt(ExeArchive* archive) {
    ASSERT(archive && archive->m_writable);
    archive->m_header.flags |= ARCHIVE_FLAG_CORRUPT_STREAM;
    // With a commit in flight the flag is set in memory only and goes out with the next header
    // write.
    if (archive->m_writeState == STATE_READY) WriteHeaderTail(archive);
}

bool ExeArchiveWriteFailed(const ExeArchive* archive) {
    ASSERT(archive);
    return archive->m_ioFailed;
}

// Drives a commit through its states: the marker shows that the tables are written, then the
// header is written and flushed, and the flush makes the archive ready again. A notification that
// the current state does not wait for changes nothing, except that its error is kept. The first
// error is logged and stays set.
void ExeArchiveOnNotify(ExeArchive* archive, unsigned code, unsigned error) {
    ASSERT(archive);
    if (error && !archive->m_ioFailed) {
        archive->m_ioFailed = true;
        LogMsgA(LOG_TYPE_ERROR, "Archive I/O failed with error %u: later changes are not committed", error);
    }
    switch (archive->m_writeState) {
    case STATE_READY: break;
    case STATE_TABLES_WRITING:
        if (code != NOTIFY_FILE_MARK) break;
        // The header in the file was not touched and still names the old tables.
        if (archive->m_ioFailed) {
            archive->m_writeState = STATE_READY;
            break;
        }
        WriteHeaderTail(archive);
        archive->m_writeState = STATE_HEADER_FLUSHING;
        // Queued behind the header write, so this one flush covers the stream data, the tables and
        // the header.
        archive->m_callbacks.flush(archive->m_owner);
        break;
    case STATE_HEADER_FLUSHING:
        if (code != NOTIFY_FILE_FLUSH) break;
        // Set before CommitIfAuto below, because Commit does nothing in another state.
        archive->m_writeState = STATE_READY;
        if (archive->m_ioFailed) break;
        // Only now is the new header known to be on disk, so the blocks of the old state may be
        // reused. After a failure they stay reserved.
        SpaceRelease(archive);
        // Changes made during the commit start the next one, and the MODIFYING flag stays set
        // between them. It is cleared once nothing is left to commit.
        if (archive->m_dirty) {
            CommitIfAuto(archive);
        } else {
            archive->m_header.flags &= ~ARCHIVE_FLAG_MODIFYING;
            WriteHeaderTail(archive);
        }
        break;
    default: ASSERT_SWITCH(archive->m_writeState);
    }
}
