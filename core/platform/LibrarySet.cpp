/*
 * Opens shared libraries in the order given, searches them in that order and closes them in
 * reverse.
 */
#include "platform/LibrarySet.hpp"

#include <dlfcn.h>

namespace quib {

LibrarySet::LibrarySet(std::initializer_list<const char*> files) {
    for (const char* file : files) {
        void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
        // The first failure ends the opening. Files opened before it are closed by the destructor
        // even if keep() was called, because loaded_ is false.
        if (handle == nullptr) {
            loaded_ = false;
            return;
        }
        handles_.push_back(handle);
    }
}

LibrarySet::~LibrarySet() {
    if (kept_ && loaded_) return;
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) ::dlclose(*it);
}

void* LibrarySet::find(const char* name) const {
    if (!loaded_) return nullptr;
    for (void* handle : handles_) {
        if (void* symbol = ::dlsym(handle, name)) return symbol;
    }
    return nullptr;
}

}  // namespace quib
