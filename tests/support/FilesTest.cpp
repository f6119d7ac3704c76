/*
 * Checks the helpers that write, create, move and classify files, above all what is left on disk
 * when a step fails. Each test works in a fresh folder and usually ends by comparing the full list
 * of names in it, which exposes a forgotten temporary file. Failures are forced from inside the
 * process: a size limit breaks off a write, and a replacement fsync reports an error for files or
 * for folders. Two guard classes switch these on for one scope, so the checks after it run under
 * normal conditions.
 */
#include "support/Files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quib {
namespace {

// What the fsync below refuses with EIO, as a failing disk refuses it.
enum class FailingFlush { none, folders, files };
// Shared by the whole program and read by the fsync below on each call. Only the guard
// FlushFailure changes it.
FailingFlush failingFlush = FailingFlush::none;

}  // namespace
}  // namespace quib

// This program's own fsync stands in front of the C library's for the code under test.
extern "C" int fsync(int fd) {
    // The two sides match when a folder is flushed while folders should fail, or anything else
    // while files should fail. If fstat cannot describe the descriptor, the real call is left to
    // report that.
    struct stat info {};
    if (quib::failingFlush != quib::FailingFlush::none && ::fstat(fd, &info) == 0 &&
        S_ISDIR(info.st_mode) == (quib::failingFlush == quib::FailingFlush::folders)) {
        errno = EIO;
        return -1;
    }
    // The system call is made directly, because calling fsync by name would come straight back
    // into this function.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace quib {
namespace {

// Makes flushes of one sort fail while it is in scope. The destructor sets the switch to none
// rather than to its former value, so these guards must not be nested.
class FlushFailure {
public:
    explicit FlushFailure(FailingFlush which) { failingFlush = which; }
    ~FlushFailure() { failingFlush = FailingFlush::none; }
    FlushFailure(const FlushFailure&) = delete;
    FlushFailure& operator=(const FlushFailure&) = delete;
};

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so the pattern has to be a
        // changeable string, and afterwards it holds the folder's path.
        std::string pattern = (fs::temp_directory_path() / "quib-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Lists everything directly in the folder, names with a leading dot included, so a hidden
    // temporary file shows up as well.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            result.insert(entry.path().filename().string());
        }
        return result;
    }

    fs::path folder_;
};

