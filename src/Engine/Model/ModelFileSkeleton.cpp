// The expanded skeleton chunk: an 88-byte header, then its sections in the expanded order, each present when
// its count in the header is not 0.
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelFileLocal.h"
#include "Engine/Model/ModelVertex.h"

using namespace IModelFile;

namespace {

// Reads an expanded skeleton chunk into a ModelSkeleton by moving one cursor through the header
// and the sections in fixed order. Sections are found only by their position, so each reader must
// take exactly its own bytes. Later sections are checked against earlier ones: sequences against
// sequence keys, sound events against sequences. The string tables and the lineage count must be
// in the skeleton before the parse. The first refusal ends it and leaves what was stored so far
// for the caller to free.
enum : uint32_t {
    SECTION_COMPOSITED = 0x1,
    SECTION_IMPOSTOR = 0x6,
};

// The slot word, then the 12 bytes that ReadCylinders copies.
constexpr unsigned CYLINDER_BYTES = 16;
constexpr unsigned ACTION_POINT_BYTES = 24;
constexpr unsigned TRACK_DATA_BYTES = 16;
constexpr unsigned TEX_ANIM_DATA_BYTES = 20;
// Sequence records are packed: their words start at odd offsets such as 1, 5 and 9, so they are
// read field by field and not through a struct.
constexpr unsigned SEQUENCE_BYTES = 23;
constexpr unsigned SOUND_EVENT_BYTES = 18;
constexpr unsigned SOUND_REF_BYTES = 12;
constexpr uint32_t SEQUENCE_INDEX_ANY = 0x10000; // an event of no one sequence
constexpr unsigned TRANSFORM_PUSHES = 29;        // the most levels a transform stack saves
// A stored time of 250000 ticks is 2.5 seconds.
constexpr float TICK_SECONDS = 0.00001f;

// The sections of records whose head holds a count of 4-byte units in their tail.
struct TableSection {
    unsigned headBytes;
    unsigned countOffset; // in the header
    // Width of the count in the header: 4, 2 or 1 bytes, as ReadCount takes it.
    unsigned countBytes;
    unsigned tailWord; // offset of the count in a record's head
    // Bytes of tail per counted unit. For key tracks this spans the 4-byte time and the value: 4
    // is a time alone, 5 adds one byte, 20 adds sixteen. Three keys at scale 5 take 15 bytes, the
    // first 12 of them times.
    unsigned tailScale;
    unsigned code;
    bool keyTrack; // the count is a key count, whose times follow the head
};
// In MODEL_SKEL_TABLE_ order; the deformers' count is not in the header.
constexpr TableSection TABLES[MODEL_SKEL_TABLE_DEFORMERS] = {
    {12, 56, 4, 4, 4, MODEL_LOAD_SECTION_0X80, true},   {16, 82, 2, 12, 4, MODEL_LOAD_SECTION_0X4000, false},
    {8, 80, 2, 4, 8, MODEL_LOAD_SECTION_0X40, true},    {8, 84, 1, 4, 8, MODEL_LOAD_CLOUDS, true},
    {8, 85, 1, 4, 8, MODEL_LOAD_SECTION_0X800, true},   {8, 86, 1, 4, 5, MODEL_LOAD_SECTION_0X2000, true},
    {8, 87, 1, 4, 20, MODEL_LOAD_SECTION_0X1000, true},
};

uint32_t ReadCount(const uint8_t* header, unsigned offset, unsigned bytes) {
    return bytes == 4 ? ReadLe32(header + offset) : bytes == 2 ? ReadLe16(header + offset) : header[offset];
}

unsigned ReadTable(ModelSkeleton* skeleton, Reader* reader, const uint8_t* header, unsigned index) {
    const TableSection& section = TABLES[index];
    uint32_t count = ReadCount(header, section.countOffset, section.countBytes);
    if (!count) return MODEL_LOAD_OK;
    // The product is formed in 64 bits, so a huge count in a record fails the bounds check in
    // CopyRecords and cannot wrap to a small size.
    auto tail = [&section](const uint8_t* head) {
        return (uint64_t)section.tailScale * ReadLe32(head + section.tailWord);
    };
    ModelRecordTable& table = skeleton->m_tables[index];
    // From here on the table belongs to the skeleton, so the refusals below need no cleanup of
    // their own.
    if (!CopyRecords(reader, count, section.headBytes, tail, &table))
        return Refuse(section.code, "%u records of table %u do not fit", count, index);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = table.records[i];
        uint32_t units = ReadLe32(record + section.tailWord);
        if (!section.keyTrack) {
            // Tables without keys need at least one unit in each record. A key track may have
            // none, but not exactly one.
            if (!units) return Refuse(section.code, "record %u of table %u is empty", i, index);
            continue;
        }
        if (units == 1) return Refuse(section.code, "track %u of table %u has one key (keyCount >= 2)", i, index);
        // The times of all keys come first and the values after them. Each key track scale is at
        // least 4, so the times lie inside the tail that was already measured.
        const uint8_t* times = record + section.headBytes;
        for (uint32_t k = 1; k < units; ++k) {
            if ((int32_t)ReadLe32(times + 4 * k) < (int32_t)ReadLe32(times + 4 * (k - 1)))
                return Refuse(section.code, "track %u of table %u: key %u goes back (keyTimes[lo+1]>keyTimes[lo])", i,
                              index, k);
        }
    }
    return MODEL_LOAD_OK;
}

