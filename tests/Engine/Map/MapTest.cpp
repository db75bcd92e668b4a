// The current map's lifecycle on a temporary archive, and the map preferences.
#include <gtest/gtest.h>

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapForTest.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterial.h"
#include "Support/ArchiveClose.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

// Log lines spell this id with six hex digits, so the expected texts below contain '0x00012a' and
// must change together with it.
constexpr uint32_t kMapId = 0x12a;

// Each test gets a fresh archive as the default one. Tests put map bytes in streams 0 and 1 of
// kMapId, call MapCreate and then inspect the log, the stored streams or the current map. Stream 1
// is tried first; stream 0 holds the stripped map it can be rebuilt from.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_archive = FileOpenArchiveFile(m_dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
        // Cleared last, so a test that counts logged calls starts from zero whatever the setup
        // did.
        CallLogClear();
    }
    void TearDown() override {
        // Also runs after tests that destroyed the map themselves, so it has to cope with there
        // being no map. The default archive is unset before its handle is closed.
        MapDestroy();
        MapSeamFailKindForTest(MAP_CHUNK_KINDS);
        FileSetDefaultArchive(nullptr);
        CloseArchiveIdle(m_archive);
    }
    static void Write(unsigned stream, const MapBytes& bytes) {
        HFile file = FileOpenArchive(nullptr, kMapId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        // An empty vector's data() may be null, so a zero-length write passes the address of this
        // byte instead.
        static const uint8_t s_none = 0;
        FileWrite(file, bytes.empty() ? &s_none : bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    // A stream that can't be opened gives an empty result, just as an empty stream does. The bytes
    // are copied out before the unlock.
    static MapBytes Read(unsigned stream) {
        HFile file = FileOpenArchive(nullptr, kMapId, stream, FILE_OPEN_READ, nullptr);
        if (!file) return {};
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        MapBytes out(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    // Returned by value: Name().c_str() in a call's arguments stays valid until that full
    // expression ends, so don't store the pointer.
    static std::u16string Name() {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(kMapId, path);
        return path;
    }
    static unsigned Count(const std::vector<std::u16string>& lines, const std::u16string& line) {
        return (unsigned)std::count(lines.begin(), lines.end(), line);
    }

    // Destroyed only after TearDown has closed the archive that lies in this directory.
    CTempDir m_dir;
    HArchive m_archive = nullptr;
};

const char16_t kRebloat[] = u"1:Map file '0x00012a' failed to load.  Attempting to re-bloat.";

TEST_F(MapTest, AStrippedMapIsExpandedOnceAndLoaded) {
    Write(0, MapFileWriter::Client(MAP_STAGE_STRIP).Save());
    // The empty stream 1 makes the first load fail, which triggers the expansion from stream 0.
    Write(1, {});
    CLogCapture log;
    ASSERT_TRUE(MapCreate(Name().c_str(), nullptr, 0));
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(Count(lines, kRebloat), 1u);
    EXPECT_EQ(Count(lines, u"2:Map '0x00012a' failed to load"), 0u);
    EXPECT_EQ(Count(lines, u"2:Creating default map"), 0u);
    MapBytes stored = Read(1);
    EXPECT_EQ(RiffGetType((unsigned)stored.size(), stored.data()), 3u);
    EXPECT_TRUE(MapIsCreated());
    // The GUID is the load's, keyed by the archive name.
    EXPECT_NE(MapGet()->params.guid[0], 0x1234u);
    // Loaded directly the next time.
    CLogCapture again;
    // Stream 1 now holds the expanded map, so no second expansion is logged.
    MapCreate(Name().c_str(), nullptr, 0);
    EXPECT_EQ(Count(again.Lines(), kRebloat), 0u);
}

TEST_F(MapTest, AMapThatFailsTwiceGivesTheDefaultMap) {
    // The mission has no expansion: the damaged chunk is copied and fails the second load too.
    Write(0, MapFileWriter::Client(MAP_STAGE_STRIP).Chunk(MAP_CHUNK_MISSION, {1, 2, 3}).Save());
    // Without its header this stream fails the first load, which sends MapCreate to the damaged
    // stream 0.
    Write(1, MapFileWriter::Client().Drop(MAP_CHUNK_HEADER).Save());
    CLogCapture log;
    // Still true after both failures, because the default map counts as created.
    ASSERT_TRUE(MapCreate(Name().c_str(), nullptr, 0));
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(Count(lines, kRebloat), 1u);
    EXPECT_EQ(Count(lines, u"2:Map '0x00012a' failed to load"), 1u);
    ASSERT_EQ(Count(lines, u"2:Creating default map"), 1u);
    EXPECT_EQ(lines.back(), u"2:Creating default map");
    const CMap* map = MapGet();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->params.flags, 0x03000020u);
    // The default map's edges are those of a square of two 3072-unit chunks per side centred on
    // the origin: 2 * 3072 / 2 = 3072.
    EXPECT_EQ(map->params.left, -3072);
    EXPECT_EQ(map->params.bottom, 3072);
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    EXPECT_EQ(MapMissionGetStartCount(&map->mission, 2), 1u);
}

TEST_F(MapTest, ALooseFileIsNotExpandedAndNullIsQuiet) {
    CLogCapture log;
    MapCreate(m_dir.FileW("absent.map").c_str(), nullptr, 0);
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back(), u"2:Creating default map");
    // This is the literal text "(null)", not a null pointer. It gives a map without logging, so
    // other tests use it when they need no file. The empty result below also relies on Lines()
    // handing out each line once.
    MapCreate(u"(null)", nullptr, 0);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(MapIsCreated());
}

// The progress callback is a plain function without captures, so it reports through these globals;
// each call overwrites the last.
CMap* s_seen;
float s_last;

TEST_F(MapTest, TheOldMapStaysUntilTheNewOneIsBuilt) {
    MapBytes level3 = MapFileWriter::Client().Save();
    // A complete map in stream 1 loads directly, with no expansion.
    Write(1, level3);
    MapCreate(Name().c_str(), nullptr, 0);
    CMap* old = MapGet();
    ASSERT_TRUE(old);
    MapSetId(44);
    MapCreate(
        Name().c_str(),
        [](void*, unsigned, float value) {
            s_seen = MapGet();
            s_last = value;
        },
        0);
    // Even the final progress call, at 1.0, still sees the old map, so the switch comes after it.
    EXPECT_EQ(s_seen, old);
    EXPECT_EQ(s_last, 1.0f);
    // The old map is gone by now, so its pointer may only be compared, not followed. The addresses
    // differ because both maps existed at once.
    EXPECT_NE(MapGet(), old);
    EXPECT_EQ(MapGetId(), 0u);
    // The old map's destroy does not undo the new map's parameters.
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    MapDestroy();
    EXPECT_FALSE(MapIsCreated());
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
}

TEST_F(MapTest, BloatStoresTheExpandedStream) {
    MapBytes stripped = MapFileWriter::Client(MAP_STAGE_STRIP).Save();
    TArray<uint8_t> output;
    ASSERT_TRUE(MapBloat(kMapId, (unsigned)stripped.size(), stripped.data(), &output, nullptr, 0));
    EXPECT_EQ(Read(1), MapBytes(output.Ptr(), output.Term()));
    MapBytes broken = MapFileWriter::Client(MAP_STAGE_STRIP).Drop(MAP_CHUNK_HEADER).Save();
    // A marker byte: the failed expansion below must leave the stored stream as it was.
    Write(1, {9});
    EXPECT_FALSE(MapBloat(kMapId, (unsigned)broken.size(), broken.data(), nullptr, nullptr, 0));
    EXPECT_EQ(Read(1), MapBytes{9});
}

// The detail each of the map's parts was last given.
struct PartDetail {
    float envScale = 0, lodScale = 0;
    unsigned zones = 0, props = 0, terrain = 0;
    bool operator==(const PartDetail&) const = default;
};

// Records the values passed to these five setters; the rest keeps the behaviour of the absent
// modules.
class DetailModules : public CMapAbsentModules {
public:
    void EnvSetDetailScale(float scale) override { detail.envScale = scale; }
    void ZnSetDetailScale(unsigned scale) override { detail.zones = scale; }
    void PrSetDetail(unsigned value) override { detail.props = value; }
    void TrnSetDetail(unsigned factor) override { detail.terrain = factor; }
    void TrnSetLodScale(float scale) override { detail.lodScale = scale; }
    PartDetail detail;
};

// Checks that both model switches agree before returning one of them for the two.
int HighDetailLevel() {
    EXPECT_EQ(IModel::s_model.suppressImpostors, IModel::s_model.forceHighDetail);
    return IModel::s_model.forceHighDetail;
}

TEST_F(MapTest, HighDetailReachesEveryPartAndRestores) {
    DetailModules modules;
    MapModulesSetAllForTest(&modules);
    MapCreate(u"(null)", nullptr, 0);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 5);
    // The preference was set to 5, yet the model switch reads 1: it holds on or off, not the value
    // given.
    EXPECT_EQ(HighDetailLevel(), 1);
    EXPECT_FLOAT_EQ(modules.detail.envScale, 1.55f);
    EXPECT_FLOAT_EQ(modules.detail.lodScale, 10.0f);
    EXPECT_EQ(modules.detail.zones, 2u);
    EXPECT_EQ(modules.detail.props, 2u);
    EXPECT_EQ(modules.detail.terrain, 2u);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_EQ(HighDetailLevel(), 0);
    EXPECT_FLOAT_EQ(modules.detail.envScale, 1.0f);
    // A snapshot of all five values, so the unknown preference 7 is checked against every part at
    // once.
    const PartDetail restored = modules.detail;
    MapSetPref(7, 1); // no such preference: nothing changes
    EXPECT_EQ(modules.detail, restored);
    MapSetPref(MAP_PREF_TEX_QUALITY, 3);
    MapSetPref(MAP_PREF_REFLECTIONS, 2);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 3u);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 2u);
    // The map must go before the modules are detached, and both before the local `modules` dies;
    // TearDown would be too late.
    MapDestroy();
    MapModulesSetAllForTest(nullptr);
}

TEST_F(MapTest, CinematicsNeedAMap) {
    // With no map, neither call may reach anything that writes to the call log.
    MapEnterCinematic();
    MapLeaveCinematic();
    EXPECT_EQ(CallLogCount(), 0u);
    MapCreate(u"(null)", nullptr, 0);
    MapEnterCinematic();
    EXPECT_EQ(MapGet()->listenerAtEye, 1u);
    MapLeaveCinematic();
    EXPECT_EQ(MapGet()->listenerAtEye, 0u);
}

} // namespace
