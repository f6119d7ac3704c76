/*
 * Runs FolderPath against a real temporary directory: placing files without overwriting, bounded
 * reads, tidying, the path file and the choice between several of them. Cases start from the live
 * IO with a fixed clock and replace single calls, such as rename or link, to imitate file systems
 * and sync clients that behave otherwise. Most of the later cases go through identify, which reads
 * the folder, decides which path it belongs to, and probes or creates where needed. Expected
 * failures are caught as PathError and compared whole, and the folder's names are often compared
 * afterwards to show that nothing was left behind.
 */
#include "sync/FolderPath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"
#include "sync/FakePathSource.hpp"
#include "sync/FolderFixture.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathError.hpp"

namespace quib::folderpathtest {
namespace {

namespace fs = std::filesystem;
using namespace folderfixture;

// 2026-12-16T09:00:00Z
constexpr FolderPath::Date december16 = 1797411600;

// Spells the file out by hand instead of calling encodePathFile, so that decoding is not tested on
// its own encoder's output. The keys are in alphabetical order without spaces because one test
// compares the encoder's result with this text byte for byte.
std::string pathFileText(const std::string& id) {
    return R"({"createdAt":"2026-12-16T09:00:00Z","format":1,"id":")" + id + R"("})";
}

// The names tell how the ids sort: 1 before 5 before 9. The cases in which the smaller id decides
// depend on that order.
const std::string smallId = "11111111-1111-4111-8111-111111111111";
const std::string largeId = "99999999-9999-4999-8999-999999999999";
const std::string otherId = "55555555-5555-4555-8555-555555555555";
// Unlike the three ids above, this one holds letters, so writing it in lower case changes it; the
// path file's lower-case case needs that.
const std::string key = "A1B2C3D4-0000-4000-8000-00000000000A";

class FolderPathTest : public folderfixture::TemporaryShare {
protected:
    // File operations are the real ones and the clock alone is replaced. With now fixed at
    // december16, the createdAt of a new path file and the ages of temporaries come out as exact
    // values. Cases change further members of the returned IO before handing it to path().
    FolderPath::IO liveIO() const {
        FolderPath::IO io = FolderPath::IO::live(root_);
        io.now = [] { return december16; };
        return io;
    }
    // Builds a new object over the same directory at each call, as a newly started process would.
    // A case that depends on what an instance remembers has to keep it in a variable rather than
    // call path() again.
    FolderPath path(FolderPath::IO io) const { return FolderPath(root_, std::move(io), home()); }
    FolderPath path() const { return path(liveIO()); }
    fs::path home() const { return base_ / "home"; }
};

// ---- exclusive placing ----

struct PlacingCase {
    const char* name;
    int renameAnswer;  // 0: the live exclusive rename
    bool taken;
};

// A nonzero rename answer means that the exclusive rename is not available, and the placing then
// goes on to link, which also fails on a name in use. For "taken, rename not supported": rename
// answers EOPNOTSUPP, link is tried once and finds "first" standing, the call returns false and
// the old bytes stay.
TEST_F(FolderPathTest, PlacingGivesTheNameOnlyWhereNothingStands) {
    const PlacingCase cases[] = {
        {"free", 0, false},
        {"taken", 0, true},
        {"free, rename not supported", EOPNOTSUPP, false},
        {"taken, rename not supported", EOPNOTSUPP, true},
        {"free, rename flag refused", EINVAL, false},
        {"taken, no such system call", ENOSYS, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The cases share one fixture directory, so the target of the case before has to go first.
        fs::remove_all(root_);
        fs::create_directories(root_);
        if (item.taken) writeText(root_ / "target", "first");
        FolderPath::IO io = liveIO();
        int links = 0;
        if (item.renameAnswer != 0) {
            io.rename = [&](const fs::path&, const fs::path&) { return item.renameAnswer; };
            // A copy of the live call is taken before the member is replaced, and the wrapper
            // holds it by value. Calling io.link from inside the wrapper would call the wrapper
            // again without end.
            const auto live = io.link;
            io.link = [&, live](const fs::path& from, const fs::path& to) {
                ++links;
                return live(from, to);
            };
        }
        FolderPath folder = path(io);
        EXPECT_EQ(folder.placeExclusively("second", root_ / "target", root_), !item.taken);
        EXPECT_EQ(contentsOf(root_ / "target"), item.taken ? "first" : "second");
        // The bytes are written to a temporary name before they get their own. Whether the placing
        // won or lost, that temporary has to be gone.
        EXPECT_EQ(namesIn(root_), std::set<std::string>{"target"});
        EXPECT_EQ(links, item.renameAnswer != 0 ? 1 : 0);
    }
}

TEST_F(FolderPathTest, PlacingEmptyBytesPlacesAnEmptyFile) {
    FolderPath folder = path();
    // With zero bytes there is nothing to write, yet the file must still be created and given its
    // name.
    EXPECT_TRUE(folder.placeExclusively("", root_ / "empty", root_));
    EXPECT_TRUE(fs::is_regular_file(root_ / "empty"));
    EXPECT_EQ(fs::file_size(root_ / "empty"), 0u);
}

TEST_F(FolderPathTest, PlacingRefusedByTheFileSystemLeavesNoTemporary) {
    FolderPath::IO io = liveIO();
    // EACCES is a refusal, not a missing feature, so the placing must not go on to link. Link is
    // still the live one here: had it been tried, the file would have been placed and no error
    // thrown.
    io.rename = [](const fs::path&, const fs::path&) { return EACCES; };
    FolderPath folder = path(io);
    const PathError error =
        pathErrorOf([&] { folder.placeExclusively("x", root_ / "target", root_); });
    EXPECT_EQ(error.kind(), PathError::Kind::unwritable);
    // The payload names the folder given as third argument and the system's reason. The next check
    // spells out the whole sentence once, so that a change in what the user reads shows up here.
    EXPECT_EQ(error.payload(), root_.string() + " (" + std::string(std::strerror(EACCES)) + ")");
    EXPECT_EQ(std::string(error.what()), "The sync folder could not be written to: " +
                                             root_.string() + " (Permission denied).");
    EXPECT_TRUE(namesIn(root_).empty());
}

// Where the exclusive rename is not there, the link that stands in for it decides: a file
// system without links (FAT and exFAT, also through FUSE, answer EPERM) can never refuse a
// taken name and is refused for that; a link refused for the folder's sake is a write that
// failed.
TEST_F(FolderPathTest, PlacingWithAFailingLinkAfterAnUnsupportedRenameFails) {
    const PathError refused = PathError::unsupportedFolder(FolderPath::probeFailedReason);
    // The reason in the message is the one link gave, not the one rename gave: with rename
    // answering EINVAL and link EACCES, the payload ends in the text for EACCES.
    const auto unwritable = [&](int error) {
        return PathError::unwritable(root_.string() + " (" + std::strerror(error) + ")");
    };
    const struct {
        const char* name;
        int renameAnswer;
        int linkAnswer;
        PathError expected;
    } cases[] = {
        {"exFAT through FUSE", EINVAL, EPERM, refused},
        {"no links at all", ENOTSUP, EOPNOTSUPP, refused},
        {"no such system calls", ENOSYS, ENOSYS, refused},
        {"a folder this user may not write", EINVAL, EACCES, unwritable(EACCES)},
        {"a failing disk", ENOTSUP, EIO, unwritable(EIO)},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        FolderPath::IO io = liveIO();
        io.rename = [&](const fs::path&, const fs::path&) { return item.renameAnswer; };
        io.link = [&](const fs::path&, const fs::path&) { return item.linkAnswer; };
        FolderPath folder = path(io);
        EXPECT_EQ(pathErrorOf([&] { folder.placeExclusively("x", root_ / "target", root_); }),
                  item.expected);
        // Both ways of giving the file its name failed after its bytes were written, and the
        // temporary holding them must still be removed.
        EXPECT_TRUE(namesIn(root_).empty());
    }
}

// Writes beyond a few bytes fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // A write past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With
        // the signal ignored the write fails with EFBIG instead, so this has to come before the
        // limit is lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // The soft limit alone is lowered. An unprivileged process cannot raise its hard limit
        // again, so lowering that one would leave the rest of the test run with it.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Goes back in the opposite order: the limit is lifted while the signal is still ignored, and
    // the former handler returns last.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // The end of a copy would lift the limit while the original still relies on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(FolderPathTest, AFailedWriteLeavesNoFileBehind) {
    FolderPath folder = path();
    // Declared outside the block so that the error outlives the limit. The value given here is
    // replaced by the one that pathErrorOf returns.
    PathError error = PathError::unavailable("");
    {
        // The limit holds for the whole process, so it is kept to this one call. Of the 100 bytes
        // the system can take 10 before a write fails with EFBIG, which means that a partly
        // written temporary may exist and has to be removed.
        const FileSizeLimit limit(10);
        error = pathErrorOf(
            [&] { folder.placeExclusively(std::string(100, 'x'), root_ / "target", root_); });
    }
    // The folder is named, not the temporary file that could not be written.
    EXPECT_EQ(error, PathError::unwritable(root_.string() + " (" + std::strerror(EFBIG) + ")"));
    EXPECT_TRUE(namesIn(root_).empty());
}

TEST_F(FolderPathTest, ANewFileIsNeverWrittenOverAnother) {
    writeText(root_ / "standing", "old");
    FolderPath folder = path();
    // Writing straight to a name must fail with EEXIST where a file stands, before the old bytes
    // are cut off or replaced. The error names the parent folder, as it does for a placing.
    const PathError error = pathErrorOf([&] { folder.writeNewFile("new", root_ / "standing"); });
    EXPECT_EQ(error, PathError::unwritable(root_.string() + " (" + std::strerror(EEXIST) + ")"));
    EXPECT_EQ(contentsOf(root_ / "standing"), "old");
}

TEST_F(FolderPathTest, NothingIsWrittenThroughAKeyFolderThatIsALink) {
    // The key's name leads to the folder outside. Writing even the temporary there would already
    // be a write outside the root, so the placing has to stop at the link.
    fs::create_directory_symlink(outside_, root_ / key);
    FolderPath folder = path();
    const PathError error = pathErrorOf([&] {
        folder.placeExclusively("x", root_ / key / "0000000000000000001.claim", root_ / key);
    });
    EXPECT_EQ(error.kind(), PathError::Kind::unwritable);
    // rfind with position 0 tests for a prefix. The folder's name is pinned, and the system's
    // reason after it is left open because it can differ between platforms.
    EXPECT_EQ(error.payload().rfind(root_.string() + " (", 0), 0u) << error.payload();
    expectOutsideUntouched();
}

TEST_F(FolderPathTest, TheLiveCallsRefusePathsOutsideTheFolder) {
    const FolderPath::IO io = liveIO();
    writeText(root_ / "inside", "x");
    // The live rename and link report a refusal as an errno value they return, while read throws a
    // FileError.
    EXPECT_EQ(io.rename(root_ / "inside", outside_ / "moved"), EINVAL);
    // As text this path begins with the root, and it leaves the root through "..". Comparing the
    // beginning of the two paths would let it pass.
    EXPECT_EQ(io.link(root_ / "inside", root_ / ".." / "outside" / "linked"), EINVAL);
    EXPECT_THROW(io.read(outside_ / "precious"), FileError);
    expectOutsideUntouched();
    EXPECT_TRUE(fs::exists(root_ / "inside"));
}

// ---- bounded reads ----

TEST_F(FolderPathTest, TheLiveReadRefusesLinksPipesAndOversizedFilesWithoutWaiting) {
    fs::create_directories(root_ / key);
    const std::string batch = "0000000000000000001-0000000000000000004-" + key + ".quibbatch";
    const std::string claim = "0000000000000000001.claim";
    const FolderPath::IO io = liveIO();

    // The link bears a proper batch name and its target is a readable file, so being a link is the
    // one ground for the refusal.
    fs::create_symlink(outside_ / "precious", root_ / key / batch);
    EXPECT_THROW(io.read(root_ / key / batch), FileError);
    fs::remove(root_ / key / batch);

    makeFifo(root_ / key / claim);
    EXPECT_THROW(io.read(root_ / key / claim), FileError);  // a blocking open would hang here
    fs::remove(root_ / key / claim);

    // How much may be read depends on the file's name. Five MiB is more than a batch is allowed,
    // and the error must be EFBIG, which tells an oversized file from one that cannot be opened.
    writeText(root_ / key / batch, std::string(5 * 1024 * 1024, ' '));
    try {
        io.read(root_ / key / batch);
        ADD_FAILURE() << "a 5 MiB batch was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.error(), EFBIG);
    }
    // The bound includes its own value: claimReadLimit + 1 bytes are refused and exactly
    // claimReadLimit bytes are read in full.
    writeText(root_ / key / claim, std::string(FolderPath::claimReadLimit + 1, ' '));
    EXPECT_THROW(io.read(root_ / key / claim), FileError);
    writeText(root_ / key / claim, std::string(FolderPath::claimReadLimit, ' '));
    EXPECT_EQ(io.read(root_ / key / claim).size(), FolderPath::claimReadLimit);

    // A key folder that leads outside is not entered.
    fs::create_directory_symlink(outside_, root_ / otherId);
    EXPECT_THROW(io.read(root_ / otherId / "precious"), FileError);
    expectOutsideUntouched();
}

// Sync clients put " (1)" or " 2" before the extension when they make a copy. Such a copy must get
// the limit of the name it came from: a batch's copy held to the small limit could not be read,
// and a path file's copy must not be allowed a batch's size.
TEST(FolderPathReadLimit, ACopyIsBoundedAsItsBase) {
    const struct {
        const char* name;
        std::size_t limit;
    } cases[] = {
        {"0000000000000000001-0000000000000000004-A1B2C3D4-0000-4000-8000-00000000000A.quibbatch",
         FolderPath::batchReadLimit},
        {"0000000000000000001-0000000000000000004-A1B2C3D4-0000-4000-8000-00000000000A (1)"
         ".quibbatch",
         FolderPath::batchReadLimit},
        {"0000000000000000001.claim", FolderPath::claimReadLimit},
        {"0000000000000000001 (1).claim", FolderPath::claimReadLimit},
        {"quib-path.json", FolderPath::smallReadLimit},
        {"quib-path 2.json", FolderPath::smallReadLimit},
        {".quib-probe-x", FolderPath::smallReadLimit},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(FolderPath::readLimit(item.name), item.limit) << item.name;
    }
}

// ---- counted disk operations ----

TEST_F(FolderPathTest, CountedOperationsCountAndNeverFollowALink) {
    fs::create_directories(root_ / key);
    writeText(root_ / key / "a", "12345");
    setModified(root_ / key / "a", december16);
    // A link to a folder and, below, a link to a file. Both must be listed as other, since the
    // kind is that of the entry and not of what it points to.
    fs::create_directory_symlink(outside_, root_ / otherId);
    fs::create_symlink(outside_ / "precious", root_ / "link");
    FolderPath folder = path();

    std::vector<FolderPath::Entry> entries = folder.readDirectory(root_);
    // A directory is listed in whatever order the file system gives, so the entries are sorted
    // before they are compared. By character code "5" comes before "A" and "A" before "l", which
    // gives otherId, key, link.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    const std::vector<FolderPath::Entry> expected = {
        {otherId, FolderPath::Kind::other},
        {key, FolderPath::Kind::folder},
        {"link", FolderPath::Kind::other},
    };
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(folder.fileStat(root_ / key / "a"), (FolderPath::FileStamp{5, december16}));
    // A missing file is no error here: its stamp comes back with the default values.
    EXPECT_EQ(folder.fileStat(root_ / key / "missing"), FolderPath::FileStamp{});
    EXPECT_TRUE(folder.isDirectory(root_ / key));
    EXPECT_FALSE(folder.isDirectory(root_ / otherId));
    EXPECT_EQ(folder.modificationDate(root_ / key / "a"), december16);
    // The file "precious" does exist behind the link, but the way to it passes through a linked
    // folder, so no date is given.
    EXPECT_EQ(folder.modificationDate(root_ / otherId / "precious"), std::nullopt);

