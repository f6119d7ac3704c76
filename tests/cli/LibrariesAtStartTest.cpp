// The real binary maps none of the libraries it loads on first use when it starts: a run that
// draws no PDF and posts nothing must not pay for the drawing stack, the bus or libcurl.
#include <gtest/gtest.h>

#include <string>

#include "cli/CommandFixture.hpp"
#include "platform/LoaderReport.hpp"

namespace quib::cli {
namespace {

class LibrariesAtStart : public testing::CommandTest {};

TEST_F(LibrariesAtStart, EverydayCommandsMapNoneOfTheLibrariesLoadedOnUse) {
    for (const std::string arguments : {"--version", "help", "about", "crash list", "crash show"}) {
        // The loader's report is asked for inside the bare environment: env -i drops it
        // otherwise, and the report would be env's own.
        std::string command = "env -i LD_DEBUG=files";
        for (const auto& [name, value] : environment) command += " " + name + "='" + value + "'";
        command += " " QUIB_CLI_BINARY " " + arguments;
        const std::string mapped = quib::testing::librariesMappedAtStart(command);
        ASSERT_NE(mapped.find("libc.so.6"), std::string::npos) << arguments << "\n" << mapped;
        for (const char* library : quib::testing::librariesLoadedOnUse) {
            EXPECT_EQ(mapped.find(library), std::string::npos)
                << arguments << " maps " << library << "\n"
                << mapped;
        }
    }
}

}  // namespace
}  // namespace quib::cli
