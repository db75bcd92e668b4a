#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "Bench.h"
#include "SmeResample.h"
#include "SmeSoundFormat.h"

namespace {

constexpr int INPUT_FRAMES = 1 << 16;
constexpr int GUARD = 4;
constexpr double IN_RATE = 22050, OUT_RATE = 44100;
// Ours stops where its four-frame look-ahead would leave the input.
constexpr int OUTPUT_FRAMES = 2 * (INPUT_FRAMES - GUARD);
constexpr int64_t HALF_STEP = int64_t(1) << 31;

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

double Signal(double seconds) {
    double v = 0;
    for (const Tone& t : Tones())
        v += t.amplitude * std::sin(2 * std::numbers::pi * t.frequency * seconds + t.phase);
    return v;
}

// The input with guard frames on both sides, as the software sample keeps it.
const std::vector<float>& Input() {
    static std::vector<float> input = [] {
        std::vector<float> in(INPUT_FRAMES + 2 * GUARD);
        for (int i = 0; i < (int)in.size(); ++i)
            in[i] = (float)Signal((i - GUARD) / IN_RATE);
        return in;
    }();
    return input;
}

void RunOurs(SmeResampleKernel kernel, float* out) {
    uint64_t position = 0;
    kernel(out, OUTPUT_FRAMES, Input().data() + GUARD, SME_SOUND_FORMAT_PCMFLOAT, &position, HALF_STEP, 1);
}

double Rmse(const float* out, int frames) {
    double sum = 0;
    for (int i = 0; i < frames; ++i) {
        double e = out[i] - Signal(i / OUT_RATE);
        sum += e * e;
    }
    return std::sqrt(sum / frames);
}

struct SampleRate {
    SRC_STATE* state;
    SampleRate() {
        int error = 0;
        state = src_new(SRC_LINEAR, 1, &error);
    }
    ~SampleRate() { src_delete(state); }
    long Run(float* out) {
        src_reset(state);
        SRC_DATA data = {};
        data.data_in = Input().data() + GUARD;
        data.input_frames = INPUT_FRAMES;
        data.data_out = out;
        data.output_frames = OUTPUT_FRAMES;
        data.src_ratio = OUT_RATE / IN_RATE;
        data.end_of_input = 1;
        src_process(state, &data);
        return data.output_frames_gen;
    }
};

struct Soxr {
    soxr_t state;
    Soxr() {
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_QQ, 0);
        state = soxr_create(IN_RATE, OUT_RATE, 1, nullptr, nullptr, &quality, nullptr);
    }
    ~Soxr() { soxr_delete(state); }
    size_t Run(float* out) {
        soxr_clear(state);
        size_t done = 0, made = 0;
        soxr_process(state, Input().data() + GUARD, INPUT_FRAMES, &done, out, OUTPUT_FRAMES, &made);
        return made;
    }
};

} // namespace

BENCH_REGISTER(Resample) {
    static std::vector<float> ours(OUTPUT_FRAMES), theirs(OUTPUT_FRAMES + 64);
    static SampleRate sampleRate;
    static Soxr soxr;
    if (!sampleRate.state || !soxr.state) {
        std::fprintf(stderr, "resample: a peer did not start\n");
        std::exit(1);
    }

    // Both linear converters must agree; libsamplerate's output lags ours by two frames (it starts from silence).
    RunOurs(SmeResampleLinear, ours.data());
    long made = sampleRate.Run(theirs.data());
    double worst = 0;
    for (long i = 0; i + 2 < std::min<long>(made, OUTPUT_FRAMES); ++i)
        worst = std::max(worst, (double)std::fabs(ours[i] - theirs[i + 2]));
    if (made < OUTPUT_FRAMES / 2 || worst > 1e-5) {
        std::fprintf(stderr, "resample: ours and libsamplerate's linear differ by %g over %ld frames\n", worst, made);
        std::exit(1);
    }

    struct Kernel {
        const char* name;
        SmeResampleKernel run;
        bool againstSoxr;
    };
    static const Kernel kernels[] = {
        {"resample_none", SmeResampleNone, false},
        {"resample_linear", SmeResampleLinear, false},
        {"resample_cubic", SmeResampleCubic, true},
        {"resample_spline", SmeResampleSpline, true},
    };
    for (const Kernel& k : kernels) {
        RunOurs(k.run, ours.data());
        BenchNote(k.name, "rmse", Rmse(ours.data(), OUTPUT_FRAMES));
        auto run = [&k] { RunOurs(k.run, ours.data()), benchmark::DoNotOptimize(ours.data()); };
        if (k.againstSoxr) {
            BenchPair(k.name, "soxr-quick", OUTPUT_FRAMES, "samples", run,
                      [] { benchmark::DoNotOptimize(soxr.Run(theirs.data())); });
        } else {
            BenchPair(k.name, "libsamplerate-linear", OUTPUT_FRAMES, "samples", run,
                      [] { benchmark::DoNotOptimize(sampleRate.Run(theirs.data())); });
        }
    }
}
