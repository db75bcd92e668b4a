#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Sound/SndPlayFixture.h"
#include "Support/LogCapture.h"

using namespace ISnd;

namespace {

// The records compared field by field, bit for bit as memcmp would, so that a failure names the field.
struct SndEnvField {
    const char* name;
    size_t offset, bytes;
    bool real;
};
#define SND_ENV_FIELD(type, field, real)                                                                               \
    { #field, offsetof(type, field), sizeof(type::field), real }
const SndEnvField kSndEnvFields[] = {
    SND_ENV_FIELD(SndEnvironment, roomEffect, false),      SND_ENV_FIELD(SndEnvironment, roomEffectHF, false),
    SND_ENV_FIELD(SndEnvironment, roomEffectLF, false),    SND_ENV_FIELD(SndEnvironment, roomRolloffFactor, true),
    SND_ENV_FIELD(SndEnvironment, decayTime, true),        SND_ENV_FIELD(SndEnvironment, decayHFRatio, true),
    SND_ENV_FIELD(SndEnvironment, decayLFRatio, true),     SND_ENV_FIELD(SndEnvironment, reflections, false),
    SND_ENV_FIELD(SndEnvironment, reflectionsDelay, true), SND_ENV_FIELD(SndEnvironment, reflectionsPan, true),
    SND_ENV_FIELD(SndEnvironment, echoTime, true),         SND_ENV_FIELD(SndEnvironment, echoDepth, true),
    SND_ENV_FIELD(SndEnvironment, modulationTime, true),   SND_ENV_FIELD(SndEnvironment, modulationDepth, true),
    SND_ENV_FIELD(SndEnvironment, reverb, false),          SND_ENV_FIELD(SndEnvironment, reverbDelay, true),
    SND_ENV_FIELD(SndEnvironment, reverbPan, true),        SND_ENV_FIELD(SndEnvironment, environmentDiffusion, true),
    SND_ENV_FIELD(SndEnvironment, airAbsorptionHF, true),
};
const SndEnvField kSndEnvBufferFields[] = {
    SND_ENV_FIELD(SndBufferEnvironment, direct, false),
    SND_ENV_FIELD(SndBufferEnvironment, directHF, false),
    SND_ENV_FIELD(SndBufferEnvironment, room, false),
    SND_ENV_FIELD(SndBufferEnvironment, roomHF, false),
    SND_ENV_FIELD(SndBufferEnvironment, roomRolloffFactor, true),
    SND_ENV_FIELD(SndBufferEnvironment, obstruction, false),
    SND_ENV_FIELD(SndBufferEnvironment, unused, true),
    SND_ENV_FIELD(SndBufferEnvironment, obstructionLFRatio, true),
    SND_ENV_FIELD(SndBufferEnvironment, occlusion, false),
    SND_ENV_FIELD(SndBufferEnvironment, occlusionLFRatio, true),
    SND_ENV_FIELD(SndBufferEnvironment, exclusion, false),
    SND_ENV_FIELD(SndBufferEnvironment, exclusionLFRatio, true),
};
#undef SND_ENV_FIELD

template <typename Record, size_t N>
void SndEnvExpectSameFields(const Record& got, const Record& want, const SndEnvField (&fields)[N]) {
    size_t covered = 0;
    for (const SndEnvField& field : fields) {
        covered += field.bytes;
        for (size_t at = 0; at < field.bytes; at += 4) {
            uint32_t a, b;
            memcpy(&a, (const char*)&got + field.offset + at, 4);
            memcpy(&b, (const char*)&want + field.offset + at, 4);
            if (a == b) continue;
            std::string name = field.name + (field.bytes > 4 ? "[" + std::to_string(at / 4) + "]" : std::string());
            float fa, fb;
            memcpy(&fa, &a, 4);
            memcpy(&fb, &b, 4);
            if (field.real) {
                ADD_FAILURE() << name << " is " << fa << ", not " << fb;
            } else {
                ADD_FAILURE() << name << " is " << (int)a << ", not " << (int)b;
            }
        }
    }
    EXPECT_EQ(covered, sizeof(Record)) << "a field is missing from the list";
}
void SndEnvExpectSame(const SndEnvironment& got, const SndEnvironment& want) {
    SndEnvExpectSameFields(got, want, kSndEnvFields);
}
void SndEnvExpectSameBuffer(const SndBufferEnvironment& got, const SndBufferEnvironment& want) {
    SndEnvExpectSameFields(got, want, kSndEnvBufferFields);
}

// Two presets: the hall leaves most fields at their defaults, the cave has the longest decay.
constexpr const char* kPresets = "[hall]\nRoomEffect=-1000\nDecayTime=10.1\nReverb=1000\nReflectionsPan=-1,0.5,1\n"
                                 "AirAbsorptionHF=-50\n"
                                 "[cave]\nRoomEffect=-10000\nDecayTime=0.1\n";
constexpr unsigned kHall = 0;
constexpr unsigned kCave = 1;

// The current map as the tests set it: whether one exists, and what every line of sight hits.
class FakeMap final : public ISndMap {
public:
    static inline bool created = true;
    static inline int hit = 0;
    static inline float fraction = 1;
    static inline std::vector<std::string> rays;

    bool IsCreated() override { return created; }
    int RayHit(const float from[3], const float to[3], unsigned testFlags, float* hitFraction, float width) override {
        char line[128];
        snprintf(line, sizeof line, "%g %g %g -> %g %g %g 0x%X %g", from[0], from[1], from[2], to[0], to[1], to[2],
                 testFlags, width);
        rays.push_back(line);
        *hitFraction = fraction;
        return hit;
    }
} s_fakeMap;

class NoMap final : public ISndMap {
    bool IsCreated() override { return false; }
    int RayHit(const float*, const float*, unsigned, float*, float) override { return 0; }
} s_noMap;

// Every integer field at one value, every float field at another.
SndEnvironment Filled(int integer, float real) {
    SndEnvironment record;
    for (int* value :
         {&record.roomEffect, &record.roomEffectHF, &record.roomEffectLF, &record.reflections, &record.reverb})
        *value = integer;
    for (float* value : {&record.roomRolloffFactor, &record.decayTime, &record.decayHFRatio, &record.decayLFRatio,
                         &record.reflectionsDelay, &record.reflectionsPan[0], &record.reflectionsPan[1],
                         &record.reflectionsPan[2], &record.echoTime, &record.echoDepth, &record.modulationTime,
                         &record.modulationDepth, &record.reverbDelay, &record.reverbPan[0], &record.reverbPan[1],
                         &record.reverbPan[2], &record.environmentDiffusion, &record.airAbsorptionHF})
        *value = real;
    return record;
}

class SndEnvTest : public SndPlayTest {
protected:
    void SetUp() override {
        SndPlayTest::SetUp();
        FakeMap::created = true;
        FakeMap::hit = 0;
        SndSetMap(&s_noMap); // until a test stands a map around the listener
        FakeMap::fraction = 1;
        FakeMap::rays.clear();
        WriteText("Environments.ini", kPresets);
        Categories("[default]\nMinSounds=300\nMaxSounds=300\nEffects=-300\n");
    }

    // A script that chooses the environment and waits for good.
    HSound EnvironmentSound(unsigned index, float volume) {
        std::string name = "environment" + std::to_string(m_scripts++) + ".snd";
        CSndScriptAsm code;
        code.Push((int32_t)index).Op(SCRIPT_ENVIRONMENT);
        uint16_t wait = code.Here();
        code.Push(60000).Op(SCRIPT_WAIT).OpJump(9, wait);
        Script(name.c_str(), {}, code);
        HSound sound = Play(name.c_str());
        SndSetSoundVolume(sound, volume);
        return sound;
    }
    // A looping 3-D sound, given its voice and its first buffer environment.
    HSound Placed(float x, float y, float z) {
        HSound sound = Play3d("mono.mp3", SND_FLAG_LOOPING, x, y, z);
        Frame(100);
        return sound;
    }
    static const SndBufferEnvironment& EnvironmentOf(HSound sound) { return BufferOf(sound)->environment; }

    unsigned m_scripts = 0;
};

} // namespace

TEST_F(SndEnvTest, PresetsLoad) {
    EXPECT_FALSE(SndLoadEnvironments(nullptr));
    EXPECT_TRUE(SndLoadEnvironments(Path("Environments.ini").c_str()));
    ASSERT_EQ(s_snd.env.environments.Count(), 2u);
    const SndEnvironment& hall = s_snd.env.environments[kHall];
    EXPECT_EQ(hall.roomEffect, -1000);
    EXPECT_EQ(hall.roomEffectHF, -100); // defaults fill what a section leaves out
    EXPECT_FLOAT_EQ(hall.decayTime, 10.1f);
    EXPECT_EQ(hall.reverb, 1000);
    EXPECT_FLOAT_EQ(hall.reflectionsPan[0], -1);
    EXPECT_FLOAT_EQ(hall.reflectionsPan[1], 0.5f);
    EXPECT_FLOAT_EQ(hall.reflectionsPan[2], 1);
    EXPECT_FLOAT_EQ(hall.reverbPan[0], 1);
    EXPECT_FLOAT_EQ(hall.airAbsorptionHF, -50);
    EXPECT_FLOAT_EQ(s_snd.env.environments[kCave].decayTime, 0.1f);
    EXPECT_EQ(s_snd.env.reverb.current, 0); // full scale

    CLogCapture log;
    EXPECT_FALSE(SndLoadEnvironments(Path("missing.ini").c_str()));
    EXPECT_EQ(log.Lines(),
              std::vector<std::u16string>{u"2:Sound: Failed to load eax init file " + Path("missing.ini")});
}

// Every field into its range, each of its own type; the buffer record's seventh field is left alone.
TEST(SndEnvClamp, FieldsTakeTheirRanges) {
    SndEnvironment high = Filled(50000, 1e9f);
    SndEnvironment low = Filled(-50000, -1e9f);
    low.decayTime = NAN;
    SndEnvironmentClamp(&high);
    SndEnvironmentClamp(&low);
    const SndEnvironment kHigh = {0,     0, 0, 10, 20.1f, 2, 2,         1000, 0.3f, {1, 1, 1},
                                  0.25f, 1, 4, 1,  2000,  1, {1, 1, 1}, 1,    0};
    const SndEnvironment kLow = {-10000, -10000, -10000, 0, 0.1f,   0.1f, 0.1f,         -10000, 0,   {-1, -1, -1},
                                 0.075f, 0,      0.04f,  0, -10000, 0,    {-1, -1, -1}, 0,      -100};
    SndEnvExpectSame(high, kHigh);
    SndEnvExpectSame(low, kLow);

    SndBufferEnvironment buffer = {5000, 5000, 5000, 5000, 50, 5000, 77, 5, 5000, 5, 5000, 5};
    SndBufferEnvironmentClamp(&buffer);
    const SndBufferEnvironment kBufferHigh = {1000, 0, 1000, 0, 10, 0, 77, 1, 0, 1, 0, 1};
    SndEnvExpectSameBuffer(buffer, kBufferHigh);
    buffer = {-20000, -20000, -20000, -20000, -5, -20000, -77, -5, -20000, -5, -20000, -5};
    SndBufferEnvironmentClamp(&buffer);
    const SndBufferEnvironment kBufferLow = {-10000, -10000, -10000, -10000, 0, -10000, -77, 0, -10000, 0, -10000, 0};
    SndEnvExpectSameBuffer(buffer, kBufferLow);
}

// The listener's environment is the presets of the first four environment sounds, each weighted by its sound's
// volume and added over the minimum record, then clamped; a sound that names no loaded preset adds nothing.
TEST_F(SndEnvTest, EnvironmentSoundsBlend) {
    SndLoadEnvironments(Path("Environments.ini").c_str());
    Start();
    SndSetEax(true); // software mixing turned it off
    const SndEnvironment hall = s_snd.env.environments[kHall];
    const SndEnvironment& current = s_snd.env.current;
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, float>> sounds; // preset and volume
        int roomEffect;
        int reverb;
        float decayTime;
        float reflectionsPan1;
        float modulationTime; // 0.25 in both presets
        float airAbsorptionHF;
        bool exact; // the hall itself
    };
    const Case kCases[] = {
        {"one at 1.0", {{kHall, 1.0f}}, -1000, 1000, 10.1f, 0.5f, 0.25f, -50, true},
        {"one at 0.5: halfway from the minimum", {{kHall, 0.5f}}, -5500, -4500, 5.1f, -0.25f, 0.145f, -75, false},
        {"two at 1.0: over-driven", {{kHall, 1.0f}, {kHall, 1.0f}}, 0, 2000, 20.1f, 1, 0.46f, 0, false},
        {"a preset past the loaded ones", {{7, 1.0f}, {kHall, 1.0f}}, -1000, 1000, 10.1f, 0.5f, 0.25f, -50, true},
        // Four quarters of the hall (integer fields truncate each quarter) and no cave.
        {"five: the fifth waits",
         {{kHall, 0.25f}, {kHall, 0.25f}, {kHall, 0.25f}, {kHall, 0.25f}, {kCave, 1.0f}},
         -10000 + 4 * 2250,
         -10000 + 4 * 2750,
         10.1f,
         0.5f,
         0.25f,
         -50,
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<HSound> sounds;
        for (auto [index, volume] : c.sounds)
            sounds.push_back(EnvironmentSound(index, volume));
        Frame(500);
        EXPECT_EQ(current.roomEffect, c.roomEffect);
        EXPECT_EQ(current.reverb, c.reverb);
        EXPECT_NEAR(current.decayTime, c.decayTime, 0.002f);
        EXPECT_NEAR(current.reflectionsPan[1], c.reflectionsPan1, 0.002f);
        EXPECT_NEAR(current.modulationTime, c.modulationTime, 0.002f);
        EXPECT_NEAR(current.airAbsorptionHF, c.airAbsorptionHF, 0.01f);
        SndEnvironment onDevice = device.Environment();
        SndEnvExpectSame(onDevice, current);
        if (c.exact) {
            SndEnvExpectSame(current, hall);
        }
        if (sounds.size() == 5) {
            HandleClose(sounds[0]); // the cave, at the minimum but for its default Reverb, joins three halls
            sounds.erase(sounds.begin());
            Frame(500);
            EXPECT_EQ(current.roomEffect, -10000 + 3 * 2250);
            EXPECT_NEAR(current.decayTime, 0.1f + 3 * 2.5f, 0.002f);
            EXPECT_EQ(current.reverb, 2000);
        }
        for (HSound sound : sounds)
            HandleClose(sound);
        EXPECT_FALSE(s_snd.env.sounds.Head());
    }
}

// Without EAX the listener's room is silent and so is every sound's; switching it on applies the default
// environment and the categories' reverb sends. Blends go to the device only with EAX.
TEST_F(SndEnvTest, EaxOffSilencesTheRooms) {
    SndLoadEnvironments(Path("Environments.ini").c_str());
    Start();
    EXPECT_EQ(device.Environment().roomEffect, -10000);
    HSound sound = Placed(100, 0, 0);
    EXPECT_EQ(EnvironmentOf(sound).room, -10000);
    EXPECT_EQ(EnvironmentOf(sound).roomHF, -10000);
    HSound environment = EnvironmentSound(kHall, 1.0f);
    unsigned set = device.EnvironmentsSet();
    Frame(500);
    EXPECT_EQ(s_snd.env.current.roomEffect, -1000);
    EXPECT_EQ(device.EnvironmentsSet(), set);
    device.Clear();
    SndSetEax(true);
    EXPECT_EQ(device.LinesNamed({"SetEnvironment"}), std::vector<std::string>{"SetEnvironment -1000"});
    EXPECT_FLOAT_EQ(device.Environment().decayTime, 1.49f); // the default, until the next blend
    Frame(100);
    EXPECT_EQ(EnvironmentOf(sound).room, -300);
    EXPECT_EQ(EnvironmentOf(sound).roomHF, -300);
    HandleClose(environment);
    HandleClose(sound);
}

// A sound far from the listener's ears (120 below the camera) behind something the map hits within three quarters
// of the way is occluded at once at its first test, by 0.4 less 0.2 of its share of 5995 units; later tests move
// the level by at most 0.5 a second. The reverb fader caps the occlusion.
TEST_F(SndEnvTest, OcclusionFollowsTheLineOfSight) {
    SndSetMap(&s_fakeMap);
    SndSetQuality(3);
    Start();
    SndSetEax(true);
    FakeMap::hit = 1;
    FakeMap::fraction = 0.5f;
    HSound occluded = Placed(300, 100, 120); // distance² 100000 from the ears
    EXPECT_EQ(FakeMap::rays, std::vector<std::string>{"0 0 120 -> 300 100 120 0x1C 0"});
    EXPECT_EQ(EnvironmentOf(occluded).occlusion, -797); // 0.39944
    HandleClose(occluded);

    FakeMap::hit = 0;
    FakeMap::rays.clear();
    HSound sound = Placed(0, 1000, 0);
    EXPECT_EQ(EnvironmentOf(sound).occlusion, 0);
    EXPECT_EQ(FakeMap::rays.size(), 1u);
    FakeMap::hit = 1;
    FakeMap::fraction = 0.74f;
    float level = 1;
    std::vector<float> drops;
    for (int frame = 0; frame < 25; ++frame) {
        Frame(200);
        float next = std::pow(10.0f, (float)EnvironmentOf(sound).occlusion / 2000);
        if (next < level - 0.001f) drops.push_back(level - next);
        level = next;
    }
    EXPECT_GE(FakeMap::rays.size(), 3u); // retested after 1.5 to 2 seconds, in 5
    EXPECT_LE(FakeMap::rays.size(), 4u);
    ASSERT_GE(drops.size(), 5u);
    for (float drop : drops)
        EXPECT_LE(drop, 0.1f + 0.002f); // 0.5 a second over frames of 200 ms
    EXPECT_NEAR(drops[0], 0.1f, 0.002f);
    float target = 0.4f - 0.2f * (1000 * 1000 + 120 * 120) / 35942400;
    EXPECT_EQ(EnvironmentOf(sound).occlusion, (int)(2000 * std::log10(target)));

    FakeMap::hit = 0;
    FaderStart(&s_snd.env.reverb, 0.5f, 0);
    for (int frame = 0; frame < 25; ++frame)
        Frame(200);
    EXPECT_EQ(EnvironmentOf(sound).occlusion, -602); // the reverb fader at 0.5
    HandleClose(sound);
}

// What is never tested stays unoccluded, whatever the map says.
TEST_F(SndEnvTest, WhenNothingIsOccluded) {
    FakeMap::hit = 1;
    FakeMap::fraction = 0;
    struct Case {
        const char* name;
        bool map, eax;
        int quality;
        float x, z;
    };
    const Case kCases[] = {
        {"200 away, level with the listener", true, true, 3, 200, 0},
        {"no map", false, true, 3, 1000, 0},
        {"EAX off", true, false, 3, 1000, 0},
        {"quality 2", true, true, 2, 1000, 0},
    };
    SndSetMap(&s_fakeMap);
    Start();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeMap::created = c.map;
        FakeMap::rays.clear();
        SndSetEax(c.eax);
        SndSetQuality(c.quality);
        HSound sound = Placed(c.x, 0, c.z);
        for (int frame = 0; frame < 15; ++frame)
            Frame(200);
        EXPECT_EQ(FakeMap::rays.size(), 0u);
        EXPECT_EQ(EnvironmentOf(sound).occlusion, 0);
        HandleClose(sound);
    }
}
