/*
 * Turns material files and blobs given in memory into shared data holders, then decodes their
 * chunks. A holder is found by name or by content, its chunk framing is checked before the bytes
 * are stored, and file contents may arrive later through polling. Readers reach chunks through
 * GrMaterialDataFindChunk, which first finishes a pending load. The DX9S functions work on a chunk
 * found that way: GrMaterialDx9sCheck has to pass before GrMaterialDx9sChooseTechnique, which
 * follows offsets without testing them.
 */
#include <bit>
#include <cstring>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrMaterialLocal.h"

namespace {

constexpr uint32_t AMAT_SIGNATURE = 0x54414D41; // "AMAT"
constexpr uint32_t AMAT_VERSION = 4;
constexpr unsigned AMAT_HEADER_BYTES = 8;
constexpr unsigned CHUNK_HEADER_BYTES = 8;
// The least size each chunk may have, its own header included: 8 + 24 = 32 bytes. Once that is
// tested, the fixed fields up to offset 31 can be read.
constexpr unsigned GRMT_BYTES = CHUNK_HEADER_BYTES + 24;
constexpr unsigned GRSN_BYTES = CHUNK_HEADER_BYTES + 24;
constexpr unsigned DX9S_BYTES = CHUNK_HEADER_BYTES + 24;
constexpr unsigned DATA_SEED = 0x325D1EAE; // the byte hash of no bytes
constexpr unsigned REASON_CHARS = 96;

using DataTable = THashTableDeclare<CIGrMaterialData, &CIGrMaterialData::m_link>;
using NameTable = THashTableDeclare<CIGrMaterialFile, &CIGrMaterialFile::m_nameLink>;
using PendingList = TListDeclare<CIGrMaterialFile, &CIGrMaterialFile::m_pendingLink>;

// File records live for the run, so the tables are never torn down.
struct FileState {
    DataTable data;      // data given in memory, by content
    NameTable names;     // file records by name
    PendingList pending; // records whose contents are awaited, least recently tried first

