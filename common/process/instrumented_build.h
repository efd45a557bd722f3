// Whether the build is instrumented by the address or thread sanitizer,
// under GCC (which defines __SANITIZE_*__) or Clang (which answers
// __has_feature). Such a runtime interposes the C library's functions
// itself, so the process-wide hooks that stand in front of them are left
// out there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAV_INSTRUMENTED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAV_INSTRUMENTED_BUILD 1
#endif
#endif
#ifndef ZAV_INSTRUMENTED_BUILD
#define ZAV_INSTRUMENTED_BUILD 0
#endif
