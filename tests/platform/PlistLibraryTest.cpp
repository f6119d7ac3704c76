#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/PlistLibrary.hpp"

namespace quib {
namespace {

TEST(PlistLibrary, FindsEveryFunctionInLibplist) {
    auto library = PlistLibrary::load(PlistLibrary::soname);
    ASSERT_NE(library, nullptr);
    plist_t root = library->plist_new_dict();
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
    EXPECT_EQ(PlistLibrary::load("libm.so.6"), nullptr);
}

// The dynamic loader's own report of what it maps at start, for this test program, which
// links the platform library and everything below it.
std::string librariesMappedAtStart() {
    std::array<char, 4096> self{};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return {};
    const std::string command = "LD_DEBUG=files '" +
                                std::string(self.data(), static_cast<std::size_t>(length)) +
                                "' --gtest_filter=NoTestHasThisName 2>&1 >/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
            out.append(chunk.data(), n);
        }
        ::pclose(pipe);
    }
    return out;
}

TEST(PlistLibrary, IsNotMappedAtStart) {
    const std::string mapped = librariesMappedAtStart();
    ASSERT_NE(mapped.find("libc.so.6"), std::string::npos) << mapped;
    EXPECT_EQ(mapped.find("libplist"), std::string::npos) << mapped;
}

}  // namespace
}  // namespace quib
