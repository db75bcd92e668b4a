// The Props chunk: expansion of the Stripped form, import of the Bloated one, and refusal of damaged chunks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Props/PrLocal.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace pr_data_test {

// Builds small stripped chunks in memory with MapPropsStripped, expands them through Bloat, and
// checks the result either as raw bytes at fixed record offsets or through the Props object that
// PrImport makes. Both steps take the same Names list, because a prop refers to its model by an
// index into that list. Damage is applied on both sides: to the stripped input, which must fail in
// PrBloat, and to expanded bytes, which must make PrImport return null. Imported Props are
// released with PrDestroy.
constexpr float kRect[4] = {0, 0, 6144, 6144};

// The dependency names as the map's list holds them: each with its NUL, then an empty name.
struct Names {
    // The loop runs over the string's full length, so NULs inside it are copied as name ends. A
    // caller must therefore build the string with an explicit length or append the NUL, since a
    // plain literal would stop at the first one.
    explicit Names(const std::u16string& joined) {
        for (char16_t c : joined)
            list.Add(c);
        list.Add(0);
    }
    // The pointer is into this object, so a Names must outlive each call that uses it; the tests
    // keep it in a local variable.
    operator const MapNameList*() const { return &list; }
    MapNameList list;
};

// Two loose model names: neither has collision data, so only hand-made points give outlines.
const std::u16string kTwoNames(u"rock.mdl\0tree.mdl\0", 18);

// Without ok, a failed expansion fails the calling test. With ok, the result is only reported, so
// tests that expect a refusal pass it and check it themselves. Each call overwrites ok, so it
// needs no reset between calls.
MapBytes Bloat(const MapBytes& stripped, const MapNameList* names, bool* ok = nullptr) {
    TArray<uint8_t> buffer;
    bool done = PrBloat((unsigned)stripped.size(), stripped.data(), names, nullptr, &buffer);
    if (ok) *ok = done;
    EXPECT_TRUE(done || ok);
    return MapBytes(buffer.Ptr(), buffer.Ptr() + buffer.Count());
}

// Reads four little-endian bytes and reinterprets their bits as a float, because fields in the
// packed record have no alignment: the x position starts at byte 2 of the record.
float F32At(const MapBytes& bytes, size_t at) {
    return std::bit_cast<float>(ReadLe32(bytes.data() + at));
}

// The first record of an expanded chunk follows the header, section 0's header and its count.
constexpr size_t kRecord = 5 + 5 + 2;

// An expansion of nothing still writes every section with a zero count, and the whole output is
// compared byte for byte, so a change of section order or count width shows here.
TEST(PrDataTest, ZeroPropsExpandToEmptySectionsAndImportEmpty) {
    Names names(kTwoNames);
    MapBytes bloated = Bloat(MapPropsStripped({}, {}), names);
    MapBytes expected;
    MapPutU32(&expected, 0x39583392);
    MapPutU8(&expected, 17);
    MapPutSection(&expected, MAP_STAGE_BLOATED, 0, {0, 0});
    for (uint8_t tag : {1, 2, 3})
        MapPutSection(&expected, MAP_STAGE_BLOATED, tag, {0, 0, 0, 0});
    MapPutSection(&expected, MAP_STAGE_BLOATED, 4, {0, 0});
    MapPutSection(&expected, MAP_STAGE_BLOATED, 255, {});
    EXPECT_EQ(bloated, expected);
    Props* props = PrImport(kRect, (unsigned)bloated.size(), bloated.data(), names, true);
    ASSERT_TRUE(props);
    EXPECT_EQ(PrGetCount(props), 0u);
    // Starts at 1 so that the zero checked below must have been written by the call.
    unsigned owners = 1;
    PrGetLoopOwners(props, &owners);
    EXPECT_EQ(owners, 0u);
    PrDestroy(props);
}

