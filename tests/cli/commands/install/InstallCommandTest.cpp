/*
 * Runs `install`, with its --show, --dry-run, --dir and -j forms, against a throwaway folder tree
 * and compares exit code, standard output and standard error with exact text. A test puts a file
 * or link where the command would go, picks the running tool through `executable` and the PATH
 * through setPath, then calls runLinks for text or jsonOf for parsed JSON. Checks on disk with
 * readLink and contentsOf follow the runs, since the report alone does not prove what changed.
 * State carries over between runs inside one test, so the order of calls matters: a dry run comes
 * before the real one, and a second install finds the first one's link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands/install/LinkFixture.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, in binary mode. A file that cannot be opened gives an empty string
// rather than an error, so compare with non-empty text to prove that the file is still there.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class InstallCommand : public testing::LinkCommandTest {};

// The fixture creates ~/bin but puts no link in it. Finding nothing is still exit code 0, and the
// JSON is compared whole, so it may carry no path or target key here.
TEST_F(InstallCommand, ShowWithNothingLinked) {
    EXPECT_EQ(
        runLinks({"install", "--show"}),
        (CLIResult{0, "quib-cli is not linked on your PATH. quib-cli install links it.\n", ""}));
    EXPECT_EQ(jsonOf({"install", "--show"}),
              Json::parse(R"({"linked": false, "onPath": false, "pointsHere": false})"));
}

TEST_F(InstallCommand, ShowSaysWhatIsLinkedWhere) {
    // A second app with the same inner layout as the fixture's own, so a link to it differs from
    // one to `tool` just in which copy it names.
    const fs::path other = root / "Other/Quib.app/Contents/MacOS/quib-cli";
    write(other);
    // This path is not written, which makes the link to it dangle.
    const fs::path gone = root / "Gone/Quib.app/Contents/MacOS/quib-cli";
    struct Case {
        std::string name;
        fs::path at;
        fs::path to;  // empty: a plain file
        std::string text;
    };
    // Each row is one thing standing at `at` and the full text --show prints for it, less the
    // final newline. The last row uses ~/.local/bin, which is not on the fixture's PATH but is
    // among its candidate folders, so the link is found and a line about PATH is added.
    const std::vector<Case> cases = {
        {"this copy", home / "bin/quib-cli", tool, "~/bin/quib-cli \u2192 " + tool.string()},
        {"another copy", home / "bin/quib-cli", other,
         "~/bin/quib-cli \u2192 " + other.string() +
             "\nThat is another copy of Quib, not this one. quib-cli install links this one."},
        {"a copy that is gone", home / "bin/quib-cli", gone,
         "~/bin/quib-cli names a Quib that is no longer there. quib-cli install links it again."},
        {"a plain file", home / "bin/quib-cli", {}, "~/bin/quib-cli is not a link of Quib's."},
        {"a link off PATH", home / ".local/bin/quib-cli", tool,
         "~/.local/bin/quib-cli \u2192 " + tool.string() + "\nIts folder is not on your PATH."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty path cannot be a link target here, so it serves as the mark for a plain file.
        if (c.to.empty()) {
            write(c.at);
        } else {
            link(c.at, c.to);
        }
        EXPECT_EQ(runLinks({"install", "--show"}), (CLIResult{0, c.text + "\n", ""}));
        // Clears the place for the next row: creating a symlink over an existing entry throws. For
        // a link this removes the link itself and leaves its target alone.
        fs::remove(c.at);
    }

    // A link to another copy separates the two flags: linked is true because it is a Quib's link,
    // and pointsHere is false because it leads to a different file than the running tool.
    link(home / "bin/quib-cli", other);
    EXPECT_EQ(jsonOf({"install", "--show"}), (Json{{"linked", true},
                                                   {"path", (home / "bin/quib-cli").string()},
                                                   {"target", other.string()},
                                                   {"onPath", true},
                                                   {"pointsHere", false}}));
}

// What stands at the link's place is read one way by all three: --show calls it Quib's
// exactly when install would replace it or find it done and uninstall would remove it, and
// says it points here exactly when install finds nothing to do.
TEST_F(InstallCommand, ShowInstallAndUninstallReadTheLinkAlike) {
    // A tool outside any app, so the rows can run both kinds: `tool` with a manual page and
    // `built` without one.
    const fs::path built = root / "build/quib-cli";
    write(built);
    const fs::path other = root / "Other/Quib.app/Contents/MacOS/quib-cli";
    write(other);
    // A link to the built tool that stands in the middle of a chain. With ~/bin/quib-cli pointing
    // at it, the path leads to the running file in two steps, although the first step names a
    // different file.
    const fs::path between = root / "between/quib-cli";
    link(between, built);
    const fs::path at = home / "bin/quib-cli";
    // What `install` is expected to do with the place: report it as done, plan to replace it, or
    // refuse with exit code 3.
    enum class Install { done, replaces, refused };
    struct Case {
        std::string name;
        fs::path running;
        fs::path to;  // empty: a plain file
        std::string shown;
        bool linked;
        bool pointsHere;
        Install install;
    };
    const std::string shownAt = "~/bin/quib-cli";
    // The row with a second link shows that linked and pointsHere are separate answers: the chain
    // ends at the running tool, so pointsHere is true, but its direct target is `between`, so
    // linked is false and install refuses it.
    const std::vector<Case> cases = {
        {"this tool inside the app", tool, tool, shownAt + " \u2192 " + tool.string(), true, true,
         Install::done},
        {"this tool from a build folder", built, built, shownAt + " \u2192 " + built.string(),
         true, true, Install::done},
        {"another copy of the app", built, other,
         shownAt + " \u2192 " + other.string() +
             "\nThat is another copy of Quib, not this one. quib-cli install links this one.",
         true, false, Install::replaces},
        {"a file that is gone", tool, root / "gone/quib-cli",
         shownAt + " names a Quib that is no longer there. quib-cli install links it again.", true,
         false, Install::replaces},
        {"another program", built, "/usr/bin/env", shownAt + " is not a link of Quib's.", false,
         false, Install::refused},
        {"this tool through a second link", built, between,
         shownAt + " is not a link of Quib's.", false, true, Install::refused},
        {"a plain file", built, {}, shownAt + " is not a link of Quib's.", false, false,
         Install::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // linkInputs reads this member on each run, so setting it here changes which file the
        // following commands take themselves to be.
        executable = c.running;
        if (c.to.empty()) {
            write(at);
        } else {
            link(at, c.to);
        }
        // The app's tool also links its manual page; a build folder's has none.
        const fs::path manual = home / "share/man/man1/quib-cli.1";
        // The two rows that run `tool` get a page link as well. Without it the expected list for
        // uninstall below would hold one path too many.
        if (c.running == tool) link(manual, page);
        EXPECT_EQ(runLinks({"install", "--show"}), (CLIResult{0, c.shown + "\n", ""}));
        const Json shown = jsonOf({"install", "--show"});
        EXPECT_EQ(shown["linked"], c.linked);
        EXPECT_EQ(shown["pointsHere"], c.pointsHere);

        // --dir names ~/bin outright, because without it an occupied folder is passed over and the
        // refusal would not show. --dry-run keeps the entry in place for the uninstall check that
        // follows.
        const CLIResult planned =
            runLinks({"install", "--dry-run", "--dir", (home / "bin").string()});
        switch (c.install) {
            case Install::done:
                // Searching backwards from position 0 can match only at the start, so a result of
                // 0 means the text begins with the phrase. The rest of the output is left open.
                EXPECT_EQ(planned.standardOutput.rfind("Already linked: " + shownAt, 0), 0u)
                    << planned.standardOutput;
                break;
            case Install::replaces:
                EXPECT_EQ(planned.exitCode, 0) << planned.standardError;
                EXPECT_EQ(planned.standardOutput.rfind("Would link " + shownAt, 0), 0u)
                    << planned.standardOutput;
                break;
            case Install::refused:
                // A dry run does not soften a refusal: it exits with 3 just as a real run would.
                EXPECT_EQ(planned.exitCode, 3);
                EXPECT_NE(planned.standardError.find("is not a link of Quib's"), std::string::npos)
                    << planned.standardError;
                break;
        }
        // The array is compared in order, command link first and page link second. For "a file
        // that is gone" it holds both paths, for "another copy of the app" the command alone, and
        // for a refused row it is empty.
        Json expected = Json::array();
        if (c.linked) expected.push_back(at.string());
        if (c.linked && c.running == tool) expected.push_back(manual.string());
        EXPECT_EQ(jsonOf({"uninstall", "--dry-run"})["removed"], expected);
        // Both places must be free before the next row creates links there. Removing a page link
        // that was not made in this row is no error.
        fs::remove(at);
        fs::remove(manual);
    }
}

TEST_F(InstallCommand, ShowTakesNeitherDirNorDryRun) {
    // Each extra is tried by itself, so either one alone has to be enough for the refusal with
    // exit code 1.
    for (const auto& extra : std::vector<std::vector<std::string>>{{"--dir", "x"}, {"--dry-run"}}) {
        std::vector<std::string> arguments = {"install", "--show"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        EXPECT_EQ(runLinks(arguments),
                  (CLIResult{1, "",
                             "error: --show changes nothing, so it takes neither --dir nor "
                             "--dry-run.\n"}));
    }
    // A relative --dir counts from the starting folder, so this is where a folder x would have
    // appeared if the option had been acted on.
    EXPECT_FALSE(fs::exists(started / "x"));
}

// One sequence on one folder tree: plan, link, find it done, then the same in JSON. ~/bin is the
// first entry of the fixture's PATH and is writable, so it is the folder chosen without --dir.
TEST_F(InstallCommand, LinksIntoTheFirstWritableFolderOnPathThenFindsItDone) {
    const std::string linked = "~/bin/quib-cli \u2192 " + tool.string();
    const std::string pageLine = "~/share/man/man1/quib-cli.1 \u2192 " + page.string();

    EXPECT_EQ(runLinks({"install", "--dry-run"}),
              (CLIResult{0, "Would link " + linked + ".\nWould link " + pageLine + ".\n", ""}));
    // Has to be checked before the real install below, which creates this very link.
    EXPECT_FALSE(fs::exists(home / "bin/quib-cli"));

    EXPECT_EQ(runLinks({"install"}),
              (CLIResult{0, "Linked " + linked + ".\nLinked " + pageLine + ".\n", ""}));
    EXPECT_EQ(readLink(home / "bin/quib-cli"), tool.string());
    EXPECT_EQ(readLink(home / "share/man/man1/quib-cli.1"), page.string());
    // ~/.local/bin comes first among the candidate folders but is not on PATH, so it must not be
    // created when a folder on PATH will do.
    EXPECT_FALSE(fs::exists(home / ".local/bin"));

    // Once both links stand, the text names the command alone, while the JSON below still gives
    // the page under manPage.
    EXPECT_EQ(runLinks({"install"}), (CLIResult{0, "Already linked: " + linked + ".\n", ""}));
    EXPECT_EQ(runLinks({"install", "--dry-run"}),
              (CLIResult{0, "Already linked: " + linked + ". Nothing would change.\n", ""}));
    const Json done = {{"linked", true},
                       {"path", (home / "bin/quib-cli").string()},
                       {"target", tool.string()},
                       {"onPath", true},
                       {"manPage", (home / "share/man/man1/quib-cli.1").string()}};
    EXPECT_EQ(jsonOf({"install"}), done);
    Json dry = done;
    // In a dry run linked is false even though the link already stands, so it cannot be read as
    // the state on disk. Use --show for that.
    dry["linked"] = false;
    dry["dryRun"] = true;
    EXPECT_EQ(jsonOf({"install", "--dry-run"}), dry);
}

TEST_F(InstallCommand, ReplacesALinkToAnotherCopyOrADanglingOne) {
    const fs::path other = root / "Other/Quib.app/Contents/MacOS/quib-cli";
    write(other);
    // Both a living copy and a missing target count as a link to another copy and are replaced
    // without asking.
    for (const fs::path& before : {other, root / "Gone/quib-cli"}) {
        SCOPED_TRACE(before.string());
        link(home / "bin/quib-cli", before);
        const Json planned = jsonOf({"install", "--dry-run"});
        // The replaced list names where the old link stands, not what it pointed to.
        EXPECT_EQ(planned["replaced"], Json::array({(home / "bin/quib-cli").string()}));
        const CLIResult result = runLinks({"install"});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_TRUE(result.standardOutput.ends_with("\nReplaced a link to another copy of Quib.\n"))
            << result.standardOutput;
        EXPECT_EQ(readLink(home / "bin/quib-cli"), tool.string());
        // Just the command link is cleared. The page link from the first round stays, so the
        // second round starts with it in place and must still list the command alone as replaced.
        fs::remove(home / "bin/quib-cli");
    }
}

// A missing manual page does not fail the install: the command is linked, the exit code is 0 and
// the note goes to standard error, apart from the result.
TEST_F(InstallCommand, AToolOutsideAnAppLinksOnlyTheCommand) {
    executable = root / "build/quib-cli";
    write(executable);
    const CLIResult result = runLinks({"install"});
    EXPECT_EQ(result,
              (CLIResult{0, "Linked ~/bin/quib-cli \u2192 " + executable.string() + ".\n",
                         "This quib-cli has no manual page beside it (it is not inside Quib.app), "
                         "so none was linked.\n"}));
    EXPECT_FALSE(fs::exists(home / "share/man/man1/quib-cli.1"));
    // The link exists by now, so this run repeats a finished install. jsonOf also expects standard
    // error to be empty, so no note about the page may appear with -j.
    const Json again = jsonOf({"install"});
    EXPECT_FALSE(again.contains("manPage"));
    EXPECT_EQ(again["target"], executable.string());
}

// As `cmake --install` lays it out: prefix/bin/quib-cli, and its page in prefix/share/man/man1.
TEST_F(InstallCommand, AToolInstalledUnderAPrefixCountsThePageThereAsItsOwn) {
    const fs::path prefix = root / "prefix";
    executable = prefix / "bin/quib-cli";
    write(executable);
    // The page is found from the tool's own place: prefix/bin/quib-cli leads to
    // prefix/share/man/man1/quib-cli.1. The link to it is laid out the same way under home.
    const fs::path ownPage = prefix / "share/man/man1/quib-cli.1";
    write(ownPage);
    const std::string linked = "~/bin/quib-cli \u2192 " + executable.string();
    const std::string pageLine = "~/share/man/man1/quib-cli.1 \u2192 " + ownPage.string();
    const fs::path pageLink = home / "share/man/man1/quib-cli.1";

    // The prefix's own bin on PATH: the tool itself stands there, its page beside it.
    setPath({(prefix / "bin").string(), "/usr/bin"});
    // What stands on PATH is the running file and not a link, so --show describes it as the tool
    // itself instead of calling it a foreign file.
    EXPECT_EQ(
        runLinks({"install", "--show"}),
        (CLIResult{0,
                   executable.string() + " is this quib-cli itself, with its manual page at " +
                       ownPage.string() + ".\n",
                   ""}));
    // Puts ~/bin back on PATH, so the following runs have a place for a link away from the tool.
    setPath({(home / "bin").string(), "/usr/bin"});
    EXPECT_EQ(runLinks({"install", "--dry-run"}),
              (CLIResult{0, "Would link " + linked + ".\nWould link " + pageLine + ".\n", ""}));
    EXPECT_EQ(jsonOf({"install", "--dry-run"})["manPage"], pageLink.string());
    EXPECT_EQ(runLinks({"install"}),
              (CLIResult{0, "Linked " + linked + ".\nLinked " + pageLine + ".\n", ""}));
    EXPECT_EQ(readLink(pageLink), ownPage.string());
    EXPECT_EQ(runLinks({"install", "--show"}), (CLIResult{0, linked + "\n", ""}));
    // The page under the prefix counts as Quib's own, so uninstall lists the link to it beside the
    // command's.
    EXPECT_EQ(jsonOf({"uninstall", "--dry-run"})["removed"],
              Json::array({(home / "bin/quib-cli").string(), pageLink.string()}));

    // Without its page there, a prefix's tool has none, and says so as a build folder's does.
    fs::remove(ownPage);
    // Uses a fresh folder, because ~/bin already holds the link from above. That folder is off
    // PATH, so the check looks at the end of standard error and leaves room for other notes before
    // it.
    const CLIResult bare = runLinks({"install", "--dry-run", "--dir", (home / "tools").string()});
    EXPECT_EQ(bare.exitCode, 0) << bare.standardError;
    EXPECT_TRUE(bare.standardError.ends_with(
        "This quib-cli has no manual page beside it (it is not inside Quib.app), so none was "
        "linked.\n"))
        << bare.standardError;
    // Same PATH as in the first check, but with the page gone the sentence changes to the form
    // without a page.
    setPath({(prefix / "bin").string(), "/usr/bin"});
    EXPECT_EQ(
        runLinks({"install", "--show"}),
        (CLIResult{0, executable.string() + " is this quib-cli itself, not a link to it.\n", ""}));
}

// Being off PATH is a note and not an error: the folder is created, the link is made and the exit
// code is 0.
TEST_F(InstallCommand, AFolderOffPathIsLinkedWithANoteOnlyInText) {
    const fs::path folder = home / "tools";
    const std::string note =
        "~/tools is not on your PATH. Add it in your shell's settings (for zsh, ~/.zshrc): "
        "export PATH=\"~/tools:$PATH\"\n";
    const CLIResult result = runLinks({"install", "--dir", folder.string()});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardError, note);
    EXPECT_EQ(readLink(folder / "quib-cli"), tool.string());
    // With -j the same fact moves from standard error into the onPath field, so a reader of the
    // JSON gets no stray text.
    const CLIResult json = runLinks({"install", "--dir", folder.string(), "-j"});
    EXPECT_EQ(json.standardError, "");
    EXPECT_EQ(parseJson(json.standardOutput)["onPath"], false);
}

// Separates two kinds of refusal by exit code: 1 for a --dir value that cannot be used, 3 for a
// place already taken by something that is not Quib's.
TEST_F(InstallCommand, RefusalsChangeNothing) {
    write(root / "a-file");
    EXPECT_EQ(runLinks({"install", "--dir", (root / "a-file").string()}),
              (CLIResult{1, "", "error: " + (root / "a-file").string() + " is not a folder.\n"}));

    write(home / "bin/quib-cli", "mine");
    // Without --dir a folder in the way is passed over, down to the fallback.
    EXPECT_EQ(runLinks({"install"}).exitCode, 0);
    EXPECT_EQ(readLink(fallback / "quib-cli"), tool.string());
    const fs::path bin = home / "bin";
    // A folder named with --dir gets no such detour: the run stops instead of choosing another
    // place.
    const CLIResult refused = runLinks({"install", "--dir", bin.string()});
    EXPECT_EQ(refused,
              (CLIResult{3, "",
                         "error: " + (bin / "quib-cli").string() +
                             " is there and is not a link of Quib's, so it was left alone. "
                             "Remove it, or choose another folder with --dir.\n"}));
    // The bytes show that the user's file was not rewritten, and the next check that no page link
    // was made beside the refused command.
    EXPECT_EQ(contentsOf(bin / "quib-cli"), "mine");
    EXPECT_FALSE(fs::exists(home / "share/man/man1/quib-cli.1"));

    // An empty value is an error of its own and is not taken as the starting folder.
    EXPECT_EQ(runLinks({"install", "--dir", ""}),
              (CLIResult{1, "", "error: --dir needs a folder.\n"}));
}

// The starting folder is the one linkInputs passes as currentDirectory, not the test process's
// own. Missing folders such as rel/bin are created on the way.
TEST_F(InstallCommand, ARelativeDirIsReadFromTheStartingFolderWithoutExpandingATilde) {
    EXPECT_EQ(runLinks({"install", "--dir", "rel/bin"}).exitCode, 0);
    EXPECT_EQ(readLink(started / "rel/bin/quib-cli"), tool.string());
    // A shell would expand a leading tilde before the program saw it, so one that arrives here is
    // part of the name: ~x becomes a folder called ~x under the starting folder.
    EXPECT_EQ(runLinks({"install", "--dir", "~x"}).exitCode, 0);
    EXPECT_EQ(readLink(started / "~x/quib-cli"), tool.string());
    EXPECT_FALSE(fs::exists(home / "x"));
}

TEST_F(InstallCommand, ALinkTargetWithAnEscapeSequenceStaysOnOneLine) {
    // The folder name holds an escape character and a line break, both allowed in file names. The
    // hex escape in the literal ends at the bracket, which is not a hex digit.
    const fs::path odd = root / "Odd\x1b[2J\nApp/Quib.app/Contents/MacOS/quib-cli";
    write(odd);
    link(home / "bin/quib-cli", odd);
    const CLIResult shown = runLinks({"install", "--show"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.standardOutput.find('\x1b'), std::string::npos) << shown.standardOutput;
    // The escape character is dropped, which leaves [2J as harmless letters, and the line break
    // becomes the visible sign U+23CE. So Odd, escape, [2J, line break, App is printed as
    // Odd[2J⏎App on one line.
    EXPECT_TRUE(shown.standardOutput.starts_with("~/bin/quib-cli \u2192 " + root.string() +
                                                 "/Odd[2J\u23CEApp/Quib.app"))
        << shown.standardOutput;
    // JSON gives the path unaltered, since its own escaping can carry both characters. A script
    // can therefore still open the file.
    EXPECT_EQ(jsonOf({"install", "--show"})["target"], odd.string());
}

TEST_F(InstallCommand, AFolderThatNeedsAnAdministratorChangesNothing) {
    // The skip returns from the test body, so it must stand here itself and before any permissions
    // change.
    QUIB_SKIP_AS_ROOT();
    // Leaves no folder of the fixture on PATH, so the choice falls to the fallback, which the next
    // line makes unwritable. Read and execute stay, so it can still be listed and entered.
    setPath({"/usr/bin"});
    fs::permissions(fallback, fs::perms::owner_read | fs::perms::owner_exec);
    // The line to run spells out both the tool's full path and the chosen folder, so the run under
    // sudo does not depend on root's PATH to find either.
    const std::string sudo = "sudo " + tool.string() + " install --dir " + fallback.string();
    EXPECT_EQ(
        runLinks({"install"}),
        (CLIResult{3, "",
                   "error: " + fallback.string() +
                       " needs an administrator, so nothing was linked. Run:\n  " + sudo + "\n"}));
    // The plan succeeds with exit code 0 where the real run fails with 3. It still ends with the
    // sudo line, and the JSON says the same through needsPassword.
    const CLIResult dry = runLinks({"install", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_TRUE(dry.standardOutput.starts_with("Would link " + fallback.string() + "/quib-cli"));
    EXPECT_TRUE(dry.standardOutput.ends_with(
        "\n" + fallback.string() + " needs an administrator. The line to run: " + sudo + "\n"));
    EXPECT_EQ(jsonOf({"install", "--dry-run"})["needsPassword"], true);

    // A path with a space must come out in single quotes, or the printed line would split into two
    // arguments when pasted into a shell.
    const fs::path spaced = root / "with space/bin";
    fs::create_directories(spaced);
    fs::permissions(spaced, fs::perms::owner_read | fs::perms::owner_exec);
    const CLIResult quoted = runLinks({"install", "--dir", spaced.string()});
    EXPECT_EQ(quoted.exitCode, 3);
    EXPECT_TRUE(quoted.standardError.ends_with(" install --dir '" + spaced.string() + "'\n"))
        << quoted.standardError;
    EXPECT_FALSE(fs::exists(fallback / "quib-cli"));
    // Write permission comes back at the end. The checks above are EXPECTs, which do not leave the
    // test when they fail, so these lines are still reached.
    fs::permissions(fallback, fs::perms::owner_all);
    fs::permissions(spaced, fs::perms::owner_all);
}

}  // namespace
}  // namespace quib::cli
