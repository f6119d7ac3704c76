/*
 * Loads libplist on first need and fills the table of functions the property-list code calls
 * through. load gives a full table or null, shared does that once and keeps the answer, a failure
 * included, and require turns null into an exception.
 */
#include "platform/PlistLibrary.hpp"

#include "platform/LibrarySet.hpp"

#include <cerrno>
#include <string>
#include <system_error>

namespace quib {

std::unique_ptr<const PlistLibrary> PlistLibrary::load(const char* file) {
    LibrarySet files{file};
    if (!files.loaded()) return nullptr;
    auto library = std::make_unique<PlistLibrary>();
    bool complete = true;
// resolve stands before && so that one missing function does not stop the lookup of the rest.
#define QUIB_PLIST_RESOLVE(name) complete = files.resolve(library->name, #name) && complete;
    QUIB_PLIST_FUNCTIONS(QUIB_PLIST_RESOLVE)
#undef QUIB_PLIST_RESOLVE
    if (!complete) return nullptr;
    files.keep();
    return library;
}

const PlistLibrary* PlistLibrary::shared() {
    // Never freed: preferences held by other statics may still be read or written at exit.
    static const PlistLibrary* const library = load(soname).release();
    return library;
}

const PlistLibrary& PlistLibrary::require() {
    const PlistLibrary* library = shared();
    if (library == nullptr) {
        throw std::system_error(ELIBACC, std::generic_category(),
                                std::string("cannot load the property-list library ") + soname);
    }
    return *library;
}

}  // namespace quib
