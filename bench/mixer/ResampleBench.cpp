// Our four resamplers against OpenAL Soft's own on one source through its loopback device: a stereo float source
// at 22.05 kHz played at 44.1 kHz into a stereo float bus. OpenAL Soft's source plays with direct channels (each
// source channel straight into its output channel at gain 1), so its job is resample, add into the cleared bus
// and write the bus out; ours does the same with the engine's pieces: a block resampled into a scratch block, then
// added into the cleared bus through a connection whose levels are 1, as a playing stereo voice is mixed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Bench.h"
#include "SmeDspConnection.h"
#include "SmeDspConnectionPool.h"
#include "SmeDspUnit.h"
#include "SmeResample.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"

#if VANDREL_BENCH_OPENAL
#include "AlLoopback.h"
#endif

namespace {

constexpr int INPUT_FRAMES = 1 << 16;
constexpr int GUARD = 4;
constexpr int BLOCK = 1024;
constexpr int IN_RATE = 22050, OUT_RATE = 44100;
// Ours stops where its look-ahead would leave the input.
constexpr int OUTPUT_FRAMES = 2 * (INPUT_FRAMES - GUARD);
constexpr int64_t HALF_STEP = int64_t(1) << 31;
// OpenAL Soft starts from silence before the first frame, so its first and last frames are not compared.
constexpr int EDGE = 32;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "resample: %s\n", what);
    std::exit(1);
}

struct Tone {
    double frequency, amplitude, phase;
};

// A seeded mix of tones below 8 kHz, so every kernel has something to interpolate.
const std::vector<Tone>& Tones() {
    static std::vector<Tone> tones = [] {
        std::mt19937 random(59);
        std::uniform_real_distribution<double> frequency(50, 8000), amplitude(0.02, 0.1), phase(0, 6.28);
        std::vector<Tone> t(8);
        for (Tone& tone : t)
            tone = {frequency(random), amplitude(random), phase(random)};
        return t;
    }();
    return tones;
}

// Channel 1 is channel 0 a seventh of a second later.
double Signal(double seconds, int channel) {
    double v = 0;
    for (const Tone& t : Tones())
        v += t.amplitude * std::sin(2 * std::numbers::pi * t.frequency * (seconds + channel / 7.0) + t.phase);
    return v;
}

// Interleaved stereo with guard frames on both sides, as the software sample keeps it.
const std::vector<float>& Input() {
    static std::vector<float> input = [] {
        std::vector<float> in((size_t)(INPUT_FRAMES + 2 * GUARD) * 2);
        for (int i = 0; i < INPUT_FRAMES + 2 * GUARD; ++i)
            for (int c = 0; c < 2; ++c)
                in[2 * i + c] = (float)Signal((double)(i - GUARD) / IN_RATE, c);
        return in;
    }();
    return input;
}

// Against the tones themselves, away from the edges.
double Rmse(const float* out) {
    double sum = 0;
    for (int i = EDGE; i < OUTPUT_FRAMES - EDGE; ++i)
        for (int c = 0; c < 2; ++c) {
            const double e = out[2 * i + c] - Signal((double)i / OUT_RATE, c);
            sum += e * e;
        }
    return std::sqrt(sum / (2.0 * (OUTPUT_FRAMES - 2 * EDGE)));
}

// The resampled source added into the bus through a connection of levels 1, block by block.
struct Ours {
    Ours() : scratch((size_t)BLOCK * 2), bus((size_t)OUTPUT_FRAMES * 2) {
        if (pool.Init(&system, 1, 2, 2) != SME_OK || pool.Alloc(&connection, false) != SME_OK) Fail("no connection");
        input.system = &system;
        connection->Reset();
        connection->input = &input;
        std::vector<float> levels(SME_DSP_MAX_ROWS * 2);
        levels[0] = levels[3] = 1.0f;
        connection->SetLevels(levels.data(), 2);
        connection->EndRamp();
    }
    ~Ours() { pool.Close(); }
    const float* Run(SmeResampleKernel kernel) {
        uint64_t position = 0;
        for (int done = 0; done < OUTPUT_FRAMES; done += BLOCK) {
            const int frames = std::min(BLOCK, OUTPUT_FRAMES - done);
            float* out = bus.data() + (size_t)done * 2;
            std::memset(out, 0, sizeof(float) * frames * 2);
            kernel(scratch.data(), frames, Input().data() + GUARD * 2, SME_SOUND_FORMAT_PCMFLOAT, &position, HALF_STEP,
                   2);
            connection->Mix(out, scratch.data(), 2, 2, frames);
        }
        return bus.data();
    }
    std::vector<float> scratch, bus;
    SmeSystem system;
    SmeDspConnectionPool pool;
    SmeDspUnit input;
    SmeDspConnection* connection = nullptr;
};