// Makes writes beyond a few bytes fail with EFBIG part way through, which also
// holds for root, for whom permission bits mean nothing.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored the write returns EFBIG instead, so this has to come before the limit is
        // lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
        // limit again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // The handler goes back last, once the old limit is in force again.
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesWithTheGivenMode) {
    const fs::path target = folder_ / "settings.json";
    writeFileAtomically(target, "first");
    EXPECT_EQ(readFile(target), "first");
    // The second write is large and asks for 0600, so the mode must come from this call and not
    // from the file being replaced.
    writeFileAtomically(target, std::string(200'000, 'x'), 0600);
    EXPECT_EQ(readFile(target), std::string(200'000, 'x'));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(names(), std::set<std::string>{"settings.json"});
}

TEST_F(FilesTest, AtomicWriteThatFailsPartWayLeavesNoTemporaryFileAndTheTargetIntact) {
    const fs::path target = folder_ / "quib.plist";
    writeFileAtomically(target, "old contents");
    {
        // With 16 bytes allowed, a write of 4096 breaks off part way. The inner scope lifts the
        // limit again before the checks.
        FileSizeLimit limit(16);
        try {
            writeFileAtomically(target, std::string(4096, 'n'));
            ADD_FAILURE() << "a write past the size limit succeeded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.error(), EFBIG);
            // The message has to name the path the caller asked for.
            EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos);
        }
    }
    EXPECT_EQ(readFile(target), "old contents");
    EXPECT_EQ(names(), std::set<std::string>{"quib.plist"});
}

TEST_F(FilesTest, AtomicWriteThatCannotRenameLeavesNoTemporaryFile) {
    // A folder full of files stands where the file should go: rename refuses it.
    const fs::path target = folder_ / "report";
    fs::create_directory(target);
    writeFileAtomically(target / "inside", "kept");
    EXPECT_THROW(writeFileAtomically(target, "new"), FileError);
    EXPECT_EQ(readFile(target / "inside"), "kept");
    EXPECT_EQ(names(), std::set<std::string>{"report"});
}

TEST_F(FilesTest, AtomicNewFileNeverReplacesWhatStandsAndLeavesNoTemporaryFile) {
    const fs::path target = folder_ / "report.pdf";
    EXPECT_TRUE(writeNewFileAtomically(target, "first"));
    EXPECT_EQ(readFile(target), "first");
    // A taken name is an ordinary answer, false, and not an exception.
    EXPECT_FALSE(writeNewFileAtomically(target, "second"));
    EXPECT_EQ(readFile(target), "first");
    // A folder standing at the path is not replaced either.
    const fs::path taken = folder_ / "taken";
    fs::create_directory(taken);
    EXPECT_FALSE(writeNewFileAtomically(taken, "x"));
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(names(), (std::set<std::string>{"report.pdf", "taken"}));
}

TEST_F(FilesTest, ReplacingWritesOverOnlyAFileAndLeavesAnythingElseAsItStands) {
    writeFileAtomically(folder_ / "target", "kept");
    // Builds a maker for a link to the given name inside the test folder. The pointer is copied
    // into the inner lambda, which is sound because the names passed are string literals.
    const auto link = [&](const char* to) {
        return [this, to](const fs::path& at) { fs::create_symlink(folder_ / to, at); };
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // what stands at the name beforehand
        FileKind kind;
    };
    const std::vector<Case> cases = {
        {"fresh", [](const fs::path&) {}, FileKind::none},
        {"file", [](const fs::path& at) { writeFileAtomically(at, "old"); }, FileKind::file},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }, FileKind::folder},
        {"link", link("target"), FileKind::symbolicLink},
        {"dangling", link("nowhere"), FileKind::symbolicLink},
        {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         FileKind::fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = folder_ / c.name;
        c.make(at);
        // The kind is that of the entry itself: a link is reported as a link whether its target
        // exists or not.
        EXPECT_EQ(fileKindAt(at), c.kind);
        if (c.kind == FileKind::none || c.kind == FileKind::file) {
            replaceFileAtomically(at, "new");
            EXPECT_EQ(readFile(at), "new");
            continue;
        }
        // symlink_status does not follow links, so a dangling link still shows as a link here and
        // a replaced one would be noticed.
        const fs::file_type before = fs::symlink_status(at).type();
        try {
            replaceFileAtomically(at, "new");
            ADD_FAILURE() << "wrote over " << fileKindWords(c.kind);
        } catch (const NotAFileError& refused) {
            EXPECT_EQ(refused.kind(), c.kind);
        }
        EXPECT_EQ(fs::symlink_status(at).type(), before);
    }
    // Two checks in one: the refused write did not go through the link to its target, and no
    // temporary file stayed behind.
    EXPECT_EQ(readFile(folder_ / "target"), "kept");
    EXPECT_EQ(names(), (std::set<std::string>{"target", "fresh", "file", "folder", "link",
                                              "dangling", "fifo"}));
    // A device node of the test's own (root may make one), never one of the system's.
    const fs::path device = folder_ / "device";
    // Without the right to make device nodes the call fails and the block is skipped.
    if (::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0) {
        EXPECT_EQ(fileKindAt(device), FileKind::device);
        EXPECT_THROW(replaceFileAtomically(device, "new"), NotAFileError);
        EXPECT_EQ(fileKindAt(device), FileKind::device);
    }
    EXPECT_EQ(fileKindWords(FileKind::device), "a device");
}

TEST_F(FilesTest, ErrorsCarryThePathAndTheSystemsText) {
    const fs::path plainFile = folder_ / "plain";
    writeFileAtomically(plainFile, "x");
    const fs::path underFile = plainFile / "child";
    try {
        writeFileAtomically(underFile, "y");
        ADD_FAILURE() << "writing below a file succeeded";
    } catch (const FileError& error) {
        // The parent of the path is a plain file, so the system's answer is ENOTDIR rather than
        // ENOENT.
        EXPECT_EQ(error.error(), ENOTDIR);
        const std::string what = error.what();
        EXPECT_NE(what.find(underFile.string()), std::string::npos) << what;
        EXPECT_NE(what.find("Not a directory"), std::string::npos) << what;
    }
    try {
        readFile(folder_ / "missing");
        ADD_FAILURE() << "reading a missing file succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.error(), ENOENT);
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
    EXPECT_EQ(readFile(plainFile), "x");
    EXPECT_EQ(names(), std::set<std::string>{"plain"});
}

TEST_F(FilesTest, CreateOnceNeverReplaces) {
    const fs::path target = folder_ / "device-key";
    EXPECT_TRUE(createFileOnce(target, "first", 0600));
    EXPECT_FALSE(createFileOnce(target, "second"));
    EXPECT_EQ(readFile(target), "first");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A link in the way counts as something standing there, even a dangling one.
    const fs::path link = folder_ / "link";
    fs::create_symlink(folder_ / "nowhere", link);
    EXPECT_FALSE(createFileOnce(link, "through the link"));
    // Had the call followed the dangling link, the file would have appeared under the link's
    // target name.
    EXPECT_FALSE(fs::exists(folder_ / "nowhere"));

    // False is kept for a name already taken; a folder that does not exist is an error and throws.
    EXPECT_THROW(createFileOnce(folder_ / "no-folder" / "file", "x"), FileError);
}

TEST_F(FilesTest, CreateOnceThatFailsPartWayLeavesNoFile) {
    const fs::path target = folder_ / "once";
    {
        FileSizeLimit limit(16);
        // Here no older file can stand in, so a partial one under the final name would look
        // complete and also block each later attempt.
        EXPECT_THROW(createFileOnce(target, std::string(4096, 'n')), FileError);
    }
    EXPECT_FALSE(fs::exists(target));
    // The name is free again for a whole file.
    EXPECT_TRUE(createFileOnce(target, "whole"));
    EXPECT_EQ(readFile(target), "whole");
}

TEST_F(FilesTest, RenameNoReplaceMovesOnlyOntoAFreeName) {
    const fs::path from = folder_ / "staged";
    const fs::path to = folder_ / "final";
    writeFileAtomically(from, "new");
    EXPECT_TRUE(renameNoReplace(from, to));
    EXPECT_EQ(readFile(to), "new");
    EXPECT_FALSE(fs::exists(from));

    writeFileAtomically(from, "newer");
    // A refused move leaves both files as they were, so the caller still has the staged one.
    EXPECT_FALSE(renameNoReplace(from, to));
    EXPECT_EQ(readFile(to), "new");
    EXPECT_EQ(readFile(from), "newer");

    try {
        // A missing source throws, so false cannot be mistaken for it.
        renameNoReplace(folder_ / "missing", folder_ / "elsewhere");
        ADD_FAILURE() << "moving a missing file succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.error(), ENOENT);
    }
    EXPECT_EQ(names(), (std::set<std::string>{"final", "staged"}));
}

TEST_F(FilesTest, AFolderThatFailsToFlushAfterTheMoveDoesNotUndoTheWrite) {
    // Once the file stands under its name every reader sees the change; saying it failed would
    // make the caller write it twice, or tell the user it was not made.
    writeFileAtomically(folder_ / "replaced", "old");
    writeFileAtomically(folder_ / "staged", "moved");
    struct Case {
        std::string name;
        std::function<bool()> write;
        std::string contents;
    };
    // One case for each of the four ways to put a file in place. The last uses up "staged", which
    // is why that name is absent from the final list.
    const std::vector<Case> cases = {
        {"replaced", [&] { writeFileAtomically(folder_ / "replaced", "new"); return true; },
         "new"},
        {"new", [&] { return writeNewFileAtomically(folder_ / "new", "first"); }, "first"},
        {"once", [&] { return createFileOnce(folder_ / "once", "key"); }, "key"},
        {"moved", [&] { return renameNoReplace(folder_ / "staged", folder_ / "moved"); },
         "moved"},
    };
    for (const Case& c : cases) {
        // Starting from false means that a write that throws is also reported as not done.
        bool done = false;
        {
            FlushFailure failure(FailingFlush::folders);
            EXPECT_NO_THROW(done = c.write()) << c.name;
        }
        EXPECT_TRUE(done) << c.name;
        // The contents are read after the guard has gone, so they show what the write left under
        // the name.
        EXPECT_EQ(readFile(folder_ / c.name), c.contents) << c.name;
    }
    EXPECT_EQ(names(), (std::set<std::string>{"replaced", "new", "once", "moved"}));
}

TEST_F(FilesTest, AFileThatFailsToFlushIsNotPutInPlace) {
    const fs::path target = folder_ / "quib.plist";
    writeFileAtomically(target, "old contents");
    {
        // Unlike a folder flush after the move, this failure comes while the old file can still be
        // kept, so the write must give up and report EIO.
        FlushFailure failure(FailingFlush::files);
        try {
            writeFileAtomically(target, "new contents");
            ADD_FAILURE() << "a write whose file could not be flushed succeeded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.error(), EIO);
        }
        EXPECT_THROW(createFileOnce(folder_ / "device-key", "key"), FileError);
    }
    EXPECT_EQ(readFile(target), "old contents");
    // The list also shows that the failed createFileOnce left no "device-key" behind, so that name
    // is still free.
    EXPECT_EQ(names(), std::set<std::string>{"quib.plist"});
}

}  // namespace
}  // namespace quib
