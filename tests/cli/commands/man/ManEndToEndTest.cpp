// The page the real binary prints, read by groff as man would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace quib::cli {
namespace {

struct Piped {
    int status = -1;
    std::string output;
};

Piped piped(const std::string& command) {
    Piped ran;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return ran;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) ran.output += buffer.data();
    ran.status = WEXITSTATUS(pclose(pipe));
    return ran;
}

TEST(ManEndToEnd, GroffReadsThePageWithoutAWarning) {
    if (!std::filesystem::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
    const std::string page =
        "env -i SOURCE_DATE_EPOCH=0 PATH=/usr/bin:/bin " QUIB_CLI_BINARY " man";
    // Without preconv: the page is plain ASCII, its few other characters written as escapes.
    const Piped checked = piped(page + " | groff -man -ww -z 2>&1");
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.output, "");
    const Piped shown = piped(page + " | groff -man -Tutf8 -P-cbou 2>&1");
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.output.find("\nNAME\n       quib-cli "), std::string::npos)
        << shown.output.substr(0, 400);
    EXPECT_NE(shown.output.find("\nEXIT STATUS\n"), std::string::npos);
    EXPECT_NE(shown.output.find("\nQUIB-CLI MACHINE RENAME\n"), std::string::npos);
    // An escaped character comes out as itself.
    EXPECT_NE(shown.output.find("The side: a, b, \u2026, its head action"), std::string::npos);
}

}  // namespace
}  // namespace quib::cli
