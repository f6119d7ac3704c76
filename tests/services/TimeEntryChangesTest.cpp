/*
 * Exercises duplicating, splitting, deleting and overlap search on time entries, and what deleting
 * or editing does to entries copied through a repository link. A typical test seeds rows, calls
 * the service, then reloads the rows and compares them with what was returned or expected. Where
 * the action log matters, mark() is taken after the seeding and actionsSince() reads from there,
 * so the setup's own actions stay out of the list. Refusals are caught with errorOf and compared
 * by sentence or by error case.
 */
#include <gtest/gtest.h>

#include "EntryServiceFixture.hpp"
#include "database/RepositoryLink.hpp"
#include "model/AgentStretch.hpp"
#include "model/Heartbeat.hpp"
#include "services/TimeEntryService.hpp"

namespace quib {
namespace {

using testing::at;
using TimeEntryError = TimeEntryService::TimeEntryError;
using Case = TimeEntryError::Case;

class TimeEntryChangesTest : public testing::EntryServiceTest {
protected:
    // Sorted by start, so index 0 is the earliest piece when one source was copied in several
    // pieces.
    std::vector<TimeEntry> linkCopies() {
        return fetchRecords<TimeEntry>(db(), "linkCopy = 1", {}, "startedAt");
    }
};

TEST_F(TimeEntryChangesTest, DuplicatePlacesACopyRightAfterTheEntry) {
    PlanItem todo = seedTodo(project);
    TimeEntry entry =
        seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"), todo.id);
    // seedEntry was given no note, device key or zone, so they are set on the record and written
    // separately. Without them the comparisons below would only compare empty fields.
    entry.note = "call";
    entry.deviceKey = "laptop";
    entry.startZone = "Europe/Berlin";
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryEdit, [&] { updateRecord(db(), entry); });
    });
    const std::int64_t before = mark();
    // The copy keeps the length and starts at the source's end: 09:00 to 10:00 becomes 10:00 to
    // 11:00.
    TimeEntry copy = service.duplicate(entry.id, now);
    EXPECT_NE(copy.id, entry.id);
    EXPECT_EQ(copy.startedAt, at("2025-03-10 10:00:00.000"));
    EXPECT_EQ(copy.endedAt, at("2025-03-10 11:00:00.000"));
    EXPECT_EQ(copy.planItemId, todo.id);
    EXPECT_EQ(copy.note, entry.note);
    EXPECT_EQ(copy.deviceKey, entry.deviceKey);
    EXPECT_EQ(copy.startZone, entry.startZone);
    EXPECT_EQ(copy.createdAt, now);
    // Comparing whole records shows that the returned copy is what was stored, including fields
    // not checked one by one above.
    EXPECT_EQ(load<TimeEntry>(copy.id), copy);
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"entry.duplicate time_entry insert"});
}

TEST_F(TimeEntryChangesTest, DuplicateRefusals) {
    // An empty end seeds a running entry.
    struct Row {
        std::string start;
        std::optional<std::string> end;
        std::string sentence;
    };
    // The first copy would run from 11:30 to 12:30, past now. The second source has no length. The
    // third lasts 0.1 s, and its copy would run from 0.3 s to 0.4 s within one second, which
    // counts as no time. The last has no end for a copy to start from.
    const std::vector<Row> rows{
        {"2025-03-10 10:30:00.000", "2025-03-10 11:30:00.000", "The copy would end in the future."},
        {"2025-03-10 09:00:00.000", "2025-03-10 09:00:00.000",
         "That entry tracked no time, so there is nothing to copy."},
        {"2025-03-10 09:00:00.200", "2025-03-10 09:00:00.300",
         "That entry tracked no time, so there is nothing to copy."},
        {"2025-03-10 11:00:00.000", std::nullopt, "Stop this entry's timer first."},
    };
    for (const Row& row : rows) {
        TimeEntry entry = seedEntry(project, at(row.start),
                                    row.end ? std::optional<Instant>(at(*row.end)) : std::nullopt);
        // Taken after the row's entry is seeded, so the empty list below means that the refused
        // call itself recorded nothing.
        const std::int64_t before = mark();
        auto error = errorOf([&] { service.duplicate(entry.id, now); });
        ASSERT_TRUE(error) << row.sentence;
        EXPECT_EQ(std::string(error->what()), row.sentence);
        EXPECT_TRUE(actionsSince(before).empty());
    }
    // Half a second that ends 0.7 s into a second: the copy reaches the next one.
    TimeEntry half =
        seedEntry(project, at("2025-03-10 08:00:00.200"), at("2025-03-10 08:00:00.700"));
    // The source lies within one second, from 0.2 s to 0.7 s, yet it is accepted because its copy
    // runs from 0.7 s to 1.2 s and crosses a second mark. So it is the copy's place that decides,
    // not the source's.
    EXPECT_EQ(service.duplicate(half.id, now).endedAt, at("2025-03-10 08:00:01.200"));
    EXPECT_EQ(errorOf([&] { service.duplicate(Uuid::random(), now); }),
              TimeEntryError(Case::notFound));
}

