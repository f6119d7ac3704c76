#include "platform/SdBusLibrary.hpp"

#include <dlfcn.h>

namespace quib {

std::unique_ptr<const SdBusLibrary> SdBusLibrary::load(const char* file) {
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto library = std::make_unique<SdBusLibrary>();
    bool complete = true;
    // dlsym answers with an object pointer; a function's type is put back on it here, once.
#define QUIB_SD_BUS_RESOLVE(name)                                                \
    library->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = complete && library->name != nullptr;
    QUIB_SD_BUS_FUNCTIONS(QUIB_SD_BUS_RESOLVE)
#undef QUIB_SD_BUS_RESOLVE
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    return library;
}

const SdBusLibrary* SdBusLibrary::shared() {
    // Never freed: buses held by other statics may still be closed through it at exit.
    static const SdBusLibrary* const library = load(soname).release();
    return library;
}

}  // namespace quib