    FileState() {
        data.SetSlotCount(8);
        names.SetSlotCount(8);
    }
};

FileState& State() {
    static FileState* s_state = new (MemAlloc(sizeof(FileState), 0, __FILE__, __LINE__)) FileState;
    return *s_state;
}

unsigned HashData(const void* bytes, unsigned size) {
    unsigned hash = DATA_SEED;
    if (bytes && size) HashBytes(&hash, bytes, size);
    return hash;
}

// Why the contents are not a material file, or null. Every chunk must lie wholly inside the contents, so the
// readers never look past them.
const char* CheckContents(const uint8_t* bytes, unsigned size, char (&reason)[REASON_CHARS]) {
    if (!bytes || size < AMAT_HEADER_BYTES) return "No or insufficient data";
    if (ReadLe32(bytes) != AMAT_SIGNATURE) return "Incorrect signature";
    if (ReadLe32(bytes + 4) != AMAT_VERSION) return "Incorrect version";
    for (unsigned pos = AMAT_HEADER_BYTES; pos < size;) {
        if (size - pos < CHUNK_HEADER_BYTES) {
            StrPrintfA(reason, REASON_CHARS, "Chunk header at %u cut short", pos);
            return reason;
        }
        uint32_t chunkSize = ReadLe32(bytes + pos + 4);
        // Compared by subtraction, since pos + 8 + chunkSize could wrap for a huge size. With 40
        // bytes of contents and a chunk at 8, the largest size accepted is 40 - 8 - 8 = 24. The
        // test above keeps the right side from going below zero.
        if (chunkSize > size - pos - CHUNK_HEADER_BYTES) {
            StrPrintfA(reason, REASON_CHARS, "Chunk %#x at %u has size %u past the end", ReadLe32(bytes + pos), pos,
                       chunkSize);
            return reason;
        }
        pos += CHUNK_HEADER_BYTES + chunkSize;
    }
    return nullptr;
}

// Replaces what the holder has. Null or empty input leaves it without bytes but still marks it as
// answered, so readers see a holder with no chunks instead of one still waiting.
void SetData(CIGrMaterialData* holder, const void* bytes, unsigned size) {
    holder->m_bytes.Free();
    if (bytes && size) holder->m_bytes.AddBytes(bytes, size);
    holder->m_hasData = true;
}

void LogRefused(const char16_t* shownName, const char* reason) {
    LogMsgA(LOG_TYPE_ERROR, "Failed to load material from '%S': %s", shownName, reason);
}

// Takes the record out of both lists and frees it. The holder's back pointer is cleared before the
// release, because that release may drop the last reference, and because a holder that lives on
// must not point at a freed record.
void DestroyFile(CIGrMaterialFile* record) {
    FileState& state = State();
    if (record->m_file) HandleClose(record->m_file);
    state.names.Remove(record);
    record->m_pendingLink.Unlink();
    record->m_data->m_file = nullptr;
    record->m_data->Release();
    MemFree(record->m_name);
    record->~CIGrMaterialFile();
    MemFree(record);
}

// One load step: false when the file does not exist (the record is then off the pending list), else true,
// loaded or still pending. A missing archive file is silent: it may yet be downloaded.
bool LoadFile(CIGrMaterialFile* record, bool force) {
    FileState& state = State();
    if (!state.pending.IsLinked(record)) return true;
    if (!record->m_file) {
        record->m_file = FileOpen(record->m_name, FILE_OPEN_READ, nullptr);
        if (!record->m_file) {
            state.pending.Unlink(record);
            if (FileIdFromPath(record->m_name)) return true;
            char16_t* shown = FileDisplayName(record->m_name);
            LogMsg(LOG_TYPE_ERROR, u"Material '%s' file not found", shown);
            MemFree(shown);
            return false;
        }
        state.pending.Link(record, LIST_LINK_BEFORE, nullptr);
    }
    // An ordinary poll leaves here and tries again later; force goes on to lock the file whether
    // or not it reports ready.
    if (!force && !FileIsReady(record->m_file)) return true;

    unsigned size = 0;
    const void* contents = FileLock(record->m_file, &size);
    char reason[REASON_CHARS];
    // Contents that could not be locked count as size 0 and are refused like a short file. A
    // refusal leaves m_hasData false; GrMaterialDataFindChunk turns that into an empty holder on
    // first use.
    if (const char* fault = CheckContents(static_cast<const uint8_t*>(contents), contents ? size : 0, reason)) {
        char16_t* shown = FileDisplayName(record->m_name);
        LogRefused(shown, fault);
        MemFree(shown);
    } else {
        SetData(record->m_data, contents, size);
    }
    // Comes after SetData, which reads from the locked contents. From here the file is closed and
    // the record leaves the pending list, loaded or refused, so a bad file is not read again.
    if (contents) FileUnlock(record->m_file, contents);
    HandleClose(record->m_file);
    record->m_file = nullptr;
    state.pending.Unlink(record);
    return true;
}

// A self-relative offset at a field: the position it names, or -1 when that position and count * size bytes
// from it do not lie inside the first limit bytes.
int64_t Target(const uint8_t* base, unsigned field, uint64_t count, unsigned size, unsigned limit) {
    int64_t target = (int64_t)field + (int32_t)ReadLe32(base + field);
    if (target < 0 || (uint64_t)target + count * size > limit) return -1;
    return target;
}

} // namespace

CIGrMaterialData::~CIGrMaterialData() {
    // File holders and refused blobs were never put in the content table, so they have nothing to
    // remove.
    if (m_link.m_fullLink.IsLinked()) State().data.Remove(this);
}

