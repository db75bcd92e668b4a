// The packed skeleton chunk rebuilt in its expanded form. Sections are read in the packed order into work arrays
// and written in the expanded order. The skeletons of the files that chunk 3005 lists are combined in: their
// sequences join the model's (the earliest file keeps an id), and the sound events are resolved against the
// sequences written.
#include <initializer_list>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelExpandLocal.h"
#include "Engine/Model/ModelFile.h"

using IModelExpand::AppendLe32;
using IModelExpand::Fail;

namespace {

// Bits of the flags word at header offset 8. A section whose bit is clear takes no bytes in the
// packed data, so nothing is read for it. The numeric order of the bits is not the reading order:
// 0x4000 is read before 0x200, and 0x80 near the end.
enum : uint32_t {
    SECTION_ACTION_POINTS = 0x8,
    SECTION_TRACKS = 0x10,
    SECTION_TEX_TRACKS = 0x20,
    SECTION_0X40 = 0x40,
    SECTION_0X80 = 0x80,
    SECTION_SEQ_KEYS = 0x100,
    SECTION_SOUNDS = 0x200,
    SECTION_0X400 = 0x400,
    SECTION_0X800 = 0x800,
    SECTION_0X1000 = 0x1000,
    SECTION_0X2000 = 0x2000,
    SECTION_0X4000 = 0x4000,
    SECTION_0X8000 = 0x8000,
};

// The 44 packed bytes open the expanded header unchanged, so offsets below 44 (flags at 8,
// cylinders at 20, sequences at 24) mean the same in both forms. The other 44 bytes start as zero
// and take the section counts.
constexpr unsigned PACKED_HEADER = 44;
constexpr unsigned EXPANDED_HEADER = 88;
constexpr unsigned CYLINDER_BYTES = 16;
constexpr unsigned PACKED_SEQUENCE = 22;
constexpr unsigned SEQUENCE_BYTES = 23;
constexpr unsigned SOUND_REF_BYTES = 12;
// Sits just above the 16-bit event count in the same word.
constexpr uint32_t SOUND_WIDE = 0x10000;
constexpr uint32_t SEQUENCE_ANY = 0xD3BDF2C9; // an event of no one sequence
constexpr uint32_t SEQUENCE_INDEX_ANY = 0x10000;
// The position in the file list is stored in one byte of a sequence record, so positions 0 to 255
// are all it can tell apart, the model's own included.
constexpr unsigned MAX_SKELETON_FILES = 256;
constexpr uint32_t MAX_U8 = 255, MAX_U16 = 65535;

// A record section of the packed form: {u32 n, n records of a head and m units}, its expanded count field.
struct Table {
    uint32_t bit;
    // The unit count is a u32 at unitsAt inside the record head. With TABLE_0X40 (head 8, count at
    // 4, units of 8), a record with 3 units takes 8 + 3 × 8 = 32 bytes.
    unsigned headBytes, unitsAt, unitBytes;
    unsigned countAt, countBytes;
};
// In packed order after the sound events; the 0x8000 pairs and the 0x80 and 0x400 records come last.
constexpr Table TABLE_0X4000 = {SECTION_0X4000, 16, 12, 4, 82, 2};
constexpr Table TABLE_0X40 = {SECTION_0X40, 8, 4, 8, 80, 2};
constexpr Table TABLE_0X800 = {SECTION_0X800, 8, 4, 8, 85, 1};
constexpr Table TABLE_0X2000 = {SECTION_0X2000, 8, 4, 5, 86, 1};
constexpr Table TABLE_0X1000 = {SECTION_0X1000, 8, 4, 20, 87, 1};
constexpr Table TABLE_0X80 = {SECTION_0X80, 12, 4, 4, 56, 4};
constexpr Table TABLE_0X400 = {SECTION_0X400, 8, 4, 8, 84, 1};

// One form for both packed widths. The occurrence picks among sequences that share an id, counted
// from 0.
struct SoundEvent {
    uint32_t time, sequenceId, occurrence, value;
    uint8_t tail[10]; // parameter and three words
};

// A skeleton taking part in a combination; entry 0 is the model's own.
struct SkeletonFileInfo {
    uint32_t fileId;
    HFile file;
    const void* bytes;
    HRiff riff;
    const uint8_t* chunk; // expanded skeleton chunk, locked
    const uint8_t* keyTimes;
    const uint8_t* keyValues;
    const uint8_t* sequences; // 23-byte records
    uint32_t keyCount, seqCount;
};

struct MergedSequence {
    uint32_t file; // position in the list
    uint32_t id;
    const uint8_t* record;
    bool dropped;
};

// Sorts by id, then by list position: id 5 of file 1 gives 0x0000000500000001, after id 5 of file
// 0 and before id 6 of any file. Merge depends on this order to find the earliest file of an id.
uint64_t MergedKey(const void* record) {
    const auto* merged = (const MergedSequence*)record;
    return (uint64_t)merged->id << 32 | merged->file;
}

// A resolved event: its sequence index, then the 18-byte record.
constexpr unsigned RESOLVED_BYTES = 4 + 18;

uint64_t ResolvedKey(const void* record) {
    return (uint64_t)ReadLe32(record) << 32 | ReadLe32((const uint8_t*)record + 4);
}

// Undoes ReadPartial in reverse, since the riff lies over the locked file bytes. Each member is
// tested, so an info that ReadPartial filled only partly can be released too, and clearing it
// makes a second call do nothing.
void ReleaseFile(SkeletonFileInfo* info) {
    if (info->chunk) RiffUnlockChunk(info->riff, MODEL_CHUNK_SKELETON);
    if (info->riff) HandleClose(info->riff);
    if (info->bytes) FileUnlock(info->file, info->bytes);
    if (info->file) HandleClose(info->file);
    *info = {};
}

// Walks the expanded layout: true when every section fits and the chunk ends after the last. Keeps where the
// sequence keys and the sequences lie.
bool CheckSkeletonChunk(const uint8_t* chunk, unsigned bytes, SkeletonFileInfo* info) {
    Reader reader = {chunk, chunk + bytes};
    const uint8_t* h = reader.Take(EXPANDED_HEADER);
    if (!h) return false;
    // Steps over records of variable length. The unit size is 64-bit, so a large unit count cannot
    // wrap the product into a small length that would seem to fit.
    auto records = [&reader](uint32_t count, unsigned headBytes, unsigned unitsAt, uint64_t unitBytes,
                             uint32_t maxUnits) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* head = reader.Take(headBytes);
            if (!head || ReadLe32(head + unitsAt) > maxUnits || !reader.Take(unitBytes * ReadLe32(head + unitsAt)))
                return false;
        }
        return true;
    };
    if (!reader.Take(CYLINDER_BYTES * (uint64_t)ReadLe32(h + 20)) || !reader.Take(24ull * ReadLe32(h + 52)))
        return false;
    uint32_t tracks = ReadLe32(h + 44);
    if (!reader.Take(16ull * tracks)) return false;
    // All the 16-byte track heads come first, then for each track three u16 counts and their keys.
    // Counts of 2, 1 and 0 take 2 × 16 + 1 × 20 = 52 bytes after the 6 count bytes.
    for (uint32_t t = 0; t < tracks; ++t) {
        const uint8_t* counts = reader.Take(6);
        if (!counts ||
            !reader.Take(16ull * ReadLe16(counts) + 20ull * ReadLe16(counts + 2) + 16ull * ReadLe16(counts + 4)))
            return false;
    }
    if (!records(ReadLe32(h + 56), 12, 4, 4, MAX_U16)) {
        LogMsgA(LOG_TYPE_ERROR, "PartialSkeleton decomp error");
        return false;
    }
    info->keyCount = ReadLe16(h + 60);
    info->seqCount = ReadLe32(h + 24);
    // Two parallel columns, not pairs: 3 keys are 12 bytes of times followed by 3 bytes of values.
    // Merge indexes both with the same key number.
    if (!(info->keyTimes = reader.Take(4ull * info->keyCount)) || !(info->keyValues = reader.Take(info->keyCount)) ||
        !(info->sequences = reader.Take((uint64_t)SEQUENCE_BYTES * info->seqCount)))
        return false;
    // An event takes 22 bytes, a 4-byte sequence index and an 18-byte record. They are stored as
    // two columns, but only the total matters here.
    if (!records(ReadLe16(h + 82), 16, 12, 4, UINT32_MAX) ||
        !reader.Take(22ull * ReadLe32(h + 64) + 12ull * ReadLe32(h + 68)))
        return false;
    uint32_t texTracks = ReadLe32(h + 72);
    if (!reader.Take(20ull * texTracks)) return false;
    for (uint32_t t = 0; t < texTracks; ++t) {
        const uint8_t* counts = reader.Take(4);
        if (!counts || !reader.Take(16ull * ReadLe16(counts) + 16ull * ReadLe16(counts + 2))) return false;
    }
    if (!records(ReadLe16(h + 80), 8, 4, 8, UINT32_MAX) || !records(h[84], 8, 4, 8, UINT32_MAX) ||
        !records(h[85], 8, 4, 8, UINT32_MAX) || !records(h[86], 8, 4, 5, UINT32_MAX) ||
        !records(h[87], 8, 4, 20, UINT32_MAX) || !reader.Take(12ull * ReadLe16(h + 62)))
        return false;
    // The deformers have no count in the header; the section begins with its own.
    if (ReadLe32(h + 8) & MODEL_SKEL_SECTION_DEFORMERS) {
        const uint8_t* count = reader.Take(4);
        if (!count || !records(ReadLe32(count), 12, 8, 4, UINT32_MAX)) return false;
    }
    return !reader.Left();
}

