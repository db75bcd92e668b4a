#include <cpuid.h>
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "Engine/Sound/Mp3/Mp3Local.h"

namespace IMp3 {

namespace {

// pi/36 and pi/12 rounded to single precision: the IMDCT windows are built from these values.
constexpr double PI_36 = 0.0872664600610733;
constexpr double PI_12 = 0.2617993950843811;
constexpr int HALF_FLOATS = 17 * 16;

// The synthesis window D[0-511] from its stored first half.
int SynthD(int i) {
    if (i <= 256) return kSynthD[i];
    return i % 64 == 0 ? kSynthD[512 - i] : -kSynthD[512 - i];
}

// Four floats, one per time slot, so that four slots' matrixing runs as one.
typedef float Slots4 __attribute__((vector_size(16)));

// The unscaled DCT-II X[n] = sum x[k] cos(n (2k + 1) pi / 2N) by halving: the even outputs are the DCT of the
// sums x[k] + x[N - 1 - k], the odd ones follow from the DCT of the differences divided by 2 cos((2k + 1) pi / 2N)
// (dctScale). T is a float or four of them.
template <typename T, int N> [[gnu::always_inline]] inline void Dct(const T* x, T* X) {
    if constexpr (N == 1) {
        X[0] = x[0];
    } else {
        T g[N / 2], h[N / 2], G[N / 2], H[N / 2];
#pragma GCC unroll 16
        for (int k = 0; k < N / 2; ++k) {
            g[k] = x[k] + x[N - 1 - k];
            h[k] = (x[k] - x[N - 1 - k]) * s_mp3.dctScale[(2 * k + 1) * (32 / N)];
        }
        Dct<T, N / 2>(g, G);
        Dct<T, N / 2>(h, H);
#pragma GCC unroll 16
        for (int n = 0; n < N / 2 - 1; ++n) {
            X[2 * n] = G[n];
            X[2 * n + 1] = H[n] + H[n + 1];
        }
        X[N - 2] = G[N / 2 - 1];
        X[N - 1] = H[N / 2 - 1];
    }
}

// The matrixing values V[0-15] are X[16-31] and V[32-48] are -X[16] to -X[0]; the rest follow by symmetry.
// Twice each is stored, in the ring position's column.
inline void StoreMatrixing(const float* X, float* current, float* other, int ring) {
    for (int row = 0; row < 16; ++row)
        current[row * 16 + ring] = 2 * X[16 + row];
    for (int row = 0; row < 17; ++row)
        other[row * 16 + ring] = -2 * X[16 - row];
}

inline void InvertOdd(float* out, int subband) {
    if (subband & 1)
        for (int i = 1; i < 18; i += 2)
            out[i] = -out[i];
}

// The windowing in plain arithmetic: sums in Acc, then Convert.
template <typename Acc, int16_t (*Convert)(Acc)>
void SynthWindowPlain(const float* half, int ring, int16_t* pcm, int stride, int toggle) {
    const float* window = s_mp3.synthWindow;
    const int start = (16 - ring) & 15;
    for (int j = 0; j < 16; ++j) {
        Acc sum = 0;
        for (int t = 0; t < 16; ++t)
            sum += (Acc)half[j * 16 + t] * (Acc)window[j * 32 + start + t];
        pcm[j * stride] = Convert(sum);
    }
    Acc middle = 0;
    for (int t = toggle ? 0 : 1; t < 16; t += 2)
        middle += (Acc)half[16 * 16 + t] * (Acc)window[16 * 32 + start + t];
    pcm[16 * stride] = Convert(middle);
    for (int j = 17; j < 32; ++j) {
        const int m = 32 - j;
        Acc odd = 0, even = 0;
        for (int t = 0; t < 16; ++t) {
            Acc term = (Acc)half[m * 16 + t] * (Acc)window[m * 32 + ((15 + ring - t) & 15)];
            if (t & 1)
                odd += term;
            else
                even += term;
        }
        pcm[j * stride] = Convert(toggle ? odd - even : even - odd);
    }
}

inline __m128 Reverse(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// Sum over 16 taps: values h (aligned) times window taps w, each value first multiplied by scale.
inline __m128 Taps(const float* h, const float* w, __m128 scale) {
    __m128 sum = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(h), scale), _mm_loadu_ps(w));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(h + 4), scale), _mm_loadu_ps(w + 4)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(h + 8), scale), _mm_loadu_ps(w + 8)));
    return _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(_mm_load_ps(h + 12), scale), _mm_loadu_ps(w + 12)));
}

