// The Sound and Occluders chunks' readers over the bytes the chunk writers give.
#include <gtest/gtest.h>

#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapForTest.h"
#include "Support/LogCapture.h"
#include "Support/LogCount.h"

namespace {

// Lays names out the way the readers take them: one flat run of UTF-16 characters in which a NUL
// ends each name and one more NUL ends the list. {"a", "bc"} becomes a 0 b c 0 0.
struct NameList {
    MapNameList list;
    explicit NameList(std::initializer_list<std::u16string> names) {
        for (const std::u16string& name : names) {
            for (char16_t c : name)
                list.Add(c);
            list.Add(0);
        }
        list.Add(0);
    }
};

// Hands over only the address of the list, so names must outlive the call.
MapSound* ImportSound(const MapBytes& bytes, const NameList& names) {
    return MapSoundImport((unsigned)bytes.size(), bytes.data(), &names.list);
}

TEST(MapChunkTest, SoundSourcesKeepTheirSquaredDistances) {
    NameList names({u"wind.wav", u"surf.wav"});
    // The first two arguments are the global name indexes, where 0xFFFF stands for no name and 1
    // picks surf.wav. In each row two name indexes and x, y come first, then the distances in the
    // order inner, outer, middle.
    MapSound* sound = ImportSound(MapSoundBytes(0xFFFF, 1,
                                                {{0, 1, 10, 20, 100, 300, 200},
                                                 {0, 0xFFFF, 1, 2, 0, 300, 200}, // A of 0
                                                 {1, 1, 1, 2, 100, 300, 400},    // B past C
                                                 {0xFFFF, 0xFFFF, 5, 6, 7, 7, 7}}),
                                  names);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->global.blendSound, nullptr);
    EXPECT_EQ(std::u16string(sound->global.focusSound), u"surf.wav");
    // Four rows go in and two stay. The last row shows that equal distances, 7, 7, 7, are still in
    // order.
    ASSERT_EQ(sound->emitters.Count(), 2u);
    const MapSoundEmitter& kept = sound->emitters[0];
    EXPECT_EQ(std::u16string(kept.blendSound), u"wind.wav");
    // Inner 100, middle 200 and outer 300 come back as 10000, 40000 and 90000.
    EXPECT_EQ(std::vector<float>({kept.x, kept.y, kept.innerSq, kept.middleSq, kept.outerSq}),
              std::vector<float>({10, 20, 10000, 40000, 90000}));
    EXPECT_EQ(sound->emitters[1].blendSound, nullptr);
    // One reference is the global focus name, the other the first row's second name. The refused
    // third row names surf.wav too but must not add to the count.
    EXPECT_EQ(MapSoundNameRefsForTest(u"surf.wav"), 2u);
    MapSoundDestroy(sound);
    EXPECT_EQ(MapSoundNameRefsForTest(u"surf.wav"), 0u);
}

TEST(MapChunkTest, DamagedSoundChunksAreRefused) {
    NameList names({u"wind.wav"});
    MapBytes good = MapSoundBytes(0, 0xFFFF, {{0, 0, 1, 2, 1, 3, 2}});
    struct Case {
        const char* what;
        MapBytes bytes;
    } cases[] = {
        {"global name past the names", MapSoundBytes(1, 0xFFFF, {})},
        {"source name past the names", MapSoundBytes(0, 0, {{0, 1, 1, 2, 1, 3, 2}})},
        {"version 1", MapSoundBytes(0, 0, {}, 1)},
        {"count overruns",
         [&] {
             MapBytes b = good;
             // The count now promises two sources while the bytes hold one.
             b[14] = 2;
             return b;
         }()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCount errors(LOG_TYPE_ERROR);
        EXPECT_FALSE(ImportSound(c.bytes, names));
        // Exactly one error, so a refusal is neither silent nor reported again by an outer caller.
        EXPECT_EQ(errors.Count(), 1u);
    }
    // Each shorter prefix, the empty one included, must fail. The copy holds just the cut bytes,
    // so a read past the cut leaves the vector instead of finding the old data.
    for (size_t size = 0; size < good.size(); ++size) {
        CLogCount errors(LOG_TYPE_ERROR);
        ASSERT_FALSE(ImportSound(MapBytes(good.begin(), good.begin() + (ptrdiff_t)size), names)) << size;
        ASSERT_EQ(errors.Count(), 1u);
    }
    // The list names wind.wav in all these loads, and none of them may leave a reference to it
    // behind.
    EXPECT_EQ(MapSoundNameRefsForTest(u"wind.wav"), 0u);
}

TEST(MapChunkTest, OnlyQuadOccludersAreHandedOver) {
    std::array<float, 3> p = {1, 2, 3};
    // The four entries have 4, 0, 3 and 5 points, so only the one with value 7 has exactly four.
    MapBytes bytes = MapOccludersBytes({{7, {p, p, p, p}}, {8, {}}, {9, {p, p, p}}, {10, {p, p, p, p, p}}});
    CLogCapture log;
    OccluderSet* set = OccImport((unsigned)bytes.size(), bytes.data(), nullptr);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->occluders.Count(), 1u);
    EXPECT_EQ(set->occluders[0]->value, 7u);
    // One line for each of the three occluders left out. A wrong point count drops that entry and
    // does not fail the chunk.
    EXPECT_EQ(log.Lines().size(), 3u);
    OccDestroy(set);

    MapBytes good = MapOccludersBytes({{7, {p, p, p, p}}});
    for (MapBytes bad : {MapOccludersBytes({}, 2), MapBytes(good.begin(), good.end() - 1)}) {
        CLogCount errors(LOG_TYPE_ERROR);
        EXPECT_FALSE(OccImport((unsigned)bad.size(), bad.data(), nullptr));
        EXPECT_EQ(errors.Count(), 1u);
    }
    // Here the whole chunk stays in memory and only the size shrinks, so the reader has to stop at
    // the size it is given.
    for (size_t size = 0; size < good.size(); ++size) {
        CLogCount errors(LOG_TYPE_ERROR);
        ASSERT_FALSE(OccImport((unsigned)size, good.data(), nullptr)) << size;
        ASSERT_EQ(errors.Count(), 1u);
    }
}

} // namespace