// Gives the holder of identical bytes if one is alive, else makes one. Refused data also gets a
// holder, an empty one, so the caller gets no null; as it is not shared, the same bad bytes are
// checked and logged again on the next call.
CIGrMaterialData* GrMaterialDataFind(unsigned bytes, const void* data) {
    FileState& state = State();
    unsigned hash = HashData(data, bytes);
    CIGrMaterialData* holder = state.data.FindIf(hash, [bytes, data](const CIGrMaterialData* node) {
        // Equal hashes do not prove equal contents, so size and bytes are compared too.
        return node->m_bytes.Count() == bytes && !memcmp(node->m_bytes.Ptr(), data, bytes);
    });
    if (!holder) {
        holder = new (__FILE__, __LINE__) CIGrMaterialData;
        char reason[REASON_CHARS];
        if (const char* fault = CheckContents(static_cast<const uint8_t*>(data), bytes, reason)) {
            // Refused data stays out of the table: it holds no bytes to compare.
            LogRefused(u"(embedded)", fault);
            SetData(holder, nullptr, 0);
        } else {
            SetData(holder, data, bytes);
            state.data.Add(holder, hash);
        }
    }
    holder->AddRef();
    return holder;
}

// Gives the holder for a file name, starting its load on first request. The holder may come back
// without data while the file is awaited. If the file is missing the record is destroyed at once,
// and the caller keeps a holder with no file behind it; asking for the name again makes a new
// record and another attempt.
CIGrMaterialData* GrMaterialFileFind(const char16_t* filename) {
    FileState& state = State();
    unsigned hash = StrHash(filename);
    CIGrMaterialFile* record =
        state.names.FindIf(hash, [filename](const CIGrMaterialFile* node) { return !StrCmp(node->m_name, filename); });
    if (record) {
        record->m_data->AddRef();
        return record->m_data;
    }
    auto* holder = new (__FILE__, __LINE__) CIGrMaterialData;
    holder->AddRef(); // the record's
    record = new (MemAlloc(sizeof(CIGrMaterialFile), 0, __FILE__, __LINE__)) CIGrMaterialFile;
    record->m_name = StrDup(filename);
    record->m_data = holder;
    holder->m_file = record;
    state.names.Add(record, hash);
    state.pending.Link(record, LIST_LINK_BEFORE, nullptr);
    holder->AddRef(); // the caller's, before a missing file takes the record's
    if (!LoadFile(record, false)) DestroyFile(record);
    return holder;
}

void GrMaterialPollFiles() {
    FileState& state = State();
    // Works from a copy of the list, because LoadFile relinks or unlinks records and DestroyFile
    // frees them, which would break a walk along the live links.
    TArray<CIGrMaterialFile*> records;
    for (CIGrMaterialFile* record = state.pending.Head(); record; record = state.pending.Next(record))
        records.Add(record);
    for (unsigned i = 0; i < records.Count(); ++i) {
        CIGrMaterialFile* record = records[i];
        if (!LoadFile(record, false)) DestroyFile(record);
    }
}

// Returns the first chunk with the tag. The pointer is to the chunk header, so payload fields
// start at offset 8, and chunkBytes includes those 8 bytes. It points into the holder's own bytes
// and is good only while the holder lives.
const uint8_t* GrMaterialDataFindChunk(CIGrMaterialData* data, uint32_t tag, unsigned* chunkBytes) {
    // A missing file costs the holder the record's reference here, so the caller must hold one of
    // its own for data to stay valid below.
    if (data->m_file && !LoadFile(data->m_file, true)) DestroyFile(data->m_file);
    if (!data->m_hasData) SetData(data, nullptr, 0);
    const uint8_t* bytes = data->m_bytes.Ptr();
    unsigned size = data->m_bytes.Count();
    if (size < AMAT_HEADER_BYTES + CHUNK_HEADER_BYTES) return nullptr;
    for (unsigned pos = AMAT_HEADER_BYTES; size - pos >= CHUNK_HEADER_BYTES;) {
        uint32_t chunkSize = ReadLe32(bytes + pos + 4);
        if (chunkSize > size - pos - CHUNK_HEADER_BYTES) return nullptr; // refused when it was set
        if (ReadLe32(bytes + pos) == tag) {
            if (chunkBytes) *chunkBytes = CHUNK_HEADER_BYTES + chunkSize;
            return bytes + pos;
        }
        pos += CHUNK_HEADER_BYTES + chunkSize;
    }
    return nullptr;
}