// Rows 15 down to 1 read their taps backwards: tap ring + q meets value 15 - q.
inline __m128 ReversedTaps(const float* h, const float* w, __m128 sign) {
    __m128 sum = _mm_mul_ps(_mm_mul_ps(Reverse(_mm_load_ps(h + 12)), sign), _mm_loadu_ps(w));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(Reverse(_mm_load_ps(h + 8)), sign), _mm_loadu_ps(w + 4)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(Reverse(_mm_load_ps(h + 4)), sign), _mm_loadu_ps(w + 8)));
    return _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(Reverse(_mm_load_ps(h)), sign), _mm_loadu_ps(w + 12)));
}

// Adds up four rows' partial sums and writes them as samples j to j + 3.
inline void StoreFour(__m128 a, __m128 b, __m128 c, __m128 d, int16_t* pcm, int stride, int j) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
    __m128 sum = _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
    // Clamped before the conversion, which would give the integer indefinite for large values.
    sum = _mm_max_ps(_mm_min_ps(sum, _mm_set1_ps(32767)), _mm_set1_ps(-32768));
    alignas(16) int32_t samples[4];
    _mm_store_si128((__m128i*)samples, _mm_cvtps_epi32(sum));
    for (int q = 0; q < 4; ++q)
        pcm[(j + q) * stride] = (int16_t)samples[q];
}

void SynthWindowSse(const float* half, int ring, int16_t* pcm, int stride, int toggle) {
    const float* window = s_mp3.synthWindow;
    const int start = (16 - ring) & 15;
    const __m128 one = _mm_set1_ps(1);
    for (int j = 0; j < 16; j += 4)
        StoreFour(Taps(half + j * 16, window + j * 32 + start, one),
                  Taps(half + (j + 1) * 16, window + (j + 1) * 32 + start, one),
                  Taps(half + (j + 2) * 16, window + (j + 2) * 32 + start, one),
                  Taps(half + (j + 3) * 16, window + (j + 3) * 32 + start, one), pcm, stride, j);
    // Row 16 sums the even taps when the toggle is 1, the odd ones when it is 0; the other rows add their odd
    // values and subtract their even ones (the other way round when the toggle is 0).
    const __m128 middle = toggle ? _mm_setr_ps(1, 0, 1, 0) : _mm_setr_ps(0, 1, 0, 1);
    const __m128 sign = toggle ? _mm_setr_ps(1, -1, 1, -1) : _mm_setr_ps(-1, 1, -1, 1);
    StoreFour(Taps(half + 16 * 16, window + 16 * 32 + start, middle),
              ReversedTaps(half + 15 * 16, window + 15 * 32 + ring, sign),
              ReversedTaps(half + 14 * 16, window + 14 * 32 + ring, sign),
              ReversedTaps(half + 13 * 16, window + 13 * 32 + ring, sign), pcm, stride, 16);
    for (int j = 20; j < 32; j += 4) {
        const int m = 32 - j;
        StoreFour(ReversedTaps(half + m * 16, window + m * 32 + ring, sign),
                  ReversedTaps(half + (m - 1) * 16, window + (m - 1) * 32 + ring, sign),
                  ReversedTaps(half + (m - 2) * 16, window + (m - 2) * 32 + ring, sign),
                  ReversedTaps(half + (m - 3) * 16, window + (m - 3) * 32 + ring, sign), pcm, stride, j);
    }
}

} // namespace

