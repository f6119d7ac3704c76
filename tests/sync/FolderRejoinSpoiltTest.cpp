#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FolderFixture.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "database/Database.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "support/Uuid.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/RejoinBackup.hpp"
#include "sync/RejoinRun.hpp"
#include "sync/RejoinStatus.hpp"

namespace quib::folderRejoinSpoiltTest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string spoiltComputerName() {
    return "Spoilt Mac";
}

// One Mac with a data folder of its own on disk, as the tool opens it, and a folder path
// over the shared folder kept across its passes.
struct DiskMac {
    fs::path folder;
    std::string host;
    std::shared_ptr<AppDatabase> app;
    std::unique_ptr<FolderPath> path;
    std::string key;

    Database& db() { return app->writer(); }
    PathState state() {
        return app->read([&] { return PathState::read(db()); });
    }
    std::int64_t held() { return db().scalarInteger("SELECT COUNT(*) FROM action_inbox"); }
    std::vector<std::string> rows() {
        std::vector<std::string> dump = ActionReplay::dump(db());
        std::sort(dump.begin(), dump.end());
        return dump;
    }
};

// Three Macs on one shared folder, one virtual clock for the services, the passes and the
// folder's file times.
class FolderRejoinSpoilt : public folderfixture::TemporaryShare {
protected:
    void SetUp() override {
        TemporaryShare::SetUp();
        MachineIdentity::setComputerNameSource(spoiltComputerName);
        for (int i = 0; i < 3; ++i) {
            DiskMac mac;
            mac.folder = base_ / ("mac" + std::to_string(i));
            mac.host = "6161616" + std::to_string(i) + "-0000-4000-8000-000000000000";
            macs_.push_back(std::move(mac));
            open(macs_.back(), true);
            macs_.back().key = *macs_.back().app->deviceKey();
        }
    }
    void TearDown() override {
        macs_.clear();
        TemporaryShare::TearDown();
    }

    void open(DiskMac& mac, bool create) {
        AppDatabase::OpenOptions options;
        options.directory = mac.folder;
        options.createIfMissing = create;
        options.strict = true;
        options.singleConnection = true;
        options.host = [host = mac.host] { return std::optional<std::string>(host); };
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        mac.app = AppDatabase::onDisk(options);
        FolderPath::IO io = FolderPath::IO::live(root_);
        io.now = [this] { return double(now_.time_since_epoch().count()) / 1000.0; };
        mac.path = std::make_unique<FolderPath>(root_, io, base_ / "home");
    }

    PathSync::Outcome pass(DiskMac& mac) {
        const PathSync::Outcome outcome = PathSync::run(*mac.app, *mac.path, now_, true);
        now_ += 20s;
        return outcome;
    }
    void write(DiskMac& mac, const std::string& name) {
        CompanyService(mac.app).add(name, "#336699", "EUR", std::nullopt, false, false, now_);
        now_ += 10s;
    }

    // The first Mac starts the folder with one company, and the three join it.
    void joinAll() {
        write(macs_[0], "First");
        ASSERT_EQ(pass(macs_[0]).waitingToJoin, PathSync::WaitReason::confirming);
        now_ += 60s;
        for (DiskMac& mac : macs_) ASSERT_TRUE(pass(mac).joined);
    }

