/*
 * Tests the engine through its C-style entry points, as a client would call them. They cover the
 * checks on system and channel handles, the settings refused after init, the reuse of system
 * slots, and a sound's way from raw memory through a channel to the output. Two tests render to a
 * wave file and read it back with libsndfile to judge the signal itself, and the last runs client
 * calls on two threads beside the engine's own. Some tests also look into the system or sound
 * object, to see state that the entry points don't return.
 */
#include <atomic>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <mutex>
#include <sndfile.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SmeApi.h"
#include "SmeChannel.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"
#include "Support/WaitUntil.h"

namespace {

// The client's sounds: raw 16-bit data from memory, software, 2-D, played once.
constexpr uint32_t CLIENT_MODE = 0x1849;

// A system made through the entry points, released at the end of the scope.
struct ApiSystem {
    // Uses EXPECT because googletest's ASSERT macros can't be used in a constructor or destructor.
    ApiSystem() { EXPECT_EQ(SmeSystemCreate(&system), SME_OK); }
    ~ApiSystem() {
        // If the create failed the pointer is still null, and there is nothing to release.
        if (system) {
            EXPECT_EQ(SmeSystemRelease(system), SME_OK);
        }
    }
    SmeSystem* system = nullptr;
};

// Raw data has no header, so the caller must give its layout. The length is in bytes, not samples:
// 4410 mono samples make 8820.
SmeSoundExInfo RawInfo(size_t bytes, int frequency) {
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.length = (uint32_t)bytes;
    info.channels = 1;
    info.defaultFrequency = frequency;
    info.format = SME_SOUND_FORMAT_PCM16;
    return info;
}

} // namespace