    const PathError error = pathErrorOf([&] { folder.readDirectory(root_ / otherId); });
    EXPECT_EQ(error.kind(), PathError::Kind::unreachable);
    EXPECT_EQ(error.payload().rfind((root_ / otherId).string() + " cannot be read (", 0), 0u);
    // Six stats: two calls each of fileStat, isDirectory and modificationDate, those that found
    // nothing included. Two listings: the root and the linked folder, so a listing that failed
    // counts as well.
    EXPECT_EQ(folder.diskCalls(), (FolderPath::DiskCalls{.stats = 6, .listings = 2, .reads = 0}));
}

// A test's IO may show one file under another date than the disk's, as a sync client that
// keeps an old copy of it shows it to its own Mac: every stamp of that file carries that
// date, beside the disk's size, and every other file keeps the disk's own.
TEST_F(FolderPathTest, TheDateTheIoShowsIsTheDateOfEveryStampOfThatFile) {
    const fs::path shown = root_ / key / "0000000000000000005.claim";
    const fs::path other = root_ / key / "0000000000000000006.claim";
    fs::create_directories(root_ / key);
    writeText(shown, "claim five");
    writeText(other, "claim six");
    // One day earlier. The files have just been written and carry the real clock's time, so this
    // date can reach a stamp only through io.dated.
    const FolderPath::Date older = december16 - 86400;
    FolderPath plain = path();
    const std::optional<FolderPath::Date> shownOnDisk = plain.modificationDate(shown);
    const std::optional<FolderPath::Date> otherOnDisk = plain.modificationDate(other);
    ASSERT_TRUE(shownOnDisk && otherOnDisk);
    // Guards the case itself: if the disk already showed this date, the checks below would pass
    // without the replaced call doing anything.
    ASSERT_NE(*shownOnDisk, older);

    FolderPath::IO io = liveIO();
    io.dated = [&](const fs::path& file, FolderPath::Date onDisk) {
        // The call may be handed the same file spelled differently, so both paths are normalised
        // before they are compared.
        return file.lexically_normal() == shown.lexically_normal() ? older : onDisk;
    };
    FolderPath folder = path(io);
    const PathSource::FileStamp shownStamp = folder.stamp(key, shown.filename().string());
    // "claim five" is ten bytes long and "claim six" nine: the size comes from the disk even where
    // the date does not.
    EXPECT_EQ(shownStamp.size, 10);
    EXPECT_EQ(shownStamp.modified, older);
    EXPECT_EQ(folder.modificationDate(shown), older);
    const PathSource::FileStamp otherStamp = folder.stamp(key, other.filename().string());
    EXPECT_EQ(otherStamp.size, 9);
    EXPECT_EQ(otherStamp.modified, otherOnDisk);
    EXPECT_EQ(folder.modificationDate(other), otherOnDisk);
    // The instance with the unchanged IO still sees the first date, so showing another one did not
    // touch the file.
    EXPECT_EQ(plain.stamp(key, shown.filename().string()).modified, shownOnDisk);
}

// ---- tidying ----

TEST_F(FolderPathTest, TidyingRemovesOnlyDayOldTemporariesAtMostHourly) {
    const fs::path keyFolder = root_ / key;
    fs::create_directories(keyFolder);
    const std::string stale = ".tmp-" + Uuid::random().text();
    const std::string fresh = ".tmp-" + Uuid::random().text();
    // One of the four is due. The first is 25 hours old and has a placing's form of name; the
    // second has the name but is 23 hours old. The last two are old enough, but "tmp-x" lacks the
    // dot and ".other" the prefix, and age alone must not remove a file.
    for (const auto& [name, hoursOld] : std::vector<std::pair<std::string, int>>{
             {stale, 25}, {fresh, 23}, {"tmp-x", 25}, {".other", 25}}) {
        writeText(keyFolder / name, "x");
        setModified(keyFolder / name, december16 - hoursOld * 3600);
    }
    FolderPath::Date now = december16;
    FolderPath::IO io = liveIO();
    // The clock is read through a reference, so the case can move time on while the same instance
    // keeps its memory of when it last tidied.
    io.now = [&now] { return now; };
    FolderPath folder = path(io);

    folder.tidyTemporaries(key, keyFolder);
    EXPECT_EQ(namesIn(keyFolder), (std::set<std::string>{fresh, "tmp-x", ".other"}));
    // Two stats for four files: a name that does not fit rules a file out before its date is
    // asked.
    EXPECT_EQ(folder.diskCalls(), (FolderPath::DiskCalls{.stats = 2, .listings = 1}));

    now += 3599;  // the fresh one is a day old now, but the folder was tidied within the hour
    folder.tidyTemporaries(key, keyFolder);
    EXPECT_EQ(namesIn(keyFolder).count(fresh), 1u);
    // The listing count has not moved, so the second call ended before it read the folder at all.
    EXPECT_EQ(folder.diskCalls().listings, 1);

    // The clock is now 3601 seconds past the first tidying, more than the hour. The fresh file was
    // 82800 seconds old at the start and is now 86401, one second over a day, so it goes.
    now += 2;
    folder.tidyTemporaries(key, keyFolder);
    EXPECT_EQ(namesIn(keyFolder), (std::set<std::string>{"tmp-x", ".other"}));
}

// A placing's temporary is never listed: a pass removes one an hour old by its time, in the
// root and under any key, and leaves a younger one; a listing outside a pass removes nothing.
TEST_F(FolderPathTest, APassRemovesTemporariesAnHourOldAndListsNone) {
    const fs::path mine = root_ / key;
    const fs::path theirs = root_ / otherId;
    fs::create_directories(mine);
    fs::create_directories(theirs);
    const std::string stale = ".tmp-" + Uuid::random().text();
    const std::string young = ".tmp-" + Uuid::random().text();
    const std::string rootStale = ".tmp-" + Uuid::random().text();
    // The ages lie on both sides of the hour: 3601 and 7200 seconds are due, 3599 is not.
    // ".tmp-notes" is old enough but has no UUID after the prefix, so it must be treated as
    // somebody's file.
    for (const auto& [at, secondsOld] : std::vector<std::pair<fs::path, int>>{
             {mine / stale, 3601}, {theirs / young, 3599}, {root_ / rootStale, 7200},
             {theirs / ".tmp-notes", 7200}}) {
        writeText(at, "x");
        setModified(at, december16 - secondsOld);
    }
    FolderPath::IO io = liveIO();
    io.now = [] { return december16; };
    FolderPath folder = path(io);

    const PathListing outside = folder.listFolder();
    EXPECT_TRUE(fs::exists(mine / stale));
    EXPECT_TRUE(fs::exists(root_ / rootStale));
    // The three names with a UUID are counted as temporaries whatever their age, and ".tmp-notes"
    // is not among them.
    EXPECT_EQ(outside.temporaries, 3);

    // beginRun and endRun enclose a pass. The listing between them is the one that may remove
    // files; the same call above, made outside, left both old temporaries in place.
    folder.beginRun();
    const PathListing inRun = folder.listFolder();
    folder.endRun();
    EXPECT_FALSE(fs::exists(mine / stale));
    EXPECT_FALSE(fs::exists(root_ / rootStale));
    EXPECT_TRUE(fs::exists(theirs / young));
    // The one that is left is the young one. The two old ones were removed and are no longer
    // counted.
    EXPECT_EQ(inRun.temporaries, 1);
    // Only a name the placing gives is its temporary: another hidden name under a key is
    // listed as ever.
    ASSERT_EQ(inRun.foreign.size(), 1u);
    EXPECT_EQ(inRun.foreign[0].id(), otherId + "/.tmp-notes");
    EXPECT_TRUE(fs::exists(theirs / ".tmp-notes"));
}

// The temporary behind the link has a fitting name and is 48 hours old, so it would be removed if
// tidying followed the link. Its survival shows that the key folder itself is checked.
TEST_F(FolderPathTest, TidyingNeverReachesThroughALinkedKeyFolder) {
    const std::string outsideTemporary = ".tmp-" + Uuid::random().text();
    writeText(outside_ / outsideTemporary, "x");
    setModified(outside_ / outsideTemporary, december16 - 48 * 3600);
    fs::create_directory_symlink(outside_, root_ / key);
    FolderPath folder = path();
    folder.tidyTemporaries(key, root_ / key);
    EXPECT_TRUE(fs::exists(outside_ / outsideTemporary));
}

// ---- the path file ----

TEST(FolderPathFile, EncodesExactlyAndDecodesOnlyCanonicalIds) {
    FolderPath::PathFile file{smallId, "2026-12-16T09:00:00Z", {}};
    // An empty from list is left out of the text altogether. In the next comparison, with two
    // entries, it stands between format and id and keeps the order it was given.
    EXPECT_EQ(FolderPath::encodePathFile(file), pathFileText(smallId));
    file.from = {otherId, largeId};
    EXPECT_EQ(FolderPath::encodePathFile(file),
              R"({"createdAt":"2026-12-16T09:00:00Z","format":1,"from":[")" + otherId + R"(",")" +
                  largeId + R"("],"id":")" + smallId + R"("})");
    EXPECT_EQ(FolderPath::decodePathFile(FolderPath::encodePathFile(file)), file);

    // Several of these texts hold an id that would do, so the refusal comes from another field: a
    // format that is a string, a createdAt that is no date, a from that is no list. A field that
    // is wrong refuses the file, while a missing createdAt or format does not, as the lenient text
    // below shows.
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"empty id", R"({"format":1,"id":""})"},
        {"lower-case id", R"({"format":1,"id":")" + Uuid::parse(key)->lowerText() + R"("})"},
        {"escape sequence",
         R"({"format":1,"id":"\u001b[31m11111111-1111-4111-8111-111111111111"})"},
        {"not a UUID", R"({"format":1,"id":"abc"})"},
        {"no id", R"({"format":1})"},
        {"id of another type", R"({"format":1,"id":5})"},
        {"format of another type", R"({"format":"1","id":")" + smallId + R"("})"},
        {"bad date", R"({"createdAt":"yesterday","id":")" + smallId + R"("})"},
        {"from not a list", R"({"from":"x","id":")" + smallId + R"("})"},
        {"not an object", R"([1])"},
        {"not JSON", "quib"},
        {"too deep", R"({"id":")" + smallId + R"(","x":[[[[[[[[[[1]]]]]]]]]]})"},
    };
    for (const auto& item : refused) {
        EXPECT_EQ(FolderPath::decodePathFile(item.text), std::nullopt) << item.name;
    }
    // Entries of from are treated less strictly than the id: "abc" is dropped and the valid entry
    // beside it is kept, so one bad entry does not make the whole file unreadable.
    const auto lenient = FolderPath::decodePathFile(R"({"from":["abc",")" + otherId +
                                                    R"("],"id":")" + smallId + R"("})");
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->from, std::vector<std::string>{otherId});
    EXPECT_EQ(lenient->createdAt, std::nullopt);
}

