/*
 * Fills a table of function pointers for the drawing stack from three libraries opened at run
 * time. One function builds a table or gives up, a second runs it once for the process and holds
 * on to the result, and a third turns a missing table into an exception.
 */
#include "platform/DrawingLibrary.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/LibrarySet.hpp"

namespace quib {

std::unique_ptr<const DrawingLibrary> DrawingLibrary::load(const char* pangoCairoFile,
                                                           const char* pangoFt2File,
                                                           const char* fontconfigFile) {
    LibrarySet files{pangoCairoFile, pangoFt2File, fontconfigFile};
    if (!files.loaded()) return nullptr;
    auto library = std::make_unique<DrawingLibrary>();
    bool complete = true;
// The name serves twice, as the table's member and as the text looked up.
#define QUIB_DRAWING_RESOLVE(name) complete = files.resolve(library->name, #name) && complete;
    QUIB_DRAWING_FUNCTIONS(QUIB_DRAWING_RESOLVE)
#undef QUIB_DRAWING_RESOLVE
    if (!complete) return nullptr;
    // The table's pointers lead into these libraries, so they must stay mapped after this function
    // returns.
    files.keep();
    return library;
}

// A failed load is remembered as nullptr and not tried again.
const DrawingLibrary* DrawingLibrary::shared() {
    // Never freed: the font configuration made with it lives for the process too.
    static const DrawingLibrary* const library = load(pangoCairo, pangoFt2, fontconfig).release();
    return library;
}

const DrawingLibrary& DrawingLibrary::require() {
    const DrawingLibrary* library = shared();
    if (library == nullptr) {
        throw std::system_error(ELIBACC, std::generic_category(),
                                std::string("cannot load the drawing libraries ") + pangoCairo +
                                    ", " + pangoFt2 + " and " + fontconfig);
    }
    return *library;
}

}  // namespace quib