unsigned ReadDeformers(ModelSkeleton* skeleton, Reader* reader) {
    // The count stands in front of the records, because the header has only a flag for this
    // section.
    const uint8_t* head = reader->Take(4);
    const uint32_t count = head ? ReadLe32(head) : 0;
    auto bones = [](const uint8_t* record) { return 4ull * ReadLe32(record + 8); };
    // An empty section is accepted here, since CopyRecords would refuse a count of 0. A missing
    // count word also reads as 0 but is refused below.
    if (head && !count) return MODEL_LOAD_OK;
    if (!head || !CopyRecords(reader, count, 12, bones, &skeleton->m_tables[MODEL_SKEL_TABLE_DEFORMERS]))
        return Refuse(MODEL_LOAD_DEFORMERS, "%u deformers do not fit", count);
    return MODEL_LOAD_OK;
}

void ReadCylinders(ModelSkeleton* skeleton, const uint8_t* records, uint32_t count) {
    // Without records the skeleton keeps the bounds it already had.
    if (!count) return;
    uint32_t next = 0;
    for (uint32_t slot = 0; slot < 3; ++slot) {
        // Records are expected in ascending slot order, and a slot without one takes the first
        // record. With records for slots 0 and 2, slot 1 gets a copy of the first. The position
        // advances only on a match, so a record out of order also holds up those behind it.
        const uint8_t* record = next < count && ReadLe32(records + CYLINDER_BYTES * next) == slot
                                    ? records + CYLINDER_BYTES * next++
                                    : records;
        MemCopy(skeleton->m_cylinders[slot], record + 4, sizeof skeleton->m_cylinders[slot]);
    }
}

unsigned ReadBoneRecords(Reader* reader, uint32_t count, Carver* carver, ModelBone* bones) {
    // The fixed 16 bytes of all bones come first. After them follow, bone by bone, three 16-bit
    // key counts and the key lists those counts describe.
    const uint8_t* data = reader->Take((uint64_t)count * TRACK_DATA_BYTES);
    if (!data) return Refuse(MODEL_LOAD_TRACKS, "%u animation tracks do not fit", count);
    static const char* const LISTS[3] = {"positions", "rotations", "scales"};
    static const unsigned VALUE_BYTES[3] = {12, 16, 12};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* counts = reader->Take(6);
        if (!counts) return Refuse(MODEL_LOAD_TRACKS, "animation track %u does not fit", i);
        ModelBone bone = {};
        MemCopy(bone.pivot, data + TRACK_DATA_BYTES * i, sizeof bone.pivot);
        bone.flags = ReadLe32(data + TRACK_DATA_BYTES * i + 12);
        // A bone with two positions and nothing else carves 8 bytes of times and 24 of values. The
        // lists must keep this order, which is their order in the file.
        for (unsigned list = 0; list < 3; ++list) {
            unsigned code = ReadKeyList(reader, ReadLe16(counts + 2 * list), VALUE_BYTES[list], carver,
                                        &bone.keys[list], MODEL_LOAD_TRACKS, LISTS[list]);
            if (code) return code;
        }
        // Null on the measuring pass, when the block for the bones does not exist yet.
        if (bones) bones[i] = bone;
    }
    return MODEL_LOAD_OK;
}

