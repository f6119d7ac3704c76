// The shared folder as the sync pass uses it: listing, reading, sending, setting aside and
// pruning, on temporary folders, with hostile files wherever the folder meets outside input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "support/Crypto.hpp"
#include "support/Uuid.hpp"
#include "sync/ClaimFile.hpp"
#include "sync/FolderCache.hpp"
#include "sync/FakePathSource.hpp"
#include "sync/FolderFixture.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"

namespace quib::folderpathusetest {
namespace {

namespace fs = std::filesystem;
using namespace folderfixture;
using pathfake::batchOf;
using pathfake::writerKey;

const std::string keyA = "A1B2C3D4-0000-4000-8000-00000000000A";
const std::string keyB = "B1B2C3D4-0000-4000-8000-00000000000B";

std::string nameOf(const Batch& batch) {
    return batch.name();
}

class SharedFolderTest : public folderfixture::TemporaryShare {
protected:
    FolderPath::IO io() {
        FolderPath::IO io = FolderPath::IO::live(root_);
        io.now = [this] { return now_; };
        io.requestDownload = [this](const fs::path& file) { downloads_.push_back(file); };
        return io;
    }
    FolderPath folder(FolderPath::IO io) {
        return FolderPath(root_, std::move(io), base_ / "home");
    }
    FolderPath folder() { return folder(io()); }
    // A share that keeps no change time of its own and shows a folder's modification date for
    // both, as sshfs does; with the dates a test sets, also a file system that keeps both to
    // the whole second.
    FolderPath::IO noChangeTimes() {
        FolderPath::IO shown = io();
        shown.changed = [](const fs::path&, FolderPath::Date modified, FolderPath::Date) {
            return modified;
        };
        return shown;
    }

    // Every file below the root, as "dir/name", with its bytes.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            const std::string relative = fs::relative(entry.path(), root_).string();
            if (entry.is_symlink()) {
                files[relative] = "-> " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_regular_file()) {
                files[relative] = contentsOf(entry.path());
            } else {
                files[relative] = entry.is_directory() ? "<folder>" : "<other>";
            }
        }
        return files;
    }
    // The passes below come long after the folder's files were written, as most passes do:
    // no date they read could still be given to a later change.
    void passLongAfterWriting() {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        now_ = std::chrono::duration<FolderPath::Date>(since).count() + 2 * 3600;
    }

    FolderPath::Date now_ = december16;
    std::vector<fs::path> downloads_;
};

std::set<std::string> namesOfSkipped(const std::vector<Skipped>& items) {
    std::set<std::string> found;
    for (const Skipped& item : items) found.insert(item.id());
    return found;
}

// ---- the listing ----

TEST_F(SharedFolderTest, TheListingSortsWhatItKnowsAndSetsTheRestApart) {
    const fs::path a = root_ / keyA;
    fs::create_directories(a / "spoilt");
    const std::string late = Batch::name(6, 9, writerKey);
    const std::string early = Batch::name(1, 5, writerKey);
    const std::string earlyOther = Batch::name(1, 5, keyB);
    for (const std::string& name : {late, earlyOther, early}) writeText(a / name, "x");
    writeText(a / claimName(1), "x");
    writeText(a / ("." + Batch::name(10, 12, writerKey) + ".icloud"), "");
    writeText(a / ("." + claimName(10) + ".icloud"), "");
    const std::string copy = early.substr(0, 76) + " (1).quibbatch";
    writeText(a / copy, "copy");
    writeText(a / ".tmp-x", "");
    writeText(a / "notes.txt", "");
    writeText(a / ".DS_Store", "");
    writeText(a / "Icon\r", "");

    writeText(root_ / "quib-path.json", "{}");
    writeText(root_ / "quib-path 2.json", "{}");
    writeText(root_ / ".quib-probe-x", "");
    writeText(root_ / "Icon\r", "");
    fs::create_directories(root_ / "spoilt" / keyA);
    fs::create_directories(root_ / Uuid::parse(keyB)->lowerText());  // not a key folder
    writeText(root_ / keyB, "");                                     // a file, not a folder
    writeText(root_ / ("." + keyB + ".icloud"), "");
    writeText(root_ / ("." + claimName(3) + ".icloud"), "");

    FolderPath shared = folder();
    const PathListing listing = shared.listFolder();

    EXPECT_EQ(listing.keys, std::set<std::string>{keyA});
    ASSERT_EQ(listing.batches.at(keyA).size(), 3u);
    EXPECT_EQ(listing.batches.at(keyA)[0].name, early);  // equal ranges by name
    EXPECT_EQ(listing.batches.at(keyA)[1].name, earlyOther);
    EXPECT_EQ(listing.batches.at(keyA)[2], (PathEntry{late, 6, 9, writerKey}));
    EXPECT_EQ(listing.byName.at(keyA).size(), 3u);
    EXPECT_EQ(listing.claims.at(keyA), std::set<std::int64_t>{1});
    EXPECT_EQ(listing.claimPlaceholders.at(keyA), std::set<std::int64_t>{10});
    EXPECT_EQ(listing.placeholders.at(keyA).at(Batch::name(10, 12, writerKey)),
              (PathEntry{Batch::name(10, 12, writerKey), 10, 12, writerKey}));
    ASSERT_EQ(listing.copies.at(keyA).size(), 1u);
    const PathCopy& found = listing.copies.at(keyA)[0];
    EXPECT_EQ(found.base, early);
    EXPECT_EQ(found.skipped.why, Skipped::Why::conflictCopy);
    EXPECT_EQ(found.skipped.size, 4);
    EXPECT_EQ(found.skipped.first, 1);
    EXPECT_EQ(found.skipped.last, 5);

    EXPECT_EQ(
        namesOfSkipped(listing.foreign),
        (std::set<std::string>{keyB, Uuid::parse(keyB)->lowerText(), "." + claimName(3) + ".icloud",
                               keyA + "/.tmp-x", keyA + "/notes.txt"}));
    EXPECT_EQ(namesOfSkipped(listing.waiting),
              (std::set<std::string>{keyB, keyA + "/" + Batch::name(10, 12, writerKey),
                                     keyA + "/" + claimName(10)}));
    for (const Skipped& item : listing.waiting) {
        EXPECT_EQ(item.why, Skipped::Why::dataless);
        EXPECT_EQ(item.isClaim, item.name == claimName(10));
    }
    EXPECT_EQ(
        std::set<fs::path>(downloads_.begin(), downloads_.end()),
        (std::set<fs::path>{root_ / keyB, a / Batch::name(10, 12, writerKey), a / claimName(10)}));
}

// A machine's folder or files outside their place are foreign, but still say whose they
// are: a key folder whose name's case a share changed names its machine, a batch's or a
// claim's name at the root states its seqs. The fetch then holds a machine's files, so the
// folder is not empty; a foreign name alone leaves it so.
TEST_F(SharedFolderTest, AMachinesFilesOutOfPlaceStillSayWhoseTheyAre) {
    const std::string lowered = Uuid::parse(keyB)->lowerText();
    fs::create_directories(root_ / lowered);
    writeText(root_ / lowered / Batch::name(1, 3, keyB), "x");
    writeText(root_ / keyA, "");  // a file under a key's name is no machine's folder
    writeText(root_ / Batch::name(4, 6, writerKey), "x");
    writeText(root_ / ("." + claimName(7) + ".icloud"), "");
    writeText(root_ / "notes.txt", "");

    FolderPath shared = folder();
    const PathListing listing = shared.listFolder();
    EXPECT_TRUE(listing.keys.empty());
    std::map<std::string, Skipped> byName;
    for (const Skipped& item : listing.foreign) byName[item.name] = item;
    ASSERT_EQ(byName.size(), 5u);
    EXPECT_EQ(byName.at(lowered).writer, keyB);
    EXPECT_TRUE(byName.at(lowered).isRenamedKeyFolder());
    EXPECT_TRUE(byName.at(lowered).stopsAJoin());
    EXPECT_FALSE(byName.at(keyA).writer);
    EXPECT_FALSE(byName.at(keyA).stopsAJoin());
    EXPECT_EQ(byName.at(Batch::name(4, 6, writerKey)).first, 4);
    EXPECT_EQ(byName.at(Batch::name(4, 6, writerKey)).last, 6);
    EXPECT_FALSE(byName.at(Batch::name(4, 6, writerKey)).isRenamedKeyFolder());
    EXPECT_EQ(byName.at("." + claimName(7) + ".icloud").first, 7);
    EXPECT_FALSE(byName.at("notes.txt").first);
    EXPECT_FALSE(shared.fetch({}).isEmpty());

    for (const std::string& name : {lowered, keyA, Batch::name(4, 6, writerKey),
                                    "." + claimName(7) + ".icloud"}) {
        fs::remove_all(root_ / name);
    }
    EXPECT_TRUE(folder().fetch({}).isEmpty());
}

