#include "platform/CurlLibrary.hpp"

#include "platform/LibrarySet.hpp"

namespace quib {

std::unique_ptr<const CurlLibrary> CurlLibrary::load(const char* file) {
    LibrarySet files{file};
    if (!files.loaded()) return nullptr;
    auto library = std::make_unique<CurlLibrary>();
    bool complete = true;
#define QUIB_CURL_RESOLVE(name) complete = files.resolve(library->name, #name) && complete;
    QUIB_CURL_FUNCTIONS(QUIB_CURL_RESOLVE)
#undef QUIB_CURL_RESOLVE
    if (!complete) return nullptr;
    // Once, before any transfer: the global set-up is not safe beside running transfers.
    if (library->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    files.keep();
    return library;
}

const CurlLibrary* CurlLibrary::shared() {
    // Never freed: a transfer that outlived its wait may still be running at exit.
    static const CurlLibrary* const library = load(soname).release();
    return library;
}

}  // namespace quib
