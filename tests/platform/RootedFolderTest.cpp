/*
 * Checks that file operations relative to a root folder stay below it and do not follow symbolic
 * links. The fixture builds a root with a regular file, a pipe, a link to a file and a link to a
 * folder, both links leading to a sibling folder outside. The tests then try each operation on
 * these and look at the real file system to see that nothing outside was touched. Operations
 * return 0 or an error number, except open, which gives a negative value and sets errno, and read,
 * which throws FileError.
 */
#include "platform/RootedFolder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;

class RootedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quib-rooted-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Resolving the path first removes links in the temporary folder's own location, so the
        // links made below are the only ones in play.
        base_ = fs::canonical(pattern);
        fs::create_directories(base_ / "root" / "inner");
        fs::create_directories(base_ / "outside");
        std::ofstream(base_ / "outside" / "secret") << "secret";
        std::ofstream(base_ / "root" / "inner" / "file") << "12345";
        fs::create_directory_symlink(base_ / "outside", base_ / "root" / "away");
        fs::create_symlink(base_ / "outside" / "secret", base_ / "root" / "inner" / "link");
        ASSERT_EQ(::mkfifo((base_ / "root" / "inner" / "pipe").c_str(), 0644), 0);
    }
    void TearDown() override {
        // The error code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path base_;
};

// The root itself gives an empty relative path, which differs from nullopt for a path that is
// refused. /rx/a starts with the same characters as /r but is no name below it, and paths with dot
// names or doubled slashes are refused, not normalised.
TEST(RootedFolderBelow, GivesTheNamesBelowTheRootOnly) {
    const struct {
        const char* path;
        std::optional<std::string> relative;
    } cases[] = {
        {"/r", ""},
        {"/r/", ""},
        {"/r/a", "a"},
        {"/r/a/b", "a/b"},
        {"/r/a/", "a"},
        {"/rx/a", std::nullopt},
        {"/r/../x", std::nullopt},
        {"/r/a/./b", std::nullopt},
        {"/r//a", std::nullopt},
        {"/other", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(RootedFolder::below("/r", item.path), item.relative) << item.path;
    }
}

TEST_F(RootedFolderTest, ListsEachEntryWithItsOwnKind) {
    const RootedFolder folder(base_ / "root");
    std::vector<RootedFolder::Entry> entries;
    ASSERT_EQ(folder.list("inner", entries), 0);
    // A directory is listed in no fixed order, so the entries are sorted before the comparison.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // A link counts as other even though it points at a regular file.
    const std::vector<RootedFolder::Entry> expected = {
        {"file", RootedFolder::Kind::file},
        {"link", RootedFolder::Kind::other},
        {"pipe", RootedFolder::Kind::other},
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(RootedFolderTest, NeverPassesThroughOrOpensALink) {
    const RootedFolder folder(base_ / "root");
    std::vector<RootedFolder::Entry> entries;
    EXPECT_NE(folder.list("away", entries), 0);
    EXPECT_TRUE(entries.empty());
    EXPECT_LT(folder.open("away/secret", O_RDONLY), 0);
    EXPECT_LT(folder.open("inner/link", O_RDONLY), 0);
    // errno is checked right after the call that sets it, before another call can change it.
    EXPECT_EQ(errno, ELOOP);
    // A path that climbs with .. is refused for its form, whether or not its target exists.
    EXPECT_EQ(folder.open("../outside/secret", O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(folder.removeFile("away/secret"), 0);
    EXPECT_NE(folder.makeFolder("away/new", 0755), 0);
    EXPECT_NE(folder.renameExclusive("inner/file", "away/file"), 0);
    EXPECT_NE(folder.link("inner/file", "away/file"), 0);
    // After all the attempts the outside folder must still hold exactly its one file: nothing
    // removed, created, moved in or linked in.
    EXPECT_EQ(fs::directory_iterator(base_ / "outside")->path().filename(), "secret");
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "outside"), fs::directory_iterator()),
              1);
    // The link itself is described, not what it points at.
    struct stat info {};
    ASSERT_EQ(folder.status("inner/link", info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(RootedFolderTest, RemovesOnlyAnEmptyFolderAndNeverALinksTarget) {
    const RootedFolder folder(base_ / "root");
    // The folder must be refused while it has entries, and its content must stay; removal is not
    // recursive.
    EXPECT_EQ(folder.removeFolder("inner"), ENOTEMPTY);
    EXPECT_TRUE(fs::exists(base_ / "root" / "inner" / "file"));
    EXPECT_NE(folder.removeFolder("away"), 0);
    EXPECT_TRUE(fs::exists(base_ / "outside" / "secret"));
    fs::create_directory(base_ / "root" / "empty");
    EXPECT_EQ(folder.removeFolder("empty"), 0);
    EXPECT_FALSE(fs::exists(base_ / "root" / "empty"));
    EXPECT_EQ(folder.removeFolder("empty"), ENOENT);
}

TEST_F(RootedFolderTest, ReadsRegularFilesWithinTheLimitOnly) {
    const RootedFolder folder(base_ / "root");
    // The limit is inclusive: the file has 5 bytes, so 5 reads it all and 4 gives EFBIG instead of
    // a shortened text.
    EXPECT_EQ(folder.read("inner/file", 5), "12345");
    const struct {
        const char* name;
        std::size_t limit;
        int error;
    } refused[] = {
        {"inner/file", 4, EFBIG},   {"inner/pipe", 100, EINVAL},  // a blocking open would hang here
        {"inner/link", 100, ELOOP}, {"inner", 100, EINVAL},      {"away/secret", 100, ENOTDIR},
    };
    for (const auto& item : refused) {
        try {
            folder.read(item.name, item.limit);
            ADD_FAILURE() << item.name << " was read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.error(), item.error) << item.name;
        }
    }
}

TEST_F(RootedFolderTest, RenamesOnlyOntoAFreeName) {
    const RootedFolder folder(base_ / "root");
    std::ofstream(base_ / "root" / "taken") << "taken";
    // The refused rename must leave both files as they were; the next rename needs the source
    // still in place, and the reads below check both contents.
    EXPECT_EQ(folder.renameExclusive("inner/file", "taken"), EEXIST);
    EXPECT_EQ(folder.renameExclusive("inner/file", "moved"), 0);
    EXPECT_EQ(folder.read("moved", 10), "12345");
    EXPECT_EQ(folder.read("taken", 10), "taken");
    EXPECT_EQ(folder.link("moved", "taken"), EEXIST);
    EXPECT_EQ(folder.makeFolder("made", 0755), 0);
    EXPECT_TRUE(fs::is_directory(base_ / "root" / "made"));
    EXPECT_EQ(folder.removeFile("moved"), 0);
    EXPECT_FALSE(fs::exists(base_ / "root" / "moved"));
}

}  // namespace
}  // namespace quib