TEST_F(SharedFolderTest, AnUnchangedKeyFolderIsListedOnce) {
    passLongAfterWriting();
    const fs::path a = root_ / keyA;
    fs::create_directories(a);
    writeText(a / claimName(1), "x");
    fs::create_directories(root_ / keyB);
    writeText(root_ / keyB / ".tmp-x", "");  // a placing in flight keeps its folder unsettled
    FolderPath shared = folder();

    const PathListing first = shared.listFolder();
    EXPECT_TRUE(first.unchanged.empty());
    // The root and both key folders; a date per key folder and one for the foreign file.
    EXPECT_EQ(shared.diskCalls(), (FolderPath::DiskCalls{.stats = 3, .listings = 3}));

    const PathListing second = shared.listFolder();
    EXPECT_EQ(second.unchanged, std::set<std::string>{keyA});
    EXPECT_EQ(shared.diskCalls(), (FolderPath::DiskCalls{.stats = 6, .listings = 5}));
    EXPECT_EQ(second.claims, first.claims);

    writeText(a / claimName(2), "x");
    setModified(a, december16 + 10);  // a new date means new names
    const PathListing third = shared.listFolder();
    EXPECT_TRUE(third.unchanged.empty());
    EXPECT_EQ(third.claims.at(keyA), (std::set<std::int64_t>{1, 2}));
}

// ---- send ----

TEST_F(SharedFolderTest, SendPlacesTheClaimThenTheBatchExactly) {
    FolderPath shared = folder();
    const Batch batch = batchOf(Uuid::parse(keyA)->lowerText(), 1, 3);
    const PathState::Stamp stamp = shared.send(batch);

    const fs::path a = root_ / keyA;  // a lower-case machine writes under its upper-case key
    const std::string name = Batch::name(1, 3, writerKey);
    EXPECT_EQ(namesIn(root_), std::set<std::string>{keyA});
    EXPECT_EQ(namesIn(a), (std::set<std::string>{claimName(1), name}));
    EXPECT_EQ(contentsOf(a / name), batch.encoded());
    EXPECT_EQ(contentsOf(a / claimName(1)), R"({"batch":")" + name + R"(","format":1,"length":)" +
                                                std::to_string(batch.encoded().size()) + "}");
    EXPECT_EQ(stamp.size, std::int64_t(fs::file_size(a / name)));
    struct stat info {};
    ASSERT_EQ(::stat((a / name).c_str(), &info), 0);
    EXPECT_EQ(stamp.modified, double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9);
    // The tidying's listing of the new key folder, and the batch file's stamp.
    EXPECT_EQ(shared.diskCalls(), (FolderPath::DiskCalls{.stats = 1, .listings = 1}));

    // Sent again: the same claim and batch are found, nothing is written.
    const auto before = tree();
    setModified(a / name, december16);
    const PathState::Stamp again = shared.send(batch);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(again, (PathState::Stamp{stamp.size, december16}));
    // Both files standing were read once each, after a test of each for its data.
    EXPECT_EQ(shared.diskCalls(), (FolderPath::DiskCalls{.stats = 4, .listings = 1, .reads = 2}));
}

TEST_F(SharedFolderTest, SendRefusesToWriteOverWhatStandsThere) {
    const Batch batch = batchOf(keyA, 1, 3);
    const std::string name = nameOf(batch);
    const std::string otherName = Batch::name(1, 4, keyB);
    const auto claimText = [](const std::string& format, const std::string& batchName,
                              const std::string& length) {
        return R"({"batch":")" + batchName + R"(","format":)" + format + R"(,"length":)" + length +
               "}";
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::optional<PathError> expected;  // none: the send completes
    } cases[] = {
        {"a claim naming another batch",
         [&](const fs::path& a) { writeText(a / claimName(1), claimText("1", otherName, "10")); },
         PathError::clash(otherName)},
        {"a claim without its batch",
         [&](const fs::path& a) { writeText(a / claimName(1), claimText("1", name, "10")); },
         std::nullopt},
        {"a claim of a later format",
         [&](const fs::path& a) { writeText(a / claimName(1), claimText("7", name, "10")); },
         std::nullopt},
        {"a claim of format 0",
         [&](const fs::path& a) { writeText(a / claimName(1), claimText("0", name, "10")); },
         PathError::unreachable(keyA + "/" + claimName(1) + " cannot be read yet")},
        {"a claim of length -1",
         [&](const fs::path& a) { writeText(a / claimName(1), claimText("1", name, "-1")); },
         PathError::unreachable(keyA + "/" + claimName(1) + " cannot be read yet")},
        {"a claim that is a pipe", [&](const fs::path& a) { makeFifo(a / claimName(1)); },
         PathError::unreachable(keyA + "/" + claimName(1) + " cannot be read yet")},
        {"a claim that is a link",
         [&](const fs::path& a) {
             writeText(outside_ / "claim", claimText("1", name, "10"));
             fs::create_symlink(outside_ / "claim", a / claimName(1));
         },
         PathError::unreachable(keyA + "/" + claimName(1) + " cannot be read yet")},
        {"a claim not downloaded",
         [&](const fs::path& a) { writeText(a / ("." + claimName(1) + ".icloud"), ""); },
         PathError::unreachable(keyA + "/" + claimName(1) + " is not downloaded yet")},
        {"a batch with other wires",
         [&](const fs::path& a) { writeText(a / name, batchOf(keyB, 1, 3).encoded()); },
         PathError::clash(name)},
        {"a batch that is not JSON", [&](const fs::path& a) { writeText(a / name, "quib"); },
         PathError::spoilt(name)},
        {"a batch that is a pipe", [&](const fs::path& a) { makeFifo(a / name); },
         PathError::spoilt(name)},
        {"a batch that is a link",
         [&](const fs::path& a) {
             writeText(outside_ / "batch", batch.encoded());
             fs::create_symlink(outside_ / "batch", a / name);
         },
         PathError::spoilt(name)},
        {"a batch too large to be one",
         [&](const fs::path& a) {
             writeText(a / name, std::string(FolderPath::batchReadLimit + 1, ' '));
         },
         PathError::spoilt(name)},
        {"a batch not downloaded",
         [&](const fs::path& a) { writeText(a / ("." + name + ".icloud"), ""); },
         PathError::unreachable(keyA + "/" + name + " is not downloaded yet")},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove_all(root_);
        fs::create_directories(root_ / keyA);
        item.prepare(root_ / keyA);
        const auto before = tree();
        downloads_.clear();
        FolderPath shared = folder();
        if (item.expected) {
            EXPECT_EQ(pathErrorOf([&] { shared.send(batch); }), *item.expected);
            EXPECT_EQ(tree(), before);
            const bool waits = item.expected->payload().ends_with("is not downloaded yet");
            EXPECT_EQ(downloads_.size(), waits ? 1u : 0u);
        } else {
            EXPECT_TRUE(shared.send(batch).size);
            EXPECT_EQ(contentsOf(root_ / keyA / name), batch.encoded());
        }
        for (const std::string& left : namesIn(root_ / keyA)) {
            EXPECT_FALSE(left.starts_with(".tmp-")) << left;
        }
    }
    fs::remove(outside_ / "claim");
    fs::remove(outside_ / "batch");
    expectOutsideUntouched();
}

// A send that died between its claim and its batch, then a data folder put back to an older
// copy that wrote those numbers again: this Mac's claim names the very batch, for other bytes.
TEST_F(SharedFolderTest, SendPlacesItsClaimAgainWhenTheOldOneStatesOtherBytes) {
    const Batch batch = batchOf(keyA, 1, 3);
    const std::string name = nameOf(batch);
    const auto length = std::int64_t(batch.encoded().size());
    const std::string stale =
        R"({"batch":")" + name + R"(","format":1,"length":)" + std::to_string(length + 40) + "}";
    const fs::path a = root_ / keyA;
    fs::create_directories(a);
    writeText(a / claimName(1), stale);

    FolderPath shared = folder();
    EXPECT_EQ(shared.send(batch).size, length);
    EXPECT_EQ(contentsOf(a / name), batch.encoded());
    const std::optional<ClaimRead> claim = decodeClaim(contentsOf(a / claimName(1)), 1, false);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->batch, name);
    EXPECT_EQ(claim->length, length);
    // The old claim is moved aside, not deleted.
    std::vector<std::string> aside;
    const fs::path setAside = root_ / FolderPath::spoiltFolderName / keyA;
    if (fs::is_directory(setAside)) {
        for (const auto& entry : fs::directory_iterator(setAside)) {
            aside.push_back(contentsOf(entry.path()));
        }
    }
    EXPECT_EQ(aside, std::vector<std::string>{stale});

    // With a batch standing under the claim, the claim stays: readers may follow it already.
    fs::remove_all(root_);
    fs::create_directories(a);
    writeText(a / claimName(1), stale);
    writeText(a / name, batch.encoded());
    const auto before = tree();
    FolderPath again = folder();
    EXPECT_EQ(again.send(batch).size, length);
    EXPECT_EQ(tree(), before);
}

TEST_F(SharedFolderTest, SendWritesOnlyUnderAMachineKey) {
    FolderPath shared = folder();
    for (const std::string& machine : {"../x", "abc", "", "spoilt"}) {
        SCOPED_TRACE(machine);
        EXPECT_EQ(pathErrorOf([&] { shared.send(batchOf(machine, 1, 2)); }),
                  PathError::unavailable(canonicalKey(machine) +
                                         " is not a machine key; Quib writes nothing under it."));
    }
    EXPECT_TRUE(namesIn(root_).empty());
    EXPECT_EQ(namesIn(base_), (std::set<std::string>{"home", "outside", "shared"}));
    expectOutsideUntouched();
}