// The same prop is expanded from a version 18 chunk with a texture pair and from a default one
// without. Both imports must agree on everything but the texture name.
TEST(PrDataTest, VersionsAndTheOptionalTextureSection) {
    Names names(kTwoNames);
    std::vector<MapFileProp> list = {{1, 100, 200, -5, {0, 0, 0}, 127, 0, {}}};
    // Each pair is a prop index and then a name index, so this gives prop 0 the texture name
    // rock.mdl while its model stays name 1, tree.mdl.
    std::vector<std::pair<uint16_t, uint16_t>> textures = {{0, 0}};
    MapBytes v18 = Bloat(MapPropsStripped(list, {{7, 0}}, &textures, 18), names);
    // Byte 4 follows the four-byte signature and holds the version: the expanded form says 17 even
    // when the stripped input said 18.
    EXPECT_EQ(v18[4], 17);
    MapBytes plain = Bloat(MapPropsStripped(list, {{7, 0}}), names);
    // The texture section costs 12 more bytes in all, of which 5 are its header and 4 the single
    // pair of 16-bit numbers.
    EXPECT_EQ(v18.size(), plain.size() + 5 + 1 + 2 + 4);
    for (const MapBytes* bloated : {&v18, &plain}) {
        Props* props = PrImport(kRect, (unsigned)bloated->size(), bloated->data(), names, false);
        ASSERT_TRUE(props);
        EXPECT_EQ(PrFindById(props, 7), 0);
        EXPECT_EQ(PrFindById(props, 8), -1);
        const IProps::Prop* prop = props->propArray[0];
        EXPECT_EQ(prop->textureName ? std::u16string(prop->textureName) : u"", bloated == &v18 ? u"rock.mdl" : u"");
        // An id without flag 0x04 keeps the prop's model from becoming an impostor.
        EXPECT_EQ(prop->flags, PROP_NO_IMPOSTOR);
        EXPECT_EQ(std::u16string(prop->modelData->fileName), u"tree.mdl");
        PrDestroy(props);
    }
    // One version below the accepted ones: the content is otherwise valid, so the version alone
    // causes the refusal.
    MapBytes v16 = MapPropsStripped(list, {}, nullptr, 16);
    bool ok = true;
    Bloat(v16, names, &ok);
    EXPECT_FALSE(ok);
}

TEST(PrDataTest, PropInfosListEveryPropWithItsId) {
    Names names(kTwoNames);
    // Only prop 1 gets an id below. Prop 0 has none, which the infos report as 0xFFFFFFFF.
    std::vector<MapFileProp> list = {{1, 100, 200, -5, {0, 0, 0}, 127, PROP_NO_SIGHT, {}},
                                     {0, 300, 400, 0, {0, 0, 64}, 255, PROP_ID_KEEPS_IMPOSTOR, {}}};
    // The id 0x8000 has the top bit of 16 set, so a signed widening would turn it into 0xFFFF8000
    // and fail the check on rock.id.
    MapBytes bloated = Bloat(MapPropsStripped(list, {{0x8000, 1}}), names);
    Props* props = PrImport(kRect, (unsigned)bloated.size(), bloated.data(), names, false);
    ASSERT_TRUE(props);
    TArray<PropInfo> infos;
    // An entry is already in the array, so the two props must land at 1 and 2 rather than replace
    // it.
    infos.Add({});
    PrGetPropInfos(props, &infos);
    ASSERT_EQ(infos.Count(), 3u) << "appended";
    const PropInfo& tree = infos[1];
    const PropInfo& rock = infos[2];
    EXPECT_EQ(std::u16string(tree.modelName), u"tree.mdl");
    EXPECT_EQ(std::u16string(rock.modelName), u"rock.mdl");
    EXPECT_EQ(tree.id, 0xFFFFFFFFu);
    EXPECT_EQ(rock.id, 0x8000u);
    EXPECT_EQ(tree.flags, PROP_NO_SIGHT);
    EXPECT_EQ(rock.flags, PROP_ID_KEEPS_IMPOSTOR) << "flag 0x04 keeps the id from adding 0x10";
    EXPECT_EQ(tree.index, 0u);
    EXPECT_EQ(rock.index, 1u);
    EXPECT_EQ(tree.position.x, 100.0f);
    EXPECT_EQ(rock.position.y, 400.0f);
    EXPECT_EQ(tree.scale, 0.996124267578125f);
    EXPECT_EQ(rock.up.z, -1.0f);
    EXPECT_NEAR(rock.forward.x, 1.0f, 1e-6f);
    PrDestroy(props);
}

