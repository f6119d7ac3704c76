#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncIndex.hpp"
#include "sync/cloud/CloudIndexAnswers.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "CloudMac.hpp"

namespace quib::CloudPathResumeTest {
namespace {

const std::string keyA = "A1A1A1A1-0000-4000-8000-0000000000A1";
const std::string keyB = "B2B2B2B2-0000-4000-8000-0000000000B2";
const std::string zone = "QuibActions-test-resume";

// A Mac with the one zone of these tests, and the answers its database keeps beside the rows.
struct Mac : testing::CloudMac {
    Mac(std::string machineKey, std::shared_ptr<EmulatedCloudStore::Backing> backing,
        const Instant* clock)
        : testing::CloudMac(std::move(machineKey), backing, clock, zone) {}
    std::optional<Blob> storedAnswers() {
        return app->read([&] { return PathSync::readIndexAnswers(app->writer()); });
    }
    void storeAnswers(const std::optional<Blob>& bytes) {
        app->write([&] {
            app->writer().execute("UPDATE path_state SET indexAnswers = ? WHERE id = 1",
                                  {bytes ? DatabaseValue(*bytes) : DatabaseValue()});
        });
    }
};

// What one pass reads of the path, in the order a sync pass asks: this Mac's own listing,
// what it lacks, the position; then the note and the cursor it hands over.
struct Read {
    OwnListing own;
    Fetched fetched;
    ActionPath::Seqs position;
    std::optional<PathNote> note;
    std::optional<PathCursorChange> cursor;

    friend bool operator==(const Read&, const Read&) = default;
};

Read readOn(CloudPath& path, Mac& mac) {
    const PathState stored = mac.state();
    const ActionSync::Position lacking =
        mac.app->read([&] { return ActionSync::position(mac.app->writer()); });
    Read read;
    path.beginRun();
    read.own = *path.own({mac.key}, stored.ownChecked, stored.ownCheckedMark, {});
    read.fetched = path.fetch(lacking);
    read.position = path.position();
    read.note = path.note();
    read.cursor = path.cursor();
    path.endRun();
    return read;
}

// The cursor stored as a pass's end stores it.
void handOver(Mac& mac, const std::optional<PathCursorChange>& change) {
    if (!change) return;
    mac.app->write([&] { PathSync::writePathIndex(mac.app->writer(), *change); });
}

// A new path object over the Mac's database, as a new process makes one: resumed with the
// answers stored beside the rows or from the rows alone. Every read of the rows counts.
std::unique_ptr<CloudPath> resumed(Mac& mac, bool withAnswers, int& rowsRead) {
    std::unique_ptr<CloudPath> path = mac.newPath();
    const PathState stored = mac.state();
    ActionPath::IndexAnswers answers;
    if (withAnswers) answers = [&mac] { return mac.storedAnswers(); };
    path->resume(
        stored.token, stored.pathIndex,
        [&mac, &rowsRead] {
            ++rowsRead;
            return mac.app->read([&] { return PathSync::readPathIndex(mac.app->writer()); });
        },
        answers);
    return path;
}

// What both ways of resuming read and hand over, the stored answers aside: they are
// compared by what they answer. A change that hands over answers alone (what a path resumed
// from the rows hands after its readers kept some) changes nothing of the cursor.
struct Both {
    Read fromAnswers;
    Read fromRows;
    int answersRowsRead = 0;
    bool answersHeldRows = false;
};

Both readBoth(Mac& mac) {
    Both both;
    int rowsRead = 0;
    const auto fromAnswers = resumed(mac, true, both.answersRowsRead);
    both.fromAnswers = readOn(*fromAnswers, mac);
    both.answersHeldRows = fromAnswers->holdsRows();
    const auto fromRows = resumed(mac, false, rowsRead);
    both.fromRows = readOn(*fromRows, mac);
    const PathState stored = mac.state();
    for (Read* read : {&both.fromAnswers, &both.fromRows}) {
        auto& change = read->cursor;
        if (!change) continue;
        change->answers.reset();
        if (change->upserted.empty() && change->deleted.empty() && !change->rebuilt &&
            change->token == stored.token && change->header == stored.pathIndex) {
            change.reset();
        }
    }
    return both;
}

// Two Macs that joined and exchanged their work, B's database holding what a pass that found
// nothing new handed over: the rows and the answers beside them.
struct World {
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    Instant start = std::chrono::floor<std::chrono::seconds>(systemNow()) + std::chrono::minutes(1);
    Instant now = start;
    Mac a{keyA, backing, &now};
    Mac b{keyB, backing, &now};

