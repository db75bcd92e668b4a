// Which sanitizer the build runs under, as g++ (__SANITIZE_*__) and clang (__has_feature) each tell it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VANDREL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANDREL_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VANDREL_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANDREL_UNDER_TSAN 1
#endif
#endif
