/*
 * Tests the two steps that take a listed file out of the sync folder: check finds an id in the
 * stored path state and either gives back its entry or throws a Refusal, and perform then has the
 * path move that entry. Both read the state from the database, so each test stores a PathState
 * before it asks. The first group of tests uses an in-memory database and a path that records the
 * moves asked of it. The second group runs a FolderPath over a real temporary folder and looks at
 * what lands under "spoilt", what stays, and which refusals come from the folder's present
 * contents and not from the list.
 */
#include "sync/MoveAside.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FolderFixture.hpp"
#include "RecordingPath.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "support/Uuid.hpp"
#include "sync/ClaimFile.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"
#include "sync/cloud/CloudNames.hpp"

namespace quib::moveAsideTest {
namespace {

using Refusal = MoveAside::Refusal;
using testing::RecordingPath;

// Serves both as the writer's directory in the folder and as the first half of an id, which is the
// key, a slash and the file name.
const std::string key = "BBBBBBBB-0000-4000-8000-00000000000B";
// Covers seqs 1 to 5, so the claim that belongs to it is claimName(1).
const std::string batch = Batch::name(1, 5, key);
// Number 7 lies outside the batch's 1 to 5, so the two entries have nothing to do with each other.
const std::string claim = claimName(7);
// 2026-03-10 08:00:00 UTC.
const Instant morning{std::chrono::milliseconds(1'773'129'600'000)};
// The same moment as morning, in seconds: an unverified entry keeps an Instant, while
// Skipped::modified is a count of seconds.
constexpr double morningSeconds = 1'773'129'600.0;

// Leaves isClaim, first, last and writer at their defaults; a test that depends on them sets them
// itself. The size is 12 whatever the file on disk holds: the folder tests write "cut short", 9
// bytes, and the move still goes through, so the size is not held against the file.
Skipped skipped(std::string name, std::optional<std::string> under, Skipped::Why why) {
    Skipped entry;
    entry.name = std::move(name);
    entry.key = std::move(under);
    entry.why = why;
    entry.size = 12;
    return entry;
}

// Each test gets a new database and a new recording path from googletest, so neither stored state
// nor recorded moves carry over.
class MoveAsideTest : public ::testing::Test {
protected:
    // Has to run before check or perform, which see only what is in the database and not the
    // test's own PathState.
    void store(const PathState& state) {
        app->write([&] { writePathState(app->writer(), state, true); });
    }
    // The lookup reads several pieces of stored state, so it runs inside one read of the database.
    Skipped check(const std::string& id) {
        return app->read([&] { return MoveAside::check(app->writer(), id); });
    }
    // The refusal check gives, or a failed test.
    std::optional<Refusal> refusal(const std::string& id) {
        // Only a Refusal is caught. An exception of another type leaves the helper and fails the
        // test by itself.
        try {
            check(id);
        } catch (const Refusal& refused) {
            return refused;
        }
        // Reached when check returned an entry. The failure is recorded without ending the test,
        // and the empty answer lets a caller's loop go on to its next case.
        ADD_FAILURE() << id << " was not refused";
        return std::nullopt;
    }

    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    RecordingPath path;
};

// Four different reasons come back unchanged here; being listed as skipped is enough for them,
// whereas the reason newer is refused.
TEST_F(MoveAsideTest, ASkippedEntryWithAKeyIsGivenBackAsListed) {
    PathState state;
    state.skipped = {skipped("a.txt", std::nullopt, Skipped::Why::conflictCopy),
                     skipped(batch, key, Skipped::Why::partial),
                     skipped("stray", key, Skipped::Why::foreign),
                     skipped(claim, key, Skipped::Why::wrong)};
    // An entry later in the list under the same id is never reached.
    state.skipped.push_back(skipped(batch, key, Skipped::Why::newer));
    store(state);

    // The later duplicate is marked newer, which check refuses, so this call would throw if the
    // last match won instead of the first. Whole entries are compared, so a changed field would
    // show too.
    EXPECT_EQ(check(key + "/" + batch), state.skipped[1]);
    EXPECT_EQ(check(key + "/stray"), state.skipped[2]);
    // This entry's isClaim was left at its default although its name is a claim's: the lookup goes
    // by id alone.
    EXPECT_EQ(check(key + "/" + claim), state.skipped[3]);
    // A file under no key is named by its name alone.
    EXPECT_EQ(check("a.txt"), state.skipped[0]);
}

// Compares both the refusal's value, which code can act on, and its sentence, which the user
// reads.
TEST_F(MoveAsideTest, RefusalsNameWhatTheUserCanDo) {
    PathState state;
    state.skipped = {skipped(batch, key, Skipped::Why::newer),
                     skipped("stray", std::nullopt, Skipped::Why::foreign),
                     skipped(claim, key, Skipped::Why::partial)};
    // Maps an id to an instant. This id has no slash, so no key can be read from it.
    state.unverified = {{"nokey.quibbatch", morning}};
    // The note is optional and has to be filled before its locked list can be set.
    state.pathNote = PathNote{};
    // The same id is also in the skipped list above as partial, which alone would let it through;
    // this makes the order of the two checks visible.
    state.pathNote->locked = {key + "/" + claim};
    store(state);

    struct Case {
        std::string id;
        Refusal expected;
        std::string sentence;
    };
    // Begins with a space because each case puts the id straight before it.
    const std::string notListed =
        " is not listed as skipped or unverified by `quib-cli logsync status`.";
    const std::vector<Case> cases = {
        // The file's own name, not the id, tells the user which file needs the newer build.
        {key + "/" + batch, Refusal::newer(batch),
         batch + " needs a newer Quib; update the Mac that reads it"},
        {"stray", Refusal::notListed("stray"), "stray" + notListed},
        // Locked wins over being listed as skipped.
        {key + "/" + claim, Refusal::locked(key + "/" + claim),
         std::string(MoveAside::lockedSentence)},
        // Unverified, but without a key there is nothing to move it under.
        {"nokey.quibbatch", Refusal::notListed("nokey.quibbatch"), "nokey.quibbatch" + notListed},
        {"NOPE/x", Refusal::notListed("NOPE/x"), "NOPE/x" + notListed},
        {"../x", Refusal::notListed("../x"), "../x" + notListed},
        // Ids are compared exactly.
        {" " + key + "/" + batch, Refusal::notListed(" " + key + "/" + batch),
         " " + key + "/" + batch + notListed},
    };
    for (const Case& c : cases) {
        const auto refused = refusal(c.id);
        // The helper has already recorded the failure; going on avoids reading an empty optional
        // and still tries the other ids.
        if (!refused) continue;
        EXPECT_EQ(*refused, c.expected) << c.id;
        EXPECT_EQ(refused->what(), c.sentence) << c.id;
    }
}

// The lock is found here through the cloud index and not through the path note, which this state
// does not have.
TEST_F(MoveAsideTest, ARecordTheCloudIndexHoldsLockedIsRefusedFirst) {
    PathState state;
    state.skipped = {skipped(batch, key, Skipped::Why::partial),
                     skipped(claim, key, Skipped::Why::partial)};
    store(state);
    // The index knows records by their own names, so check has to turn the id into a record name.
    // The batch form gives an optional, which holds a value here because the name is a well-formed
    // batch name.
    const std::string batchRecord = *CloudNames::batchRecord(key, batch);
    const std::string claimRecord = CloudNames::claimRecord(key, 7);
    // One locked and one ok row, both for entries listed as skipped, so that the state column is
    // the only thing that can make the two answers differ.
    app->write([&] {
        app->writer().execute("INSERT INTO path_index(name, type, state) VALUES (?, ?, ?)",
                              {batchRecord, std::string(CloudNames::batchType), "locked"});
        app->writer().execute("INSERT INTO path_index(name, type, state) VALUES (?, ?, ?)",
                              {claimRecord, std::string(CloudNames::claimType), "ok"});
    });
    // Listed as skipped, yet its record cannot be read on this Mac yet.
    const auto refused = refusal(key + "/" + batch);
    // Asserted and not just expected, since the next line reads the optional.
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, Refusal::locked(key + "/" + batch));
    // A record in any other state leaves the listing to decide.
    EXPECT_EQ(check(key + "/" + claim), state.skipped[1]);
}

// The unverified list holds an id and an instant and nothing else, so check has to build the entry
// from the name's own parts.
TEST_F(MoveAsideTest, AnUnverifiedIdIsReadFromItsName) {
    const std::string claimId = key + "/" + claim;
    const std::string batchId = key + "/" + batch;
    const std::string otherId = key + "/odd-name";
    PathState state;
    state.unverified = {{claimId, morning}, {batchId, morning}, {otherId, morning}};
    store(state);

    // The part common to all three ids: the key from before the slash, partial as the reason, and
    // the listed instant as the modified time. The size stays at its default, as the list holds
    // none.
    Skipped expected;
    expected.key = key;
    expected.why = Skipped::Why::partial;
    expected.modified = morningSeconds;

    // A claim's name gives one number, here 7, and no last seq or writer.
    Skipped claimed = expected;
    claimed.name = claim;
    claimed.first = 7;
    claimed.isClaim = true;
    EXPECT_EQ(check(claimId), claimed);

    // A batch's name gives the range and the writer: Batch::name(1, 5, key) is read back as first
    // 1, last 5 and key.
    Skipped batched = expected;
    batched.name = batch;
    batched.first = 1;
    batched.last = 5;
    batched.writer = key;
    EXPECT_EQ(check(batchId), batched);

    // A name that is neither form still gives a usable entry, with no numbers, so an oddly named
    // file can be moved as well.
    Skipped other = expected;
    other.name = "odd-name";
    EXPECT_EQ(check(otherId), other);
}

// The recording path notes which of its two moves was called, and with what, so the choice between
// them can be read from the strings.
TEST_F(MoveAsideTest, PerformMovesAClaimByItsNumberAndAnythingElseAsABatch) {
    Skipped numbered = skipped(claim, key, Skipped::Why::partial);
    numbered.isClaim = true;
    numbered.first = 9;  // the number the entry states wins over its name
    // States no number, so it is read from the name: claimName(11) under CCCC becomes "claim
    // CCCC/11".
    Skipped unnumbered = skipped(claimName(11), "CCCC", Skipped::Why::partial);
    unnumbered.isClaim = true;
    // Flagged as a claim, but neither the entry nor its name gives a number. It falls back to the
    // move by name, "batch DDDD/not-a-claim".
    Skipped misnamed = skipped("not-a-claim", "DDDD", Skipped::Why::partial);
    misnamed.isClaim = true;
    PathState state;
    state.skipped = {numbered, unnumbered, misnamed, skipped(batch, key, Skipped::Why::wrong)};
    store(state);

    for (const Skipped& entry : state.skipped) {
        EXPECT_EQ(MoveAside::perform(*app, path, entry.id()), entry.id());
    }
    // The first entry's name says 7 and its first says 9, and the move asked for is 9.
    EXPECT_EQ(path.moved,
              (std::vector<std::string>{"claim " + key + "/9", "claim CCCC/11",
                                        "batch DDDD/not-a-claim", "batch " + key + "/" + batch}));
    // The state is the next pass's to change.
    EXPECT_EQ(app->read([&] { return PathState::read(app->writer()); }).skipped, state.skipped);
}

TEST_F(MoveAsideTest, PerformMovesNothingItRefusesAndPassesThePathsErrorOn) {
    PathState state;
    state.skipped = {skipped("a.txt", std::nullopt, Skipped::Why::conflictCopy),
                     skipped(batch, key, Skipped::Why::partial)};
    store(state);

    // Listed, but a file under no key cannot be reached through the path.
    EXPECT_THROW(
        {
            try {
                // check alone gives this entry back, as an earlier test shows; the refusal comes
                // from perform. Having no key is not the whole reason: an entry listed as
                // otherPath has none either and is moved by its name.
                MoveAside::perform(*app, path, "a.txt");
            } catch (const Refusal& refused) {
                EXPECT_EQ(refused, Refusal::notListed("a.txt"));
                // Thrown on so that EXPECT_THROW sees the type after the value has been compared.
                throw;
            }
        },
        Refusal);
    EXPECT_THROW(MoveAside::perform(*app, path, "NOPE/x"), Refusal);
    // Both refusals came before the path was asked for anything.
    EXPECT_TRUE(path.moved.empty());

    // A PathError has to arrive as it was thrown. Turned into a Refusal, it would tell the user
    // that the file is at fault when the folder cannot be reached.
    path.onMove = [](const std::string&) { throw PathError::unreachable("/Volumes/gone"); };
    try {
        MoveAside::perform(*app, path, key + "/" + batch);
        ADD_FAILURE() << "the path's failure was swallowed";
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::unreachable("/Volumes/gone"));
    }
}

