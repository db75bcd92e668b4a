#include <cmath>

#include "SmeSpectrum.h"

namespace {

constexpr int TABLE_TURN = 32768;
constexpr int QUARTER = TABLE_TURN / 4;

struct Complex {
    float re, im;
};

struct SmeSpectrumFft {
    SmeSpectrumFft() {
        const float step = 0.0001917476f; // 2π / 32768
        for (int i = 0; i <= QUARTER; ++i)
            table[i] = std::cos((float)i * step);
    }
    // cos(x turns) from the quarter wave. The entry at a quarter turn closes the table, so that angles just past
    // a quarter or before a full turn read their own entry rather than the neighbour's.
    float Cos(float turns) const {
        int k = (int)(turns * TABLE_TURN);
        k = (k < 0 ? -k : k) % TABLE_TURN;
        switch (k / QUARTER) {
        case 0: return table[k];
        case 1: return -table[2 * QUARTER - k];
        case 2: return -table[k - 2 * QUARTER];
        default: return table[TABLE_TURN - k];
        }
    }
    float Sin(float turns) const { return Cos(turns - 0.25f); }

    float table[QUARTER + 1];
    Complex work[SME_SPECTRUM_MAX_POINTS];
};

SmeSpectrumFft& Fft() {
    static SmeSpectrumFft fft;
    return fft;
}

int Reverse(int value, int bits) {
    int reversed = 0;
    for (int i = 0; i < bits; ++i)
        reversed |= ((value >> i) & 1) << (bits - 1 - i);
    return reversed;
}

float Weight(const SmeSpectrumFft& fft, int window, float t) {
    switch (window) {
    case SME_SPECTRUM_WINDOW_TRIANGLE: return 1.0f - std::fabs(2.0f * t - 1.0f);
    case SME_SPECTRUM_WINDOW_HAMMING: return 0.54f - 0.46f * fft.Cos(t);
    case SME_SPECTRUM_WINDOW_HANNING: return 0.5f * (1.0f - fft.Cos(t));
    case SME_SPECTRUM_WINDOW_BLACKMAN: return 0.42f - 0.5f * fft.Cos(t) + 0.08f * fft.Cos(2.0f * t);
    case SME_SPECTRUM_WINDOW_BLACKMAN_HARRIS:
        return 0.35875f - 0.48829f * fft.Cos(t) + 0.14128f * fft.Cos(2.0f * t) - 0.01168f * fft.Cos(3.0f * t);
    default: return 1.0f;
    }
}

} // namespace

SmeResult SmeSpectrumCompute(const float* ring, int ringLength, int stride, int channel, int writePosition, int count,
                             int window, float* out) {
    const int points = 2 * count;
    int bits = 0;
    while ((1 << bits) < points)
        ++bits;
    if (count <= 0 || points < 128 || points > SME_SPECTRUM_MAX_POINTS || (1 << bits) != points)
        return SME_ERR_INVALID_PARAM;
    if (!ring || !out || ringLength < points || channel < 0 || channel >= stride) return SME_ERR_INVALID_PARAM;
    SmeSpectrumFft& fft = Fft();
    Complex* work = fft.work;
    int at = writePosition - points;
    if (at < 0) at += ringLength;
    for (int i = 0; i < points; ++i) {
        const float t = (float)i / (float)points;
        work[i] = {ring[(size_t)at * stride + channel] * Weight(fft, window, t) / (float)points, 1e-8f};
        if (++at >= ringLength) at = 0;
    }
    for (int stage = 0; stage < bits; ++stage) {
        const int half = points >> (stage + 1);
        for (int group = 0; group < (1 << stage); ++group) {
            const float turns = (float)Reverse(2 * group, bits) / (float)points;
            const float c = fft.Cos(turns), s = fft.Sin(turns);
            Complex* first = work + 2 * half * group;
            for (int p = 0; p < half; ++p) {
                Complex& a = first[p];
                Complex& b = first[p + half];
                const float r = c * b.re + s * b.im;
                const float u = -s * b.re + c * b.im;
                b = {a.re - r, a.im - u};
                a = {a.re + r, a.im + u};
            }
        }
    }
    for (int i = 0; i < count - 1; ++i) {
        const Complex& bin = work[Reverse(i, bits)];
        const float magnitude = std::sqrt(bin.re * bin.re + bin.im * bin.im);
        out[i] = magnitude * 2.5f < 1.0f ? magnitude * 2.5f : 1.0f;
    }
    return SME_OK;
}