TEST_F(SharedFolderTest, SendRefusesAKeyFolderThatIsNotARealFolder) {
    FolderPath shared = folder();
    const std::string expected = "The sync folder could not be written to: " + root_.string() +
                                 " (" + keyA + " is not a folder).";
    fs::create_directory_symlink(outside_, root_ / keyA);
    EXPECT_EQ(pathErrorOf([&] { shared.send(batchOf(keyA, 1, 2)); }).description(), expected);
    fs::remove(root_ / keyA);
    writeText(root_ / keyA, "");
    EXPECT_EQ(pathErrorOf([&] { shared.send(batchOf(keyA, 1, 2)); }).description(), expected);
    expectOutsideUntouched();
}

// ---- reads ----

TEST_F(SharedFolderTest, AnUnchangedBatchIsReadOnceAcrossPasses) {
    passLongAfterWriting();
    FolderPath writer = folder();
    const Batch batch = batchOf(keyA, 1, 3);
    writer.send(batch);
    const PathEntry entry{nameOf(batch), 1, 3, writerKey};

    FolderPath reader = folder();
    PathSession first;
    const auto verified = reader.verify(keyA, entry, first);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->size, std::int64_t(batch.encoded().size()));
    EXPECT_TRUE(verified->endsGroup);
    EXPECT_EQ(verified->head, std::nullopt);
    EXPECT_EQ(first.read.at(keyA + "/" + entry.name), batch);
    EXPECT_EQ(reader.diskCalls(), (FolderPath::DiskCalls{.stats = 2, .reads = 1}));

    PathSession second;
    EXPECT_EQ(reader.verify(keyA, entry, second), verified);
    EXPECT_EQ(reader.diskCalls(), (FolderPath::DiskCalls{.stats = 3, .reads = 1}));

    // Rewritten with a new size, it is read again and the new record replaces the old.
    const Batch longer = batchOf(keyA, 1, 3);
    fs::remove(root_ / keyA / entry.name);
    writeText(root_ / keyA / entry.name, longer.encoded() + " ");
    PathSession third;
    const auto reread = reader.verify(keyA, entry, third);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->size, verified->size + 1);
    EXPECT_EQ(reader.diskCalls().reads, 2);
}

TEST_F(SharedFolderTest, AnUnusableBatchIsSkippedWithWhy) {
    const Batch batch = batchOf(keyA, 1, 3);
    const std::string name = nameOf(batch);
    const PathEntry entry{name, 1, 3, writerKey};
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::function<void(FolderPath::IO&)> adapt;
        Skipped::Why why;
        int downloads;
    } cases[] = {
        {"another range inside",
         [&](const fs::path& file) { writeText(file, batchOf(keyA, 1, 2).encoded()); }, nullptr,
         Skipped::Why::wrong, 0},
        {"another machine inside",
         [&](const fs::path& file) { writeText(file, batchOf(keyB, 1, 3).encoded()); }, nullptr,
         Skipped::Why::wrong, 0},
        {"not JSON", [](const fs::path& file) { writeText(file, "{"); }, nullptr,
         Skipped::Why::partial, 0},
        {"5 MiB",
         [&](const fs::path& file) {
             writeText(file, batch.encoded() + std::string(5 * 1024 * 1024, ' '));
         },
         nullptr, Skipped::Why::partial, 0},
        {"a pipe since the listing", [](const fs::path& file) { makeFifo(file); }, nullptr,
         Skipped::Why::partial, 0},
        {"a link since the listing",
         [&](const fs::path& file) {
             writeText(outside_ / "batch", batch.encoded());
             fs::create_symlink(outside_ / "batch", file);
         },
         nullptr, Skipped::Why::partial, 0},
        {"data not on this Mac", [&](const fs::path& file) { writeText(file, batch.encoded()); },
         [](FolderPath::IO& io) { io.isDataless = [](const fs::path&) { return true; }; },
         Skipped::Why::dataless, 1},
        {"read reports not downloaded",
         [&](const fs::path& file) { writeText(file, batch.encoded()); },
         [](FolderPath::IO& io) {
             io.read = [](const fs::path&) -> std::string { throw FolderPath::NotDownloaded{}; };
         },
         Skipped::Why::dataless, 1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove_all(root_);
        fs::create_directories(root_ / keyA);
        item.prepare(root_ / keyA / name);
        downloads_.clear();
        FolderPath::IO adapted = io();
        if (item.adapt) item.adapt(adapted);
        FolderPath shared = folder(adapted);
        PathSession session;
        EXPECT_EQ(shared.verify(keyA, entry, session), std::nullopt);
        const Skipped& why = session.unreadable.at(keyA + "/" + name);
        EXPECT_EQ(why.why, item.why);
        EXPECT_EQ(why.first, 1);
        EXPECT_EQ(why.last, 3);
        EXPECT_FALSE(why.isClaim);
        EXPECT_EQ(static_cast<int>(downloads_.size()), item.downloads);
        // The session answers again without the disk.
        const FolderPath::DiskCalls calls = shared.diskCalls();
        const PathSource::BatchRead again = shared.readBatch(keyA, entry, session);
        EXPECT_EQ(again.batch, std::nullopt);
        EXPECT_EQ(again.skipped, why);
        EXPECT_EQ(shared.diskCalls(), calls);
    }
    fs::remove(outside_ / "batch");
    expectOutsideUntouched();
}

TEST_F(SharedFolderTest, AClaimIsReadOnceAndOnlyWhenItNamesABatchAtItsSeq) {
    passLongAfterWriting();
    FolderPath writer = folder();
    writer.send(batchOf(keyA, 1, 3));
    const fs::path a = root_ / keyA;
    writeText(a / claimName(4),
              R"({"batch":")" + Batch::name(5, 6, writerKey) + R"(","format":1,"length":10})");
    writeText(a / claimName(7), std::string(FolderPath::claimReadLimit + 1, ' '));
    fs::create_directories(root_ / keyB);
    writeText(root_ / keyB / claimName(8), "x");

    FolderPath reader = folder();
    PathSession session;
    reader.listFolder();  // fills the listing cache
    const PathListing listing = reader.listFolder();
    ASSERT_EQ(listing.unchanged, (std::set<std::string>{keyA, keyB}));
    session.unchanged = listing.unchanged;
    // Swapped for a pipe since the listing: read without waiting, and refused.
    fs::remove(root_ / keyB / claimName(8));
    makeFifo(root_ / keyB / claimName(8));
    const PathClaimRead piped = reader.readClaim(keyB, 8, session);
    ASSERT_EQ(piped.kind, PathClaimRead::Kind::unreadable);
    EXPECT_EQ(piped.skipped->why, Skipped::Why::partial);

    EXPECT_EQ(reader.readClaim(keyA, 1, session),
              PathClaimRead::claim(Batch::name(1, 3, writerKey),
                                   std::int64_t(batchOf(keyA, 1, 3).encoded().size())));
    for (std::int64_t seq : {4, 7}) {
        SCOPED_TRACE(seq);
        const PathClaimRead read = reader.readClaim(keyA, seq, session);
        ASSERT_EQ(read.kind, PathClaimRead::Kind::unreadable);
        EXPECT_EQ(read.skipped->why, Skipped::Why::partial);
        EXPECT_TRUE(read.skipped->isClaim);
        EXPECT_EQ(read.skipped->first, seq);
    }
    const FolderPath::DiskCalls afterFirst = reader.diskCalls();

    // A new pass over the unchanged folder answers the good claim from the cache without
    // the disk; the refused ones were not cached and are read again.
    PathSession next;
    next.unchanged = listing.unchanged;
    EXPECT_EQ(reader.readClaim(keyA, 1, next).kind, PathClaimRead::Kind::claim);
    EXPECT_EQ(reader.diskCalls(), afterFirst);
    EXPECT_EQ(reader.readClaim(keyA, 4, next).kind, PathClaimRead::Kind::unreadable);
    EXPECT_EQ(reader.diskCalls().reads, afterFirst.reads + 1);
}

// ---- position, fetch and own ----

TEST_F(SharedFolderTest, PositionFetchAndOwnReadWhatWasSent) {
    passLongAfterWriting();
    FolderPath writer = folder();
    const Batch first = batchOf(keyA, 1, 5);
    const Batch second = batchOf(keyA, 6, 10);
    const Batch other = batchOf(keyB, 1, 2);
    for (const Batch* batch : {&first, &second, &other}) writer.send(*batch);

    FolderPath reader = folder();
    EXPECT_EQ(reader.position(), (ActionPath::Seqs{{keyA, 10}, {keyB, 2}}));

    const Fetched all = reader.fetch({});
    ASSERT_EQ(all.batches.size(), 3u);
    EXPECT_EQ(all.batches[0].batch, first);
    EXPECT_EQ(all.batches[1].batch, second);
    EXPECT_EQ(all.batches[2].batch, other);
    EXPECT_TRUE(all.skipped.empty());
    EXPECT_EQ(all.position, (ActionPath::Seqs{{keyA, 10}, {keyB, 2}}));

    // Lacking what a batch's last seq holds, that batch is not read.
    const int readsBefore = reader.diskCalls().reads;
    const Fetched rest = reader.fetch({{Uuid::parse(keyA)->lowerText(), 5}, {keyB, 2}});
    ASSERT_EQ(rest.batches.size(), 1u);
    EXPECT_EQ(rest.batches[0].name, nameOf(second));
    EXPECT_EQ(reader.diskCalls().reads, readsBefore + 1);

    const OwnListing own = *reader.own({Uuid::parse(keyA)->lowerText()}, {}, std::nullopt, {});
    EXPECT_EQ(own.ids,
              (std::set<std::string>{keyA + "/" + nameOf(first), keyA + "/" + nameOf(second)}));
    EXPECT_EQ(own.chain, own.ids);
    EXPECT_EQ(own.highest, (std::map<std::string, std::int64_t>{{keyA, 10}}));
    EXPECT_EQ(own.batches.size(), 2u);

    // With the stamps it returned, nothing is read again.
    const int readsBeforeOwn = reader.diskCalls().reads;
    const OwnListing checked = *reader.own({keyA}, own.stamps, std::nullopt, {});
    EXPECT_TRUE(checked.batches.empty());
    EXPECT_EQ(checked.stamps, own.stamps);
    EXPECT_EQ(reader.diskCalls().reads, readsBeforeOwn);
}