void SynthStartup() {
    for (int k = 0; k < 17; ++k)
        for (int t = 0; t < 16; ++t) {
            float w = (float)(SynthD(k + 32 * t) / 65536.0 * 32767.0 / 2.0);
            s_mp3.synthWindow[k * 32 + t] = w;
            s_mp3.synthWindow[k * 32 + 16 + t] = w;
        }

    unsigned features = Mp3CpuFeatures();
    s_mp3.use3DNow = (features & MP3_CPU_3DNOW) != 0;
    s_mp3.useSse = (features & MP3_CPU_SSE) != 0;

    for (int i = 0; i < 36; ++i)
        s_mp3.imdctWindow[0][i] = (float)std::sin((i + 0.5) * PI_36);
    for (int i = 0; i < 18; ++i)
        s_mp3.imdctWindow[1][i] = (float)std::sin((i + 0.5) * PI_36);
    for (int i = 18; i < 24; ++i)
        s_mp3.imdctWindow[1][i] = 1.0f;
    for (int i = 24; i < 30; ++i)
        s_mp3.imdctWindow[1][i] = (float)std::sin((i - 18 + 0.5) * PI_12);
    for (int i = 6; i < 12; ++i)
        s_mp3.imdctWindow[3][i] = (float)std::sin((i - 6 + 0.5) * PI_12);
    for (int i = 12; i < 18; ++i)
        s_mp3.imdctWindow[3][i] = 1.0f;
    for (int i = 18; i < 36; ++i)
        s_mp3.imdctWindow[3][i] = (float)std::sin((i + 0.5) * PI_36);
    for (int i = 0; i < 12; ++i)
        s_mp3.shortWindow[i] = (float)std::sin((i + 0.5) * PI_12);

    const double pi = 3.14159265358979323846;
    for (int k = 1; k < 32; ++k)
        s_mp3.dctScale[k] = (float)(1 / (2 * std::cos(k * pi / 64)));
    // The 36 outputs of the long IMDCT take 18 values: y[17 - i] = -y[i], and y[53 - i] = y[i] from 18 on.
    for (int k = 0; k < 18; ++k)
        for (int o = 0; o < 18; ++o) {
            int i = o < 9 ? o : o + 9;
            s_mp3.imdctCos[k][o] = (float)std::cos(pi / 72 * (2 * i + 19) * (2 * k + 1));
        }
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 12; ++i)
            s_mp3.shortCos[k][i] = (float)std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1));
}

unsigned Mp3CpuFeatures() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(edx & 1u << 23)) return 0;
    unsigned features = MP3_CPU_MMX;
    if (edx & 1u << 25) features |= MP3_CPU_SSE;
    // 3DNow! is reported absent: no processor this runs on has it.
    return features;
}

#ifdef VANDREL_TEST_HOOKS
void Mp3SetCpuFeaturesForTest(unsigned features) {
    s_mp3.use3DNow = (features & MP3_CPU_3DNOW) != 0;
    s_mp3.useSse = (features & MP3_CPU_SSE) != 0;
}
#endif