    // A copy of the data folder's database, put by as a backup is taken.
    void backUp(DiskMac& mac) {
        fs::create_directories(base_ / "copy");
        mac.app->outsideTransactions(
            [&] { Rejoin::copyDatabase(mac.db(), base_ / "copy" / AppDatabase::fileName); });
    }
    // The data folder put back to that copy: what the Mac sent since is gone from it.
    void putBack(DiskMac& mac) {
        mac.path.reset();
        mac.app.reset();
        const fs::path file = mac.folder / AppDatabase::fileName;
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            fs::remove(fs::path(file.string() + suffix));
        }
        fs::copy_file(base_ / "copy" / AppDatabase::fileName, file,
                      fs::copy_options::overwrite_existing);
        open(mac, false);
    }

    Rejoin::Result rejoin(DiskMac& mac) {
        const std::optional<Fetched> chain = PathSync::chainForRejoin(*mac.app, *mac.path);
        const Rejoin::Result result =
            Rejoin::run(*mac.app, now_, mac.app->fileURL(), Rejoin::tries, chain);
        if (result.rejoined) {
            // The run names the real hardware in the host file; this Mac's is the fixture's.
            DeviceKeyFiles::write(*result.newKey, *mac.app->fileURL(), mac.host);
        }
        now_ += 10s;
        return result;
    }

    // `mac` rejoins under a new key, then every Mac passes for four rounds.
    void rejoinAndPass(DiskMac& mac) {
        const Rejoin::Result done = rejoin(mac);
        ASSERT_TRUE(done.rejoined) << done.failure.value_or("");
        mac.key = *done.newKey;
        for (int round = 0; round < 4; ++round) {
            for (DiskMac& each : macs_) pass(each);
            now_ += 1min;
        }
    }
    static std::int64_t companies(DiskMac& mac, const std::string& name) {
        return mac.db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = ?", {name});
    }

    // The Mac's newest batch on the folder under `key`, by its first seq.
    fs::path newestBatch(const std::string& key) const {
        std::optional<fs::path> newest;
        std::int64_t first = 0;
        for (const auto& entry : fs::directory_iterator(root_ / key)) {
            const auto name = parseBatchName(entry.path().filename().string());
            if (name && name->first > first) {
                first = name->first;
                newest = entry.path();
            }
        }
        EXPECT_TRUE(newest.has_value()) << key;
        return newest.value_or(root_ / key);
    }

    std::int64_t newestBatchFirst(const std::string& key) const {
        return parseBatchName(newestBatch(key).filename().string())->first;
    }

    std::optional<std::int64_t> forgottenSeqOf(DiskMac& on, const std::string& key) {
        const std::optional<Device> row = fetchDevice(on.db(), *Uuid::parse(key));
        return row ? row->forgottenSeq : std::nullopt;
    }

    Instant now_ = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 8h;
    TestClock clock_{[this] { return now_; }};
    std::vector<DiskMac> macs_;
};

// A Mac put back to an older copy sent a batch that one Mac read and then lost its second
// half on the folder before the put-back Mac passed again, so another Mac can never read it.
// A rejoin at once would tell the others to keep that batch's actions for good; it waits
// until a pass has seen the file and, the file being one that may still arrive, its hour is
// over: the pass then moves it aside, and the rejoin ends the old key where the folder holds
// it whole and all three Macs agree.
TEST_F(FolderRejoinSpoilt, ARejoinWaitsForAPassToSeeItsSpoiltBatchAndTheMacsAgree) {
    DiskMac& laptop = macs_[0];
    DiskMac& reader = macs_[1];
    DiskMac& late = macs_[2];
    ASSERT_NO_FATAL_FAILURE(joinAll());

    const std::string oldKey = laptop.key;
    const std::int64_t wholeTo =
        laptop.db().scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {oldKey});
    backUp(laptop);
    write(laptop, "Second");
    write(laptop, "Third");
    ASSERT_GT(pass(laptop).sent, 0);
    ASSERT_GT(pass(reader).received, 0);
    // What the reader does next has seen the laptop's second batch.
    write(reader, "After reading");
    ASSERT_GT(pass(reader).sent, 0);

    putBack(laptop);
    ASSERT_TRUE(pass(laptop).behind);
    ASSERT_EQ(Rejoin::status(*laptop.app, now_), Rejoin::Reason::behind);
    const fs::path spoilt = newestBatch(oldKey);
    fs::resize_file(spoilt, fs::file_size(spoilt) / 2);
    pass(late);
    pass(late);

    // No pass of the laptop has seen the damage yet: only the folder shows it.
    const std::vector<std::string> before = laptop.rows();
    const std::int64_t actions = laptop.db().scalarInteger("SELECT COUNT(*) FROM action");
    const Rejoin::Result early = rejoin(laptop);
    EXPECT_FALSE(early.rejoined);
    EXPECT_EQ(early.failure, std::string(Rejoin::unverifiedRefusal));
    EXPECT_EQ(laptop.app->deviceKey(), oldKey);
    EXPECT_EQ(laptop.rows(), before);
    EXPECT_EQ(laptop.db().scalarInteger("SELECT COUNT(*) FROM action"), actions);

    // Its passes list the file, which may still be arriving; an hour on the pass moves it
    // aside with its claim, and the rejoin goes on.
    pass(laptop);
    const std::string id = oldKey + "/" + spoilt.filename().string();
    ASSERT_TRUE(laptop.state().unverified.contains(id));
    EXPECT_EQ(rejoin(laptop).failure, std::string(Rejoin::unverifiedRefusal));
    now_ += 3601s;
    pass(laptop);
    EXPECT_FALSE(fs::exists(spoilt));
    EXPECT_TRUE(laptop.state().unverified.empty());

    ASSERT_NO_FATAL_FAILURE(rejoinAndPass(laptop));

    // The old key ends where the folder held it whole: the reader lets go of what only it
    // read, and nothing waits for it anywhere.
    for (DiskMac& mac : macs_) {
        EXPECT_EQ(forgottenSeqOf(mac, oldKey), wholeTo);
        EXPECT_EQ(mac.held(), 0);
        EXPECT_EQ(mac.db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ? AND "
                                         "seq > ?",
                                         {oldKey, wholeTo}),
                  0);
    }
    EXPECT_EQ(reader.rows(), late.rows());
    EXPECT_EQ(laptop.rows(), late.rows());
    for (DiskMac& mac : macs_) {
        EXPECT_EQ(mac.db().scalarInteger("SELECT COUNT(*) FROM company WHERE name = ?",
                                         {std::string("After reading")}),
                  1);
    }
}

