/*
 * Times the engine's 8192-point spectrum against FFTW's real transform of the same samples. Both
 * sides read one seeded stereo ring, built on first use and then shared. Before timing, each side
 * runs once, and the process ends if a compared bin differs by more than 1e-4, so speeds are
 * reported only for matching results. The paired lambdas then repeat the same two calls into the
 * same static buffers.
 */
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "Bench.h"
#include "SmeSpectrum.h"

namespace {

constexpr int POINTS = 8192;
constexpr int RING = 16384;

// A stereo history ring of seeded tones and noise, as a voice's head unit keeps it.
const std::vector<float>& Ring() {
    static std::vector<float> ring = [] {
        std::mt19937 random(71);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        std::vector<float> r(2 * RING);
        for (int i = 0; i < RING; ++i) {
            const double t = i / 48000.0;
            r[2 * i] = (float)(0.3 * std::sin(2 * std::numbers::pi * 440 * t)) + noise(random);
            r[2 * i + 1] = (float)(0.2 * std::sin(2 * std::numbers::pi * 3000 * t)) + noise(random);
        }
        return r;
    }();
    return ring;
}

// FFTW's real transform of the same block, Hann-windowed, to the same clipped magnitudes.
struct Fftw {
    Fftw() {
        in = fftwf_alloc_real(POINTS);
        out = fftwf_alloc_complex(POINTS / 2 + 1);
        // The plan is bound to these two arrays, and FFTW_MEASURE overwrites them while planning,
        // so they are allocated first and the input is filled only in Run.
        plan = fftwf_plan_dft_r2c_1d(POINTS, in, out, FFTW_MEASURE);
        // FFTW leaves its output unnormalised, so the division by POINTS is folded into the
        // window.
        for (int i = 0; i < POINTS; ++i)
            window[i] = (float)(0.5 * (1 - std::cos(2 * std::numbers::pi * i / POINTS))) / POINTS;
    }
    ~Fftw() {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    void Run(int writePosition, float* values) {
        const std::vector<float>& ring = Ring();
        // The block is the 8192 left-channel frames ending just before writePosition; adding RING
        // keeps the remainder from going negative. For 5000 it starts at 13192, takes 3192 frames
        // to the ring's end, then 5000 from frame 0.
        int at = (writePosition - POINTS + RING) % RING;
        for (int i = 0; i < POINTS; ++i) {
            in[i] = ring[2 * at] * window[i];
            if (++at == RING) at = 0;
        }
        fftwf_execute(plan);
        // Writes entries 0 to 4094, so the last of the caller's 4096 keeps its initial zero.
        for (int i = 0; i < POINTS / 2 - 1; ++i)
            values[i] = std::min(2.5f * std::sqrt(out[i][0] * out[i][0] + out[i][1] * out[i][1]), 1.0f);
    }
    float* in;
    fftwf_complex* out;
    fftwf_plan plan;
    float window[POINTS];
};

} // namespace

BENCH_REGISTER(Spectrum) {
    // Static, so that the lambdas below can use them without a capture.
    static Fftw fftw;
    static std::vector<float> ours(POINTS / 2), theirs(POINTS / 2);
    constexpr int writePosition = 5000; // the block wraps at the ring's end
    SmeSpectrumCompute(Ring().data(), RING, 2, 0, writePosition, POINTS / 2, SME_SPECTRUM_WINDOW_HANNING, ours.data());
    fftw.Run(writePosition, theirs.data());
    double worst = 0;
    for (int i = 1; i < POINTS / 2 - 1; ++i)
        worst = std::max(worst, (double)std::fabs(ours[i] - theirs[i]));
    if (worst > 1e-4) {
        std::fprintf(stderr, "spectrum: ours and FFTW's differ by %g\n", worst);
        std::exit(1);
    }
    BenchPair(
        "spectrum8192", "fftw", POINTS, "samples",
        [] {
            SmeSpectrumCompute(Ring().data(), RING, 2, 0, writePosition, POINTS / 2, SME_SPECTRUM_WINDOW_HANNING,
                               ours.data());
            benchmark::DoNotOptimize(ours.data());
        },
        [] {
            fftw.Run(writePosition, theirs.data());
            benchmark::DoNotOptimize(theirs.data());
        });
}
