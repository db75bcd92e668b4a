/*
 * Tests the interpreter of sound-script bytecode and what scripts do to the sounds they play. The
 * first tests run a context directly and read its result from the returned wait and from the
 * global value kMark. The others write script files, play them on the recording device and advance
 * time with Frame. Settle must follow wherever a file has to load, since the decode thread runs
 * only when stepped. Buffer values, logged PlaySound lines and statistics then show the effect.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Engine/Sound/SndPlayFixture.h"

using namespace ISnd;

namespace {

constexpr uint32_t kMark = 0x1234; // a global key/value that scripts write to show how far they ran

// Arguments are pushed in order, the last on top: a type fade takes milliseconds, percent and then
// the type. Only variable numbers, jump targets and pushed constants stand in the bytecode itself.
enum : uint8_t {
    OP_PUSH_VARIABLE = 0,
    OP_STORE_VARIABLE = 1,
    OP_DROP = 3,
    OP_ADD = 4,
    OP_JUMP = 9,
    OP_END = 10,
    OP_RANDOM = 12,
    OP_PAN = 14,
    OP_VOLUME = 15,
    OP_FREQUENCY = 16,
    OP_3D_MODE = 17,
    OP_POP = 18,
    OP_VOLUME_KEY = 20,
    OP_FREQUENCY_KEY = 22,
    OP_VOLUME_HUNDREDTHS = 23,
    OP_CATEGORY = 24,
    OP_PLAY_MUSIC = 26,
    OP_MUSIC_STATE2_BIT = 35,
    OP_RANDOM_OTHER = 39,
    OP_TYPE_FADE = 41,
    OP_ENVIRONMENT_FADE = 42,
    OP_DISTANCE = 43,
    OP_GET_PARAM = 45,
};

// Appends a write of value to kMark, changing the code passed in. Placed after the instruction
// under test, it shows whether the script got past it: the mark stays 0 if that instruction ended
// the run.
CSndScriptAsm& Mark(CSndScriptAsm& code, int32_t value) {
    return code.Push(value).Push((int32_t)kMark).Op(SCRIPT_SET_GLOBAL);
}

// Runs the script once in a context of its own, as the sound system does for a sound that plays it.
unsigned RunOnce(const std::vector<uint8_t>& code, std::initializer_list<std::u16string> names = {}) {
    std::vector<uint8_t> file = SndScriptFile(names, code);
    HSndScriptCode script = ScriptCodeCreate(u"script", file.data(), (unsigned)file.size());
    SndPlayInfo info = {};
    HSndScriptContext context = ScriptContextCreate(script, &info);
    // The result is the wait in milliseconds until the next run. 0 means that the script ended, by
    // a fault or normally, so callers need the mark to tell the two apart.
    unsigned ms = SndScriptRun(context);
    HandleClose(context);
    HandleClose(script);
    return ms;
}

// Stays all zero when nothing was played.
struct Played {
    uint32_t flags = 0;
    int volume = 0;
};

// The flags and volume of the last PlaySound line.
Played LastPlay(const SndTestDevice& device) {
    std::vector<std::string> lines = device.LinesNamed({"PlaySound"});
    Played played;
    unsigned id;
    // The flags are logged in hexadecimal; the id is read only to get past it.
    if (!lines.empty()) sscanf(lines.back().c_str(), "PlaySound #%u %x %d", &id, &played.flags, &played.volume);
    return played;
}

} // namespace

// Faults of a script end it after the instruction, and so does a run of 500 instructions without a wait; what a
// script cannot do otherwise (drop from an empty stack, a music name outside its table) is no fault.
TEST_F(SndTest, ScriptRunsEndOnFaults) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        unsigned ms;
        uint32_t mark;
    };
    CSndScriptAsm loop;
    // Storing leaves the value on the stack, and the global write takes it from there. A round is
    // 7 instructions, so 71 rounds use 497; the last 3 push the variable, push 1 and add, and 72
    // is never written to the mark.
    loop.OpByte(OP_PUSH_VARIABLE, 0).Push(1).Op(OP_ADD).OpByte(OP_STORE_VARIABLE, 0).Push((int32_t)kMark);
    loop.Op(SCRIPT_SET_GLOBAL).OpJump(OP_JUMP, 0);
    CSndScriptAsm pop, drop, variable, jump, opcode, bit, badType, badScale, waitNone, waitLong, name, musicName;
    CSndScriptAsm equal, children, environment, volumeKey, mode;
    Mark(pop.Op(OP_POP), 1);
    Mark(drop.Op(OP_DROP), 1);
    Mark(variable.OpByte(OP_PUSH_VARIABLE, 40), 1);
    Mark(jump.OpJump(OP_JUMP, 1000), 1);
    Mark(opcode.Op(48), 1);
    bit.Push(2).Push((int32_t)SND_KEY_MUSIC_STATE2).Op(SCRIPT_SET_GLOBAL);
    // The bit number wraps at 32, so 33 tests bit 1. The result is the masked value and not 0 or
    // 1: 2 & (1 << 1) = 2.
    bit.Push(33).Op(OP_MUSIC_STATE2_BIT).Push((int32_t)kMark).Op(SCRIPT_SET_GLOBAL);
    Mark(badType.Push(100).Push(50).Push(7).Op(OP_TYPE_FADE), 1);
    Mark(badScale.Push(100).Push(150).Push(2).Op(OP_TYPE_FADE), 1);
    // Waits are held between 1 and 300000 ms. A wait of 0 must not return 0, which would read as
    // the end of the script.
    waitNone.Push(0).Op(SCRIPT_WAIT);
    waitLong.Push(400000).Op(SCRIPT_WAIT);
    // These scripts have an empty name table, so name 5 is outside it. Playing it as a sound is a
    // fault, but as music it is passed over.
    Mark(name.Push(5).Op(SCRIPT_PLAY), 1);
    Mark(musicName.Push(0).Push(0).Push(0).Push(5).Op(OP_PLAY_MUSIC), 1);
    equal.Push(5).Push(5).Op(OP_RANDOM).Push((int32_t)kMark).Op(SCRIPT_SET_GLOBAL);
    Mark(children.Op(SCRIPT_WAIT_CHILDREN), 1);
    Mark(environment.Push(1000).Push(101).Op(OP_ENVIRONMENT_FADE), 1);
    // Volume keys are a time and hundredths of a decibel; one above 0 is a fault, while 0 itself
    // is valid.
    Mark(volumeKey.Push(0).Push(100).Op(OP_VOLUME_KEY), 1);
    Mark(mode.Push(-1).Op(OP_3D_MODE), 1);
    // With ms 0, a mark of 0 means that the script ended at the tested instruction, and 1 that it
    // went on. The cut instruction is a push with two of its four operand bytes.
    const Case kCases[] = {
        {"500 instructions without a wait", loop.Code(), 0, 71}, // 71 rounds of 7, then 3 more
        {"pop from an empty stack", pop.Code(), 0, 0},
        {"drop from an empty stack", drop.Code(), 0, 1},
        {"variable 40", variable.Code(), 0, 0},
        {"jump past the end", jump.Code(), 0, 0},
        {"cut instruction", {2, 1, 2}, 0, 0},
        {"opcode 48", opcode.Code(), 0, 0},
        {"music state bit 33 is bit 1", bit.Code(), 0, 2},
        {"type fade of type 7", badType.Code(), 0, 0},
        {"type fade to 1.5", badScale.Code(), 0, 0},
        {"wait of 0", waitNone.Code(), 1, 0},
        {"wait of 400 s", waitLong.Code(), 300000, 0},
        {"name outside the table", name.Code(), 0, 0},
        {"music name outside the table", musicName.Code(), 0, 1},
        {"random between 5 and 5", equal.Code(), 0, 5},
        {"waiting for no children", children.Code(), 0, 1},
        {"reverb fade to 1.01", environment.Code(), 0, 0},
        {"volume key of 100", volumeKey.Code(), 0, 0},
        {"3-D mode -1", mode.Code(), 0, 1},
        {"no bytecode", {}, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before wrote, or a script that ends early would seem to have
        // reached its mark.
        SndSetParam(kMark, 0);
        EXPECT_EQ(RunOnce(c.code), c.ms);
        EXPECT_EQ(SndGetParam(kMark), c.mark);
    }
    // The faulty fades above must not have started a fader before they ended their scripts.
    for (const Fader& fader : s_snd.typeFaders)
        EXPECT_FALSE(fader.active);
    EXPECT_FALSE(s_snd.env.reverb.active);
    CSndScriptAsm fades;
    // The same two instructions with valid values: percent become scales, 50 to 0.5 and 25 to
    // 0.25. The script ends at once, but the faders belong to the sound system and run on.
    fades.Push(100).Push(50).Push(2).Op(OP_TYPE_FADE).Push(1000).Push(25).Op(OP_ENVIRONMENT_FADE);
    EXPECT_EQ(RunOnce(fades.Code()), 0u);
    EXPECT_TRUE(s_snd.typeFaders[2].active);
    EXPECT_FLOAT_EQ(s_snd.typeFaders[2].target, 0.5f);
    EXPECT_TRUE(s_snd.env.reverb.active);
    EXPECT_FLOAT_EQ(s_snd.env.reverb.target, 0.25f);
}

// Drawing between 1 and 3 anything but 2 never gives 2.
TEST_F(SndTest, ScriptRandomOtherAvoidsItsValue) {
    CSndScriptAsm code;
    // The value to avoid comes first, then the two bounds, both of which can be drawn.
    code.Push(2).Push(1).Push(3).Op(OP_RANDOM_OTHER).Push((int32_t)kMark).Op(SCRIPT_SET_GLOBAL);
    // The wait ends each run after one draw, and the next run resumes at the jump and draws again.
    code.Push(1).Op(SCRIPT_WAIT).OpJump(OP_JUMP, 0);
    std::vector<uint8_t> file = SndScriptFile({}, code.Code());
    HSndScriptCode script = ScriptCodeCreate(u"script", file.data(), (unsigned)file.size());
    SndPlayInfo info = {};
    HSndScriptContext context = ScriptContextCreate(script, &info);
    std::set<uint32_t> drawn;
    // So many draws make it practically certain that both 1 and 3 turn up.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(SndScriptRun(context), 1u);
        drawn.insert(SndGetParam(kMark));
    }
    EXPECT_EQ(drawn, (std::set<uint32_t>{1, 3}));
    HandleClose(context);
    HandleClose(script);
}

// Push 500, wait, push 2, play, jump to the start: name 2 plays every 500 ms.
TEST_F(SndPlayTest, ScriptPlaysOnItsWaits) {
    // The names x and y have no files; they only move mono.mp3 to index 2.
    Script("every.snd", {u"x", u"y", u"mono.mp3"},
           CSndScriptAsm().Push(500).Op(SCRIPT_WAIT).Push(2).Op(SCRIPT_PLAY).OpJump(OP_JUMP, 0));
    Start();
    HSound script = Play("every.snd");
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPT_WAITS), 1u);
    // Time adds up over the frames: nothing at 499 ms, the first play at 500, then one more at
    // 1000 and at 1500.
    const std::pair<unsigned, unsigned> kFrames[] = {{499, 0}, {1, 1}, {500, 2}, {500, 3}};
    for (auto [ms, plays] : kFrames) {
        Frame(ms);
        // The first play has to load mono.mp3 before the device sees it; these frames add no time
        // to the script's wait.
        Settle();
        EXPECT_EQ(Plays(), plays) << ms;
    }
    HandleClose(script);
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPT_WAITS), 0u);
}

// What the instructions before a play give the sound it plays.
TEST_F(SndPlayTest, ScriptPlayInfo) {
    // A category shows in the rows by its type and volume: voices gives type 4 and lowers -193 to
    // -293. The steps category names no type, so its row has type 0, where the default category
    // gives 1.
    Categories("[default]\nMinSounds=300\nMaxSounds=300\n"
               "[voices]\nSoundType=4\nVolume=-100\n"
               "[steps]\n3DMode=1\n");
    Start();
    // Other flag bits are masked out of the comparison.
    const uint32_t kShown = SND_FLAG_TYPE | SND_FLAG_LOOPING | SND_FLAG_VOLUME | SND_FLAG_PAN | SND_FLAG_FREQUENCY |
                            SND_FLAG_3D | SND_FLAG_MOVABLE | SND_FLAG_DISTANCE | SND_FLAG_TIMED;
    struct Case {
        const char* name;
        CSndScriptAsm ops;
        uint32_t scriptFlags;
        uint32_t flags; // of kShown
        int volume;
    };
    // Volumes are hundredths of a decibel on top of -193: a scale of 0.5 is about -602, giving
    // -795, and -500 gives -693. Mode 1 sets the 3-D flag 0x400 and mode 2 adds the movable flag
    // 0x800. After a pan the 3-D mode is ignored. A loop of 0 plays endlessly and one of 250 sets
    // the timed flag.
    const Case kCases[] = {
        {"nothing", {}, 0, 1, -193},
        {"3-D mode 1", CSndScriptAsm().Push(10).Op(OP_DISTANCE).Push(1).Op(OP_3D_MODE), 0, 0x1401, -193},
        {"3-D mode 2", CSndScriptAsm().Push(10).Op(OP_DISTANCE).Push(2).Op(OP_3D_MODE), 0, 0x1C01, -193},
        {"3-D mode without a distance", CSndScriptAsm().Push(1).Op(OP_3D_MODE), 0, 0x401, -193},
        {"3-D mode -1", CSndScriptAsm().Push(-1).Op(OP_3D_MODE), 0, 1, -193},
        {"pan, then a 3-D mode", CSndScriptAsm().Push(50).Op(OP_PAN).Push(1).Op(OP_3D_MODE), 0, 0x101, -193},
        {"looping", CSndScriptAsm().Push(0).Op(SCRIPT_LOOP), 0, 0x11, -193},
        {"looping, played without a handle", CSndScriptAsm().Push(0).Op(SCRIPT_LOOP), SND_FLAG_NO_HANDLE, 1, -193},
        {"timed", CSndScriptAsm().Push(250).Op(SCRIPT_LOOP), 0, 0x4001, -193},
        {"volume 0.5", CSndScriptAsm().Push(50).Op(OP_VOLUME), 0, 0x81, -795},
        {"volume -500", CSndScriptAsm().Push(-500).Op(OP_VOLUME_HUNDREDTHS), 0, 0x81, -693},
        {"frequency 1.5", CSndScriptAsm().Push(150).Op(OP_FREQUENCY), 0, 0x201, -193},
        {"category", CSndScriptAsm().Push((int32_t)CategoryKey(u"voices")).Op(OP_CATEGORY), 0, 4, -293},
        {"category's 3-D mode", CSndScriptAsm().Push((int32_t)CategoryKey(u"steps")).Op(OP_CATEGORY), 0, 0x400, -193},
    };
    int row = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A file for each row, so that no row can get the code of an earlier one from the cache.
        std::string name = "row" + std::to_string(row++) + ".snd";
        CSndScriptAsm code = c.ops;
        code.Push(0).Op(SCRIPT_PLAY);
        Script(name.c_str(), {u"mono.mp3"}, code);
        device.Clear();
        HSound script = Play(name.c_str(), c.scriptFlags);
        Played played = LastPlay(device);
        EXPECT_EQ(played.flags & kShown, c.flags) << std::hex << played.flags;
        EXPECT_EQ(played.volume, c.volume);
        HandleCloseSafe(script);
    }
}

// A script that started a looping sound and ended lives on, checking every 100 ms, until it is faded out with
// what it started.
TEST_F(SndPlayTest, FinishedScriptLivesWhileItsSoundsPlay) {
    Script("looper.snd", {u"mono.mp3"}, CSndScriptAsm().Push(0).Op(SCRIPT_LOOP).Push(0).Op(SCRIPT_PLAY).Op(OP_END));
    Start();
    HSound script = Play("looper.snd");
    Frame(1000);
    EXPECT_TRUE(SndIsActive(script));
    // The ended script still counts as waiting, because its checks on the looping sound use the
    // same waits.
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPT_WAITS), 1u);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 1u);
    device.Clear();
    SndFadeOut(script, 300);
    // The script and its voice are given up at once, with no frame in between; only the device
    // buffer is left to fade.
    EXPECT_FALSE(SndIsActive(script));
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPT_WAITS), 0u);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 0u);
    SndThreadStepForTest();
    EXPECT_EQ(device.LinesNamed({"SetVolume"}).size(), 1u); // the fade took the child's buffer
    HandleClose(script);
}

// Volume and frequency envelopes step the sound's buffer once an envelope period has passed, and end at their
// last key.
TEST_F(SndPlayTest, ScriptEnvelopesStepTheirSound) {
    CSndScriptAsm code;
    // Keys are pairs of time and value: the volume rises from -1000 to 0 and the frequency from
    // 100 to 200 percent, both over 400 ms.
    code.Push(0).Push(-1000).Op(OP_VOLUME_KEY).Push(400).Push(0).Op(OP_VOLUME_KEY);
    code.Push(0).Push(100).Op(OP_FREQUENCY_KEY).Push(400).Push(200).Op(OP_FREQUENCY_KEY);
    code.Push(0).Op(SCRIPT_PLAY).Op(SCRIPT_WAIT_CHILDREN);
    Script("swell.snd", {u"mono.mp3"}, code);
    Start();
    HSound script = Play("swell.snd");
    SndTestDevice::Buffer* buffer = device.Find(2);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->volume, -1193);
    EXPECT_EQ(buffer->frequency, 16000u);
    // The frames end at 30, 200, 400 and 600 ms. At 30 no period has passed. At 200, halfway, the
    // volume is -193 - 500 = -693 and the frequency 16000 * 1.5 = 24000. From 400 on the last keys
    // hold.
    const struct {
        unsigned ms;
        int volume;
        unsigned frequency;
    } kSteps[] = {{30, -1193, 16000}, {170, -693, 24000}, {200, -193, 32000}, {200, -193, 32000}};
    for (const auto& step : kSteps) {
        Frame(step.ms);
        EXPECT_EQ(buffer->volume, step.volume) << step.ms;
        EXPECT_EQ(buffer->frequency, step.frequency) << step.ms;
    }
    EXPECT_FALSE(s_snd.sounds.envelopes.Head());
    HandleClose(script);
}

// The script's sound hands its position, its volume and its parameters on to what the script plays and reads.
TEST_F(SndPlayTest, ScriptsFollowTheirSound) {
    constexpr uint32_t kParam = 0x77;
    CSndScriptAsm code;
    code.Push(10).Op(OP_DISTANCE).Push(2).Op(OP_3D_MODE).Push(0).Op(SCRIPT_LOOP).Push(0).Op(SCRIPT_PLAY);
    // The jump goes here and not to the start, or each round would play another looping sound.
    uint16_t loop = code.Here();
    code.Push((int32_t)kParam).Op(OP_GET_PARAM).Push((int32_t)kMark).Op(SCRIPT_SET_GLOBAL);
    code.Push(100).Op(SCRIPT_WAIT).OpJump(OP_JUMP, loop);
    Script("follow.snd", {u"mono.mp3"}, code);
    Start();
    HSound script = Play3d("follow.snd", SND_FLAG_MOVABLE, 10, 0, 0);
    Frame(100); // the looping 3-D sound takes its voice
    SndTestDevice::Buffer* buffer = device.Find(2);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->position3d[0], 10);
    const float position[3] = {500, 0, 0};
    // The child's buffer moves within the call, without a frame; the volume below does the same.
    EXPECT_TRUE(SndSetSoundPosition(script, position));
    EXPECT_EQ(buffer->position3d[0], 500);
    SndSetSoundVolume(script, 0.5f);
    EXPECT_EQ(buffer->volume, -795);
    SndSetSoundParam(script, kParam, 77);
    // The script reads the parameter only when its 100 ms wait is over.
    Frame(100);
    EXPECT_EQ(SndGetParam(kMark), 77u);
    HandleClose(script);
    // Closing the script also stops the looping sound it started.
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 0u);
}

// Parameters set while the script file is still loading reach the script when it comes (the last value of a key
// wins); those of a plain sound are dropped with it.
TEST_F(SndPlayTest, ParametersSetBeforeTheScriptLoadsReachIt) {
    constexpr uint32_t kParam = 0x78, kOther = 0x79, kSum = 0x4321;
    CSndScriptAsm code;
    code.Push((int32_t)kParam).Op(OP_GET_PARAM).Push((int32_t)kMark).Op(SCRIPT_SET_GLOBAL);
    code.Push((int32_t)kOther).Op(OP_GET_PARAM).Push((int32_t)kSum).Op(SCRIPT_SET_GLOBAL);
    code.Op(OP_END);
    Script("early.snd", {}, code);
    Start();
    const float position[3] = {10, 0, 0};
    // Called directly, because Play3d would settle and have the script loaded before the
    // parameters are set.
    HSound script = SndPlay3d(Path("early.snd").c_str(), 0, position, 0);
    ASSERT_FALSE(ISnd::SoundOf(script)->m_context); // not read yet
    SndSetSoundParam(script, kParam, 5);
    SndSetSoundParam(script, kOther, 9);
    // Replaces the 5 set above; kOther, set in between, must keep its 9.
    SndSetSoundParam(script, kParam, 6);
    Settle();
    Frame(10);
    EXPECT_EQ(SndGetParam(kMark), 6u);
    EXPECT_EQ(SndGetParam(kSum), 9u);
    HandleClose(script);
    HSound plain = SndPlay(Path("mono.mp3").c_str(), 0);
    SndSetSoundParam(plain, kParam, 1);
    Settle();
    // The parameter must not keep a plain sound from playing.
    EXPECT_TRUE(BufferOf(plain));
    HandleClose(plain);
}

// A new device stops everything but the scripts, which let go of what they played and start over; the cache keeps
// their code.
TEST_F(SndPlayTest, ScriptsStartOverOnANewDevice) {
    CSndScriptAsm code;
    code.Push(0).Op(SCRIPT_LOOP).Push(0).Op(SCRIPT_PLAY).Op(SCRIPT_WAIT_CHILDREN);
    Script("again.snd", {u"mono.mp3"}, code);
    Start();
    HSound script = Play("again.snd");
    HSound other = Play("mono.mp3", SND_FLAG_LOOPING);
    EXPECT_EQ(Plays(), 2u);
    SndSetHardwareEnable(true);
    EXPECT_FALSE(SndIsActive(other));
    EXPECT_TRUE(SndIsActive(script));
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 0u);
    // Only the script file is still counted, so the decoded sound's cache entry is gone and
    // mono.mp3 must load again.
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), SndScriptFile({u"mono.mp3"}, code.Code()).size());
    // Time for the script to start over; Settle then loads its sound. The third play is the
    // script's alone, as the plain sound does not come back.
    Frame(500);
    Settle();
    EXPECT_EQ(Plays(), 3u);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 1u);
    HandleClose(script);
    HandleClose(other);
}
