#include <gtest/gtest.h>
#include <set>

#include "AgentView/AvObject.h"
#include "AgentView/AvSoundRecorder.h"
#include "AgentView/AvTestWorld.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/SndPlayFixture.h"
#include "Support/LogCapture.h"

using namespace IAgentView;

namespace AvSoundTest {

constexpr uint32_t kSoundModel = 0x2B100;
constexpr uint32_t kMark = 0x1234; // a global the test scripts write
constexpr uint8_t kGetParam = 45;

uint32_t Unpacked(uint32_t record) {
    const char16_t name[3] = {(char16_t)(record & 0xFFFF), (char16_t)(record >> 16), 0};
    return FileIdFromPath(name);
}

// Sounds on the recording device, heard by the views of a world whose archive holds the test's files; the trigger
// clock is the test's.
class SoundTest : public testing::Test {
protected:
    SoundTest() { RandSeed(7, 11); }

    // A model referencing files under keys: {key, file id} pairs, sorted by key.
    HModel SoundModel(const std::vector<std::pair<uint32_t, uint32_t>>& refs) {
        FixtureModel model;
        for (const auto& [key, file] : refs) {
            model.skeleton.soundRefs.push_back({(uint32_t)model.soundPaths.size(), 0, key});
            model.soundPaths.push_back(ModelFixtureWriter::Name(file));
        }
        world.writer.WriteExpanded(kSoundModel + m_models, model);
        return ModelCreate(ModelFixtureWriter::Name(kSoundModel + m_models++).c_str(), {0, 0, 0}, 0, nullptr);
    }
    static void SetClock(double seconds) { s_av->triggers.clock = seconds; }
    // The files played since the last call.
    std::vector<uint32_t> Played() {
        std::vector<uint32_t> files = sound.Files();
        sound.played.clear();
        return files;
    }

    AvTestWorld world;
    AvSoundRecorder sound; // ends first: its files close before the archive
    unsigned m_models = 0;
};

TEST_F(SoundTest, PackedNamesOpenTheirArchiveFileAndKeysPickAtRandom) {
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(152357, name);
    EXPECT_EQ((uint32_t)name[1] << 16 | name[0], 0x01025624u);
    Mp3EncodeSpec spec;
    spec.sampleRate = 16000;
    spec.mode = Mp3Mode::Mono;
    spec.kbps = 32;
    spec.seconds = 0.25;
    world.writer.WriteStream(152357, 0, Mp3FixtureEncode(spec));
    AvSoundPlayRecord(0x01025624, {1, 2, 3}, false);
    ASSERT_EQ(sound.played.size(), 1u);
    const AvSoundPlayed played = sound.played[0];
    EXPECT_EQ(played.file, 152357u);
    EXPECT_EQ(played.flags, 0x41u); // fire and forget
    EXPECT_EQ(played.position[2], 3);
    ASSERT_TRUE(AvSoundRecorder::Settle());
    EXPECT_EQ(sound.device.LinesNamed({"PlaySound"}).size(), 1u);

    // Kind 1 of a model: key 0xC0933155 names three files; each play takes one of them.
    HModel model = SoundModel({{0xC0933155, 0x2B201}, {0xC0933155, 0x2B202}, {0xC0933155, 0x2B203}});
    Played();
    for (int i = 0; i < 30; ++i)
        AvSoundPlayModelSound(model, 1, {0, 0, 0}, true);
    std::vector<uint32_t> files = Played();
    EXPECT_EQ(std::set<uint32_t>(files.begin(), files.end()), (std::set<uint32_t>{0x2B201, 0x2B202, 0x2B203}));
    EXPECT_EQ(sound.played.size(), 0u);
    AvSoundPlayModelSound(model, 2, {0, 0, 0}, true); // no file under kind 2's key
    AvSoundPlayModelSound(nullptr, 1, {0, 0, 0}, true);
    EXPECT_TRUE(Played().empty());
    HandleClose(model);
}

TEST_F(SoundTest, ImpactsChooseOneTargetBitAndAFile) {
    // Mask 0x6 of weapon kind 1: the sound of bit 0x2 or of bit 0x4.
    std::set<uint32_t> seen;
    for (int i = 0; i < 20; ++i) {
        SetClock(20.0 * (i + 1)); // a fresh window each time: no crowd
        AvSoundPlayImpact(nullptr, 1, 0x6, {0, 0, 0}, 2000, false, false, true);
        ASSERT_EQ(sound.played.size(), 1u);
        EXPECT_EQ(sound.played[0].flags, 0x2001u);
        EXPECT_EQ(sound.played[0].distance, 2000);
        seen.insert(Played()[0]);
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{Unpacked(0x010156E4), Unpacked(0x010139CD)}));

