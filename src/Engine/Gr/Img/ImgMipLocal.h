// Inside the mip filters: the averaging rules over packed pixel words, shared by the uncompressed filters and
// the decoded texels of the block filters.
#pragma once
#include <utility>

#include "Engine/Gr/Img/ImgLocal.h"

namespace IImgMip {

// A channel of a pixel word: (word >> shift) & mask.
struct Field {
    unsigned shift, mask;
};

constexpr Field ALPHA_32 = {24, 0xff}, RED_32 = {16, 0xff}, GREEN_32 = {8, 0xff}, BLUE_32 = {0, 0xff};

template <Field F> inline uint32_t Get(uint32_t word) {
    return (word >> F.shift) & F.mask;
}

// The rules are written over the sample indices without loops, so that each texel's mix is straight-line code.
template <unsigned N> using Samples = std::make_index_sequence<N>;

// (sum + N / 2) / N of one field.
template <Field F, size_t... I> inline uint32_t BoxField(const uint32_t* samples, std::index_sequence<I...>) {
    constexpr uint32_t N = sizeof...(I);
    return (((Get<F>(samples[I]) + ...) + N / 2) / N) << F.shift;
}

template <Field... FIELDS> struct TBox {
    template <unsigned N> static uint32_t Mix(const uint32_t* samples) {
        return (BoxField<FIELDS>(samples, Samples<N>{}) | ...);
    }
};

// Colours weighted by alpha unless every alpha is the same; a sum of 0 cannot meet the division, since all-zero
// alphas are equal.
template <Field ALPHA, Field... COLORS> struct TAlphaWeighted {
    template <unsigned N> static uint32_t Mix(const uint32_t* samples) { return MixOf(samples, Samples<N>{}); }

    template <size_t... I> static uint32_t MixOf(const uint32_t* samples, std::index_sequence<I...> order) {
        constexpr uint32_t N = sizeof...(I);
        const uint32_t alphas[N] = {Get<ALPHA>(samples[I])...};
        if (((alphas[I] == alphas[0]) && ...))
            return (BoxField<COLORS>(samples, order) | ...) | alphas[0] << ALPHA.shift;
        uint32_t sum = (alphas[I] + ...);
        return (Weighted<COLORS>(samples, alphas, sum, order) | ...) | (sum / N) << ALPHA.shift;
    }

    template <Field F, size_t... I>
    static uint32_t Weighted(const uint32_t* samples, const uint32_t* alphas, uint32_t sum, std::index_sequence<I...>) {
        return (((Get<F>(samples[I]) * alphas[I]) + ...) / sum) << F.shift;
    }
};

// A one-bit alpha (any non-zero alpha is opaque): mixed alphas keep the colour of the opaque samples only; of
// four, two or more opaque ones make an opaque result; of two, the opaque sample wins as it is.
template <Field ALPHA, Field... COLORS> struct TOneBitAlpha {
    template <unsigned N> static uint32_t Mix(const uint32_t* samples) {
        bool opaque0 = Get<ALPHA>(samples[0]) != 0;
        unsigned opaque = 0;
        for (unsigned i = 0; i < N; ++i)
            opaque += Get<ALPHA>(samples[i]) != 0;
        if (!opaque || opaque == N)
            return (BoxField<COLORS>(samples, Samples<N>{}) | ...) | (opaque0 ? ALPHA.mask << ALPHA.shift : 0);
        if constexpr (N == 2) {
            return opaque0 ? samples[0] : samples[1];
        } else {
            uint32_t chosen[N];
            unsigned count = 0;
            for (unsigned i = 0; i < N; ++i) {
                if (Get<ALPHA>(samples[i])) chosen[count++] = samples[i];
            }
            return (Truncated<COLORS>(chosen, count) | ...) | (count >= 2 ? ALPHA.mask << ALPHA.shift : 0);
        }
    }

    template <Field F> static uint32_t Truncated(const uint32_t* samples, unsigned count) {
        uint32_t sum = 0;
        for (unsigned i = 0; i < count; ++i)
            sum += Get<F>(samples[i]);
        return (sum / count) << F.shift;
    }
};

using CMix32 = TAlphaWeighted<ALPHA_32, RED_32, GREEN_32, BLUE_32>;
using CMixOneBit32 = TOneBitAlpha<ALPHA_32, RED_32, GREEN_32, BLUE_32>;
using CMixBox32 = TBox<ALPHA_32, RED_32, GREEN_32, BLUE_32>;

// Builds the records; also called by the driver, so that a mip-map made from any static initialiser finds them.
void RegisterRawFilters();
void RegisterBlockFilters();

} // namespace IImgMip
