/*
 * Measures how fast the engine mixes 32 looping 3-D mono sources into 48 kHz stereo and, where
 * VANDREL_BENCH_OPENAL is set, how fast OpenAL Soft mixes the same ones. Both sides take their
 * samples from Sources() and their positions from Place(), and expose a Run() that makes one block
 * of 1024 frames. Each is warmed up with four blocks, checked for finite and non-silent output,
 * and timed by RealTime() before the repeated benchmark is set up. A failed check ends the process
 * through Fail().
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bench.h"
#include "SmeApi.h"
#include "SmeChannel.h"
#include "SmeDspUnit.h"
#include "SmeOutput.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVector.h"
#include "SmeVoice.h"

#if VANDREL_BENCH_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "AlLoopback.h"
#endif

namespace {

// The engine's own output rate: the client mixes at it.
constexpr int RATE = 48000;
constexpr int SOURCE_RATE = 22050;
constexpr int SOURCES = 32;
constexpr int FRAMES = 1024;
constexpr int SOURCE_FRAMES = 22050; // one second, looped

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "mix_3d: %s\n", what);
    std::exit(1);
}

// Mono 16-bit tones, a different pitch each, all looping without a seam.
const std::vector<std::vector<int16_t>>& Sources() {
    static const std::vector<std::vector<int16_t>> sources = [] {
        std::vector<std::vector<int16_t>> all(SOURCES, std::vector<int16_t>(SOURCE_FRAMES));
        // Source s sounds at 110 + 20 * s Hz, so from 110 to 730 Hz. Each is a whole number of
        // cycles in the one-second buffer, which is why the end runs smoothly into the start.
        for (int s = 0; s < SOURCES; ++s)
            for (int i = 0; i < SOURCE_FRAMES; ++i)
                all[s][i] = (int16_t)std::lround(8000 * std::sin(2 * M_PI * (110 + 20 * s) * i / SOURCE_RATE));
        return all;
    }();
    return sources;
}

// Around the listener, 2 to 18 units away.
SmeVector Place(int s) {
    // The angle spreads the sources evenly over a full circle while the distance steps through
    // nine values. Source 8, for example, is a quarter turn round at distance 18, so near (0, 0,
    // 18).
    const double angle = 2 * M_PI * s / SOURCES;
    const float distance = 2.0f + (float)(s % 9) * 2.0f;
    return {(float)std::cos(angle) * distance, 0.0f, (float)std::sin(angle) * distance};
}

// Takes one interleaved stereo block of FRAMES frames. A single NaN or infinity fails it at once,
// and so does a block of nothing but zeros.
bool Heard(const float* block) {
    double energy = 0;
    for (int i = 0; i < FRAMES * 2; ++i) {
        if (!std::isfinite(block[i])) return false;
        energy += (double)block[i] * block[i];
    }
    return energy > 0;
}

// Our engine through its entry points on the non-real-time no-sound output: every update mixes one block of
// 48 kHz stereo float.
struct Ours {
    Ours() {
        if (SmeSystemCreate(&system) != SME_OK) Fail("no system");
        // The output, voice count and block size are chosen before SmeSystemInit, which starts the
        // system with them.
        SmeSystemSetOutput(system, SME_OUTPUT_NOSOUND_NRT);
        SmeSystemSetSoftwareChannels(system, SOURCES);
        SmeSystemSetDspBufferSize(system, FRAMES, 4);
        if (SmeSystemInit(system, SOURCES, 0, nullptr) != SME_OK) Fail("init failed");
        const uint32_t mode =
            SME_MODE_LOOP_NORMAL | SME_MODE_3D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW;
        for (int s = 0; s < SOURCES; ++s) {
            SmeSoundExInfo info = {};
            info.size = sizeof info;
            // The samples are raw, without a header, so this structure has to describe them. The
            // length is in bytes: 22050 samples of two bytes give 44100.
            info.length = SOURCE_FRAMES * 2;
            info.channels = 1;
            info.defaultFrequency = SOURCE_RATE;
            info.format = SME_SOUND_FORMAT_PCM16;
            SmeSound* sound = nullptr;
            if (SmeSystemCreateSound(system, Sources()[s].data(), mode, &info, &sound) != SME_OK) Fail("no sound");
            sounds.push_back(sound);
            uint32_t channel = 0;
            if (SmeSystemPlaySound(system, SME_CHANNEL_FREE, sound, false, &channel) != SME_OK) Fail("no play");
            // Mixing happens only in SmeSystemUpdate on this output, so a position set here is in
            // place before the first block is made.
            const SmeVector at = Place(s);
            SmeChannelSet3dAttributes(channel, &at, nullptr);
        }
    }
    ~Ours() {
        for (SmeSound* sound : sounds)
            SmeSoundRelease(sound);
        SmeSystemRelease(system);
    }
    void Run() { SmeSystemUpdate(system); }
    // The next block as the root made it, kept through the root's history.
    std::vector<float> Block() {
        std::vector<float> block((size_t)FRAMES * 2);
        SmeDspFilter* root = system->soundCardUnit;
        // History has to be on before the update so that the block is captured, and the samples
        // are copied out before it is turned off again.
        if (root->StartHistory(FRAMES) != SME_OK) Fail("no history");
        Run();
        float* history = nullptr;
        int position = 0, length = 0;
        root->GetHistory(&history, &position, &length);
        std::copy(history, history + block.size(), block.begin());
        root->StopHistory();
        return block;
    }
    SmeSystem* system = nullptr;
    std::vector<SmeSound*> sounds;
};

#if VANDREL_BENCH_OPENAL
// OpenAL Soft's loopback device at 48 kHz stereo float, the same sources at the same places, each source on
// the linear resampler.
struct OpenAl {
    // The al member is declared before the vectors, so the loopback device is set up before this
    // body makes its first OpenAL call.
    OpenAl() : al(RATE, FRAMES, 0, Fail) {
        const ALint linear = AlLoopback::FindResampler("Linear");
        if (linear < 0) Fail("OpenAL has no linear resampler");
        buffers.resize(SOURCES);
        sources.resize(SOURCES);
        alGenBuffers(SOURCES, buffers.data());
        alGenSources(SOURCES, sources.data());
        for (int s = 0; s < SOURCES; ++s) {
            alBufferData(buffers[s], AL_FORMAT_MONO16, Sources()[s].data(), SOURCE_FRAMES * 2, SOURCE_RATE);
            alSourcei(sources[s], AL_BUFFER, (ALint)buffers[s]);
            alSourcei(sources[s], AL_LOOPING, AL_TRUE);
            alSourcei(sources[s], AL_SOURCE_RESAMPLER_SOFT, linear);
            const SmeVector at = Place(s);
            alSource3f(sources[s], AL_POSITION, at.x, at.y, at.z);
            alSourcePlay(sources[s]);
        }
        // OpenAL keeps the first error until it is read, so this one check covers the whole set-up
        // above.
        if (alGetError() != AL_NO_ERROR) Fail("OpenAL refused a source");
    }
    ~OpenAl() {
        // OpenAL calls act on the current context, so this one is selected before its objects are
        // deleted. Sources go before buffers, because a buffer still attached to a source cannot
        // be deleted.
        al.MakeCurrent();
        alSourceStopv(SOURCES, sources.data());
        alDeleteSources(SOURCES, sources.data());
        alDeleteBuffers(SOURCES, buffers.data());
    }
    const float* Run() { return al.Run(); }
    AlLoopback al;
    std::vector<ALuint> buffers, sources;
};
#endif

// Seconds of the 32-source mix made per second of work.
template <typename Side> double RealTime(Side& side) {
    // 200 blocks of 1024 frames are about 4.27 seconds of sound at 48 kHz, so a run that takes 0.1
    // seconds gives about 42.7.
    const int blocks = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
        side.Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return blocks * (double)FRAMES / RATE / seconds;
}

} // namespace

BENCH_REGISTER(ThreeDMix) {
    static Ours ours;
    // These blocks are mixed before the check and the timing, so start-up work stays out of both.
    for (int b = 0; b < 4; ++b)
        ours.Run();
    if (!Heard(ours.Block().data())) Fail("our mix gave silence or a non-finite sample");
    BenchNote("mix_3d_32x22k_to_48k_stereo", "x_realtime", RealTime(ours));
#if VANDREL_BENCH_OPENAL
    static OpenAl openAl;
    for (int b = 0; b < 4; ++b)
        openAl.Run();
    if (!Heard(openAl.Run())) Fail("OpenAL gave silence or a non-finite sample");
    BenchNote("mix_3d_32x22k_to_48k_stereo", "x_realtime_openal", RealTime(openAl));
    BenchPair(
        "mix_3d_32x22k_to_48k_stereo", "openal-soft-loopback", (int64_t)FRAMES * 2, "samples", [] { ours.Run(); },
        [] { benchmark::DoNotOptimize(openAl.Run()); });
#else
    // Without OpenAL there is no other side to pair with, so the engine's mix is registered alone.
    benchmark::RegisterBenchmark("mix_3d_32x22k_to_48k_stereo/ours", [](benchmark::State& state) {
        for (auto _ : state)
            ours.Run();
        // Counts 2048 samples for each iteration, both channels included, and kIsRate divides the
        // total by the elapsed time to give samples per second.
        state.counters["samples"] =
            benchmark::Counter((double)FRAMES * 2 * (double)state.iterations(), benchmark::Counter::kIsRate);
    });
#endif
}
