/*
 * Times two stereo reverbs on the same looped noise at 48 kHz: the engine's SFX reverb unit and,
 * where OpenAL is built in, OpenAL Soft's EAX reverb. Each side is wrapped in a struct whose Run
 * produces the next block of 1024 frames, so one timing template and the same audibility check
 * serve both. Reverb tails and input positions carry over from one Run to the next, so blocks
 * depend on the calls before them. Registration warms each side up, checks a block, notes its
 * speed against real time and then registers the timed runs.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Bench.h"
#include "SmeDspUnit.h"
#include "SmeEffect.h"
#include "SmePluginRegistry.h"
#include "SmeSystem.h"

#if VANDREL_BENCH_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "AlLoopback.h"
#include <AL/efx.h>
#endif

namespace {

constexpr int RATE = 48000;
constexpr int FRAMES = 1024;
// 16 blocks of 1024 frames last about 0.34 s before the input repeats.
constexpr int BLOCKS = 16; // distinct input blocks, played in turn

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "sfx_reverb: %s\n", what);
    std::exit(1);
}

// Stereo noise, the same for both sides.
const std::vector<float>& Input() {
    // Built on first use and kept, so generating the noise is not timed once a side has been
    // constructed or run.
    static const std::vector<float> input = [] {
        std::mt19937 random(69);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        std::vector<float> v((size_t)BLOCKS * FRAMES * 2);
        for (float& x : v)
            x = sample(random);
        return v;
    }();
    return input;
}

// The finite test is needed beside the energy: an infinite sample would make the energy infinite,
// which is still above 0 and would pass as sound.
bool Heard(const float* block) {
    double energy = 0;
    for (int i = 0; i < FRAMES * 2; ++i) {
        if (!std::isfinite(block[i])) return false;
        energy += (double)block[i] * block[i];
    }
    return energy > 0;
}

// The "SFX Reverb" unit of a system at 48 kHz stereo, in a room with both of its paths loud.
struct Ours {
    Ours() : output((size_t)FRAMES * 2) {
        // The format is set before the unit is created from this system.
        system.outputRate = RATE;
        system.outputChannels = 2;
        SmePluginRegistry* registry = nullptr;
        if (system.GetPluginRegistry(&registry) != SME_OK) Fail("no plug-in registry");
        if (registry->CreateDsp(SmeSfxReverbEffectDescription(), &unit) != SME_OK) Fail("no SFX reverb unit");
        // Each row is a parameter index and its value; the index is stored as a float to share the
        // array and cast back below. Indices not listed are left as the unit has them.
        const float room[][2] = {{1, -1000}, {2, -100}, {4, 1.49f}, {5, 0.83f}, {6, -2602}, {8, 200}};
        for (const auto& p : room)
            unit->SetParameter((int)p[0], p[1]);
    }
    // Runs before the members are destroyed, so the system still exists when the unit is released.
    ~Ours() { unit->Release(true); }
    const float* Run() {
        const float* in = Input().data() + (size_t)block * FRAMES * 2;
        block = (block + 1) % BLOCKS;
        // The unit's read callback is called directly, without a mixer graph around it. It takes a
        // mutable input pointer, hence the cast; the noise is shared by all runs and by the other
        // side.
        unit->record.read(&unit->context, const_cast<float*>(in), output.data(), FRAMES, 2, 2);
        return output.data();
    }
    SmeSystem system;
    SmeDspUnit* unit = nullptr;
    std::vector<float> output;
    int block = 0;
};

#if VANDREL_BENCH_OPENAL
// OpenAL Soft's EAX reverb on its loopback device: one looping stereo source of the same input, sent to an
// auxiliary slot, rendered a block at a time.
struct OpenAl {
    // The loopback is built first and makes its context current, which the calls below rely on. It
    // is asked for one auxiliary send, the one used for the slot.
    OpenAl() : al(RATE, FRAMES, 1, Fail) {
        auto genEffects = (LPALGENEFFECTS)alGetProcAddress("alGenEffects");
        auto effecti = (LPALEFFECTI)alGetProcAddress("alEffecti");
        auto genSlots = (LPALGENAUXILIARYEFFECTSLOTS)alGetProcAddress("alGenAuxiliaryEffectSlots");
        auto sloti = (LPALAUXILIARYEFFECTSLOTI)alGetProcAddress("alAuxiliaryEffectSloti");
        if (!genEffects || !effecti || !genSlots || !sloti) Fail("OpenAL has no effects extension");
        genEffects(1, &effect);
        // The type is set before the effect goes into the slot, because a slot takes the effect's
        // state at that moment and does not follow later changes.
        effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        genSlots(1, &slot);
        sloti(slot, AL_EFFECTSLOT_EFFECT, (ALint)effect);
        alGenBuffers(1, &buffer);
        // All 16 blocks form one buffer, so the looping source repeats after the same 16384 frames
        // as the other side.
        alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, Input().data(), (ALsizei)(Input().size() * sizeof(float)), RATE);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, (ALint)buffer);
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, (ALint)slot, 0, AL_FILTER_NULL);
        alSourcePlay(source);
        // OpenAL keeps the first error until it is read, so this one check covers the calls above.
        if (alGetError() != AL_NO_ERROR) Fail("OpenAL refused the source or its send");
    }
    ~OpenAl() {
        // Another benchmark's context may be current by now. The source goes before the buffer,
        // since a buffer still attached to a source cannot be deleted.
        al.MakeCurrent();
        alSourceStop(source);
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    // Rendering names the device, not the current context, so no switch is needed, and the looping
    // source needs no restart.
    const float* Run() { return al.Run(); }
    AlLoopback al;
    ALuint effect = 0, slot = 0, buffer = 0, source = 0;
};
#endif

// Seconds of stereo sound reverberated per second of work.
template <typename Side> double RealTime(Side& side) {
    const int blocks = 400;
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
        benchmark::DoNotOptimize(side.Run());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 400 blocks are 409600 / 48000 = 8.53 s of sound; done in 0.1 s, they give about 85.
    return blocks * (double)FRAMES / RATE / seconds;
}

} // namespace

BENCH_REGISTER(SfxReverb) {
    static Ours ours;
    // Two different reverbs: each is only checked to answer the same input with a finite, audible block.
    for (int b = 0; b < 8; ++b)
        ours.Run();
    // The eight blocks before this one, about 170 ms, give delayed sound time to reach the output.
    if (!Heard(ours.Run())) Fail("our reverb gave silence or a non-finite sample");
    BenchNote("sfx_reverb_stereo_48k", "x_realtime", RealTime(ours));
#if VANDREL_BENCH_OPENAL
    static OpenAl openAl;
    for (int b = 0; b < 8; ++b)
        openAl.Run();
    if (!Heard(openAl.Run())) Fail("OpenAL gave silence or a non-finite sample");
    BenchNote("sfx_reverb_stereo_48k", "x_realtime_openal", RealTime(openAl));
    BenchPair(
        "sfx_reverb_stereo_48k", "openal-soft-eaxreverb", (int64_t)FRAMES * 2, "samples",
        [] { benchmark::DoNotOptimize(ours.Run()); }, [] { benchmark::DoNotOptimize(openAl.Run()); });
#else
    // Without a peer the unit is timed alone under the same name.
    benchmark::RegisterBenchmark("sfx_reverb_stereo_48k/ours", [](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(ours.Run());
        // The counter is given the total over all iterations, 2048 samples each, and kIsRate
        // divides it by the elapsed time.
        state.counters["samples"] =
            benchmark::Counter((double)FRAMES * 2 * (double)state.iterations(), benchmark::Counter::kIsRate);
    });
#endif
}
