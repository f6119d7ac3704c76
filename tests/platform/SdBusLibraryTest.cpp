#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>

#include "platform/LoaderReport.hpp"
#include "platform/SdBusLibrary.hpp"

namespace quib {
namespace {

TEST(SdBusLibrary, FindsEveryFunctionInLibsystemd) {
    auto library = SdBusLibrary::load(SdBusLibrary::soname);
    ASSERT_NE(library, nullptr);
    sd_bus* bus = nullptr;
    ASSERT_GE(library->sd_bus_new(&bus), 0);
    EXPECT_NE(bus, nullptr);
    EXPECT_EQ(library->sd_bus_unref(bus), nullptr);

    const SdBusLibrary* shared = SdBusLibrary::shared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(SdBusLibrary::shared(), shared);
}

TEST(SdBusLibrary, GivesNothingForALibraryThatIsMissingOrLacksTheCalls) {
    EXPECT_EQ(SdBusLibrary::load("libquib-no-such-library.so.0"), nullptr);
    EXPECT_EQ(SdBusLibrary::load("libm.so.6"), nullptr);
}

// The loader's report for this test program, which links the platform library and everything
// below it.
std::string librariesMappedAtStart() {
    std::array<char, 4096> self{};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return {};
    return testing::librariesMappedAtStart(
        "'" + std::string(self.data(), static_cast<std::size_t>(length)) +
        "' --gtest_filter=NoTestHasThisName");
}

// The libraries loaded on first use must not come back as link dependencies.
TEST(LibrariesLoadedOnUse, AreNotMappedAtStart) {
    const std::string mapped = librariesMappedAtStart();
    ASSERT_NE(mapped.find("libc.so.6"), std::string::npos) << mapped;
    for (const char* library : testing::librariesLoadedOnUse) {
        EXPECT_EQ(mapped.find(library), std::string::npos) << library << "\n" << mapped;
    }
}

}  // namespace
}  // namespace quib