TEST_F(TimeEntryChangesTest, DuplicateMovesTheStretchesWithTheCopy) {
    TimeEntry entry = seedEntry(project, at("2025-03-10 09:00:00.000"),
                                at("2025-03-10 10:00:00.000"), std::nullopt, "session");
    // assign changes the entry in memory; the write below puts the stretches in the database,
    // where duplicate can read them.
    AgentStretch::assign(entry, {{AgentStretch::Kind::waiting, at("2025-03-10 09:30:00.000"),
                                  at("2025-03-10 09:40:00.000")}});
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryEdit, [&] { updateRecord(db(), entry); });
    });
    TimeEntry copy = service.duplicate(entry.id, now);
    // The stretch keeps its offset into the entry. It began 30 minutes after 09:00, so in the
    // copy, which starts at 10:00, it runs from 10:30 to 10:40.
    EXPECT_EQ(AgentStretch::of(copy), (std::vector<AgentStretch>{{AgentStretch::Kind::waiting,
                                                                  at("2025-03-10 10:30:00.000"),
                                                                  at("2025-03-10 10:40:00.000")}}));
}

TEST_F(TimeEntryChangesTest, SplitInTheMiddleOrAtAnInstant) {
    TimeEntry three =
        seedEntry(project, at("2025-03-10 09:00:00.400"), at("2025-03-10 09:00:03.100"));
    const std::int64_t before = mark();
    // Without an instant the service picks the point itself. The entry lasts 2.7 s, and the cut
    // falls a whole second after the start, 00.400 + 1 s = 01.400, rather than at the exact
    // middle, 01.750.
    auto [first, second] = service.split(three.id, std::nullopt, now);
    // The first piece is the old row cut short, so it keeps id and creation time. The second is a
    // new row created now.
    EXPECT_EQ(first.id, three.id);
    EXPECT_EQ(first.createdAt, three.createdAt);
    EXPECT_EQ(first.endedAt, at("2025-03-10 09:00:01.400"));
    EXPECT_EQ(second.startedAt, at("2025-03-10 09:00:01.400"));
    EXPECT_EQ(second.endedAt, at("2025-03-10 09:00:03.100"));
    EXPECT_NE(second.id, three.id);
    EXPECT_EQ(second.createdAt, now);
    EXPECT_EQ(load<TimeEntry>(first.id), first);
    EXPECT_EQ(load<TimeEntry>(second.id), second);
    const auto actions = actionsSince(before);
    // The shortened row is written before the new one, and both actions share one group, so the
    // log holds the split as a single step.
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"entry.split time_entry update",
                                                        "entry.split time_entry insert"}));
    EXPECT_EQ(groups(actions).size(), 1u);

    // 1.9 s cannot give both pieces a whole second.
    TimeEntry one =
        seedEntry(project, at("2025-03-10 09:10:00.000"), at("2025-03-10 09:10:01.900"));
    auto tooShort = errorOf([&] { service.split(one.id, std::nullopt, now); });
    ASSERT_TRUE(tooShort);
    EXPECT_EQ(std::string(tooShort->what()), "That entry is too short to split.");

    TimeEntry hour =
        seedEntry(project, at("2025-03-10 10:00:00.500"), at("2025-03-10 11:00:00.000"));
    // The first instant still lies in the start's own second, the next is the end itself, and the
    // last comes before the entry.
    for (const char* outside :
         {"2025-03-10 10:00:00.900", "2025-03-10 11:00:00.000", "2025-03-10 09:00:00.000"}) {
        auto error = errorOf([&] { service.split(hour.id, at(outside), now); });
        ASSERT_TRUE(error) << outside;
        EXPECT_EQ(std::string(error->what()),
                  "The split must fall inside the entry, at least a second from each end.");
    }
    // Only half a second after the start, yet accepted: the distance is counted between whole
    // seconds, here from second 0 to second 1. By the same count the cut at 10:59:59.999 below is
    // allowed, although its second piece lasts 1 ms.
    auto [early, late] = service.split(hour.id, at("2025-03-10 10:00:01.000"), now);
    EXPECT_EQ(early.endedAt, at("2025-03-10 10:00:01.000"));
    EXPECT_EQ(late.startedAt, at("2025-03-10 10:00:01.000"));
    // The last whole second before the end's is still inside.
    auto [a, b] = service.split(late.id, at("2025-03-10 10:59:59.999"), now);
    EXPECT_EQ(a.endedAt, at("2025-03-10 10:59:59.999"));
    EXPECT_EQ(b.endedAt, at("2025-03-10 11:00:00.000"));

    // A running entry has no end to split against, so it is refused before any point is chosen for
    // it.
    TimeEntry running = seedEntry(project, at("2025-03-10 11:30:00.000"), std::nullopt);
    EXPECT_EQ(errorOf([&] { service.split(running.id, std::nullopt, now); }),
              TimeEntryError(Case::entryRunning));
}

