// Pseudo-random numbers, none fit for cryptography: the context generator (one sequence per property
// context), the standalone CRandom, and the per-thread 15-bit generator of the models and particles.
#pragma once

// The context generator: fatal ("context") when the current context has no random state.
void RandSeed(unsigned seed1, unsigned seed2); // 0 takes the default seed
unsigned RandUnsigned();
unsigned RandRange(unsigned low, unsigned high); // [low, high)
float RandFloat();                               // [0, 1]
float RandFloatRange(float low, float high);

// One state per thread, starting at 1; values 0 to 32767.
unsigned RandLcg15();
// From RandLcg15. With min 0: uniform in the ball of radius delta (no draw when delta is 0 too). Else a direction
// uniform on the sphere, of length min when delta is 0, else a length uniform in [min, min + delta].
void RandVectorInRange(float out[3], float min, float delta);

// Park-Miller style with multiplier 48271, except that a step past 0x7FFFFFFF adds 0x80000000 where the
// textbook adds 2^31 - 1; peers reproduce this exact sequence, so it stays.
class CRandom {
public:
    CRandom() { Seed(0); }
    void Seed(unsigned seed);                       // 0 takes 123459876
    unsigned GetUnsigned();                         // non-zero, below 2^31
    unsigned GetRange(unsigned low, unsigned high); // [low, high]
    float GetFloat();

private:
    unsigned m_seed;
    unsigned m_state;
};