    struct Case {
        unsigned kind;
        uint32_t mask;
        uint32_t record; // 0: none
    };
    const Case cases[] = {
        {7, 0x200, 0x010136EC}, // bit 0x200 repeats 0x40
        {0, 0x8, 0x01013689},   // kind 0 without the model's files: kind 3's
        {8, 0x1, 0x0101B6F1},   // above 7: the kind's default
        {14, 0x100, 0x0101B6F3}, {20, 0x1, 0},
    };
    for (const Case& c : cases) {
        SetClock(s_av->triggers.clock + 20);
        AvSoundPlayImpact(nullptr, c.kind, c.mask, {0, 0, 0}, 0, false, false, false);
        EXPECT_EQ(Played(), c.record ? std::vector<uint32_t>{Unpacked(c.record)} : std::vector<uint32_t>{}) << c.kind;
    }
    // Kind 0 takes the model's file under the bit's first key, then its second, then the fallback key.
    HModel first = SoundModel({{0x34BCBF43, 0x2B301}, {0x371374D6, 0x2B303}});
    HModel fallback = SoundModel({{0x371374D6, 0x2B303}});
    AvSoundPlayImpact(first, 0, 0x2, {0, 0, 0}, 0, false, false, false);
    AvSoundPlayImpact(fallback, 0, 0x2, {0, 0, 0}, 0, false, false, false);
    EXPECT_EQ(Played(), (std::vector<uint32_t>{0x2B301, 0x2B303}));
    HandleClose(first);
    HandleClose(fallback);

    // A mask of no bits is refused with a log line.
    CLogCapture log;
    AvSoundPlayImpact(nullptr, 1, 0, {0, 0, 0}, 0, false, false, false);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(log.Lines().size(), 1u);
}

// Kind 2's crowd joins from the 16th impact of the last six seconds, one time in six.
TEST_F(SoundTest, TheCrowdJoinsDenseFighting) {
    const uint32_t crowd = Unpacked(0x01013667);
    auto impacts = [&](unsigned count) {
        unsigned crowds = 0;
        for (unsigned i = 0; i < count; ++i) {
            AvSoundPlayImpact(nullptr, 2, 0x1, {0, 0, 0}, 0, false, false, false);
            for (uint32_t file : Played())
                crowds += file == crowd;
        }
        return crowds;
    };
    SetClock(100);
    EXPECT_EQ(impacts(15), 0u);
    const unsigned crowds = impacts(60);
    EXPECT_GT(crowds, 0u);
    EXPECT_LT(crowds, 30u);
    // 12 seconds later the window starts empty.
    SetClock(112);
    EXPECT_EQ(impacts(15), 0u);
    // 6 seconds on the window has slid past the first bucket's 15.
    SetClock(118);
    EXPECT_EQ(impacts(15), 0u);
    EXPECT_EQ(s_av->objects.impactTotal, 15u);
    EXPECT_GT(impacts(40), 0u);
}