// ---- identify ----

TEST_F(FolderPathTest, IdentifyCreatesThePathFileInAnEmptyFolder) {
    FolderPath folder = path();
    // No known id is given, so this Mac belongs to no path yet and may start one where the folder
    // is empty.
    const PathIdentity identity = folder.identify(std::nullopt, {});
    EXPECT_TRUE(identity.created);
    EXPECT_TRUE(identity.from.empty());
    // The memo joins the id and the root. A caller hands it back with the next identify, and an
    // equal memo lets that call do without the probe.
    EXPECT_EQ(identity.probed, identity.id + "|" + root_.string());
    // Parsing the id and writing it out again must give the same text. An id in any other spelling
    // would be refused when the file is read back.
    EXPECT_EQ(Uuid::parse(identity.id)->text(), identity.id);
    // Of the format whose Macs name their start in every claim.
    EXPECT_EQ(contentsOf(root_ / "quib-path.json"),
              R"({"createdAt":"2026-12-16T09:00:00Z","format":2,"id":")" + identity.id + R"("})");
    EXPECT_EQ(namesIn(root_), std::set<std::string>{"quib-path.json"});

    // Called again, the file stands and nothing is created.
    const PathIdentity again = folder.identify(identity.id, {}, identity.probed);
    EXPECT_EQ(again, (PathIdentity{identity.id, {}, false, identity.probed}));
}