    World() {
        addEntry(a, "Survey");
        at(0);
        a.pass();
        at(60);
        a.pass();
        at(90);
        b.pass();
        addEntry(b, "Drawing");
        at(120);
        b.pass();
        at(150);
        a.pass();
        at(180);
        a.pass();
        b.pass();
        int rowsRead = 0;
        const auto settled = resumed(b, false, rowsRead);
        // The first read finds this Mac's batches whole, which changes the index; the
        // second finds it as it stays.
        handOver(b, readOn(*settled, b).cursor);
        handOver(b, readOn(*settled, b).cursor);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void at(int seconds) { now = start + std::chrono::seconds(seconds); }
    static void addEntry(Mac& mac, const std::string& note) { mac.addEntry(note, "Acme " + note); }
};

class CloudPathResume : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(b.storedAnswers());
        const auto stored = CloudIndexAnswers::decode(*b.storedAnswers());
        ASSERT_TRUE(stored);
        ASSERT_TRUE(stored->own && stored->fetch && stored->position);
    }
    void at(int seconds) { world.at(seconds); }

    World world;
    Mac& a = world.a;
    Mac& b = world.b;
};

TEST_F(CloudPathResume, APassThatFindsNothingNewAnswersAsTheRowsWithoutReadingThem) {
    at(210);
    const Both both = readBoth(b);
    EXPECT_EQ(both.fromAnswers.own, both.fromRows.own);
    EXPECT_EQ(both.fromAnswers.fetched, both.fromRows.fetched);
    EXPECT_EQ(both.fromAnswers.position, both.fromRows.position);
    EXPECT_EQ(both.fromAnswers.note, both.fromRows.note);
    EXPECT_EQ(both.fromAnswers.cursor, both.fromRows.cursor);
    EXPECT_EQ(both.answersRowsRead, 0);
    EXPECT_FALSE(both.answersHeldRows);
    EXPECT_FALSE(both.fromAnswers.cursor);
    // Nothing new to hand over, and no answers either: those stored still hold.
    int rowsRead = 0;
    const auto again = resumed(b, true, rowsRead);
    EXPECT_FALSE(readOn(*again, b).cursor);
    EXPECT_FALSE(both.fromAnswers.own.ids.empty());
    EXPECT_FALSE(both.fromAnswers.fetched.position.empty());

    // Read later by what needs a row, the index is the one stored.
    rowsRead = 0;
    const auto path = resumed(b, true, rowsRead);
    readOn(*path, b);
    const auto rows = b.app->read([&] { return PathSync::readPathIndex(b.app->writer()); });
    const auto index = path->withState([](const CloudPath::State& s) { return s.index; });
    EXPECT_EQ(rowsRead, 1);
    ASSERT_EQ(index.size(), rows.size());
    for (const PathIndexRow& row : rows) EXPECT_EQ(index.at(row.name), row);
}

TEST_F(CloudPathResume, ASyncPassOfANewProcessThatFindsNothingNewLeavesTheRowsUnread) {
    // Each pass on a new path object, as each command starts a new process; the first one's
    // hand-over stores what its own readers kept.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        at(210 + 30 * pass);
        b.path = b.newPath();
        const PathSync::Outcome outcome = b.pass();
        EXPECT_EQ(outcome.sent + outcome.received, 0);
        EXPECT_EQ(b.state().lastError, std::nullopt);
        if (pass > 0) EXPECT_FALSE(b.path->holdsRows());
    }
}

