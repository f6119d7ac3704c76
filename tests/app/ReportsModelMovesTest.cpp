// Carrying an entry of the reports window to another project or to-do: the checks before
// the one write, the notice with its undo, and the names of places.
#include <gtest/gtest.h>

#include "app/ReportsModelFixture.hpp"
#include "reports/Report.hpp"

namespace quib::testing {
namespace {

// Adds places at each distance from Site: a to-do on it, a sibling project with a to-do of its
// own, and a project of another company. Moves are made through the model and checked in three
// places: the move returned, the notice and error the model holds, and the row and recorded
// actions in the database.
class ReportsModelMovesTest : public ReportsModelTest {
protected:
    Project website;
    PlanItem design;
    PlanItem copy;
    Company beta;
    Project mobile;

    // Site and acme come from the base, so its part runs first. The project held in mobile is
    // stored as App, the name the texts show.
    void SetUp() override {
        ReportsModelTest::SetUp();
        website = seedProject(acme, "Website");
        design = seedTodo(website, "Design");
        copy = seedTodo(site, "Copy");
        beta = seedCompany("Beta");
        mobile = seedProject(beta, "App");
    }

    // Changes the stored row alone. A Project or Company object the test already holds keeps its
    // old flag, so a test that needs the new state loads it again. The table name is joined into
    // the statement because a parameter can stand for a value but not for a name.
    void archive(const std::string& table, const Uuid& id) {
        app->write([&] {
            db().execute("UPDATE " + table + " SET isArchived = 1 WHERE id = ?", {columnValue(id)});
        });
    }
    EntryPlace placeOf(const Uuid& id) { return EntryPlace(storedEntry(id)); }
};

TEST_F(ReportsModelMovesTest, AMoveWritesThePlaceOnlyAndKeepsTheNotice) {
    // The raw length is 3899.5 seconds. With each end cut to its whole second it is 10:05:00 less
    // 09:00:00, or 3900, which the title shows as 1h 05m.
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.700", "2025-03-12 10:05:00.200");
    make(ReportPeriod::today());
    // An old error and an open offer are planted first, since a successful move has to clear both.
    model->setLastError("earlier");
    AgentCopyOffer offer;
    offer.projectName = "Website";
    model->setAgentCopyOffer(offer);
    // Taken after the seeding, so that the actions read later are those of the move alone. The
    // announcements are cleared for the same reason.
    const std::int64_t before = mark();
    told.clear();

    const std::optional<EntryMove> move =
        model->moveEntry(entry.id, AgentCopyTarget::todo(website.id, design.id), clock);
    ASSERT_TRUE(move);
    EXPECT_EQ(model->agentCopyOffer(), std::nullopt) << "the offer spoke of time now moved";
    EXPECT_EQ(move->seconds, 3900) << "both ends taken down to the second first";
    EXPECT_EQ(move->title(), "Moved 1h 05m to Website \u00B7 Design");
    EXPECT_EQ(move->from, EntryPlace(site.id));
    EXPECT_EQ(move->to, EntryPlace(website.id, design.id));
    EXPECT_EQ(model->entryMoveNotice(), move);
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_EQ(model->savedEntryId(), entry.id);
    EXPECT_EQ(toldOf(ReportsModel::Property::entryMoveNotice), 1u);

    const TimeEntry stored = storedEntry(entry.id);
    EXPECT_EQ(EntryPlace(stored), move->to);
    // The stored ends keep their fractions: cutting to whole seconds serves the length in the
    // notice and must not reach the row.
    EXPECT_EQ(stored.startedAt, entry.startedAt);
    EXPECT_EQ(stored.endedAt, entry.endedAt);
    const std::vector<RecordedAction> actions = actionsSince(before);
    ASSERT_FALSE(actions.empty());
    for (const RecordedAction& action : actions) EXPECT_EQ(action.kind, "entry.edit");
    // However many actions the move records, they share one group, so they belong to a single
    // step.
    EXPECT_EQ(groups(actions).size(), 1u) << "one write";
}

TEST_F(ReportsModelMovesTest, OntoItsOwnPlaceNothingIsWrittenOrSaid) {
    const TimeEntry entry =
        finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000", copy.id);
    make(ReportPeriod::today());
    model->setLastError("earlier");
    const std::int64_t before = mark();
    // Dropping an entry where it already lies gives no move, like a refusal, but the older error
    // stays. A caller can't tell from the empty result alone that something went wrong.
    EXPECT_EQ(model->moveEntry(entry.id, AgentCopyTarget::todo(site.id, copy.id), clock),
              std::nullopt);
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_EQ(model->lastError(), "earlier");
    EXPECT_EQ(model->entryMoveNotice(), std::nullopt);
}

TEST_F(ReportsModelMovesTest, OffAToDoWithinAnArchivedProjectIsAMoveWithoutTheArchivedCheck) {
    const TimeEntry entry =
        finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000", copy.id);
    // Archived before the model is made, so the model knows the project as archived from the
    // start. The move is still allowed because the entry stays in that project and just loses its
    // to-do.
    archive("project", site.id);
    make(ReportPeriod::today());
    const std::optional<EntryMove> move =
        model->moveEntry(entry.id, AgentCopyTarget::project(site.id), clock);
    ASSERT_TRUE(move);
    EXPECT_EQ(placeOf(entry.id), EntryPlace(site.id));
    // The project is left out of the text because it hasn't changed.
    EXPECT_EQ(move->place, "No To-do");
    EXPECT_EQ(model->lastError(), std::nullopt);
}

TEST_F(ReportsModelMovesTest, RefusedMovesSayWhyAndWriteNothing) {
    // Still running, under the key of some other device. Moving it here would change a timer that
    // another Mac is counting.
    const TimeEntry elsewhere =
        seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt, std::nullopt, std::nullopt,
                  "6F1C2B7A-0000-4000-8000-000000000001");
    // The third argument makes this an agent's company, which is what turns the session entry
    // below into an agent's own record.
    Company claude = seedCompany("Claude", "USD", "claude");
    Project repo = seedProject(claude, "quib");
    const TimeEntry agent = seedEntry(repo, at("2025-03-12 08:00:00.000"),
                                      at("2025-03-12 08:30:00.000"), std::nullopt, "session");
    const TimeEntry plain = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 09:30:00.000");
    Project shut = seedProject(acme, "Shut");
    archive("project", shut.id);
    // The project itself stays unarchived. The refusal has to come from its company.
    Company closed = seedCompany("Closed");
    Project open = seedProject(closed, "Open");
    archive("company", closed.id);
    make(ReportPeriod::today());