// A Mac put back to an older copy writes its numbers again, while the only file on the folder
// that held their first versions, which another Mac read, has lost its second half. The
// reader's clock shows the numbers written again after it had seen them: the Mac is behind
// from there, pass after pass, though the mark spans just what the spoilt file held, and
// sends none of its second versions under those numbers when the file goes aside; its rejoin
// sends them under its new key and every Mac agrees.
TEST_F(FolderRejoinSpoilt, AMacThatWroteNumbersAgainStaysBehindThoughTheirOnlyFileIsSpoilt) {
    DiskMac& laptop = macs_[0];
    DiskMac& reader = macs_[1];
    DiskMac& late = macs_[2];
    ASSERT_NO_FATAL_FAILURE(joinAll());

    const std::string oldKey = laptop.key;
    backUp(laptop);
    write(laptop, "Second");
    write(laptop, "Third");
    ASSERT_GT(pass(laptop).sent, 0);
    ASSERT_GT(pass(reader).received, 0);
    write(reader, "After reading");
    ASSERT_GT(pass(reader).sent, 0);
    const fs::path spoilt = newestBatch(oldKey);
    fs::resize_file(spoilt, fs::file_size(spoilt) / 2);

    putBack(laptop);
    write(laptop, "Second again");
    write(laptop, "Third again");
    ASSERT_TRUE(pass(laptop).behind);
    ASSERT_GT(laptop.held(), 0);
    // The reader's claim goes missing, as a sync client may lose it: the folder no longer
    // hands this Mac the reader's work, whose clocks wait in its inbox.
    const fs::path claim = root_ / reader.key / claimName(newestBatchFirst(reader.key));
    ASSERT_TRUE(fs::remove(claim));
    for (int again = 0; again < 3; ++again) {
        const PathSync::Outcome outcome = pass(laptop);
        EXPECT_TRUE(outcome.behind) << "pass " << again;
        EXPECT_EQ(outcome.sent, 0) << "pass " << again;
        EXPECT_EQ(Rejoin::status(*laptop.app, now_), Rejoin::Reason::behind) << "pass " << again;
    }
    ASSERT_TRUE(laptop.state().unverified.contains(oldKey + "/" + spoilt.filename().string()));

    // Its hour over, the file goes aside; the mark stands, and no second version goes out.
    now_ += 3601s;
    const PathSync::Outcome aside = pass(laptop);
    EXPECT_FALSE(fs::exists(spoilt));
    EXPECT_TRUE(aside.behind);
    EXPECT_EQ(aside.sent, 0);
    EXPECT_TRUE(pass(laptop).behind);

    ASSERT_NO_FATAL_FAILURE(rejoinAndPass(laptop));
    EXPECT_EQ(reader.rows(), late.rows());
    EXPECT_EQ(laptop.rows(), reader.rows());
    // The first versions went with the spoilt file, from the reader too; the second ones
    // went out once, under the new key.
    for (DiskMac& mac : macs_) {
        EXPECT_EQ(mac.held(), 0);
        EXPECT_EQ(companies(mac, "Second"), 0);
        EXPECT_EQ(companies(mac, "Third"), 0);
        for (const char* name : {"After reading", "Second again", "Third again"}) {
            EXPECT_EQ(companies(mac, name), 1) << name;
        }
    }
}