// Each bone goes back its pop count of transform levels to its parent and saves one; no bone may go back past
// the levels the bones saved, nor save more than a stack holds. A composited skeleton names each bone's parent
// instead (from 1, 0 for a root), which must come before it; combining turns them into pop counts.
unsigned CheckHierarchy(const ModelSkeleton* skeleton, bool composited) {
    uint32_t depth = 0, points = 0;
    for (uint32_t i = 0; i < skeleton->m_geoAnimCount; ++i) {
        uint32_t flags = skeleton->m_bones[i].flags, pop = flags & 0xFF;
        // Counted for composited skeletons too, since the check against the stored action points
        // at the end covers both kinds.
        points += (flags >> 8) & 0x1F;
        if (composited) {
            // Parents count from 1, so bone 3 may name 1 to 3, which are bones 0 to 2, or 0 to be
            // a root.
            if (pop > i) return Refuse(MODEL_LOAD_TRACKS, "bone %u names parent %u", i, pop);
            continue;
        }
        // Tested before the subtraction, which would wrap in unsigned arithmetic. Pops of 0, 1, 0
        // and 2 leave depths of 1, 1, 2 and 1, after which a bone may pop 2 levels but not 3.
        if (pop > depth + 1)
            return Refuse(MODEL_LOAD_TRACKS, "bone %u pops %u of %u levels (m_pushIndex >= popCount)", i, pop,
                          depth + 1);
        depth = depth + 1 - pop;
        if (depth > TRANSFORM_PUSHES)
            return Refuse(MODEL_LOAD_TRACKS, "bone %u lies %u levels deep (m_pushIndex != PUSH_COUNT)", i, depth);
    }
    // The final pops can only use levels that are still open after the last bone. A composited
    // skeleton is skipped, as its depth was not tracked.
    if (!composited && skeleton->m_lastPopCount > depth)
        return Refuse(MODEL_LOAD_TRACKS, "final pop count %u of %u levels", skeleton->m_lastPopCount, depth);
    // Fewer points on the bones than stored is accepted. More would send the walk over the bones
    // past the end of the array.
    if (points > skeleton->m_actionPointCount)
        return Refuse(MODEL_LOAD_ACTION_POINTS, "bones carry %u of %u action points", points,
                      skeleton->m_actionPointCount);
    return MODEL_LOAD_OK;
}

unsigned ReadBones(ModelSkeleton* skeleton, Reader* reader, uint32_t count, bool composited) {
    // A skeleton needs at least one bone, so a count of 0 is refused, unlike in the optional
    // sections.
    if (!count) return Refuse(MODEL_LOAD_TRACKS, "no animation tracks");
    auto parse = [count](Reader* at, Carver* carver, ModelBone* bones) {
        return ReadBoneRecords(at, count, carver, bones);
    };
    unsigned code = ReadCarved(reader, count, MODEL_LOAD_TRACKS, parse, &skeleton->m_bones);
    if (code) return code;
    // Set only once the bones are in place, because CheckHierarchy walks this many.
    skeleton->m_geoAnimCount = count;
    return CheckHierarchy(skeleton, composited);
}