// The outputs are set to defaults first, 0 and sort order 2, and keep them on every false return.
// The shader and the data are changed only after all checks have passed.
bool GrMaterialReadGrmt(CIGrMaterialShader* shader, CIGrMaterialData* data, uint32_t* flags, uint32_t* types,
                        uint32_t* sortOrder, uint32_t* textureCount, uint32_t* transformRange) {
    *flags = *types = *textureCount = *transformRange = 0;
    *sortOrder = 2;
    unsigned chunkBytes = 0;
    const uint8_t* chunk = GrMaterialDataFindChunk(data, AMAT_CHUNK_GRMT, &chunkBytes);
    if (!chunk) return false;
    if (chunkBytes < GRMT_BYTES) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material GRMT chunk of %u bytes too short.", chunkBytes);
        return false;
    }
    uint32_t texArrayRange = chunk[8], texTransformRange = chunk[10];
    bool valid = true;
    // Ranges 0 to 8 are accepted. Both are tested before giving up, so one bad chunk can report
    // both faults.
    if (texArrayRange > 8) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material texArrayRange %u invalid.", texArrayRange);
        valid = false;
    }
    if (texTransformRange > 8) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material texTransformRange %u invalid.", texTransformRange);
        valid = false;
    }
    if (!valid) return false;

    static constexpr struct {
        uint32_t bits;
        uint32_t shaderFlags;
    } FLAG_MAP[] = {
        {0x1, 0x4000},   {0x6, 0x80000},   {0x8, 0x100000 | 0x200000},    {0x10, 0x40000000},
        {0x20, 0x20000}, {0x40, 0x100000}, {0x80, GR_SHADER_TRANSLUCENT}, {0x100, 0x400000},
    };
    uint32_t word = ReadLe16(chunk + 12);
    // An entry applies when any of its bits is set, and results are merged. Word 0x5 matches 0x1
    // and 0x6, giving 0x4000 | 0x80000 = 0x84000; bits above 0x100 have no effect.
    for (const auto& entry : FLAG_MAP) {
        if (word & entry.bits) *flags |= entry.shaderFlags;
    }
    static constexpr uint8_t SORT_ORDER[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    // Codes 0 to 11 go through the table, so 4 becomes 7; a code of 12 or more falls back to 2.
    uint32_t sortCode = chunk[11];
    *sortOrder = sortCode < 12 ? SORT_ORDER[sortCode] : 2;
    *types = ReadLe16(chunk + 14);
    *textureCount = chunk[9];
    *transformRange = texTransformRange;
    shader->m_texArrayRange = texArrayRange;
    // The masks go to the data, not the shader, so all binary shaders over it see them through
    // GetValue. The four words fill bytes 16 to 31, the end of the smallest accepted chunk.
    for (unsigned level = 0; level < 4; ++level)
        data->m_layerMask[level] = ReadLe32(chunk + 16 + 4 * level);
    return true;
}

