/*
 * Checks the guard that compares the database before and after a fold and refuses changes a fold
 * must not make. Each check goes through refusal(), which takes the picture, makes one change,
 * runs the guard and rolls everything back, so the cases of a test start from the same rows. What
 * given() writes is committed and stays for the rest of its test. The snapshot member is what the
 * guard is told the fold carries; tests fill it in to show which changes it excuses.
 */
#include "sync/CompactionGuard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FoldFixture.hpp"
#include "database/Database.hpp"
#include "model/Agent.hpp"
#include "services/AgentService.hpp"
#include "services/RecordBuilders.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace quib {
namespace {

using namespace foldfixture;
using Change = std::function<void(Database&)>;

// The whole text is compared with the guard's reason, so the wording must match exactly: a count
// of 1 gives "1 row: " and 6 gives "6 rows: ", each followed by the notes.
std::string rowsRefusal(std::int64_t count, const std::string& notes) {
    return "a fold would have changed " + std::to_string(count) + " row" + (count == 1 ? "" : "s") +
           ": " + notes;
}
// Unlike the refusal for rows, this one gives neither a count nor the questions concerned.
const std::string questionsRefusal = "a fold would have changed the open questions";

// Acme with the projects Site and Shop, an entry on Site, and this Mac's device row.
class FoldGuard : public ::testing::Test {
protected:
    // The members below are built through this Mac, in the order they are declared, so it must
    // stay first, and each company must come before its projects.
    Mac a{keyA};
    Company acme = a.company("Acme");
    Company beta = a.company("Beta");
    Project site = a.project(acme, "Site");
    Project shop = a.project(acme, "Shop");
    // One hour long and three days before the cut, so it lies wholly in the time a fold covers.
    TimeEntry entry = a.entry(site, instantAt(todayCut() - 3 * dayMs),
                              instantAt(todayCut() - 3 * dayMs + 3'600'000));
    Uuid device = *Uuid::parse(keyA);
    // Empty unless a test fills it, so by default it excuses no change. It is not part of the
    // database, and the rollback in refusal() does not reset it.
    Compaction::Snapshot snapshot;

    // Takes the picture, makes `change` unlogged as a fold would, and checks, all in one
    // write that is rolled back either way; answers the guard's reason, none when it passes.
    std::optional<std::string> refusal(const Change& change) {
        // Thrown when the guard lets the change through. Returning normally would commit the
        // change, so a pass has to leave the write by an exception as well.
        struct Passed {};
        try {
            a.app->write([&] {
                // The picture must be taken before the change and inside the same write, or the
                // guard would have nothing to compare the changed rows with.
                const Compaction::GuardPicture before = Compaction::readGuardPicture(a.db());
                ActionScope::quiet(a.db(), QuietReason::replaying, [&] { change(a.db()); });
                Compaction::checkGuard(a.db(), before, snapshot);
                throw Passed{};
            });
        } catch (const Compaction::GuardFailed& failed) {
            // Only the guard's own exception becomes a reason. Any other, such as a mistake in a
            // case's SQL, goes on to fail the test instead of passing for a refusal.
            return failed.reason();
        } catch (const Passed&) {
        }
        return std::nullopt;
    }

    // Unlogged, committed: how the database stood before the fold.
    void given(const Change& change) {
        a.app->write(
            [&] { ActionScope::quiet(a.db(), QuietReason::replaying, [&] { change(a.db()); }); });
    }

