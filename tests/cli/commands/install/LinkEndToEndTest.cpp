// The real binary links itself into a folder, runs through that link, and takes it away.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/CommandFixture.hpp"
#include "cli/frame/QuibCLI.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

class LinkEndToEnd : public testing::CommandTest {
protected:
    struct Ran {
        int status = -1;
        std::string output;
    };
    // The program with only HOME and PATH, standard error folded into the output.
    Ran shell(const std::string& program, const std::string& arguments) const {
        const std::string command = "env -i HOME='" + (root / "home").string() + "' PATH='" +
                                    (root / "bin").string() + ":/usr/bin:/bin' '" + program + "' " +
                                    arguments + " 2>&1";
        Ran ran;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return ran;
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) ran.output += buffer.data();
        ran.status = WEXITSTATUS(pclose(pipe));
        return ran;
    }
};

TEST_F(LinkEndToEnd, InstallsALinkThatRunsThenUninstallsIt) {
    const fs::path bin = root / "bin";
    const Ran installed = shell(QUIB_CLI_BINARY, "install --dir '" + bin.string() + "'");
    EXPECT_EQ(installed.status, 0) << installed.output;
    EXPECT_EQ(fs::read_symlink(bin / "quib-cli"), fs::canonical(QUIB_CLI_BINARY));

    const Ran version = shell((bin / "quib-cli").string(), "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("quib-cli ") + QuibCLI::version + "\n");

    // Removal also looks in the machine's own standard folders: never on a machine that has
    // a quib-cli of its own there.
    for (const char* folder : {"/usr/local/bin/quib-cli", "/opt/homebrew/bin/quib-cli"}) {
        if (fs::exists(fs::symlink_status(folder))) GTEST_SKIP() << folder << " exists";
    }
    const Ran removed = shell((bin / "quib-cli").string(), "uninstall");
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(removed.output, "Removed " + (bin / "quib-cli").string() + ".\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "quib-cli")));
}

}  // namespace
}  // namespace quib::cli
