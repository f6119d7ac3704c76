/*
 * Checks the writers of path_state against its reader. writePathState stores the whole record
 * except the cursor, writePathChecks a part of it and writePathId the id alone; the flag the first
 * two take says whether a missing row may be made. The tests write, then look at the raw column
 * text, at the record PathState::read gives back, or at both. Two things go beyond plain storage:
 * a mark that changes along with the stored stamps, and forget, which ends a membership but can
 * leave some columns behind. unreadableTooLong is worked out from the record alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

// The result is not checked for being empty, so the text must be a full stored time.
Instant writtenAt(const std::string& text) {
    return *parseStoredInstant(text);
}

// Every field a pass writes, each with a value that shows its encoding.
PathState fullState() {
    // token, pathIndex and ownCheckedMark stay unset here: the first two are not stored by these
    // writers, and the mark is made by the write itself. A test that compares a read record with
    // this one has to allow for the mark.
    PathState state;
    state.pathId = "path/1";
    state.pathFrom = {"a", "b/c"};
    state.lastRunAt = writtenAt("2024-03-01 12:00:00.250");
    state.lastReceiveAt = writtenAt("2024-03-01 11:00:00.000");
    state.lastSendAt = writtenAt("2024-03-01 10:00:00.000");
    state.lastFoldAt = writtenAt("2024-02-01 00:00:00.000");
    state.lastError = "The folder is gone.";
    Skipped skipped;
    skipped.name = "0000000000000000001-0000000000000000002-K.quibbatch";
    skipped.key = "K";
    skipped.why = Skipped::Why::partial;
    skipped.size = 100;
    skipped.claimLength = 200;
    // Half a second into 2001, which the stored form, counted from the start of that year, shows
    // as 0.5.
    skipped.modified = 978307200.5;
    state.skipped = {skipped};
    state.unreadableSince = {{"K/a", writtenAt("2024-03-01 12:00:00.500")}};
    // K/b has both values and K/c has neither, so both ends of the stamp encoding are covered.
    state.ownChecked = {{"K/b", {120, 1709294400.25}}, {"K/c", {}}};
    // False and not absent, so that a stored 0 can be told from a NULL.
    state.needsBackup = false;
    state.snapshotSentAt = writtenAt("2024-02-28 08:00:00.000");
    state.snapshotSentKey = "S1";
    state.behind = {{"K1", {12, 40, std::nullopt}}, {"K2", {3, 0, 9}}};
    state.emptySeenAt = writtenAt("2024-01-01 00:00:00.000");
    state.backedUpFor = "S0";
    state.joinBackedUpFor = "path/1/K";
    state.refusedSnapshot = "S9";
    state.refusedSince = writtenAt("2024-02-27 07:00:00.000");
    state.unverified = {{"K/d", writtenAt("2024-03-01 09:00:00.125")}};
    state.probed = "probe";
    PathNote note;
    note.account = "me";
    note.differences = {"x/y"};
    note.asOf = 1709294400.0;
    state.pathNote = note;
    return state;
}

// The row makes its own mark of the stamps: a read record carries it, a written one never.
PathState withoutMark(PathState state) {
    // Fails the test when the record has no mark, so this suits only records read from a row that
    // a write has marked. The parameter is a copy, and the caller's record keeps its mark.
    EXPECT_TRUE(state.ownCheckedMark.has_value());
    state.ownCheckedMark.reset();
    return state;
}

class PathStateWriteTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    Database& db() { return app->writer(); }

    // Goes past the decoder to the raw value, which is the only way to tell a NULL from an empty
    // list.
    DatabaseValue stored(const std::string& column) {
        return db().scalar("SELECT " + quoteIdentifier(column) + " FROM path_state WHERE id = 1");
    }
    std::string storedText(const std::string& column) {
        const DatabaseValue value = stored(column);
        // A NULL or a value of another kind gives a telltale text, which then shows in the failed
        // comparison.
        const auto* text = std::get_if<std::string>(&value);
        return text ? *text : "<not a text>";
    }
};

TEST_F(PathStateWriteTest, EveryFieldReadsBackEqualButTheCursor) {
    PathState state = fullState();
    writePathState(db(), state, true);
    PathState back = PathState::read(db());
    EXPECT_EQ(withoutMark(back), state);

    // The cursor belongs to its own writer: the whole-record write leaves it alone.
    db().execute("UPDATE path_state SET token = X'01', pathIndex = 'header' WHERE id = 1");
    // Clearing an optional must reach the row as NULL; a write that skipped unset fields would
    // keep the old error.
    state.lastError = std::nullopt;
    writePathState(db(), state, false);
    back = PathState::read(db());
    EXPECT_EQ(back.lastError, std::nullopt);
    EXPECT_EQ(back.token, (Blob{0x01}));
    EXPECT_EQ(back.pathIndex, "header");
}

// Times inside JSON have two starting points. skipped and pathNote count from 2001, which is
// 978307200 seconds after 1970, so 978307200.5 is stored as 0.5 and 1709294400 as 730987200.
// unreadableSince, ownChecked and unverified keep seconds since 1970. Object keys come in
// alphabetical order and slashes are escaped, but only in JSON: the plain text of pathId keeps its
// slash as it is.
TEST_F(PathStateWriteTest, ColumnsAreStoredInTheirExactForms) {
    writePathState(db(), fullState(), true);
    struct Case {
        const char* column;
        const char* text;
    };
    const Case cases[] = {
        {"pathId", "path/1"},
        {"pathFrom", R"(["a","b\/c"])"},
        {"lastRunAt", "2024-03-01 12:00:00.250"},
        {"skipped",
         R"([{"claimLength":200,"isClaim":false,"key":"K","modified":0.5,"name":)"
         R"("0000000000000000001-0000000000000000002-K.quibbatch","size":100,"why":"partial"}])"},
        {"unreadableSince", R"({"K\/a":1709294400.5})"},
        {"ownChecked", R"({"K\/b":{"modified":1709294400.25,"size":120},"K\/c":{}})"},
        {"behind", R"({"K1":{"from":12,"path":40},"K2":{"from":3,"lost":9,"path":0}})"},
        {"unverified", R"({"K\/d":1709283600.125})"},
        {"joinBackedUpFor", "path/1/K"},
        {"pathNote", R"({"account":"me","asOf":730987200,"differences":["x\/y"],"locked":[],)"
                     R"("offChain":[],"quotaExceeded":false,"waitingOnNames":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(storedText(c.column), c.text) << c.column;
    // False is stored as the integer 0; a NULL here would read back as absent.
    EXPECT_EQ(stored("needsBackup"), DatabaseValue(std::int64_t{0}));
}

// Stamps are written straight, as the JSON writer writes the same map: ids escaped and in
// byte order, a time JSON cannot carry left out; both passes' writes store the same text.
TEST_F(PathStateWriteTest, StampsAreStoredAsTheJsonWriterWritesThem) {
    PathState state;
    // Each id or stamp tries one edge: a NaN time, a quote and a backslash, a non-ASCII id with a
    // size of 2 to the power 62, a byte that is not UTF-8, and a newline. In byte order the
    // newline id comes first and the one with byte c3 last, unlike the order given here.
    state.ownChecked = {
        {"K/a", {-3, std::nan("")}},
        {"K/b\"c\\d", {std::nullopt, 0.1}},
        {"K/\xc3\xa9", {std::int64_t{1} << 62, 1e21}},
        {"K/x\xff", {}},
        {"K/\n", {7, -2.5}},
    };
    Json expected = Json::object();
    // The NaN has no key at all, not a null: K/a is expected with its size of -3 alone.
    expected["K/a"] = {{"size", -3}};
    expected["K/b\"c\\d"] = {{"modified", 0.1}};
    expected["K/\xc3\xa9"] = {{"modified", 1e21}, {"size", std::int64_t{1} << 62}};
    expected["K/x\xff"] = Json::object();
    expected["K/\n"] = {{"modified", -2.5}, {"size", 7}};
    const std::string text = writeJson(expected, {.pretty = false, .escapeSlashes = true});
    writePathChecks(db(), true, state);
    EXPECT_EQ(storedText("ownChecked"), text);
    writePathState(db(), state, true);
    EXPECT_EQ(storedText("ownChecked"), text);

    // What JSON cannot carry comes back changed. K/a has lost its time, and the lone byte ff has
    // become U+FFFD, the bytes ef bf bd, so that id no longer equals the one written.
    state.ownChecked.at("K/a").modified.reset();
    state.ownChecked.erase("K/x\xff");
    state.ownChecked["K/x\xef\xbf\xbd"] = {};
    EXPECT_EQ(PathState::read(db()).ownChecked, state.ownChecked);
}

// One write after another, each stores its own stamps' text, however little they differ.
TEST_F(PathStateWriteTest, EachWriteStoresItsOwnStampsHoweverLittleTheyDiffer) {
    // Builds the expected text from the stamps alone, with no key for an unset or non-finite
    // value, so each step is judged by its own content and not by what was stored before it.
    const auto textOf = [](const std::map<std::string, PathState::Stamp>& stamps) {
        Json expected = Json::object();
        for (const auto& [id, stamp] : stamps) {
            Json one = Json::object();
            if (stamp.modified && std::isfinite(*stamp.modified)) one["modified"] = *stamp.modified;
            if (stamp.size) one["size"] = *stamp.size;
            expected[id] = one;
        }
        return writeJson(expected, {.pretty = false, .escapeSlashes = true});
    };
    // Neighbouring steps differ by one sign, one size or one id, or not at all. Since 0.0 == -0.0
    // is true, a writer that compared stamps by value to skip a write would keep the wrong text at
    // the second step. The last step returns to the first one's stamps after an empty map.
    const std::vector<std::map<std::string, PathState::Stamp>> series = {
        {{"K/a", {1, 0.0}}},
        {{"K/a", {1, -0.0}}},  // the sign of a zero shows in the text
        {{"K/a", {1, -0.0}}},
        {{"K/a", {2, -0.0}}},
        {{"K/a", {2, -0.0}}, {"K/b", {}}},
        {},
        {{"K/a", {1, 0.0}}},
    };
    PathState state;
    for (std::size_t i = 0; i < series.size(); ++i) {
        state.ownChecked = series[i];
        writePathChecks(db(), true, state);
        EXPECT_EQ(storedText("ownChecked"), textOf(series[i])) << i;
        writePathState(db(), state, true);
        EXPECT_EQ(storedText("ownChecked"), textOf(series[i])) << i;
    }
}

// Empty behind and unverified become NULL, while the other collections become [] or {}. Both forms
// read back as empty, so the difference shows only in the raw columns. The mark is made even when
// there are no stamps.
TEST_F(PathStateWriteTest, EmptyCollectionsAreWrittenByColumn) {
    writePathState(db(), PathState{}, true);
    EXPECT_TRUE(isNull(stored("behind")));
    EXPECT_TRUE(isNull(stored("unverified")));
    EXPECT_TRUE(isNull(stored("pathNote")));
    EXPECT_TRUE(isNull(stored("needsBackup")));
    EXPECT_TRUE(isNull(stored("lastRunAt")));
    EXPECT_EQ(storedText("pathFrom"), "[]");
    EXPECT_EQ(storedText("skipped"), "[]");
    EXPECT_EQ(storedText("unreadableSince"), "{}");
    EXPECT_EQ(storedText("ownChecked"), "{}");
    EXPECT_EQ(withoutMark(PathState::read(db())), PathState{});
}

// Without the flag, a write that finds no row changes nothing and raises no error, so it cannot
// bring back a row that was removed in the meantime.
TEST_F(PathStateWriteTest, ARowIsMadeOnlyWhenAsked) {
    writePathState(db(), fullState(), false);
    writePathChecks(db(), false, fullState());
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_state"), 0);
    writePathChecks(db(), true, fullState());
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_state"), 1);
}

// The four are behind, unverified, ownChecked and skipped. They are replaced and not merged: K1
// and K2 give way to K9, and unverified and skipped, empty in the checks, are emptied in the row
// too.
TEST_F(PathStateWriteTest, ChecksWriteOnlyTheirFourColumns) {
    PathState written = fullState();
    writePathState(db(), written, true);
    PathState checks;
    checks.behind = {{"K9", {1, 2, std::nullopt}}};
    checks.ownChecked = {{"K/z", {7, std::nullopt}}};
    // Must not reach the row: the expected record keeps path/1.
    checks.pathId = "another";
    writePathChecks(db(), false, checks);

    PathState expected = written;
    expected.behind = checks.behind;
    expected.unverified = {};
    expected.ownChecked = checks.ownChecked;
    expected.skipped = {};
    EXPECT_EQ(withoutMark(PathState::read(db())), expected);
    EXPECT_TRUE(isNull(stored("unverified")));
    EXPECT_EQ(storedText("skipped"), "[]");
}

// A file time the file system gave as NaN or infinite cannot be JSON: it alone is dropped,
// so the marks that keep this Mac from folding its own files away stay written.
TEST_F(PathStateWriteTest, ANonFiniteFileTimeIsDroppedAndNothingElse) {
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        PathState state = fullState();
        state.ownChecked["K/b"].modified = bad;
        state.skipped[0].modified = bad;
        // Negated, the infinity of the second round becomes minus infinity, so both signs are
        // tried; a NaN stays a NaN.
        state.pathNote->asOf = -bad;
        // Both writers go over the same row. The stamps and skipped entries read below are
        // therefore those of the second write, while the note is still that of the first, since
        // the checks do not store it.
        writePathState(db(), state, true);
        writePathChecks(db(), false, state);
        PathState back = PathState::read(db());
        EXPECT_EQ(back.behind, state.behind);
        // The size of 120 survives beside the dropped time; losing the whole stamp would be too
        // much.
        EXPECT_EQ(back.ownChecked["K/b"], (PathState::Stamp{120, std::nullopt}));
        EXPECT_EQ(back.skipped.size(), 1U);
        EXPECT_EQ(back.skipped[0].modified, std::nullopt);
        ASSERT_TRUE(back.pathNote);
        EXPECT_EQ(back.pathNote->asOf, std::nullopt);
        EXPECT_EQ(back.pathNote->account, "me");
    }
}

// A held path trusts one mark to stand for one set of stamps: it must move whenever the
// stored stamps do and never come back, and stay put otherwise, or every pass compares them.
TEST_F(PathStateWriteTest, TheStampsMarkMovesExactlyWhenTheStoredStampsDo) {
    const PathState state = fullState();
    PathState otherColumns = state;
    otherColumns.lastError = "Another error.";
    otherColumns.behind = {};
    otherColumns.skipped = {};
    PathState added = state;
    added.ownChecked["K/e"] = {1, 2.5};
    PathState resized = state;
    resized.ownChecked["K/b"].size = 121;
    // A time JSON cannot hold is stored as none: the stored stamps stay what they were.
    PathState unstorable = state;
    // K/c had no time to begin with, so its stored form is an empty object before and after.
    unstorable.ownChecked["K/c"].modified = std::numeric_limits<double>::quiet_NaN();
    PathState cleared = state;
    cleared.ownChecked.clear();

    struct Case {
        const char* what;
        std::function<void()> write;
        bool moves;
    };
    // The cases form a chain: each is compared with the mark the one before it left, so they
    // cannot be reordered or run alone. The dropped stamp brings back exactly the stamps stored at
    // the start, and must still get a new mark and not the first one.
    const Case cases[] = {
        {"the same stamps again", [&] { writePathState(db(), state, false); }, false},
        {"the same stamps through the checks' write", [&] { writePathChecks(db(), false, state); },
         false},
        {"other columns only", [&] { writePathState(db(), otherColumns, false); }, false},
        {"a time that cannot be stored", [&] { writePathChecks(db(), false, unstorable); }, false},
        {"a stamp added", [&] { writePathState(db(), added, false); }, true},
        {"a stamp dropped", [&] { writePathChecks(db(), false, state); }, true},
        {"a size changed", [&] { writePathState(db(), resized, false); }, true},
        {"every stamp cleared", [&] { writePathChecks(db(), false, cleared); }, true},
        {"cleared again", [&] { writePathState(db(), cleared, false); }, false},
        {"a row kept from before marks",
         [&] {
             // The stamps stay the same, so a writer that looked only at them would leave the row
             // without a mark.
             db().execute("UPDATE path_state SET ownCheckedMark = NULL WHERE id = 1");
             writePathState(db(), cleared, false);
         },
         true},
        {"the row forgotten and made again with the same stamps",
         [&] {
             // Equal stamps are not enough to keep a mark across a forgotten row: the new row has
             // to start with a mark of its own.
             PathState::forget(db());
             writePathChecks(db(), true, cleared);
         },
         true},
    };
    writePathState(db(), state, true);
    std::optional<std::string> mark = PathState::read(db()).ownCheckedMark;
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->size(), 32u);
    // Holds each mark met so far. Comparing with the previous one alone would miss a mark that
    // returns two or more steps later.
    std::set<std::string> seen{*mark};
    for (const Case& c : cases) {
        c.write();
        const std::optional<std::string> now = PathState::read(db()).ownCheckedMark;
        ASSERT_TRUE(now) << c.what;
        EXPECT_EQ(*now != *mark, c.moves) << c.what;
        // Inserted only where the mark should move, because an unmoved mark is already in the set
        // and the insert would fail.
        if (c.moves) EXPECT_TRUE(seen.insert(*now).second) << c.what << ": an old mark came back";
        mark = now;
    }
    // A row made without a write has no mark yet: unknown, so a path compares in full.
    db().execute("DELETE FROM path_state");
    db().execute("INSERT INTO path_state(id) VALUES (1)");
    EXPECT_EQ(PathState::read(db()).ownCheckedMark, std::nullopt);
}

// A row read and written back with its stamps unchanged keeps their text as it stood, even
// one the writer would spell otherwise, and its mark; changed stamps are written anew.
TEST_F(PathStateWriteTest, StampsReadBackUnchangedKeepTheirStoredText) {
    // Differs from the writer's own spelling in two places: 1.50 for 1.5, and an unescaped slash
    // in K/b.
    const std::string spelled = R"({"K\/a":{"modified":1.50,"size":7},"K/b":{}})";
    const std::map<std::string, PathState::Stamp> stamps = {{"K/a", {7, 1.5}}, {"K/b", {}}};
    // This write makes the row and its mark; the plain UPDATE after it then swaps in the odd
    // spelling without touching the mark.
    writePathState(db(), PathState{}, true);
    db().execute("UPDATE path_state SET ownChecked = ? WHERE id = 1", {spelled});

    PathState state = PathState::read(db());
    ASSERT_EQ(state.ownChecked, stamps);
    const std::optional<std::string> mark = state.ownCheckedMark;
    ASSERT_TRUE(mark);
    writePathChecks(db(), false, state);
    EXPECT_EQ(storedText("ownChecked"), spelled);
    writePathState(db(), state, false);
    EXPECT_EQ(storedText("ownChecked"), spelled);
    EXPECT_EQ(PathState::read(db()).ownCheckedMark, mark);

    // The same stamps reach another database as text that reads back as them.
    std::shared_ptr<AppDatabase> other = AppDatabase::inMemory();
    // The mark carried in the record comes from the first database, so the writer must not take it
    // as proof that this one already holds the stamps.
    writePathState(other->writer(), state, true);
    EXPECT_EQ(PathState::read(other->writer()).ownChecked, stamps);

    state = PathState::read(db());
    // One changed size rewrites the text as a whole, so 1.50 and the plain slash of K/b disappear
    // as well, though those values did not change.
    state.ownChecked["K/a"].size = 8;
    writePathChecks(db(), false, state);
    EXPECT_EQ(storedText("ownChecked"), R"({"K\/a":{"modified":1.5,"size":8},"K\/b":{}})");
    EXPECT_NE(PathState::read(db()).ownCheckedMark, mark);
}

TEST_F(PathStateWriteTest, ThePathIdIsWrittenOnlyWhereItChanges) {
    writePathState(db(), fullState(), true);
    // Covers a change, a repeat, clearing, clearing again, and a return to the first id. The whole
    // record is compared after each step, so writing the id must leave the other fields as they
    // were.
    const std::optional<std::string> series[] = {"path/2", "path/2", std::nullopt, std::nullopt,
                                                 "path/1"};
    for (const std::optional<std::string>& id : series) {
        writePathId(db(), id);
        EXPECT_EQ(PathState::readPathId(db()), id) << id.value_or("<none>");
        PathState expected = fullState();
        expected.pathId = id;
        EXPECT_EQ(withoutMark(PathState::read(db())), expected) << id.value_or("<none>");
    }
}

// This table has neither pathNote nor ownCheckedMark, and the write must succeed without them. The
// record is compared directly, since withoutMark would fail for want of a mark.
TEST_F(PathStateWriteTest, ADatabaseWithoutTheNoteColumnKeepsNoNote) {
    auto bare = Database::openInMemory();
    bare.executeScript(
        "CREATE TABLE path_state (\n    id INTEGER PRIMARY KEY CHECK (id = 1), pathId TEXT, "
        "pathFrom TEXT, lastRunAt TEXT, lastReceiveAt TEXT,\n    lastSendAt TEXT, lastFoldAt "
        "TEXT, lastError TEXT, skipped TEXT, unreadableSince TEXT, ownChecked TEXT,\n    "
        "needsBackup INTEGER, snapshotSentAt TEXT, snapshotSentKey TEXT, behind TEXT, "
        "emptySeenAt TEXT,\n    backedUpFor TEXT, joinBackedUpFor TEXT, refusedSnapshot TEXT, "
        "refusedSince TEXT, unverified TEXT,\n    probed TEXT, token BLOB, pathIndex TEXT)");
    PathState state = fullState();
    writePathState(bare, state, true);
    PathState expected = state;
    expected.pathNote = std::nullopt;
    EXPECT_EQ(PathState::read(bare), expected);
}

// One bad entry empties the whole skipped list: a why that is not known, a missing name, or an
// object where the list belongs. The notes fail on missing required keys, a text for a flag, and a
// list for the object.
TEST_F(PathStateWriteTest, UndecodableSkippedAndNoteReadAsEmpty) {
    writePathState(db(), fullState(), true);
    struct Case {
        const char* skipped;
        const char* note;
    };
    const Case cases[] = {
        {"not json", "not json"},
        {R"([{"name":"a","why":"lost","isClaim":false}])", R"({"account":"me"})"},
        {R"([{"why":"partial","isClaim":false}])", R"({"quotaExceeded":"no"})"},
        {R"({"name":"a"})", "[]"},
    };
    for (const auto& c : cases) {
        db().execute("UPDATE path_state SET skipped = ?, pathNote = ? WHERE id = 1",
                     {std::string(c.skipped), std::string(c.note)});
        PathState back = PathState::read(db());
        EXPECT_TRUE(back.skipped.empty()) << c.skipped;
        EXPECT_EQ(back.pathNote, std::nullopt) << c.note;
        // A column that cannot be decoded must not spoil its neighbours, so the id still reads.
        EXPECT_EQ(back.pathId, "path/1");
    }
}

// The single-column reads have to agree with the full read in each state: no row, a full row, text
// that does not decode, and no table. The list with "a" twice is the older form of the stamps and
// gives one id with an empty stamp.
TEST_F(PathStateWriteTest, SingleColumnsReadAsTheRecordDoes) {
    EXPECT_EQ(PathState::readPathId(db()), std::nullopt);
    EXPECT_TRUE(PathState::readBehind(db()).empty());
    EXPECT_TRUE(PathState::readUnverified(db()).empty());
    EXPECT_TRUE(PathState::readOwnChecked(db()).empty());

    const PathState state = fullState();
    writePathState(db(), state, true);
    EXPECT_EQ(PathState::readPathId(db()), state.pathId);
    EXPECT_EQ(PathState::readBehind(db()), state.behind);
    EXPECT_EQ(PathState::readUnverified(db()), state.unverified);
    EXPECT_EQ(PathState::readOwnChecked(db()), state.ownChecked);

    db().execute(
        "UPDATE path_state SET behind = 'x', unverified = '[1]', ownChecked = '[\"a\",\"a\"]' "
        "WHERE id = 1");
    EXPECT_TRUE(PathState::readBehind(db()).empty());
    EXPECT_TRUE(PathState::readUnverified(db()).empty());
    EXPECT_EQ(PathState::readOwnChecked(db()),
              (std::map<std::string, PathState::Stamp>{{"a", {}}}));

    auto bare = Database::openInMemory();
    EXPECT_EQ(PathState::readPathId(bare), std::nullopt);
    EXPECT_TRUE(PathState::readBehind(bare).empty());
}

// The rule needs everything at once: why is partial, the entry is not a claim, both lengths are
// known, the size is below the claim length, and at least 3,600,000 ms have passed since the time
// in unverified. Each false case breaks one of these. With 100 of 200, the answer is still no at
// 3,599,900 ms and turns to yes 100 ms later.
TEST(PathStateHourRule, OnlyAFileShorterThanItsClaimForAnHour) {
    const Instant since = writtenAt("2024-03-01 09:00:00.000");
    struct Case {
        const char* label;
        Milliseconds after;
        std::optional<std::int64_t> size;
        std::optional<std::int64_t> claimLength;
        bool isClaim;
        Skipped::Why why;
        bool expected;
    };
    const Case cases[] = {
        {"an hour, short", Milliseconds(3'600'000), 100, 200, false, Skipped::Why::partial, true},
        {"later, short", Milliseconds(7'200'000), 100, 200, false, Skipped::Why::partial, true},
        {"just under", Milliseconds(3'599'900), 100, 200, false, Skipped::Why::partial, false},
        {"whole", Milliseconds(3'600'000), 200, 200, false, Skipped::Why::partial, false},
        {"no claim length", Milliseconds(3'600'000), 100, std::nullopt, false,
         Skipped::Why::partial, false},
        {"no size", Milliseconds(3'600'000), std::nullopt, 200, false, Skipped::Why::partial,
         false},
        {"a claim", Milliseconds(3'600'000), 100, 200, true, Skipped::Why::partial, false},
        {"wrong", Milliseconds(3'600'000), 100, 200, false, Skipped::Why::wrong, false},
    };
    for (const auto& c : cases) {
        PathState state;
        state.unverified = {{"K/f", since}};
        Skipped item;
        // The id is the key, a slash and the name, so K and f make the K/f that unverified uses.
        item.key = "K";
        item.name = "f";
        item.size = c.size;
        item.claimLength = c.claimLength;
        item.isClaim = c.isClaim;
        item.why = c.why;
        state.skipped = {item};
        EXPECT_EQ(state.unreadableTooLong("K/f", since + c.after), c.expected) << c.label;
        // Neither collection holds K/g, so the answer is false even in the cases where K/f gives
        // true.
        EXPECT_FALSE(state.unreadableTooLong("K/g", since + c.after)) << c.label;
    }

    // Only the first entry with the id counts.
    PathState state;
    state.unverified = {{"f", since}};
    // With no key set, the id is the bare name, here f.
    Skipped whole;
    whole.name = "f";
    whole.size = 200;
    whole.claimLength = 200;
    Skipped shorter = whole;
    shorter.size = 100;
    state.skipped = {whole, shorter};
    // The first match has 200 of 200 and settles the answer, so the shorter entry behind it does
    // not count. In the swapped order 100 of 200 comes first and the answer turns to true.
    EXPECT_FALSE(state.unreadableTooLong("f", since + Milliseconds(3'600'000)));
    state.skipped = {shorter, whole};
    EXPECT_TRUE(state.unreadableTooLong("f", since + Milliseconds(3'600'000)));
}

// forget returns the path id the row held, or nothing when there was none, and on an empty
// database it makes no row.
TEST_F(PathStateWriteTest, ForgetLeavesNoMembershipBehind) {
    EXPECT_EQ(PathState::forget(db()), std::nullopt);
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_state"), 0);
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM log_join"), 0);

    PathState unmarked = fullState();
    // Either of these would keep the row in place, so both are emptied to let it go entirely.
    unmarked.behind.clear();
    unmarked.unverified.clear();
    writePathState(db(), unmarked, true);
    db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-03-01 09:00:00.000')");
    ASSERT_TRUE(PathState::joined(db()));
    EXPECT_EQ(PathState::forget(db()), "path/1");
    EXPECT_FALSE(PathState::joined(db()));
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_state"), 0);
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_index"), 0);
}

// Being behind on its own numbers, or holding own files it could not verify, is this Mac's
// own business, not the path's: leaving keeps those marks for the rejoin, and nothing else.
TEST_F(PathStateWriteTest, ForgetKeepsTheBehindAndUnverifiedMarksAlone) {
    const PathState full = fullState();
    writePathState(db(), full, true);
    db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-03-01 09:00:00.000')");
    EXPECT_EQ(PathState::forget(db()), "path/1");
    EXPECT_FALSE(PathState::joined(db()));
    EXPECT_EQ(PathState::readPathId(db()), std::nullopt);
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM path_index"), 0);

    PathState marks;
    marks.behind = full.behind;
    marks.unverified = full.unverified;
    PathState kept = PathState::read(db());
    // Reset directly and not through withoutMark, which would demand a mark; this comparison holds
    // whether or not the remaining row has one.
    kept.ownCheckedMark.reset();
    EXPECT_EQ(kept, marks);

    // Only one of the two kept: the other stays empty.
    for (const bool behind : {true, false}) {
        PathState one = full;
        if (behind) {
            one.unverified.clear();
        } else {
            one.behind.clear();
        }
        // Goes over the row the previous forget left, so the emptied collection must replace what
        // is stored there, or the older marks would look as if they had been kept.
        writePathState(db(), one, true);
        PathState::forget(db());
        EXPECT_EQ(PathState::readBehind(db()), one.behind) << behind;
        EXPECT_EQ(PathState::readUnverified(db()), one.unverified) << behind;
    }
}

}  // namespace
}  // namespace quib