unsigned ReadSeqKeys(ModelSkeleton* skeleton, Reader* reader, uint32_t count) {
    if (!count) return MODEL_LOAD_OK;
    // All times come first, then one value byte for each key.
    const uint8_t* times = reader->Take(4 * (uint64_t)count);
    const uint8_t* values = times ? reader->Take(count) : nullptr;
    if (!values) return Refuse(MODEL_LOAD_SEQUENCE_KEYS, "%u sequence keys do not fit", count);
    // Stored in the skeleton before ReadSequences runs, which checks key ranges against the count
    // and points into this array.
    ModelSeqKey* key = skeleton->m_seqKeys =
        (ModelSeqKey*)MemAlloc(count * (unsigned)sizeof(ModelSeqKey), 0, __FILE__, __LINE__);
    skeleton->m_seqKeyCount = count;
    for (uint32_t k = 0; k < count; ++k, ++key)
        *key = {values[k], (float)(int32_t)ReadLe32(times + 4 * k) * TICK_SECONDS};
    return MODEL_LOAD_OK;
}

unsigned ReadSequences(ModelSkeleton* skeleton, Reader* reader, uint32_t count) {
    if (!count) return Refuse(MODEL_LOAD_SEQUENCES, "no sequences");
    const uint8_t* data = reader->Take((uint64_t)count * SEQUENCE_BYTES);
    if (!data) return Refuse(MODEL_LOAD_SEQUENCES, "%u sequences do not fit", count);
    // All records are checked before the array is allocated, so a refusal leaves the skeleton
    // without sequences, which the loader takes as a failed load.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + SEQUENCE_BYTES * i;
        // The count itself is allowed, which gives one more value than there are listed files:
        // with two listed files, 0, 1 and 2 pass.
        if (record[0] > skeleton->m_lineageCount)
            return Refuse(MODEL_LOAD_SEQUENCES, "sequence %u of skeleton file %u of %u (skel1&&skel2)", i, record[0],
                          skeleton->m_lineageCount);
        // The two bytes are the first key and the one past the last. A record with 2 and 5 gets
        // three keys starting at key 2, and equal values mean none.
        if (record[13] > record[14] || record[14] > skeleton->m_seqKeyCount)
            return Refuse(MODEL_LOAD_SEQUENCE_KEYS, "sequence %u keys %u to %u of %u", i, record[13], record[14],
                          skeleton->m_seqKeyCount);
    }
    ModelSequence* sequence = skeleton->m_sequences =
        (ModelSequence*)MemAlloc(count * (unsigned)sizeof(ModelSequence), 0, __FILE__, __LINE__);
    skeleton->m_seqCount = count;
    for (uint32_t i = 0; i < count; ++i, ++sequence) {
        const uint8_t* record = data + SEQUENCE_BYTES * i;
        sequence->fileIndex = record[0];
        sequence->id = ReadLe32(record + 1);
        sequence->start = (int32_t)ReadLe32(record + 5);
        sequence->end = (int32_t)ReadLe32(record + 9);
        sequence->loopOffset = (int32_t)ReadLe32(record + 15);
        MemCopy(&sequence->value, record + 19, sizeof sequence->value);
        sequence->keyCount = record[14] - record[13];
        // With no keys in the file there is no array to point into, and both bytes of the record
        // have been checked to be 0.
        sequence->keys = skeleton->m_seqKeys ? skeleton->m_seqKeys + record[13] : nullptr;
        // The play cursor loops modulo the length from the loop start, which must lie before the end.
        int64_t length = (int64_t)sequence->end - sequence->start;
        // A bad loop offset is corrected and logged, and the file still loads. From 100 to 400 the
        // length is 300, so an offset of 299 stays and 300 becomes 0. An offset of 0 passes
        // without a message even when the length is 0.
        if (sequence->loopOffset && sequence->loopOffset >= length) {
            char16_t shown[MAX_PATH];
            LogMsgA(LOG_TYPE_ERROR, "Model: '%S' sequence %u loop offset %d not below its length %lld: now 0",
                    DisplayName(CurrentFileName(), shown, MAX_PATH), i, sequence->loopOffset, (long long)length);
            sequence->loopOffset = 0;
        }
    }
    return MODEL_LOAD_OK;
}