// An angle byte counts 256 steps to the turn, so 64 is a quarter turn: as the third angle it
// swings forward from +y to +x, as the first it tips up to -y and forward to -z. The expected
// scales all fit (code * 255 + 256) / 32768; code 127 gives 32641 / 32768 = 0.996124267578125.
TEST(PrDataTest, AnglesAndScaleCodesExpandToVectors) {
    Names names(kTwoNames);
    struct Case {
        uint8_t angles[3];
        uint8_t scale;
        Vec3 up, forward;
        float scaleOut;
    } cases[] = {
        {{0, 0, 0}, 127, {0, 0, -1}, {0, 1, 0}, 0.996124267578125f},
        {{0, 0, 64}, 255, {0, 0, -1}, {1, 0, 0}, 1.992218017578125f},
        {{64, 0, 0}, 0, {0, -1, 0}, {0, 0, -1}, 0.0078125f},
    };
    for (const Case& c : cases) {
        MapBytes bloated =
            Bloat(MapPropsStripped({{0, 1, 2, 3, {c.angles[0], c.angles[1], c.angles[2]}, c.scale, 0, {}}}, {}), names);
        // Up takes three floats from byte 14 of the record and forward three from byte 26; the
        // scale follows at byte 38.
        const float up[3] = {F32At(bloated, kRecord + 14), F32At(bloated, kRecord + 18), F32At(bloated, kRecord + 22)};
        const float fw[3] = {F32At(bloated, kRecord + 26), F32At(bloated, kRecord + 30), F32At(bloated, kRecord + 34)};
        EXPECT_NEAR(up[0], c.up.x, 1e-6f);
        EXPECT_NEAR(up[1], c.up.y, 1e-6f);
        EXPECT_NEAR(up[2], c.up.z, 1e-6f);
        EXPECT_NEAR(fw[0], c.forward.x, 1e-6f);
        EXPECT_NEAR(fw[1], c.forward.y, 1e-6f);
        EXPECT_NEAR(fw[2], c.forward.z, 1e-6f);
        EXPECT_EQ(F32At(bloated, kRecord + 38), c.scaleOut);
        EXPECT_EQ(F32At(bloated, kRecord + 2), 1.0f);
    }
}

// Stripped points are offsets from the prop: (-10, -10) on a prop at (1000, 2000) becomes (990,
// 1990). The prop keeps its three points in either case; the keep argument decides only whether
// PrGetOutlinePoints has lines to return.
TEST(PrDataTest, HandMadePointsBecomeGroundLinesKeptOnlyWhenAsked) {
    Names names(kTwoNames);
    MapBytes bloated = Bloat(
        MapPropsStripped({{0, 1000, 2000, 0, {0, 0, 0}, 127, PROP_NO_OUTLINE, {{-10, -10}, {10, -10}, {0, 10}}}}, {}),
        names);
    // The record's points are absolute.
    EXPECT_EQ(F32At(bloated, kRecord + 48), 990.0f);
    EXPECT_EQ(F32At(bloated, kRecord + 52), 1990.0f);
    for (bool keep : {false, true}) {
        Props* props = PrImport(kRect, (unsigned)bloated.size(), bloated.data(), names, keep);
        ASSERT_TRUE(props);
        const IProps::Prop* prop = props->propArray[0];
        EXPECT_EQ(prop->outlineCount, 3u);
        EXPECT_EQ(props->points.points[prop->outlineFirst + 2].y, 2010.0f);
        TArray<PropLinePoint> lines;
        TArray<Vec2> portals;
        PrGetOutlinePoints(props, &lines, &portals);
        ASSERT_EQ(lines.Count(), keep ? 3u : 0u);
        if (keep) {
            EXPECT_EQ(lines[0].flags, 0u);
            EXPECT_EQ(lines[2].flags, (uint32_t)PROP_LINE_END);
            EXPECT_EQ(lines[1].x, 1010.0f);
        }
        PrDestroy(props);
    }
}