TEST_F(FolderPathTest, IdentifyRecordsWhichPathsTheNewOneStartedFrom) {
    FolderPath folder = path();
    // The ids are given out of order on purpose: they are kept as given, largest first here, and
    // not sorted.
    const PathIdentity identity = folder.identify(std::nullopt, {largeId, otherId, smallId});
    EXPECT_TRUE(identity.created);
    EXPECT_EQ(identity.from, (std::vector<std::string>{largeId, otherId, smallId}));
    EXPECT_EQ(FolderPath::decodePathFile(contentsOf(root_ / "quib-path.json"))->from,
              identity.from);
}

TEST_F(FolderPathTest, AMacThatKnowsAPathNeverStartsOneInAnEmptyFolder) {
    // The message is written out in full once and compared with what emptiedFolderError builds,
    // since it tells the user which command to run.
    const PathError emptied = PathError::unreachable(
        root_.string() +
        " holds no quib-path.json; it may not be mounted or synced yet. To start the folder "
        "afresh on purpose, run `quib-cli logsync leave` and sync again");
    EXPECT_EQ(FolderPath::emptiedFolderError(root_.string()), emptied);
    EXPECT_EQ(std::string(emptied.what()),
              "The sync folder cannot be reached: " + root_.string() +
                  " holds no quib-path.json; it may not be mounted or synced yet. To start the "
                  "folder afresh on purpose, run `quib-cli logsync leave` and sync again.");

    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    } cases[] = {
        {"empty", [](const fs::path&) {}},
        {"only what an empty folder may hold",
         [](const fs::path& root) {
             // Such names do not make a folder count as used. An unmounted or half-synced folder
             // can look just like this, which is why a Mac with a known path must not take it for
             // a new one.
             writeText(root / "Icon\r", "");
             fs::create_directories(root / "spoilt");
             writeText(root / ".DS_Store", "");
             writeText(root / (".tmp-" + Uuid::random().text()), "");
         }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        item.prepare(root_);
        const std::set<std::string> before = namesIn(root_);
        FolderPath folder = path();
        // emptiedFolder returns the error as a value and identify throws the same one, so a caller
        // can ask beforehand without starting a pass.
        EXPECT_EQ(folder.emptiedFolder(), emptied);
        EXPECT_EQ(pathErrorOf([&] { folder.identify(smallId, {otherId}, std::nullopt); }),
                  emptied);
        // Not even a probe file was written.
        EXPECT_EQ(namesIn(root_), before);
    }

    // The real folder back, the same call finds it as it was.
    writeText(root_ / "quib-path.json", pathFileText(smallId));
    FolderPath folder = path();
    EXPECT_EQ(folder.emptiedFolder(), std::nullopt);
    const PathIdentity identity = folder.identify(smallId, {}, std::nullopt);
    // No memo was given, so the folder was probed and the memo for this id and root comes back.
    // created is false because the file was already there.
    EXPECT_EQ(identity, (PathIdentity{smallId, {}, false, smallId + "|" + root_.string()}));
}

// A name such as ".quib-path.json.icloud" marks a file that exists but whose contents are not on
// this disk yet. A folder holding one is waiting for a download, not emptied, and the advice to
// leave and start afresh would be wrong for it.
TEST_F(FolderPathTest, OnlyAFolderThatLooksEmptyIsSaidToBeEmptied) {
    // Each of these fails, or identifies, otherwise; none is the emptied folder.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    } cases[] = {
        {"a path file", [](const fs::path& root) {
             writeText(root / "quib-path.json", pathFileText(smallId));
         }},
        {"a path file that cannot be read",
         [](const fs::path& root) { writeText(root / "quib-path.json", "{"); }},
        {"a path file not downloaded",
         [](const fs::path& root) { writeText(root / ".quib-path.json.icloud", ""); }},
        {"a key folder not downloaded",
         [](const fs::path& root) { writeText(root / ("." + key + ".icloud"), ""); }},
        {"other files", [](const fs::path& root) { writeText(root / "notes.txt", "hi"); }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        item.prepare(root_);
        EXPECT_EQ(path().emptiedFolder(), std::nullopt);
    }
    // A root that is missing altogether is not an emptied one either; identify has a different
    // message for it.
    fs::remove_all(root_);
    EXPECT_EQ(path().emptiedFolder(), std::nullopt);
}

TEST_F(FolderPathTest, IdentifyTreatsAFolderOfIgnoredNamesAsEmpty) {
    writeText(root_ / "Icon\r", "");
    fs::create_directories(root_ / "spoilt");
    writeText(root_ / ".DS_Store", "");
    // What a placing that died midway left behind.
    writeText(root_ / (".tmp-" + Uuid::random().text()), "");
    // The same leftovers stop a Mac that knows a path. This one knows none, so the folder counts
    // as empty and a path is started.
    const PathIdentity identity = path().identify(std::nullopt, {});
    EXPECT_TRUE(identity.created);
}

