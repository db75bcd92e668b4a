// Streams of archived files: opening starts the whole read, reading waits for it, checks the trailer and
// decompresses once for every reader; writing compresses into the buffer that the write then uses.
#include <new>

#include "Base/Compress/Cmp.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/Log.h"

using namespace IExeFile;

// Connects file ids to open stream objects and their buffers. OpenForReading and WriteStored find
// or create the stream by its entry index, take a reference on it and one on the archive for a new
// opener, and set activeStream around the call into the container; ExeFileClose drops both
// references. ExeFileRead waits on the buffer, swaps in the expanded data and returns with a lock
// that ExeFileBufferRelease ends. ExeFileWrite builds the stored form, compressed data plus
// trailer when that saves enough, and hands it to WriteStored.
constexpr uint16_t STREAM_TAG_UNCOMPRESSED_SIZE = 0x8001;
// ReadTrailer skips an unknown tag without this bit, but treats an unknown tag that has it as
// damage.
constexpr uint16_t STREAM_TAG_REQUIRED = 0x8000;
// Two bytes of record size, which counts this head, then two bytes of tag, low byte first.
constexpr unsigned STREAM_RECORD_HEAD_BYTES = 4;
constexpr unsigned STREAM_TRAILER_BYTES = 8;    // what the writer appends: one size record
constexpr unsigned STREAM_MIN_SAVING_BYTES = 8; // compression must pay for its trailer
// The largest size a trailer may claim; more is damage, not data.
constexpr unsigned STREAM_MAX_BYTES = MAX_ALLOC - FILE_BUFFER_HEAD_BYTES - 16;

namespace IExeFile {

void StreamAddRef(ExeFileStream* stream) {
    ++stream->refs;
}

void StreamRelease(ExeFileStream* stream) {
    ExeFileLock.Enter();
    if (!--stream->refs) {
        // The set holds no reference, so the object takes itself out here unless
        // StreamsForgetLastId has already done so.
        if (stream->inSet) stream->archive->streams.Remove(stream);
        if (stream->buffer) BufferRelease(stream->buffer);
        ExeFileArchive* archive = stream->archive;
        stream->~ExeFileStream();
        FREE(stream);
        // Only after the stream is gone: the archive owns the set used above and may itself go
        // with this reference.
        ArchiveRelease(archive);
    }
    ExeFileLock.Leave();
}

static ExeFileStream* StreamCreate(ExeFileArchive* archive, uint32_t fileId, unsigned stream) {
    ExeFileStream* result = new (ALLOCZERO(sizeof(ExeFileStream))) ExeFileStream{};
    result->archive = archive;
    NodeAddRef(archive);
    result->fileId = fileId;
    result->stream = (uint8_t)stream;
    return result;
}

// A multiplicative hash: the set is in memory only, and every open, read and close looks a stream up.
static unsigned HashIndex(unsigned index) {
    uint32_t hash = index * 0x9E3779B1u;
    return hash ^ hash >> 15;
}

ExeFileStream* StreamFind(ExeFileArchive* archive, unsigned index) {
    return archive->streams.FindIf(HashIndex(index),
                                   [index](const ExeFileStream* stream) { return stream->uniqueId == index; });
}

void StreamAdd(ExeFileArchive* archive, ExeFileStream* stream, unsigned index) {
    stream->uniqueId = index;
    stream->inSet = true;
    archive->streams.Add(stream, HashIndex(index));
}

static ExeFileStream* FindOpen(ExeFileArchive* archive, uint32_t fileId, unsigned stream) {
    unsigned index;
    if (!ExeArchiveFindStream(archive->archiveMgr, fileId, stream, &index)) return nullptr;
    return StreamFind(archive, index);
}

bool OpenForReading(ExeFileArchive* archive, uint32_t fileId, unsigned stream) {
    unsigned index, bytes, extraBytes;
    if (!ExeArchiveGetStreamInfo(archive->archiveMgr, fileId, stream, &index, &bytes, &extraBytes)) return false;
    // An open stream is shared, whether it is being read or written, and no second read starts.
    if (ExeFileStream* open = StreamFind(archive, index)) {
        StreamAddRef(open);
        NodeAddRef(archive);
        return true;
    }
    ExeFileStream* open = StreamCreate(archive, fileId, stream);
    StreamAdd(archive, open, index);
    StreamAddRef(open);
    NodeAddRef(archive);
    open->buffer = BufferCreate(bytes);
    open->buffer->trailerBytes = extraBytes;
    if (bytes) {
        archive->activeStream = open;
        // The container gets the address of expectedCrc, which CheckRead compares once the data
        // are in.
        ExeArchiveReadStream(archive->archiveMgr, index, BufferData(open->buffer), &open->buffer->expectedCrc);
        archive->activeStream = nullptr;
    }
    return true;
}

// The size a valid trailer gives the data (0: stored as they are), or false when the trailer is damaged.
static bool ReadTrailer(const uint8_t* trailer, unsigned bytes, unsigned* uncompressed) {
    *uncompressed = 0;
    // Example: 08 00 01 80 E8 03 00 00 is one record of 8 bytes with tag 0x8001, giving 1000 bytes
    // of data; at then reaches 8 and the loop ends.
    unsigned at = 0;
    while (at < bytes) {
        if (bytes - at < STREAM_RECORD_HEAD_BYTES) return false;
        unsigned recordBytes = trailer[at] | trailer[at + 1] << 8;
        unsigned tag = trailer[at + 2] | trailer[at + 3] << 8;
        // A record size of 0 would keep the loop in place forever, and one beyond the remaining
        // bytes would lead past the trailer.
        if (recordBytes < STREAM_RECORD_HEAD_BYTES || recordBytes > bytes - at) return false;
        if (tag == STREAM_TAG_UNCOMPRESSED_SIZE) {
            if (recordBytes != STREAM_TRAILER_BYTES) return false;
            const uint8_t* p = trailer + at + STREAM_RECORD_HEAD_BYTES;
            *uncompressed = p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
        } else if (tag & STREAM_TAG_REQUIRED) {
            return false;
        }
        at += recordBytes;
    }
    return true;
}

} // namespace IExeFile