// Goes through the checks in three stages: handles that aren't live, bad arguments on a live
// system before init, and calls that come too late after it.
TEST(SmeApi, SystemHandlesAreChecked) {
    EXPECT_EQ(SmeSystemCreate(nullptr), SME_ERR_INVALID_PARAM);
    // Not a live system: a null pointer, or an object nobody created through the interface.
    SmeSystem unknown;
    // The second object is a real SmeSystem in memory, so a null check alone wouldn't pass this
    // loop.
    for (SmeSystem* bad : {(SmeSystem*)nullptr, &unknown}) {
        int count = 0;
        uint32_t handle = 0;
        EXPECT_EQ(SmeSystemRelease(bad), SME_ERR_INVALID_HANDLE);
        EXPECT_EQ(SmeSystemGetNumDrivers(bad, &count), SME_ERR_INVALID_HANDLE);
        EXPECT_EQ(SmeSystemInit(bad, 8, 0, nullptr), SME_ERR_INVALID_HANDLE);
        EXPECT_EQ(SmeSystemUpdate(bad), SME_ERR_INVALID_HANDLE);
        EXPECT_EQ(SmeSystemGetChannel(bad, 0, &handle), SME_ERR_INVALID_HANDLE);
        EXPECT_EQ(SmeSystemSetSpeakerMode(bad, 2), SME_ERR_INVALID_HANDLE);
    }
    EXPECT_EQ(SmeSoundRelease(nullptr), SME_ERR_INVALID_HANDLE);

    // This system is valid, so from here on the errors come from the arguments or from the
    // system's state.
    ApiSystem s;
    EXPECT_EQ(SmeSystemGetNumDrivers(s.system, nullptr), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeSystemGetDriver(s.system, nullptr), SME_ERR_INVALID_PARAM);
    // One block is too few and a length of 0 is refused; neither call may change the defaults that
    // are checked after init.
    EXPECT_EQ(SmeSystemSetDspBufferSize(s.system, 1024, 1), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeSystemSetDspBufferSize(s.system, 0, 4), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeSystemSetSoftwareChannels(s.system, -1), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeSystemUpdate(s.system), SME_ERR_UNINITIALIZED);
    EXPECT_EQ(SmeSystemSetOutput(s.system, SME_OUTPUT_NOSOUND_NRT), SME_OK);
    // A refused init must leave the system usable, since the next line inits the same one with 8
    // channels.
    EXPECT_EQ(SmeSystemInit(s.system, 4096, 0, nullptr), SME_ERR_INVALID_PARAM);
    ASSERT_EQ(SmeSystemInit(s.system, 8, 0, nullptr), SME_OK);

    // Settings after init change nothing.
    uint32_t length = 0;
    int blocks = 0;
    EXPECT_EQ(SmeSystemSetSoftwareChannels(s.system, 5), SME_ERR_INITIALIZED);
    EXPECT_EQ(SmeSystemSetDspBufferSize(s.system, 256, 8), SME_ERR_INITIALIZED);
    EXPECT_EQ(SmeSystemSetSpeakerMode(s.system, SME_SPEAKERMODE_5POINT1), SME_ERR_INITIALIZED);
    EXPECT_EQ(SmeSystemSetOutput(s.system, SME_OUTPUT_NOSOUND), SME_ERR_INITIALIZED);
    uint32_t caps = 0;
    int low = 0, high = 0, mode = 0;
    // Asking for the driver's caps is refused after init too, although it changes no setting.
    EXPECT_EQ(SmeSystemGetDriverCaps(s.system, 0, &caps, &low, &high, &mode), SME_ERR_INITIALIZED);
    EXPECT_EQ(s.system->GetDspBufferSize(&length, &blocks), SME_OK);
    // The values below are the defaults. None of the calls above, whether refused for its
    // arguments or for coming after init, may have left a trace.
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(blocks, 4);
    EXPECT_EQ(s.system->softwareVoices, 64);
    EXPECT_EQ(s.system->speakerMode, SME_SPEAKERMODE_STEREO);
    EXPECT_EQ(s.system->outputType, SME_OUTPUT_NOSOUND_NRT);

    uint32_t handle = 0;
    // With 8 channels the valid indices are 0 to 7.
    EXPECT_EQ(SmeSystemGetChannel(s.system, 8, &handle), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeSystemGetChannel(s.system, 0, nullptr), SME_ERR_INVALID_PARAM);
    ASSERT_EQ(SmeSystemGetChannel(s.system, 5, &handle), SME_OK);
    // The system's index sits in the top four bits and the channel's from bit 16 up: system 1 and
    // channel 5 would give 0x10050000. The low 16 bits are 0 for this channel, which hasn't played
    // yet.
    EXPECT_EQ(handle, ((uint32_t)s.system->systemIndex << 28) | 0x50000u);
}

// Fills every slot, sees one more create fail, then frees a slot in the middle and expects the
// next system to get its index.
TEST(SmeApi, FifteenSystemsLiveAndAReleasedIndexIsUsedAgain) {
    std::vector<SmeSystem*> systems;
    for (int i = 0; i < SME_MAX_SYSTEMS; ++i) {
        SmeSystem* system = nullptr;
        ASSERT_EQ(SmeSystemCreate(&system), SME_OK) << i;
        systems.push_back(system);
    }
    SmeSystem* extra = nullptr;
    EXPECT_EQ(SmeSystemCreate(&extra), SME_ERR_MEMORY);
    // Read before the release, as the object can't be used after it.
    const int freed = systems[6]->systemIndex;
    ASSERT_EQ(SmeSystemRelease(systems[6]), SME_OK);
    // The old pointer has to be tried before the next create, which might place a new system at
    // the same address and make it valid again.
    EXPECT_EQ(SmeSystemUpdate(systems[6]), SME_ERR_INVALID_HANDLE);
    ASSERT_EQ(SmeSystemCreate(&systems[6]), SME_OK);
    EXPECT_EQ(systems[6]->systemIndex, freed);
    for (SmeSystem* system : systems)
        EXPECT_EQ(SmeSystemRelease(system), SME_OK);
}