unsigned ReadSoundEvents(ModelSkeleton* skeleton, Reader* reader, const uint8_t* header) {
    uint32_t events = ReadLe32(header + 64), refs = ReadLe32(header + 68);
    if (!events && !refs) return MODEL_LOAD_OK;
    // Three runs follow each other: a sequence index per event, the event records, then the
    // references. Taking zero bytes still gives a pointer, so null means that the bytes ran out,
    // and the last pointer answers for all three.
    const uint8_t* indices = reader->Take(4 * (uint64_t)events);
    const uint8_t* records = indices ? reader->Take((uint64_t)events * SOUND_EVENT_BYTES) : nullptr;
    const uint8_t* references = records ? reader->Take((uint64_t)refs * SOUND_REF_BYTES) : nullptr;
    if (!references)
        return Refuse(MODEL_LOAD_SOUND_EVENTS, "%u sound events and %u references do not fit", events, refs);
    uint32_t paths = skeleton->m_soundPaths.count;
    for (uint32_t i = 0; i < events; ++i) {
        uint32_t sequence = ReadLe32(indices + 4 * i), path = ReadLe32(records + SOUND_EVENT_BYTES * i + 4);
        // Needs the sequence count, so the sequences must be read before the sound events.
        if (sequence >= skeleton->m_seqCount && sequence != SEQUENCE_INDEX_ANY)
            return Refuse(MODEL_LOAD_SOUND_EVENTS, "sound event %u of sequence %u of %u", i, sequence,
                          skeleton->m_seqCount);
        if (path >= paths)
            return Refuse(MODEL_LOAD_SOUND_EVENTS, "sound event %u path %u of %u (pathIndex<m_soundPathCount)", i, path,
                          paths);
    }
    // References name sound paths as events do, but no sequence, so only the path is checked.
    for (uint32_t i = 0; i < refs; ++i) {
        uint32_t path = ReadLe32(references + SOUND_REF_BYTES * i);
        if (path >= paths) return Refuse(MODEL_LOAD_SOUND_EVENTS, "sound reference %u path %u of %u", i, path, paths);
    }
    skeleton->m_soundEventSeqs = CopyArray<uint32_t>(indices, events);
    // The byte counts cannot overflow here, because the reader has already found that many bytes
    // in a chunk whose length fits in an unsigned.
    skeleton->m_soundEvents = CopyArray<uint8_t>(records, events * SOUND_EVENT_BYTES);
    skeleton->m_soundRefs = CopyArray<uint8_t>(references, refs * SOUND_REF_BYTES);
    skeleton->m_soundEventCount = events;
    skeleton->m_soundRefCount = refs;
    return MODEL_LOAD_OK;
}

unsigned ReadTexAnimRecords(Reader* reader, uint32_t count, Carver* carver, ModelTexAnim* anims) {
    // Laid out like the bones: the fixed part of all tracks first, then for each track two 16-bit
    // key counts and its lists.
    const uint8_t* data = reader->Take((uint64_t)count * TEX_ANIM_DATA_BYTES);
    if (!data) return Refuse(MODEL_LOAD_TEXTURE_TRACKS, "%u texture transform tracks do not fit", count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* counts = reader->Take(4);
        if (!counts) return Refuse(MODEL_LOAD_TEXTURE_TRACKS, "texture transform track %u does not fit", i);
        ModelTexAnim anim = {};
        MemCopy(anim.data, data + TEX_ANIM_DATA_BYTES * i, sizeof anim.data);
        for (unsigned list = 0; list < 2; ++list) {
            // Offsets and scales both have 12-byte values, so one size serves the two lists.
            unsigned code = ReadKeyList(reader, ReadLe16(counts + 2 * list), 12, carver, &anim.keys[list],
                                        MODEL_LOAD_TEXTURE_TRACKS, list ? "texture scales" : "texture offsets");
            if (code) return code;
        }
        if (anims) anims[i] = anim;
    }
    return MODEL_LOAD_OK;
}

