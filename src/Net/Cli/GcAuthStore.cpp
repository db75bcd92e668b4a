// What the authentication session keeps in the content archive: the install id and the last good address (file
// 2, streams 1 and 2), and the blob that the server hands over in chunks (file 10).
#include "Base/Compress/Cmp.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Net/Cli/GcLocal.h"

namespace {

using IGc::auth;

constexpr uint32_t GC_FILE_AUTH = 2;
constexpr unsigned GC_STREAM_INSTALL_ID = 1;
constexpr unsigned GC_STREAM_ADDRESS = 2;
constexpr uint32_t GC_FILE_BLOB = 10;
// Bytes 0 to 15 hold the id, the word at 16 the number of ids drawn so far and the word at 20 the
// hash of the computer name.
constexpr unsigned GC_INSTALL_RECORD_BYTES = 24;
constexpr unsigned GC_ADDRESS_RECORD_BYTES = 28;
constexpr unsigned GC_INSTALL_REGENERATIONS = 3; // computer renames that draw a new id
// Twelve hours.
constexpr unsigned GC_ADDRESS_KEEP_SECONDS = 43200;
constexpr unsigned GC_COMPUTER_NAME_CHARS = 256;
constexpr unsigned GC_BLOB_HEADER_BYTES = 8;
constexpr unsigned GC_BLOB_MAX_BYTES = 0x8000;
// A stream that saves nothing is stored as a plain copy, so no compressed blob is larger than its source.
constexpr unsigned GC_BLOB_TRANSFER_MAX_BYTES = GC_BLOB_HEADER_BYTES + GC_BLOB_MAX_BYTES;

// The whole stream, or false when the archive has no such entry.
bool ReadRecord(uint32_t fileId, unsigned stream, TArray<uint8_t>* bytes) {
    if (!FileHasDefaultArchive()) return false;
    HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    if (!file) return false;
    unsigned size;
    const void* data = FileLock(file, &size);
    // Emptied before the lock result is known, so a failed lock leaves no bytes of an earlier
    // record. The copy then has to be made before FileUnlock, while the view is still held.
    bytes->SetCount(0);
    if (data) bytes->AddBytes(data, size);
    if (data) FileUnlock(file, data);
    HandleClose(file);
    return data != nullptr;
}

// Callers get no result: without an archive the record is silently skipped, and a failed open is
// only logged. What they keep in memory stays in use either way.
void WriteRecord(uint32_t fileId, unsigned stream, const void* data, unsigned bytes) {
    if (!FileHasDefaultArchive()) return;
    unsigned error;
    HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsgA(LOG_TYPE_ERROR, "Gc: archive file %u stream %u not written (%u)", fileId, stream, error);
        return;
    }
    FileWrite(file, data, bytes);
    HandleClose(file);
}

// The blob checked and expanded; false when it is to be dropped.
bool ExpandBlob(const TArray<uint8_t>& transfer, TArray<uint8_t>* blob, uint32_t* crc) {
    // The transfer starts with two little-endian words, the expanded size and the CRC of the
    // expanded bytes; the compressed bytes follow.
    if (transfer.Count() < GC_BLOB_HEADER_BYTES) return false;
    unsigned size = ReadLe32(transfer.Ptr());
    *crc = ReadLe32(transfer.Ptr() + 4);
    unsigned compressedBytes = transfer.Count() - GC_BLOB_HEADER_BYTES;
    // Both limits are checked before the size is used for an allocation. A header that says 100
    // with a transfer of 109 bytes leaves 101 compressed bytes, more than the source, and is
    // refused.
    if (size > GC_BLOB_MAX_BYTES || compressedBytes > size) {
        LogMsgA(LOG_TYPE_ERROR, "Gc: blob of %u bytes in %u refused", size, compressedBytes);
        return false;
    }
    blob->SetCount(size);
    // A size of 0 has nothing to expand, yet still has to match the CRC of no bytes below.
    if (size && !CmpDecompress(blob->Ptr(), size, transfer.Ptr() + GC_BLOB_HEADER_BYTES, compressedBytes, nullptr, 0))
        return false;
    return Crc32(0, blob->Ptr(), size) == *crc;
}

void BlobDone(GcAuthSession* session) {
    session->blob.Free();
    auth.blobPending = false;
    GcConnPost(NET_EVENT_BLOB_DONE, nullptr, 0);
}

} // namespace

