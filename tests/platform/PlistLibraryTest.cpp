/*
 * Loads libplist at run time and makes a small round of calls through the loaded functions, then
 * checks that loading fails cleanly with null.
 */
#include <gtest/gtest.h>


#include <cstdlib>
#include <string>

#include "platform/PlistLibrary.hpp"

namespace quib {
namespace {

TEST(PlistLibrary, FindsEveryFunctionInLibplist) {
    auto library = PlistLibrary::load(PlistLibrary::soname);
    ASSERT_NE(library, nullptr);
    plist_t root = library->plist_new_dict();
    // The dictionary takes ownership of the new item, so freeing the root is enough.
    library->plist_dict_set_item(root, "n", library->plist_new_uint(42));
    char* xml = nullptr;
    std::uint32_t length = 0;
    library->plist_to_xml(root, &xml, &length);
    library->plist_free(root);
    ASSERT_NE(xml, nullptr);
    std::string text(xml, length);
    library->plist_to_xml_free(xml);
    EXPECT_NE(text.find("<integer>42</integer>"), std::string::npos) << text;

    const PlistLibrary* shared = PlistLibrary::shared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(PlistLibrary::shared(), shared);
    EXPECT_EQ(&PlistLibrary::require(), shared);
}

TEST(PlistLibrary, GivesNothingForALibraryThatIsMissingOrLacksTheCalls) {
    EXPECT_EQ(PlistLibrary::load("libquib-no-such-library.so.3"), nullptr);
    // The maths library does load, so null here comes from its lacking the plist functions.
    EXPECT_EQ(PlistLibrary::load("libm.so.6"), nullptr);
}

}  // namespace
}  // namespace quib
