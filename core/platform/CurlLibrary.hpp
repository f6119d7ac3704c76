#pragma once
// libcurl, loaded when a run first posts a problem report rather than by the dynamic loader at
// every start: one command in a thousand sends anything, and libcurl brings its TLS and
// compression libraries with it. The header gives the types and prototypes; the functions are
// found in the loaded library.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <memory>

namespace quib {

// Every libcurl function this system calls. A new call is added here and nowhere else.
#define QUIB_CURL_FUNCTIONS(X) \
    X(curl_global_init)        \
    X(curl_easy_init)          \
    X(curl_easy_setopt)        \
    X(curl_easy_perform)       \
    X(curl_easy_getinfo)       \
    X(curl_easy_cleanup)       \
    X(curl_slist_append)       \
    X(curl_slist_free_all)

struct CurlLibrary {
#define QUIB_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    QUIB_CURL_FUNCTIONS(QUIB_CURL_MEMBER)
#undef QUIB_CURL_MEMBER

    static constexpr const char* soname = "libcurl.so.4";

    // The library of that name with every function above found in it and its global state set
    // up, or nullptr when it cannot be loaded, lacks one or fails to start. A library that
    // loads stays mapped for the life of the process.
    static std::unique_ptr<const CurlLibrary> load(const char* file);
    // libcurl, loaded on the first call from any thread; the same answer every time after.
    static const CurlLibrary* shared();
};

}  // namespace quib