    // Loaded after archiving, because the objects from the seeding don't carry the flag and would
    // give no refusal text to compare with.
    Project shutRead = *load<Project>(shut.id);
    Project openRead = *load<Project>(open.id);
    Company closedRead = *load<Company>(closed.id);
    struct Case {
        const char* name;
        Uuid entry;
        AgentCopyTarget target;
        std::string text;
    };
    // Each case stops at a different check. The archived ones take their expected text from the
    // same function the model may use, so the names in those texts are checked separately after
    // the loop.
    const std::vector<Case> cases{
        {"another Mac's timer", elsewhere.id, AgentCopyTarget::project(mobile.id),
         "Running on another Mac. Stop it there first."},
        {"an agent's record", agent.id, AgentCopyTarget::project(mobile.id),
         "That entry is an agent's own record and stays under its company. Copy it instead "
         "(quib-cli agent copy)."},
        {"an archived project", plain.id, AgentCopyTarget::project(shut.id),
         *shutRead.archivedRefusal(nullptr)},
        {"a project of an archived company", plain.id, AgentCopyTarget::project(open.id),
         *openRead.archivedRefusal(&closedRead)},
        {"a gone entry", Uuid::random(), AgentCopyTarget::project(mobile.id),
         "That entry no longer exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = mark();
        // Cleared for each case, so a text left by the one before can't pass for this one's.
        model->setLastError(std::nullopt);
        EXPECT_EQ(model->moveEntry(c.entry, c.target, clock), std::nullopt);
        EXPECT_EQ(model->lastError(), c.text);
        EXPECT_TRUE(actionsSince(before).empty());
        EXPECT_EQ(model->entryMoveNotice(), std::nullopt);
    }
    EXPECT_NE(shutRead.archivedRefusal(nullptr)->find("Shut"), std::string::npos);
    EXPECT_NE(openRead.archivedRefusal(&closedRead)->find("Closed"), std::string::npos);
}

TEST_F(ReportsModelMovesTest, ARunningEntryStaysRunningAndCountsUpToNow) {
    const TimeEntry running = seedEntry(site, at("2025-03-12 10:00:00.900"), std::nullopt);
    make(ReportPeriod::today());
    // The time is handed in and differs from the fixture's 11:00. 10:00:00.900 to 10:30:00.100 is
    // 1799.2 seconds raw, but 1800 once both ends are cut to the second.
    const std::optional<EntryMove> move = model->moveEntry(
        running.id, AgentCopyTarget::project(mobile.id), at("2025-03-12 10:30:00.100"));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->seconds, 1800);
    // The company is named because the project belongs to another one than Acme.
    EXPECT_EQ(move->place, "Beta / App \u00B7 No To-do");
    const TimeEntry stored = storedEntry(running.id);
    // Counting up to now is for the notice. Storing that end would stop the timer.
    EXPECT_EQ(stored.endedAt, std::nullopt);
    EXPECT_EQ(stored.projectId, mobile.id);
}

TEST_F(ReportsModelMovesTest, UndoMovesTheEntryBackUnlessItHasMovedSince) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make(ReportPeriod::today());
    const std::optional<EntryMove> move =
        model->moveEntry(entry.id, AgentCopyTarget::todo(website.id, design.id), clock);
    ASSERT_TRUE(move);