TEST_F(TimeEntryChangesTest, DeleteGoesOnPastMissingIdsAndTakesTheHeartbeat) {
    TimeEntry running = seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt);
    TimeEntry done =
        seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    app->write([&] { insertRecord(db(), Heartbeat{running.id, now}); });
    const std::int64_t before = mark();
    // The unknown id stands between two real ones, so a delete that gave up at it would leave the
    // finished entry behind.
    service.remove({running.id, Uuid::random(), done.id});
    EXPECT_FALSE(load<TimeEntry>(running.id));
    EXPECT_FALSE(load<TimeEntry>(done.id));
    EXPECT_EQ(count("heartbeat"), 0);
    const auto actions = actionsSince(before);
    // One action for each entry that existed. Neither the unknown id nor the removed heartbeat
    // appears in the log.
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"entry.delete time_entry delete",
                                                        "entry.delete time_entry delete"}));
    EXPECT_EQ(groups(actions).size(), 1u);
}

TEST_F(TimeEntryChangesTest, DeletingOnePieceOfALinkCopySkipsTheWholeSource) {
    Company agents = seedCompany("Claude", "USD", std::string("claude"));
    Project repo = seedProject(agents, "quib");
    // The link below is built from this same repository value, which is how it matches the
    // project. The value therefore has to be stored before the source entry is seeded.
    repo.repository = "github.com/acme/quib";
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectEdit, [&] { updateRecord(db(), repo); });
    });
    RepositoryLink link(*repo.repository, "quib", project.id, false, now, now);
    app->write([&] {
        ActionScope::scope(db(), ActionKind::linkCreate, [&] { insertRecord(db(), link); });
    });
    // The user's own entry must be there before the source, because it cuts a hole in the copy.
    // The source from 09:45 to 11:00 minus 10:00 to 10:30 gives two pieces, 09:45 to 10:00 and
    // 10:30 to 11:00.
    seedEntry(project, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:30:00.000"));
    TimeEntry source = seedEntry(repo, at("2025-03-10 09:45:00.000"), at("2025-03-10 11:00:00.000"),
                                 std::nullopt, "session");
    // No further call is needed: the copies exist once the source entry is stored.
    std::vector<TimeEntry> copies = linkCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].endedAt, at("2025-03-10 10:00:00.000"));
    EXPECT_EQ(copies[1].startedAt, at("2025-03-10 10:30:00.000"));

    const std::int64_t before = mark();
    // Only the first piece is named, but both go. The skip is kept per source and project, so one
    // row stands for the two pieces.
    service.remove(copies[0].id);
    EXPECT_TRUE(linkCopies().empty());
    EXPECT_EQ(count("link_copy_skip"), 1);
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM link_copy_skip WHERE sourceId = ? AND "
                                 "projectId = ?",
                                 {columnValue(source.id), columnValue(project.id)}),
              1);
    // The skip is recorded first, then the two pieces go as entry.skipped, not as the entry.delete
    // of an ordinary removal.
    EXPECT_EQ(kinds(actionsSince(before)),
              (std::vector<std::string>{"skip.create link_copy_skip insert",
                                        "entry.skipped time_entry delete",
                                        "entry.skipped time_entry delete"}));
}