unsigned ReadTexAnims(ModelSkeleton* skeleton, Reader* reader, const uint8_t* header) {
    uint32_t count = ReadLe32(header + 72);
    if (!count) return MODEL_LOAD_OK;
    auto parse = [count](Reader* at, Carver* carver, ModelTexAnim* anims) {
        return ReadTexAnimRecords(at, count, carver, anims);
    };
    unsigned code = ReadCarved(reader, count, MODEL_LOAD_TEXTURE_TRACKS, parse, &skeleton->m_texAnims);
    if (code) return code;
    skeleton->m_texAnimCount = count;
    // Taken over only when there are tracks. Otherwise the header word is passed by.
    skeleton->m_texAnimWord = ReadLe32(header + 76);
    return MODEL_LOAD_OK;
}

unsigned ReadSpawnKeys(ModelSkeleton* skeleton, Reader* reader, uint32_t count) {
    if (!count) return MODEL_LOAD_OK;
    // The times of all keys come first, then a pair of words for each: the kind and an index.
    const uint8_t* times = reader->Take(4 * (uint64_t)count);
    const uint8_t* pairs = times ? reader->Take(8 * (uint64_t)count) : nullptr;
    if (!pairs) return Refuse(MODEL_LOAD_SECTION_0X8000, "%u spawn keys do not fit", count);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t kind = ReadLe32(pairs + 8 * k), index = ReadLe32(pairs + 8 * k + 4);
        // Only kind 0 uses the index to name a model path, so for other kinds it is kept
        // unchecked.
        if (!kind && index >= skeleton->m_modelPaths.count)
            return Refuse(MODEL_LOAD_SECTION_0X8000, "spawn key %u names model %u of %u", k, index,
                          skeleton->m_modelPaths.count);
    }
    ModelSpawnKey* key = skeleton->m_spawnKeys =
        (ModelSpawnKey*)MemAlloc(count * (unsigned)sizeof(ModelSpawnKey), 0, __FILE__, __LINE__);
    skeleton->m_spawnKeyCount = count;
    for (uint32_t k = 0; k < count; ++k, ++key)
        *key = {(int32_t)ReadLe32(times + 4 * k), ReadLe32(pairs + 8 * k), ReadLe32(pairs + 8 * k + 4)};
    return MODEL_LOAD_OK;
}

// A skeleton with one sequence and one bone that never moves is static.
bool IsStatic(const ModelSkeleton* skeleton, uint32_t sectionWord) {
    if (skeleton->m_seqCount != 1 || skeleton->m_geoAnimCount != 1) return false;
    // The count test above guarantees that bone 0 exists. A single key list on it already makes
    // the skeleton animated.
    for (const ModelKeyList& list : skeleton->m_bones[0].keys)
        if (list.count) return false;
    // Movement can also come from these two tables or from texture transforms. The signed
    // comparison asks for the top bit of the section word to be clear.
    return !skeleton->m_tables[MODEL_SKEL_TABLE_VIS_TRACKS].count && !skeleton->m_tables[MODEL_SKEL_TABLE_0X40].count &&
           !skeleton->m_texAnimCount && (int32_t)sectionWord >= 0;
}

} // namespace