// With neither flag this only asks whether the stream exists. For write access alone opened stays
// 0, and the first ExeFileWrite sets it. Read and write together succeed on a missing stream, so
// that it can be created.
bool ExeFileOpen(ExeFileArchive* archive, uint32_t fileId, unsigned stream, unsigned flags, unsigned* opened) {
    ASSERT(archive && fileId && opened && !*opened);
    ExeFileLock.Enter();
    bool result;
    if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE))) {
        unsigned index;
        result = ExeArchiveFindStream(archive->archiveMgr, fileId, stream, &index);
    } else if (!(flags & FILE_OPEN_READ)) {
        result = true;
    } else {
        WaitThrottle();
        *opened = OpenForReading(archive, fileId, stream);
        result = *opened || (flags & FILE_OPEN_WRITE);
    }
    ExeFileLock.Leave();
    return result;
}

bool ExeFileIsReady(ExeFileArchive* archive, uint32_t fileId, unsigned stream) {
    ASSERT(archive && fileId);
    ExeFileLock.Enter();
    unsigned index;
    if (!ExeArchiveFindStream(archive->archiveMgr, fileId, stream, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "File 0x%x stream 0x%x deleted while open for reading", fileId, stream & 0xFF);
        FATAL("Archive stream deleted while open for reading");
    }
    ExeFileStream* open = StreamFind(archive, index);
    // A stream nobody has open counts as ready, and so does one being written.
    bool ready = !open || !open->buffer || open->buffer->op != OP_READING;
    ExeFileLock.Leave();
    return ready;
}