TEST(CloudPathResumeChange, APassWhoseFeedBringsAChangeReadsTheRowsAndAnswersAsThey) {
    const auto claimOfA = [](World& world) {
        const auto index =
            world.b.path->withState([](const CloudPath::State& s) { return s.index; });
        for (const auto& [name, row] : index) {
            if (row.type == CloudNames::claimType && row.key == keyA) return name;
        }
        return std::string();
    };
    struct Case {
        std::string change;
        std::function<void(World&)> make;
    };
    const std::vector<Case> cases = {
        {"a new batch of another Mac",
         [](World& world) {
             World::addEntry(world.a, "Levels");
             world.at(240);
             world.a.pass();
         }},
        {"a deleted record",
         [&](World& world) {
             const std::string name = claimOfA(world);
             ASSERT_FALSE(name.empty());
             world.a.store->remove({name}, zone);
         }},
        {"a relist when the last one is a day old",
         [](World& world) { world.at(180 + 25 * 3600); }},
        {"a reset zone",
         [](World& world) {
             world.a.store->deleteZone(zone);
             world.a.store->saveZone(zone);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.change);
        const auto fresh = std::make_unique<World>();
        each.make(*fresh);
        const Both both = readBoth(fresh->b);
        EXPECT_EQ(both.fromAnswers, both.fromRows);
        EXPECT_EQ(both.answersRowsRead, 1);
        EXPECT_TRUE(both.answersHeldRows);
    }
}

TEST_F(CloudPathResume, StoredAnswersOfAnotherTokenHeaderFormatOrUnreadableBytesAreIgnored) {
    const Blob good = *b.storedAnswers();
    const auto changed = [&](const std::function<void(CloudIndexAnswers&)>& edit) {
        CloudIndexAnswers answers = *CloudIndexAnswers::decode(good);
        edit(answers);
        return answers.encode();
    };
    struct Case {
        std::string what;
        std::optional<Blob> bytes;
    };
    const std::vector<Case> cases = {
        {"another token", changed([](CloudIndexAnswers& s) { s.token = "another"; })},
        {"another header", changed([](CloudIndexAnswers& s) { *s.header += " "; })},
        {"another format of the path", changed([](CloudIndexAnswers& s) { ++s.pathFormat; })},
        {"no rows", changed([](CloudIndexAnswers& s) { s.rows = 0; })},
        {"bytes cut short",
         Blob(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"bytes of another layout", Blob{'Q', 'I', 'A', 9, 0, 0}},
        {"no bytes", Blob{}},
        {"none stored, as in a database from before they were kept", std::nullopt},
    };
    at(210);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        b.storeAnswers(each.bytes);
        const Both both = readBoth(b);
        EXPECT_EQ(both.fromAnswers, both.fromRows);
        EXPECT_EQ(both.answersRowsRead, 1);
    }
}

TEST_F(CloudPathResume, AnswersForOtherRowsThanTheStoredOnesCountForNothingOnceRead) {
    // A count of rows that disagrees with the rows read: the answers came from other rows.
    CloudIndexAnswers answers = *CloudIndexAnswers::decode(*b.storedAnswers());
    answers.rows += 1;
    answers.position->position[keyA] += 7;
    b.storeAnswers(answers.encode());
    at(210);
    int rowsRead = 0;
    const auto path = resumed(b, true, rowsRead);
    // A listing asks for the rows; from then on what the rows give is the answer.
    path->withState([](const CloudPath::State&) {});
    EXPECT_EQ(path->position(), readBoth(b).fromRows.position);
}

TEST_F(CloudPathResume, ARowsChangeWithoutAnswersClearsThoseStoredAndAKilledWriteKeepsBoth) {
    const Blob before = *b.storedAnswers();
    const auto rows = b.app->read([&] { return PathSync::readPathIndex(b.app->writer()); });
    ASSERT_FALSE(rows.empty());
    PathCursorChange change;
    change.token = b.state().token;
    change.header = b.state().pathIndex;
    PathIndexRow altered = rows.front();
    altered.modified = altered.modified.value_or(0) + 1;
    change.upserted = {altered};

    // Killed before the transaction ends: rows and answers are both as they were.
    EXPECT_THROW(b.app->write([&] {
        PathSync::writePathIndex(b.app->writer(), change);
        throw std::runtime_error("killed");
    }),
                 std::runtime_error);
    EXPECT_EQ(b.storedAnswers(), before);
    EXPECT_EQ(b.app->read([&] { return PathSync::readPathIndex(b.app->writer()); }), rows);

    // Written, the change leaves no answers derived from the rows it replaced.
    handOver(b, change);
    EXPECT_EQ(b.storedAnswers(), std::nullopt);
    int rowsRead = 0;
    const auto path = resumed(b, true, rowsRead);
    EXPECT_EQ(rowsRead, 1);

    // Forgetting the cursor forgets them too.
    change.answers = before;
    handOver(b, change);
    EXPECT_TRUE(b.storedAnswers());
    b.app->write([&] { PathSync::clearPathIndex(b.app->writer()); });
    EXPECT_EQ(b.storedAnswers(), std::nullopt);
}

TEST(CloudIndexAnswersTest, EveryPartReadsBackAsWritten) {
    CloudIndexAnswers answers;
    answers.token = "token";
    answers.header = R"({"format":1})";
    answers.pathFormat = 1;
    answers.rows = 42;
    answers.allBatchesLocked = false;
    answers.anyUnread = true;
    answers.batchlessClaims = {keyA + "-0000000000000000007"};
    answers.lockedBatches = {keyA + "/x.quibbatch"};
    PathIndexRow path;
    path.name = "path";
    path.type = "QuibPath";
    path.head = R"({"pathId":"x"})";
    path.modified = 1.0 / 3.0;
    path.endsGroup = false;
    answers.pathRow = path;
    answers.orphansHeld = {"a", "ab", "b"};
    answers.position = CloudIndexAnswers::Position{
        true, {{keyA, 5}, {keyB, -1}, {"max", INT64_MAX}, {"min", INT64_MIN}}};
    Fetched fetched;
    Skipped skipped;
    skipped.name = "0000000000000000009.quibclaim";
    skipped.key = keyB;
    skipped.why = Skipped::Why::newer;
    skipped.first = 9;
    skipped.isClaim = true;
    skipped.modified = -0.0;
    fetched.skipped = {skipped};
    fetched.position = {{keyA, 5}};
    // Batches named by claims mostly among the listed ones, and some not.
    fetched.chain.editBatches() = {keyA + "/1", keyA + "/2", keyB + "/9"};
    fetched.chain.editListed() = {keyA + "/1", keyA + "/2", keyB + "/3"};
    fetched.chain.editClaims() = {
        {keyA + "/0001", "2"}, {keyA + "/0002", "two"}, {keyB + "/0003", "3"}, {"odd", "1"}};
    Compaction::Head head;
    head.key = keyB;
    head.cut = 86'400'000;
    head.maker = keyA;
    head.covers = {{keyA, 3}};
    head.walls = {{keyA, 99}};
    head.folded = {{keyA, {"1", "2"}}};
    fetched.snapshot = head;
    answers.fetch = CloudIndexAnswers::Fetch{false, {{keyA, 4}}, fetched};
    OwnListing own;
    own.ids = {keyB + "/1", keyB + "/2"};
    own.highest = {{keyB, 2}};
    own.chain = {keyB + "/1", keyB + "/7"};
    own.stamps = {{keyB + "/1", {12, 1.5}}, {keyB + "/2", {std::nullopt, std::nullopt}}};
    own.unverified = {skipped};
    own.reach = {{keyB, 2}};
    answers.own = CloudIndexAnswers::Own{
        false, {keyB}, {{keyB + "/1", {12, 1.5}}}, "mark", std::make_shared<const OwnListing>(own)};

    const auto read = CloudIndexAnswers::decode(answers.encode());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->token, answers.token);
    EXPECT_EQ(read->header, answers.header);
    EXPECT_EQ(read->pathFormat, 1);
    EXPECT_EQ(read->rows, 42u);
    EXPECT_TRUE(read->anyUnread);
    EXPECT_FALSE(read->allBatchesLocked);
    EXPECT_EQ(read->batchlessClaims, answers.batchlessClaims);
    EXPECT_EQ(read->lockedBatches, answers.lockedBatches);
    EXPECT_EQ(read->pathRow, answers.pathRow);
    EXPECT_EQ(read->orphansHeld, answers.orphansHeld);
    EXPECT_EQ(read->position, answers.position);
    EXPECT_EQ(read->fetch, answers.fetch);
    EXPECT_TRUE(std::signbit(*read->fetch->fetched.skipped.front().modified));
    ASSERT_TRUE(read->own && read->own->own);
    EXPECT_EQ(read->own->keys, answers.own->keys);
    EXPECT_EQ(read->own->checked, answers.own->checked);
    EXPECT_EQ(read->own->mark, answers.own->mark);
    EXPECT_EQ(*read->own->own, own);

    // Anything left over, or a byte short, and nothing of it counts.
    Blob longer = answers.encode();
    longer.push_back(0);
    EXPECT_FALSE(CloudIndexAnswers::decode(longer));
    Blob shorter = answers.encode();
    shorter.pop_back();
    EXPECT_FALSE(CloudIndexAnswers::decode(shorter));
}

}  // namespace
}  // namespace quib::CloudPathResumeTest