    // The way back is a move of its own, with a new id and the two places swapped. Its text starts
    // from Website, so Site is named along with the missing to-do.
    const std::optional<EntryMove> back = model->undoEntryMove(*move, clock);
    ASSERT_TRUE(back);
    EXPECT_NE(back->id, move->id);
    EXPECT_EQ(back->from, move->to);
    EXPECT_EQ(back->to, move->from);
    EXPECT_EQ(back->seconds, 3600);
    EXPECT_EQ(back->place, "Site \u00B7 No To-do");
    EXPECT_EQ(model->entryMoveNotice(), std::nullopt) << "the move back is no notice";
    EXPECT_EQ(placeOf(entry.id), EntryPlace(site.id));

    // Moved again since from the entry sheet: the undo leaves it, and its notice goes all
    // the same.
    const std::optional<EntryMove> again =
        model->moveEntry(entry.id, AgentCopyTarget::project(mobile.id), clock);
    ASSERT_TRUE(again);
    // Puts the entry under Website, while the notice still says App. The undo compares the entry's
    // present place with the one its move led to, finds them different and refuses, so the later
    // edit isn't overwritten.
    ASSERT_TRUE(model->updateEntry(entry.id, website.id, std::nullopt, entry.startedAt,
                                   entry.endedAt, entry.note, false, std::nullopt, std::nullopt,
                                   clock));
    // An ordinary save doesn't take the notice away; the refused undo below does.
    EXPECT_EQ(model->entryMoveNotice(), again);
    EXPECT_EQ(model->undoEntryMove(*again, clock), std::nullopt);
    EXPECT_EQ(model->lastError(), "That entry has moved since, so it was left where it is.");
    EXPECT_EQ(model->entryMoveNotice(), std::nullopt);
    EXPECT_EQ(placeOf(entry.id), EntryPlace(website.id));
}

TEST_F(ReportsModelMovesTest, UndoIntoAProjectArchivedMeanwhileIsRefused) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make(ReportPeriod::today());
    const std::optional<EntryMove> move =
        model->moveEntry(entry.id, AgentCopyTarget::project(mobile.id), clock);
    ASSERT_TRUE(move);
    // Archived after the move, so the way out was allowed and the way back isn't. An undo passes
    // the same archived check as any move into another project.
    archive("project", site.id);
    EXPECT_EQ(model->undoEntryMove(*move, clock), std::nullopt);
    // Site is loaded again for its new flag. Acme isn't archived, so the refusal speaks of the
    // project.
    EXPECT_EQ(model->lastError(), load<Project>(site.id)->archivedRefusal(&acme));
    EXPECT_EQ(placeOf(entry.id), EntryPlace(mobile.id));
}

