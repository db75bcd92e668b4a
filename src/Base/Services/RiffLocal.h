#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Hash.h"
#include "Base/Services/Riff.h"

enum : unsigned {
    CHUNK_FLAG_WRITE_LOCK = 1,
};

// Only its size is used: headers are read and written field by field.
struct ChunkHdr {
    uint32_t chunkId;
    uint32_t bytes;
};
constexpr unsigned RIFF_HEADER_BYTES = 5;
constexpr unsigned RIFF_CHUNK_SLOTS = 8;

namespace IRiff {

struct RiffChunk {
    uint32_t chunkId; // first word: the hash table's key
    unsigned flags;
    unsigned readLock;
    const uint8_t* data;
    unsigned bytes;
    TArray<uint8_t> writeBuffer;
    THashLink<RiffChunk> hashLink;
};

class RiffFile : public HandleObject {
public:
    ~RiffFile() override;

    unsigned type;
    unsigned flags;
    unsigned bytes; // the saved size: 5 plus, per chunk with data, 8 plus its bytes
    uint8_t* copy;  // the parsed block when it was copied
    // Keeps the order in which chunks were first added.
    THashTableDeclare<RiffChunk, &RiffChunk::hashLink> chunks;
};

RiffFile* Get(HRiff riff);
RiffFile* FileCreate(unsigned type, unsigned flags);
HRiff HandleMake(RiffFile* riff);
RiffChunk* ChunkFind(RiffFile* riff, uint32_t chunkId);
RiffChunk* ChunkAdd(RiffFile* riff, uint32_t chunkId);

} // namespace IRiff