TEST_F(TimeEntryChangesTest, EditingALinkCopyAdoptsItFirst) {
    Company agents = seedCompany("Claude", "USD", std::string("claude"));
    Project repo = seedProject(agents, "quib");
    repo.repository = "github.com/acme/quib";
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectEdit, [&] { updateRecord(db(), repo); });
    });
    RepositoryLink link(*repo.repository, "quib", project.id, false, now, now);
    app->write([&] {
        ActionScope::scope(db(), ActionKind::linkCreate, [&] { insertRecord(db(), link); });
    });
    // Nothing of the user's overlaps this source, so it yields a single copy.
    seedEntry(repo, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"), std::nullopt,
              "session");
    ASSERT_EQ(linkCopies().size(), 1u);
    TimeEntry copy = linkCopies()[0];

    // A failing edit leaves the link copy as it was.
    EntryEdit bad{copy.id, copy.projectId, std::nullopt, copy.startedAt,
                  at("2025-03-10 13:00:00.000")};
    // 13:00 lies after now, so the edit is refused. The reloaded row must equal the old copy in
    // full, link flag included, which shows that no half-done adoption stays behind.
    EXPECT_EQ(errorOf([&] { service.update(bad, now, utc); }), TimeEntryError(Case::futureEnd));
    EXPECT_EQ(load<TimeEntry>(copy.id), copy);

    EntryEdit edit{copy.id, copy.projectId, std::nullopt, copy.startedAt, copy.endedAt, "mine"};
    const std::int64_t before = mark();
    service.update(edit, now, utc);
    TimeEntry adopted = *load<TimeEntry>(copy.id);
    EXPECT_FALSE(adopted.linkCopy);
    EXPECT_EQ(adopted.note, std::optional<std::string>("mine"));
    // Adoption is logged as an insert, although the row was already there under the same id. The
    // user's change follows as an update, both under entry.edit.
    EXPECT_EQ(kinds(actionsSince(before)), (std::vector<std::string>{
                                               "entry.edit time_entry insert",
                                               "entry.edit time_entry update",
                                           }));
}

TEST_F(TimeEntryChangesTest, OverlapsListOnlyTheSameTargetSharingASecondOrMore) {
    PlanItem todo = seedTodo(project, "Design");
    TimeEntry a = seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"));
    seedEntry(project, at("2025-03-10 10:00:00.000"), at("2025-03-10 10:10:00.000"));  // touches
    seedEntry(project, at("2025-03-10 08:00:00.000"), at("2025-03-10 08:30:00.500"));  // < 1 s
    TimeEntry onTodo =
        seedEntry(project, at("2025-03-10 09:30:00.000"), at("2025-03-10 09:45:00.000"), todo.id);
    // Starts after the first two windows end at 10:00, so it can appear only in the search near
    // now.
    TimeEntry running = seedEntry(project, at("2025-03-10 11:50:00.000"), std::nullopt);

    // Of the entries before 10:00, only the first shares enough time with this window on the
    // project itself. The one ending at 08:30:00.500 shares half a second, the one starting at
    // 10:00 only touches, and the to-do's entry belongs to another target.
    EntryOverlaps found =
        service.overlaps(std::nullopt, project.id, std::nullopt, at("2025-03-10 08:30:00.000"),
                         at("2025-03-10 10:00:00.000"), now);
    ASSERT_EQ(found.entries.size(), 1u);
    EXPECT_EQ(found.entries[0].entryId, a.id);
    EXPECT_EQ(found.entries[0].shared,
              (InstantRange{at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000")}));
    EXPECT_EQ(found.companyName, "Acme");
    EXPECT_EQ(found.projectName, "Site");
    EXPECT_FALSE(found.planItemTitle);

    // With a to-do given, entries on the project itself drop out, even the one that fills the
    // whole window.
    EntryOverlaps onTheTodo =
        service.overlaps(std::nullopt, project.id, todo.id, at("2025-03-10 09:00:00.000"),
                         at("2025-03-10 10:00:00.000"), now);
    ASSERT_EQ(onTheTodo.entries.size(), 1u);
    EXPECT_EQ(onTheTodo.entries[0].entryId, onTodo.id);
    EXPECT_EQ(onTheTodo.planItemTitle, std::optional<std::string>("Design"));

    // A running entry reaches until now.
    EntryOverlaps untilNow = service.overlaps(std::nullopt, project.id, std::nullopt,
                                              at("2025-03-10 11:55:00.000"), std::nullopt, now);
    // The window has no end either, so both sides reach until now and the shared range runs from
    // 11:55 to now.
    ASSERT_EQ(untilNow.entries.size(), 1u);
    EXPECT_EQ(untilNow.entries[0].entryId, running.id);
    EXPECT_EQ(untilNow.entries[0].shared.upper, now);
    // The first argument leaves out the entry being edited. Otherwise it would overlap itself from
    // 09:00 to 09:59.
    EXPECT_TRUE(service
                    .overlaps(a.id, project.id, std::nullopt, at("2025-03-10 09:00:00.000"),
                              at("2025-03-10 09:59:00.000"), now)
                    .isEmpty());
    // An unknown project gives an empty result, not an error.
    EXPECT_TRUE(service
                    .overlaps(std::nullopt, Uuid::random(), std::nullopt,
                              at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"), now)
                    .isEmpty());
}

}  // namespace
}  // namespace quib
