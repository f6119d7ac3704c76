/*
 * Loads the drawing libraries at run time into a table of functions and checks that the table is
 * complete, that one shared copy serves all callers, and that a failed load gives null.
 */
#include <gtest/gtest.h>

#include "platform/DrawingLibrary.hpp"

namespace quib {
namespace {

TEST(DrawingLibrary, FindsEveryFunctionInTheDrawingStack) {
    auto library = DrawingLibrary::load(DrawingLibrary::pangoCairo, DrawingLibrary::pangoFt2,
                                        DrawingLibrary::fontconfig);
    ASSERT_NE(library, nullptr);
    // A call through the table reaches cairo, which came in with pangocairo.
    cairo_font_options_t* options = library->cairo_font_options_create();
    ASSERT_NE(options, nullptr);
    library->cairo_font_options_destroy(options);

    const DrawingLibrary* shared = DrawingLibrary::shared();
    ASSERT_NE(shared, nullptr);
    // Repeated calls give the same table, and `require` returns a reference to that one too.
    EXPECT_EQ(DrawingLibrary::shared(), shared);
    EXPECT_EQ(&DrawingLibrary::require(), shared);
}

TEST(DrawingLibrary, GivesNothingWhenAFileIsMissingOrLacksTheCalls) {
    EXPECT_EQ(DrawingLibrary::load("libquib-no-such-library.so.0", DrawingLibrary::pangoFt2,
                                   DrawingLibrary::fontconfig),
              nullptr);
    // This library exists but has none of the functions, so the load fails as a whole instead of
    // giving a table with gaps.
    EXPECT_EQ(DrawingLibrary::load("libm.so.6", "libm.so.6", "libm.so.6"), nullptr);
}

}  // namespace
}  // namespace quib
