// Loading an archive, checking every rule of its format, and rebuilding a damaged one from the newest valid
// copy of its entry table.
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"
#include "Base/Rtl/Log.h"

namespace IExeArchive {

// Turns the file's little-endian header and tables into the in-memory archive and back. Load reads
// the header, LoadMft the entry table it points to, and LoadDirectory the directory that this
// table locates, so the order is fixed. When the header or a table fails its checks, Repair scans
// the file for table copies, loads the chosen one again and then compares each used entry's data
// with its checksum. The load functions write straight into the shared ExeArchive, so a refused
// attempt can leave it partly filled until another load succeeds. A writable archive that was
// repaired is committed before Load returns.
void HeaderToBytes(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]) {
    WriteLe32(bytes, header.signature);
    WriteLe32(bytes + 4, header.headerBytes);
    WriteLe32(bytes + 8, header.blockSize);
    // The checksum covers the 12 bytes just written, not header.headerCrc. The table's place and
    // the flags lie outside it, so they can change without a new checksum.
    WriteLe32(bytes + 12, Crc32(0, bytes, 12));
    WriteLe64(bytes + 16, header.mftOffset);
    WriteLe32(bytes + 24, header.mftBytes);
    WriteLe32(bytes + 28, header.flags);
}

// Fills every field even when it returns false. The table's offset and size are not judged here;
// Load compares them with the file size.
bool HeaderFromBytes(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ArchiveHeader* header) {
    header->signature = ReadLe32(bytes);
    header->headerBytes = ReadLe32(bytes + 4);
    header->blockSize = ReadLe32(bytes + 8);
    header->headerCrc = ReadLe32(bytes + 12);
    header->mftOffset = ReadLe64(bytes + 16);
    header->mftBytes = ReadLe32(bytes + 24);
    header->flags = ReadLe32(bytes + 28);
    uint32_t blockSize = header->blockSize;
    // A power of two shares no bit with itself less one: 512 & 511 is 0, while 768 & 767 is 512
    // and is refused. Zero would pass that test, hence its own check. A longer header than this
    // code knows is accepted.
    return header->signature == ARCHIVE_HEADER_SIGNATURE && header->headerBytes >= ARCHIVE_HEADER_BYTES && blockSize &&
           !(blockSize & (blockSize - 1)) && blockSize <= ARCHIVE_MAX_BLOCK_SIZE &&
           header->headerCrc == Crc32(0, bytes, 12);
}

void EntryToBytes(const MftEntry& entry, uint8_t bytes[MFT_ENTRY_BYTES]) {
    WriteLe64(bytes, entry.offset);
    WriteLe32(bytes + 8, entry.size);
    WriteLe16(bytes + 12, entry.extraBytes);
    bytes[14] = entry.flags;
    bytes[15] = entry.stream;
    WriteLe32(bytes + 16, entry.nextStream);
    WriteLe32(bytes + 20, entry.crc);
}

// The values follow the field order of MftEntry, so reordering that struct would silently mix up
// fields.
MftEntry EntryFromBytes(const uint8_t bytes[MFT_ENTRY_BYTES]) {
    return {ReadLe64(bytes), ReadLe32(bytes + 8),  ReadLe16(bytes + 12), bytes[14],
            bytes[15],       ReadLe32(bytes + 16), ReadLe32(bytes + 20)};
}

// Entry 3 holds this checksum, so it cannot be part of it. For 16 entries the sum runs over bytes
// 0 to 71 and then 96 to 383. The count must be at least 4, or the subtraction wraps.
uint32_t MftChecksum(const uint8_t* bytes, unsigned count) {
    uint32_t crc = Crc32(0, bytes, INDEX_MFT * MFT_ENTRY_BYTES);
    unsigned rest = INDEX_MFT + 1;
    return Crc32(crc, bytes + rest * MFT_ENTRY_BYTES, (size_t)(count - rest) * MFT_ENTRY_BYTES);
}

static bool Read(ExeArchive* archive, uint64_t offset, void* buffer, unsigned bytes) {
    return archive->m_callbacks.read(archive->m_owner, offset, buffer, bytes);
}

// Written so that no offset near 2^64 wraps around.
static bool WithinFile(const ExeArchive* archive, const MftEntry& entry) {
    // The first test keeps the subtraction from wrapping. In a file of 4096 bytes, an extent at
    // 3584 may hold 512 bytes at most.
    return entry.offset <= archive->m_fileSize && entry.size <= archive->m_fileSize - entry.offset;
}