// TemporaryShare supplies root_, the shared folder, and base_, the directory that also holds this
// Mac's home.
class MoveAsideFolderTest : public folderfixture::TemporaryShare {};

TEST_F(MoveAsideFolderTest, ThroughASharedFolderTheFileLandsUnderSpoilt) {
    namespace fs = std::filesystem;
    const std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    fs::create_directories(root_ / key);
    folderfixture::writeText(root_ / key / batch, "cut short");
    PathState state;
    state.skipped = {skipped(batch, key, Skipped::Why::partial)};
    app->write([&] { writePathState(app->writer(), state, true); });
    FolderPath folder(root_, FolderPath::IO::live(root_), base_ / "home");

    EXPECT_EQ(MoveAside::perform(*app, folder, key + "/" + batch), key + "/" + batch);

    EXPECT_FALSE(fs::exists(root_ / key / batch));
    const std::set<std::string> aside = namesIn(root_ / "spoilt" / key);
    ASSERT_EQ(aside.size(), 1U);
    // The moved file keeps its full name and gains a dot and a suffix. The suffix is not fixed, so
    // only the start is compared.
    EXPECT_TRUE(aside.begin()->starts_with(batch + ".")) << *aside.begin();
    EXPECT_EQ(folderfixture::contentsOf(root_ / "spoilt" / key / *aside.begin()), "cut short");
}

