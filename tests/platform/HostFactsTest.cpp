/*
 * Checks how HostFacts turns raw host data into optional facts. Most cases replace its sources
 * with fixture files and lambdas, so the expected values do not depend on the machine; one test
 * uses the defaults and checks only what holds on a running system. Text that is empty after
 * trimming or cutting must come back as absent, not as an empty string.
 */
#include "platform/HostFacts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/TempFolder.hpp"

namespace quib {
namespace {

TEST(HostFactsTest, FactsFromFixtureFiles) {
    testing::TempFolder folder;
    // One file covers a comment line and both quote styles; the quotes must be gone from the
    // answers.
    testing::TempFolder::write(folder / "os-release",
                               "# comment\nNAME='Debian GNU/Linux'\nVERSION_ID=\"12\"\n"
                               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    testing::TempFolder::write(folder / "product_name", "  XPS 13 9310\n");
    HostFacts::Sources sources;
    sources.osRelease = folder / "os-release";
    sources.productName = folder / "product_name";
    // The second field is in passwd comment form, where commas separate the name from office and
    // phone details; only the part before the first comma is the full name.
    sources.account = [] { return HostFacts::Account{"al", "Al Tester,,,"}; };
    // localHostName keeps the text before the first dot, so this gives almac.
    sources.hostName = [] { return std::optional<std::string>("almac.lan.example"); };
    sources.kernelRelease = [] { return std::optional<std::string>("6.1.0-18-amd64"); };
    const HostFacts facts(sources);
    EXPECT_EQ(facts.systemName(), "Debian GNU/Linux");
    EXPECT_EQ(facts.systemVersion(), "12");
    EXPECT_EQ(facts.model(), "XPS 13 9310");
    EXPECT_EQ(facts.loginName(), "al");
    EXPECT_EQ(facts.fullName(), "Al Tester");
    EXPECT_EQ(facts.localHostName(), "almac");
    EXPECT_EQ(facts.kernelRelease(), "6.1.0-18-amd64");
}

TEST(HostFactsTest, MissingFactsAreAbsent) {
    testing::TempFolder folder;
    // The two ways an os-release fact can be absent: NAME has no line at all, while VERSION_ID has
    // one with nothing after the equals sign.
    testing::TempFolder::write(folder / "os-release", "ID=debian\nVERSION_ID=\n");
    // 100 * 1024 is 102,400 bytes, meant to exceed the read limit. It is used further down as a
    // product name.
    testing::TempFolder::write(folder / "big", std::string(100 * 1024, 'x'));
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    HostFacts::Sources sources;
    sources.osRelease = folder / "os-release";
    sources.productName = folder / "no-product_name";
    // Each source here answers, yet nothing usable remains: the login is empty, the comment has
    // nothing before its first comma, and the host name below has nothing before its first dot.
    sources.account = [] { return HostFacts::Account{"", ",,,"}; };
    sources.hostName = [] { return std::optional<std::string>(".lan"); };
    sources.kernelRelease = [] { return std::optional<std::string>(); };
    HostFacts facts(sources);
    EXPECT_EQ(facts.systemName(), std::nullopt);
    EXPECT_EQ(facts.systemVersion(), std::nullopt);
    EXPECT_EQ(facts.model(), std::nullopt);
    EXPECT_EQ(facts.loginName(), std::nullopt);
    EXPECT_EQ(facts.fullName(), std::nullopt);
    EXPECT_EQ(facts.localHostName(), std::nullopt);
    EXPECT_EQ(facts.kernelRelease(), std::nullopt);
    // Reads are bounded and never wait: a large file and a FIFO give nothing.
    sources.productName = folder / "big";
    // A new HostFacts is built after each change to the sources, so the answer comes from the path
    // just set.
    EXPECT_EQ(HostFacts(sources).model(), std::nullopt);
    sources.productName = folder / "fifo";
    EXPECT_EQ(HostFacts(sources).model(), std::nullopt);
}

TEST(HostFactsTest, TheRunningSystemAnswers) {
    const HostFacts facts;
    const auto login = facts.loginName();
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->empty());
    const auto kernel = facts.kernelRelease();
    ASSERT_TRUE(kernel);
    EXPECT_FALSE(kernel->empty());
    // The host name may be absent on a real machine, so it is checked only when given; the login
    // and kernel release are required.
    if (const auto host = facts.localHostName()) EXPECT_EQ(host->find('.'), std::string::npos);
}

TEST(HostFactsTest, TheFullNameIsTheCommentUpToItsFirstComma) {
    // This helper returns a plain string, so an empty comment gives an empty string here, whereas
    // fullName reports the same case as absent.
    EXPECT_EQ(HostFacts::fullNameFromGecos("Al Tester,,,"), "Al Tester");
    EXPECT_EQ(HostFacts::fullNameFromGecos("Al Tester,Room 1,555"), "Al Tester");
    EXPECT_EQ(HostFacts::fullNameFromGecos("Al Tester"), "Al Tester");
    EXPECT_EQ(HostFacts::fullNameFromGecos(""), "");
}

}  // namespace
}  // namespace quib
