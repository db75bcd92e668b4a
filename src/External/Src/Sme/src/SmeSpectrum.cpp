#include <cmath>
#include <xmmintrin.h>

#include "SmeSpectrum.h"

// The real input of N points is transformed as N/2 complex points (even samples real, odd imaginary) by a
// self-sorting radix-4 transform on separate real and imaginary arrays, then split into the N-point spectrum.
// Twiddles and weights are the cosine table's values, read once for the point count and window in use.

namespace {

constexpr int TABLE_TURN = 32768;
constexpr int QUARTER = TABLE_TURN / 4;
constexpr int MAX_HALF = SME_SPECTRUM_MAX_POINTS / 2;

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
    // For `twiddlePoints` points: cos and sin of j × p / (N/2) turns for j = 1..3 and p below N/8, and of k / N
    // turns for k up to N/4 (the split).
    int twiddlePoints = 0;
    alignas(16) float twiddle[6][MAX_HALF / 4];
    alignas(16) float splitCos[MAX_HALF / 2 + 1];
    alignas(16) float splitSin[MAX_HALF / 2 + 1];
    // For `weightPoints` and `weightWindow`: the window over N of the even and of the odd points.
    int weightPoints = 0;
    int weightWindow = 0;
    alignas(16) float weightEven[MAX_HALF];
    alignas(16) float weightOdd[MAX_HALF];
    // Two buffers of N/2 complex points, each real parts then imaginary parts.
    alignas(16) float work[2 * SME_SPECTRUM_MAX_POINTS];
};