// The form that the header, directory and table entries must have: a used first stream with no
// extra bytes and no successor.
static bool IsReservedShape(const MftEntry& entry) {
    return !entry.extraBytes && entry.flags == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM) && !entry.stream &&
           !entry.nextStream;
}

static bool IsUsed(const MftEntry& entry) {
    return entry.flags & FLAG_ENTRY_USED;
}

// Indices at least 16, below the count, never back to the start, no cycle (a slow cursor follows at half speed).
static bool ChainIsSound(const TArray<MftEntry>& mft, unsigned start) {
    unsigned count = mft.Count();
    unsigned slow = start;
    unsigned steps = 0;
    for (unsigned index = mft[start].nextStream; index; index = mft[index].nextStream) {
        if (index < INDEX_FIRST_FILE || index >= count || index == start || !IsUsed(mft[index])) return false;
        // The slow cursor moves on every second step. For 16 to 17 to 18 and back to 17, it stands
        // on 17 when the third step arrives there, and the chain is refused.
        if (++steps % 2 == 0) slow = mft[slow].nextStream;
        if (index == slow) return false;
    }
    return true;
}

// Logs which rule a table broke, so a refused archive says why.
static bool Refuse(const char* table, const char* rule) {
    LogMsgA(LOG_TYPE_ERROR, "Archive %s refused: %s", table, rule);
    return false;
}

// Checks and loads a table copy; on success the entries, the counter, the free entries and the space map are
// this copy's.
static bool LoadMft(ExeArchive* archive, uint64_t offset, uint32_t bytes) {
    // At least 16 entries, 384 bytes, are required, so the fixed head read below lies inside the
    // table. The last comparison catches a sum that wrapped past 2^64.
    if (!bytes || bytes % MFT_ENTRY_BYTES || bytes / MFT_ENTRY_BYTES < INDEX_FIRST_FILE ||
        offset + bytes > archive->m_fileSize || offset + bytes < offset)
        return Refuse("entry table", "its size or place does not fit the file");
    unsigned count = bytes / MFT_ENTRY_BYTES;
    uint8_t head[INDEX_FIRST_FILE * MFT_ENTRY_BYTES];
    // The head is read and judged first, so a false match costs 384 bytes and no allocation of the
    // claimed size.
    if (!Read(archive, offset, head, sizeof head)) return Refuse("entry table", "its head cannot be read");
    if (ReadLe32(head) != SIGNATURE || ReadLe32(head + 8) || ReadLe32(head + 12) != count)
        return Refuse("entry table", "its descriptor does not match");
    MftEntry header = EntryFromBytes(head + INDEX_HEADER * MFT_ENTRY_BYTES);
    MftEntry directory = EntryFromBytes(head + INDEX_DIRECTORY * MFT_ENTRY_BYTES);
    MftEntry mft = EntryFromBytes(head + INDEX_MFT * MFT_ENTRY_BYTES);
    if (!IsReservedShape(header) || !IsReservedShape(directory) || !IsReservedShape(mft))
        return Refuse("entry table", "a reserved entry has the wrong shape");
    if (header.offset || header.size != ARCHIVE_HEADER_BYTES || header.crc)
        return Refuse("entry table", "its header entry does not name the header");
    // Entry 3 is outside the checksum, so its offset and size are compared directly. This also
    // refuses a table image that lies somewhere other than where it was written for.
    if (mft.offset != offset || mft.size != bytes) return Refuse("entry table", "its own entry names another place");

    TArray<uint8_t> raw;
    raw.SetCount(bytes);
    MemCopy(raw.Ptr(), head, sizeof head);
    // A table of exactly 16 entries is already complete in the head.
    if (count > INDEX_FIRST_FILE && !Read(archive, offset + sizeof head, raw.Ptr() + sizeof head, bytes - sizeof head))
        return Refuse("entry table", "it cannot be read");
    if (MftChecksum(raw.Ptr(), count) != mft.crc) return Refuse("entry table", "its checksum does not match");

    TArray<MftEntry>& entries = archive->m_mft;
    // From here on the archive's own entries are overwritten, and a later refusal does not restore
    // them.
    entries.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        entries[i] = EntryFromBytes(raw.Ptr() + i * MFT_ENTRY_BYTES);
    archive->m_counter = ReadLe32(head + 4);
    // The descriptor's signature and count would otherwise be taken for an entry's offset and
    // flags. Its counter has been saved above.
    entries[INDEX_DESCRIPTOR] = {};
    for (unsigned i = 1; i < count; ++i) {
        const MftEntry& entry = entries[i];
        // An entry without data has no extent, so its offset is not checked.
        if (!entry.size) continue;
        // With 512-byte blocks the mask is 511: offset 0x600 passes and 0x610 leaves 0x10. With
        // block size 1 the mask is 0 and any offset passes, which the search after a damaged
        // header relies on.
        if (entry.offset & (archive->m_blockSize - 1)) return Refuse("entry table", "an extent is off its block");
        if (!WithinFile(archive, entry)) return Refuse("entry table", "an extent lies outside the file");
    }
    archive->m_freeEntries.Trunc(0);
    for (unsigned i = INDEX_FIRST_FILE; i < count; ++i) {
        if (!IsUsed(entries[i])) {
            // Unused entries are collected for reuse; the reserved ones below 16 are never
            // offered.
            archive->m_freeEntries.Add(i);
        } else if (!ChainIsSound(entries, i)) {
            return Refuse("entry table", "a stream chain is broken");
        }
    }

    // Sorted as a copy, because chains and the directory refer to entries by their index in m_mft.
    TArray<MftEntry> sorted;
    sorted.SetCount(count);
    MemCopy(sorted.Ptr(), entries.Ptr(), (size_t)count * sizeof(MftEntry));
    std::sort(sorted.Ptr(), sorted.Ptr() + count, [](const MftEntry& a, const MftEntry& b) {
        // Entries without data come first and count as equal among themselves, which keeps the
        // ordering consistent for std::sort.
        if (!a.size || !b.size) return !a.size && b.size;
        return a.offset < b.offset;
    });
    if (!SpaceBuild(archive, sorted)) return Refuse("entry table", "extents overlap");
    TableLoaded(archive, &archive->m_mftCopies, offset, raw.Ptr(), bytes);
    return true;
}