TEST_F(SharedFolderTest, OneRunListsTheRootOnceUntilItWrites) {
    passLongAfterWriting();
    FolderPath shared = folder();
    shared.send(batchOf(keyA, 1, 5));
    const auto rootListings = [&] { return shared.diskCalls().listings; };

    shared.position();  // the key folder's names are cached from here on
    int before = rootListings();
    shared.position();
    shared.position();
    EXPECT_EQ(rootListings() - before, 2);  // outside a run: the root each time

    shared.beginRun();
    before = rootListings();
    const ActionPath::Seqs position = shared.position();
    shared.fetch(position);
    shared.own({keyA}, {}, std::nullopt, {});
    EXPECT_EQ(rootListings() - before, 1);

    shared.send(batchOf(keyA, 6, 7));
    before = rootListings();
    EXPECT_EQ(shared.position(), (ActionPath::Seqs{{keyA, 7}}));
    EXPECT_EQ(rootListings() - before, 2);  // the root, and the key folder that changed
    shared.endRun();
}

TEST_F(SharedFolderTest, AWarmPassReadsNoFile) {
    passLongAfterWriting();
    FolderPath shared = folder();
    shared.send(batchOf(keyA, 1, 5));
    shared.send(batchOf(keyA, 6, 10));
    shared.send(batchOf(keyB, 1, 2));

    const auto pass = [&](const ActionPath::Stamps& checked) {
        shared.beginRun();
        const ActionPath::Seqs position = shared.position();
        shared.fetch(position);
        const OwnListing own = *shared.own({keyA}, checked, std::nullopt, {});
        shared.endRun();
        return own.stamps;
    };
    const ActionPath::Stamps stamps = pass({});
    const FolderPath::DiskCalls cold = shared.diskCalls();
    pass(stamps);
    const FolderPath::DiskCalls warm = shared.diskCalls();
    // The root once; per key folder its date; per chain batch its stamp once in the run,
    // and for own the stamps of the own key's two batches and of its two claims, which an
    // emptying in place would leave the folder's date unchanged for.
    EXPECT_EQ(warm.listings - cold.listings, 1);
    EXPECT_EQ(warm.stats - cold.stats, 2 + 3 + 2 + 2);
    EXPECT_EQ(warm.reads, cold.reads);
}

// Changing a claim in place (emptying it, writing other bytes over it) leaves its key
// folder's date as it was; a warm pass must still see it, whichever claim of the folder it
// is, and only that one.
TEST_F(SharedFolderTest, AnOwnClaimChangedInPlaceIsSeenThoughItsFolderKeptItsDate) {
    struct Case {
        const char* name;
        std::int64_t seq;  // the claim changed
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"the first emptied", 1, ""},
        {"one between emptied", 6, ""},
        {"the last written over", 11, "not a claim\n"},
    };
    for (const Case& c : cases) {
        const fs::path at = base_ / ("share-" + std::to_string(c.seq));
        fs::create_directories(at);
        FolderPath::IO live = FolderPath::IO::live(at);
        live.now = [this] { return now_; };
        FolderPath shared(at, std::move(live), base_ / "home");
        for (std::int64_t first : {1, 6, 11}) shared.send(batchOf(keyA, first, first + 4));
        shared.send(batchOf(keyB, 1, 2));
        const auto pass = [&](const ActionPath::Stamps& checked) {
            shared.beginRun();
            shared.fetch(shared.position());
            const OwnListing own = *shared.own({keyA}, checked, std::nullopt, {});
            shared.endRun();
            return own;
        };
        const OwnListing cold = pass({});
        const OwnListing warm = pass(cold.stamps);
        EXPECT_TRUE(warm.unverified.empty()) << c.name;

        const fs::path keyFolder = at / keyA;
        struct stat before {};
        ASSERT_EQ(::stat(keyFolder.c_str(), &before), 0);
        const std::string claim = claimName(c.seq);
        writeText(keyFolder / claim, c.bytes);
        const struct timespec dates[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, keyFolder.c_str(), dates, 0), 0);

        const OwnListing after = pass(cold.stamps);
        EXPECT_EQ(namesOfSkipped(after.unverified), std::set<std::string>{keyA + "/" + claim})
            << c.name;
    }
}

// ---- file times kept to the second or coarser ----

// The claims a listing gives of keyA.
std::set<std::int64_t> claimsOfA(const PathListing& listing) {
    const auto found = listing.claims.find(keyA);
    return found == listing.claims.end() ? std::set<std::int64_t>{} : found->second;
}

TEST(FolderCache, AReadIsSettledOnlyOnceSomethingShowsItsDateIsPast) {
    struct Case {
        const char* name;
        FolderCache::Date modified;
        FolderCache::Date seenAt;
        FolderCache::Date readAt;
        std::optional<FolderCache::Date> laterStamp;
        FolderCache::Date oldAfter;
        bool settled;
    };
    const FolderCache::Date hour = FolderCache::settledAge;
    const FolderCache::Date window = FolderCache::racyWindow;
    const std::vector<Case> cases = {
        {"read within the second of its date", 100, 100.4, 100.4, {}, hour, false},
        {"read again three seconds after the date was first seen", 100, 100.4, 103.4, {}, hour,
         true},
        {"read again a little less than that after", 100, 100.4, 103.3, {}, hour, false},
        {"beside a stamp of its file system three seconds later", 100, 100.4, 100.4, 103, hour,
         true},
        {"beside one two seconds later", 100, 100.4, 100.4, 102, hour, false},
        {"an hour after its date", 100, 3700, 3700, {}, hour, true},
        {"dated after this Mac's clock", 200, 100, 100, {}, hour, false},
        {"dated after it, and read again three seconds on", 200, 100, 103, {}, hour, true},
        {"a file read three seconds after its date", 100, 103, 103, {}, window, true},
        {"a file read two seconds after it", 100, 102, 102, {}, window, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderCache::settled(c.modified, c.seenAt, c.readAt, c.laterStamp, c.oldAfter),
                  c.settled)
            << c.name;
    }
    // What a racy read keeps is when its date was first seen, however often it is read again.
    EXPECT_EQ(FolderCache::racyAfterRead(100, std::nullopt, 100.5, std::nullopt, hour), 100.5);
    EXPECT_EQ(FolderCache::racyAfterRead(100, 100.5, 102, std::nullopt, hour), 100.5);
    EXPECT_EQ(FolderCache::racyAfterRead(100, 100.5, 104, std::nullopt, hour), std::nullopt);
}

// The fault itself: a key folder that a pass listed, changed again within the same second,
// keeps its date. The next listing must see the change, and the one after, three seconds on,
// settles the names; only then is the folder taken from the cache.
TEST_F(SharedFolderTest, AKeyFolderChangedWithinTheSecondItWasListedIsListedAgain) {
    FolderPath writer = folder();
    writer.send(batchOf(keyA, 1, 3));
    setModified(root_ / keyA, december16);
    // Both stamps kept to the second: a change within it shows the very stamps seen before.
    FolderPath reader = folder(noChangeTimes());

    now_ = december16 + 0.3;
    EXPECT_EQ(claimsOfA(reader.listFolder()), std::set<std::int64_t>{1});

    writer.send(batchOf(keyA, 4, 6));
    setModified(root_ / keyA, december16);
    now_ = december16 + 0.8;
    const PathListing second = reader.listFolder();
    EXPECT_EQ(claimsOfA(second), (std::set<std::int64_t>{1, 4}));
    EXPECT_FALSE(second.unchanged.contains(keyA));

    // Listed again three seconds after the date was first seen: from then on the same date
    // means the same names.
    now_ = december16 + 3.5;
    EXPECT_FALSE(reader.listFolder().unchanged.contains(keyA));
    const FolderPath::DiskCalls before = reader.diskCalls();
    now_ = december16 + 4;
    const PathListing settled = reader.listFolder();
    EXPECT_TRUE(settled.unchanged.contains(keyA));
    EXPECT_EQ(claimsOfA(settled), (std::set<std::int64_t>{1, 4}));
    EXPECT_EQ(reader.diskCalls().listings - before.listings, 1);  // the root alone
}