// Each damaged chunk is refused with a false or a null, never a fatal end.
TEST(PrDataTest, DamagedChunksAreRefused) {
    Names names(kTwoNames);
    MapBytes good = MapPropsStripped({{1, 10, 20, 0, {0, 0, 0}, 127, 0, {{1, 1}, {2, 2}}}}, {{3, 0}});
    MapBytes bloated = Bloat(good, names);
    // Every shorter, non-empty prefix must be refused, so no section may be treated as optional
    // merely because the data ran out.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        TArray<uint8_t> buffer;
        EXPECT_FALSE(PrBloat((unsigned)cut, good.data(), names, nullptr, &buffer)) << cut;
    }
    for (size_t cut = 1; cut < bloated.size(); ++cut)
        EXPECT_FALSE(PrImport(kRect, (unsigned)cut, bloated.data(), names, true)) << cut;

    // Overwrites bytes in a fresh copy, so each case has exactly one fault. The value must fit
    // between at and the end of the chunk, as nothing here grows the copy.
    auto refusedImport = [&](size_t at, const MapBytes& value) {
        MapBytes bad = bloated;
        std::copy(value.begin(), value.end(), bad.begin() + (ptrdiff_t)at);
        return PrImport(kRect, (unsigned)bad.size(), bad.data(), names, true) == nullptr;
    };
    MapBytes nan;
    MapPutF32(&nan, NAN);
    EXPECT_TRUE(refusedImport(kRecord + 38, nan)) << "scale";
    EXPECT_TRUE(refusedImport(kRecord + 2, nan)) << "position";
    EXPECT_TRUE(refusedImport(kRecord + 48, nan)) << "outline point";
    // Byte 47 is the record's point count. At two floats a point, 200 points would need 1600
    // bytes, far more than the chunk has left.
    EXPECT_TRUE(refusedImport(kRecord + 47, {200})) << "outline count past the data";
    // The list holds names 0 and 1, so 2 is the first index past the end.
    EXPECT_TRUE(refusedImport(kRecord, {2, 0})) << "name index";

    // The id's prop index sits just before the end section.
    EXPECT_TRUE(refusedImport(bloated.size() - 5 - 2, {1, 0})) << "id of a prop past the props";
    MapBytes big;
    MapPutF32(&big, 20000.0f);
    // Finite values are limited too: a scale of 20000 is refused just like NaN.
    EXPECT_TRUE(refusedImport(kRecord + 38, big)) << "scale";
    MapPutF32(&big, 1e9f);
    // MapPutF32 appends, so big now holds both floats; skipping four bytes leaves only 1e9.
    EXPECT_TRUE(refusedImport(kRecord + 2, MapBytes(big.begin() + 4, big.end()))) << "far position";

    bool ok = true;
    // The import check above is repeated on the stripped side: with a single prop, index 1 is
    // already out of range and the expansion itself must fail.
    Bloat(MapPropsStripped({{1, 10, 20, 0, {0, 0, 0}, 127, 0, {}}}, {{3, 1}}), names, &ok);
    EXPECT_FALSE(ok) << "id of a prop past the props";
    std::vector<std::pair<uint16_t, uint16_t>> textures = {{1, 0}};
    Bloat(MapPropsStripped({{1, 10, 20, 0, {0, 0, 0}, 127, 0, {}}}, {}, &textures), names, &ok);
    EXPECT_FALSE(ok) << "texture of a prop past the props";
    MapBytes nanPosition = MapPropsStripped({{1, NAN, 20, 0, {0, 0, 0}, 127, 0, {}}}, {});
    Bloat(nanPosition, names, &ok);
    EXPECT_FALSE(ok);
    MapBytes badName = MapPropsStripped({{2, 10, 20, 0, {0, 0, 0}, 127, 0, {}}}, {});
    Bloat(badName, names, &ok);
    EXPECT_FALSE(ok);
}

// The loose names used elsewhere expand without an archive. A name that encodes a file id is
// looked up in the default archive, and this one is empty.
TEST(PrDataTest, AListedModelTheArchiveLacksFailsTheExpansion) {
    CTempDir dir;
    HArchive archive = FileOpenArchiveFile(dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    FileSetDefaultArchive(archive);
    char16_t encoded[FILE_ID_PATH_CHARS];
    FileIdToPath(0x123456, encoded);
    // Building the string from the array stops at its first NUL, so the terminator has to be added
    // back.
    Names names(std::u16string(encoded) + u'\0');
    CLogCapture log;
    bool ok = true;
    Bloat(MapPropsStripped({{0, 10, 20, 0, {0, 0, 0}, 127, 0, {}}}, {}), names, &ok);
    EXPECT_FALSE(ok);
    std::vector<std::u16string> lines = log.Lines();
    // Comparing the whole list proves that the missing file is logged once, as eight hex digits,
    // with no other message.
    EXPECT_EQ(lines, std::vector<std::u16string>{u"2:Prop FileExists: 00123456"});
    // Cleared before the close so that the default never refers to a closed archive.
    FileSetDefaultArchive(nullptr);
    CloseArchiveIdle(archive);
}

} // namespace pr_data_test