// Layers are appended, so grsn must come in with empty arrays. When the last check refuses the
// flags, the arrays stay filled; the result must be tested before they are used.
bool GrMaterialReadGrsn(CIGrMaterialData* data, GrMaterialGrsn* grsn) {
    unsigned chunkBytes = 0;
    const uint8_t* chunk = GrMaterialDataFindChunk(data, AMAT_CHUNK_GRSN, &chunkBytes);
    if (!chunk) return false;
    const char* fault = nullptr;
    // Read only when the fixed fields are there. Limiting n to chunkBytes / 4 also keeps 4 * layer
    // from wrapping further down.
    uint32_t n = chunkBytes >= GRSN_BYTES ? ReadLe32(chunk + 8) : 0;
    int64_t table[5] = {};
    if (chunkBytes < GRSN_BYTES)
        fault = "Material GRSN chunk of %u bytes too short.";
    else if (!n || n > chunkBytes / 4)
        fault = "Material GRSN chunk of %u bytes has a bad layer count.";
    for (unsigned i = 0; i < 5 && !fault; ++i) {
        // Five offsets at 12, 16, 20, 24 and 28 name the operation, texture array, transform, flag
        // and texture layer tables, each with n words.
        table[i] = Target(chunk, 12 + 4 * i, n, 4, chunkBytes);
        if (table[i] < 0) fault = "Material GRSN chunk of %u bytes has a table past its end.";
    }
    if (fault) {
        // The text is used as the format, so every fault string above must take exactly one %u,
        // the chunk size.
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, fault, chunkBytes);
        return false;
    }

    // Codes 6..14 are operations 7..15 and code 15 is operation 6.
    static constexpr uint32_t OP_OF_CODE[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    grsn->layerCount = n;
    for (uint32_t layer = 0; layer < n; ++layer) {
        uint32_t code = ReadLe32(chunk + table[0] + 4 * layer);
        grsn->ops.Add(code < 16 ? OP_OF_CODE[code] : 0);
        int32_t array = (int32_t)ReadLe32(chunk + table[1] + 4 * layer);
        // Values from -3 upwards are kept; anything lower becomes -2.
        grsn->texArray.Add(array < -3 ? -2 : array);
        grsn->transform.Add(ReadLe32(chunk + table[2] + 4 * layer));

        // The file numbers the layer flags its own way: most bits move up by one, 0x200000 is the doubled
        // argument.
        uint32_t word = ReadLe32(chunk + table[3] + 4 * layer) & 0xFFFFFF;
        // Example: word 0x200004 gives 0x4 << 1 = 0x8 for the shifted part and 0x4 for the high
        // bit, together 0xC.
        uint32_t flags = (word & 0x3) | ((word & 0x137FFC) << 1) | ((word & 0x200000) ? 0x4 : 0);
        // Inconsistent bits are dropped instead of refusing the layer. At most one of 0x1, 0x2,
        // 0x4 may stay; 0x8 excludes 0x20, and 0x10 excludes 0x40; and neither the low three bits
        // nor 0x78 may stand without the other. The pairing tests come last because the earlier
        // ones can empty a group: word 0x15 gives 0x29, losing 0x28 leaves 0x1, and that then goes
        // too.
        if (std::popcount(flags & 0x7) > 1) flags &= ~0x7u;
        if ((flags & 0x28) == 0x28) flags &= ~0x28u;
        if ((flags & 0x50) == 0x50) flags &= ~0x50u;
        if ((flags & 0x7) && !(flags & 0x78)) flags &= ~0x7u;
        if (!(flags & 0x7)) flags &= ~0x78u;
        grsn->flags.Add(flags);
        grsn->texLayer.Add((int32_t)ReadLe32(chunk + table[4] + 4 * layer));
    }
    if (const char* layerFault = GrStageCheckLayers(n, grsn->flags.Ptr())) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material GRSN layers refused: %s", layerFault);
        return false;
    }
    return true;
}

namespace {

// Walks a DX9S chunk; Fail names the first rule broken and where.
struct Dx9sCheck {
    const uint8_t* chunk;
    unsigned limit;
    const char* fault = nullptr;
    unsigned faultAt = 0;

