/*
 * Builds skeleton chunks from fixture descriptions, parses them with ModelFileReadSkeleton and
 * checks the record, the result code and the log. Each test goes through Read, which makes a new
 * ModelSkeleton, gives it its path tables and only then parses the chunk. The default
 * FixtureSkeleton loads without error, so a case changes just what it is about. The record that
 * Read returns belongs to the test, which must pass it to ModelFileDataDestroy even when the chunk
 * was refused.
 */
#include <functional>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Model/ModelTest.h"

namespace model_skeleton_test {

namespace {

// The skeleton is set for a refused chunk too, so check the code before relying on its contents.
// The log holds what was captured from the creation of the record to the end of the parse.
struct ReadResult {
    ModelSkeleton* skeleton;
    unsigned code;
    std::vector<std::u16string> log;
};

// A skeleton record read from chunk bytes, with the tables of the file that its sections index.
ReadResult Read(const FixtureBytes& chunk, unsigned soundPaths = 0, unsigned modelPaths = 0) {
    CLogCapture log;
    ModelSkeleton* skeleton = ModelSkeletonCreate(u"skel.mdl");
    // The path tables must be in place before the parse, because sound events, sound references
    // and spawn keys are checked against their sizes. With two paths, index 1 is the last one
    // accepted and index 2 is refused.
    FixtureBytes sounds = FixtureStringTable(std::vector<std::u16string>(soundPaths, u"s.wav"), false);
    FixtureBytes models = FixtureStringTable(std::vector<std::u16string>(modelPaths, u"m.mdl"), false);
    IModelFile::ReadStringTable(sounds.data(), (unsigned)sounds.size(), &skeleton->m_soundPaths);
    IModelFile::ReadStringTable(models.data(), (unsigned)models.size(), &skeleton->m_modelPaths);
    unsigned code = ModelFileReadSkeleton(skeleton, chunk.data(), (unsigned)chunk.size());
    return {skeleton, code, log.Lines()};
}

// Copies the bytes because the records inside a chunk need not be aligned for a float; the
// expanded sequence record, for one, is 23 bytes long. Within this namespace it hides the FloatAt
// of the shared test header.
float FloatAt(const void* data) {
    float value;
    memcpy(&value, data, sizeof value);
    return value;
}

TEST(ModelSkeleton, BoundingCylindersFillThreeSlots) {
    struct Case {
        std::vector<FixtureCylinder> records;
        float expected[3][3];
    };
    // A record is a slot number followed by the three values of that slot. Without records each
    // slot gets 36, 72, 0. A lone record for slot 1 fills the slots on both sides of it as well,
    // so the last case expects 4, 5, 6 three times.
    const Case cases[] = {
        {{}, {{36, 72, 0}, {36, 72, 0}, {36, 72, 0}}},
        {{{0, 1, 2, 3}, {2, 7, 8, 9}}, {{1, 2, 3}, {1, 2, 3}, {7, 8, 9}}}, // slot 1 copies slot 0
        {{{1, 4, 5, 6}}, {{4, 5, 6}, {4, 5, 6}, {4, 5, 6}}},
    };
    for (const Case& c : cases) {
        FixtureSkeleton s;
        s.cylinders = c.records;
        ReadResult read = Read(FixtureSkeletonChunk(s));
        ASSERT_EQ(read.code, MODEL_LOAD_OK);
        for (unsigned slot = 0; slot < 3; ++slot)
            for (unsigned i = 0; i < 3; ++i)
                EXPECT_EQ(read.skeleton->m_cylinders[slot][i], c.expected[slot][i]) << slot << "," << i;
        ModelFileDataDestroy(read.skeleton);
    }
}

TEST(ModelSkeleton, FlagsAndImpostorDistance) {
    struct Case {
        const char* what;
        std::function<void(FixtureSkeleton*)> change;
        uint32_t flags;
    };
    // The flags are compared as a whole, so a case also fails when its change raises a second
    // flag. A null change keeps the default skeleton, the baseline with no flags. The visibility
    // track has no keys at all and still makes the skeleton animated.
    const Case cases[] = {
        {"one sequence, one track without keys", nullptr, 0},
        {"position keys",
         [](FixtureSkeleton* s) {
             // Two times are the fewest that a non-empty list may have, since a list of one key is
             // refused; a single key here would fail the load before the flags were looked at.
             s->bones[0].times[0] = {0, 10};
         },
         MODEL_SKELETON_FLAG_ANIMATED},
        {"two sequences", [](FixtureSkeleton* s) { s->sequences.push_back({2}); }, MODEL_SKELETON_FLAG_ANIMATED},
        {"two tracks", [](FixtureSkeleton* s) { s->bones.push_back({}); }, MODEL_SKELETON_FLAG_ANIMATED},
        {"a visibility track",
         [](FixtureSkeleton* s) { s->tables[MODEL_SKEL_TABLE_VIS_TRACKS] = {FixtureKeyTrack(12, 4, {}, 0)}; },
         MODEL_SKELETON_FLAG_ANIMATED},
        {"a track of section 0x40",
         [](FixtureSkeleton* s) {
             // This section also refuses a track of one key, hence two times.
             s->tables[MODEL_SKEL_TABLE_0X40] = {FixtureKeyTrack(8, 4, {0, 5}, 4)};
         },
         MODEL_SKELETON_FLAG_ANIMATED},
        {"a texture track", [](FixtureSkeleton* s) { s->texAnims = {FixtureTexAnim{}}; }, MODEL_SKELETON_FLAG_ANIMATED},
        {"a negative section word", [](FixtureSkeleton* s) { s->sectionWord = 0x80000000; },
         MODEL_SKELETON_FLAG_ANIMATED},
        {"composited", [](FixtureSkeleton* s) { s->extraFlags = 0x1; }, MODEL_SKELETON_FLAG_COMPOSITED},
        {"impostor 0x2", [](FixtureSkeleton* s) { s->extraFlags = 0x2; }, MODEL_SKELETON_FLAG_IMPOSTOR},
        {"impostor 0x4", [](FixtureSkeleton* s) { s->extraFlags = 0x4; }, MODEL_SKELETON_FLAG_IMPOSTOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureSkeleton s;
        if (c.change) c.change(&s);
        ReadResult read = Read(FixtureSkeletonChunk(s));
        ASSERT_EQ(read.code, MODEL_LOAD_OK);
        EXPECT_EQ(read.skeleton->m_skeletonFlags, c.flags);
        EXPECT_EQ(read.skeleton->m_impostorDistance, 3000.0f); // from the small default cylinder
        ModelFileDataDestroy(read.skeleton);
    }
    FixtureSkeleton given;
    // A distance given in the chunk is kept as it is, in place of the 3000 that the cases above
    // get.
    given.impostorDistance = 500;
    ReadResult read = Read(FixtureSkeletonChunk(given));
    EXPECT_EQ(read.skeleton->m_impostorDistance, 500.0f);
    ModelFileDataDestroy(read.skeleton);
}

TEST(ModelSkeleton, SequencesTakeTwentyTwoBytesPackedAndTwentyThreeExpanded) {
    FixtureSkeleton s;
    // Each key is a time in steps of 0.00001 followed by a value, so 50000 is read back as 0.5.
    s.seqKeys = {{0, 1}, {50000, 2}, {100000, 3}};
    // In order: id 7, file index 0, start 100, end 900, loop offset 300, value 2.5, then the key
    // range from 1 up to but not including 3.
    s.sequences = {{7, 0, 100, 900, 300, 2.5f, 1, 3}};
    // The two skeletons differ by one sequence, so the difference between their chunk sizes is the
    // size of one record, whatever else the chunks hold.
    FixtureSkeleton two = s;
    two.sequences.push_back(s.sequences[0]);
    FixtureBytes packed = FixturePackedSkeletonChunk(s, {}, {});
    FixtureBytes expanded = FixtureSkeletonChunk(s);
    EXPECT_EQ(FixturePackedSkeletonChunk(two, {}, {}).size() - packed.size(), 22u);
    EXPECT_EQ(FixtureSkeletonChunk(two).size() - expanded.size(), 23u);
    // The sequences are the last section of both forms here; the value and the loop offset swap places.
    EXPECT_EQ(FloatAt(packed.data() + packed.size() - 22 + 14), 2.5f);
    // The last record starts 22 bytes before the end when packed and 23 when expanded. Packed, the
    // value is at byte 14 and the loop offset at 18; expanded, the loop offset is at 15 and the
    // value at 19.
    EXPECT_EQ(ReadLe32(packed.data() + packed.size() - 22 + 18), 300u);
    EXPECT_EQ(FloatAt(expanded.data() + expanded.size() - 23 + 19), 2.5f);
    EXPECT_EQ(ReadLe32(expanded.data() + expanded.size() - 23 + 15), 300u);

    // So does the fixture's section of bit 0x8000: 4 + 6n bytes packed, 12n expanded.
    FixtureSkeleton spawning = s;
    spawning.spawnKeys = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // For three keys that is 22 bytes packed against 36 expanded.
    EXPECT_EQ(FixturePackedSkeletonChunk(spawning, {}, {}).size() - packed.size(), 4u + 6 * 3);
    EXPECT_EQ(FixtureSkeletonChunk(spawning).size() - expanded.size(), 12u * 3);

    // The parse takes the expanded form; of the packed form only the sizes and field positions are
    // checked here.
    ReadResult read = Read(expanded);
    ASSERT_EQ(read.code, MODEL_LOAD_OK);
    const ModelSequence& sequence = read.skeleton->m_sequences[0];
    EXPECT_EQ(sequence.id, 7u);
    EXPECT_EQ(sequence.start, 100);
    EXPECT_EQ(sequence.end, 900);
    EXPECT_EQ(sequence.loopOffset, 300);
    EXPECT_EQ(sequence.value, 2.5f);
    // Range 1 to 3 covers two keys, and keys[0] is the second entry of the shared table, so its
    // value is 2 and not 1.
    ASSERT_EQ(sequence.keyCount, 2u);
    EXPECT_EQ(sequence.keys[0].value, 2u);
    EXPECT_EQ(sequence.keys[0].time, 50000 * 0.00001f);
    EXPECT_EQ(sequence.keys[1].value, 3u);
    ModelFileDataDestroy(read.skeleton);
}

TEST(ModelSkeleton, LoopOffsetAtTheLengthBecomesZero) {
    FixtureSkeleton s;
    // The first two sequences run from 1000 to 1800, a length of 800: offset 800 is reset and 799
    // is the highest one kept. The third has length 100, so 5000 is reset too. A bad offset is
    // corrected and logged, and the load still succeeds.
    s.sequences = {{1, 0, 1000, 1800, 800}, {2, 0, 1000, 1800, 799}, {3, 0, 0, 100, 5000}};
    ReadResult read = Read(FixtureSkeletonChunk(s));
    ASSERT_EQ(read.code, MODEL_LOAD_OK);
    EXPECT_EQ(read.skeleton->m_sequences[0].loopOffset, 0);
    EXPECT_EQ(read.skeleton->m_sequences[1].loopOffset, 799);
    EXPECT_EQ(read.skeleton->m_sequences[2].loopOffset, 0);
    EXPECT_EQ(
        LinesWith(read.log, u"2:Model: 'skel.mdl' sequence 0 loop offset 800 not below its length 800: now 0").size(),
        1u);
    // One line for each corrected sequence, 0 and 2, and none for sequence 1.
    EXPECT_EQ(LinesWith(read.log, u"loop offset").size(), 2u);
    ModelFileDataDestroy(read.skeleton);
}

// Fills many sections of one skeleton with valid but unusual content, to show that it is kept
// unchanged and that nothing is logged.
TEST(ModelSkeleton, KeepsBonesEventsAndTables) {
    FixtureSkeleton s;
    s.actionPoints = 2;
    FixtureBone root;
    root.pivot[1] = 4;
    root.flags = 2 << 8; // carries both action points
    // Equal neighbouring times are accepted; only a time lower than the one before it gets a list
    // refused.
    root.times[1] = {0, 100, 100};
    // A rotation takes four floats, so three keys need twelve, and values[11] below is the last
    // float of the last key.
    root.values[1] = {0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f};
    FixtureBone child;
    child.times[2] = {5, 6};
    s.bones = {root, child};
    s.sequences = {{1}, {2}};
    // The first field is the sequence and the last one the sound path. 0x10000 passes although
    // there are only two sequences, whereas a small index past the end is refused.
    s.soundEvents = {{0, 1, 0, 10, 1}, {0x10000, 0, 0, 0, 0}};
    // The path index comes first here, and 1 is the last valid one of the two paths.
    s.soundRefs = {{1, 0, 9}};
    s.spawnKeys = {{300, 0, 1}, {400, 1, 200}}; // kind 1 names no model
    s.tables[MODEL_SKEL_TABLE_0X1000] = {FixtureKeyTrack(8, 4, {1, 2, 3}, 16)};
    // One time is enough in section 0x4000, which refuses only an empty record, unlike the
    // sections that ask for two keys.
    s.tables[MODEL_SKEL_TABLE_0X4000] = {FixtureKeyTrack(16, 12, {1}, 0)};
    ReadResult read = Read(FixtureSkeletonChunk(s), 2, 2);
    ASSERT_EQ(read.code, MODEL_LOAD_OK);
    ModelSkeleton* skeleton = read.skeleton;
    ASSERT_EQ(skeleton->m_geoAnimCount, 2u);
    EXPECT_EQ(skeleton->m_bones[0].pivot[1], 4.0f);
    const ModelKeyList& rotations = skeleton->m_bones[0].keys[1];
    ASSERT_EQ(rotations.count, 3u);
    EXPECT_EQ(rotations.times[2], 100);
    EXPECT_EQ(rotations.values[11], 0.5f);
    EXPECT_EQ(skeleton->m_bones[1].keys[2].times[1], 6);
    EXPECT_EQ(skeleton->m_bones[1].keys[0].count, 0u);
    ASSERT_EQ(skeleton->m_soundEventCount, 2u);
    EXPECT_EQ(skeleton->m_soundEventSeqs[1], 0x10000u);
    EXPECT_EQ(ReadLe32(skeleton->m_soundEvents + 4), 1u);
    EXPECT_EQ(ReadLe32(skeleton->m_soundRefs + 8), 9u);
    ASSERT_EQ(skeleton->m_spawnKeyCount, 2u);
    EXPECT_EQ(skeleton->m_spawnKeys[1].time, 400);
    EXPECT_EQ(skeleton->m_tables[MODEL_SKEL_TABLE_0X1000].count, 1u);
    // Skips the 8 bytes before the keys and then two keys of 4 bytes each, which leads to the
    // third time, 3.
    EXPECT_EQ(ReadLe32(skeleton->m_tables[MODEL_SKEL_TABLE_0X1000].records[0] + 8 + 8), 3u);
    EXPECT_EQ(skeleton->m_actionPointCount, 2u);
    EXPECT_TRUE(read.log.empty());
    ModelFileDataDestroy(skeleton);
}

// One way to break a chunk. The change edits the description before it is turned into bytes, and
// the patch edits the finished bytes, for damage such as a cut end or a count that its data do not
// match. Either may be null. The logged text is only a part of the expected line.
struct HostileCase {
    const char* what;
    std::function<void(FixtureSkeleton*)> change;
    std::function<void(FixtureBytes*)> patch;
    unsigned code;
    const char16_t* logged;
};

TEST(ModelSkeleton, HostileContentIsRefusedWithOneLine) {
    // Each default bone opens one level. That is why one bone cannot pop two, a final pop of 2
    // finds only 1, and thirty bones without pops run past the limit. The count of 2^28 cylinders
    // tests the size check itself: multiplied by a 16-byte record it would wrap to 0 in 32 bits
    // and seem to fit.
    const HostileCase cases[] = {
        {"no sequences", [](FixtureSkeleton* s) { s->sequences.clear(); }, nullptr, MODEL_LOAD_SEQUENCES,
         u"no sequences"},
        {"sequences cut", nullptr, [](FixtureBytes* c) { c->resize(c->size() - 1); }, MODEL_LOAD_SEQUENCES,
         u"1 sequences do not fit"},
        {"no animation tracks", [](FixtureSkeleton* s) { s->bones.clear(); }, nullptr, MODEL_LOAD_TRACKS,
         u"no animation tracks"},
        {"header cut", nullptr, [](FixtureBytes* c) { c->resize(87); }, MODEL_LOAD_HEADER, u"no skeleton header"},
        {"a track of one key", [](FixtureSkeleton* s) { s->bones[0].times[2] = {7}; }, nullptr, MODEL_LOAD_TRACKS,
         u"scales: one key (keyCount >= 2)"},
        {"key times going back",
         [](FixtureSkeleton* s) {
             // Both times are present, so this fails on their order and not on the number of keys.
             s->bones[0].times[0] = {10, 5};
         },
         nullptr, MODEL_LOAD_TRACKS, u"(keyTimes[lo+1]>keyTimes[lo])"},
        {"a pop past the bones' levels", [](FixtureSkeleton* s) { s->bones[0].flags = 2; }, nullptr, MODEL_LOAD_TRACKS,
         u"(m_pushIndex >= popCount)"},
        {"thirty levels deep", [](FixtureSkeleton* s) { s->bones.resize(30); }, nullptr, MODEL_LOAD_TRACKS,
         u"(m_pushIndex != PUSH_COUNT)"},
        {"a final pop past the levels", [](FixtureSkeleton* s) { s->sectionWord = 2; }, nullptr, MODEL_LOAD_TRACKS,
         u"final pop count 2 of 1"},
        {"bones carrying missing action points", [](FixtureSkeleton* s) { s->bones[0].flags = 1 << 8; }, nullptr,
         MODEL_LOAD_ACTION_POINTS, u"carry 1 of 0 action points"},
        {"action points cut", nullptr, [](FixtureBytes* c) { FixturePatch32(c, 52, 1000); }, MODEL_LOAD_ACTION_POINTS,
         u"1000 action points do not fit"},
        {"2^28 cylinders", nullptr, [](FixtureBytes* c) { FixturePatch32(c, 20, 0x10000000); }, MODEL_LOAD_CYLINDERS,
         u"do not fit"},
        {"sequence keys beyond the table",
         [](FixtureSkeleton* s) {
             // The end of the range is exclusive, so 1 would still fit a table of one key and 2 is
             // the first end that does not.
             s->seqKeys = {{0, 0}};
             s->sequences[0].endKey = 2;
         },
         nullptr, MODEL_LOAD_SEQUENCE_KEYS, u"keys 0 to 2 of 1"},
        {"a sequence of a missing skeleton file", [](FixtureSkeleton* s) { s->sequences[0].fileIndex = 1; }, nullptr,
         MODEL_LOAD_SEQUENCES, u"(skel1&&skel2)"},
        {"a sound event of a missing path",
         [](FixtureSkeleton* s) {
             // The last field is the path; with two paths loaded, 2 is the first index out of
             // range.
             s->soundEvents = {{0, 1, 0, 0, 2}};
         },
         nullptr, MODEL_LOAD_SOUND_EVENTS, u"(pathIndex<m_soundPathCount)"},
        {"a sound event of a missing sequence",
         [](FixtureSkeleton* s) {
             // The default skeleton has only sequence 0, so index 1 is the first missing one; the
             // path is valid, which leaves the sequence as the sole reason.
             s->soundEvents = {{1, 1, 0, 0, 0}};
         },
         nullptr, MODEL_LOAD_SOUND_EVENTS, u"of sequence 1 of 1"},
        {"a sound reference of a missing path",
         [](FixtureSkeleton* s) {
             s->soundRefs = {{2, 0, 0}};
         },
         nullptr, MODEL_LOAD_SOUND_EVENTS, u"sound reference 0 path 2 of 2"},
        {"a spawn key of a missing model",
         [](FixtureSkeleton* s) {
             // Kind 0 names a model and is checked against the two model paths. Kind 1 is not, and
             // passes with 200 in the test above.
             s->spawnKeys = {{0, 0, 2}};
         },
         nullptr, MODEL_LOAD_SECTION_0X8000, u"names model 2 of 2"},
        {"spawn keys cut",
         [](FixtureSkeleton* s) {
             // Once there is a spawn key its section ends the chunk, so dropping one byte cuts the
             // key and not the sequences.
             s->spawnKeys = {{0, 0, 0}};
         },
         [](FixtureBytes* c) { c->resize(c->size() - 1); }, MODEL_LOAD_SECTION_0X8000, u"do not fit"},
        {"an empty record of section 0x4000",
         [](FixtureSkeleton* s) { s->tables[MODEL_SKEL_TABLE_0X4000] = {FixtureKeyTrack(16, 12, {}, 0)}; }, nullptr,
         MODEL_LOAD_SECTION_0X4000, u"is empty"},
        {"a track of section 0x40 of one key",
         [](FixtureSkeleton* s) { s->tables[MODEL_SKEL_TABLE_0X40] = {FixtureKeyTrack(8, 4, {3}, 4)}; }, nullptr,
         MODEL_LOAD_SECTION_0X40, u"(keyCount >= 2)"},
        {"a visibility track of one key",
         [](FixtureSkeleton* s) { s->tables[MODEL_SKEL_TABLE_VIS_TRACKS] = {FixtureKeyTrack(12, 4, {3}, 0)}; }, nullptr,
         MODEL_LOAD_SECTION_0X80, u"(keyCount >= 2)"},
        {"a track of section 0x1000 going back",
         [](FixtureSkeleton* s) {
             s->tables[MODEL_SKEL_TABLE_0X1000] = {FixtureKeyTrack(8, 4, {3, 2}, 16)};
         },
         nullptr, MODEL_LOAD_SECTION_0X1000, u"goes back"},
        {"a track of section 0x400 cut",
         [](FixtureSkeleton* s) {
             s->tables[MODEL_SKEL_TABLE_0X400] = {FixtureKeyTrack(8, 4, {1, 2}, 4)};
         },
         [](FixtureBytes* c) { c->resize(c->size() - 1); }, MODEL_LOAD_CLOUDS, u"do not fit"},
        {"deformer bones cut",
         [](FixtureSkeleton* s) {
             // The list of two bones ends the deformer, so the dropped byte belongs to the second
             // bone.
             s->tables[MODEL_SKEL_TABLE_DEFORMERS] = {FixtureDeformer(1, 0, {1, 2})};
         },
         [](FixtureBytes* c) { c->resize(c->size() - 1); }, MODEL_LOAD_DEFORMERS, u"1 deformers do not fit"},
        {"a texture track of one key",
         [](FixtureSkeleton* s) {
             // The key is in the second list, which the message calls scales; the empty list
             // before it is accepted.
             s->texAnims = {{{}, {{}, {4}}}};
         },
         nullptr, MODEL_LOAD_TEXTURE_TRACKS, u"texture scales: one key"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureSkeleton s;
        if (c.change) c.change(&s);
        // The order matters: the patches work on offsets and on the end of the finished chunk, so
        // the description has to be complete by then.
        FixtureBytes chunk = FixtureSkeletonChunk(s);
        if (c.patch) c.patch(&chunk);
        // Two sound paths and two model paths make index 2 the first missing one in the cases
        // above.
        ReadResult read = Read(chunk, 2, 2);
        EXPECT_EQ(read.code, c.code);
        // Stops the test here if the count is wrong, because the failure text further down reads
        // log[0].
        ASSERT_EQ(read.log.size(), 1u);
        // The leading 2 is the log type, which the capture puts before the text.
        EXPECT_EQ(LinesWith(read.log, u"2:Model: 'skel.mdl' refused: ").size(), 1u);
        EXPECT_EQ(LinesWith(read.log, c.logged).size(), 1u) << std::string(read.log[0].begin(), read.log[0].end());
        ModelFileDataDestroy(read.skeleton);
    }
}

} // namespace

} // namespace model_skeleton_test