// Serves one Run: Read fills the work arrays and m_header, Combine may replace the sequences and
// keys, and Write appends the rest. Pointers into the packed input are kept between these steps,
// so the input must stay in place until Run returns.
class CSkeletonExpander {
public:
    CSkeletonExpander(const char16_t* name, HRiff source) : m_name(name), m_source(source) {
        m_fileId = FileIdFromPath(name);
    }
    ~CSkeletonExpander() {
        for (unsigned i = 1; i < m_files.Count(); ++i)
            ReleaseFile(&m_files[i]);
    }

    unsigned Run(const uint8_t* data, unsigned bytes, TArray<uint8_t>* out, ModelExpandSkeletonResult* result) {
        Reader reader = {data, data + bytes};
        const uint8_t* packed = reader.Take(PACKED_HEADER);
        if (!packed) return Fail("%u bytes hold no skeleton header", bytes);
        result->classFlags = ReadLe32(packed + 28);
        MemCopy(m_header, packed, PACKED_HEADER);
        unsigned at = out->Count();
        // Holds the place of the header, whose counts are known only after Write. It is found
        // again by offset rather than by pointer, because the array grows in between and out may
        // already hold bytes.
        out->AddBytes(m_header, EXPANDED_HEADER);
        if (!Read(&reader, out, result) || !Combine(result)) return 0;
        if (reader.Left()) return Fail("%llu bytes after the last section", (unsigned long long)reader.Left());
        if (!Write(out)) return 0;
        MemCopy(out->Ptr() + at, m_header, EXPANDED_HEADER);
        return 1;
    }

private:
    // A count kept in bytes of the expanded header.
    unsigned SetCount(unsigned offset, unsigned bytes, uint64_t count, const char* what) {
        // Refuses a count that its field would cut off: 256 records in a one-byte field would be
        // stored as 0 and the reader would then misplace every later section. Four-byte fields
        // take the count as it is.
        if (bytes < 4 && count > (bytes == 1 ? MAX_U8 : MAX_U16))
            return Fail("%llu %s", (unsigned long long)count, what);
        if (bytes == 1) m_header[offset] = (uint8_t)count;
        if (bytes == 2) WriteLe16(m_header + offset, (uint16_t)count);
        if (bytes == 4) WriteLe32(m_header + offset, (uint32_t)count);
        return 1;
    }