    // Keeps the first fault and ignores later ones. The result is false so that a caller can
    // return it directly.
    bool Fail(const char* what, unsigned at) {
        if (!fault) {
            fault = what;
            faultAt = at;
        }
        return false;
    }
    // A table or record named by the offset at field: count entries of size bytes.
    int64_t At(unsigned field, uint64_t count, unsigned size) {
        // After a fault every lookup fails, so no further table is entered.
        if (fault) return -1;
        int64_t target = Target(chunk, field, count, size, limit);
        if (target < 0) Fail("offset past the chunk", field);
        return target;
    }
    bool Name(unsigned field) {
        // Count 0 checks just the start of the name; the scan below is what keeps it inside the
        // chunk, and a name starting right at limit fails there.
        int64_t name = At(field, 0, 1);
        if (name < 0) return false;
        for (int64_t pos = name; pos < limit; ++pos) {
            if (!chunk[pos]) return true;
        }
        return Fail("name without terminator", field);
    }
    // A state record: presence masks, then one value per set bit.
    bool States(unsigned field, uint32_t words, unsigned masks) {
        int64_t record = At(field, words, 4);
        if (record < 0) return false;
        if (words < masks) return Fail("state record shorter than its masks", field);
        unsigned values = 0;
        for (unsigned i = 0; i < masks; ++i)
            values += (unsigned)std::popcount(ReadLe32(chunk + record + 4 * i));
        // Example: two masks 0x3 and 0x1 have three bits set, so the record must be 2 + 3 = 5
        // words long.
        if (values + masks != words) return Fail("state record count", field);
        return true;
    }
    bool Run();
};

// Goes from the outside in: a table must fit before its entries are read, a record's fixed part
// before its fields, and then whatever those fields name. Keep that order when adding a rule,
// since each read relies on the test before it.
bool Dx9sCheck::Run() {
    if (limit < DX9S_BYTES) return Fail("chunk too short", 0);
    uint32_t samplerCount = ReadLe32(chunk + 8), shaderCount = ReadLe32(chunk + 16),
             techniqueCount = ReadLe32(chunk + 24);
    int64_t samplers = At(12, samplerCount, 4);
    for (uint32_t i = 0; i < samplerCount && samplers >= 0; ++i) {
        int64_t block = At((unsigned)(samplers + 4 * i), 1, 12);
        if (block < 0) return false;
        uint32_t words = ReadLe32(chunk + block + 4);
        // Zero words means no state record, and the offset at 8 is then not looked at.
        if (words && !States((unsigned)block + 8, words, 1)) return false;
    }
    int64_t shaders = At(20, shaderCount, 4);
    for (uint32_t i = 0; i < shaderCount && shaders >= 0; ++i) {
        int64_t record = At((unsigned)(shaders + 4 * i), 1, 28);
        if (record < 0) return false;
        // The size at offset 4 leaves out the record's first 8 bytes. The right side cannot be
        // negative, as 28 bytes from record are known to fit.
        if (ReadLe32(chunk + record + 4) > limit - record - 8) return Fail("shader record size", (unsigned)record);
        uint32_t tokens = ReadLe32(chunk + record + 8), constants = ReadLe32(chunk + record + 16);
        if (!tokens) return Fail("shader without tokens", (unsigned)record);
        if (At((unsigned)record + 12, tokens, 4) < 0) return false;
        if (!constants) continue;
        int64_t descriptors = At((unsigned)record + 20, constants, 4);
        int64_t names = At((unsigned)record + 24, constants, 4);
        if (descriptors < 0 || names < 0) return false;
        for (uint32_t c = 0; c < constants; ++c) {
            // The upper 16 bits must not be zero: 0x20005 passes, 0x5 is refused.
            if (ReadLe32(chunk + descriptors + 4 * c) < 0x10000)
                return Fail("constant without registers", (unsigned)(descriptors + 4 * c));
            if (!Name((unsigned)(names + 4 * c))) return false;
        }
    }
    int64_t techniques = At(28, techniqueCount, 4);
    for (uint32_t i = 0; i < techniqueCount && techniques >= 0; ++i) {
        int64_t technique = At((unsigned)(techniques + 4 * i), 1, 28);
        if (technique < 0) return false;
        if (ReadLe32(chunk + technique) != AMAT_DATA_CHUNK_TECHNIQUE)
            return Fail("technique record tag", (unsigned)technique);
        if (!Name((unsigned)technique + 8)) return false;
        uint32_t passCount = ReadLe32(chunk + technique + 16);
        int64_t passes = At((unsigned)technique + 20, passCount, 4);
        for (uint32_t p = 0; p < passCount && passes >= 0; ++p) {
            int64_t pass = At((unsigned)(passes + 4 * p), 1, 52);
            if (pass < 0) return false;
            unsigned at = (unsigned)pass;
            if (ReadLe32(chunk + pass) != AMAT_DATA_CHUNK_PASS) return Fail("pass record tag", at);
            uint32_t stateWords = ReadLe32(chunk + pass + 8), samplerUses = ReadLe32(chunk + pass + 16),
                     stages = ReadLe32(chunk + pass + 32);
            if (stateWords && !States(at + 12, stateWords, 2)) return false;
            if (samplerUses) {
                int64_t list = At(at + 20, samplerUses, 4);
                if (list < 0) return false;
                for (uint32_t s = 0; s < samplerUses; ++s) {
                    if (ReadLe32(chunk + list + 4 * s) >= samplerCount)
                        return Fail("sampler block index", (unsigned)(list + 4 * s));
                }
            }
            // Unlike the sampler list and the state record, this is not optional: a pass in a
            // chunk with no shaders is refused.
            if (ReadLe32(chunk + pass + 24) >= shaderCount) return Fail("pixel program index", at + 24);
            if (stages > 7) return Fail("stage count above 7", at + 32);
            if (stages && (At(at + 36, stages, 4) < 0 || At(at + 40, stages, 4) < 0)) return false;
        }
    }
    // A bad table offset only skips its loop above without returning, so the recorded fault
    // decides the result.
    return !fault;
}

} // namespace

