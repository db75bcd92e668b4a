#pragma once
#include <alloca.h>

#include "Base/Services/BigNum.h"

// Temporaries live on the stack, sized from the operands, so arithmetic allocates nothing on the heap.
#define BIGNUM_TEMP(name, digits) BigNum name((BigNum::Val*)alloca(((digits) + 1) * sizeof(BigNum::Val)), (digits) + 1)

constexpr unsigned BIGNUM_DIGIT_BITS = 8 * sizeof(BigNum::Val);
constexpr unsigned BIGNUM_GROWTH_STEP = 64;
