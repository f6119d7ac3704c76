#pragma once
// Whether this build runs under AddressSanitizer, which must keep every allocation its own.
// g++ says so with __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUIB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIB_ADDRESS_SANITIZER 1
#endif
#endif