// The claim with the batch's first seq goes along unless it names another batch that is still in
// the folder. Left behind, it would go on standing for a file that is no longer there.
TEST_F(MoveAsideFolderTest, ABatchTakesTheClaimThatStandsForItAlong) {
    namespace fs = std::filesystem;
    const std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    // Starts at seq 1 like batch, which ends at 5 and not 3, so both share the one claim file
    // claimName(1) and its content has to tell whose it is.
    const std::string other = Batch::name(1, 3, key);
    const auto claimFor = [](const std::string& name) {
        return ClaimFile{.format = 1, .batch = name, .length = 9}.encoded();
    };
    const struct {
        const char* name;
        std::optional<std::string> claimText;  // nothing: no claim at all
        bool otherBatchStands;
        bool claimGoes;
    } cases[] = {
        {"the batch's own claim", claimFor(batch), false, true},
        {"no claim", std::nullopt, false, false},
        {"a claim that cannot be read", std::string("{"), false, true},
        {"a claim of another batch that is gone", claimFor(other), false, true},
        {"a claim of another batch that stands", claimFor(other), true, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Clears the spoilt directory of the case before too; its files would otherwise be counted
        // in this case's set.
        fs::remove_all(root_);
        fs::create_directories(root_ / key);
        folderfixture::writeText(root_ / key / batch, "cut short");
        const fs::path claimFile = root_ / key / claimName(1);
        if (item.claimText) folderfixture::writeText(claimFile, *item.claimText);
        // Holds 5 bytes while the claim states a length of 9, and the claim still stays: that the
        // named file exists is what counts, not that it is whole.
        if (item.otherBatchStands) folderfixture::writeText(root_ / key / other, "whole");
        PathState state;
        state.skipped = {skipped(batch, key, Skipped::Why::partial)};
        app->write([&] { writePathState(app->writer(), state, true); });
        FolderPath folder(root_, FolderPath::IO::live(root_), base_ / "home");

        EXPECT_EQ(MoveAside::perform(*app, folder, key + "/" + batch), key + "/" + batch);

        EXPECT_FALSE(fs::exists(root_ / key / batch));
        // The claim is left only if it was written and is not meant to go. With no claim at all
        // both sides are false.
        EXPECT_EQ(fs::exists(claimFile), item.claimText && !item.claimGoes);
        std::set<std::string> aside;
        for (const std::string& name : namesIn(root_ / "spoilt" / key)) {
            // Cuts at the last dot, since the names have a dot of their own: the batch name, a dot
            // and a suffix becomes the batch name again, with .quibbatch kept.
            aside.insert(name.substr(0, name.rfind('.')));
        }
        std::set<std::string> expected{batch};
        if (item.claimGoes) expected.insert(claimName(1));
        EXPECT_EQ(aside, expected);
        if (item.otherBatchStands) EXPECT_TRUE(fs::exists(root_ / key / other));
    }
}

// A sync client's copy of a claim or of a batch, listed as skipped with the seq of the file
// it copies: the copy goes, and the claim and the batch it copies stay where they are.
TEST_F(MoveAsideFolderTest, AConflictCopyGoesAndTheFileItCopiesStays) {
    namespace fs = std::filesystem;
    const std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    const std::string claimText = ClaimFile{.format = 1, .batch = batch, .length = 5}.encoded();
    // The batch name without its extension, so that the copy's marker can stand before .quibbatch,
    // where a sync client puts it.
    const std::string stem = batch.substr(0, batch.size() - std::string(".quibbatch").size());
    const struct {
        std::string copy;
        bool isClaim;
    } cases[] = {
        {"0000000000000000001 (1).claim", true},
        {stem + " (Other Mac's conflicted copy).quibbatch", false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.copy);
        fs::remove_all(root_);
        fs::create_directories(root_ / key);
        folderfixture::writeText(root_ / key / batch, "whole");
        folderfixture::writeText(root_ / key / claimName(1), claimText);
        folderfixture::writeText(root_ / key / item.copy, item.isClaim ? claimText : "whole");
        Skipped copy = skipped(item.copy, key, Skipped::Why::conflictCopy);
        copy.isClaim = item.isClaim;
        // The number of the real claim. A claim entry that states a number is otherwise moved by
        // that number, which here would take claimName(1) itself; a conflict copy has to go by its
        // full name.
        copy.first = 1;
        if (!item.isClaim) copy.last = 5;
        PathState state;
        state.skipped = {copy};
        app->write([&] { writePathState(app->writer(), state, true); });
        FolderPath folder(root_, FolderPath::IO::live(root_), base_ / "home");

        EXPECT_EQ(MoveAside::perform(*app, folder, key + "/" + item.copy), key + "/" + item.copy);

        // The whole set is compared, so a batch copy that took the claim along, or a claim copy
        // moved by its number, would fail here.
        EXPECT_EQ(namesIn(root_ / key), (std::set<std::string>{batch, claimName(1)}));
        EXPECT_EQ(folderfixture::contentsOf(root_ / key / claimName(1)), claimText);
        const std::set<std::string> aside = namesIn(root_ / "spoilt" / key);
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_TRUE(aside.begin()->starts_with(item.copy + ".")) << *aside.begin();
    }
}

// An identity file that a later start of the folder left beside the one that stands: listed
// under no key, it is moved by its name alone, and the one that stands never is; a Mac that
// has joined no start yet moves neither, its copy telling too little of which stands.
TEST_F(MoveAsideFolderTest, AnotherStartsPathFileGoesByItsNameAndTheStandingOneStays) {
    namespace fs = std::filesystem;
    const std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    // The start that stands is the earlier one, 08:00 against 09:00, though its id sorts after the
    // other's; picking by the smaller id would choose wrongly.
    const std::string standing = R"({"createdAt":"2026-03-10T08:00:00Z","format":1,)"
                                 R"("id":"99999999-9999-4999-8999-999999999999"})";
    const std::string later = R"({"createdAt":"2026-03-10T09:00:00Z","format":1,)"
                              R"("id":"11111111-1111-4111-8111-111111111111"})";
    const std::string copy = "quib-path (Mac C's conflicted copy).json";
    folderfixture::writeText(root_ / "quib-path.json", standing);
    folderfixture::writeText(root_ / copy, later);
    PathState state;
    // Listed by a pass before a sync client swapped the two names: the move reads them again.
    state.skipped = {skipped(copy, std::nullopt, Skipped::Why::otherPath),
                     skipped("quib-path.json", std::nullopt, Skipped::Why::otherPath)};
    app->write([&] { writePathState(app->writer(), state, true); });
    FolderPath folder(root_, FolderPath::IO::live(root_), base_ / "home");

    // check accepts the standing file because it goes by the list alone. What protects that file
    // is the second look at the folder during the move.
    EXPECT_EQ(app->read([&] { return MoveAside::check(app->writer(), "quib-path.json"); }).why,
              Skipped::Why::otherPath);
    try {
        MoveAside::perform(*app, folder, copy);
        ADD_FAILURE() << "moved by a Mac that joined no start";
    } catch (const Refusal& refused) {
        EXPECT_EQ(refused, Refusal::notJoined(copy));
    }
    EXPECT_EQ(folderfixture::contentsOf(root_ / copy), later);
    // One row in log_join is what makes this Mac count as joined. The same call on the copy is
    // refused before it and succeeds after it.
    app->writer().execute(
        "INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-10T08:00:00.000Z')");
    try {
        MoveAside::perform(*app, folder, "quib-path.json");
        ADD_FAILURE() << "the identity that stands was moved";
    } catch (const Refusal& refused) {
        // Refused as gone although the file exists: what the list described, another start's
        // identity under this name, is no longer there.
        EXPECT_EQ(refused, Refusal::gone("quib-path.json"));
    }
    EXPECT_EQ(folderfixture::contentsOf(root_ / "quib-path.json"), standing);

    EXPECT_EQ(MoveAside::perform(*app, folder, copy), copy);
    EXPECT_FALSE(fs::exists(root_ / copy));
    // With no key there is no subdirectory, and the file lands directly in spoilt.
    const std::set<std::string> aside = namesIn(root_ / "spoilt");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_TRUE(aside.begin()->starts_with(copy + ".")) << *aside.begin();
    EXPECT_EQ(folderfixture::contentsOf(root_ / "spoilt" / *aside.begin()), later);
}

// A start that lost and that a forgotten Mac's newest claim alone names goes once this Mac's
// log holds the forget: that Mac leaves it no more, and rejoins wherever it comes back. While
// a Mac that is not forgotten is on it too, it stays.
TEST_F(MoveAsideFolderTest, AStartOnlyForgottenMacsAreOnIsSetAside) {
    namespace fs = std::filesystem;
    const std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    const std::string standing = "99999999-9999-4999-8999-999999999999";
    const std::string lost = "11111111-1111-4111-8111-111111111111";
    const std::string gone = "A0000000-0000-4000-8000-00000000000A";
    const std::string here = "C0000000-0000-4000-8000-00000000000C";
    const std::string copy = "quib-path (mac2's conflicted copy).json";
    folderfixture::writeText(
        root_ / "quib-path.json",
        R"({"createdAt":"2026-03-10T08:00:00Z","format":2,"id":")" + standing + R"("})");
    folderfixture::writeText(
        root_ / copy, R"({"createdAt":"2026-03-10T09:00:00Z","format":2,"id":")" + lost + R"("})");
    // Writes the Mac's claim 1, naming the start it is on. Calling it again for the same Mac
    // overwrites that claim, which moves the Mac to another start. The batch it names is not
    // written, as the claims alone show who is on which start.
    const auto claimOf = [&](const std::string& mac, const std::string& start) {
        fs::create_directories(root_ / mac);
        folderfixture::writeText(root_ / mac / claimName(1),
                                 R"({"batch":")" + Batch::name(1, 1, mac) +
                                     R"(","format":1,"length":10,"path":")" + start + R"("})");
    };
    claimOf("B0000000-0000-4000-8000-00000000000B", standing);
    claimOf("D0000000-0000-4000-8000-00000000000D", standing);
    // Two Macs begin on the start that lost: this one, which is forgotten below, and one that is
    // not.
    claimOf(gone, lost);
    claimOf(here, lost);
    PathState state;
    state.skipped = {skipped(copy, std::nullopt, Skipped::Why::otherPath)};
    app->write([&] { writePathState(app->writer(), state, true); });
    // Without this row the move would be refused as notJoined before the claims could matter.
    app->writer().execute(
        "INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-10T08:00:00.000Z')");
    const Uuid forgotten = *Uuid::parse(gone);
    // Device ids are stored as raw bytes, so the parsed key is bound as a Blob. The forget reaches
    // seq 1, which is the seq of that Mac's one claim.
    app->writer().execute(
        "INSERT INTO device(id, name, createdAt, updatedAt, forgottenAt, forgottenSeq) VALUES "
        "(?, 'mac0', '2026-03-10 08:00:00.000', '2026-03-10 08:00:00.000', "
        "'2026-03-11 08:00:00.000', 1)",
        {Blob(forgotten.bytes().begin(), forgotten.bytes().end())});
    FolderPath folder(root_, FolderPath::IO::live(root_), base_ / "home");

    try {
        MoveAside::perform(*app, folder, copy);
        ADD_FAILURE() << "moved from under a Mac that is not forgotten";
    } catch (const Refusal& refused) {
        // The claim of the Mac that is not forgotten still names the lost start, and one such Mac
        // is enough to keep the file.
        EXPECT_EQ(refused, Refusal::joined(copy));
    }
    EXPECT_TRUE(fs::exists(root_ / copy));
    // The other Mac left it and sent its work under the start that stands.
    claimOf(here, standing);
    // Now just the forgotten Mac's claim names the lost start, and the same call goes through with
    // the stored state unchanged.
    EXPECT_EQ(MoveAside::perform(*app, folder, copy), copy);
    EXPECT_FALSE(fs::exists(root_ / copy));
    EXPECT_TRUE(fs::exists(root_ / "quib-path.json"));
}