#if VANDREL_BENCH_OPENAL
// OpenAL Soft's loopback device at 44.1 kHz stereo float with the source at its first frame for every run.
struct OpenAl {
    OpenAl() : al(OUT_RATE, OUTPUT_FRAMES, 0, Fail) {
        nameOf = (LPALGETSTRINGISOFT)alGetProcAddress("alGetStringiSOFT");
        if (!nameOf) Fail("OpenAL has no AL_SOFT_source_resampler");
        alGenBuffers(1, &buffer);
        alGenSources(1, &source);
        alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, Input().data() + GUARD * 2,
                     (ALsizei)(sizeof(float) * INPUT_FRAMES * 2), IN_RATE);
        alSourcei(source, AL_BUFFER, (ALint)buffer);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        if (alGetError() != AL_NO_ERROR) Fail("OpenAL refused the source");
    }
    ~OpenAl() {
        al.MakeCurrent();
        alSourceStop(source);
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    ALint Find(const char* part) const {
        al.MakeCurrent();
        return AlLoopback::FindResampler(part);
    }
    std::string Name(ALint resampler) const { return nameOf(AL_RESAMPLER_NAME_SOFT, resampler); }
    const float* Run(ALint resampler) {
        // The other benchmarks' devices make their own contexts current.
        al.MakeCurrent();
        alSourceRewind(source);
        alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, resampler);
        alSourcePlay(source);
        return al.Run();
    }
    AlLoopback al;
    LPALGETSTRINGISOFT nameOf = nullptr;
    ALuint buffer = 0, source = 0;
};
#endif

double Worst(const float* a, const float* b) {
    double worst = 0;
    for (int i = 2 * EDGE; i < 2 * (OUTPUT_FRAMES - EDGE); ++i)
        worst = std::max(worst, (double)std::fabs(a[i] - b[i]));
    return worst;
}

} // namespace

BENCH_REGISTER(Resample) {
    static Ours ours;
    struct Kernel {
        const char* name;
        SmeResampleKernel run;
        const char* peer; // part of the OpenAL Soft resampler's name
        // Largest difference from the peer, or below 0 when the peer is another filter (a `limit:` pair).
        double tolerance;
    };
    // Nearest, linear and cubic (Catmull-Rom) are the same formulas as ours. OpenAL Soft has no six-point
    // polynomial: its cheapest band-limited resampler (a 12-point windowed sinc when upsampling) does more per
    // sample and is a different filter, so the spline's pair is a limit, checked only for a close, finite result.
    static const Kernel kernels[] = {
        {"resample_none", SmeResampleNone, "Nearest", 0},
        {"resample_linear", SmeResampleLinear, "Linear", 1e-6},
        {"resample_cubic", SmeResampleCubic, "Cubic", 1e-6},
        {"resample_spline", SmeResampleSpline, "11th order Sinc", -1},
    };
#if VANDREL_BENCH_OPENAL
    static OpenAl openAl;
#endif
    for (const Kernel& k : kernels) {
        const double rmse = Rmse(ours.Run(k.run));
        BenchNote(k.name, "rmse", rmse);
        auto run = [&k] { benchmark::DoNotOptimize(ours.Run(k.run)); };
#if VANDREL_BENCH_OPENAL
        const ALint resampler = openAl.Find(k.peer);
        if (resampler < 0) Fail("OpenAL lacks a resampler");
        std::printf("NOTE %s openal-soft resampler \"%s\"\n", k.name, openAl.Name(resampler).c_str());
        const float* theirs = openAl.Run(resampler);
        const double theirRmse = Rmse(theirs);
        BenchNote(k.name, "rmse_openal", theirRmse);
        if (k.tolerance >= 0) {
            const double worst = Worst(ours.bus.data(), theirs);
            if (worst > k.tolerance) {
                std::fprintf(stderr, "resample: %s and OpenAL Soft's differ by %g\n", k.name, worst);
                std::exit(1);
            }
        } else if (!(theirRmse < 2 * rmse + 1e-4)) {
            std::fprintf(stderr, "resample: OpenAL Soft's %s is off the tones (rmse %g)\n", k.peer, theirRmse);
            std::exit(1);
        }
        auto peer = [resampler] { benchmark::DoNotOptimize(openAl.Run(resampler)); };
        if (k.tolerance >= 0)
            BenchPair(k.name, "openal-soft-loopback", (int64_t)OUTPUT_FRAMES * 2, "samples", run, peer);
        else
            BenchLimit(k.name, "openal-soft-sinc12", (int64_t)OUTPUT_FRAMES * 2, "samples", run, peer);
#else
        BenchOurs(
            k.name, [] { return (int64_t)OUTPUT_FRAMES * 2; }, "samples", run);
#endif
    }
}