bool GrMaterialDx9sCheck(const uint8_t* chunk, unsigned shaderId) {
    // The limit comes from the chunk's own size field, so chunk must come from
    // GrMaterialDataFindChunk, which has made sure that this size lies inside the data.
    Dx9sCheck check{chunk, CHUNK_HEADER_BYTES + ReadLe32(chunk + 4)};
    if (check.Run()) return true;
    LogMsgA(LOG_TYPE_ERROR, "Invalid shader data for %u.", shaderId);
    LogMsgA(LOG_TYPE_DEBUG, "%s at %u", check.fault, check.faultAt);
    return false;
}

// Takes the first technique in file order that the versions and the quality allow. Quality 0 gives
// -1, as does a chunk where the versions rule out every technique.
int GrMaterialDx9sChooseTechnique(const uint8_t* chunk, unsigned quality, const uint16_t* versions, unsigned shaderId) {
    if (!quality) return -1;
    uint32_t count = ReadLe32(chunk + 24);
    // Offsets count from their own field, here the one at 28. Adding them unsigned also works for
    // negative ones, because the sum wraps back to the right position.
    unsigned table = 28 + ReadLe32(chunk + 28);
    int considered = -1;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned entry = table + 4 * i;
        unsigned technique = entry + ReadLe32(chunk + entry);
        // Both versions must reach what the technique asks for: with a pixel version of 0x200, one
        // that needs 0x300 is skipped and does not become the fallback.
        if (versions &&
            (versions[0] < ReadLe16(chunk + technique + 24) || versions[1] < ReadLe16(chunk + technique + 26)))
            continue;
        considered = (int)i;
        unsigned nameField = technique + 8;
        // The first letter of the name sets the least quality: 'h' needs 3, 'm' needs 2, 'l' takes
        // any. Another letter, or an empty name, is logged and the technique is taken anyway.
        switch (chunk[nameField + (int32_t)ReadLe32(chunk + nameField)]) {
        case 'h':
            if (quality >= 3) return (int)i;
            break;
        case 'm':
            if (quality >= 2) return (int)i;
            break;
        case 'l': return (int)i;
        default: LogMsgA(LOG_TYPE_ERROR, "Invalid shader technique name for %u.", shaderId); return (int)i;
        }
    }
    // Nothing suited the quality, so the last technique the versions allowed is used: at quality 1
    // with just an 'h' and then an 'm' technique, the result is 1.
    return considered;
}