static bool AnyFileInUse(const ExeArchive* archive) {
    for (unsigned i = INDEX_FIRST_FILE; i < archive->m_mft.Count(); ++i) {
        if (IsUsed(archive->m_mft[i])) return true;
    }
    return false;
}

// Frees first entries that no id names and drops ids that name no first entry.
static void CrossCheck(ExeArchive* archive) {
    for (unsigned i = INDEX_FIRST_FILE; i < archive->m_mft.Count(); ++i) {
        const MftEntry& entry = archive->m_mft[i];
        if (!IsUsed(entry) || !(entry.flags & FLAG_FIRST_STREAM)) continue;
        // m_refs grows on demand and can be shorter than the entry table; an index past its end
        // has no ids.
        if (i < archive->m_refs.Count() && archive->m_refs[i].count) continue;
        LogMsgA(LOG_TYPE_ERROR, "Entry %u exists in mft but not directory", i);
        FreeChain(archive, i);
    }
    for (unsigned i = 0; i < archive->m_refs.Count(); ++i) {
        if (!archive->m_refs[i].count) continue;
        // Reserved entries, free entries and later streams of a chain all fail this test, so an id
        // cannot open the table itself or the middle of a file.
        bool first =
            i >= INDEX_FIRST_FILE && i < archive->m_mft.Count() &&
            (archive->m_mft[i].flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM);
        if (first) continue;
        LogMsgA(LOG_TYPE_ERROR, "Entry %u exists in directory but not mft", i);
        // Each removal unlinks the head and lowers the count, which ends the loop. The list is
        // read afresh each time because DirRemove frees the node.
        while (archive->m_refs[i].count) {
            bool found;
            DirRemove(archive, archive->m_refs[i].head->fileId, &found);
        }
    }
}

