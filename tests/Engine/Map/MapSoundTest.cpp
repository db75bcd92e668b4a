// The map's background sounds on the recording sound device: which sounds play, how loud, and when they stop.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Engine/Map/MapForTest.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/TempDir.h"

namespace map_sound_test {

struct Emitter {
    const char16_t* blend;
    const char16_t* focus;
    float x, y;
    float inner, middle, outer;
};

// A second of 16-bit mono silence.
void WriteWave(const std::string& path) {
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t value, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            out.push_back((uint8_t)(value >> 8 * i));
    };
    const unsigned dataBytes = 16000;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    out.resize(out.size() + dataBytes);
    std::ofstream(path, std::ios::binary).write((const char*)out.data(), (std::streamsize)out.size());
}

class MapSoundTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        // The sounds wait for their data, which the decode thread never loads here: they keep their handles.
        SndThreadSetManualForTest(true);
        StartOn(SND_DEVICE_MUTE, &device);
        m_sound = MapSoundCreate();
        for (const char* name : {"wind.wav", "birds.wav", "river.wav", "frogs.wav", "a.wav", "b.wav", "c.wav", "d.wav",
                                 "e.wav", "first.wav", "second.wav", "wide.wav", "near.wav"}) {
            WriteWave(m_dir.File(name));
            m_names.push_back(m_dir.FileW(name));
        }
    }
    // The sound file's path, as the chunk names it.
    const char16_t* Name(const char* file) {
        std::u16string path = m_dir.FileW(file);
        for (const std::u16string& name : m_names) {
            if (name == path) return name.c_str();
        }
        return nullptr;
    }
    void TearDown() override {
        if (m_sound) MapSoundDestroy(m_sound);
        SndTest::TearDown();
    }

    // As the chunk's readers hand them over.
    void Globals(const char16_t* blend, const char16_t* focus) {
        m_sound->global.blendSound = blend;
        m_sound->global.focusSound = focus;
        MapSoundEmitterIntern(&m_sound->global);
    }
    void Add(const Emitter& e) {
        MapSoundEmitter record = {e.blend,          e.focus, e.x, e.y, e.inner * e.inner, e.middle * e.middle,
                                  e.outer * e.outer};
        MapSoundEmitterIntern(&record);
        m_sound->emitters.Add(record);
    }
    void Update(float x, float y) { MapSoundUpdate(m_sound, {x, y, 0}); }

    // The group's entries as "key name weight".
    static std::vector<std::string> Entries(const MapSoundGroup& group) {
        std::vector<std::string> lines;
        for (unsigned i = 0; i < group.entries.Count(); ++i) {
            const MapSoundEntry& entry = group.entries[i];
            std::u16string path(entry.name);
            std::string name(path.begin() + (std::ptrdiff_t)path.rfind(u'/') + 1, path.end());
            char weight[32];
            snprintf(weight, sizeof weight, " %.7f", (double)entry.weight);
            lines.push_back(std::to_string(entry.key) + " " + name + weight);
        }
        return lines;
    }
    // Each playing entry's volume is its share of the group's weights; the sound type is the group's.
    static void ExpectVolumes(const MapSoundGroup& group, unsigned type, std::vector<float> volumes) {
        ASSERT_EQ(group.entries.Count(), volumes.size());
        for (unsigned i = 0; i < volumes.size(); ++i) {
            ISnd::CSoundImp* sound = ISnd::SoundOf(group.entries[i].sound);
            ASSERT_TRUE(sound) << i << " of type " << type;
            EXPECT_EQ(sound->m_info.soundVolume, SndVolumeToHundredthsDb(volumes[i])) << i;
            EXPECT_EQ(sound->m_info.flags & SND_FLAG_TYPE, type);
        }
    }

    CTempDir m_dir;
    std::vector<std::u16string> m_names;
    MapSound* m_sound = nullptr;
};

TEST_F(MapSoundTest, GlobalSoundsFillWhereNoEmitterIs) {
    Update(0, 0);
    EXPECT_EQ(m_sound->blend.entries.Count() + m_sound->focus.entries.Count(), 0u);
    Globals(Name("wind.wav"), Name("birds.wav"));
    Update(0, 0);
    EXPECT_EQ(Entries(m_sound->blend), std::vector<std::string>{"-1 wind.wav 1.0000000"});
    EXPECT_EQ(Entries(m_sound->focus), std::vector<std::string>{"-1 birds.wav 1.0000000"});
    ExpectVolumes(m_sound->blend, 0, {1});
    ExpectVolumes(m_sound->focus, 3, {1});
}

