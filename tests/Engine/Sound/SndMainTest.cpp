/*
 * Drives the sound system from its settings to shutdown on a recording or mute device, and checks
 * what the device was told and what s_snd holds afterwards. A test gives a choice its device
 * object, makes the choice, starts sound, runs frames on the fake clock and then reads the
 * recorded calls. The order matters: the object has to be in place before SndInit opens it, and
 * counts such as channels2d have to be set before the start that reads them. The fixture resets
 * the sound system between tests but not between the cases of a loop, so the loops that start
 * sound also shut it down.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsSysInfo.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/LogCapture.h"

using namespace ISnd;

// One recorder stands behind five choices, so a call to whichever of them lands in the same list,
// and an empty list clears them all at once. The frame is run as well, since sound that is off
// must stay silent there too.
TEST_F(SndTest, ChoosingNothingTouchesNoDevice) {
    for (unsigned choice : {SND_DEVICE_AUTO, SND_DEVICE_SME, SND_DEVICE_DSOUND, SND_DEVICE_MUTE, SND_DEVICE_OPENAL})
        SndSetDeviceObjectForTest(choice, &device);
    SndSetDevice(SND_DEVICE_NONE);
    SndInit(0);
    Frame(16);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    EXPECT_EQ(device.Lines(), std::vector<std::string>{});
    EXPECT_FALSE(s_snd.thread.started);
}

// The device sees the whole life of sound in order: opened with its stereo setting, described to the system
// information, driven once a frame, and closed.
TEST_F(SndTest, DeviceCallsOverALife) {
    device.channels2d = 30;
    device.channels3d = 40;
    device.eaxVersion = 2;
    StartOn(SND_DEVICE_MUTE, &device);
    EXPECT_FALSE(SndIsOff());
    Frame(16);
    SndShutdown();
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(device.Lines(), (std::vector<std::string>{"SetOptimizeStereo 0", "Init", "SetEnvironment -10000",
                                                        "Set3dParameters 1.5 0.3 40 480", "GetDeviceName",
                                                        "GetVendorName", "Get2dChannelCount", "Get3dChannelCount",
                                                        "GetEaxVersion", "UpdateListener 0 0 0 0 1 0", "Update",
                                                        "IsDeviceLost", "ClearDeviceLost", "Shutdown"}));
    OsSystemInfo info;
    OsGetSystemInfoNoClock(&info);
    EXPECT_STREQ(info.soundDeviceName, "Test Device");
    // The version sits in the low 4 bits, the 2-D count from bit 4 and the 3-D count from bit 16:
    // 2 | 30 << 4 | 40 << 16 is 0x2801E2.
    EXPECT_EQ(info.soundWord, 2u | ((30u | 40u << 12) << 4));
}

// The three game values are set to something other than 0 first, so that reading 0 after the start
// proves that SndInit cleared them. Unlike the choice of no device, mute does start the thread.
TEST_F(SndTest, MuteStartup) {
    SndSetParam(SND_KEY_MUSIC_STATE, 5);
    SndSetParam(SND_KEY_MUSIC_STATE2, 6);
    SndSetParam(SND_KEY_GAME_MODE, 7);
    SndSetParam(SND_KEY_SNDFASTBUF, 1);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInit(0);
    EXPECT_EQ(SndGetDevice(), SndGetMuteDevice());
    EXPECT_TRUE(s_snd.thread.started);
    EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE), 0u);
    EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE2), 0u);
    EXPECT_EQ(SndGetParam(SND_KEY_GAME_MODE), 0u);
    EXPECT_EQ(SndGetParam(SND_KEY_SNDFASTBUF), 1u); // switches set before the start stay
    OsSystemInfo info;
    OsGetSystemInfoNoClock(&info);
    EXPECT_STREQ(info.soundDeviceName, "Unknown Device");
    // The copy is bounded by the array's size, so the check also holds for a name that fills the
    // array and has no terminator.
    EXPECT_EQ(std::string(info.soundOutputName, strnlen(info.soundOutputName, sizeof info.soundOutputName)),
              "Unknown Vendor");
    EXPECT_EQ(info.soundWord, 0u);
}

// A failure is logged, leaves the null device current and sound can start again later.
TEST_F(SndTest, FailuresTurnSoundOff) {
    struct Case {
        bool initFails;
        const char16_t* line;
    };
    const Case kCases[] = {
        {true, u"2:Sound failed to init"},
        {false, u"2:A serious sound error occurred, turning off sound."},
    };
    // In the first case Init itself fails, so the null device is current before the frame runs. In
    // the second Init succeeds and the frame finds the device lost. The flag is set after StartOn,
    // which leaves the start undisturbed.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.initFails);
        CLogCapture log;
        device.initResult = !c.initFails;
        StartOn(SND_DEVICE_SME, &device);
        device.lost = true;
        Frame(16);
        EXPECT_TRUE(SndIsOff());
        EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
        std::vector<std::u16string> lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1);
        device.initResult = true;
        device.lost = false;
        // SndInit is called without a new SndSetDevice: the choice outlives the failure, and the
        // same object is opened again.
        SndInit(1);
        EXPECT_EQ(SndGetDevice(), &device);
        SndShutdown();
    }
}

// A setting that changes the output keeps the device kind that SndInit chose.
TEST_F(SndTest, ReinitKeepsTheChosenDevice) {
    struct Case {
        unsigned choice;
        bool directSound; // the automatic choice under hardware mixing
    };
    const Case kCases[] = {{SND_DEVICE_SME, false}, {SND_DEVICE_OPENAL, false}, {SND_DEVICE_AUTO, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.choice);
        SndTestDevice chosen, directSound;
        chosen.channels2d = directSound.channels2d = 32;
        chosen.channels3d = directSound.channels3d = 32;
        SndSetDeviceObjectForTest(SND_DEVICE_DSOUND, &directSound);
        // The automatic case has to start on a named choice, as the recorder needs one to stand
        // behind; the switch to automatic follows while sound runs. For the other cases
        // SndSetDevice repeats the current choice, and the single Shutdown and second Init below
        // show that this costs no restart of its own.
        StartOn(c.choice == SND_DEVICE_AUTO ? SND_DEVICE_SME : c.choice, &chosen);
        SndSetDevice(c.choice);
        SndSetHardwareEnable(true);
        EXPECT_EQ(SndGetMixingMode(), MIXING_HARDWARE);
        EXPECT_EQ(SndGetDevice(), c.directSound ? (ISndDevice*)&directSound : &chosen);
        EXPECT_EQ(chosen.LinesNamed({"ClearDeviceLost", "Shutdown", "Init"}),
                  c.directSound ? (std::vector<std::string>{"Init", "ClearDeviceLost", "Shutdown"})
                                : (std::vector<std::string>{"Init", "ClearDeviceLost", "Shutdown", "Init"}));
        EXPECT_EQ(s_snd.voiceLimit, 32u); // the device's 3-D voices, below the quality's 44
        // The two devices are locals of this pass, so sound must let go of them before it ends.
        // Hardware mixing goes off again so that enabling it is a real change in the next pass.
        SndShutdown();
        SndSetHardwareEnable(false);
    }
}

TEST_F(SndTest, OptimizeStereoUnderMuteStaysMute) {
    SndSetDevice(SND_DEVICE_MUTE);
    SndInit(1);
    SndSetOptimizeStereo(true);
    EXPECT_EQ(SndGetDevice(), SndGetMuteDevice());
    // While off a setting waits for the next start.
    SndShutdown();
    SndSetOptimizeStereo(false);
    EXPECT_TRUE(SndIsOff());
}

// Both channel counts must reach 28 for hardware mixing; 27 on either side makes it partial.
// Software mixing takes the quality's limit and ignores the device, as 0 channels at quality 4
// still give 92. Hardware takes the lower of the 3-D count and the quality's limit: 64 channels at
// quality 3 give 60. Partial gives 28 even where the device has 27.
TEST_F(SndTest, MixingModeAndVoiceLimit) {
    struct Case {
        bool hardware;
        unsigned channels2d, channels3d;
        int quality;
        unsigned mode, limit;
    };
    const Case kCases[] = {
        {false, 64, 64, 2, MIXING_SOFTWARE, 44}, {false, 0, 0, 4, MIXING_SOFTWARE, 92},
        {true, 28, 28, 2, MIXING_HARDWARE, 28},  {true, 64, 64, 3, MIXING_HARDWARE, 60},
        {true, 27, 64, 2, MIXING_PARTIAL, 28},   {true, 64, 27, 4, MIXING_PARTIAL, 28},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.channels2d << " " << c.channels3d << " " << c.quality);
        device.channels2d = c.channels2d;
        device.channels3d = c.channels3d;
        SndSetQuality(c.quality);
        SndSetHardwareEnable(c.hardware);
        StartOn(SND_DEVICE_SME, &device);
        EXPECT_EQ(SndGetMixingMode(), c.mode);
        EXPECT_EQ(s_snd.voiceLimit, c.limit);
        SndShutdown();
    }
}

// Levels are pinned to 0 to 4, and the result picks the limit. Level 1 comes last because the
// check after the loop reads the row that the final call left behind.
TEST_F(SndTest, QualityIsClamped) {
    const unsigned kLimits[] = {28, 36, 44, 60, 92};
    const std::pair<int, unsigned> kCases[] = {{7, 4}, {-3, 0}, {1, 1}};
    for (auto [level, expected] : kCases) {
        SndSetQuality(level);
        EXPECT_EQ(SndGetQuality(), expected);
        EXPECT_EQ(s_snd.voiceLimit, kLimits[expected]);
    }
    EXPECT_EQ(s_snd.row.moveThreshold, 900); // level 1's row
}

TEST_F(SndTest, ListenerMovesPastItsThresholds) {
    SndSetDevice(SND_DEVICE_MUTE);
    SndInit(1);
    struct Step {
        float position[3];
        float facing[3];
        float storedX, storedFacingY;
    };
    // The steps build on one another, as a move is measured from the stored pair and not from the
    // previous call. Both turns are therefore taken from facing (0, 1, 0): the cosine of 12
    // degrees is about 0.978, so 0.985 is kept out and 0.966 is stored.
    const Step kSteps[] = {
        {{20, 0, 0}, {0, 1, 0}, 0, 1},                          // 20 units: within 24
        {{25, 0, 0}, {0, 1, 0}, 25, 1},                         // beyond
        {{25, 0, 0}, {0, -1, 0}, 25, 1},                        // reversed: the same line
        {{25, 0, 0}, {0.173648f, 0.984808f, 0}, 25, 1},         // turned 10 degrees: within 12
        {{25, 0, 0}, {0.258819f, 0.965926f, 0}, 25, 0.965926f}, // turned 15 degrees
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.position[0] + step.facing[1]);
        // Cleared before the call, so the flag proves that a listener counts as given even when
        // the move is too small to be stored.
        s_snd.listenerGiven = false;
        SndSetListener(step.position, step.facing);
        EXPECT_TRUE(s_snd.listenerGiven);
        EXPECT_EQ(s_snd.listenerPosition[0], step.storedX);
        EXPECT_EQ(s_snd.listenerFacing[1], step.storedFacingY);
    }
}

TEST_F(SndTest, FrameTimeIsCapped) {
    SndSetDevice(SND_DEVICE_MUTE);
    SndInit(1);
    SndUpdate();
    EXPECT_EQ(SndGetFrameMs(), 0u); // the first frame measures from itself
    Frame(16);
    EXPECT_EQ(SndGetFrameMs(), 16u);
    Frame(5000);
    EXPECT_EQ(SndGetFrameMs(), 200u);
}

// The listener reaches the device with an allocation: when its period passed, or when something asked for one,
// except below quality 2; the sound engine takes it every frame.
TEST_F(SndTest, AllocationTiming) {
    struct Case {
        unsigned choice;
        int quality;
        unsigned ms;
        bool ask; // a 3-D parameter change, as a sound start
        bool listener;
    };
    const Case kCases[] = {
        {SND_DEVICE_MUTE, 2, 50, false, false}, {SND_DEVICE_MUTE, 2, 100, false, true},
        {SND_DEVICE_MUTE, 2, 50, true, true},   {SND_DEVICE_MUTE, 0, 50, true, false},
        {SND_DEVICE_MUTE, 0, 200, false, true}, {SND_DEVICE_SME, 2, 10, false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.choice << " " << c.quality << " " << c.ms << " " << c.ask);
        SndSetQuality(c.quality);
        StartOn(c.choice, &device);
        Frame(1000); // allocates: every period has passed
        if (c.ask) SndSet3dParameters(1, 1, 1, 1);
        // Clearing comes after the first frame and the parameter change, so the list holds the
        // calls of the measured frame alone.
        device.Clear();
        Frame(c.ms);
        EXPECT_EQ(device.LinesNamed({"UpdateListener"}).size(), c.listener ? 1u : 0u);
        SndShutdown();
        SndSetDeviceObjectForTest(c.choice, c.choice == SND_DEVICE_MUTE ? SndGetMuteDevice() : nullptr);
    }
}

TEST_F(SndTest, RolloffRange) {
    SndSet3dParameters(10, 0.3f, 40, 480);
    EXPECT_EQ(s_snd.maxDistanceSq, 19200.0f * 19200.0f);
}

// The suite's name ends in DeathTest, which makes GoogleTest run it ahead of the others.
// SND_NUM_TYPES is the first value past the valid types, and the unsigned cast in the assertion
// would turn a negative type into a large number that fails too.
TEST(SndDeathTest, RolloffRange) {
    EXPECT_DEATH(SndSet3dParameters(-0.5f, 0.3f, 40, 480), "rolloff >= 0");
    EXPECT_DEATH(SndSet3dParameters(10.5f, 0.3f, 40, 480), "rolloff <= 10");
    EXPECT_DEATH(SndSetVolume(SND_NUM_TYPES, 1), "Assertion: \\(unsigned\\)type < arrsize\\(s_volume\\)\n");
}