static bool LoadDirectory(ExeArchive* archive) {
    DirClear(archive);
    const MftEntry& entry = archive->m_mft[INDEX_DIRECTORY];
    TableLoaded(archive, &archive->m_dirCopies, entry.offset, nullptr, entry.size);
    // Without a used file entry an empty directory is the right result, so whatever the directory
    // entry names is not read.
    if (!AnyFileInUse(archive)) return true;
    if (!entry.size || entry.extraBytes || entry.size % DIR_ENTRY_BYTES)
        return Refuse("directory", "its size is not whole entries");
    TArray<uint8_t> raw;
    raw.SetCount(entry.size);
    if (!Read(archive, entry.offset, raw.Ptr(), entry.size)) return Refuse("directory", "it cannot be read");
    if (Crc32(0, raw.Ptr(), entry.size) != entry.crc) return Refuse("directory", "its checksum does not match");
    unsigned slots = entry.size / DIR_ENTRY_BYTES;
    archive->m_dir.SetCount(slots);
    for (unsigned i = 0; i < slots; ++i)
        archive->m_dir[i] = {ReadLe32(raw.Ptr() + i * DIR_ENTRY_BYTES), ReadLe32(raw.Ptr() + i * DIR_ENTRY_BYTES + 4)};
    // Hands over the bytes as the file holds them, before DirRebuild and CrossCheck alter any
    // slot.
    TableLoaded(archive, &archive->m_dirCopies, entry.offset, raw.Ptr(), entry.size);
    if (!DirRebuild(archive)) return Refuse("directory", "its entries do not form a directory");
    CrossCheck(archive);
    return true;
}

static bool LoadTables(ExeArchive* archive, uint64_t offset, uint32_t bytes) {
    // LoadDirectory takes its place, size and checksum from entry 2, so the entry table must have
    // loaded first.
    return LoadMft(archive, offset, bytes) && LoadDirectory(archive);
}

static void Progress(ExeArchive* archive, uint64_t done, uint64_t total) {
    if (archive->m_callbacks.progress) archive->m_callbacks.progress(archive->m_owner, done, total);
}

// The newest table copy in the file, by signed distance of the counters; 0 when none is usable. Copies start on
// a multiple of the block size; with the block size 1 (a damaged header lost it) anywhere, so the scan then jumps
// from signature to signature. Each piece is read with the head of the next, so no copy is lost at a boundary.
static bool SearchTables(ExeArchive* archive, uint8_t* piece, uint64_t total, uint64_t* chosenOffset,
                         uint32_t* chosenBytes) {
    bool chosen = false;
    uint32_t chosenCounter = 0;
    uint8_t signature[4];
    WriteLe32(signature, SIGNATURE);
    // Rounded up, so a file of 2.5 MiB is searched in three pieces.
    uint64_t pieces = (archive->m_fileSize + REPAIR_PIECE_BYTES - 1) / REPAIR_PIECE_BYTES;
    for (uint64_t p = 0; p < pieces; ++p) {
        Progress(archive, p, total);
        uint64_t base = p * REPAIR_PIECE_BYTES;
        // The 23 extra bytes complete a descriptor that starts on the last byte of the piece. The
        // file's end cuts the final piece short.
        unsigned bytes =
            (unsigned)std::min<uint64_t>(REPAIR_PIECE_BYTES + MFT_ENTRY_BYTES - 1, archive->m_fileSize - base);
        if (!Read(archive, base, piece, bytes)) return false;
        // A start inside the extra bytes is left to the next piece, where it is at the front, so
        // no copy is tried twice.
        for (unsigned at = 0; at < REPAIR_PIECE_BYTES && at + MFT_ENTRY_BYTES <= bytes; at += archive->m_blockSize) {
            if (archive->m_blockSize == 1) {
                const uint8_t* found = (const uint8_t*)memmem(piece + at, bytes - at, signature, sizeof signature);
                if (!found) break;
                at = (unsigned)(found - piece);
                if (at >= REPAIR_PIECE_BYTES || at + MFT_ENTRY_BYTES > bytes) break;
            }
            if (ReadLe32(piece + at) != SIGNATURE || ReadLe32(piece + at + 8)) continue;
            uint32_t count = ReadLe32(piece + at + 12);
            if (count < INDEX_FIRST_FILE || count > 0xFFFFFFFF / MFT_ENTRY_BYTES) continue;
            uint32_t counter = ReadLe32(piece + at + 4);
            // The signed difference survives the counter's wrap: 2 against 0xFFFFFFFE gives 4 and
            // is newer. Equal or older copies are skipped before the costly load.
            if (chosen && (int32_t)(counter - chosenCounter) <= 0) continue;
            // A candidate must load with its directory to be chosen. Each attempt overwrites the
            // archive's tables, so after the search they need not be those of the chosen copy.
            if (!LoadTables(archive, base + at, count * MFT_ENTRY_BYTES)) continue;
            chosen = true;
            chosenCounter = counter;
            *chosenOffset = base + at;
            *chosenBytes = count * MFT_ENTRY_BYTES;
        }
    }
    return chosen && chosenCounter;
}