TEST_F(FolderPathTest, IdentifyRefusesFoldersItCannotUse) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        // Set in the one case where the folder is fine but belongs to a path other than the Mac's
        // own.
        std::optional<std::string> known;
        PathError expected;
    } cases[] = {
        {"other files", [](const fs::path& root) { writeText(root / "notes.txt", "hi"); },
         std::nullopt, PathError::notQuibFolder(root_.string())},
        {"another path",
         [](const fs::path& root) { writeText(root / "quib-path.json", pathFileText(largeId)); },
         smallId, PathError::otherQuibFolder(root_.string())},
        {"a folder another sync service keeps",
         [](const fs::path& root) { writeText(root / ".stfolder", ""); }, std::nullopt,
         PathError::unsupportedFolder(FolderPath::syncthingReason)},
        {"path file not downloaded",
         [](const fs::path& root) { writeText(root / ".quib-path.json.icloud", ""); }, std::nullopt,
         PathError::unreachable("quib-path.json is not downloaded yet")},
        {"a key folder not downloaded",
         [](const fs::path& root) { writeText(root / ("." + key + ".icloud"), ""); }, std::nullopt,
         PathError::unreachable("the folder's files are not downloaded yet")},
        {"path file as a link",
         [&](const fs::path& root) {
             // The link's target is a path file that would decode, so the refusal rests on the
             // link and not on the contents.
             writeText(outside_ / "quib-path.json", pathFileText(smallId));
             fs::create_symlink(outside_ / "quib-path.json", root / "quib-path.json");
         },
         std::nullopt, PathError::unreachable("quib-path.json cannot be read yet")},
        {"path file as a pipe",
         [](const fs::path& root) {
             ASSERT_EQ(::mkfifo((root / "quib-path.json").c_str(), 0644), 0);
         },
         std::nullopt, PathError::unreachable("quib-path.json cannot be read yet")},
        {"path file whose id holds an escape sequence",
         [](const fs::path& root) {
             writeText(root / "quib-path.json", R"({"id":"\u001b]0;x\u0007"})");
         },
         std::nullopt, PathError::unreachable("quib-path.json cannot be read yet")},
        {"path file too large",
         [](const fs::path& root) {
             // The text decodes, and the spaces after it would do no harm to JSON. Adding
             // smallReadLimit of them to a text that is not empty puts the file over the limit, so
             // the size alone refuses it.
             writeText(root / "quib-path.json",
                       pathFileText(smallId) + std::string(FolderPath::smallReadLimit, ' '));
         },
         std::nullopt, PathError::unreachable("quib-path.json cannot be read yet")},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        item.prepare(root_);
        // Taken after prepare, so the comparison below shows that a refused folder is left as it
        // was, with no path file and no trace of a probe.
        const std::set<std::string> before = namesIn(root_);
        std::vector<fs::path> downloads;
        FolderPath::IO io = liveIO();
        // Records the request in place of passing it on, so the case can count how often a
        // download was asked for.
        io.requestDownload = [&](const fs::path& file) { downloads.push_back(file); };
        FolderPath folder = path(io);
        EXPECT_EQ(pathErrorOf([&] { folder.identify(item.known, {}); }), item.expected);
        EXPECT_EQ(namesIn(root_), before);
        // The expected message itself tells which cases concern a file still to be downloaded.
        // Those must ask for one download, and asking does not turn the refusal into a success.
        if (item.expected.payload().find("downloaded") != std::string::npos) {
            EXPECT_EQ(downloads.size(), 1u);
        }
    }
    // expectOutsideUntouched wants "precious" alone out there, so the target made for the link
    // case is taken away first.
    fs::remove_all(outside_ / "quib-path.json");
    expectOutsideUntouched();
}

TEST_F(FolderPathTest, IdentifyRefusesAMissingFolder) {
    FolderPath folder(root_ / "gone", liveIO(), home());
    EXPECT_EQ(pathErrorOf([&] { folder.identify(std::nullopt, {}); }),
              PathError::unreachable((root_ / "gone").string() + " is not there"));
}

TEST_F(FolderPathTest, IdentifyAcceptsAKnownIdTheFileStartedFrom) {
    writeText(root_ / "quib-path.json",
              R"({"format":1,"from":[")" + otherId + R"("],"id":")" + largeId + R"("})");
    // This Mac knows otherId, the file's id is largeId, and its from list names otherId. The Mac
    // therefore belongs here, and the identity it gets back carries largeId, the id to use from
    // now on.
    const PathIdentity identity = path().identify(otherId, {});
    EXPECT_EQ(identity, (PathIdentity{largeId, {otherId}, false, largeId + "|" + root_.string()}));
}

// Without a date the createdAt field is left out altogether; a value that is no date would make
// the file unreadable instead of undated.
std::string pathFileMadeAt(const std::string& id, const std::optional<std::string>& createdAt) {
    return createdAt ? R"({"createdAt":")" + *createdAt + R"(","format":1,"id":")" + id + R"("})"
                     : R"({"format":1,"id":")" + id + R"("})";
}

// Two identity files: the folder's own and the one a sync client brought in beside it, as a
// copy named the way clients name them, whichever of the two holds which.
TEST_F(FolderPathTest, ThePathFileMadeFirstStandsThenTheSmallerId) {
    const char* const copyName = "quib-path (C conflicted copy 2027-01-01).json";
    // In the case with zones, 10:00 at +02:00 is 08:00 in UTC, an hour before 09:00, so the larger
    // id stands. Compared as text, "10" would sort after "09" and the smaller id would win.
    const struct {
        const char* name;
        std::optional<std::string> largeMade;
        std::optional<std::string> smallMade;
        // A reference is enough, since the ids are constants that outlive the table.
        const std::string& standing;
    } cases[] = {
        {"made first, though its id is larger", "2026-12-16T09:00:00Z", "2026-12-16T09:05:00Z",
         largeId},
        {"made in the same second: the smaller id", "2026-12-16T09:00:00Z", "2026-12-16T09:00:00Z",
         smallId},
        {"dates compare as instants, whatever their zone", "2026-12-16T10:00:00+02:00",
         "2026-12-16T09:00:00Z", largeId},
        {"a file without a date is older than one with", std::nullopt, "2026-12-16T09:00:00Z",
         largeId},
        {"two without a date: the smaller id", std::nullopt, std::nullopt, smallId},
    };
    for (const auto& item : cases) {
        // Runs each case with the two files' names swapped, so a choice that favours the name
        // quib-path.json fails in one of the two rounds.
        for (const bool largeHoldsTheName : {true, false}) {
            SCOPED_TRACE(std::string(item.name) + (largeHoldsTheName
                                                       ? ", larger id named quib-path.json"
                                                       : ", smaller id named quib-path.json"));
            fs::remove_all(root_);
            fs::create_directories(root_);
            writeText(root_ / (largeHoldsTheName ? "quib-path.json" : copyName),
                      pathFileMadeAt(largeId, item.largeMade));
            writeText(root_ / (largeHoldsTheName ? copyName : "quib-path.json"),
                      pathFileMadeAt(smallId, item.smallMade));
            // A third candidate that does not decode. It costs a read but takes no part in the
            // choice, and it is not among the skipped files checked below.
            writeText(root_ / "quib-path 3.json", "not JSON");
            FolderPath folder = path();
            EXPECT_EQ(folder.identify(std::nullopt, {}).id, item.standing);
            // One listing of its own and one to read the path files; each candidate read once.
            EXPECT_EQ(folder.diskCalls(),
                      (FolderPath::DiskCalls{.stats = 0, .listings = 2, .reads = 3}));
            // The losing file has the copy's name when the start that stands holds the plain one.
            // If the larger id stands and its file is quib-path.json, the copy lost; if the
            // smaller stands while the larger has the plain name, quib-path.json itself lost.
            const bool largeStands = item.standing == largeId;
            const std::string other =
                largeStands == largeHoldsTheName ? copyName : std::string("quib-path.json");
            const std::vector<Skipped> skipped = folder.fetch({}).skipped;
            ASSERT_EQ(skipped.size(), 1u);
            EXPECT_EQ(skipped[0].name, other);
            // A path file lies in the root and belongs to no key, so the entry has none.
            EXPECT_EQ(skipped[0].key, std::nullopt);
            EXPECT_EQ(skipped[0].why, Skipped::Why::otherPath);
        }
    }
}