// Follows one sound through its life: create, lock, play, change while paused, stop, and then
// calls with handles that no longer lead to a channel.
TEST(SmeApi, SoundsAndChannelsThroughTheInterface) {
    ApiSystem s;
    ASSERT_EQ(SmeSystemSetOutput(s.system, SME_OUTPUT_NOSOUND_NRT), SME_OK);
    ASSERT_EQ(SmeSystemInit(s.system, 4, 0, nullptr), SME_OK);
    // A tenth of a second at 44100 Hz.
    std::vector<int16_t> data(4410, 100);
    SmeSoundExInfo info = RawInfo(data.size() * 2, 44100);
    SmeSound* sound = nullptr;
    ASSERT_EQ(SmeSystemCreateSound(s.system, data.data(), CLIENT_MODE, &info, &sound), SME_OK);

    // A sound still opening lends nothing.
    sound->openState = SME_OPEN_LOADING;
    // Used as a marker and not read through: if the lock fails, the outputs must still hold what
    // they held before.
    void* const untouched = (void*)&info;
    void* first = untouched;
    void* second = untouched;
    uint32_t firstLength = 7, secondLength = 7;
    EXPECT_EQ(SmeSoundLock(sound, 0, 16, &first, &second, &firstLength, &secondLength), SME_ERR_NOT_READY);
    EXPECT_EQ(first, untouched);
    EXPECT_EQ(firstLength, 7u);
    // The state was set by hand above, so it has to be put back before the sound can be locked and
    // played.
    sound->openState = SME_OPEN_READY;
    ASSERT_EQ(SmeSoundLock(sound, 0, 16, &first, &second, &firstLength, &secondLength), SME_OK);
    EXPECT_EQ(firstLength, 16u);
    EXPECT_EQ(SmeSoundUnlock(sound, first, second, firstLength, secondLength), SME_OK);

    uint32_t channel = 0;
    // Starts paused, so that the settings below are in place before the sound is let go.
    ASSERT_EQ(SmeSystemPlaySound(s.system, SME_CHANNEL_FREE, sound, true, &channel), SME_OK);
    EXPECT_EQ(SmeChannelSetLoopCount(channel, 0), SME_OK);
    EXPECT_EQ(SmeChannelSetPan(channel, 0.5f), SME_OK);
    EXPECT_EQ(SmeChannelSetFrequency(channel, 22050), SME_OK);
    EXPECT_EQ(SmeChannelSetVolume(channel, 0.5f), SME_OK);
    EXPECT_EQ(SmeChannelSetPaused(channel, false), SME_OK);
    bool playing = false;
    EXPECT_EQ(SmeChannelIsPlaying(channel, &playing), SME_OK);
    EXPECT_TRUE(playing);
    uint32_t position = 99;
    EXPECT_EQ(SmeChannelGetPosition(channel, &position, SME_TIMEUNIT_PCM), SME_OK);
    // No update has run since the play, so the sound hasn't moved from its start.
    EXPECT_EQ(position, 0u);
    // A 2-D sound has no 3-D settings.
    EXPECT_EQ(SmeChannelSet3dMinMaxDistance(channel, 1, 100), SME_ERR_NEEDS_3D);
    // The stop ends the handle's life; the same value is the stale one in the cases below.
    ASSERT_EQ(SmeChannelStop(channel), SME_OK);

    // A stale handle and malformed ones report not playing with the channel layer's error.
    struct Case {
        uint32_t handle;
        SmeResult result;
    };
    const uint32_t systemBits = (uint32_t)s.system->systemIndex << 28;
    // After the stale handle come channel 4 of a system with channels 0 to 3, a system index that
    // isn't live here, and a plain 0.
    for (const Case& c : {Case{channel, SME_ERR_INVALID_HANDLE}, Case{systemBits | (4u << 16), SME_ERR_INVALID_HANDLE},
                          Case{14u << 28, SME_ERR_INVALID_HANDLE}, Case{0, SME_ERR_INVALID_HANDLE}}) {
        SCOPED_TRACE(c.handle);
        // Preset to values the calls must replace. Unlike the lock above, these two queries write
        // false and 0 even when they return an error.
        playing = true;
        position = 99;
        EXPECT_EQ(SmeChannelIsPlaying(c.handle, &playing), c.result);
        EXPECT_FALSE(playing);
        EXPECT_EQ(SmeChannelGetPosition(c.handle, &position, SME_TIMEUNIT_PCM), c.result);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(SmeChannelSetVolume(c.handle, 1), c.result);
    }
    EXPECT_EQ(SmeSoundRelease(sound), SME_OK);
}