// The largest block size that every extent of the loaded table starts on: what a damaged header no longer tells.
static uint32_t InferBlockSize(const ExeArchive* archive) {
    // A low bit set in any offset survives the OR. Offsets 0x600 and 0x1000 give 0x1600, and
    // halving from 65536 stops at 512, the first size whose mask finds no bit.
    uint64_t offsets = 0;
    for (unsigned i = 1; i < archive->m_mft.Count(); ++i) {
        if (archive->m_mft[i].size) offsets |= archive->m_mft[i].offset;
    }
    uint32_t blockSize = ARCHIVE_MAX_BLOCK_SIZE;
    while (blockSize > 1 && (offsets & (blockSize - 1)))
        blockSize >>= 1;
    return blockSize;
}

// The first entry of the chain that holds index, or 0 for an entry that no chain reaches.
static unsigned ChainHead(const ExeArchive* archive, unsigned index) {
    // Walks backwards by scanning the table for the entry that points at index, since entries hold
    // no back link. The guard bounds the walk by the number of entries.
    for (unsigned guard = 0; guard < archive->m_mft.Count(); ++guard) {
        if (archive->m_mft[index].flags & FLAG_FIRST_STREAM) return index;
        unsigned previous = 0;
        for (unsigned i = INDEX_FIRST_FILE; i < archive->m_mft.Count(); ++i) {
            if (IsUsed(archive->m_mft[i]) && archive->m_mft[i].nextStream == index) previous = i;
        }
        if (!previous) return 0;
        index = previous;
    }
    return 0;
}

// Returns false for a failed read alone; whether the checksum matches is for the caller to judge.
static bool StreamCrc(ExeArchive* archive, const MftEntry& entry, uint8_t* piece, uint32_t* crc) {
    *crc = 0;
    if (!WithinFile(archive, entry)) return true;
    for (uint32_t done = 0; done < entry.size;) {
        unsigned bytes = std::min<uint32_t>(REPAIR_PIECE_BYTES, entry.size - done);
        if (!Read(archive, entry.offset + done, piece, bytes)) return false;
        *crc = Crc32(*crc, piece, bytes);
        done += bytes;
    }
    return true;
}

// With search false the tables are already loaded and just the streams are checked. A stream that
// fails takes its whole chain and the ids naming it along.
static bool Repair(ExeArchive* archive, bool search) {
    LogMsgA(LOG_TYPE_PERF, "Repairing corrupt archive");
    uint8_t* piece = (uint8_t*)ALLOC(REPAIR_PIECE_BYTES + MFT_ENTRY_BYTES);
    uint64_t megabytes = (archive->m_fileSize + REPAIR_PIECE_BYTES - 1) / REPAIR_PIECE_BYTES;
    uint64_t searchSteps = search ? megabytes : 0;
    // At least ten steps, so a small archive still reports progress through the check.
    uint64_t checkSteps = std::max<uint64_t>(megabytes, 10);
    uint64_t total = searchSteps + checkSteps;
    bool ok = true;
    if (search) {
        uint64_t offset = 0;
        uint32_t bytes = 0;
        // The second load brings back the chosen copy, since later candidates may have been loaded
        // over it and refused.
        ok = SearchTables(archive, piece, total, &offset, &bytes) && LoadTables(archive, offset, bytes);
        if (ok && archive->m_blockSize == 1) {
            // The space map is rebuilt on the blocks the table's extents lie on.
            archive->m_blockSize = InferBlockSize(archive);
            ok = LoadTables(archive, offset, bytes);
        }
    }
    uint64_t stepsDone = 0;
    unsigned count = archive->m_mft.Count();
    for (unsigned i = INDEX_FIRST_FILE; ok && i < archive->m_mft.Count(); ++i) {
        // Spreads the steps over the entries: with 116 entries and 10 steps, entry 16 gives 160,
        // which reaches 116 but not 232, so one step is reported.
        while (stepsDone < checkSteps && (uint64_t)i * checkSteps >= (stepsDone + 1) * count) {
            ++stepsDone;
            Progress(archive, searchSteps + stepsDone, total);
        }
        // A copy, so the extent is still known after the table's entry is cleared.
        MftEntry entry = archive->m_mft[i];
        if (!IsUsed(entry)) continue;
        uint32_t crc;
        if (!StreamCrc(archive, entry, piece, &crc)) {
            // A failed read ends the repair; it does not count as damage, so the entry is not
            // dropped for it.
            ok = false;
            break;
        }
        if (crc == entry.crc) continue;
        LogMsgA(LOG_TYPE_ERROR, "Archive entry %u fails its checksum and is dropped", i);
        if (unsigned first = ChainHead(archive, i)) {
            // The ids go first, so none is left naming an entry that FreeChain has released.
            while (first < archive->m_refs.Count() && archive->m_refs[first].count) {
                bool found;
                DirRemove(archive, archive->m_refs[first].head->fileId, &found);
            }
            FreeChain(archive, first);
        } else {
            // No chain reaches it: nothing names its data, so the entry alone goes.
            SpaceFree(archive, entry.offset, entry.size);
            archive->m_mft[i] = {};
            archive->m_freeEntries.Add(i);
        }
    }
    FREE(piece);
    if (!ok) {
        LogMsgA(LOG_TYPE_ERROR, "Archive repair found no usable entry table");
        return false;
    }
    Progress(archive, total, total);
    return true;
}

