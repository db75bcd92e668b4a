// Archive opening: whatever the file holds, loading, repairing and (when writable) rewriting it reads and writes
// only inside the file, never crashes, and an archive that opens can be listed and read.
// Input: u8 flags (bit 0: writable), then the file's bytes.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeArchive.h"

namespace {

// The archive's file held in memory, with the notifications still owed to the archive. Callbacks
// only queue them, so the archive is not entered again from inside its own call.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    std::deque<unsigned> completions;
};

MemoryFile* Self(void* owner) {
    return (MemoryFile*)owner;
}

bool Read(void* owner, uint64_t offset, void* buffer, unsigned bytes) {
    std::vector<uint8_t>& file = Self(owner)->bytes;
    // Subtracting after the first test keeps offset + bytes from wrapping. With 10 bytes in the
    // file, 8 bytes at offset 4 fail, as only 6 are left.
    if (offset > file.size() || bytes > file.size() - offset) return false;
    if (bytes) memcpy(buffer, file.data() + offset, bytes);
    return true;
}

// Has no result to report a failure with, so a read beyond the file gives zeros.
void ReadIntoStream(void* owner, uint64_t offset, void* buffer, unsigned bytes) {
    if (!Read(owner, offset, buffer, bytes)) memset(buffer, 0, bytes);
}

// A write past the end grows the file, and any gap before it reads as zero.
void Write(void* owner, uint64_t offset, const void* data, unsigned bytes) {
    std::vector<uint8_t>& file = Self(owner)->bytes;
    if (offset + bytes > file.size()) file.resize(offset + bytes);
    memcpy(file.data() + offset, data, bytes);
}

bool FixedWrite(void* owner, uint64_t offset, const void* data, unsigned bytes) {
    Write(owner, offset, data, bytes);
    return true;
}

void Flush(void* owner) {
    Self(owner)->completions.push_back(NOTIFY_FILE_FLUSH);
}

void Notify(void* owner) {
    Self(owner)->completions.push_back(NOTIFY_FILE_MARK);
}

// Each code leaves the queue before it is delivered, as handling it may queue more; the loop runs
// until none is left.
void Pump(ExeArchive* archive, MemoryFile* file) {
    while (!file->completions.empty()) {
        unsigned code = file->completions.front();
        file->completions.pop_front();
        ExeArchiveOnNotify(archive, code, 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    bool writable = data[0] & 1;
    MemoryFile file;
    file.bytes.assign(data + 1, data + size);
    ArchiveCallbacks callbacks = {Flush, ReadIntoStream, Read, nullptr, Notify, Write, FixedWrite};
    // The archive gets a pointer to file as its owner, so file must live until the close.
    ExeArchive* archive = ExeArchiveOpen(file.bytes.size(), writable, &callbacks, &file);
    if (!archive) return 0;
    Pump(archive, &file);
    TArray<FileRecord> records;
    ExeArchiveEnumFiles(archive, &records);
    for (unsigned i = 0; i < records.Count(); ++i) {
        unsigned index, bytes, extraBytes;
        // Every record the archive lists must also be found by its id and stream.
        if (!ExeArchiveGetStreamInfo(archive, records[i].highestId, records[i].stream, &index, &bytes, &extraBytes))
            __builtin_trap();
        // Sized exactly to the reported bytes, so that a sanitizer catches a longer read. Whether
        // the stream's data is intact does not matter here.
        std::vector<uint8_t> stream(bytes);
        unsigned crc;
        ExeArchiveReadStream(archive, index, stream.data(), &crc);
    }
    if (writable && records.Count()) {
        ExeArchiveDelete(archive, records[0].lowestId);
        static const uint8_t text[] = "fuzz";
        ExeArchiveWriteStream(archive, 0xFFFFFFFF, 3, text, sizeof text, 0);
        // Delivers what the delete and the write have queued before the archive closes.
        Pump(archive, &file);
    }
    ExeArchiveClose(archive);
    return 0;
}