// A Mac put back to an older copy is found behind from where its log ends: the first of its
// sent batches past that end reads whole. It writes that number again, and the next one only
// after another Mac had seen it, which that Mac's clock shows; then the first batch's claim
// is emptied, so the chain stops below it and the batch after it lies past a gap. Nothing of
// this Mac's on the folder can be read there any more: the mark stands where it was found, not
// where the clock shows, and the rejoin keeps none of the second versions as the Mac's own.
// They come again under the new key, the others keep the first ones, and every Mac agrees.
TEST_F(FolderRejoinSpoilt, AMarkFoundByABatchThatReadStandsWhenItsClaimIsEmptied) {
    DiskMac& laptop = macs_[0];
    DiskMac& reader = macs_[1];
    DiskMac& late = macs_[2];
    ASSERT_NO_FATAL_FAILURE(joinAll());

    const std::string oldKey = laptop.key;
    const std::int64_t copied =
        laptop.db().scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {oldKey});
    backUp(laptop);
    write(laptop, "Second");
    ASSERT_GT(pass(laptop).sent, 0);
    const std::int64_t spoiltFirst = newestBatchFirst(oldKey);
    ASSERT_EQ(spoiltFirst, copied + 1);
    write(laptop, "Third");
    ASSERT_GT(pass(laptop).sent, 0);
    ASSERT_GT(newestBatchFirst(oldKey), spoiltFirst);
    ASSERT_GT(pass(reader).received, 0);
    ASSERT_GT(pass(late).received, 0);

    putBack(laptop);
    ASSERT_TRUE(pass(laptop).behind);
    ASSERT_EQ(laptop.state().behind.at(oldKey).from, spoiltFirst);
    write(laptop, "Second again");
    // What the reader does next has seen both of the laptop's batches.
    write(reader, "After reading");
    ASSERT_GT(pass(reader).sent, 0);
    write(laptop, "Third again");
    folderfixture::writeText(root_ / oldKey / claimName(spoiltFirst), "");

    const PathSync::Outcome after = pass(laptop);
    EXPECT_TRUE(after.behind);
    EXPECT_EQ(after.sent, 0);
    ASSERT_EQ(Rejoin::status(*laptop.app, now_), Rejoin::Reason::behind);
    EXPECT_EQ(laptop.state().behind.at(oldKey).from, spoiltFirst)
        << "the mark rose above a number written again";

    ASSERT_NO_FATAL_FAILURE(rejoinAndPass(laptop));
    EXPECT_EQ(reader.rows(), late.rows());
    EXPECT_EQ(laptop.rows(), reader.rows());
    for (DiskMac& mac : macs_) {
        EXPECT_EQ(mac.held(), 0);
        for (const char* name :
             {"First", "Second", "Third", "After reading", "Second again", "Third again"}) {
            EXPECT_EQ(companies(mac, name), 1) << name;
        }
        EXPECT_EQ(Rejoin::status(*mac.app, now_), std::nullopt);
    }
}