// When the second listing may take the cache, by the folder's stamps against this Mac's clock.
TEST_F(SharedFolderTest, AKeyFolderIsTakenFromTheCacheOnceItsDateIsSafelyPast) {
    struct Case {
        const char* name;
        FolderPath::Date folderDate;  // against the first listing's moment
        FolderPath::Date nextAfter;   // the second listing, after the first
        bool cached;
        // The folder's change time, when the file system keeps it apart from the date.
        std::optional<FolderPath::Date> changedAt = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"changed two hours before", -7200, 0.5, true},
        {"changed ten seconds before", -10, 0.5, false},
        {"changed ten seconds before, looked at again four seconds on", -10, 4, false},
        {"dated a minute ahead of this Mac's clock", 60, 0.5, false},
        {"dated two hours before, changed ten seconds before", -7200, 0.5, false, -10},
        // A change time that stays when the folder was made, as FAT keeps it.
        {"changed ten seconds before, made two hours before", -10, 0.5, false, -7200},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        fs::remove_all(root_ / keyA, ignored);
        FolderPath writer = folder();
        writer.send(batchOf(keyA, 1, 3));
        setModified(root_ / keyA, december16 + c.folderDate);
        FolderPath::IO shown = noChangeTimes();
        if (c.changedAt) {
            shown.changed = [at = december16 + *c.changedAt](const fs::path&, FolderPath::Date,
                                                             FolderPath::Date) { return at; };
        }
        FolderPath reader = folder(std::move(shown));
        now_ = december16;
        EXPECT_FALSE(reader.listFolder().unchanged.contains(keyA)) << c.name;
        now_ = december16 + c.nextAfter;
        EXPECT_EQ(reader.listFolder().unchanged.contains(keyA), c.cached) << c.name;
    }
}

// A claim read within seconds of its date, then written over in place with other bytes of its
// length at the same date, is read again; a claim read long after its date is read once.
TEST_F(SharedFolderTest, AClaimReadWithinSecondsOfItsDateIsReadAgain) {
    const fs::path keyFolder = root_ / keyA;
    fs::create_directories(keyFolder);
    const fs::path claim = keyFolder / claimName(1);
    const auto claimOf = [](std::int64_t last) {
        return ClaimFile{.format = ClaimFile::currentFormat,
                         .batch = Batch::name(1, last, writerKey),
                         .length = 100}
            .encoded();
    };
    writeText(claim, claimOf(3));
    setModified(claim, december16);
    setModified(keyFolder, december16);
    FolderPath reader = folder();
    const auto read = [&](FolderPath::Date at) {
        now_ = at;
        PathSession session;
        return reader.readClaim(keyA, 1, session).batch;
    };

    EXPECT_EQ(read(december16 + 0.5), Batch::name(1, 3, writerKey));
    writeText(claim, claimOf(4));
    setModified(claim, december16);
    EXPECT_EQ(read(december16 + 0.9), Batch::name(1, 4, writerKey));
    EXPECT_EQ(reader.diskCalls().reads, 2);
    // Read three seconds after its date, the claim is settled.
    EXPECT_EQ(read(december16 + 3), Batch::name(1, 4, writerKey));
    EXPECT_EQ(read(december16 + 4), Batch::name(1, 4, writerKey));
    EXPECT_EQ(reader.diskCalls().reads, 3);

    FolderPath later = folder();
    const auto readLater = [&] {
        PathSession session;
        return later.readClaim(keyA, 1, session).batch;
    };
    now_ = december16 + 60;
    EXPECT_EQ(readLater(), Batch::name(1, 4, writerKey));
    EXPECT_EQ(readLater(), Batch::name(1, 4, writerKey));
    EXPECT_EQ(later.diskCalls().reads, 1);
}

// What a pass hands to the sync state keeps a racy listing's date, and a new process lists
// that folder again rather than take the names the last one saw.
TEST_F(SharedFolderTest, ARacyListingTakenBackByANewProcessIsListedAgain) {
    FolderPath writer = folder();
    writer.identify(std::nullopt, {});
    writer.send(batchOf(keyA, 1, 3));
    setModified(root_ / keyA, december16);

    const auto pass = [&](FolderPath& path, FolderPath::Date at) {
        now_ = at;
        path.beginRun();
        path.identify(std::nullopt, {});
        const ActionPath::Seqs position = path.position();
        path.endRun();
        return position;
    };
    FolderPath first = folder();
    EXPECT_EQ(pass(first, december16 + 0.2), (ActionPath::Seqs{{keyA, 3}}));
    const std::optional<PathCursorChange> change = first.cursor();
    ASSERT_TRUE(change && change->answers);
    const std::optional<FolderCache> kept = FolderCache::decode(*change->answers);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->listings.at(keyA).racySince, december16 + 0.2);

    writer.send(batchOf(keyA, 4, 6));
    setModified(root_ / keyA, december16);
    FolderPath second = folder();
    second.resume(std::nullopt, change->header, {}, [&] { return change->answers; });
    EXPECT_EQ(pass(second, december16 + 0.7), (ActionPath::Seqs{{keyA, 6}}));
}

// A key folder given back the date it had before its newest batch came, as rsync -a, cp -a
// or a backup put back leave it: its change time still tells, and the kept path lists it
// again, in the run's listing and in the listing cache alike.
TEST_F(SharedFolderTest, AKeyFolderWhoseDateWasPutBackIsListedAgain) {
    passLongAfterWriting();
    FolderPath writer = folder();
    FolderPath reader = folder();
    writer.send(batchOf(keyA, 1, 3));
    const auto pass = [&] {
        reader.beginRun();
        const ActionPath::Seqs position = reader.position();
        reader.endRun();
        return position;
    };
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 3}}));
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 3}}));
    EXPECT_TRUE(reader.listFolder().unchanged.contains(keyA));
    struct stat before {};
    ASSERT_EQ(::stat((root_ / keyA).c_str(), &before), 0);

    writer.send(batchOf(keyA, 4, 6));
    const struct timespec putBack[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / keyA).c_str(), putBack, 0), 0);
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 6}}));
    EXPECT_EQ(claimsOfA(reader.listFolder()), (std::set<std::int64_t>{1, 4}));
}

// Where the share keeps no change time of its own, a date put back hides the newest names from
// a listing that already holds that date; but no listing is trusted for more than a day, by
// this Mac's clock, since the folder was last listed in full, nor once the clock went back. A
// full listing that finds the names as they were leaves what the caches know of the files to
// answer for them: no claim or batch is read again.
TEST_F(SharedFolderTest, AKeyFolderIsListedInFullAtLeastOnceADay) {
    const FolderPath::Date listed = december16 + 7200;
    struct Case {
        const char* name;
        FolderPath::Date at;  // the pass after the date was put back
        ActionPath::Seqs seen;
        bool sent = true;  // whether a batch came before the date was put back
    };
    const std::vector<Case> cases = {
        {"a minute after the listing", listed + 60, {{keyA, 3}}},
        {"a second less than a day after it", listed + 86399, {{keyA, 3}}},
        {"a day after it", listed + 86400, {{keyA, 6}}},
        {"with this Mac's clock set back before it", listed - 60, {{keyA, 6}}},
        {"a day after it, nothing new", listed + 86400, {{keyA, 3}}, false},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        fs::remove_all(root_ / keyA, ignored);
        FolderPath writer = folder();
        FolderPath reader = folder(noChangeTimes());
        const auto pass = [&](FolderPath::Date at) {
            now_ = at;
            reader.beginRun();
            const ActionPath::Seqs position = reader.position();
            reader.endRun();
            return position;
        };
        // Every file and the folder dated long before the passes, as a share keeps them.
        const auto dateAll = [&] {
            for (const auto& file : fs::directory_iterator(root_ / keyA)) {
                setModified(file.path(), december16);
            }
            setModified(root_ / keyA, december16);
        };
        writer.send(batchOf(keyA, 1, 3));
        dateAll();
        EXPECT_EQ(pass(listed), (ActionPath::Seqs{{keyA, 3}})) << c.name;
        if (c.sent) writer.send(batchOf(keyA, 4, 6));
        dateAll();
        if (!c.sent) {
            // Against a pass within the day: the key folder's listing alone is added.
            const FolderPath::DiskCalls first = reader.diskCalls();
            pass(listed + 60);
            const FolderPath::DiskCalls within = reader.diskCalls();
            EXPECT_EQ(pass(c.at), c.seen) << c.name;
            const FolderPath::DiskCalls after = reader.diskCalls();
            EXPECT_EQ(after.listings - within.listings, within.listings - first.listings + 1);
            EXPECT_EQ(after.stats - within.stats, within.stats - first.stats);
            EXPECT_EQ(after.reads, first.reads);
            continue;
        }
        EXPECT_EQ(pass(c.at), c.seen) << c.name;
    }
}

// A Mac that writes into its own key folder lists it again, whatever its stamps say: kept, a
// listing whose date was put back would hide the batch just placed, and the next pass would
// send it once more, and so at every pass.
TEST_F(SharedFolderTest, ASendListsItsKeyFolderAgainWhateverItsStamps) {
    now_ = december16 + 7200;
    FolderPath own = folder(noChangeTimes());
    own.send(batchOf(keyA, 1, 3));
    setModified(root_ / keyA, december16);
    const auto pass = [&] {
        own.beginRun();
        const ActionPath::Seqs position = own.position();
        own.endRun();
        return position;
    };
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 3}}));
    own.send(batchOf(keyA, 4, 6));
    setModified(root_ / keyA, december16);
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 6}}));
}

// ---- what the folder path keeps for later processes ----