TEST_F(MoveAsideFolderTest, ANameAlreadyGoneIsRefusedAsGoneAndTheFolderStaysReachable) {
    namespace fs = std::filesystem;
    const std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    // The key's directory exists but is empty, so the folder can be reached and only the two names
    // are missing.
    fs::create_directories(root_ / key);
    Skipped claimed = skipped(claimName(7), key, Skipped::Why::partial);
    // Sends the second id through the move by claim number, so both kinds of move are tried on a
    // missing file.
    claimed.isClaim = true;
    claimed.first = 7;
    PathState state;
    state.skipped = {skipped(batch, key, Skipped::Why::partial), claimed};
    app->write([&] { writePathState(app->writer(), state, true); });
    FolderPath folder(root_, FolderPath::IO::live(root_), base_ / "home");

    for (const std::string& id : {key + "/" + batch, key + "/" + claimName(7)}) {
        SCOPED_TRACE(id);
        try {
            MoveAside::perform(*app, folder, id);
            ADD_FAILURE() << "a gone name was moved";
        } catch (const Refusal& refused) {
            EXPECT_EQ(refused, Refusal::gone(id));
            EXPECT_EQ(refused.description(),
                      id + " is no longer in the sync folder; the next sync takes it off the "
                           "list of `quib-cli logsync status`.");
        }
    }

    // A folder that is not there at all is still one that cannot be reached.
    fs::remove_all(root_);
    // The same id as in the loop gives another error now: with the root gone nothing can be said
    // about a single file, so this is a PathError and not Refusal::gone.
    EXPECT_THROW(MoveAside::perform(*app, folder, key + "/" + batch), PathError);
}

}  // namespace
}  // namespace quib::moveAsideTest