// Returns true with both tables loaded, either as the header named them or after a repair, or with
// a fresh archive from CreateNew. Takes m_fileSize, m_writable and the callbacks as already set.
bool Load(ExeArchive* archive) {
    if (archive->m_fileSize < ARCHIVE_HEADER_BYTES) {
        LogMsgA(LOG_TYPE_ERROR, "Archive of %llu bytes holds no header", (unsigned long long)archive->m_fileSize);
        return false;
    }
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    if (!Read(archive, 0, bytes, ARCHIVE_HEADER_BYTES)) return false;
    bool headerValid = HeaderFromBytes(bytes, &archive->m_header);
    if (!headerValid) {
        // A damaged header is rebuilt from the newest table copy, its block size from where that copy's extents
        // lie; the file is never taken for empty.
        LogMsgA(LOG_TYPE_ERROR, "Archive header is damaged");
        // Block size 1 makes the search try any byte offset and turns off the alignment test until
        // Repair infers the real size.
        archive->m_header = {ARCHIVE_HEADER_SIGNATURE, ARCHIVE_HEADER_BYTES, 1, 0, 0, 0, 0};
    }
    // Set before any table is loaded, since LoadMft checks extents against it.
    archive->m_blockSize = archive->m_header.blockSize;
    const ArchiveHeader& header = archive->m_header;
    // The offset is compared first so that the subtraction cannot wrap. A set corrupt-stream flag
    // asks for the stream check even when both tables load.
    bool repair = !headerValid || header.mftOffset > archive->m_fileSize ||
                  header.mftBytes > archive->m_fileSize - header.mftOffset ||
                  (header.flags & ARCHIVE_FLAG_CORRUPT_STREAM);
    // Cleared after the corrupt-stream flag has been read into repair, so the header written later
    // carries neither mark.
    archive->m_header.flags &= ~(ARCHIVE_FLAG_MODIFYING | ARCHIVE_FLAG_CORRUPT_STREAM);
    bool tablesGood = headerValid && header.mftBytes && LoadTables(archive, header.mftOffset, header.mftBytes);
    if (tablesGood && !repair) return true;
    // A header that never pointed at tables is a new archive whose writer died before its first commit: it held
    // nothing, so it starts again rather than staying unusable.
    bool unfinished = headerValid && !header.mftOffset && !header.mftBytes;
    // Tables that loaded are kept and just their streams checked; otherwise the file is searched.
    // Starting afresh is limited to a writable archive whose valid header names no table.
    if (!Repair(archive, !tablesGood)) return unfinished && archive->m_writable && CreateNew(archive);

    archive->m_header.blockSize = archive->m_blockSize;
    // Points the header at the table copy now loaded, using the place that LoadMft verified in
    // entry 3.
    archive->m_header.mftOffset = archive->m_mft[INDEX_MFT].offset;
    archive->m_header.mftBytes = archive->m_mft[INDEX_MFT].size;
    // A read-only archive is repaired in memory alone, so the file keeps its damage and the next
    // load repairs it again.
    if (!archive->m_writable) return true;
    if (!headerValid) {
        // The one in-place rewrite beyond the tail: the repair cannot go on without a readable header.
        HeaderToBytes(archive->m_header, bytes);
        if (!archive->m_callbacks.fixedWrite(archive->m_owner, 0, bytes, ARCHIVE_HEADER_BYTES)) return false;
    }
    // Dropped files and a new table place exist just in memory so far; the commit carries them to
    // the file.
    MarkDirty(archive);
    Commit(archive);
    return true;
}

} // namespace IExeArchive