FolderCache sampleCache() {
    FolderCache cache;
    cache.pathId = "0F0E0D0C-0000-4000-8000-000000000001";
    cache.listings[keyA] = FolderCache::Listing{
        1797411600.25,
        {{"0000000000000000001-0000000000000000005-X.quibbatch", RootedFolder::Kind::file},
         {"odd", RootedFolder::Kind::other},
         {"inner", RootedFolder::Kind::folder}},
        std::nullopt};
    cache.listings[keyB] =
        FolderCache::Listing{1797411601, {{"x", RootedFolder::Kind::file}}, 1797411601.5,
                             1797411601.25, 1797411700};
    PathVerified plain{.size = 812, .modified = 1797411600.5, .head = std::nullopt,
                       .endsGroup = true};
    Compaction::Head head;
    head.key = "00000000-0000-4000-8000-000000000009";
    head.cut = 1797379200000;
    head.maker = keyA;
    head.covers = {{keyA, 40}, {"B", -3}};
    head.walls = {{keyA, 1797379100000}};
    head.folded = {{keyA, {"one", "two"}}, {"B", {}}};
    PathVerified snapshot{.size = 4096, .modified = std::nullopt, .head = head,
                          .endsGroup = false};
    cache.verified[keyA + "/1"] = plain;
    cache.verified[keyA + "/2"] = snapshot;
    cache.claims[keyA + "/0000000000000000001"] =
        FolderCache::Claim{.size = 120, .modified = 1797411600.75, .batch = "b", .length = 812};
    cache.claims[keyA + "/0000000000000000006"] =
        FolderCache::Claim{.size = 121, .modified = std::nullopt, .batch = "c", .length = 0};
    return cache;
}

TEST(FolderCache, WhatIsEncodedDecodesAsItWas) {
    for (const FolderCache& cache : {FolderCache{}, sampleCache()}) {
        const Blob bytes = cache.encode();
        EXPECT_EQ(FolderCache::decode(bytes), cache);
    }
}

// A racy batch record or claim is not handed on: the next process reads it again.
TEST(FolderCache, RacyRecordsAreLeftOut) {
    const FolderCache cache = sampleCache();
    const FolderCache::RacyDates racyRecords{{keyA + "/2", 1797411602.5}, {keyA + "/9", 3}};
    const FolderCache::RacyDates racyClaims{{keyA + "/0000000000000000006", 2.5}};
    const std::optional<FolderCache> kept = FolderCache::decode(
        FolderCache::encode(cache.pathId, cache.listings, cache.verified, cache.claims,
                            racyRecords, racyClaims,
                            [](const PathVerified& record) -> const PathVerified& { return record; }));
    ASSERT_TRUE(kept);
    FolderCache expected = cache;
    expected.verified.erase(keyA + "/2");
    expected.claims.erase(keyA + "/0000000000000000006");
    EXPECT_EQ(*kept, expected);
}

// The database keeps these bytes between runs: a build that wrote them otherwise would make
// every stored cache unreadable.
// The cache whose stored bytes the layouts' tests hold, its one listing racy at `racy`, with
// the change time and the moment of its full listing an earlier layout leaves it when none are
// given.
FolderCache storedSample(double racy, double changed = 1.5, double listedAt = 0) {
    FolderCache cache;
    cache.pathId = "p";
    cache.listings["k"] =
        FolderCache::Listing{1.5, {{"a", RootedFolder::Kind::folder}}, racy, changed, listedAt};
    Compaction::Head head;
    head.key = "h";
    head.cut = -3;
    head.maker = "k";
    head.covers = {{"k", 2}};
    head.folded = {{"k", {"n"}}};
    cache.verified["k/1"] = PathVerified{.size = 8, .modified = std::nullopt, .head = head,
                                         .endsGroup = true};
    cache.claims["k/2"] =
        FolderCache::Claim{.size = 5, .modified = 0.5, .batch = "b", .length = 7};
    return cache;
}

TEST(FolderCache, StoredBytesStayAsTheyWere) {
    const FolderCache cache = storedSample(2.0, 2.5, 4.0);
    EXPECT_EQ(hexLower(FolderCache{}.encode()), "514643030000000000");
    EXPECT_EQ(hexLower(cache.encode()),
              "514643030001700100016b000000000000f83f00000000000004400000000000001040"
              "010000000000000040010001610101"
              "00036b2f311000030001680500016b01010004000101000100016e0100036b2f320a01"
              "000000000000e03f0001620e");
}

Blob bytesOfHex(const std::string& stored) {
    Blob bytes;
    for (std::size_t i = 0; i < stored.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(stored.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// What the earlier layouts stored, which trusted a key folder's names by its date alone, reads
// on: the records as they were, each listing due for its full listing, so that the next pass
// lists its folder again whatever its stamps (the first layout's listings racy since long
// before too, as it kept no racy dates).
TEST(FolderCache, TheEarlierLayoutsReadWithEveryListingListedAgain) {
    const std::map<std::string, std::pair<std::string, FolderCache>> layouts = {
        {"first",
         {"514643010001700100016b000000000000f83f01000161010100036b2f311000030001680500016b"
          "01010004000101000100016e0100036b2f320a01000000000000e03f0001620e",
          storedSample(0.0)}},
        {"second",
         {"514643020001700100016b000000000000f83f010000000000000040010001610101"
          "00036b2f311000030001680500016b01010004000101000100016e0100036b2f320a01"
          "000000000000e03f0001620e",
          storedSample(2.0)}},
    };
    for (const auto& [name, layout] : layouts) {
        Blob bytes = bytesOfHex(layout.first);
        const std::optional<FolderCache> read = FolderCache::decode(bytes);
        EXPECT_EQ(read, layout.second) << name;
        ASSERT_TRUE(read) << name;
        FolderCache::Listing listing = read->listings.at("k");
        listing.racySince.reset();
        EXPECT_FALSE(listing.answersFor(1.5, 1.5, december16)) << name;
        bytes.pop_back();
        EXPECT_EQ(FolderCache::decode(bytes), std::nullopt) << name;
    }
}

TEST(FolderCache, BytesOfAnyOtherLayoutReadAsNone) {
    const Blob bytes = sampleCache().encode();
    EXPECT_EQ(FolderCache::decode({}), std::nullopt);
    // Every shortened form fails, and so does anything after the end.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_EQ(FolderCache::decode(Blob(bytes.begin(), bytes.begin() + std::ptrdiff_t(size))),
                  std::nullopt)
            << size;
    }
    Blob longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(FolderCache::decode(longer), std::nullopt);
    for (const int version : {0, 4}) {
        Blob otherVersion = bytes;
        otherVersion[3] = static_cast<std::uint8_t>(version);
        EXPECT_EQ(FolderCache::decode(otherVersion), std::nullopt);
    }
    // A count promising more entries than the bytes could hold is refused before any is read.
    Blob huge(bytes.begin(), bytes.begin() + 4);
    huge.insert(huge.end(), {0, 0});  // an empty path id
    huge.insert(huge.end(), {0xff, 0xff, 0xff, 0xff, 0x0f});
    EXPECT_EQ(FolderCache::decode(huge), std::nullopt);
}

// A new process over the same folder: what the last one learnt comes back through the sync
// state's cursor, and a pass with nothing new reads no batch and no claim.
TEST_F(SharedFolderTest, ANewPathTakesBackWhatTheLastOneLearntOfTheFolder) {
    passLongAfterWriting();
    const auto pass = [&](FolderPath& path, const ActionPath::Stamps& checked) {
        path.beginRun();
        path.identify(std::nullopt, {});
        const ActionPath::Seqs position = path.position();
        path.fetch(position);
        const OwnListing own = *path.own({keyA}, checked, std::nullopt, {});
        path.endRun();
        return std::pair{position, own.stamps};
    };
    const auto resumed = [&](FolderPath& path, const std::optional<PathCursorChange>& change) {
        path.resume(std::nullopt, change ? change->header : std::nullopt, {},
                    [&] { return change ? change->answers : std::nullopt; });
    };
    {
        FolderPath writer = folder();
        writer.identify(std::nullopt, {});
        writer.send(batchOf(keyA, 1, 5));
        writer.send(batchOf(keyA, 6, 10));
        writer.send(batchOf(keyB, 1, 2));
    }
    FolderPath first = folder();
    const auto [position, stamps] = pass(first, {});
    EXPECT_EQ(position, (ActionPath::Seqs{{keyA, 10}, {keyB, 2}}));
    EXPECT_GE(first.diskCalls().reads, 3 + 3);  // every batch and claim, and the path file
    const std::optional<PathCursorChange> change = first.cursor();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->header, std::string(FolderCache::header));
    EXPECT_EQ(change->token, std::nullopt);
    EXPECT_TRUE(change->upserted.empty());
    EXPECT_TRUE(change->deleted.empty());
    EXPECT_FALSE(change->rebuilt);
    ASSERT_TRUE(change->answers);
    // Handed once, it is not handed again until something changes.
    EXPECT_EQ(first.cursor(), std::nullopt);

    FolderPath second = folder();
    resumed(second, change);
    EXPECT_EQ(pass(second, stamps), (std::pair{position, stamps}));
    // The path file alone is read; per key folder one date, per batch one stamp.
    EXPECT_EQ(second.diskCalls().reads, 1);
    EXPECT_EQ(second.cursor(), std::nullopt);

    // A batch rewritten since is read again, and the change is handed on.
    const Batch longer = batchOf(keyB, 1, 2);
    const std::string name = nameOf(longer);
    fs::remove(root_ / keyB / name);
    writeText(root_ / keyB / name, longer.encoded() + " ");
    FolderPath third = folder();
    resumed(third, change);
    pass(third, stamps);
    EXPECT_EQ(third.diskCalls().reads, 1 + 1);
    EXPECT_TRUE(third.cursor());
}