    // The SQL and its values are moved into the returned function, because cases are put in a list
    // first and run later, when the arguments are gone.
    static Change run(std::string sql, std::vector<DatabaseValue> values = {}) {
        return [sql = std::move(sql), values = std::move(values)](Database& db) {
            db.execute(sql, values);
        };
    }
    // The form in which the guard names a row: the table, a space and the id.
    static std::string note(const std::string& table, const Uuid& id) {
        return table + " " + id.text();
    }
};

TEST_F(FoldGuard, NothingChangedPasses) {
    EXPECT_EQ(refusal([](Database&) {}), std::nullopt);
}

TEST_F(FoldGuard, SixChangedRowsAreCountedAndTheFirstFiveNamedInRecordOrder) {
    // The decision is committed beforehand so that the picture already holds it, and the update
    // below counts as a changed row rather than an added one.
    const Uuid decision = Uuid::random();
    given(
        run("INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) "
            "VALUES (?, 'project', ?, 'money', 'both', 'c')",
            {columnValue(decision), columnValue(site.id)}));
    // Two projects, two companies, one device and one decision make six rows. The updates run in
    // another order than the notes, so the order in the reason cannot come from the order of the
    // writes.
    const std::optional<std::string> reason = refusal([&](Database& db) {
        db.execute("UPDATE project SET name = name || '!'");
        db.execute("UPDATE company SET name = name || '!'");
        db.execute("UPDATE device SET name = 'Renamed' WHERE id = ?", {columnValue(device)});
        db.execute("UPDATE decision SET chosen = 'time'");
    });

    std::vector<std::pair<std::string, std::string>> changed = {
        {"project", site.id.text()}, {"project", shop.id.text()}, {"company", acme.id.text()},
        {"company", beta.id.text()}, {"device", device.text()},   {"decision", decision.text()}};
    // Sorted by table and then by id: two companies, the decision, the device, then the projects.
    // The sixth place falls to the project with the greater id, which is counted but not named.
    std::sort(changed.begin(), changed.end());
    std::string notes;
    for (std::size_t i = 0; i < 5; ++i) {
        notes += (i ? ", " : "") + changed[i].first + " " + changed[i].second;
    }
    EXPECT_EQ(reason, rowsRefusal(6, notes));
    EXPECT_NE(notes.find("decision"), std::string::npos);
    EXPECT_EQ(notes.find("project " + std::max(site.id, shop.id).text()), std::string::npos);
}

TEST_F(FoldGuard, OneChangedRowIsNamedAlone) {
    const Uuid added = Uuid::random();
    struct Case {
        std::string what;
        Change change;
        std::string note;
    };
    // A changed, a removed and an added row each count once. The added company copies its colour,
    // currency and times from Acme, so the first value bound is the new id and the second is
    // Acme's.
    const std::vector<Case> cases = {
        {"a changed value",
         run("UPDATE company SET colorHex = '#000000' WHERE id = ?", {columnValue(beta.id)}),
         note("company", beta.id)},
        {"a value of another type",
         run("UPDATE time_entry SET note = 'x' WHERE id = ?", {columnValue(entry.id)}),
         note("time_entry", entry.id)},
        {"a row gone", run("DELETE FROM project WHERE id = ?", {columnValue(shop.id)}),
         note("project", shop.id)},
        {"a row added",
         run("INSERT INTO company(id, name, colorHex, currencyCode, sortOrder, createdAt, "
             "updatedAt) "
             "SELECT ?, 'New', colorHex, currencyCode, 9, createdAt, updatedAt FROM company WHERE "
             "id = ?",
             {columnValue(added), columnValue(acme.id)}),
         note("company", added)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.change), rowsRefusal(1, c.note)) << c.what;
    }
}

TEST_F(FoldGuard, OnlyTheSnapshotsFrozenEntriesMayChangeCopiesFrozen) {
    struct Case {
        std::vector<Uuid> frozen;
        std::string sql;
        bool passes;
    };
    // The excuse covers one column of the listed entries, not the whole row. The same update is
    // refused when the entry is not listed, and a listed entry is refused once its note changes
    // too.
    const std::vector<Case> cases = {
        {{entry.id}, "UPDATE time_entry SET copiesFrozen = 1 WHERE id = ?", true},
        {{}, "UPDATE time_entry SET copiesFrozen = 1 WHERE id = ?", false},
        {{entry.id}, "UPDATE time_entry SET copiesFrozen = 1, note = 'n' WHERE id = ?", false},
    };
    for (const Case& c : cases) {
        // Set afresh for each case, since the list of the case before would otherwise still apply.
        snapshot.frozen = c.frozen;
        EXPECT_EQ(
            refusal(run(c.sql, {columnValue(entry.id)})),
            c.passes ? std::nullopt : std::optional(rowsRefusal(1, note("time_entry", entry.id))))
            << c.sql << " frozen " << c.frozen.size();
    }
}