unsigned ModelFileReadSkeleton(ModelSkeleton* skeleton, const void* chunk, unsigned bytes) {
    // Refuse logs this name, so it is set before the first check.
    s_file.currentFileName = skeleton->m_name;
    Reader reader = {(const uint8_t*)chunk, (const uint8_t*)chunk + bytes};
    const uint8_t* header = reader.Take(MODEL_SKELETON_HEADER_BYTES);
    if (!header) return Refuse(MODEL_LOAD_HEADER, "%u bytes hold no skeleton header", bytes);
    uint32_t sectionFlags = ReadLe32(header + 8), sectionWord = ReadLe32(header + 48);
    skeleton->m_modelSignature = ReadLe32(header + 12);
    skeleton->m_visSignature = ReadLe32(header + 16);
    skeleton->m_classFlags = ReadLe32(header + 28);
    // The header is raw bytes, so the floats are copied out and not read through a cast pointer.
    MemCopy(&skeleton->m_impostorDistance, header + 32, sizeof skeleton->m_impostorDistance);
    skeleton->m_defaultLinkPoint = ReadLe32(header + 36);
    MemCopy(&skeleton->m_defaultScale, header + 40, sizeof skeleton->m_defaultScale);
    skeleton->m_lastPopCount = sectionWord & 0xFF;

    uint32_t cylinders = ReadLe32(header + 20);
    // With no cylinders this takes zero bytes and still returns a pointer, so only a real shortage
    // is refused.
    const uint8_t* cylinderData = reader.Take((uint64_t)cylinders * CYLINDER_BYTES);
    if (!cylinderData) return Refuse(MODEL_LOAD_CYLINDERS, "%u bounding cylinders do not fit", cylinders);
    ReadCylinders(skeleton, cylinderData, cylinders);
    uint32_t points = ReadLe32(header + 52);
    // Skipped when there are no action points, which leaves the pointer as it was.
    if (points && !CopyBlock(&reader, (uint64_t)points * ACTION_POINT_BYTES, &skeleton->m_actionPoints))
        return Refuse(MODEL_LOAD_ACTION_POINTS, "%u action points do not fit", points);
    skeleton->m_actionPointCount = points;

    unsigned code = ReadBones(skeleton, &reader, ReadLe32(header + 44), sectionFlags & SECTION_COMPOSITED);
    // Each step runs only while the code is 0, so the first refusal is the one returned. The order
    // is that of the file: moving a call would make its reader start on another section's bytes.
    if (!code) code = ReadTable(skeleton, &reader, header, MODEL_SKEL_TABLE_VIS_TRACKS);
    if (!code) code = ReadSeqKeys(skeleton, &reader, ReadLe16(header + 60));
    if (!code) code = ReadSequences(skeleton, &reader, ReadLe32(header + 24));
    if (!code) code = ReadTable(skeleton, &reader, header, MODEL_SKEL_TABLE_0X4000);
    if (!code) code = ReadSoundEvents(skeleton, &reader, header);
    if (!code) code = ReadTexAnims(skeleton, &reader, header);
    // The tables from here up to the deformers stand next to each other in the file. The two
    // before them were read above, between other sections.
    for (unsigned table = MODEL_SKEL_TABLE_0X40; !code && table < MODEL_SKEL_TABLE_DEFORMERS; ++table)
        code = ReadTable(skeleton, &reader, header, table);
    if (!code) code = ReadSpawnKeys(skeleton, &reader, ReadLe16(header + 62));
    if (!code && (sectionFlags & MODEL_SKEL_SECTION_DEFORMERS)) code = ReadDeformers(skeleton, &reader);
    if (code) return code;

    uint32_t flags = MODEL_SKELETON_FLAG_ANIMATED;
    if (sectionFlags & SECTION_COMPOSITED) flags |= MODEL_SKELETON_FLAG_COMPOSITED;
    // Either of the two bits is enough. CheckImpostor may take the flag away again once the
    // geometry is known.
    if (sectionFlags & SECTION_IMPOSTOR) flags |= MODEL_SKELETON_FLAG_IMPOSTOR;
    // Decided last, because it looks at the bones, the tables and the texture transforms together.
    if (IsStatic(skeleton, sectionWord)) flags &= ~MODEL_SKELETON_FLAG_ANIMATED;
    skeleton->m_skeletonFlags = flags;
    // Written as a negation so that NaN gets the default as well as 0 and negative values. The
    // default comes from the first cylinder, which must be filled by now.
    if (!(skeleton->m_impostorDistance > 0))
        skeleton->m_impostorDistance = ModelVertexDefaultImpostorDistance(skeleton->m_cylinders[0]);
    return MODEL_LOAD_OK;
}
