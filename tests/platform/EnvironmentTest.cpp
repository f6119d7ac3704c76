/*
 * Checks how settings are read from environment variables and how folders are derived from them.
 * The functions take the environment as a map, so the tests pass their own and leave the process's
 * variables alone. The private temporary folder is tested on a real file system, since its
 * ownership, mode and kind decide whether a name may be used.
 */
#include "platform/Environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace quib {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder of its own and deletes it with its contents afterwards.
class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` replaces the X's in place, so it needs a writable string, which then holds the
        // real path.
        std::string pattern = (fs::temp_directory_path() / "quib-env-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    static bool isPrivate(const fs::path& path) {
        struct stat status {};
        // `lstat` doesn't follow links, so a link to a private folder doesn't count as one.
        if (::lstat(path.c_str(), &status) != 0) return false;
        // The mask 0077 covers every right of group and others: 0700 passes, 0755 doesn't.
        return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
               (status.st_mode & 0077) == 0;
    }

    fs::path folder;
};

TEST_F(EnvironmentTest, MapFromEntries) {
    char a[] = "HOME=/home/ada";
    char b[] = "EMPTY=";
    char c[] = "EQUALS=a=b";
    char d[] = "HOME=/second";
    char e[] = "NOEQUALS";
    // Same form as `environ`, a list ended by null. Expected below: the first `HOME` wins, the
    // split is at the first `=`, and an entry without `=` is dropped.
    char* entries[] = {a, b, c, d, e, nullptr};
    auto environment = environmentFrom(entries);
    EXPECT_EQ(environmentValue(environment, "HOME"), "/home/ada");
    EXPECT_EQ(environmentValue(environment, "EMPTY"), "");
    EXPECT_EQ(environmentValue(environment, "EQUALS"), "a=b");
    EXPECT_EQ(environmentValue(environment, "NOEQUALS"), std::nullopt);
    EXPECT_TRUE(environmentFrom(nullptr).empty());
}

TEST_F(EnvironmentTest, TildeExpansion) {
    Environment environment{{"HOME", "/home/ada"}};
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"~", "/home/ada"},
        {"~/", "/home/ada/"},
        {"~/Sync", "/home/ada/Sync"},
        {"/abs/~", "/abs/~"},
        {"rel", "rel"},
        {"", ""},
        {"~no-such-user-here/x", "~no-such-user-here/x"},
    };
    // Only a leading `~` that stands alone or before a slash means `HOME`; the name of an unknown
    // user is left as it is.
    for (const auto& c : cases) EXPECT_EQ(expandTilde(c.text, environment), c.expanded) << c.text;
    // A home of `/` must not lead to a double slash.
    EXPECT_EQ(expandTilde("~/x", Environment{{"HOME", "/"}}), "/x");
}

TEST_F(EnvironmentTest, XdgFolders) {
    Environment environment{{"HOME", "/home/ada"}};
    EXPECT_EQ(configHome(environment), fs::path("/home/ada/.config"));
    EXPECT_EQ(dataHome(environment), fs::path("/home/ada/.local/share"));
    environment["XDG_CONFIG_HOME"] = "/cfg";
    // A relative path is ignored, so the default under `HOME` still applies.
    environment["XDG_DATA_HOME"] = "relative/ignored";
    EXPECT_EQ(configHome(environment), fs::path("/cfg"));
    EXPECT_EQ(dataHome(environment), fs::path("/home/ada/.local/share"));
}

TEST_F(EnvironmentTest, PrivateFolderUnderTheRuntimeFolder) {
    fs::create_directory(folder / "run");
    Environment environment{{"XDG_RUNTIME_DIR", (folder / "run").string()}};
    auto made = privateTemporaryFolder(environment);
    EXPECT_EQ(made, folder / "run" / "quib");
    EXPECT_TRUE(isPrivate(made));
    // A second call accepts the folder made by the first instead of making another.
    EXPECT_EQ(privateTemporaryFolder(environment), made);
}

TEST_F(EnvironmentTest, PredictableNameIsNeverTakenWhenSomeoneElseCouldUseIt) {
    Environment environment{{"TMPDIR", folder.string()}};
    fs::path predictable = folder / ("quib-" + std::to_string(::geteuid()));
    // Fine when it is made here.
    EXPECT_EQ(privateTemporaryFolder(environment), predictable);
    EXPECT_TRUE(isPrivate(predictable));
    fs::remove(predictable);

    // A folder others may enter, or a link planted at that name, is passed over.
    fs::create_directory(folder / "elsewhere");
    // The link leads to a real folder, so a check that followed links could take it for one.
    fs::create_directory_symlink(folder / "elsewhere", predictable);
    auto chosen = privateTemporaryFolder(environment);
    EXPECT_NE(chosen, predictable);
    EXPECT_TRUE(isPrivate(chosen));
    fs::remove(predictable);
    // The umask limits the mode given at creation, so the rights are opened up explicitly
    // afterwards.
    fs::create_directory(predictable);
    ::chmod(predictable.c_str(), 0777);
    chosen = privateTemporaryFolder(environment);
    EXPECT_NE(chosen, predictable);
    EXPECT_TRUE(isPrivate(chosen));
    // The replacement is still made inside the given `TMPDIR`.
    EXPECT_EQ(chosen.parent_path(), folder);
}

}  // namespace
}  // namespace quib