TEST_F(ReportsModelMovesTest, OnlyTheNoticeOfTheSameMoveExpires) {
    const TimeEntry first = finished(site, "2025-03-12 08:00:00.000", "2025-03-12 08:30:00.000");
    const TimeEntry second = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 09:30:00.000");
    make(ReportPeriod::today());
    const std::optional<EntryMove> older =
        model->moveEntry(first.id, AgentCopyTarget::project(mobile.id), clock);
    const std::optional<EntryMove> newer =
        model->moveEntry(second.id, AgentCopyTarget::project(mobile.id), clock);
    ASSERT_TRUE(older && newer);
    // This is what a late timer of the first notice would do. Expiry goes by id, so the newer
    // notice keeps its full time.
    model->expireEntryMoveNotice(older->id);
    EXPECT_EQ(model->entryMoveNotice(), newer);
    // A move can be undone after its notice has been replaced. The undo clears the notice when it
    // belongs to the same move, and here it doesn't.
    ASSERT_TRUE(model->undoEntryMove(*older, clock));
    EXPECT_EQ(model->entryMoveNotice(), newer) << "undoing an older move leaves the newer notice";
    model->expireEntryMoveNotice(newer->id);
    EXPECT_EQ(model->entryMoveNotice(), std::nullopt);
}

TEST_F(ReportsModelMovesTest, PlacesAreNamedAsNearAsTheyLie) {
    make(ReportPeriod::today());
    // Names are relative to this place, Site with the to-do Copy. What both places share is left
    // out.
    const EntryPlace from(site.id, copy.id);
    const PlanItem other = seedTodo(site, "Other");
    struct Case {
        const char* name;
        EntryPlace place;
        std::optional<std::string> text;
    };
    // The further off the place, the more is named: the to-do alone, then the project, then the
    // company too. A to-do that is gone reads as none, but a project that is gone leaves nothing
    // to name and gives no text.
    const std::vector<Case> cases{
        {"another to-do of the project", EntryPlace(site.id, other.id), "Other"},
        {"the project itself", EntryPlace(site.id), "No To-do"},
        {"a to-do of a project of the company", EntryPlace(website.id, design.id),
         "Website \u00B7 Design"},
        {"another company's project", EntryPlace(mobile.id), "Beta / App \u00B7 No To-do"},
        {"a gone to-do", EntryPlace(website.id, Uuid::random()), "Website \u00B7 No To-do"},
        {"a gone project", EntryPlace(Uuid::random()), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model->placeText(c.place, from), c.text);
    }
}

TEST_F(ReportsModelMovesTest, ACarryIsBuiltFromTheReportAndTheStoredEntry) {
    const TimeEntry plain =
        finished(site, "2025-03-12 09:00:00.000", "2025-03-12 09:30:00.000", copy.id);
    const TimeEntry running = seedEntry(website, at("2025-03-12 10:00:00.000"), std::nullopt);
    // Ends ten minutes before it starts. A carry needs a span that doesn't run backwards, so both
    // ends become the start.
    const TimeEntry backwards =
        finished(mobile, "2025-03-12 08:00:00.000", "2025-03-12 07:50:00.000");
    Company claude = seedCompany("Claude", "USD", "claude");
    Project repo = seedProject(claude, "quib");
    const TimeEntry agent = seedEntry(repo, at("2025-03-12 08:00:00.000"),
                                      at("2025-03-12 08:30:00.000"), std::nullopt, "session");
    Project shut = seedProject(beta, "Shut");
    // Gives the project time in today's report before it is archived, so that it turns up among
    // the carry's archived projects.
    finished(shut, "2025-03-12 06:00:00.000", "2025-03-12 06:30:00.000");
    archive("project", shut.id);
    make(ReportPeriod::today());
    ASSERT_TRUE(model->report());

    const std::optional<EntryMoveDrag> drag = model->entryMoveDrag(plain.id);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->from, EntryPlace(site.id, copy.id));
    // The to-do's title names the carry. The running entry below has no to-do and goes by its
    // project, Website.
    EXPECT_EQ(drag->name, "Copy");
    EXPECT_EQ(drag->seconds(), 1800);
    EXPECT_FALSE(drag->isRunning);
    EXPECT_EQ(drag->archivedProjects, std::set<Uuid>{shut.id});
    const ReportEntry* shown = nullptr;
    for (const ReportEntry& each : model->report()->entries)
        if (each.id == plain.id) shown = &each;
    ASSERT_NE(shown, nullptr);
    std::string sliceColor;
    // The carry should wear the colour the chart gives the project, so the expected value comes
    // from the report's slice.
    for (const ProjectSlice& slice : model->report()->projects)
        if (slice.projectId == site.id) sliceColor = slice.colorHex;
    EXPECT_EQ(drag->colorHex, sliceColor);

    const std::optional<EntryMoveDrag> live = model->entryMoveDrag(running.id);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->isRunning);
    // A running entry ends at the moment the report was read, so the carried block is as long as
    // the one on show.
    EXPECT_EQ(live->span.upper, model->report()->now);
    EXPECT_EQ(live->name, "Website");

    const std::optional<EntryMoveDrag> empty = model->entryMoveDrag(backwards.id);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->span, (InstantRange{backwards.startedAt, backwards.startedAt}));
    // No carry starts for an agent's record or for an entry that doesn't exist.
    EXPECT_EQ(model->entryMoveDrag(agent.id), std::nullopt);
    EXPECT_EQ(model->entryMoveDrag(Uuid::random()), std::nullopt);

    // Emptied first, so the selection checked below is the work of beginEntryMove() and nothing
    // earlier.
    model->clearSelection();
    ASSERT_TRUE(model->beginEntryMove(plain.id));
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{plain.id});
}