// The start a sync client brought in beside the folder's is dated first and sorts first, as
// a newcomer's start is whose clock is behind; what stands is told by which start the Macs'
// newest claims name, each Mac counted once however many keys it writes under.
TEST_F(FolderPathTest, AStartOtherMacsJoinedStandsBeforeOneOnlyItsMakerJoinedWhateverTheClocks) {
    const std::string macA = "A0000000-0000-4000-8000-00000000000A";
    const std::string macB = "B0000000-0000-4000-8000-00000000000B";
    const std::string newcomer = "C0000000-0000-4000-8000-00000000000C";
    const std::string snapshot = "00000000-0A00-4000-8000-018E25A8C000";
    const std::string junk = "junk";
    // The folder a claim lies in and the Mac that wrote it are kept apart because they differ for
    // a snapshot's key: the writer is the one named inside the batch's name.
    struct Claim {
        std::string key;
        std::int64_t seq;
        std::string writer;
        std::optional<std::string> start;  // the start it names; "junk" for no claim at all
    };
    const auto claimText = [&](const Claim& claim) {
        if (claim.start == junk) return std::string("not a claim");
        // Numbers are 19 digits wide: 18 zeros and the number itself. That holds for one digit, so
        // the numbers in the table have to stay below 10.
        const std::string batch =
            std::string(18, '0') + std::to_string(claim.seq) + "-" + std::string(18, '0') +
            std::to_string(claim.seq) + "-" + claim.writer + ".quibbatch";
        // Without a start the path field is missing from the claim, as in claims of the format
        // before.
        return R"({"batch":")" + batch + R"(","format":1,"length":10)" +
               (claim.start ? R"(,"path":")" + *claim.start + R"(")" : std::string()) + "}";
    };
    // By date the smaller id would stand in every case, since it is made at 09:00 and the folder's
    // at 09:05. Where largeId is expected, the claims overruled that: one Mac against none, or two
    // against one. At one each or two each the dates decide. In the snapshot case macA writes
    // under two keys and still counts once, so it is one against one and the smaller id stands.
    const struct {
        const char* name;
        std::vector<Claim> claims;
        const std::string& standing;
        std::int64_t format = 2;                // of both starts
        std::vector<std::string> largeFrom{};  // the starts the folder's start came from
    } cases[] = {
        {"two Macs on the folder's start", {{macA, 1, macA, largeId}, {macB, 1, macB, largeId}},
         largeId},
        {"one Mac on the folder's start, none on the newcomer's",
         {{macA, 3, macA, largeId}},
         largeId},
        {"two Macs on the folder's start, its maker alone on the newcomer's",
         {{macA, 1, macA, largeId}, {macB, 1, macB, largeId}, {newcomer, 1, newcomer, smallId}},
         largeId},
        {"one Mac on each: the clocks", {{macA, 1, macA, largeId}, {newcomer, 1, newcomer, smallId}},
         smallId},
        {"two Macs on each: the clocks",
         {{macA, 1, macA, largeId},
          {macB, 1, macB, largeId},
          {newcomer, 1, newcomer, smallId},
          {otherId, 1, otherId, smallId}},
         smallId},
        {"a snapshot's key folder is the Mac that folded it, no other",
         {{macA, 4, macA, largeId}, {snapshot, 1, macA, largeId}, {newcomer, 1, newcomer, smallId}},
         smallId},
        {"a Mac's newest claim tells, not those before it",
         {{macA, 1, macA, smallId}, {macA, 2, macA, largeId}, {macB, 1, macB, largeId},
          {newcomer, 1, newcomer, smallId}},
         largeId},
        {"a newest claim that does not read leaves the one before it to tell",
         {{macA, 2, macA, largeId}, {macA, 3, macA, junk}, {macB, 1, macB, largeId}},
         largeId},
        {"a claim naming the start the folder's came from counts for it",
         {{macA, 1, macA, otherId}, {macB, 1, macB, otherId}},
         largeId,
         2,
         {otherId}},
        {"claims of a build that named no start count for starts it made",
         {{macA, 1, macA, std::nullopt}, {macB, 1, macB, std::nullopt}},
         largeId},
        {"and for starts of that build alike",
         {{macA, 1, macA, std::nullopt}, {macB, 1, macB, std::nullopt}},
         smallId,
         1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        const auto startText = [&](const std::string& id, const char* made, std::int64_t format,
                                   const std::vector<std::string>& from) {
            // Goes through the encoder because the format and the from list change between cases.
            FolderPath::PathFile file{.id = id, .createdAt = made, .from = from, .format = format};
            return FolderPath::encodePathFile(file);
        };
        // The folder's start, of the build before claims named it in the last two cases.
        const bool unnamed = item.claims.front().start == std::nullopt;
        // In the earlier of those cases the folder's start has format 1 and the newcomer's format
        // 2, so claims without a path speak for the folder's alone. In the last one both have
        // format 1, the claims cannot tell them apart, and the dates give the smaller id.
        writeText(root_ / "quib-path.json",
                  startText(largeId, "2026-12-16T09:05:00Z", unnamed ? 1 : item.format,
                            item.largeFrom));
        writeText(root_ / "quib-path (C conflicted copy 2026-12-16).json",
                  startText(smallId, "2026-12-16T09:00:00Z", item.format, {}));
        for (const Claim& claim : item.claims) {
            fs::create_directories(root_ / claim.key);
            writeText(root_ / claim.key / (std::string(18, '0') + std::to_string(claim.seq) + ".claim"),
                      claimText(claim));
        }
        EXPECT_EQ(path().identify(std::nullopt, {}).id, item.standing);
        const std::string& lost = item.standing == largeId ? smallId : largeId;
        // The choice must be the same whoever asks. A newcomer gets the standing id, a Mac that
        // already has it goes on, and a Mac on the other one is told that the folder was started
        // twice.
        EXPECT_EQ(path().identify(item.standing, {}).id, item.standing);
        EXPECT_EQ(pathErrorOf([&] { path().identify(lost, {}); }),
                  PathError::startedTwice(root_.string()));
    }
}

// With one start in the folder, no key folder is listed and no claim read for it.
TEST_F(FolderPathTest, OneStartIsTakenWithoutAskingTheMacsClaims) {
    writeText(root_ / "quib-path.json", pathFileText(largeId));
    writeText(root_ / "quib-path (1).json", pathFileText(largeId));
    fs::create_directories(root_ / key);
    writeText(root_ / key / (std::string(18, '0') + "1.claim"), "{}");
    FolderPath folder = path();
    // The memo handed in matches this id and root, so no probe runs and its file operations do not
    // blur the counts below.
    EXPECT_EQ(folder.identify(largeId, {}, largeId + "|" + root_.string()).id, largeId);
    // The two reads are the two path files. Looking into the key folder would add a third listing,
    // and reading its claim a third read.
    EXPECT_EQ(folder.diskCalls(), (FolderPath::DiskCalls{.stats = 0, .listings = 2, .reads = 2}));
}

TEST_F(FolderPathTest, ACopyOfThePathFileThatStandsIsNoOtherStart) {
    writeText(root_ / "quib-path.json", pathFileText(largeId));
    writeText(root_ / "quib-path (1).json", pathFileText(largeId));
    FolderPath folder = path();
    EXPECT_EQ(folder.identify(largeId, {}).id, largeId);
    // Both files hold the same id, so neither is another start and there is nothing for the user
    // to set aside.
    EXPECT_TRUE(folder.fetch({}).skipped.empty());
}

// A Mac that joined the start that lost is told so, and how to go on; one whose start is
// nowhere in the folder is in another folder.
TEST_F(FolderPathTest, AMacWhoseStartLostIsToldTheFolderWasStartedTwice) {
    writeText(root_ / "quib-path.json", pathFileMadeAt(largeId, "2026-12-16T09:00:00Z"));
    // Made half an hour later, so it loses although its id is the smaller one. No claims stand in
    // the folder, and the dates decide.
    writeText(root_ / "quib-path-FB.json", pathFileMadeAt(smallId, "2026-12-16T09:30:00Z"));
    const std::string root = root_.string();
    const PathError twice = PathError::startedTwice(root);
    EXPECT_EQ(pathErrorOf([&] { path().identify(smallId, {}); }), twice);
    EXPECT_EQ(std::string(twice.what()),
              "Two Macs each started " + root +
                  " as its first Mac while their sync clients were apart, and the other start "
                  "stands. To go on, turn sync off, run `quib-cli logsync leave`, turn sync on "
                  "and sync again: this Mac then joins the folder as it stands and keeps its "
                  "data and its name, so forget it on no other Mac.");
    // otherId is in neither file, so this Mac has the wrong folder, and advice to leave and join
    // again would mislead its user.
    EXPECT_EQ(pathErrorOf([&] { path().identify(otherId, {}); }), PathError::otherQuibFolder(root));
    EXPECT_EQ(path().identify(largeId, {}).id, largeId);
}

TEST_F(FolderPathTest, APathFileThatLostIsSetAsideByHandAndTheOneThatStandsIsNot) {
    const std::string loser = "quib-path (1).json";
    writeText(root_ / "quib-path.json", pathFileMadeAt(largeId, "2026-12-16T09:00:00Z"));
    writeText(root_ / loser, pathFileMadeAt(smallId, "2026-12-16T09:30:00Z"));
    FolderPath folder = path();
    folder.identify(largeId, {});

    // The file that stands is refused with a MoveAside::Refusal. A name that carries a path is
    // refused with a PathError, so that a name from the outside cannot reach beyond the root.
    EXPECT_THROW(folder.setAsideOtherPathByHand("quib-path.json", {}), MoveAside::Refusal);
    EXPECT_EQ(pathErrorOf([&] { folder.setAsideOtherPathByHand("../quib-path.json", {}); }).kind(),
              PathError::Kind::unavailable);
    folder.setAsideOtherPathByHand(loser, {});
    EXPECT_EQ(namesIn(root_), (std::set<std::string>{"quib-path.json", "spoilt"}));
    const std::set<std::string> aside = namesIn(root_ / "spoilt");
    ASSERT_EQ(aside.size(), 1u);
    // The moved file keeps its name and gets a further part after a dot, so the name it had can
    // still be told from the one it has in spoilt.
    EXPECT_TRUE(aside.begin()->starts_with(loser + "."));
    EXPECT_EQ(contentsOf(root_ / "spoilt" / *aside.begin()),
              pathFileMadeAt(smallId, "2026-12-16T09:30:00Z"));
    // The loser is no longer in the root, so the same instance stops reporting it.
    EXPECT_TRUE(folder.fetch({}).skipped.empty());
    // Asked again, it is gone.
    try {
        folder.setAsideOtherPathByHand(loser, {});
        ADD_FAILURE() << "moved twice";
    } catch (const MoveAside::Refusal& refusal) {
        EXPECT_EQ(refusal, MoveAside::Refusal::gone(loser));
    }
}

// A start that lost but that a Mac's newest claim names stays until that Mac left it: another
// Mac's copy may see the two the other way round until the claims reach it, and its user may
// set the other aside meanwhile.
TEST_F(FolderPathTest, AStartAMacIsOnIsNotSetAsideUnderIt) {
    const std::string loser = "quib-path (1).json";
    const std::string macA = "A0000000-0000-4000-8000-00000000000A";
    const std::string macB = "B0000000-0000-4000-8000-00000000000B";
    const std::string macC = "C0000000-0000-4000-8000-00000000000C";
    writeText(root_ / "quib-path.json", pathFileMadeAt(largeId, "2026-12-16T09:00:00Z"));
    writeText(root_ / loser, pathFileMadeAt(smallId, "2026-12-16T09:30:00Z"));
    // Writes claim 1 of the given Mac and replaces the one before. Calling it again for the same
    // Mac is how the case moves that Mac to another start.
    const auto claimOf = [&](const std::string& mac, const std::string& start) {
        fs::create_directories(root_ / mac);
        writeText(root_ / mac / (std::string(18, '0') + "1.claim"),
                  R"({"batch":")" + std::string(18, '0') + "1-" + std::string(18, '0') + "1-" +
                      mac + R"(.quibbatch","format":1,"length":10,"path":")" + start + R"("})");
    };
    claimOf(macA, largeId);
    claimOf(macB, largeId);
    claimOf(macC, smallId);
    FolderPath folder = path();
    // Two Macs name largeId and one names smallId, and largeId is the older start as well, so it
    // stands by the claims and by the dates alike.
    folder.identify(largeId, {});
    try {
        folder.setAsideOtherPathByHand(loser, {});
        ADD_FAILURE() << "moved from under the Mac on it";
    } catch (const MoveAside::Refusal& refusal) {
        EXPECT_EQ(refusal, MoveAside::Refusal::joined(loser));
    }
    EXPECT_TRUE(fs::exists(root_ / loser));
    // The Mac left it, joined the start that stands and sent its work there.
    claimOf(macC, largeId);
    // The same instance has refused this once. It has to look at the claims again, since what it
    // found then no longer holds.
    folder.setAsideOtherPathByHand(loser, {});
    EXPECT_FALSE(fs::exists(root_ / loser));
}

