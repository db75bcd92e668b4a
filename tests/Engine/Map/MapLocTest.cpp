// The Locations chunk: its expansion, its load and the map's look-ups of it.
#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapLocal.h"

namespace map_loc_test {

// Runs LocBloat into a temporary array and copies the bytes out. They are returned whether or not
// the expansion succeeded, so check ok before using them.
MapBytes Bloat(const MapBytes& stripped, bool* ok) {
    TArray<uint8_t> buffer;
    *ok = LocBloat((unsigned)stripped.size(), stripped.data(), &buffer);
    return MapBytes(buffer.Ptr(), buffer.Ptr() + buffer.Count());
}

TEST(MapLocTest, CodesExpandAndLoadIntoTheirLists) {
    bool ok = false;
    MapBytes bloated =
        Bloat(MapLocationsStripped({{0, {{10, -20, 128, 65535}}}, {1, {{1, 2, 0, 0}, {-3, 4, 64, 1}}}}), &ok);
    ASSERT_TRUE(ok);
    // A stripped entry holds the direction code before the value code; the expanded one has the
    // value first. Direction codes count 256ths of a turn: 128 gives pi, 64 a quarter turn. Value
    // codes are scaled by 65535/65536, so 1 becomes 0.99998474 and 65535 becomes 65534 once
    // rounded to a float.
    MapBytes expected = MapLocationsBloated(
        {{0, {{10, -20, 65534.0f, 3.1415927f}}}, {1, {{1, 2, 0, 0}, {-3, 4, 0.9999847412109375f, 64 * 0.024543693f}}}});
    EXPECT_EQ(bloated, expected);

    MapLocations* locations = LocImport((unsigned)bloated.size(), bloated.data());
    ASSERT_TRUE(locations);
    ASSERT_EQ(locations->lists[0].Count(), 1u);
    ASSERT_EQ(locations->lists[1].Count(), 2u);
    const MapLocation& first = locations->lists[0][0];
    EXPECT_EQ(first.x, 10);
    EXPECT_EQ(first.y, -20);
    EXPECT_EQ(first.value, 65534.0f);
    EXPECT_EQ(first.direction, 3.1415927f);
    EXPECT_EQ(locations->lists[1][1].x, -3);
    // The caller owns what LocImport returns and must release it here.
    LocDestroy(locations);

    // Only the header and the end: the end section keeps length 0, and the load is empty.
    bloated = Bloat(MapLocationsStripped({}), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bloated, MapLocationsBloated({}));
    locations = LocImport((unsigned)bloated.size(), bloated.data());
    ASSERT_TRUE(locations);
    EXPECT_EQ(locations->lists[0].Count() + locations->lists[1].Count(), 0u);
    LocDestroy(locations);
}

TEST(MapLocTest, MalformedChunksFail) {
    MapBytes shortCount = MapLocationsStripped({{0, {{1, 2, 3, 4}}}});
    shortCount[9] = 2; // two entries announced, one there
    MapBytes badMagic = MapLocationsStripped({});
    badMagic[0] ^= 1;
    struct Case {
        const char* what;
        MapBytes stripped;
    } bloatCases[] = {
        {"tag 2", MapLocationsStripped({{2, {}}})},
        {"no end", MapLocationsStripped({{0, {}}}, false)},
        {"count beyond the data", shortCount},
        {"magic", badMagic},
        {"header only half there", MapBytes(badMagic.begin(), badMagic.begin() + 4)},
    };
    for (const Case& c : bloatCases) {
        SCOPED_TRACE(c.what);
        // Starts true, so the expectation holds only if the call itself reports failure.
        bool ok = true;
        Bloat(c.stripped, &ok);
        EXPECT_FALSE(ok);
    }

    MapBytes longCount = MapLocationsBloated({{1, {{1, 2, 3, 4}}}});
    // This is the count's second byte, low byte first: 1 becomes 0xFF01.
    longCount[14] = 0xFF; // 65281 records in a section of one
    // In these cases the field named stripped carries expanded bytes, the form LocImport reads.
    Case loadCases[] = {
        {"tag 2", MapLocationsBloated({{2, {}}})},
        {"no tag 255", MapLocationsBloated({{0, {{1, 2, 3, 4}}}}, false)},
        {"count beyond the section", longCount},
        {"section beyond the data", MapBytes(longCount.begin(), longCount.end() - 10)},
    };
    for (const Case& c : loadCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(LocImport((unsigned)c.stripped.size(), c.stripped.data()));
    }
}

TEST(MapLocTest, TheMapAnswersLocationNOfAKind) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    MapBytes file = MapFileWriter::Client()
                        .Chunk(MAP_CHUNK_LOCATIONS, MapLocationsBloated({{1, {{5, 6, 7, 8}, {9, 10, 11, 12}}}}))
                        .Save();
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"loc.map", (unsigned)file.size(), file.data(), &progress);
    // Done before the assertion, which would leave the test on a failed load and skip it.
    progress.m_tasks.Free();
    ASSERT_TRUE(map);
    // The look-ups below take no map argument; they answer from the map in this slot.
    PropSet(PROP_SLOT_MAP, map);
    EXPECT_EQ(MapGetLocationCount(0), 0u);
    EXPECT_EQ(MapGetLocationCount(1), 2u);
    ASSERT_TRUE(MapGetLocation(1, 1));
    EXPECT_EQ(MapGetLocation(1, 1)->x, 9);
    // Index 2 equals the count, one past the last entry, and kind 2 has no list: both give null.
    EXPECT_FALSE(MapGetLocation(1, 2));
    EXPECT_FALSE(MapGetLocation(2, 0));
    // The slot is emptied first so that it never points to a destroyed map.
    PropSet(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
}

} // namespace map_loc_test