TEST_F(SharedFolderTest, WhatWasLearntOfAnotherFolderOrDamagedIsNotTakenBack) {
    passLongAfterWriting();
    FolderPath first = folder();
    first.identify(std::nullopt, {});
    first.send(batchOf(keyA, 1, 5));
    first.beginRun();
    first.position();
    first.endRun();
    std::optional<PathCursorChange> change = first.cursor();
    ASSERT_TRUE(change && change->answers);

    const auto readsOfAPass = [&](const std::optional<std::string>& header,
                                  const std::optional<Blob>& answers) {
        FolderPath path = folder();
        path.resume(std::nullopt, header, {}, [&] { return answers; });
        path.beginRun();
        path.identify(std::nullopt, {});
        EXPECT_EQ(path.position(), (ActionPath::Seqs{{keyA, 5}}));
        path.endRun();
        return path.diskCalls().reads;
    };
    // Taken back, only the path file is read.
    EXPECT_EQ(readsOfAPass(change->header, change->answers), 1);

    // The same bytes under another header (another path's cursor), cut short, or learnt
    // of a folder with another identity: the path reads what it needs, the claim and batch.
    EXPECT_EQ(readsOfAPass(std::string("{\"format\":1}"), change->answers), 3);
    Blob cut = *change->answers;
    cut.pop_back();
    EXPECT_EQ(readsOfAPass(change->header, cut), 3);
    std::optional<FolderCache> other = FolderCache::decode(*change->answers);
    ASSERT_TRUE(other);
    other->pathId = Uuid::random().text();
    EXPECT_EQ(readsOfAPass(change->header, other->encode()), 3);
}

TEST_F(SharedFolderTest, AKeptPathSeesWhatAnotherMacWroteSinceItsLastPass) {
    passLongAfterWriting();
    FolderPath kept = folder();
    FolderPath other = folder();
    kept.send(batchOf(keyA, 1, 5));
    const auto pass = [&] {
        kept.beginRun();
        const ActionPath::Seqs position = kept.position();
        kept.endRun();
        return position;
    };
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 5}}));
    const FolderPath::DiskCalls before = kept.diskCalls();
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 5}}));
    EXPECT_EQ(kept.diskCalls().listings - before.listings, 1);  // the root alone

    other.send(batchOf(keyB, 1, 2));  // a new key folder: the root lists otherwise
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 5}, {keyB, 2}}));

    other.send(batchOf(keyA, 6, 9));
    // File times may be coarser than two writes; the folder's date is set apart so that
    // only the change it shows is tested.
    setModified(root_ / keyA, december16 + 60);
    EXPECT_EQ(pass(), (ActionPath::Seqs{{keyA, 9}, {keyB, 2}}));
}

TEST_F(SharedFolderTest, OwnTidiesKeyFoldersAtMostHourly) {
    const fs::path a = root_ / keyA;
    fs::create_directories(a);
    const std::string stale = ".tmp-" + Uuid::random().text();
    const std::string fresh = ".tmp-" + Uuid::random().text();
    for (const auto& [name, hours] :
         std::vector<std::pair<std::string, int>>{{stale, 25}, {fresh, 23}, {"tmp-x", 25}}) {
        writeText(a / name, "x");
        setModified(a / name, december16 - hours * 3600);
    }
    writeText(root_ / keyB, "");  // a plain file under a key's name
    FolderPath shared = folder();

    const std::set<std::string> tidying{Uuid::parse(keyA)->lowerText(), keyB, "abc", "../x"};
    shared.own({keyA}, {}, std::nullopt, tidying);
    EXPECT_EQ(namesIn(a), (std::set<std::string>{fresh, "tmp-x"}));

    now_ += 3000;
    setModified(a / fresh, december16 - 25 * 3600);
    shared.own({keyA}, {}, std::nullopt, tidying);
    EXPECT_TRUE(namesIn(a).contains(fresh));  // within the hour: not tidied again
    now_ += 700;
    shared.own({keyA}, {}, std::nullopt, tidying);
    EXPECT_EQ(namesIn(a), std::set<std::string>{"tmp-x"});
}

TEST_F(SharedFolderTest, ACopyOfAnOwnFileIsReadForWhatItHolds) {
    const fs::path a = root_ / keyA;
    fs::create_directories(a);
    const std::string claimCopy = "0000000000000000002 (1).claim";
    writeText(a / claimCopy,
              R"({"batch":")" + Batch::name(9, 12, writerKey) + R"(","format":1,"length":3})");
    const Batch batch = batchOf(keyA, 1, 3);
    const std::string batchCopy = nameOf(batch).substr(0, 76) + " 2.quibbatch";
    writeText(a / batchCopy, batch.encoded());
    FolderPath shared = folder();
    const PathListing listing = shared.listFolder();
    ASSERT_EQ(listing.copies.at(keyA).size(), 2u);
    for (const PathCopy& copy : listing.copies.at(keyA)) {
        const OwnCopy viewed = shared.ownCopy(keyA, copy);
        if (copy.isClaim) {
            EXPECT_EQ(viewed.claimed, Batch::name(9, 12, writerKey));
            EXPECT_EQ(viewed.base, claimName(2));
        } else {
            EXPECT_EQ(viewed.batch, batch);
        }
    }

    FolderPath::IO dataless = io();
    dataless.isDataless = [](const fs::path&) { return true; };
    FolderPath waiting = folder(dataless);
    downloads_.clear();
    const OwnCopy viewed = waiting.ownCopy(keyA, listing.copies.at(keyA)[0]);
    EXPECT_EQ(viewed.batch, std::nullopt);
    EXPECT_EQ(viewed.claimed, std::nullopt);
    EXPECT_EQ(downloads_.size(), 1u);
}

// ---- hostile files ----

TEST_F(SharedFolderTest, HostileFilesAreNeverFollowedOpenedOrWaitedOn) {
    FolderPath writer = folder();
    writer.send(batchOf(keyA, 1, 3));
    const fs::path a = root_ / keyA;
    const std::string linkedBatch = Batch::name(4, 6, writerKey);
    const std::string pipedBatch = Batch::name(7, 9, writerKey);
    writeText(outside_ / "batch", batchOf(keyA, 4, 6).encoded());
    fs::create_symlink(outside_ / "batch", a / linkedBatch);
    makeFifo(a / pipedBatch);
    writeText(outside_ / "claim", R"({"batch":")" + linkedBatch + R"(","format":1,"length":10})");
    fs::create_symlink(outside_ / "claim", a / claimName(4));
    makeFifo(a / claimName(7));
    fs::create_directories(root_ / keyB);
    fs::create_directory_symlink(outside_, root_ / "C1B2C3D4-0000-4000-8000-00000000000C");
    // A batch far too large, with a claim that names it correctly.
    const std::string huge = Batch::name(1, 2, writerKey);
    writeText(root_ / keyB / huge, std::string(5 * 1024 * 1024, ' '));
    writeText(root_ / keyB / claimName(1), R"({"batch":")" + huge + R"(","format":1,"length":10})");
    const auto before = tree();

    FolderPath reader = folder();
    const Fetched fetched = reader.fetch({});
    ASSERT_EQ(fetched.batches.size(), 1u);
    EXPECT_EQ(fetched.batches[0].name, Batch::name(1, 3, writerKey));
    EXPECT_EQ(fetched.position, (ActionPath::Seqs{{keyA, 3}}));
    std::map<std::string, Skipped::Why> skipped;
    for (const Skipped& item : fetched.skipped) skipped[item.id()] = item.why;
    EXPECT_EQ(skipped, (std::map<std::string, Skipped::Why>{
                           {"C1B2C3D4-0000-4000-8000-00000000000C", Skipped::Why::foreign},
                           {keyA + "/" + claimName(4), Skipped::Why::foreign},
                           {keyA + "/" + claimName(7), Skipped::Why::foreign},
                           {keyA + "/" + linkedBatch, Skipped::Why::foreign},
                           {keyA + "/" + pipedBatch, Skipped::Why::foreign},
                           {keyB + "/" + huge, Skipped::Why::partial},
                       }));
    EXPECT_EQ(tree(), before);
    fs::remove(outside_ / "batch");
    fs::remove(outside_ / "claim");
    expectOutsideUntouched();
}

// ---- set-aside ----