// Renders half a second of a 1 kHz sine to a wave file, then checks that both channels are equal,
// that the energy lies at 1 kHz and that silence follows.
TEST(SmeApi, ASineThroughTheWaveWriterInTheClientsOrder) {
    char path[] = "/tmp/sme_api_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Creating the file reserved a unique name. The descriptor isn't needed, because the writer is
    // given the path at init.
    close(fd);
    constexpr int RATE = 48000;
    // Half a second is 24,000 frames, or 500 periods of 48 samples.
    constexpr int SINE_FRAMES = RATE / 2;
    {
        // The system lives in a block of its own, so that it is released, and the file finished,
        // before the file is opened for reading.
        ApiSystem s;
        SmeSystem* system = s.system;
        int drivers = 0;
        ASSERT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_WAVWRITER_NRT), SME_OK);
        ASSERT_EQ(SmeSystemGetNumDrivers(system, &drivers), SME_OK);
        // Asks for every driver's name and passes null for the last output, which the call must
        // accept.
        for (int d = 0; d < drivers; ++d) {
            char name[128];
            EXPECT_EQ(SmeSystemGetDriverName(system, d, name, sizeof name, nullptr), SME_OK);
        }
        ASSERT_EQ(SmeSystemSetSoftwareChannels(system, 128), SME_OK);
        uint32_t caps = 0;
        int low = 0, high = 0, speakerMode = 0;
        ASSERT_EQ(SmeSystemGetDriverCaps(system, 0, &caps, &low, &high, &speakerMode), SME_OK);
        ASSERT_EQ(SmeSystemSetSpeakerMode(system, SME_SPEAKERMODE_STEREO), SME_OK);
        ASSERT_EQ(SmeSystemSetDspBufferSize(system, 1024, 4), SME_OK);
        ASSERT_EQ(SmeSystemInit(system, 128, 0, path), SME_OK);
        int voices2d = 0, voices3d = 0, total = 0, driver = -1;
        EXPECT_EQ(SmeSystemGetHardwareChannels(system, &voices2d, &voices3d, &total), SME_OK);
        EXPECT_EQ(SmeSystemGetDriver(system, &driver), SME_OK);

        // 1 kHz at the output's rate: 48 samples a period, a whole number of them.
        std::vector<int16_t> sine(SINE_FRAMES);
        for (int i = 0; i < SINE_FRAMES; ++i)
            sine[i] = (int16_t)std::lround(16000 * std::sin(2 * M_PI * 1000 * i / RATE));
        SmeSoundExInfo info = RawInfo(sine.size() * 2, RATE);
        SmeSound* sound = nullptr;
        ASSERT_EQ(SmeSystemCreateSound(system, sine.data(), CLIENT_MODE, &info, &sound), SME_OK);
        uint32_t channel = 0;
        // Paused until the pan is set, so that no block is mixed with another pan.
        ASSERT_EQ(SmeSystemPlaySound(system, SME_CHANNEL_FREE, sound, true, &channel), SME_OK);
        ASSERT_EQ(SmeChannelSetPan(channel, 0), SME_OK);
        ASSERT_EQ(SmeChannelSetPaused(channel, false), SME_OK);
        bool playing = true;
        // The sine fills 23.4 blocks of 1024 frames. At a block an update, 40 updates carry the
        // sound to its end and leave silence after it.
        for (int update = 0; update < 40; ++update) {
            ASSERT_EQ(SmeSystemUpdate(system), SME_OK);
        }
        // The sound ran out without a stop call, and its handle must be as dead as a stopped one.
        EXPECT_EQ(SmeChannelIsPlaying(channel, &playing), SME_ERR_INVALID_HANDLE); // ended and given back
        EXPECT_FALSE(playing);
        EXPECT_EQ(SmeSoundRelease(sound), SME_OK);
    }
    SF_INFO fileInfo = {};
    SNDFILE* file = sf_open(path, SFM_READ, &fileInfo);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fileInfo.channels, 2);
    std::vector<float> frames((size_t)fileInfo.frames * 2);
    ASSERT_EQ(sf_readf_float(file, frames.data(), fileInfo.frames), fileInfo.frames);
    sf_close(file);
    unlink(path);

    // Both channels carry the same signal.
    size_t start = 0;
    // Skips the silence before the sound. The sine's own first sample is 0, so start falls at
    // least one frame into it, and start + SINE_FRAMES lies at or past its end.
    while (start < (size_t)fileInfo.frames && frames[2 * start] == 0 && frames[2 * start + 1] == 0)
        ++start;
    // Also fails for a file that is silent throughout, where start would reach the frame count. It
    // keeps the window below inside the file.
    ASSERT_LT(start + SINE_FRAMES, (size_t)fileInfo.frames);
    for (size_t i = 0; i < (size_t)fileInfo.frames; ++i)
        ASSERT_EQ(frames[2 * i], frames[2 * i + 1]) << i;
    // Within the sound, one bin holds the energy: 100 whole periods.
    constexpr int WINDOW = 4800;
    // Passes over the first 1024 frames, where the volume is still ramping up.
    const size_t from = start + 1024;
    double total = 0;
    std::complex<double> bin = 0;
    for (int i = 0; i < WINDOW; ++i) {
        const double x = frames[2 * (from + i)];
        total += x * x;
        // Adds up a single DFT bin. A window of 4800 frames at 48000 Hz has bins 10 Hz apart, so 1
        // kHz is exactly bin 100 and none of it leaks into its neighbours.
        bin += x * std::polar(1.0, -2 * M_PI * 100 * i / WINDOW);
    }
    // Parseval: the bin and its mirror hold 2 |X|^2 / N of the N samples' energy.
    EXPECT_GT(2 * std::norm(bin) / WINDOW, 0.999 * total);
    // The ratio above says nothing about loudness. A peak of 16000 / 32768 = 0.488, times the root
    // of one half for the pan, has a mean square near 0.06, so 0.01 leaves a wide margin.
    EXPECT_GT(total / WINDOW, 0.01);
    // After its end, silence.
    for (size_t i = start + SINE_FRAMES; i < (size_t)fileInfo.frames; ++i)
        ASSERT_EQ(frames[2 * i], 0.0f) << i;
}