SmeSpectrumFft& Fft() {
    static SmeSpectrumFft fft;
    return fft;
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

void MakeWeights(SmeSpectrumFft& fft, int points, int window) {
    if (fft.weightPoints == points && fft.weightWindow == window) return;
    // x × w / N equals x × (w / N): N is a power of two.
    for (int n = 0; n < points / 2; ++n) {
        fft.weightEven[n] = Weight(fft, window, (float)(2 * n) / (float)points) / (float)points;
        fft.weightOdd[n] = Weight(fft, window, (float)(2 * n + 1) / (float)points) / (float)points;
    }
    fft.weightPoints = points;
    fft.weightWindow = window;
}

void MakeTwiddles(SmeSpectrumFft& fft, int points) {
    if (fft.twiddlePoints == points) return;
    const int half = points / 2;
    for (int j = 1; j <= 3; ++j) {
        for (int p = 0; p < half / 4; ++p) {
            const float turns = (float)(j * p) / (float)half;
            fft.twiddle[2 * j - 2][p] = fft.Cos(turns);
            fft.twiddle[2 * j - 1][p] = fft.Sin(turns);
        }
    }
    for (int k = 0; k <= half / 2; ++k) {
        fft.splitCos[k] = fft.Cos((float)k / (float)points);
        fft.splitSin[k] = fft.Sin((float)k / (float)points);
    }
    fft.twiddlePoints = points;
}

// Weighted pairs n..end − 1 of points from `sample` on; answers where the next pair would start.
const float* Gather(const SmeSpectrumFft& fft, const float* sample, int stride, int n, int end, float* xr, float* xi) {
    for (; n + 4 <= end; n += 4, sample += 8 * stride) {
        const __m128 even = _mm_setr_ps(sample[0], sample[2 * stride], sample[4 * stride], sample[6 * stride]);
        const __m128 odd = _mm_setr_ps(sample[stride], sample[3 * stride], sample[5 * stride], sample[7 * stride]);
        _mm_storeu_ps(xr + n, _mm_mul_ps(even, _mm_loadu_ps(fft.weightEven + n)));
        _mm_storeu_ps(xi + n, _mm_mul_ps(odd, _mm_loadu_ps(fft.weightOdd + n)));
    }
    for (; n < end; ++n, sample += 2 * stride) {
        xr[n] = sample[0] * fft.weightEven[n];
        xi[n] = sample[stride] * fft.weightOdd[n];
    }
    return sample;
}

struct Vec {
    __m128 re, im;
};

Vec Load(const float* re, const float* im) {
    return {_mm_load_ps(re), _mm_load_ps(im)};
}

void Store(float* re, float* im, Vec v) {
    _mm_store_ps(re, v.re);
    _mm_store_ps(im, v.im);
}

// v × (c − i s): a turn of c = cos θ, s = sin θ backwards.
Vec Turn(Vec v, __m128 c, __m128 s) {
    return {_mm_add_ps(_mm_mul_ps(c, v.re), _mm_mul_ps(s, v.im)), _mm_sub_ps(_mm_mul_ps(c, v.im), _mm_mul_ps(s, v.re))};
}

// A radix-4 butterfly: a + b + c + d, a − i b − c + i d, a − b + c − d, a + i b − c − i d, the last three then
// turned by their twiddles.
struct Butterfly {
    Butterfly(Vec a, Vec b, Vec c, Vec d) {
        const __m128 apcRe = _mm_add_ps(a.re, c.re), apcIm = _mm_add_ps(a.im, c.im);
        const __m128 amcRe = _mm_sub_ps(a.re, c.re), amcIm = _mm_sub_ps(a.im, c.im);
        const __m128 bpdRe = _mm_add_ps(b.re, d.re), bpdIm = _mm_add_ps(b.im, d.im);
        const __m128 bmdRe = _mm_sub_ps(b.re, d.re), bmdIm = _mm_sub_ps(b.im, d.im);
        y0 = {_mm_add_ps(apcRe, bpdRe), _mm_add_ps(apcIm, bpdIm)};
        y1 = {_mm_add_ps(amcRe, bmdIm), _mm_sub_ps(amcIm, bmdRe)};
        y2 = {_mm_sub_ps(apcRe, bpdRe), _mm_sub_ps(apcIm, bpdIm)};
        y3 = {_mm_sub_ps(amcRe, bmdIm), _mm_add_ps(amcIm, bmdRe)};
    }
    void Twiddle(const __m128* w) {
        y1 = Turn(y1, w[0], w[1]);
        y2 = Turn(y2, w[2], w[3]);
        y3 = Turn(y3, w[4], w[5]);
    }
    Vec y0, y1, y2, y3;
};

// The first radix-4 pass over all `half` points: four butterflies side by side, whose outputs land in groups of
// four consecutive points.
void FirstPass(const SmeSpectrumFft& fft, const float* xr, const float* xi, float* yr, float* yi, int half) {
    const int m = half / 4;
    for (int p = 0; p < m; p += 4) {
        const __m128 w[6] = {_mm_load_ps(fft.twiddle[0] + p), _mm_load_ps(fft.twiddle[1] + p),
                             _mm_load_ps(fft.twiddle[2] + p), _mm_load_ps(fft.twiddle[3] + p),
                             _mm_load_ps(fft.twiddle[4] + p), _mm_load_ps(fft.twiddle[5] + p)};
        Butterfly y(Load(xr + p, xi + p), Load(xr + p + m, xi + p + m), Load(xr + p + 2 * m, xi + p + 2 * m),
                    Load(xr + p + 3 * m, xi + p + 3 * m));
        y.Twiddle(w);
        _MM_TRANSPOSE4_PS(y.y0.re, y.y1.re, y.y2.re, y.y3.re);
        _MM_TRANSPOSE4_PS(y.y0.im, y.y1.im, y.y2.im, y.y3.im);
        float* r = yr + 4 * p;
        float* i = yi + 4 * p;
        Store(r, i, y.y0);
        Store(r + 4, i + 4, y.y1);
        Store(r + 8, i + 8, y.y2);
        Store(r + 12, i + 12, y.y3);
    }
}

// Butterfly p of a later pass: its four inputs m × s apart, its outputs s apart, s of them side by side.
template <bool TWIDDLED>
void Group(const float* xr, const float* xi, float* yr, float* yi, int m, int s, int p, const __m128* w) {
    const float* ar = xr + s * p;
    const float* ai = xi + s * p;
    float* r = yr + 4 * s * p;
    float* i = yi + 4 * s * p;
    for (int q = 0; q < s; q += 4) {
        Butterfly y(Load(ar + q, ai + q), Load(ar + s * m + q, ai + s * m + q),
                    Load(ar + 2 * s * m + q, ai + 2 * s * m + q), Load(ar + 3 * s * m + q, ai + 3 * s * m + q));
        if (TWIDDLED) y.Twiddle(w);
        Store(r + q, i + q, y.y0);
        Store(r + s + q, i + s + q, y.y1);
        Store(r + 2 * s + q, i + 2 * s + q, y.y2);
        Store(r + 3 * s + q, i + 3 * s + q, y.y3);
    }
}

// A later radix-4 pass: sub-transforms of n points, s of them interleaved; twiddle p of n points is entry
// p × half / n of the first pass's, and the first is 1.
void Pass(const SmeSpectrumFft& fft, const float* xr, const float* xi, float* yr, float* yi, int half, int n) {
    const int m = n / 4, s = half / n;
    Group<false>(xr, xi, yr, yi, m, s, 0, nullptr);
    for (int p = 1; p < m; ++p) {
        const int t = p * s;
        const __m128 w[6] = {_mm_set1_ps(fft.twiddle[0][t]), _mm_set1_ps(fft.twiddle[1][t]),
                             _mm_set1_ps(fft.twiddle[2][t]), _mm_set1_ps(fft.twiddle[3][t]),
                             _mm_set1_ps(fft.twiddle[4][t]), _mm_set1_ps(fft.twiddle[5][t])};
        Group<true>(xr, xi, yr, yi, m, s, p, w);
    }
}

// The last pass when half is twice a power of four: sums and differences of the two halves.
void Radix2Pass(const float* xr, const float* xi, float* yr, float* yi, int half) {
    const int s = half / 2;
    for (int q = 0; q < s; q += 4) {
        const Vec a = Load(xr + q, xi + q), b = Load(xr + s + q, xi + s + q);
        Store(yr + q, yi + q, {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)});
        Store(yr + s + q, yi + s + q, {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)});
    }
}