TEST_F(SharedFolderTest, SetAsideMovesIntoSpoiltUnderTheTime) {
    FolderPath shared = folder();
    const Batch batch = batchOf(keyA, 1, 3);
    shared.send(batch);
    shared.send(batchOf(keyA, 4, 5));
    const std::string lower = Uuid::parse(keyA)->lowerText();

    shared.setAside(nameOf(batch), lower);
    shared.setAsideClaim(4, lower);
    const fs::path aside = root_ / "spoilt" / keyA;
    EXPECT_EQ(namesIn(aside),
              (std::set<std::string>{nameOf(batch) + ".2026-12-16-090000",
                                     "0000000000000000004.claim.2026-12-16-090000"}));
    EXPECT_EQ(contentsOf(aside / (nameOf(batch) + ".2026-12-16-090000")), batch.encoded());
    EXPECT_EQ(namesIn(root_ / keyA),
              (std::set<std::string>{claimName(1), Batch::name(4, 5, writerKey)}));

    // What is gone is gone from the listing too.
    const Fetched fetched = shared.fetch({});
    EXPECT_TRUE(fetched.batches.empty());
    EXPECT_EQ(fetched.chain.listed(),
              std::set<std::string>{keyA + "/" + Batch::name(4, 5, writerKey)});

    // A second move of the same name within the second, and a file that is not there.
    writeText(root_ / keyA / nameOf(batch), "again");
    const std::string noSuchFile = std::strerror(ENOENT);
    EXPECT_EQ(pathErrorOf([&] { shared.setAside(nameOf(batch), keyA); }),
              PathError::unwritable(root_.string() + " (" + nameOf(batch) + ": " +
                                    std::strerror(EEXIST) + ")"));
    EXPECT_EQ(pathErrorOf([&] { shared.setAside("missing", keyA); }),
              PathError::unwritable(root_.string() + " (missing: " + noSuchFile + ")"));
    EXPECT_EQ(contentsOf(root_ / keyA / nameOf(batch)), "again");
}

TEST_F(SharedFolderTest, SetAsideRefusesWhatIsNotAFileOfAKeyFolder) {
    fs::create_directories(root_ / keyA);
    writeText(root_ / keyA / "file", "x");
    writeText(root_ / "file", "x");
    const auto notAFile = [](const std::string& name) {
        return PathError::unavailable(name +
                                      " is not a file of the sync folder; nothing was moved.");
    };
    const auto notAKey = [](const std::string& key) {
        return PathError::unavailable(key + " is not a machine key; Quib writes nothing under it.");
    };
    const struct {
        std::string name;
        std::string key;
        PathError expected;
    } cases[] = {
        {"..", keyA, notAFile("..")},
        {".", keyA, notAFile(".")},
        {"", keyA, notAFile("")},
        {"../file", keyA, notAFile("../file")},
        {std::string("fi\0le", 5), keyA, notAFile(std::string("fi\0le", 5))},
        {"file", "..", notAKey("..")},
        {"file", "../x", notAKey("../x")},
        {"file", "abc", notAKey("abc")},
    };
    FolderPath shared = folder();
    const auto before = tree();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name + " of " + item.key);
        EXPECT_EQ(pathErrorOf([&] { shared.setAside(item.name, item.key); }), item.expected);
    }
    EXPECT_EQ(tree(), before);

    // A set-aside folder that is not a real folder.
    fs::create_directory_symlink(outside_, root_ / "spoilt");
    EXPECT_EQ(pathErrorOf([&] { shared.setAside("file", keyA); }).description(),
              "The sync folder could not be written to: " + root_.string() +
                  " (file: spoilt is not a folder).");
    fs::remove(root_ / "spoilt");
    fs::create_directories(root_ / "spoilt");
    writeText(root_ / "spoilt" / keyA, "");
    EXPECT_EQ(
        pathErrorOf([&] { shared.setAside("file", keyA); }),
        PathError::unwritable(root_.string() + " (file: spoilt/" + keyA + " is not a folder)"));
    EXPECT_EQ(contentsOf(root_ / keyA / "file"), "x");

    // A key folder that leads outside: nothing is moved out of it.
    fs::remove(root_ / "spoilt" / keyA);
    fs::create_directory_symlink(outside_, root_ / keyB);
    const PathError linked = pathErrorOf([&] { shared.setAside("precious", keyB); });
    EXPECT_EQ(linked.kind(), PathError::Kind::unwritable);
    EXPECT_TRUE(linked.payload().starts_with(root_.string() + " (precious: ")) << linked.payload();
    EXPECT_TRUE(namesIn(root_ / "spoilt" / keyB).empty());
    expectOutsideUntouched();
}

// ---- prune ----

TEST_F(SharedFolderTest, PruneDeletesWhatTheHeadCoversKeyByKey) {
    FolderPath shared = folder();
    for (const auto& [machine, first, last] : std::vector<std::tuple<std::string, int, int>>{
             {keyA, 1, 5}, {keyA, 6, 10}, {keyA, 11, 15}, {keyB, 1, 4}, {keyB, 5, 8}}) {
        shared.send(batchOf(machine, first, last));
    }
    Compaction::Head head;
    head.key = "00000000-0000-4000-8000-0000000001F4";
    head.cut = 500;
    head.covers = {{Uuid::parse(keyA)->lowerText(), 10}, {keyB, 8}};

    shared.beginRun();
    shared.position();
    const int listings = shared.diskCalls().listings;
    // keyB's batch 5–8 holds the seq that was refused, so it and its claim stay.
    EXPECT_EQ(shared.prune(head, {{keyB, 6}}, {}), 4 + 2);
    EXPECT_EQ(namesIn(root_ / keyA),
              (std::set<std::string>{claimName(11), Batch::name(11, 15, writerKey)}));
    EXPECT_EQ(namesIn(root_ / keyB),
              (std::set<std::string>{claimName(5), Batch::name(5, 8, writerKey)}));
    // The run's listing went with the files.
    EXPECT_EQ(shared.fetch({}).chain.listed(),
              (std::set<std::string>{keyA + "/" + Batch::name(11, 15, writerKey),
                                     keyB + "/" + Batch::name(5, 8, writerKey)}));
    EXPECT_GT(shared.diskCalls().listings, listings + 1);
    shared.endRun();

    // Nothing more is covered while the refusal stands; once it is gone, the rest goes.
    EXPECT_EQ(shared.prune(head, {{keyB, 6}}, {}), 0);
    EXPECT_EQ(shared.prune(head, {}, {}), 2);
    EXPECT_FALSE(fs::exists(root_ / keyB / claimName(5)));
}

// An older snapshot goes whole, its key folder with it; one that still holds anything else
// (a placing under way) keeps its folder, and a machine's emptied folder stays.
TEST_F(SharedFolderTest, PruneTakesAnOlderSnapshotsFolderAlongOnceEmpty) {
    const std::string older = "00000000-0000-4000-8000-0000000000C8";
    const std::string oldest = "00000000-0000-4000-8000-000000000064";
    FolderPath shared = folder();
    for (const std::string& machine : {older, oldest, keyA}) shared.send(batchOf(machine, 1, 2));
    std::ofstream(root_ / oldest / ".quib-placing-left") << "half";
    Compaction::Head head;
    head.key = "00000000-0000-4000-8000-0000000001F4";
    head.cut = 500;
    head.covers = {{keyA, 2}};

    EXPECT_EQ(shared.prune(head, {}, {}), 6);
    EXPECT_FALSE(fs::exists(root_ / older));
    EXPECT_EQ(namesIn(root_ / oldest), std::set<std::string>{".quib-placing-left"});
    EXPECT_TRUE(fs::is_directory(root_ / keyA));
    EXPECT_TRUE(namesIn(root_ / keyA).empty());
    EXPECT_TRUE(shared.fetch({}).chain.listed().empty());
}

TEST_F(SharedFolderTest, APruneCountsOnlyWhatItDeleted) {
    FolderPath writer = folder();
    writer.send(batchOf(keyA, 1, 5));
    writer.send(batchOf(keyA, 6, 10));
    Compaction::Head head;
    head.key = "00000000-0000-4000-8000-0000000001F4";
    head.cut = 500;
    head.covers = {{keyA, 10}};
    // Another Mac deletes the first batch after this one listed the folder.
    const fs::path early = root_ / keyA / Batch::name(1, 5, writerKey);
    FolderPath::IO racing = io();
    const auto live = racing.read;
    racing.read = [&, live](const fs::path& file) {
        if (file.filename() == claimName(1)) fs::remove(early);
        return live(file);
    };
    FolderPath shared = folder(racing);
    // The other batch and its claim; the first batch's claim stays, as its batch was listed.
    EXPECT_EQ(shared.prune(head, {}, {}), 2);
    EXPECT_EQ(namesIn(root_ / keyA), std::set<std::string>{claimName(1)});
}

TEST_F(SharedFolderTest, PruneGoesThroughKeysInAscendingOrder) {
    FolderPath writer = folder();
    for (const std::string& machine : {keyB, keyA}) writer.send(batchOf(machine, 1, 2));
    Compaction::Head head;
    head.key = "00000000-0000-4000-8000-0000000001F4";
    head.cut = 500;
    head.covers = {{keyA, 2}, {keyB, 2}};
    std::vector<std::string> claimsRead;
    FolderPath::IO watched = io();
    const auto live = watched.read;
    watched.read = [&, live](const fs::path& file) {
        claimsRead.push_back(file.parent_path().filename().string());
        return live(file);
    };
    FolderPath shared = folder(watched);
    EXPECT_EQ(shared.prune(head, {}, {}), 4);
    EXPECT_EQ(claimsRead, (std::vector<std::string>{keyA, keyB}));
    EXPECT_TRUE(namesIn(root_ / keyA).empty());
    EXPECT_TRUE(namesIn(root_ / keyB).empty());
}

}  // namespace
}  // namespace quib::folderpathusetest