// Renders a constant through the float output, where nothing is rounded to 16 bits, so that the
// mixer's gain can be compared exactly.
TEST(SmeApi, TheTestHookRendersInFloat) {
    char path[] = "/tmp/sme_api_float_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        ApiSystem s;
        SmeSystem* system = s.system;
        // The hook makes the same checks as the other entry points: the handle, then the format
        // and the rate.
        EXPECT_EQ(SmeSystemSetSoftwareFormatForTests(nullptr, 48000, 5), SME_ERR_INVALID_HANDLE);
        EXPECT_EQ(SmeSystemSetSoftwareFormatForTests(system, 48000, 6), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(SmeSystemSetSoftwareFormatForTests(system, 0, 5), SME_ERR_INVALID_PARAM);
        // The client's calling order, with the hook before the init.
        ASSERT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_WAVWRITER_NRT), SME_OK);
        ASSERT_EQ(SmeSystemSetSoftwareChannels(system, 128), SME_OK);
        ASSERT_EQ(SmeSystemSetSpeakerMode(system, SME_SPEAKERMODE_STEREO), SME_OK);
        ASSERT_EQ(SmeSystemSetDspBufferSize(system, 1024, 4), SME_OK);
        ASSERT_EQ(SmeSystemSetSoftwareFormatForTests(system, 48000, 5), SME_OK);
        ASSERT_EQ(SmeSystemInit(system, 128, 0, path), SME_OK);
        // Once the output is running the hook is refused like the other settings.
        EXPECT_EQ(SmeSystemSetSoftwareFormatForTests(system, 48000, 2), SME_ERR_INITIALIZED);
        // Half scale, held: at pan 0 both sides carry it times the root of one half.
        std::vector<int16_t> held(4 * 1024, 16384);
        SmeSoundExInfo info = RawInfo(held.size() * 2, 48000);
        SmeSound* sound = nullptr;
        ASSERT_EQ(SmeSystemCreateSound(system, held.data(), CLIENT_MODE, &info, &sound), SME_OK);
        uint32_t channel = 0;
        ASSERT_EQ(SmeSystemPlaySound(system, SME_CHANNEL_FREE, sound, false, &channel), SME_OK);
        // Twice as many updates as the sound has blocks, so that it has room to play out.
        for (int update = 0; update < 8; ++update)
            ASSERT_EQ(SmeSystemUpdate(system), SME_OK);
        EXPECT_EQ(SmeSoundRelease(sound), SME_OK);
    }
    SF_INFO fileInfo = {};
    SNDFILE* file = sf_open(path, SFM_READ, &fileInfo);
    ASSERT_NE(file, nullptr);
    // Shows that the hook's format reached the writer and wasn't converted on the way to the file.
    EXPECT_EQ(fileInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    std::vector<float> frames((size_t)fileInfo.frames * 2);
    ASSERT_EQ(sf_readf_float(file, frames.data(), fileInfo.frames), fileInfo.frames);
    sf_close(file);
    unlink(path);
    // 16384 / 32768 is 0.5 exactly; times 0.7071 it gives about 0.35355.
    const float expected = 0.5f * std::sqrt(0.5f);
    // Counts samples, not frames. Four held blocks in stereo are 8192 samples and more than 6144
    // must match, so the ramp may take less than one block of 1024 frames.
    size_t exact = 0;
    for (float sample : frames)
        exact += sample == expected;
    // All but the volume ramp at the start, bit for bit.
    EXPECT_GT(exact, 2u * 3 * 1024);
}

