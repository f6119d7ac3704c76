/*
 * Checks how the command line tool and its manual page get linked into a bin folder, and how those
 * links are found and removed again. The usual path is plan, then install, then status or removal,
 * then uninstall: plan looks at the disk and describes the links, and install carries them out.
 * Because the disk can change in between, some tests alter it after planning and expect install to
 * notice. The last test covers the shell lines that describe the same work as text. Real links are
 * made only inside temporary folders.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "settings/CLILinkService.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using LinkKind = CLILinkService::LinkError::Kind;

// An app bundle with the tool and its manual page, a home folder and a few bin folders.
struct Machine {
    // Has to stay the first member: the paths below are initialized from it in order of
    // declaration.
    TempFolder root;
    fs::path app = root / "Apps/Quib.app";
    fs::path tool = app / "Contents/MacOS/quib-cli";
    fs::path page = app / "Contents/Resources/man/man1/quib-cli.1";
    fs::path home = root / "home";

    Machine() {
        TempFolder::write(tool);
        TempFolder::write(page);
        fs::create_directories(home);
    }

    // path stands for the folders on PATH, and candidates are the places to choose from, where "~"
    // means home. An empty fallback is replaced by a folder under root, which keeps the tests away
    // from the real /usr/local/bin.
    CLILinkService service(std::vector<std::string> path, std::vector<std::string> candidates = {},
                           std::string fallback = "") const {
        if (fallback.empty()) fallback = (root / "usr-local/bin").string();
        return CLILinkService(tool, std::move(path), home, std::move(candidates), fallback);
    }

    // Turns the expected exception into a value, so callers can check its kind and path. If plan
    // does not throw, the test is marked as failed and an error of kind failed is returned to let
    // the caller go on.
    CLILinkService::LinkError planError(const CLILinkService& s,
                                        std::optional<fs::path> folder) const {
        try {
            s.plan(folder);
        } catch (const CLILinkService::LinkError& e) {
            return e;
        }
        ADD_FAILURE() << "the plan did not fail";
        return CLILinkService::LinkError(LinkKind::failed, "");
    }
};

TEST(CLILinkService, PathFolders) {
    using V = std::vector<std::string>;
    // Empty entries, which a shell would read as the current folder, are dropped wherever they
    // stand, while duplicates and order are kept.
    EXPECT_EQ(CLILinkService::folders("/usr/bin::/usr/local/bin"),
              (V{"/usr/bin", "/usr/local/bin"}));
    EXPECT_EQ(CLILinkService::folders(std::nullopt), V{});
    EXPECT_EQ(CLILinkService::folders(":/a:/a:"), (V{"/a", "/a"}));
}

TEST(CLILinkService, PlansInstallsAndRemovesLinks) {
    Machine m;
    const fs::path bin = m.home / ".local/bin";
    const CLILinkService s = m.service({bin.string()}, {"~/.local/bin", "~/bin"});
    EXPECT_EQ(s.status(), CLILinkService::Status::nothing());

    // With no folder given the service chooses. "~/.local/bin" expands to the folder on PATH and
    // wins, although it does not exist yet.
    CLILinkService::Plan plan = s.plan(std::nullopt);
    EXPECT_EQ(plan.folder, bin);
    ASSERT_EQ(plan.links.size(), 2u);
    EXPECT_EQ(plan.command().at, bin / "quib-cli");
    // The page goes into the share folder next to bin, so .local/bin leads to
    // .local/share/man/man1.
    EXPECT_EQ(plan.manualPage()->at, m.home / ".local/share/man/man1/quib-cli.1");
    EXPECT_TRUE(plan.onPath);
    EXPECT_FALSE(plan.alreadyDone);
    EXPECT_TRUE(plan.replaces.empty());

    s.install(plan);
    EXPECT_EQ(fs::read_symlink(bin / "quib-cli"), m.tool);
    EXPECT_EQ(fs::read_symlink(m.home / ".local/share/man/man1/quib-cli.1"), m.page);

    CLILinkService::Status status = s.status();
    EXPECT_TRUE(status.linked);
    EXPECT_TRUE(status.onPath);
    EXPECT_TRUE(status.pointsHere);
    EXPECT_EQ(status.target, m.tool.string());

    // Planning again over finished links finds nothing to do, so no password is asked for and
    // nothing counts as replaced.
    CLILinkService::Plan again = s.plan(bin);
    EXPECT_TRUE(again.alreadyDone);
    EXPECT_FALSE(again.needsPassword);
    EXPECT_TRUE(again.replaces.empty());

    CLILinkService::Removal removal = s.removal();
    EXPECT_EQ(removal.links, (std::vector<fs::path>{bin / "quib-cli",
                                                    m.home / ".local/share/man/man1/quib-cli.1"}));
    s.uninstall(removal);
    // symlink_status looks at the link itself. A plain exists would follow it and miss a link left
    // dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "quib-cli")));
    EXPECT_TRUE(fs::exists(m.tool));
    // With nothing to remove the line is still a valid command, one that succeeds and does
    // nothing.
    EXPECT_EQ(CLILinkService::shellLine(s.removal()), "true");
}

TEST(CLILinkService, ReplacesOtherCopiesAndRefusesWhatIsNotOurs) {
    Machine m;
    const fs::path bin = m.root / "bin";
    fs::create_directories(bin);
    const CLILinkService s = m.service({bin.string()});

    // A link naming another copy of the app is replaced.
    fs::create_symlink(m.root / "Old/Quib.app/Contents/MacOS/quib-cli", bin / "quib-cli");
    CLILinkService::Plan plan = s.plan(bin);
    EXPECT_EQ(plan.replaces, std::vector<std::string>{(bin / "quib-cli").string()});
    s.install(plan);
    EXPECT_EQ(fs::read_symlink(bin / "quib-cli"), m.tool);

    // A dangling link is replaced whatever it named.
    fs::remove(bin / "quib-cli");
    fs::create_symlink(m.root / "gone/elsewhere", bin / "quib-cli");
    EXPECT_EQ(s.plan(bin).replaces.size(), 1u);

    struct Case {
        std::function<void()> arrange;
        std::optional<fs::path> folder;
        LinkKind kind;
        fs::path path;
    };
    TempFolder::write(m.root / "true");
    // The cases share one folder and run in order, so the first two arrangements clear what was
    // there before. A working link to a program that is not ours and a regular file both count as
    // occupied. In the tool's own folder the link would land on the tool itself, which is why that
    // error names the tool.
    const Case cases[] = {
        {[&] {
             fs::remove(bin / "quib-cli");
             fs::create_symlink(m.root / "true", bin / "quib-cli");
         },
         bin, LinkKind::occupied, bin / "quib-cli"},
        {[&] {
             fs::remove(bin / "quib-cli");
             TempFolder::write(bin / "quib-cli");
         },
         bin, LinkKind::occupied, bin / "quib-cli"},
        {[] {}, m.root / "true", LinkKind::notAFolder, m.root / "true"},
        {[] {}, m.tool.parent_path(), LinkKind::ownFolder, m.tool},
    };
    for (const auto& c : cases) {
        // Must come before planning, because plan judges what is on disk at that moment.
        c.arrange();
        CLILinkService::LinkError e = m.planError(s, c.folder);
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_EQ(e.path(), c.path.string());
    }
    EXPECT_EQ(m.planError(s, m.root / "true").what(),
              (m.root / "true").string() + " is not a folder.");
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A plan is a snapshot. Install has to look at each place again, or it would delete a file created
// since.
TEST(CLILinkService, InstallNeverReplacesAFileThatAppearedAfterThePlan) {
    Machine m;
    const fs::path bin = m.root / "bin";
    fs::create_directories(bin);
    const CLILinkService s = m.service({bin.string()});
    const auto installError = [&](const CLILinkService::Plan& plan) {
        try {
            s.install(plan);
        } catch (const CLILinkService::LinkError& e) {
            return e;
        }
        ADD_FAILURE() << "the install did not fail";
        return CLILinkService::LinkError(LinkKind::failed, "");
    };

    // The place was empty when planned; someone's file is there now.
    const CLILinkService::Plan empty = s.plan(bin);
    TempFolder::write(bin / "quib-cli", "someone's");
    CLILinkService::LinkError e = installError(empty);
    EXPECT_EQ(e.kind(), LinkKind::occupied);
    EXPECT_EQ(e.path(), (bin / "quib-cli").string());
    EXPECT_EQ(contentsOf(bin / "quib-cli"), "someone's");

    // The place held a link the plan would replace; it is a file now.
    fs::remove(bin / "quib-cli");
    fs::create_symlink(m.root / "Old/Quib.app/Contents/MacOS/quib-cli", bin / "quib-cli");
    // This plan may replace the link it saw, but that leave does not extend to a regular file now
    // at the same path.
    const CLILinkService::Plan replacing = s.plan(bin);
    ASSERT_EQ(replacing.replaces.size(), 1u);
    fs::remove(bin / "quib-cli");
    TempFolder::write(bin / "quib-cli", "someone's");
    EXPECT_EQ(installError(replacing).kind(), LinkKind::occupied);
    EXPECT_EQ(contentsOf(bin / "quib-cli"), "someone's");

    // Another run made the same link meanwhile: nothing is left to do.
    fs::remove(bin / "quib-cli");
    // Planned while the place was empty, so the link made next is news to install, which must
    // accept it as the wanted result without an error.
    const CLILinkService::Plan again = s.plan(bin);
    fs::create_symlink(m.tool, bin / "quib-cli");
    s.install(again);
    EXPECT_EQ(fs::read_symlink(bin / "quib-cli"), m.tool);
}

TEST(CLILinkService, ChoosesAFolderWhenNoneIsGiven) {
    Machine m;
    const fs::path local = m.home / ".local/bin";
    const fs::path homeBin = m.home / "bin";
    TempFolder::write(local / "quib-cli");  // a regular file stands in the first candidate
    // When the service chooses for itself, an occupied candidate is skipped and the next one on
    // PATH is taken. Had the caller named that folder, the plan would fail as occupied.
    const CLILinkService s =
        m.service({local.string(), homeBin.string()}, {"~/.local/bin", "~/bin"});
    EXPECT_EQ(s.plan(std::nullopt).folder, homeBin);

    // A regular file on PATH is what the shell runs: status reports it and stops there.
    CLILinkService::Status status = s.status();
    EXPECT_EQ(status.path, (local / "quib-cli").string());
    EXPECT_TRUE(status.onPath);
    EXPECT_FALSE(status.linked);
    EXPECT_FALSE(status.pointsHere);

    // With no candidate on PATH the fallback is planned, on PATH or not.
    const CLILinkService off = m.service({"/nowhere"}, {"~/.local/bin", "~/bin"});
    // "/nowhere" matches neither candidate, so the plan lands in the fallback under root.
    CLILinkService::Plan plan = off.plan(std::nullopt);
    EXPECT_EQ(plan.folder, m.root / "usr-local/bin");
    EXPECT_FALSE(plan.onPath);
    // A folder that does not exist yet is accepted.
    EXPECT_FALSE(plan.alreadyDone);
}

TEST(CLILinkService, ToolOutsideABundleHasNoManualPage) {
    TempFolder root;
    TempFolder::write(root / "build/quib-cli");
    // The tool lies directly in a build folder, with no Contents/Resources beside it to hold a
    // page, so the plan has one link where a bundled tool gets two.
    CLILinkService s(root / "build/quib-cli", {}, root.path(), {}, (root / "bin").string());
    CLILinkService::Plan plan = s.plan(root / "bin");
    EXPECT_EQ(plan.links.size(), 1u);
    s.install(plan);
    // A link to this very tool counts as ours although it is in no bundle.
    CLILinkService withPath(root / "build/quib-cli", {(root / "bin").string()}, root.path(), {},
                            "/usr/local/bin");
    // This service can know the folder only from PATH: it has no candidates and its fallback is
    // elsewhere.
    EXPECT_EQ(withPath.removal().links, std::vector<fs::path>{root / "bin/quib-cli"});
}

TEST(CLILinkService, TranslocatedToolIsRefused) {
    TempFolder root;
    // macOS may run a downloaded app from a temporary AppTranslocation path. A link to it would
    // soon lead nowhere, so plan refuses before anything is made.
    const fs::path tool = root / "AppTranslocation/X/Quib.app/Contents/MacOS/quib-cli";
    TempFolder::write(tool);
    CLILinkService s(tool, {}, root.path(), {}, "/usr/local/bin");
    try {
        s.plan(root / "bin");
        ADD_FAILURE();
    } catch (const CLILinkService::LinkError& e) {
        EXPECT_EQ(e.kind(), LinkKind::notMoved);
    }
}

TEST(CLILinkService, ShellLines) {
    // Plain words stay bare, including those with slashes, "@", ":" or "+"; anything else, even an
    // accented letter, is put in single quotes. An empty word must become '' or it would vanish
    // from the command. A quote inside closes the string, adds an escaped quote and opens it
    // again.
    const std::pair<const char*, const char*> quotes[] = {
        {"", "''"},
        {"/usr/local/bin", "/usr/local/bin"},
        {"it's", "'it'\\''s'"},
        {"a b", "'a b'"},
        {"café", "'café'"},
        {"user@host:1+2", "user@host:1+2"},
    };
    for (const auto& [word, quotedWord] : quotes)
        EXPECT_EQ(CLILinkService::quoted(word), quotedWord);

    // Filled in by hand: shellLine needs only these fields, so the paths need not exist.
    CLILinkService::Plan plan;
    plan.folder = "/opt/my bin";
    plan.links = {
        {"/opt/my bin/quib-cli", "/A/Quib.app/Contents/MacOS/quib-cli"},
        {"/opt/share/man/man1/quib-cli.1", "/A/Quib.app/Contents/Resources/man/man1/quib-cli.1"}};
    // Each link gets its folder first, and "&&" stops the line at the first failure. The -n of ln
    // keeps an old link to a folder from being followed, which would put the new link inside that
    // folder.
    EXPECT_EQ(CLILinkService::shellLine(plan),
              "/bin/mkdir -p '/opt/my bin' && /bin/ln -sfn /A/Quib.app/Contents/MacOS/quib-cli "
              "'/opt/my bin/quib-cli' && /bin/mkdir -p /opt/share/man/man1 && /bin/ln -sfn "
              "/A/Quib.app/Contents/Resources/man/man1/quib-cli.1 /opt/share/man/man1/quib-cli.1");
    CLILinkService::Removal removal{{"/usr/local/bin/quib-cli", "/x y/quib-cli"}, true};
    EXPECT_EQ(CLILinkService::shellLine(removal),
              "/bin/rm -f /usr/local/bin/quib-cli '/x y/quib-cli'");
    EXPECT_EQ(CLILinkService::shellLine(CLILinkService::Removal{}), "true");

    TempFolder root;
    TempFolder::write(root / "quib-cli");
    CLILinkService s(root / "quib-cli", {}, root.path(), {}, "/usr/local/bin");
    // Runs the tool again under sudo with the planned folder, quoted for its space. The expected
    // text leaves the tool's path bare, so the temporary root must contain only characters that
    // need no quotes.
    EXPECT_EQ(s.sudoLine(plan),
              "sudo " + (root / "quib-cli").string() + " install --dir '/opt/my bin'");
    // Unlike shellLine, this names no links; the uninstall command is given no paths.
    EXPECT_EQ(s.sudoLine(removal), "sudo " + (root / "quib-cli").string() + " uninstall");
}

}  // namespace
}  // namespace quib