void Mp3ImdctLong(const float* in, int subband, float* out, float* overlap, const float* window) {
    // The 18 distinct outputs in five vectors, summed over the inputs.
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0;
    for (int k = 0; k < 18; ++k) {
        const __m128 x = _mm_set1_ps(in[k]);
        const float* c = s_mp3.imdctCos[k];
        a0 = _mm_add_ps(a0, _mm_mul_ps(x, _mm_load_ps(c)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(x, _mm_load_ps(c + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(x, _mm_load_ps(c + 8)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(x, _mm_load_ps(c + 12)));
        a4 = _mm_add_ps(a4, _mm_mul_ps(x, _mm_load_ps(c + 16)));
    }
    alignas(16) float y[20];
    _mm_store_ps(y, a0);
    _mm_store_ps(y + 4, a1);
    _mm_store_ps(y + 8, a2);
    _mm_store_ps(y + 12, a3);
    _mm_store_ps(y + 16, a4);
    float full[36];
    for (int i = 0; i < 9; ++i) {
        full[i] = y[i];
        full[17 - i] = -y[i];
        full[18 + i] = y[9 + i];
        full[35 - i] = y[9 + i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i] = full[i] * window[i] + overlap[i];
        overlap[i] = full[18 + i] * window[18 + i];
    }
    InvertOdd(out, subband);
}

void Mp3ImdctShort(const float* in, int subband, float* out, float* overlap) {
    float span[36] = {};
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 12; ++i) {
            float sum = 0;
            for (int k = 0; k < 6; ++k)
                sum += in[6 * w + k] * s_mp3.shortCos[k][i];
            span[6 + 6 * w + i] += sum * s_mp3.shortWindow[i];
        }
    }
    for (int i = 0; i < 18; ++i) {
        out[i] = span[i] + overlap[i];
        overlap[i] = span[18 + i];
    }
    InvertOdd(out, subband);
}

void Mp3Dct32(const float* samples, float* current, float* other, int ring) {
    float X[32];
    Dct<float, 32>(samples, X);
    StoreMatrixing(X, current, other, ring);
}

void Mp3SynthWindow(const float* half, int ring, int16_t* pcm, int stride, int toggle) {
    if (s_mp3.useSse) {
        SynthWindowSse(half, ring, pcm, stride, toggle);
        return;
    }
#ifdef VANDREL_TEST_HOOKS
    if (s_mp3.use3DNow) {
        SynthWindowPlain<float, Mp3TruncateSample>(half, ring, pcm, stride, toggle);
        return;
    }
#endif
    SynthWindowPlain<double, Mp3RoundSample>(half, ring, pcm, stride, toggle);
}

void Mp3Synthesize(Mp3Stream* mp, int granule, int channel, const float* lines, int limit) {
    const Mp3Granule& g = mp->gr[granule][channel];
    const bool shortBlock = IsShort(g);
    const bool mixed = IsMixed(g);
    // Two slots of padding, so that the matrixing takes four slots at a time.
    alignas(16) float time[32][20];
    for (int sb = 0; sb < 32; ++sb) {
        time[sb][18] = time[sb][19] = 0;
        float* overlap = mp->overlap[channel][sb];
        const float* in = lines + 18 * sb;
        if (sb >= 2 && sb >= limit) {
            // All-zero input: the output is the saved overlap.
            for (int i = 0; i < 18; ++i) {
                time[sb][i] = overlap[i];
                overlap[i] = 0;
            }
            InvertOdd(time[sb], sb);
        } else if (sb < 2 ? shortBlock && !mixed : shortBlock) {
            Mp3ImdctShort(in, sb, time[sb], overlap);
        } else {
            // Subbands 0 and 1 of a mixed block are long blocks of the normal window.
            int row = g.windowSwitching && !(sb < 2 && mixed) ? g.blockType : 0;
            Mp3ImdctLong(in, sb, time[sb], overlap, s_mp3.imdctWindow[row]);
        }
    }

    float* halves = SynthHalves(mp, channel);
    const int channels = mp->channels;
    int16_t* pcm = (int16_t*)(PcmArea(mp) + granule * channels * 1152) + channel;
    int& ring = mp->ringPos[channel];
    int& toggle = mp->halfToggle[channel];
    for (int first = 0; first < 18; first += 4) {
        Slots4 samples[32], X[32];
        for (int sb = 0; sb < 32; ++sb)
            std::memcpy(&samples[sb], &time[sb][first], sizeof(Slots4));
        Dct<Slots4, 32>(samples, X);
        for (int s = first; s < first + 4 && s < 18; ++s) {
            float slot[32];
            for (int n = 0; n < 32; ++n)
                slot[n] = X[n][s - first];
            float* current = halves + toggle * HALF_FLOATS;
            float* other = halves + (1 - toggle) * HALF_FLOATS;
            StoreMatrixing(slot, current, other, ring);
            Mp3SynthWindow(current, ring, pcm + 32 * s * channels, channels, toggle);
            ring = (ring - 1) & 15;
            toggle = 1 - toggle;
        }
    }
}

} // namespace IMp3