TEST_F(SoundTest, StepsAndMovement) {
    HModel model = SoundModel({{0xD5197425, 0x2B401}, {0xD51974AF, 0x2B402}, {0xD51976C0, 0x2B403}});
    AvSoundPlayTileStep(model, 0, 1, 1, {0, 0, 0}, false);
    AvSoundPlayTileStep(model, 1, 0, 1, {0, 0, 0}, true); // step kind 0 counts as 2
    ASSERT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(sound.played[1].flags, 0x2041u);
    EXPECT_EQ(Played(), (std::vector<uint32_t>{0x2B401, 0x2B403}));
    for (unsigned kind : {0u, 1u, 10u})
        AvSoundPlayTileStep(model, 0, kind, 13, {0, 0, 0}, true); // past the table
    AvSoundPlayTileStep(model, 0, 1, 5, {0, 0, 0}, true);         // a key the content did not give
    EXPECT_TRUE(Played().empty());
    HandleClose(model);

    // Movement: the first state bit in the order 0x20, 0x2, 0x200, 0x40; others only at quality 2 or more.
    SndSetQuality(2);
    AvSoundPlayMovement(1, 0x42, {0, 0, 0}, false);
    AvSoundPlayMovement(0, 0x240, {0, 0, 0}, false);
    AvSoundPlayMovement(0, 0x1, {0, 0, 0}, true);
    AvSoundPlayMovement(2, 0x20, {0, 0, 0}, true);
    EXPECT_EQ(Played(), (std::vector<uint32_t>{Unpacked(0x0103868C), Unpacked(0x010386D9)}));
    SndSetQuality(1);
    AvSoundPlayMovement(0, 0x20, {0, 0, 0}, false);
    AvSoundPlayMovement(0, 0x20, {0, 0, 0}, true);
    EXPECT_EQ(Played(), (std::vector<uint32_t>{Unpacked(0x010386FA)}));
}

// The swing and event sounds hand their parameters to their scripts, which copy them into globals.
TEST_F(SoundTest, SwingsAndEventsSetTheirParameters) {
    auto script = [&](uint32_t record, std::initializer_list<uint32_t> params) {
        CSndScriptAsm code;
        uint32_t mark = kMark;
        for (uint32_t param : params)
            code.Push((int32_t)param).Op(kGetParam).Push((int32_t)mark++).Op(SCRIPT_SET_GLOBAL);
        world.writer.WriteStream(Unpacked(record), 0, SndScriptFile({}, code.Code()));
    };
    script(0x01049D39, {0xF604410C});
    script(0x01043E45, {0x590BA63D, 0x590BC668, 0x590BC47E});
    // The first sound of each script sets its parameters while the script is still loading.
    struct Swing {
        float duration;
        uint32_t param;
    };
    for (const Swing& s : {Swing{0.25f, 100}, Swing{0.5f, 280}, Swing{NAN, 100}}) {
        AvSoundPlaySwing(s.duration, {0, 0, 0}, {10, 20, 30}, true);
        ASSERT_TRUE(AvSoundRecorder::Settle());
        EXPECT_EQ(SndGetParam(kMark), s.param) << s.duration;
    }
    ASSERT_EQ(sound.played.size(), 3u);
    EXPECT_EQ(sound.played[0].flags, 0x2001u);
    EXPECT_EQ(sound.played[0].position[1], 18); // nine tenths of the way
    AvSoundPlayEvent(3, 0x50, 9, {0, 0, 0}, false);
    ASSERT_TRUE(AvSoundRecorder::Settle());
    EXPECT_EQ(SndGetParam(kMark), 3u);
    EXPECT_EQ(SndGetParam(kMark + 1), 6u); // the highest bit of 0x50
    EXPECT_EQ(SndGetParam(kMark + 2), 9u);
}

TEST(AvSound, ItemSoundsAndWeaponKinds) {
    struct Case {
        unsigned type;
        uint32_t drop, pickup;
    };
    for (const Case& c :
         {Case{19, 0x010167D1, 0x010167D2}, Case{32, 0x010167E0, 0x010167E1}, Case{20, 0x010167D5, 0x010167DA},
          Case{1, 0x010167D6, 0x010167DD}, Case{33, 0x010167D6, 0x010167DD}}) {
        EXPECT_EQ(AvSoundItemDrop(c.type), c.drop) << c.type;
        EXPECT_EQ(AvSoundItemPickup(c.type), c.pickup) << c.type;
    }
    const unsigned kinds[][2] = {{3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {8, 14}, {11, 11}, {13, 10}, {2, 3}};
    for (const auto& k : kinds)
        EXPECT_EQ(AvSoundWeaponKind(k[0]), k[1]) << k[0];
}

} // namespace AvSoundTest