TEST_F(FoldGuard, LinkCopiesNeverCount) {
    const RepositoryIdentity repository{"code/acme/app", "app"};
    // The link to Shop is made before the agent's entry is inserted, and the entry then gets a
    // copy marked linkCopy. If none were made, the at(0) below would throw.
    a.app->write([&] {
        Project agentProject = AgentService::project(a.db(), Agent::claude(), repository, a.now());
        AgentService::link(a.db(), repository, shop.id, a.now());
        TimeEntry agentEntry = testing::newEntry(agentProject, instantAt(todayCut() - 2 * dayMs),
                                                 instantAt(todayCut() - 2 * dayMs + 60'000),
                                                 std::nullopt, std::nullopt, "s");
        agentEntry.agent = "claude";
        ActionScope::scope(a.db(), ActionKind::entryCreate,
                           [&] { insertRecord(a.db(), agentEntry); });
    });
    const Uuid copy = a.db().query("SELECT id FROM time_entry WHERE linkCopy = 1").at(0).uuid("id");
    // Reading the columns from the table lets the new row repeat the copy in full, its linkCopy
    // mark included, whatever columns the table has.
    const std::vector<std::string> columns = a.db().columnNames("time_entry");
    std::string list, picked;
    for (const std::string& column : columns) {
        list += (list.empty() ? "" : ", ") + quoteIdentifier(column);
        // Only the id is replaced by a bound value. For the columns id and note, the insert lists
        // id, note and the select picks ?, note.
        picked += (picked.empty() ? "" : ", ") +
                  (column == "id" ? std::string("?") : quoteIdentifier(column));
    }
    const Uuid newCopy = Uuid::random();
    const Change addCopy = run(
        "INSERT INTO time_entry(" + list + ") SELECT " + picked + " FROM time_entry WHERE id = ?",
        {columnValue(newCopy), columnValue(copy)});

    // A copy removed, a copy added and a copy changed are tried in turn, and none of them is
    // counted.
    EXPECT_EQ(refusal(run("DELETE FROM time_entry WHERE id = ?", {columnValue(copy)})),
              std::nullopt);
    EXPECT_EQ(refusal(addCopy), std::nullopt);
    EXPECT_EQ(
        refusal(run("UPDATE time_entry SET startedAt = endedAt WHERE id = ?", {columnValue(copy)})),
        std::nullopt);
    // The same change on an ordinary entry counts.
    EXPECT_EQ(refusal(run("UPDATE time_entry SET startedAt = endedAt WHERE id = ?",
                          {columnValue(entry.id)})),
              rowsRefusal(1, note("time_entry", entry.id)));
}

TEST_F(FoldGuard, AToDoTheFoldBringsInPassesOnlyWhenTheSnapshotCarriesIt) {
    const PlanItem todo = testing::newTodo(site, "Design", "2025-01-01");
    const Change addToDo = [&](Database& db) { insertRecord(db, todo); };
    // The table and the target are all the guard needs to match an added to-do with the snapshot,
    // so the other fields stay at their defaults.
    ActionSync::Wire carried;
    carried.table = "plan_item";
    carried.target = todo.id;

    EXPECT_EQ(refusal(addToDo), rowsRefusal(1, note("plan_item", todo.id)));
    snapshot.actions = {carried};
    EXPECT_EQ(refusal(addToDo), std::nullopt);
    // Carried or not, a to-do that was there must stay.
    given(addToDo);
    // The snapshot still lists the to-do at this point, so being carried excuses its arrival but
    // not its removal.
    EXPECT_EQ(refusal(run("DELETE FROM plan_item WHERE id = ?", {columnValue(todo.id)})),
              rowsRefusal(1, note("plan_item", todo.id)));
}

TEST_F(FoldGuard, OnlyQuestionsOtherThanArchivedAndOverlapCountAndOnlyWhenNoRowChanged) {
    const Uuid money = Uuid::random();
    // Gives a change that opens one question on Site; nothing is written until that change is run.
    auto question = [&](const Uuid& id, const std::string& kind) {
        return run(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional) "
            "VALUES (?, ?, 'project', ?, 'u', '[]', 0)",
            {columnValue(id), kind, columnValue(site.id)});
    };
    given(question(money, "money"));

    struct Case {
        std::string what;
        Change change;
        std::optional<std::string> reason;
    };
    // The guard compares the open questions that are neither archived nor overlap, by their kind
    // but not by their sides. Turning the money question into an archived one therefore takes it
    // out of what is compared, just as closing it does, and both are refused. In the last case a
    // row changes as well, and the reason then names only the row.
    const std::vector<Case> cases = {
        {"an archived question opens", question(Uuid::random(), "archived"), std::nullopt},
        {"an overlap question opens", question(Uuid::random(), "overlap"), std::nullopt},
        {"the money question becomes archived",
         run("UPDATE log_confusion SET kind = 'archived' WHERE id = ?", {columnValue(money)}),
         questionsRefusal},
        {"a time question opens", question(Uuid::random(), "time"), questionsRefusal},
        {"the money question closes",
         run("UPDATE log_confusion SET closedBy = 'x:1' WHERE id = ?", {columnValue(money)}),
         questionsRefusal},
        {"the money question changes its kind",
         run("UPDATE log_confusion SET kind = 'move' WHERE id = ?", {columnValue(money)}),
         questionsRefusal},
        {"its sides change", run("UPDATE log_confusion SET sides = '[{}]'"), std::nullopt},
        {"a question opens and a row changes",
         [&](Database& db) {
             // The helper returns a change, so it is run here at once with the database, within
             // the same write as the update that follows.
             question(Uuid::random(), "time")(db);
             db.execute("UPDATE project SET name = 'Other' WHERE id = ?", {columnValue(site.id)});
         },
         rowsRefusal(1, note("project", site.id))},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.change), c.reason) << c.what;
}

}  // namespace
}  // namespace quib
