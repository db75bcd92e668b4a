// The four resampling kernels: read interleaved frames of any PCM format at a fixed-point position, interpolate,
// write float frames and advance the position by the step per output frame. Pure functions, no allocation.
//
// Position and step are 32.32 fixed point: frame index in the high word (signed when read), fraction in the low
// word; a negative step plays backwards. The source must be readable at frames -2 .. end + 3 of what is played.
// Formats other than PCM8, PCM16, PCM24, PCM32 and float write nothing.
#pragma once
#include <cstdint>

typedef void (*SmeResampleKernel)(float* dst, uint32_t count, const void* src, int format, uint64_t* position,
                                  int64_t step, int channels);

// y(0); the fraction is ignored.
void SmeResampleNone(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                     int channels);
// (1 - f) y(0) + f y(1).
void SmeResampleLinear(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                       int channels);
// Four-point Catmull-Rom over y(-1) .. y(2).
void SmeResampleCubic(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                      int channels);
// Six-point fifth-order polynomial over y(-2) .. y(3).
void SmeResampleSpline(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                       int channels);

// The kernel of a resampler kind (0 none, 1 linear, 2 cubic, 3 spline, others linear); a step of exactly one
// frame, either way, needs no interpolation.
SmeResampleKernel SmeResampleChoose(int kind, int64_t step);

// Float sources of one or two channels take four- or eight-lane forms of the interpolating kernels (SSE, AVX2) that
// give the same bits as the frame-by-frame form.

// The vector forms that the linear kernel takes for 16-bit sources when the processor has SSE. Their weight has
// 31 bits, so they match the scalar form to about 2^-11 relative.
void SmeResampleLinearPcm16Sse(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step);
void SmeResampleLinearPcm16StereoSse(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step);
// Eight mono frames at a time where the processor has AVX2, with the same results as the SSE form.
void SmeResampleLinearPcm16Avx2(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step);
