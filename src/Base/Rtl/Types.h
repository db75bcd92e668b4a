// Basic types and helpers every module uses.
#pragma once
#include <cstddef>
#include <cstdint>

using unsigned_ptr = uintptr_t;

template <typename T, size_t N> constexpr unsigned arrsize_helper(T (&)[N]) {
    return (unsigned)N;
}
#define arrsize(a) arrsize_helper(a)
#define marrsize(type, member) ((unsigned)(sizeof(((type*)nullptr)->member) / sizeof(((type*)nullptr)->member[0])))
