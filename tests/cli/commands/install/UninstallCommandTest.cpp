/*
 * Checks that `uninstall` removes links that are Quib's and leaves everything else as it was. Most
 * tests first run `install` through the same fixture or place files by hand, then compare the
 * report with what is left on disk. Dry runs come before the real removal, because afterwards
 * there is nothing left to list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands/install/LinkFixture.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

class UninstallCommand : public testing::LinkCommandTest {};

// An empty search is a success with exit code 0, so running uninstall twice does no harm. The text
// is the same with --dry-run, and in JSON the dryRun key tells the two apart.
TEST_F(UninstallCommand, NothingToRemove) {
    const std::string sentence = "No link of Quib's named quib-cli was found. Nothing to remove.\n";
    EXPECT_EQ(runLinks({"uninstall"}), (CLIResult{0, sentence, ""}));
    EXPECT_EQ(runLinks({"uninstall", "--dry-run"}), (CLIResult{0, sentence, ""}));
    EXPECT_EQ(jsonOf({"uninstall"}), Json::parse(R"({"removed": []})"));
    EXPECT_EQ(jsonOf({"uninstall", "--dry-run"}),
              Json::parse(R"({"removed": [], "dryRun": true})"));
}

TEST_F(UninstallCommand, RemovesTheLinksInstallMadeAndThenFindsNothing) {
    // An ASSERT, because without the links every later expectation would fail for the wrong
    // reason.
    ASSERT_EQ(runLinks({"install"}).exitCode, 0);
    const fs::path command = home / "bin/quib-cli";
    const fs::path manual = home / "share/man/man1/quib-cli.1";

    EXPECT_EQ(runLinks({"uninstall", "--dry-run"}),
              (CLIResult{0,
                         "Would remove ~/bin/quib-cli.\n"
                         "Would remove ~/share/man/man1/quib-cli.1.\n",
                         ""}));
    EXPECT_EQ(jsonOf({"uninstall", "--dry-run"}),
              (Json{{"removed", {command.string(), manual.string()}}, {"dryRun", true}}));
    // Shows that the two dry runs above left the link standing.
    EXPECT_TRUE(fs::is_symlink(command));

    EXPECT_EQ(
        runLinks({"uninstall"}),
        (CLIResult{0, "Removed ~/bin/quib-cli.\nRemoved ~/share/man/man1/quib-cli.1.\n", ""}));
    // Looks at the link itself. A plain exists follows the link and would also be false for one
    // left dangling, so it could not prove the removal.
    EXPECT_FALSE(fs::exists(fs::symlink_status(command)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(manual)));
    EXPECT_TRUE(fs::exists(tool)) << "the app itself is never touched";
    EXPECT_EQ(runLinks({"uninstall"}).standardOutput,
              "No link of Quib's named quib-cli was found. Nothing to remove.\n");
}

// Neither place holds a link of Quib's, though both carry the right file name, so the name alone
// must not be enough for removal. ~/.local/bin is off PATH but is searched as a candidate folder.
TEST_F(UninstallCommand, LeavesAPlainFileAndAForeignLinkAlone) {
    write(home / "bin/quib-cli", "mine");
    link(home / ".local/bin/quib-cli", "/usr/bin/env");
    EXPECT_EQ(jsonOf({"uninstall"}), Json::parse(R"({"removed": []})"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home / "bin/quib-cli")));
    EXPECT_EQ(readLink(home / ".local/bin/quib-cli"), "/usr/bin/env");
}

TEST_F(UninstallCommand, RemovesALinkToThisExecutableOutsideAnApp) {
    // Here the link's target is not inside an app. It counts as Quib's because it names the
    // running executable, so install and uninstall must run with the same value.
    executable = root / "build/quib-cli";
    write(executable);
    ASSERT_EQ(runLinks({"install"}).exitCode, 0);
    EXPECT_EQ(readLink(home / "bin/quib-cli"), executable.string());
    // One line is expected, since a tool without a page beside it had no page link to remove.
    EXPECT_EQ(runLinks({"uninstall"}), (CLIResult{0, "Removed ~/bin/quib-cli.\n", ""}));
    EXPECT_TRUE(fs::exists(executable));
}

TEST_F(UninstallCommand, AFolderThatNeedsAnAdministratorChangesNothing) {
    QUIB_SKIP_AS_ROOT();
    ASSERT_EQ(runLinks({"install"}).exitCode, 0);
    // Removing a link needs write permission on its folder, not on the link. Read and execute
    // stay, so the link can still be found and read.
    fs::permissions(home / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string sudo = "sudo " + tool.string() + " uninstall";
    // The page's folder is still writable, yet both links are named and neither is to be removed:
    // one blocked folder stops the whole removal, which avoids a half-finished uninstall.
    EXPECT_EQ(runLinks({"uninstall"}),
              (CLIResult{3, "",
                         "error: ~/bin/quib-cli, ~/share/man/man1/quib-cli.1: removing needs an "
                         "administrator, so nothing was removed. Run:\n  " +
                             sudo + "\n"}));
    EXPECT_TRUE(fs::is_symlink(home / "bin/quib-cli"));
    // A dry run reports the same obstacle as a closing line after the plan and does not fail; in
    // JSON it is the needsPassword flag, which jsonOf reads from a run with exit code 0.
    EXPECT_TRUE(runLinks({"uninstall", "--dry-run"})
                    .standardOutput.ends_with(
                        "\nThat needs an administrator. The line to run: " + sudo + "\n"));
    EXPECT_EQ(jsonOf({"uninstall", "--dry-run"})["needsPassword"], true);
    fs::permissions(home / "bin", fs::perms::owner_all);
}

}  // namespace
}  // namespace quib::cli