// Another Mac's user set the losing start aside before the Mac that joined it passed again:
// that Mac is still in the same folder, and is told how to go on, not that it is elsewhere.
TEST_F(FolderPathTest, AMacWhoseStartWasSetAsideBeforeItSawItLoseIsToldTheFolderWasStartedTwice) {
    const std::string loser = "quib-path (mac2's conflicted copy 2026-12-16).json";
    writeText(root_ / "quib-path.json", pathFileMadeAt(largeId, "2026-12-16T09:00:00Z"));
    writeText(root_ / loser, pathFileMadeAt(smallId, "2026-12-16T09:30:00Z"));
    FolderPath folder = path();
    folder.identify(largeId, {});
    // The losing start is now found in spoilt and nowhere else. The checks below use new
    // instances, which have to learn of it from there.
    folder.setAsideOtherPathByHand(loser, {});
    // Unreadable leftovers beside it change nothing.
    writeText(root_ / "spoilt" / "quib-path.json.2026-12-16-100000", "{");
    // A folder inside spoilt, next to a file that does not decode: neither may stop the search for
    // the start that was set aside.
    fs::create_directories(root_ / "spoilt" / key);

    const std::string root = root_.string();
    // smallId is in the file that was moved to spoilt, so this is the same folder. otherId is in
    // neither place, and that Mac gets the other answer.
    EXPECT_EQ(pathErrorOf([&] { path().identify(smallId, {}); }), PathError::startedTwice(root));
    EXPECT_EQ(pathErrorOf([&] { path().identify(otherId, {}); }), PathError::otherQuibFolder(root));
    EXPECT_EQ(path().identify(largeId, {}).id, largeId);
}

// Two users set each other's start aside on copies that saw them the other way round, and the
// folder holds no identity: a Mac on either start puts its own back, and the other is then told
// the folder was started twice. A Mac on neither, or on none, still finds no Quib folder.
TEST_F(FolderPathTest, AMacPutsItsStartBackWhenEveryStartWasSetAside) {
    fs::create_directories(root_ / key);
    // Work under a key keeps the folder from counting as empty. Otherwise the Mac without a path
    // would start a third one here.
    writeText(root_ / key / "notes.txt", "work");
    fs::create_directories(root_ / "spoilt");
    writeText(root_ / "spoilt" / "quib-path.json.2026-12-16-100000",
              pathFileMadeAt(largeId, "2026-12-16T09:00:00Z"));
    writeText(root_ / "spoilt" / "quib-path (mac2's conflicted copy 2026-12-16).json.2026-12-16-100500",
              pathFileMadeAt(smallId, "2026-12-16T09:30:00Z"));
    const std::string root = root_.string();
    EXPECT_EQ(pathErrorOf([&] { path().identify(std::nullopt, {}); }),
              PathError::notQuibFolder(root));
    EXPECT_EQ(pathErrorOf([&] { path().identify(otherId, {}); }), PathError::notQuibFolder(root));
    // The two refused calls must not have put anything back: a start returns when a Mac that is on
    // it asks.
    EXPECT_FALSE(fs::exists(root_ / "quib-path.json"));

    EXPECT_EQ(path().identify(largeId, {}).id, largeId);
    ASSERT_TRUE(fs::exists(root_ / "quib-path.json"));
    // The second call finds the file in the root, as after any ordinary start, and must not depend
    // on the copy in spoilt.
    EXPECT_EQ(path().identify(largeId, {}).id, largeId);
    // Now largeId stands in the root and smallId is in spoilt alone, so the Mac on smallId is
    // refused and its start is not put back beside the other.
    EXPECT_EQ(pathErrorOf([&] { path().identify(smallId, {}); }), PathError::startedTwice(root));
}

