#include "platform/PlistLibrary.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace quib {

std::unique_ptr<const PlistLibrary> PlistLibrary::load(const char* file) {
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto library = std::make_unique<PlistLibrary>();
    bool complete = true;
    // dlsym answers with an object pointer; a function's type is put back on it here, once.
#define QUIB_PLIST_RESOLVE(name)                                                 \
    library->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = complete && library->name != nullptr;
    QUIB_PLIST_FUNCTIONS(QUIB_PLIST_RESOLVE)
#undef QUIB_PLIST_RESOLVE
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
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
