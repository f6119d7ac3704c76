#include "platform/GdkPixbufLibrary.hpp"

#include "platform/LibrarySet.hpp"

namespace quib {

std::unique_ptr<const GdkPixbufLibrary> GdkPixbufLibrary::load(const char* file) {
    LibrarySet files{file};
    if (!files.loaded()) return nullptr;
    auto library = std::make_unique<GdkPixbufLibrary>();
    bool complete = true;
#define QUIB_PIXBUF_RESOLVE(name) complete = files.resolve(library->name, #name) && complete;
    QUIB_PIXBUF_FUNCTIONS(QUIB_PIXBUF_RESOLVE)
#undef QUIB_PIXBUF_RESOLVE
    if (!complete) return nullptr;
    files.keep();
    return library;
}

const GdkPixbufLibrary* GdkPixbufLibrary::shared() {
    // Never freed: glib's own state, made on first use, lives for the process too.
    static const GdkPixbufLibrary* const library = load(soname).release();
    return library;
}

}  // namespace quib