const void* ExeFileRead(ExeFileArchive* archive, uint32_t fileId, unsigned stream, unsigned* bytes) {
    ASSERT(archive && fileId && bytes);
    CCritSectScope lock(ExeFileLock);
    ExeFileStream* open = FindOpen(archive, fileId, stream);
    ASSERT(open);
    FileBuffer* buffer;
    // BufferLock may leave the lock to wait, and meanwhile another reader can swap in expanded
    // data or a writer new data; the stale buffer is then let go and the current one tried. Past
    // this loop the lock is held to the end, so two readers never expand the same buffer.
    for (;;) {
        buffer = open->buffer;
        BufferLock(buffer);
        if (buffer == open->buffer) break;
        BufferUnlock(buffer);
    }
    unsigned uncompressed = 0;
    bool damaged = buffer->corrupt;
    // Failures return a locked buffer too, empty but valid, so the caller has to release it in
    // these cases as well.
    if (buffer->ioFailed) {
        LogMsgA(LOG_TYPE_ERROR, "File 0x%x stream 0x%x could not be read", fileId, stream & 0xFF);
        *bytes = 0;
        return BufferData(buffer);
    }
    if (!damaged && buffer->trailerBytes) {
        unsigned stored = buffer->totalBytes - buffer->trailerBytes;
        // Tested first: with 10 total and 12 trailer bytes, stored has wrapped around and must not
        // be used as an offset.
        damaged = buffer->trailerBytes > buffer->totalBytes ||
                  !ReadTrailer(BufferData(buffer) + stored, buffer->trailerBytes, &uncompressed) ||
                  (uncompressed && (stored > uncompressed || uncompressed > STREAM_MAX_BYTES));
        if (!damaged && uncompressed) {
            FileBuffer* expanded = BufferCreate(uncompressed);
            if (CmpDecompress(BufferData(expanded), uncompressed, BufferData(buffer), stored, nullptr, 0)) {
                // These two calls may free the old buffer, unless another lock or a write in
                // flight still holds it.
                BufferUnlock(buffer);
                BufferRelease(open->buffer);
                open->buffer = expanded; // the stream keeps the creating reference
                BufferLock(expanded);
                *bytes = uncompressed;
                return BufferData(expanded);
            }
            BufferRelease(expanded);
            damaged = true;
        }
    }
    if (damaged) {
        LogMsgA(LOG_TYPE_ERROR, "File 0x%x stream 0x%x is corrupt", fileId, stream & 0xFF);
        // The flag stays on the buffer, so later readers end up here too until a write replaces
        // it.
        buffer->corrupt = true;
        BufferEmpty(buffer);
        *bytes = 0;
        if (archive->writable) ExeArchiveMarkCorrupt(archive->archiveMgr);
    } else {
        *bytes = buffer->totalBytes - buffer->trailerBytes;
    }
    return BufferData(buffer);
}

// Serves archived files, loose files and converted text alike, but needs the pointer exactly as it
// was returned, since the head is found by its distance from it.
void ExeFileBufferRelease(const void* data) {
    ExeFileLock.Enter();
    BufferUnlock(BufferFromData(data));
    ExeFileLock.Leave();
}

// Takes over the caller's lock on data: the result is either data itself, still locked, or a new
// buffer locked in its place, and one ExeFileBufferRelease ends it. After a conversion the old
// pointer must not be used. textBytes includes the two-byte mark.
const void* ExeFileBufferToText(const void* data, unsigned bytes, unsigned* textBytes) {
    const uint8_t* p = (const uint8_t*)data;
    if (bytes >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        if (textBytes) *textBytes = bytes;
        return data;
    }
    FileBuffer* text;
    if (bytes >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        text = BufferCreate(bytes);
        uint8_t* out = BufferData(text);
        // FE FF 00 41 becomes FF FE 41 00: the mark is swapped along with the text.
        for (unsigned i = 0; i + 1 < bytes; i += 2) {
            out[i] = p[i + 1];
            out[i + 1] = p[i];
        }
        if (bytes & 1) out[bytes - 1] = p[bytes - 1];
    } else {
        ASSERT(bytes < MAX_ALLOC / 2 - FILE_BUFFER_HEAD_BYTES);
        // Room for the mark and one character per byte, whatever the conversion takes: the ANSI code page is
        // UTF-8 here, so a multi-byte character leaves zeros after the text's terminator.
        char* source = (char*)ALLOC(bytes + 1);
        MemCopy(source, data, bytes);
        source[bytes] = 0;
        char16_t* wide = (char16_t*)ALLOCZERO((bytes + 2) * sizeof(char16_t));
        wide[0] = 0xFEFF;
        StrAnsiToUnicode(wide + 1, source, bytes + 1);
        // The two characters AB give FF FE 41 00 42 00, 6 bytes; the terminator comes from the
        // zeros that BufferCreate adds.
        text = BufferCreate(2 * bytes + 2);
        MemCopy(BufferData(text), wide, 2 * bytes + 2);
        FREE(wide);
        FREE(source);
    }
    ExeFileLock.Enter();
    BufferLock(text);
    // The lock has its own reference, so dropping the creating one leaves the buffer to go with
    // its last unlock.
    BufferRelease(text);
    BufferUnlock(BufferFromData(data));
    ExeFileLock.Leave();
    if (textBytes) *textBytes = text->totalBytes;
    return BufferData(text);
}