TEST_F(ReportsModelMovesTest, APressOnAnotherMacsTimerNamesThatMacWhenItIsKnown) {
    // The id ends in a letter, so its upper and lower case spellings differ and a plain comparison
    // of text would miss the match.
    const Uuid studio = *Uuid::parse("6F1C2B7A-0000-4000-8000-00000000000B");
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryCreate, [&] {
            // The id is stored as its bytes, not as text, so the key an entry carries has to be
            // parsed before it can be looked up.
            db().execute(
                "INSERT INTO device(id, name, createdAt, updatedAt) "
                "VALUES (?, 'Studio', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')",
                {Blob(studio.bytes().begin(), studio.bytes().end())});
        });
    });
    const TimeEntry named = seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt,
                                      std::nullopt, std::nullopt, studio.lowerText());
    // A well-formed key that differs from Studio's in its last digit and has no row among the
    // devices.
    const TimeEntry unknown =
        seedEntry(website, at("2025-03-12 10:10:00.000"), std::nullopt, std::nullopt, std::nullopt,
                  "6F1C2B7A-0000-4000-8000-00000000000C");
    // The key equals the device's name. It isn't a UUID, so it finds nothing, and the name isn't
    // tried in its place.
    const TimeEntry noUuid = seedEntry(mobile, at("2025-03-12 10:20:00.000"), std::nullopt,
                                       std::nullopt, std::nullopt, "Studio");
    Company claude = seedCompany("Claude", "USD", "claude");
    Project repo = seedProject(claude, "quib");
    // Runs under Studio's key too, but belongs to an agent. That comes before the question of
    // which Mac it runs on.
    const TimeEntry agent = seedEntry(repo, at("2025-03-12 10:30:00.000"), std::nullopt,
                                      std::nullopt, "session", studio.text());
    const TimeEntry plain = finished(site, "2025-03-12 08:00:00.000", "2025-03-12 09:00:00.000");
    make(ReportPeriod::today());

    struct Case {
        const char* name;
        Uuid entry;
        std::optional<RefusedPress> press;
    };
    // An empty result means this press has no other Mac to name, which is not the same as leave to
    // move: the agent's record gives no carry either. Where the device can't be found the press is
    // still refused, just without a name.
    const std::vector<Case> cases{
        {"a named Mac, its key in lower case", named.id, RefusedPress::anotherMac("Studio")},
        {"a key the list does not hold", unknown.id, RefusedPress::anotherMac(std::nullopt)},
        {"a key that is no UUID", noUuid.id, RefusedPress::anotherMac(std::nullopt)},
        {"an agent's record", agent.id, std::nullopt},
        {"a finished entry", plain.id, std::nullopt},
        {"a gone entry", Uuid::random(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model->entryMoveRefusal(c.entry), c.press);
    }
    EXPECT_EQ(model->entryMoveRefusal(named.id)->text(), "Running on Studio. Stop it there first.");
}

}  // namespace
}  // namespace quib::testing