// Which of the folder's skipped files hold a rejoin back: batches of this Mac's key that
// cannot be read whole; never a claim (one whose batch was moved away stays behind),
// copies, foreign files, a newer format or another Mac's batch.
TEST_F(FolderRejoinSpoilt, OnlyThisMacsBatchesThatCannotBeReadWholeHoldARejoinBack) {
    DiskMac& mac = macs_[0];
    const std::string other = macs_[1].key;
    const std::string name = "0000000000000000004-0000000000000000006-" + mac.key + ".quibbatch";
    auto item = [&](const std::string& key, Skipped::Why why, bool claim) {
        Skipped skipped;
        skipped.key = key;
        skipped.name = claim ? "0000000000000000004.claim" : name;
        skipped.why = why;
        skipped.isClaim = claim;
        return skipped;
    };
    // The key as another Mac may have written it: in lower case.
    std::string lower = mac.key;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    struct Case {
        std::string label;
        Skipped skipped;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"cut short", item(mac.key, Skipped::Why::partial, false), true},
        {"a placeholder", item(mac.key, Skipped::Why::dataless, false), true},
        {"not what its name says", item(mac.key, Skipped::Why::wrong, false), true},
        {"under the key in lower case", item(lower, Skipped::Why::partial, false), true},
        {"a claim", item(mac.key, Skipped::Why::partial, true), false},
        {"a copy", item(mac.key, Skipped::Why::conflictCopy, false), false},
        {"foreign", item(mac.key, Skipped::Why::foreign, false), false},
        {"a newer format", item(mac.key, Skipped::Why::newer, false), false},
        {"another Mac's", item(other, Skipped::Why::partial, false), false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> found =
            mac.app->read([&] { return Rejoin::damagedOnFolder(mac.db(), mac.key, {c.skipped}); });
        EXPECT_EQ(found,
                  c.holds ? std::vector<std::string>{c.skipped.id()} : std::vector<std::string>{})
            << c.label;
    }
    EXPECT_TRUE(
        mac.app->read([&] { return Rejoin::damagedOnFolder(mac.db(), mac.key, {}); }).empty());
}

// What the log says of this Mac rests on its last pass: while the folder holds work of the
// other Macs that no pass here read, a rejoin says that a sync is needed to know, and not that
// there is nothing to rejoin; the dry run says the same. A forgotten Mac's later work, which
// every pass reads and refuses again, is no such work.
TEST_F(FolderRejoinSpoilt, NothingToRejoinIsSaidOnlyOnceAPassHasReadTheFolder) {
    DiskMac& laptop = macs_[0];
    DiskMac& desk = macs_[1];
    DiskMac& gone = macs_[2];
    ASSERT_NO_FATAL_FAILURE(joinAll());
    write(gone, "Early");
    for (int round = 0; round < 2; ++round) {
        for (DiskMac& mac : macs_) pass(mac);
    }
    const Rejoin::Result nothing = Rejoin::Result::nothing();
    const Rejoin::Result syncFirst = Rejoin::Result::refused(std::string(Rejoin::syncFirstRefusal));
    const auto dryRun = [&](DiskMac& mac) {
        return Rejoin::dryRun(*mac.app, now_, PathSync::chainForRejoin(*mac.app, *mac.path));
    };
    EXPECT_EQ(rejoin(laptop), nothing);

    // The desk forgets the third Mac, which goes on writing: its work past the forget stays in
    // the folder, and the laptop's pass refuses it.
    (void)MachineService(*desk.app).forget(gone.key, now_);
    pass(desk);
    write(gone, "Unseen");
    pass(gone);
    pass(laptop);
    EXPECT_EQ(rejoin(laptop), nothing);

    // The desk forgets the laptop: before the laptop's pass reads the forget, its log says
    // nothing of it.
    (void)MachineService(*desk.app).forget(laptop.key, now_);
    pass(desk);
    EXPECT_EQ(Rejoin::status(*laptop.app, now_), std::nullopt);
    EXPECT_EQ(rejoin(laptop), syncFirst);
    EXPECT_EQ(dryRun(laptop), syncFirst);
    EXPECT_EQ(laptop.app->deviceKey(), laptop.key);

    pass(laptop);
    ASSERT_EQ(Rejoin::status(*laptop.app, now_), Rejoin::Reason::forgotten);
    EXPECT_TRUE(dryRun(laptop).rejoined);
    ASSERT_NO_FATAL_FAILURE(rejoinAndPass(laptop));
    EXPECT_EQ(rejoin(laptop), nothing);
}

}  // namespace
}  // namespace quib::folderRejoinSpoiltTest