__m128 Reversed(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

__m128 Value(__m128 re, __m128 im) {
    const __m128 magnitude = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
    return _mm_min_ps(_mm_mul_ps(magnitude, _mm_set1_ps(2.5f)), _mm_set1_ps(1.0f));
}

// Bins k..k+3 and half−k−3..half−k of the N-point spectrum from the half-size transform Z:
// X[k] = E + W^k O and X[half−k] = conj(E − W^k O), with E = (Z[k] + conj Z[half−k]) / 2,
// O = −i (Z[k] − conj Z[half−k]) / 2.
void Split(const SmeSpectrumFft& fft, const float* zr, const float* zi, int half, int k, __m128* low, __m128* high) {
    const __m128 ar = _mm_loadu_ps(zr + k), ai = _mm_loadu_ps(zi + k);
    const __m128 br = Reversed(_mm_loadu_ps(zr + half - k - 3)), bi = Reversed(_mm_loadu_ps(zi + half - k - 3));
    const __m128 h = _mm_set1_ps(0.5f);
    const Vec e = {_mm_mul_ps(h, _mm_add_ps(ar, br)), _mm_mul_ps(h, _mm_sub_ps(ai, bi))};
    const Vec o = {_mm_mul_ps(h, _mm_add_ps(ai, bi)), _mm_mul_ps(h, _mm_sub_ps(br, ar))};
    const Vec t = Turn(o, _mm_loadu_ps(fft.splitCos + k), _mm_loadu_ps(fft.splitSin + k));
    *low = Value(_mm_add_ps(e.re, t.re), _mm_add_ps(e.im, t.im));
    *high = Reversed(Value(_mm_sub_ps(e.re, t.re), _mm_sub_ps(e.im, t.im)));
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
    MakeWeights(fft, points, window);
    MakeTwiddles(fft, points);
    const int half = count;
    float* xr = fft.work;
    float* xi = xr + half;
    float* yr = xi + half;
    float* yi = yr + half;

    // Even points to the real parts, odd ones to the imaginary parts; the block may wrap at the ring's end.
    int at = writePosition - points;
    if (at < 0) at += ringLength;
    const int before = ringLength - at < points ? ringLength - at : points;
    const float* sample = Gather(fft, ring + (size_t)at * stride + channel, stride, 0, before / 2, xr, xi);
    int n = before / 2;
    if (before < points) {
        if (before & 1) {
            xr[n] = sample[0] * fft.weightEven[n];
            xi[n] = ring[channel] * fft.weightOdd[n];
            ++n;
        }
        Gather(fft, ring + (size_t)(before & 1) * stride + channel, stride, n, half, xr, xi);
    }

    FirstPass(fft, xr, xi, yr, yi, half);
    for (n = half / 4; n >= 4; n /= 4) {
        Pass(fft, yr, yi, xr, xi, half, n);
        float* r = xr;
        float* i = xi;
        xr = yr, xi = yi, yr = r, yi = i;
    }
    if (n == 2) {
        Radix2Pass(yr, yi, xr, xi, half);
        yr = xr, yi = xi;
    }

    // Bin 0 is real but for the imaginary 1e-8 of every point; the last value is not written.
    const float sum = yr[0] + yi[0], imaginary = 1e-8f * (float)points;
    out[0] = std::fmin(2.5f * std::sqrt(sum * sum + imaginary * imaginary), 1.0f);
    for (int k = 1; k < half / 2; k += 4) {
        __m128 low, high;
        Split(fft, yr, yi, half, k, &low, &high);
        _mm_storeu_ps(out + k, low);
        if (k > 1) {
            _mm_storeu_ps(out + half - k - 3, high);
        } else {
            float last[4];
            _mm_storeu_ps(last, high);
            for (int i = 0; i < 3; ++i)
                out[half - 4 + i] = last[i];
        }
    }
    return SME_OK;
}