    // Walks the records only to check them and find the end, then copies them as they stand. The
    // leading count word is left out, since its value moves to the header. An absent section
    // leaves the work array empty and the count 0.
    unsigned ReadTable(Reader* reader, const Table& table, TArray<uint8_t>* work) {
        if (!(Flags() & table.bit)) return 1;
        const uint8_t* head = reader->Take(4);
        uint32_t count = head ? ReadLe32(head) : 0;
        // Section 0x4000 must hold at least one record when its bit is set; the other tables may
        // be empty.
        if (!head || (table.bit == SECTION_0X4000 && !count))
            return Fail("records of section %#x do not fit", table.bit);
        const uint8_t* first = reader->at;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* record = reader->Take(table.headBytes);
            if (!record || !reader->Take((uint64_t)table.unitBytes * ReadLe32(record + table.unitsAt)))
                return Fail("record %u of section %#x does not fit", i, table.bit);
        }
        work->AddBytes(first, (unsigned)(reader->at - first));
        return SetCount(table.countAt, table.countBytes, count, "records");
    }

    unsigned ReadSequences(Reader* reader) {
        // The sequence count comes from the header, not from a word in front of the records, and a
        // skeleton without sequences is refused.
        uint32_t count = ReadLe32(m_header + 24);
        const uint8_t* packed = reader->Take((uint64_t)PACKED_SEQUENCE * count);
        if (!count || !packed) return Fail("%u sequences do not fit", count);
        m_sequences.SetCount(SEQUENCE_BYTES * count);
        for (uint32_t i = 0; i < count; ++i, packed += PACKED_SEQUENCE) {
            uint8_t* record = m_sequences.Ptr() + SEQUENCE_BYTES * i;
            // Byte 0 is the list position of the file a sequence came from, 0 for the model
            // itself. This added byte shifts the rest by one, so the first and end key, packed at
            // 12 and 13, land at 13 and 14.
            record[0] = 0;
            MemCopy(record + 1, packed, 14);      // id, two words, first and end key
            MemCopy(record + 15, packed + 18, 4); // the last two fields swap places
            MemCopy(record + 19, packed + 14, 4);
        }
        return 1;
    }

    unsigned ReadSounds(Reader* reader) {
        const uint8_t* head = reader->Take(8);
        if (!head) return Fail("sound head does not fit");
        uint32_t word = ReadLe32(head), count = word & 0xFFFF, refs = ReadLe32(head + 4);
        bool wide = word & SOUND_WIDE;
        // A narrow event is time 4, id 4, occurrence 1, value 1 and tail 10, 20 bytes in all. A
        // wide one has a 2-byte occurrence, which makes 21 and moves the value and tail up by one.
        const uint8_t* events = reader->Take((uint64_t)count * (wide ? 21 : 20));
        if (!events || !(m_soundRefs = reader->Take((uint64_t)SOUND_REF_BYTES * refs)))
            return Fail("%u sound events and %u references do not fit", count, refs);
        m_soundRefCount = refs;
        for (uint32_t i = 0; i < count; ++i, events += wide ? 21 : 20) {
            SoundEvent event = {ReadLe32(events),
                                ReadLe32(events + 4),
                                wide ? ReadLe16(events + 8) : (unsigned)events[8],
                                events[wide ? 10 : 9],
                                {}};
            MemCopy(event.tail, events + (wide ? 11 : 10), sizeof event.tail);
            m_events.Add(event);
        }
        return 1;
    }

    unsigned ReadPairs(Reader* reader) {
        const uint8_t* head = reader->Take(4);
        uint32_t count = head ? ReadLe32(head) : 0;
        // Each column is taken only if the one before it fitted, so the single test of the last
        // pointer covers them all.
        const uint8_t* times = head ? reader->Take(4ull * count) : nullptr;
        const uint8_t* kinds = times ? reader->Take(count) : nullptr;
        const uint8_t* indices = kinds ? reader->Take(count) : nullptr;
        if (!indices) return Fail("%u index pairs do not fit", count);
        m_pairs.AddBytes(times, 4 * count);
        // The byte columns become interleaved 32-bit words: kinds 1, 2 and indices 5, 6 are
        // written as 1, 5, 2, 6. With its time each pair takes 12 bytes, the size
        // CheckSkeletonChunk expects.
        for (uint32_t i = 0; i < count; ++i) {
            AppendLe32(&m_pairs, kinds[i]);
            AppendLe32(&m_pairs, indices[i]);
        }
        return SetCount(62, 2, count, "index pairs");
    }

    // The packed sections carry no tags, so each starts where the last one ended and the order of
    // these reads must not change. Cylinders and action points come first in both forms and go
    // straight to the output; the others wait in work arrays until Write.
    unsigned Read(Reader* reader, TArray<uint8_t>* out, ModelExpandSkeletonResult* result) {
        uint32_t cylinders = ReadLe32(m_header + 20);
        const uint8_t* cylinderData = reader->Take((uint64_t)CYLINDER_BYTES * cylinders);
        if (!cylinderData) return Fail("%u bounding cylinders do not fit", cylinders);
        out->AddBytes(cylinderData, CYLINDER_BYTES * cylinders);
        result->cylinders.AddBytes(cylinderData, CYLINDER_BYTES * cylinders);
        result->cylinderCount = cylinders;
        if (Flags() & SECTION_ACTION_POINTS) {
            const uint8_t* head = reader->Take(4);
            uint32_t count = head ? ReadLe32(head) : 0;
            const uint8_t* points = head ? reader->Take(24ull * count) : nullptr;
            if (!points) return Fail("action points do not fit");
            out->AddBytes(points, 24 * count);
            WriteLe32(m_header + 52, count);
        }
        if ((Flags() & SECTION_TRACKS) && !ModelExpandAnimations(reader, &m_tracks, m_header)) return 0;
        if (Flags() & SECTION_SEQ_KEYS) {
            const uint8_t* head = reader->Take(4);
            m_own.keyCount = head ? ReadLe32(head) : 0;
            if (!head || !(m_own.keyTimes = reader->Take(4ull * m_own.keyCount)) ||
                !(m_own.keyValues = reader->Take(m_own.keyCount)))
                return Fail("sequence keys do not fit");
        }
        if (!ReadSequences(reader) || !ReadTable(reader, TABLE_0X4000, &m_0x4000)) return 0;
        if ((Flags() & SECTION_SOUNDS) && !ReadSounds(reader)) return 0;
        if (!ReadTable(reader, TABLE_0X40, &m_0x40)) return 0;
        if ((Flags() & SECTION_TEX_TRACKS) && !ModelExpandTextureTransformTracks(reader, &m_texTracks, m_header))
            return 0;
        if (!ReadTable(reader, TABLE_0X800, &m_0x800) || !ReadTable(reader, TABLE_0X2000, &m_0x2000) ||
            !ReadTable(reader, TABLE_0X1000, &m_0x1000))
            return 0;
        if ((Flags() & SECTION_0X8000) && !ReadPairs(reader)) return 0;
        if (!ReadTable(reader, TABLE_0X80, &m_0x80) || !ReadTable(reader, TABLE_0X400, &m_0x400)) return 0;
        return !(Flags() & MODEL_SKEL_SECTION_DEFORMERS) || ReadDeformers(reader);
    }

    // Kept whole with its count word: the expanded chunk ends with it as the packed one does.
    unsigned ReadDeformers(Reader* reader) {
        const uint8_t* first = reader->at;
        const uint8_t* head = reader->Take(4);
        const uint32_t count = head ? ReadLe32(head) : 0;
        if (!head) return Fail("deformer count does not fit");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* record = reader->Take(12);
            if (!record || !reader->Take(4ull * ReadLe32(record + 8))) return Fail("deformer %u does not fit", i);
        }
        m_deformers.AddBytes(first, (unsigned)(reader->at - first));
        return 1;
    }

    uint32_t Flags() const { return ReadLe32(m_header + 8); }

    // Combination.

    bool OnPath(uint32_t fileId) const {
        for (unsigned i = 0; i < m_path.Count(); ++i)
            if (m_path[i] == fileId) return true;
        return false;
    }

    // The expanded skeleton of a listed file; false (logged) when it cannot be had.
    bool ReadPartial(uint32_t fileId, SkeletonFileInfo* info) {
        *info = {};
        info->fileId = fileId;
        info->file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_READ, nullptr);
        if (!info->file) {
            LogMsgA(LOG_TYPE_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
            return false;
        }
        unsigned bytes = 0;
        info->bytes = FileLock(info->file, &bytes);
        if (!bytes) {
            LogMsgA(LOG_TYPE_ERROR, "MdlBloat: unable to lock file %x", fileId);
            return false;
        }
        if (!(info->riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, info->bytes))) {
            LogMsgA(LOG_TYPE_ERROR, "failed to create riff");
            return false;
        }
        unsigned chunkBytes = 0;
        info->chunk = (const uint8_t*)RiffLockChunk(info->riff, MODEL_CHUNK_SKELETON, &chunkBytes);
        return info->chunk && CheckSkeletonChunk(info->chunk, chunkBytes, info);
    }

    // Why a parsed skeleton cannot join the model's; null when it can.
    const char* Mismatch(const SkeletonFileInfo& info) const {
        if (ReadLe32(info.chunk + 12) != ReadLe32(m_header + 12)) return "MdlBloat: Model signatures differ";
        if (ReadLe32(info.chunk + 44) != ReadLe32(m_header + 44)) return "MdlBloat: Animation counts differ";
        if (ReadLe32(info.chunk + 16) != ReadLe32(m_header + 16)) return "MdlBloat: Vis signatures differ";
        return nullptr;
    }

    // The files listed in chunk 3005 of the container, depth first; false when the list cannot be combined.
    bool CombineList(HRiff container, ModelExpandSkeletonResult* result) {
        unsigned bytes = 0;
        const uint8_t* chunk = (const uint8_t*)RiffLockChunk(container, MODEL_CHUNK_PACKED_SKELETON_FILES, &bytes);
        // No list is the normal case of a skeleton that stands alone, not an error. A list that is
        // too short or does not start with 1 leaves names empty and also counts as nothing to
        // combine.
        if (!chunk) return true;
        ModelStringTable names = {};
        if (bytes >= 8 && ReadLe32(chunk) == 1) IModelFile::ReadStringTable(chunk + 4, bytes - 4, &names);
        RiffUnlockChunk(container, MODEL_CHUNK_PACKED_SKELETON_FILES);
        bool ok = true;
        for (uint32_t i = 0; ok && i < names.count; ++i)
            ok = CombineFile(names.strings[i], result);
        MemFree(names.strings);
        return ok;
    }

    // False stops the whole expansion: a loop, a name that is no archive file, or too many files.
    // A file that cannot be read or does not match is logged and passed over with true, and its
    // own list is not followed.
    bool CombineFile(const char16_t* listed, ModelExpandSkeletonResult* result) {
        char16_t shown[MAX_PATH];
        const char16_t* display = IModelFile::DisplayName(listed, shown, MAX_PATH);
        // Only files of the archive can be found beside a model that has no folder of its own.
        uint32_t fileId = FileIdFromPath(listed);
        if (!fileId || OnPath(fileId)) {
            LogMsgA(LOG_TYPE_ERROR,
                    fileId ? "MdlBloat: skeleton file list loops at %S"
                           : "MdlBloat: listed skeleton file %S is no archive file",
                    display);
            return false;
        }
        SkeletonFileInfo info;
        bool parsed = ReadPartial(fileId, &info);
        const char* mismatch = parsed ? Mismatch(info) : "MdlBloat: Parse error";
        if (mismatch) {
            LogMsgA(LOG_TYPE_ERROR, "%s", mismatch);
            LogMsgA(LOG_TYPE_ERROR, "failed to combine skeleton %S", display);
            ReleaseFile(&info);
            return true;
        }
        if (m_files.Count() >= MAX_SKELETON_FILES) {
            ReleaseFile(&info);
            return Fail("more than %u skeleton files", MAX_SKELETON_FILES - 1);
        }
        // From here m_files owns the handles and the destructor releases them. Adding the file
        // before its own list is walked sets the precedence: if the model lists B and C, and B
        // lists D, the order is model, B, D, C.
        m_files.Add(info);
        ++result->fileCount;
        result->skeletonFiles.AddBytes(listed, 2 * (StrLen(listed) + 1));

        // The sequences came from the expanded stream, but the list of further files is looked up
        // in the packed one. If that cannot be opened, the file still takes part and only its list
        // is lost.
        HFile packed = FileOpenArchive(nullptr, fileId, MODEL_STREAM_PACKED, FILE_OPEN_READ, nullptr);
        if (!packed) {
            LogMsgA(LOG_TYPE_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
            return true;
        }
        unsigned bytes = 0;
        const void* data = FileLock(packed, &bytes);
        HRiff riff = bytes ? RiffOpen(RIFF_OPEN_NO_COPY, bytes, data) : nullptr;
        if (!bytes) LogMsgA(LOG_TYPE_ERROR, "MdlBloat: unable to lock file %x", fileId);
        if (bytes && !riff) LogMsgA(LOG_TYPE_ERROR, "failed to create riff");
        bool ok = true;
        if (riff) {
            // The id is on the path only while its own list is walked, which lets a later branch
            // name the same file again.
            m_path.Add(fileId);
            ok = CombineList(riff, result);
            m_path.Trunc(m_path.Count() - 1);
            HandleClose(riff);
        }
        FileUnlock(packed, data);
        HandleClose(packed);
        return ok;
    }

    unsigned Combine(ModelExpandSkeletonResult* result) {
        // Points into m_sequences, so that array must not change until Merge has finished with the
        // records. The model goes in first, which makes it position 0 and lets its sequences win
        // over those of any listed file.
        m_own.sequences = m_sequences.Ptr();
        m_own.seqCount = ReadLe32(m_header + 24);
        m_files.Add(m_own);
        m_path.Add(m_fileId);
        if (!CombineList(m_source, result)) return 0;
        // With no other file joined, sequences and keys are written as Read left them, in packed
        // order.
        return m_files.Count() == 1 || Merge();
    }

    // The sequences of every file that are its own, sorted by id; an id keeps the earliest file's sequences.
    unsigned Merge() {
        TArray<MergedSequence> merged;
        for (unsigned f = 0; f < m_files.Count(); ++f) {
            const SkeletonFileInfo& file = m_files[f];
            for (uint32_t s = 0; s < file.seqCount; ++s) {
                const uint8_t* record = file.sequences + SEQUENCE_BYTES * s;
                // A nonzero byte 0 marks a sequence that this file itself took from another one.
                // Such files are reached through the lists on their own, so only the file's own
                // sequences are gathered.
                if (record[0]) continue;
                uint32_t id = ReadLe32(record + 1);
                if (!id) return Fail("sequence %u of skeleton file %u has id %#x", s, f, id);
                // Keys run from first up to but not including end. The copying below indexes the
                // key columns without another test, so it relies on this one.
                if (record[13] > record[14] || record[14] > file.keyCount)
                    return Fail("sequence %u of skeleton file %u keys %u to %u of %u", s, f, record[13], record[14],
                                file.keyCount);
                merged.Add({f, id, record, false});
            }
        }
        IModelFile::RangeSort(merged.Ptr(), merged.Count(), sizeof(MergedSequence), MergedKey);
        // Sorted by file within an id, so the first of a run is the earliest file's.
        for (unsigned i = 1, run = 0; i < merged.Count(); ++i) {
            if (merged[i].id != merged[run].id)
                run = i;
            else
                merged[i].dropped = merged[i].file != merged[run].file;
        }
        TArray<uint8_t> times, values, sequences; // the own file's records are read until the end
        uint32_t kept = 0;
        for (unsigned i = 0; i < merged.Count(); ++i) {
            const MergedSequence& entry = merged[i];
            if (entry.dropped) continue;
            // Reaching the limit is logged but does not fail: the sequences kept so far are
            // written, and those with higher ids are left out.
            if (kept == MAX_U16) {
                LogMsgA(LOG_TYPE_ERROR, "skeleton exceeds maximum sequences after combination");
                break;
            }
            const SkeletonFileInfo& file = m_files[entry.file];
            // Keys are gathered anew, so each range moves: keys 10 to 14 of a file, placed after
            // 20 gathered ones, become 20 to 24. The range is stored in single bytes, hence the
            // limit of 255 for the whole model.
            unsigned first = values.Count(), keys = entry.record[14] - entry.record[13];
            if (first + keys > MAX_U8) return Fail("%u sequence keys after combination", first + keys);
            if (keys) {
                times.AddBytes(file.keyTimes + 4 * entry.record[13], 4 * keys);
                values.AddBytes(file.keyValues + entry.record[13], keys);
            }
            uint8_t record[SEQUENCE_BYTES];
            MemCopy(record, entry.record, SEQUENCE_BYTES);
            record[0] = (uint8_t)entry.file;
            record[13] = (uint8_t)first;
            record[14] = (uint8_t)(first + keys);
            sequences.AddBytes(record, SEQUENCE_BYTES);
            ++kept;
        }
        // Only now may the old records go, as entries of file 0 pointed into this array. The new
        // count in the header is what ResolveSoundEvents searches by.
        m_sequences.Trunc(0);
        m_sequences.AddBytes(sequences.Ptr(), sequences.Count());
        WriteLe32(m_header + 24, kept);
        m_mergedKeys.AddBytes(times.Ptr(), times.Count());
        m_mergedKeys.AddBytes(values.Ptr(), values.Count());
        return SetCount(60, 2, values.Count(), "sequence keys");
    }

    // Events find their sequence by id and occurrence among the sequences written; sorted by sequence, then time.
    void ResolveSoundEvents(TArray<uint8_t>* out) {
        uint32_t count = ReadLe32(m_header + 24);
        TArray<uint8_t> resolved;
        char16_t shown[MAX_PATH];
        for (unsigned e = 0; e < m_events.Count(); ++e) {
            const SoundEvent& event = m_events[e];
            uint32_t low = 0, high = count;
            // Finds the first sequence whose id is not below the event's, which needs ids in
            // ascending order. For ids 3, 7, 7, 9 and an event of id 7, low ends at 1: occurrence
            // 1 gives index 2, while occurrence 2 gives index 3, whose id 9 shows that it is
            // missing.
            while (low < high) {
                uint32_t middle = (low + high) / 2;
                if (ReadLe32(m_sequences.Ptr() + SEQUENCE_BYTES * middle + 1) < event.sequenceId)
                    low = middle + 1;
                else
                    high = middle;
            }
            uint64_t index = (uint64_t)low + event.occurrence;
            uint32_t time = event.time;
            if (index >= count || ReadLe32(m_sequences.Ptr() + SEQUENCE_BYTES * index + 1) != event.sequenceId) {
                // Only an event of no one sequence survives a failed search, with its time set to
                // 0. Others are dropped, so fewer events may be written than were read.
                if (event.sequenceId != SEQUENCE_ANY) {
                    LogMsgA(LOG_TYPE_ERROR, "Model (%S): Sound effect missing sequence %u:%u",
                            IModelFile::DisplayName(m_name, shown, MAX_PATH), event.sequenceId, event.occurrence);
                    continue;
                }
                index = SEQUENCE_INDEX_ANY;
                time = 0;
            }
            AppendLe32(&resolved, (uint32_t)index);
            AppendLe32(&resolved, time);
            AppendLe32(&resolved, event.value);
            resolved.AddBytes(event.tail, sizeof event.tail);
        }
        unsigned accepted = resolved.Count() / RESOLVED_BYTES;
        IModelFile::RangeSort(resolved.Ptr(), accepted, RESOLVED_BYTES, ResolvedKey);
        // Written as two columns, all the indices and then all the 18-byte records, both in sorted
        // order so that entry i of one belongs to entry i of the other.
        for (unsigned i = 0; i < accepted; ++i)
            out->AddBytes(resolved.Ptr() + RESOLVED_BYTES * i, 4);
        for (unsigned i = 0; i < accepted; ++i)
            out->AddBytes(resolved.Ptr() + RESOLVED_BYTES * i + 4, RESOLVED_BYTES - 4);
        if (m_soundRefCount) out->AddBytes(m_soundRefs, SOUND_REF_BYTES * m_soundRefCount);
        WriteLe32(m_header + 64, accepted);
        WriteLe32(m_header + 68, m_soundRefCount);
    }

    // The order here must match the walk in CheckSkeletonChunk, which reads such chunks back when
    // another model combines them. It also sets the last header counts, so Run copies the header
    // only afterwards.
    unsigned Write(TArray<uint8_t>* out) {
        out->AddBytes(m_tracks.Ptr(), m_tracks.Count());
        out->AddBytes(m_0x80.Ptr(), m_0x80.Count());
        if (m_files.Count() > 1) {
            out->AddBytes(m_mergedKeys.Ptr(), m_mergedKeys.Count());
        } else {
            // Merge has already set this count when files were joined; here the keys are the
            // model's own, copied straight from the packed input.
            if (!SetCount(60, 2, m_own.keyCount, "sequence keys")) return 0;
            if (m_own.keyCount) {
                out->AddBytes(m_own.keyTimes, 4 * m_own.keyCount);
                out->AddBytes(m_own.keyValues, m_own.keyCount);
            }
        }
        out->AddBytes(m_sequences.Ptr(), m_sequences.Count());
        out->AddBytes(m_0x4000.Ptr(), m_0x4000.Count());
        ResolveSoundEvents(out);
        for (const TArray<uint8_t>* work :
             {&m_texTracks, &m_0x40, &m_0x400, &m_0x800, &m_0x2000, &m_0x1000, &m_pairs, &m_deformers})
            out->AddBytes(work->Ptr(), work->Count());
        return 1;
    }

    const char16_t* m_name;
    HRiff m_source;
    uint32_t m_fileId;
    // Starts as the packed header and gathers the counts of the expanded one. Read, Merge and
    // Write all change it, and Flags and Mismatch read it.
    uint8_t m_header[EXPANDED_HEADER] = {};
    SkeletonFileInfo m_own = {};
    TArray<SkeletonFileInfo> m_files;
    TArray<uint32_t> m_path; // file ids being combined, the model's first
    TArray<uint8_t> m_tracks, m_sequences, m_mergedKeys, m_texTracks, m_pairs, m_deformers;
    TArray<uint8_t> m_0x40, m_0x80, m_0x400, m_0x800, m_0x1000, m_0x2000, m_0x4000;
    TArray<SoundEvent> m_events;
    // Points into the packed input; the references are copied only when the sound events are
    // written.
    const uint8_t* m_soundRefs = nullptr;
    uint32_t m_soundRefCount = 0;
};

} // namespace

unsigned ModelExpandSkeleton(const char16_t* name, HRiff source, const uint8_t* data, unsigned bytes,
                             TArray<uint8_t>* out, ModelExpandSkeletonResult* result) {
    // Data of 4 bytes or less counts as having no skeleton: this succeeds with nothing added to
    // out and result untouched.
    if (bytes <= 4) return 1;
    CSkeletonExpander expander(name, source);
    if (expander.Run(data, bytes, out, result)) return 1;
    // No file joined a skeleton that is not written.
    result->fileCount = 0;
    result->skeletonFiles.Trunc(0);
    return 0;
}