// The same, while its sync client has taken the losing file away (set aside on another Mac)
// and not yet brought the spoilt folder: the batches it knew there, as it knew them, tell the
// folder is the same. Files of the same names dated otherwise, or no memory of the folder,
// tell nothing, and the folder is then another.
TEST_F(FolderPathTest, AMacWhoseStartWentBeforeTheSpoiltFolderCameIsToldTheFolderWasStartedTwice) {
    // The files in this case get their dates from the real clock, so now is taken from it too and
    // not from december16.
    FolderPath::IO io = liveIO();
    // Well after the files' dates, so that what a pass learns is kept for the next process.
    const FolderPath::Date later = FolderPath::Date(::time(nullptr)) + 3600;
    io.now = [later] { return later; };
    writeText(root_ / "quib-path.json", pathFileMadeAt(smallId, "2026-12-16T09:30:00Z"));
    FolderPath joined = path(io);
    joined.identify(smallId, {});
    // Gives the instance a batch to know by name and date. That memory is what later shows that
    // the folder is the same one.
    joined.send(pathfake::batchOf(key, 1, 3));
    const std::optional<PathCursorChange> change = joined.cursor();
    ASSERT_TRUE(change && change->answers);

    // The path file is replaced and nothing is put in spoilt, so the folder itself holds no sign
    // of smallId any more.
    fs::remove(root_ / "quib-path.json");
    writeText(root_ / "quib-path.json", pathFileMadeAt(largeId, "2026-12-16T09:00:00Z"));
    const std::string root = root_.string();
    // Plays the next process: a new instance is given the header and answers saved by the first
    // one and then asks with the given id. The answers are handed over as a function, not as a
    // value.
    const auto refusedAfterResuming = [&](const std::string& known) {
        FolderPath next = path(io);
        next.resume(std::nullopt, change->header, {}, [&] { return change->answers; });
        return pathErrorOf([&] { next.identify(known, {}); });
    };
    EXPECT_EQ(refusedAfterResuming(smallId), PathError::startedTwice(root));
    // The same process, which learnt the batch itself.
    EXPECT_EQ(pathErrorOf([&] { joined.identify(smallId, {}); }), PathError::startedTwice(root));
    // The batches were learnt on smallId and speak for that start alone. With the same memory, a
    // Mac on otherId is still in another folder.
    EXPECT_EQ(refusedAfterResuming(otherId), PathError::otherQuibFolder(root));
    // The right id without the memory is not enough: a new instance that was not resumed has no
    // batches to compare.
    EXPECT_EQ(pathErrorOf([&] { path(io).identify(smallId, {}); }),
              PathError::otherQuibFolder(root));

    for (const fs::directory_entry& batch : fs::directory_iterator(root_ / key)) {
        // Changes the batches' dates and leaves their names and contents. The saved memory then no
        // longer matches the files, and the resumed Mac gets the answer for another folder.
        if (batch.path().extension() == ".quibbatch") setModified(batch.path(), december16);
    }
    EXPECT_EQ(refusedAfterResuming(smallId), PathError::otherQuibFolder(root));
}

TEST_F(FolderPathTest, TwoMacsCreatingAtOnceShareOneFile) {
    // The other Mac's placing lands between this one's write and its rename.
    FolderPath other = path();
    PathIdentity otherIdentity;
    FolderPath::IO io = liveIO();
    const auto live = io.rename;
    io.rename = [&, live](const fs::path& from, const fs::path& to) {
        // The check on the name lets the probe's renames through, so the other Mac steps in just
        // before the path file is placed. That Mac has its own live IO, so its rename does not
        // come back into this wrapper.
        if (to.filename() == "quib-path.json") otherIdentity = other.identify(std::nullopt, {});
        return live(from, to);
    };
    const PathIdentity mine = path(io).identify(std::nullopt, {});
    EXPECT_TRUE(otherIdentity.created);
    // The exclusive rename found the name taken. This Mac must then read the file that stands and
    // take over its id, not keep the one it had made up.
    EXPECT_FALSE(mine.created);
    EXPECT_EQ(mine.id, otherIdentity.id);
    EXPECT_EQ(namesIn(root_), std::set<std::string>{"quib-path.json"});
}

// ---- the probe ----

TEST_F(FolderPathTest, TheProbeRefusesAFolderThatLetsAFileBeReplaced) {
    const struct {
        const char* name;
        bool secondPlacingSucceeds;
        bool leavesTwo;
    } cases[] = {
        {"second placing succeeds", true, false},
        {"second file left in place", false, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        FolderPath::IO io = liveIO();
        const auto live = io.rename;
        io.rename = [&, live](const fs::path& from, const fs::path& to) {
            // The probe places a second file on a name already in use and expects a refusal. A
            // plain rename replaces the first file and reports success, as on a file system
            // without the exclusive form.
            if (item.secondPlacingSucceeds && from.string().ends_with("-2")) {
                return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
            }
            return live(from, to);
        };
        // Here the placings answer as they should, but what is read back is "2", so the probe must
        // judge by the contents as well as by the answers.
        if (item.leavesTwo) io.read = [](const fs::path&) { return std::string("2"); };
        FolderPath folder = path(io);
        EXPECT_EQ(pathErrorOf([&] { folder.identify(std::nullopt, {}); }),
                  PathError::unsupportedFolder(FolderPath::probeFailedReason));
        // The folder was empty before. The probe's files are removed and no path file is made,
        // since the proof comes before the creation.
        EXPECT_TRUE(namesIn(root_).empty());
    }
}

TEST_F(FolderPathTest, TheProbeReportsAFolderItCannotWrite) {
    FolderPath::IO io = liveIO();
    // EIO is a failed write and says nothing about whether names can be replaced, so the folder is
    // reported as unwritable and not as unsupported.
    io.rename = [](const fs::path&, const fs::path&) { return EIO; };
    FolderPath folder = path(io);
    EXPECT_EQ(pathErrorOf([&] { folder.identify(std::nullopt, {}); }),
              PathError::unwritable(root_.string() + " (" + std::strerror(EIO) + ")"));
    EXPECT_TRUE(namesIn(root_).empty());
}

// A file system that takes files but can neither rename without replacing nor link: its
// first pass is told why the folder cannot be used, whether it is empty or another Mac's
// path file stands there, and nothing of the probe is left behind.
TEST_F(FolderPathTest, TheProbeRefusesAFolderWithNoWayToRefuseATakenName) {
    // Both kinds of folder are probed on a first pass: one before a path is created, the other
    // before the path found there is joined.
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "an empty folder" : "another Mac's folder");
        fs::remove_all(root_);
        fs::create_directories(root_);
        if (!empty) writeText(root_ / "quib-path.json", pathFileText(smallId));
        const std::set<std::string> before = namesIn(root_);
        FolderPath::IO io = liveIO();
        io.rename = [](const fs::path&, const fs::path&) { return EINVAL; };
        io.link = [](const fs::path&, const fs::path&) { return EPERM; };
        FolderPath folder = path(io);
        EXPECT_EQ(pathErrorOf([&] { folder.identify(std::nullopt, {}); }),
                  PathError::unsupportedFolder(FolderPath::probeFailedReason));
        EXPECT_EQ(namesIn(root_), before);
    }
}

TEST_F(FolderPathTest, TheProbePassesThroughLinksWhereRenameIsUnsupported) {
    FolderPath::IO io = liveIO();
    // Link is left live and refuses a taken name, which is the property the probe asks for. The
    // path file is then placed the same way.
    io.rename = [](const fs::path&, const fs::path&) { return EOPNOTSUPP; };
    const PathIdentity identity = path(io).identify(std::nullopt, {});
    EXPECT_TRUE(identity.created);
    EXPECT_EQ(namesIn(root_), std::set<std::string>{"quib-path.json"});
}

TEST_F(FolderPathTest, TheProbeRunsOnlyWhenTheMemoDiffers) {
    writeText(root_ / "quib-path.json", pathFileText(smallId));
    int probeRenames = 0;
    FolderPath::IO io = liveIO();
    const auto live = io.rename;
    io.rename = [&, live](const fs::path& from, const fs::path& to) {
        // Counts renames towards the probe's own names; placing the path file would not be
        // counted.
        if (to.filename().string().starts_with(".quib-probe-")) ++probeRenames;
        return live(from, to);
    };
    FolderPath folder = path(io);
    const std::string memo = smallId + "|" + root_.string();
    // The memo handed in equals the id and root of this folder, so the earlier proof still holds
    // and no probe file is placed.
    EXPECT_EQ(folder.identify(smallId, {}, memo).probed, memo);
    EXPECT_EQ(probeRenames, 0);
    // The same identity elsewhere (the folder moved) is proved again.
    EXPECT_EQ(folder.identify(smallId, {}, smallId + "|/elsewhere").probed, memo);
    // Two renames make one probe: the first placing and the second, refused one on the same name.
    // The returned memo names this root again, ready for the next call.
    EXPECT_EQ(probeRenames, 2);
    EXPECT_EQ(namesIn(root_), std::set<std::string>{"quib-path.json"});
}

}  // namespace
}  // namespace quib::folderpathtest