namespace IExeFile {

void WriteStored(ExeFileArchive* archive, uint32_t fileId, unsigned stream, FileBuffer* buffer, unsigned* opened) {
    archive->changed = true;
    ExeFileStream* open = FindOpen(archive, fileId, stream);
    bool created = !open;
    if (created) open = StreamCreate(archive, fileId, stream);
    if (!*opened) {
        *opened = 1;
        NodeAddRef(archive);
        StreamAddRef(open);
    }
    // Readers that hold a lock keep the old data until they release it.
    if (open->buffer) BufferRelease(open->buffer);
    open->buffer = buffer;

    archive->activeStream = open;
    unsigned index = ExeArchiveWriteStream(archive->archiveMgr, fileId, stream, BufferData(buffer), buffer->totalBytes,
                                           buffer->trailerBytes);
    archive->activeStream = nullptr;
    if (created) {
        // Only now, because a new stream's entry index is known once the container has taken the
        // write.
        StreamAdd(archive, open, index);
    } else {
        ASSERT(open->uniqueId == index);
    }
}

void StreamsForgetLastId(ExeFileArchive* archive, uint32_t fileId) {
    uint32_t lowest, highest;
    if (!ExeArchiveGetLinkRange(archive->archiveMgr, fileId, &lowest, &highest) || lowest != highest) return;
    ExeFileStream* next;
    for (ExeFileStream* open = archive->streams.Head(); open; open = next) {
        next = archive->streams.Next(open);
        unsigned index;
        // Matched by entry index rather than by the stream's fileId, since it may have been opened
        // under another id of the same data.
        if (!ExeArchiveFindStream(archive->archiveMgr, fileId, open->stream, &index) || index != open->uniqueId)
            continue;
        archive->streams.Remove(open);
        open->inSet = false;
    }
}

} // namespace IExeFile

unsigned ExeFileWrite(ExeFileArchive* archive, uint32_t fileId, unsigned stream, const void* data, unsigned bytes,
                      unsigned flags, unsigned* opened) {
    ASSERT(archive && fileId && opened);
    ASSERT(data || !bytes);
    stream &= 0xFF;
    ExeFileLock.Enter();
    WaitThrottle();

    // The compressed form is built in the buffer that the write then uses.
    FileBuffer* buffer = BufferCreate(bytes);
    unsigned stored = bytes;
    unsigned trailer = 0;
    if (bytes) {
        uint8_t* out = BufferData(buffer);
        // 1000 bytes packed to 600 put the trailer at 600 and store 608. Packed to 995, 995 + 8
        // exceeds 1000 and the plain bytes are stored. FILE_WRITE_AS_IS leaves packed equal to
        // bytes, which fails the test in the same way.
        unsigned packed = bytes;
        if (!(flags & FILE_WRITE_AS_IS)) CmpCompress(out, &packed, data, bytes, nullptr, 0, 0);
        // Passing this test also means that the trailer and the two zeros after it fit the
        // allocation.
        if (packed + STREAM_MIN_SAVING_BYTES <= bytes) {
            out[packed] = (uint8_t)STREAM_TRAILER_BYTES;
            out[packed + 1] = 0;
            out[packed + 2] = (uint8_t)STREAM_TAG_UNCOMPRESSED_SIZE;
            out[packed + 3] = (uint8_t)(STREAM_TAG_UNCOMPRESSED_SIZE >> 8);
            for (unsigned i = 0; i < 4; ++i)
                out[packed + 4 + i] = (uint8_t)(bytes >> (8 * i));
            stored = packed + STREAM_TRAILER_BYTES;
            trailer = STREAM_TRAILER_BYTES;
            out[stored] = out[stored + 1] = 0;
        } else {
            MemCopy(out, data, bytes);
        }
    }
    buffer->totalBytes = stored;
    buffer->trailerBytes = trailer;
    WriteStored(archive, fileId, stream, buffer, opened);
    ExeFileLock.Leave();
    return 0;
}

void ExeFileClose(ExeFileArchive* archive, uint32_t fileId, unsigned stream, unsigned* opened) {
    ASSERT(archive && fileId && opened);
    // Ends here when the open found no stream or the stream was already closed.
    if (!*opened) return;
    ExeFileLock.Enter();
    ExeFileStream* open = FindOpen(archive, fileId, stream);
    ASSERT(open);
    *opened = 0;
    // A write in flight holds its own reference on the stream, so closing does not wait for it.
    StreamRelease(open);
    ArchiveRelease(archive);
    ExeFileLock.Leave();
}