const uint8_t* GcAuthGetInstallId() {
    if (auth.installIdRead) return auth.installId;
    // Set before the work, so the archive and the GUID source are tried once; later calls return
    // whatever this one left.
    auth.installIdRead = true;
    char16_t name[GC_COMPUTER_NAME_CHARS];
    OsGetComputerName(GC_COMPUTER_NAME_CHARS, name);
    unsigned hash = StrHashI(name);
    TArray<uint8_t> record;
    unsigned count = 0;
    if (ReadRecord(GC_FILE_AUTH, GC_STREAM_INSTALL_ID, &record) && record.Count() == GC_INSTALL_RECORD_BYTES) {
        count = ReadLe32(record.Ptr() + 16);
        // The first record stores count 1, a renamed computer then 2 and the next rename 3. From 3
        // on the id is kept whatever the name, and the old hash stays in the record.
        if (ReadLe32(record.Ptr() + 20) == hash || count >= GC_INSTALL_REGENERATIONS) {
            MemCopy(auth.installId, record.Ptr(), GC_INSTALL_ID_BYTES);
            return auth.installId;
        }
    }
    if (!OsCreateGuid(auth.installId)) return auth.installId; // 16 zero bytes
    uint8_t bytes[GC_INSTALL_RECORD_BYTES];
    MemCopy(bytes, auth.installId, GC_INSTALL_ID_BYTES);
    WriteLe32(bytes + 16, count + 1);
    WriteLe32(bytes + 20, hash);
    WriteRecord(GC_FILE_AUTH, GC_STREAM_INSTALL_ID, bytes, sizeof bytes);
    return auth.installId;
}

void GcAuthLoadLastAddress() {
    // Cleared first, so each early return below means that no address is known.
    MemZero(&auth.lastAddress, sizeof auth.lastAddress);
    TArray<uint8_t> record;
    if (!ReadRecord(GC_FILE_AUTH, GC_STREAM_ADDRESS, &record) || record.Count() != GC_ADDRESS_RECORD_BYTES) return;
    // The unsigned difference also rejects a time ahead of the clock: saved at 1000 and read at
    // 990 gives 4294967286, far over the limit.
    unsigned age = TimeGetSeconds() - ReadLe32(record.Ptr() + sizeof(IoAddress));
    if (age >= GC_ADDRESS_KEEP_SECONDS) return;
    MemCopy(&auth.lastAddress, record.Ptr(), sizeof auth.lastAddress);
}

void GcAuthSaveAddress(const IoAddress* address) {
    uint8_t bytes[GC_ADDRESS_RECORD_BYTES];
    MemCopy(bytes, address, sizeof *address);
    WriteLe32(bytes + sizeof *address, TimeGetSeconds());
    WriteRecord(GC_FILE_AUTH, GC_STREAM_ADDRESS, bytes, sizeof bytes);
}

void GcAuthBlobLoadCrc() {
    TArray<uint8_t> blob;
    // The archive holds the expanded bytes, so this gives the same value as the CRC in the
    // transfer header; 0 stands for no stored blob.
    auth.blobCrc = ReadRecord(GC_FILE_BLOB, 0, &blob) ? Crc32(0, blob.Ptr(), blob.Count()) : 0;
}

// clang-format off
void GcAuthBlobChunk(GcAuthSession* session, const uint8_t* data, unsigned bytes) {
    if (bytes) {
        if (session->blobDropped) return;
        // The limit is 32776 bytes, header included: a transfer of exactly that size passes, one
        // byte more drops it.
        if (session->blob.Count() + bytes > GC_BLOB_TRANSFER_MAX_BYTES) {
            LogMsgA(LOG_TYPE_ERROR, "Gc::RecvAuthSrv_Blob: transfer past %u bytes, dropped", GC_BLOB_TRANSFER_MAX_BYTES);
            session->blobDropped = true;
            BlobDone(session);
            return;
        }
        session->blob.AddBytes(data, bytes);
        return;
    }
    // An empty chunk ends the transfer.
    if (session->blobDropped) {
        // BlobDone already ran when the limit was passed. The end marker therefore only rearms the
        // session for the next transfer and posts no second event.
        session->blobDropped = false;
        return;
    }
    TArray<uint8_t> blob;
    uint32_t crc;
    if (ExpandBlob(session->blob, &blob, &crc)) {
        // A valid blob of size 0 removes the stored one. A refused blob skips this block, so the
        // stored blob and its CRC stay, but the done event is still posted.
        if (blob.Count())
            WriteRecord(GC_FILE_BLOB, 0, blob.Ptr(), blob.Count());
        else if (FileHasDefaultArchive())
            FileDeleteId(nullptr, GC_FILE_BLOB);
        auth.blobCrc = crc;
    }
    BlobDone(session);
}
// clang-format on