TEST_F(MapSoundTest, OneEmitterBlendsWithTheGlobals) {
    Globals(Name("wind.wav"), Name("birds.wav"));
    Add({Name("river.wav"), Name("frogs.wav"), 0, 0, 100, 200, 400});
    Update(150, 0);
    EXPECT_EQ(Entries(m_sound->blend), (std::vector<std::string>{"0 river.wav 0.9166667", "-1 wind.wav 0.0833333"}));
    EXPECT_EQ(Entries(m_sound->focus), std::vector<std::string>{"0 frogs.wav 0.5833333"});
    ExpectVolumes(m_sound->blend, 0, {0.9166667f, 0.0833333f});
    ExpectVolumes(m_sound->focus, 3, {0.5833333f});

    // Between the middle and the outer radius only the global focus sound plays, rising towards the outer one.
    Update(300, 0);
    EXPECT_EQ(Entries(m_sound->focus), std::vector<std::string>{"-1 birds.wav 0.4166667"});

    // On the outer radius the emitter still counts, with weight 0; just outside it is stopped.
    Update(400, 0);
    EXPECT_EQ(Entries(m_sound->blend), (std::vector<std::string>{"-1 wind.wav 1.0000000", "0 river.wav 0.0000000"}));
    Update(400.1f, 0);
    EXPECT_EQ(Entries(m_sound->blend), std::vector<std::string>{"-1 wind.wav 1.0000000"});
}

// Stale entries go first, then every entry past the fourth, each replaced by the then last entry.
TEST_F(MapSoundTest, AGroupKeepsFourSounds) {
    const char16_t* names[] = {Name("a.wav"), Name("b.wav"), Name("c.wav"), Name("d.wav"), Name("e.wav")};
    for (unsigned i = 0; i < 5; ++i)
        Add({names[i], nullptr, (float)i, 0, 10, 20, 100 + 10 * (float)i});
    Update(50, 0);
    ASSERT_EQ(m_sound->blend.entries.Count(), 4u);
    float total = 0;
    for (unsigned i = 0; i < 4; ++i)
        total += m_sound->blend.entries[i].weight;
    EXPECT_GT(total, 1); // no global share, and every volume is a share of the kept weights
    std::vector<float> volumes;
    for (unsigned i = 0; i < 4; ++i)
        volumes.push_back(m_sound->blend.entries[i].weight / total);
    ExpectVolumes(m_sound->blend, 0, volumes);
    // The largest weights stay: the emitter with the smallest outer radius is dropped.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_NE(m_sound->blend.entries[i].key, 0);
}

TEST_F(MapSoundTest, FocusGoesToTheLowestBandThenTheNearestLater) {
    Add({nullptr, Name("first.wav"), 0, 0, 10, 50, 100});
    Add({nullptr, Name("second.wav"), 0, 0, 10, 50, 100});
    Update(30, 0);
    EXPECT_EQ(Entries(m_sound->focus), std::vector<std::string>{"1 second.wav 0.6666667"});
    // Within its own inner radius an emitter keeps the focus against a nearer one outside its inner radius.
    Add({nullptr, Name("wide.wav"), 40, 0, 20, 60, 90});
    Add({nullptr, Name("near.wav"), 35, 0, 1, 50, 100});
    Update(30, 0);
    EXPECT_EQ(Entries(m_sound->focus), std::vector<std::string>{"2 wide.wav 1.0000000"});
}

TEST_F(MapSoundTest, ADisabledGroupIsSilentUntilEnabled) {
    Globals(Name("wind.wav"), Name("birds.wav"));
    Update(0, 0);
    HSound wind = m_sound->blend.entries[0].sound;
    ASSERT_TRUE(ISnd::SoundOf(wind));
    MapSoundEnable(m_sound, false, true);
    EXPECT_EQ(m_sound->focus.entries.Count(), 0u);
    Update(0, 0);
    EXPECT_EQ(m_sound->focus.entries.Count(), 0u);
    EXPECT_EQ(m_sound->blend.entries[0].sound, wind); // the blend group plays on
    MapSoundEnable(m_sound, true, true);
    Update(0, 0);
    ExpectVolumes(m_sound->focus, 3, {1});
}

TEST_F(MapSoundTest, SharedNamesLiveAsLongAsTheirLastUser) {
    Globals(u"Wind.wav", nullptr);
    Add({u"WIND.WAV", u"wind.wav", 0, 0, 1, 2, 3});
    EXPECT_EQ(m_sound->emitters[0].blendSound, m_sound->global.blendSound);
    EXPECT_EQ(MapSoundNameRefsForTest(u"wind.wav"), 3u);
    MapSound* other = MapSoundCreate();
    MapSoundEmitter record = {u"wind.wav", nullptr, 0, 0, 1, 1, 1};
    MapSoundEmitterIntern(&record);
    other->emitters.Add(record);
    MapSoundDestroy(m_sound);
    m_sound = nullptr;
    EXPECT_EQ(MapSoundNameRefsForTest(u"wind.wav"), 1u);
    MapSoundDestroy(other);
    EXPECT_EQ(MapSoundNameRefsForTest(u"wind.wav"), 0u);
}

} // namespace map_sound_test