// Runs updates on one thread and channel calls on another while the engine mixes, streams and
// loads on its own. At the end the looping stream must still play and the engine's heap must be
// back where it began.
TEST(SmeApi, TenThousandUpdatesBesideTheEngineThreads) {
    // Taken before the system exists, so that everything the system and its sounds allocate falls
    // between the two readings.
    int64_t before = 0;
    SmeMemGetStats(&before, nullptr);
    {
        ApiSystem s;
        SmeSystem* system = s.system;
        ASSERT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_NOSOUND), SME_OK);
        ASSERT_EQ(SmeSystemSetDspBufferSize(system, 256, 4), SME_OK);
        ASSERT_EQ(SmeSystemInit(system, 16, 0, nullptr), SME_OK);
        ASSERT_TRUE(system->streamThreadStarted);
        // One second at 22050 Hz.
        std::vector<int16_t> data(22050);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (int16_t)(i * 37);
        SmeSoundExInfo info = RawInfo(data.size() * 2, 22050);
        SmeSound* sample = nullptr;
        SmeSound* stream = nullptr;
        ASSERT_EQ(SmeSystemCreateSound(system, data.data(), CLIENT_MODE, &info, &sample), SME_OK);
        // Set only now, so that it applies to the stream and not to the sample created above.
        info.decodeBufferSize = 2048;
        // Loops because the check at the end expects it to be playing still, and one second of
        // data might have run out by then.
        ASSERT_EQ(SmeSystemCreateSound(system, data.data(),
                                       (CLIENT_MODE & ~SME_MODE_LOOP_OFF) | SME_MODE_LOOP_NORMAL | SME_MODE_STREAM,
                                       &info, &stream),
                  SME_OK);
        // The client serialises its calls into the engine with one lock of its own.
        std::mutex client;
        // The handle is set before the other thread starts and isn't changed later, so both
        // threads may read it.
        uint32_t streaming = 0;
        ASSERT_EQ(SmeSystemPlaySound(system, SME_CHANNEL_FREE, stream, false, &streaming), SME_OK);
        // The loader opens a sound meanwhile; the other thread plays it once it is ready.
        SmeSoundExInfo later = RawInfo(data.size() * 2, 22050);
        SmeSound* loaded = nullptr;
        ASSERT_EQ(SmeSystemCreateSound(system, data.data(), CLIENT_MODE | SME_MODE_NONBLOCKING, &later, &loaded),
                  SME_OK);
        // Both are atomic because they are read and written outside the client lock.
        std::atomic<bool> done{false};
        std::atomic<int> calls{0};
        std::thread other([&] {
            uint32_t channel = 0;
            // The lock is held for a whole pass and let go before the count goes up, so a count
            // above 0 means a complete pass was made.
            for (int i = 0; !done; ++i, ++calls) {
                std::lock_guard<std::mutex> held(client);
                // The first pass plays at once, so channel holds a handle before the calls below
                // use it. Their results are ignored, since the sound may end between two passes
                // and leave the handle stale.
                if (i % 50 == 0) SmeSystemPlaySound(system, SME_CHANNEL_FREE, sample, false, &channel);
                SmeChannelSetVolume(channel, (float)(i % 10) / 10);
                // Pans hard to one side, to the middle and to the other side in turn: -1, 0, 1.
                SmeChannelSetPan(streaming, (float)(i % 3) - 1);
                bool playing = false;
                uint32_t position = 0;
                SmeChannelIsPlaying(channel, &playing);
                SmeChannelGetPosition(streaming, &position, SME_TIMEUNIT_PCM);
                int state = -1;
                loaded->GetOpenState(&state, nullptr, nullptr);
                uint32_t unused = 0;
                // Until the loader has finished, the sound is only asked for its state and not
                // played.
                if (state == SME_OPEN_READY && i % 100 == 0)
                    SmeSystemPlaySound(system, SME_CHANNEL_FREE, loaded, false, &unused);
            }
        });
        // A loaded machine may not run the other thread at all in 10,000 updates: they go on until it has.
        for (int update = 0; update < 10000 || calls == 0; ++update) {
            {
                // The inner block lets the lock go before the yield, so that the other thread can
                // take it between two updates.
                std::lock_guard<std::mutex> held(client);
                ASSERT_EQ(SmeSystemUpdate(system), SME_OK);
            }
            std::this_thread::yield();
        }
        done = true;
        // The thread uses the sounds and this block's variables by reference, so it must be over
        // before anything is released.
        other.join();
        EXPECT_GT(calls, 0);
        // The updates don't pace this output: its mixer thread has to have moved the clock.
        EXPECT_GT(system->mixedSamples, 0u); // the mixer thread ran meanwhile
        bool playing = false;
        EXPECT_EQ(SmeChannelIsPlaying(streaming, &playing), SME_OK);
        EXPECT_TRUE(playing); // the looping stream still plays
        EXPECT_EQ(SmeSoundRelease(stream), SME_OK);
        EXPECT_EQ(SmeSoundRelease(sample), SME_OK);
        int state = -1;
        // The loader may still be at work on this sound, so its release waits until the open is
        // reported as finished.
        EXPECT_TRUE(WaitUntil([&] { return loaded->GetOpenState(&state, nullptr, nullptr) == SME_OK && state == 0; }));
        EXPECT_EQ(SmeSoundRelease(loaded), SME_OK);
    }
    int64_t after = 0;
    // Read after the block above has released the system; anything still allocated would show as a
    // difference.
    SmeMemGetStats(&after, nullptr);
    EXPECT_EQ(after, before);
}
