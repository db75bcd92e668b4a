// What the model-file family shares: its state, the bounds-checked chunk reader and the copy helpers.
#pragma once
#include <bit>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Engine/Model/ModelFile.h"

namespace IModelFile {

// Arrays of words and floats are copied as stored.
static_assert(std::endian::native == std::endian::little);

struct State {
    THashTableDeclare<ModelFileData, &ModelFileData::m_cacheLink> cache; // ModelFileLoad.cpp
    TListDeclare<ModelFileData, &ModelFileData::m_unusedLink> unused;    // ModelFileData.cpp, oldest first
    bool keepFileCache;                                                  // ModelFileData.cpp
    const char16_t* currentFileName;                                     // the chunk being parsed
    TArray<ModelSkeleton*> loading; // skeletons whose listed files are being loaded, outermost first
};
extern State s_file;

// A cursor over chunk bytes. Every size is computed in 64 bits before it is compared with what is left, so no
// count in a file can wrap a check.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    uint64_t Left() const { return (uint64_t)(end - at); }
    bool Has(uint64_t bytes) const { return bytes <= Left(); }
    // Null when fewer bytes are left; the cursor moves past them otherwise.
    const uint8_t* Take(uint64_t bytes) {
        if (!Has(bytes)) return nullptr;
        const uint8_t* data = at;
        at += bytes;
        return data;
    }
};

// Expands stream 0 of the id unless missingStream exists by the time the id's lock is held, so loaders of one id
// on two threads expand it once (MODEL_STREAM_PACKED: expand anyway). False when there is no stream 0.
bool BloatFile(uint32_t fileId, unsigned missingStream);

// The file whose chunk is being read, "" outside a load.
const char16_t* CurrentFileName();
// Logs why the current file's chunk is refused (the rule, with its values) and returns the load code.
unsigned Refuse(unsigned code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The name as logs show it: an archive file id as "%#08x", else the path.
const char16_t* DisplayName(const char16_t* name, char16_t* buffer, unsigned chars);

// The bounds a skeleton has before its chunk is read, or after it failed.
void SetDefaultCylinders(ModelSkeleton* skeleton);

// MemAlloc for a size that a file gave: false when no block can be that large.
bool AllocChecked(uint64_t bytes, void** block);
// Copies: false (nothing kept) when the bytes do not fit.
bool CopyBlock(Reader* reader, uint64_t bytes, const uint8_t** block);
// Records of a fixed head and a tail whose size tail(head) gives; count must not be 0. One block holds the
// record pointers and then the records, as stored.
template <typename Tail>
bool CopyRecords(Reader* reader, uint32_t count, unsigned headBytes, Tail tail, ModelRecordTable* table) {
    if (!count) return false;
    const uint8_t* first = reader->at;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* head = reader->Take(headBytes);
        if (!head || !reader->Take(tail(head))) return false;
    }
    // Every record is at least its head, so the pointers cost no more than a few times the bytes.
    auto bytes = (uint64_t)(reader->at - first);
    uint64_t pointers = (uint64_t)count * sizeof(const uint8_t*);
    void* block;
    if (!AllocChecked(pointers + bytes, &block)) return false;
    auto* records = (const uint8_t**)block;
    uint8_t* copy = (uint8_t*)block + pointers;
    MemCopy(copy, first, (size_t)bytes);
    Reader again = {copy, copy + bytes};
    for (uint32_t i = 0; i < count; ++i) {
        records[i] = again.at;
        again.Take(tail(again.Take(headBytes)));
    }
    table->count = count;
    table->records = records;
    return true;
}
// A copy of count elements of T as stored; null for none.
template <typename T> T* CopyArray(const uint8_t* source, uint32_t count) {
    if (!count) return nullptr;
    T* copy = (T*)MemAlloc(count * (unsigned)sizeof(T), 0, __FILE__, __LINE__);
    MemCopy(copy, source, (size_t)count * sizeof(T));
    return copy;
}
// A chunk whose strings do not all end inside it gives an empty table.
void ReadStringTable(const void* chunk, unsigned bytes, ModelStringTable* table);

// Hands out 4-byte aligned pieces of one block. A parse runs twice over the same bytes: first without a block,
// checking and measuring, then with a block of the measured size, copying.
struct Carver {
    uint8_t* base;
    uint64_t used;

    bool Copying() const { return base != nullptr; }
    // Null while measuring.
    void* Piece(uint64_t bytes) {
        void* piece = base ? base + used : nullptr;
        used += (bytes + 3) & ~(uint64_t)3;
        return piece;
    }
    void* Copy(const void* source, uint64_t bytes) {
        void* piece = Piece(bytes);
        if (piece && bytes) MemCopy(piece, source, (size_t)bytes);
        return piece;
    }
};

// Reads count records whose heads hold pointers into copied pieces: parse(reader, carver, heads) runs once to
// check and measure (heads null), then over one block of the count heads and the pieces.
template <typename Head, typename Parse>
unsigned ReadCarved(Reader* reader, uint32_t count, unsigned code, Parse parse, Head** heads) {
    Reader measure = *reader;
    Carver carver = {nullptr, 0};
    unsigned result = parse(&measure, &carver, (Head*)nullptr);
    if (result) return result;
    uint64_t headBytes = (uint64_t)count * sizeof(Head);
    void* block;
    if (!AllocChecked(headBytes + carver.used, &block))
        return Refuse(code, "%u records take %llu bytes", count, (unsigned long long)(headBytes + carver.used));
    carver = {(uint8_t*)block + headBytes, 0};
    *heads = (Head*)block;
    return parse(reader, &carver, *heads);
}

// A key list as stored: count times (i32, never decreasing), then count values of valueBytes. A list of one
// key is refused with code: evaluating a list needs two. what names the list in the log.
unsigned ReadKeyList(Reader* reader, uint32_t count, unsigned valueBytes, Carver* carver, ModelKeyList* list,
                     unsigned code, const char* what);

// The bytes of an expanded cloth record after its head; UINT64_MAX for a head that fits no record.
uint64_t ClothTail(const uint8_t* head);

// The in-place range sort of the loader and the expansion: records of recordBytes, ascending by key (unsigned;
// a 64-bit key orders by two words at once). Not stable.
void RangeSort(void* records, unsigned count, unsigned recordBytes, uint64_t (*key)(const void* record));

} // namespace IModelFile
