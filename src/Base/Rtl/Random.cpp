/*
 * Draws pseudo-random numbers from three independent sources. The context functions fetch the
 * current context's RandState through the property slot and advance it with Step; RandSeed resets
 * that same state, so they share one sequence per context. RandLcg15 keeps a per-thread state
 * instead, and RandVectorInRange consumes it. A CRandom object carries its own state and touches
 * neither of the others.
 */
#include "Base/Rtl/Random.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"

// Two 16-bit multiply-with-carry generators: z with multiplier 36969, w with 18000.
struct RandState {
    unsigned seed1;
    unsigned seed2;
    unsigned w;
    unsigned z;
};

constexpr unsigned RAND_DEFAULT_SEED1 = 0x1F123BB5;
constexpr unsigned RAND_DEFAULT_SEED2 = 0x159A55E5;
constexpr unsigned RANDOM_DEFAULT_SEED = 123459876;

static RandState s_defaultState = {RAND_DEFAULT_SEED1, RAND_DEFAULT_SEED2, RAND_DEFAULT_SEED1, RAND_DEFAULT_SEED2};
static thread_local unsigned s_lcgState = 1;

static void* RandStateCreate() {
    RandState* state = (RandState*)ALLOC(sizeof(RandState));
    state->w = state->seed1 = RAND_DEFAULT_SEED1;
    state->z = state->seed2 = RAND_DEFAULT_SEED2;
    return state;
}

static void RandStateDestroy(void* value) {
    // The static default state did not come from ALLOC, so it must not reach MemFree.
    if (value != &s_defaultState) MemFree(value);
}

// The default context's state is in place before any context can be created.
[[maybe_unused]] static const bool s_registered = [] {
    PropSet(PROP_SLOT_RANDOM, &s_defaultState);
    PropRegisterCreate(PROP_SLOT_RANDOM, RandStateCreate);
    PropRegisterDestroy(PROP_SLOT_RANDOM, RandStateDestroy);
    return true;
}();

static RandState* GetState() {
    RandState* context = (RandState*)PropGet(PROP_SLOT_RANDOM);
    ASSERT(context);
    return context;
}

// Each half keeps a 16-bit value in its low bits and the carry in its high bits. Zero maps to
// itself, so a seed replaces it, or that half would stop changing. From z = 1 and w = 1 the new
// halves are 36969 and 18000.
static unsigned Step(RandState* state) {
    state->z = 36969 * (state->z & 0xFFFF) + (state->z >> 16);
    if (!state->z) state->z = RAND_DEFAULT_SEED2;
    state->w = 18000 * (state->w & 0xFFFF) + (state->w >> 16);
    if (!state->w) state->w = RAND_DEFAULT_SEED1;
    return (state->z << 16) + state->w;
}

void RandSeed(unsigned seed1, unsigned seed2) {
    RandState* state = GetState();
    state->w = state->seed1 = seed1 ? seed1 : RAND_DEFAULT_SEED1;
    state->z = state->seed2 = seed2 ? seed2 : RAND_DEFAULT_SEED2;
}

unsigned RandUnsigned() {
    return Step(GetState());
}

unsigned RandRange(unsigned low, unsigned high) {
    ASSERT(high > low);
    return low + Step(GetState()) % (high - low);
}

float RandFloat() {
    // The largest draw, 0xFFFFFFFF, is below 1 as a double but rounds to 1.0f.
    return (float)(Step(GetState()) * (1.0 / 4294967296.0));
}

float RandFloatRange(float low, float high) {
    return (float)((double)low + (double)RandFloat() * ((double)high - (double)low));
}

unsigned RandLcg15() {
    // Wraps modulo 2^32. From state 1 it becomes 2745024, whose upper bits give 41.
    s_lcgState = s_lcgState * 214013 + 2531011;
    return (s_lcgState >> 16) & 0x7FFF;
}

// Rejection sampling in the cube around the ball. The lengths use the table square root, as the particle effects
// that draw from here always have.
void RandVectorInRange(float out[3], float min, float delta) {
    if (min == 0) {
        out[0] = out[1] = out[2] = 0;
        if (delta == 0) return;
        float step = 2 * delta / 32767;
        do {
            out[2] = step * (float)RandLcg15() - delta;
            out[1] = step * (float)RandLcg15() - delta;
            out[0] = step * (float)RandLcg15() - delta;
        } while (out[0] * out[0] + out[1] * out[1] + out[2] * out[2] > delta * delta);
        return;
    }
    float length;
    // Points outside the unit ball are redrawn, since the cube's corners would favour diagonal
    // directions; a zero length could not be divided by.
    do {
        out[2] = (float)RandLcg15() * 2 / 32767 - 1;
        out[1] = (float)RandLcg15() * 2 / 32767 - 1;
        out[0] = (float)RandLcg15() * 2 / 32767 - 1;
        length = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
    } while (length == 0 || length > 1);
    MathSqrt(&length);
    float scale = delta == 0 ? min : min + (float)RandLcg15() * delta / 32767;
    for (int i = 0; i < 3; ++i)
        out[i] = out[i] / length * scale;
}

void CRandom::Seed(unsigned seed) {
    m_seed = m_state = seed ? seed : RANDOM_DEFAULT_SEED;
}

unsigned CRandom::GetUnsigned() {
    // Schrage's decomposition in wrapping 32-bit arithmetic.
    unsigned next = m_state * 48271 - (m_state / 44488) * 0x7FFFFFFF;
    // A negative difference has wrapped, and the addition clears its top bit: state 44488 gives
    // -3399, which becomes 2147480249.
    if (next > 0x7FFFFFFF) next += 0x80000000;
    if (!next) next = RANDOM_DEFAULT_SEED;
    m_state = next;
    return next;
}

unsigned CRandom::GetRange(unsigned low, unsigned high) {
    // Both ends count: low 1 and high 6 give span 6, and remainders 0 to 5 become 1 to 6.
    unsigned span = high - low + 1;
    return low + (span ? GetUnsigned() % span : GetUnsigned()); // span 0: the whole 32-bit range
}

float CRandom::GetFloat() {
    return (float)(GetUnsigned() * (1.0 / 2147483648.0));
}
