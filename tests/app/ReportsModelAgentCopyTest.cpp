// Copying agent time in the reports window: marks, the drop panel, drops, the sheet's
// confirmation, the finishing steps and the offer to link the repository.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "actionlog/ActionScope.hpp"
#include "agents/AgentSessionService.hpp"
#include "app/ReportsModelFixture.hpp"
#include "services/AgentService.hpp"

namespace quib::testing {
namespace {

// Takes a time of day down to the second, on the one day these tests use, and adds the
// milliseconds itself. Tests that need a fraction of a second write the full instant.
Instant copyDay(const std::string& time) {
    return at("2025-03-12 " + time + ".000");
}

// Adds to the reports fixture an agent's company, a project tied to a repository, one open to-do
// on the user's `site` and a finished half-hour agent entry that most tests drag. Rows a test
// seeds before `makeToday` are there for the window's first read; rows written after it test what
// happens when the window is behind the database.
class ReportsModelAgentCopyTest : public ReportsModelTest {
protected:
    AgentService agents{app};
    Company claude;
    Project api;
    PlanItem design;
    TimeEntry morning;

    void SetUp() override {
        ReportsModelTest::SetUp();
        claude = agents.ensureCompany(Agent::claude(), clock);
        api = agents.project(Agent::claude(), RepositoryIdentity("github.com/acme/api", "api"),
                             clock);
        design = seedTodo(site, "Design");
        morning = agentEntry("10:00:00", "10:30:00");
    }
    // Without `to` the entry is left running, and without `on` it goes to `api`. It carries the
    // session "s1", which `heldBySession` needs because it dereferences the entry's session.
    TimeEntry agentEntry(const std::string& from, std::optional<std::string> to,
                         const Project* on = nullptr) {
        return seedEntry(on ? *on : api, copyDay(from),
                         to ? std::optional<Instant>(copyDay(*to)) : std::nullopt, std::nullopt,
                         "s1");
    }
    // What was told while the model was being made is dropped, so that `toldOf` counts just the
    // changes a test causes.
    void makeToday() {
        make(ReportPeriod::today());
        told.clear();
    }
    // Throws because the fatal assertion macros work only in functions that return void; the test
    // framework reports the exception as a failure of the test.
    AgentCopyDrag dragOf(const TimeEntry& entry) {
        std::optional<AgentCopyDrag> made = model->agentDrag(entry.id);
        if (!made) throw std::runtime_error("no drag of " + entry.id.text());
        return *made;
    }
    // The session that records the running entry, heard from when it started.
    void heldBySession(const TimeEntry& entry) {
        AgentSession session;
        session.session = *entry.agentSession;
        session.agent = Agent::claude().id;
        session.entryId = entry.id;
        session.projectId = entry.projectId;
        session.state = AgentSessionState::working;
        session.promptedAt = session.turnStartedAt = entry.startedAt;
        session.seenAt = session.createdAt = entry.startedAt;
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryStretch,
                               [&] { AgentSessionService::save(db(), session); });
        });
    }
    // Returns a copy, as the outcome is often a temporary that is gone by the end of the caller's
    // statement.
    AgentCopySheet sheetOf(const AgentDropOutcome& outcome) {
        const AgentCopySheet* sheet = outcome.openedSheet();
        if (!sheet) throw std::runtime_error("the drop opened no sheet");
        return *sheet;
    }
    // Counts copies in the whole database, whatever their project, so zero means that nothing was
    // copied anywhere.
    std::int64_t copiesOnSite() {
        return db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE copiedFromId IS NOT NULL");
    }
};

TEST_F(ReportsModelAgentCopyTest, AMarkPublishesOnlyWhenItChangesAndSelectsItsEntry) {
    makeToday();
    // Both ends snap to the nearest whole minute: 10:00:29 goes down to 10:00 and 10:02:31 goes up
    // to 10:03.
    EXPECT_TRUE(model->markAgentTime(morning.id, copyDay("10:00:29"), copyDay("10:02:31")));
    EXPECT_EQ(model->agentMark(),
              (AgentMark{morning.id, {copyDay("10:00:00"), copyDay("10:03:00")}}));
    EXPECT_EQ(toldOf(ReportsModel::Property::agentMark), 1u);
    // The same minutes again: nothing to tell.
    EXPECT_TRUE(model->markAgentTime(morning.id, copyDay("10:00:10"), copyDay("10:03:20")));
    EXPECT_EQ(toldOf(ReportsModel::Property::agentMark), 1u);

    // A drag made from the mark carries the snapped span and is flagged as a part, not the whole
    // half hour of the entry.
    const std::optional<AgentCopyDrag> part = model->agentDragOfMark();
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->isPart);
    EXPECT_EQ(part->spans, (std::vector<InstantRange>{{copyDay("10:00:00"), copyDay("10:03:00")}}));

    model->selectMarkedAgentBlock();
    // Selecting also opens the section of the agent's company, and the mark stays standing.
    EXPECT_TRUE(model->isAgentSectionOpen(claude.id));
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{morning.id});
    EXPECT_TRUE(model->agentMark());

    // Too short after snapping: the standing mark goes.
    EXPECT_FALSE(model->markAgentTime(morning.id, copyDay("10:00:40"), copyDay("10:01:10")));
    EXPECT_FALSE(model->agentMark());
    // Taking the mark away is a change too, so it is told once. 10:00:40 and 10:01:10 both snap to
    // 10:01, which leaves a span of no length.
    EXPECT_EQ(toldOf(ReportsModel::Property::agentMark), 2u);
    // An id of no known entry is refused like a span that is too short, and leaves nothing to
    // drag.
    EXPECT_FALSE(model->markAgentTime(Uuid::random(), copyDay("10:00:00"), copyDay("10:10:00")));
    EXPECT_FALSE(model->agentDragOfMark());
}

TEST_F(ReportsModelAgentCopyTest, SelectingWithoutAMarkDoesNothing) {
    makeToday();
    model->selectMarkedAgentBlock();
    EXPECT_TRUE(model->selectedEntryIds().empty());
    EXPECT_TRUE(model->openAgentSections().empty());
}

TEST_F(ReportsModelAgentCopyTest, ThePanelListsTheUsersOwnPlacesAndOnlyHeldFinishedToDos) {
    const Company archived = [&] {
        Company c = newCompany("Old", "USD", std::nullopt, 0);
        c.isArchived = true;
        seed(c);
        return c;
    }();
    // Each of these rows but "Beta" and "Bare" is there to be left out: a project in an archived
    // company, a company without projects, and below them an archived project and a finished to-do
    // with no time on it.
    seedProject(archived, "Gone");
    seedCompany("Empty");
    const Company beta = seedCompany("Beta", "USD", std::nullopt, 1);
    const Project bare = seedProject(beta, "Bare");
    Project shelved = newProject(beta, "Shelved", BillingType::hourly, 0);
    shelved.isArchived = true;
    seed(shelved);
    const PlanItem held = seedTodo(site, "Held", true);
    seedTodo(site, "Unheld", true);
    // Time on the finished to-do is what keeps it in the panel. The two entries also give the
    // seconds expected below, 30 minutes as 1800 and 15 minutes as 900.
    finished(site, "2025-03-12 08:00:00.000", "2025-03-12 08:30:00.000", held.id);
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 09:15:00.000", design.id);
    makeToday();

    const std::vector<AgentDropCompany> panel = model->agentDropPanel(dragOf(morning));
    // The agent's own company is missing as well, although it has a project: its time is what is
    // being dragged.
    ASSERT_EQ(panel.size(), 2u);
    EXPECT_EQ(panel[0].company.id, acme.id);
    ASSERT_EQ(panel[0].projects.size(), 1u);
    std::vector<std::pair<std::string, double>> todos;
    for (const AgentDropToDo& todo : panel[0].projects[0].todos)
        todos.emplace_back(todo.title, todo.seconds);
    // Sorted here because this test is about which to-dos are listed; their order has a test of
    // its own.
    std::sort(todos.begin(), todos.end());
    EXPECT_EQ(todos,
              (std::vector<std::pair<std::string, double>>{{"Design", 900}, {"Held", 1800}}));
    EXPECT_EQ(panel[1].company.id, beta.id);
    ASSERT_EQ(panel[1].projects.size(), 1u);
    EXPECT_EQ(panel[1].projects[0].project.id, bare.id);
    EXPECT_TRUE(panel[1].projects[0].todos.empty());

    // A running drag never lands on a finished to-do.
    AgentCopyDrag running = dragOf(morning);
    // The entry behind this drag is finished, so the flag alone has to make "Held" drop out.
    running.isRunning = true;
    const std::vector<AgentDropCompany> live = model->agentDropPanel(running);
    ASSERT_EQ(live[0].projects[0].todos.size(), 1u);
    EXPECT_EQ(live[0].projects[0].todos[0].id, design.id);
}

TEST_F(ReportsModelAgentCopyTest, ThePanelOrdersToDosAndProjectsWithTiesByTheirIds) {
    // Ids that sort against the order the rows were written in, so ties show which decides.
    const auto id = [](char digit) {
        // '9' gives 99999999-0000-4000-8000-000000000000. The digit must be hexadecimal, because
        // the parsed result is dereferenced unchecked.
        return *Uuid::parse(std::string(8, digit) + "-0000-4000-8000-000000000000");
    };
    const auto todo = [&](char digit, const std::string& title, const std::string& day,
                          std::int64_t sortOrder, const std::string& created,
                          bool completed = false) {
        PlanItem item = newTodo(site, title, day);
        item.id = id(digit);
        item.sortOrder = sortOrder;
        item.createdAt = item.updatedAt = at("2025-03-" + created);
        if (completed) item.completedAt = at("2025-03-12 09:00:00.000");
        seed(item);
        return item;
    };
    // The later day comes first, then the lower sort order, then the earlier creation, then the
    // lower id. "Later day" leads in spite of its sort order 7, and "Older day" comes after the
    // ties in spite of its 0. The three ties share all but their ids and were written as 9, 8, 7,
    // so they must come back as 7, 8, 9. The finished one keeps its place by id, ahead of "Older
    // day".
    const PlanItem held = todo('9', "Held tie", "2025-03-12", 1, "10 10:00:00.000", true);
    todo('8', "Tie first", "2025-03-12", 1, "10 10:00:00.000");
    todo('7', "Tie second", "2025-03-12", 1, "10 10:00:00.000");
    todo('6', "Older day", "2025-03-01", 0, "01 10:00:00.000");
    todo('5', "Earlier made", "2025-03-12", 1, "09 10:00:00.000");
    todo('4', "Lower order", "2025-03-12", 0, "11 10:00:00.000");
    todo('3', "Later day", "2025-03-13", 7, "11 10:00:00.000");
    finished(site, "2025-03-12 08:00:00.000", "2025-03-12 08:30:00.000", held.id);
    // Two projects of one name, the one with the higher id written first, so that only a
    // comparison of ids can put `otherTwin` ahead of `twin`.
    Project twin = newProject(acme, "Twin", BillingType::hourly, 0);
    twin.id = id('f');
    seed(twin);
    Project otherTwin = newProject(acme, "Twin", BillingType::hourly, 0);
    otherTwin.id = id('a');
    seed(otherTwin);
    makeToday();

    const std::vector<AgentDropCompany> panel = model->agentDropPanel(dragOf(morning));
    ASSERT_EQ(panel.size(), 1u);
    std::vector<Uuid> projects;
    for (const AgentDropProject& project : panel[0].projects) projects.push_back(project.id());
    EXPECT_EQ(projects, (std::vector<Uuid>{site.id, otherTwin.id, twin.id}));
    std::vector<std::string> titles;
    for (const AgentDropToDo& item : panel[0].projects[0].todos) titles.push_back(item.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Later day", "Lower order", "Earlier made", "Tie second",
                                        "Tie first", "Held tie", "Older day", "Design"}));
}

namespace {

// Flattens the panel in its own order, so one comparison covers the order of companies and of the
// projects inside them.
std::vector<std::string> projectNames(const std::vector<AgentDropCompany>& panel) {
    std::vector<std::string> names;
    for (const AgentDropCompany& company : panel)
        for (const AgentDropProject& project : company.projects)
            names.push_back(company.company.name + " / " + project.project.name);
    return names;
}

}  // namespace

TEST_F(ReportsModelAgentCopyTest, ThePanelShowsWhatWasWrittenBeforeTheWindowReadItAgain) {
    makeToday();
    const AgentCopyDrag drag = dragOf(morning);
    EXPECT_EQ(projectNames(model->agentDropPanel(drag)), (std::vector<std::string>{"Acme / Site"}));
    seedProject(acme, "Fresh");
    const Company gamma = seedCompany("Gamma", "USD", std::nullopt, 1);
    seedProject(gamma, "Launch");
    Project site2 = site;
    site2.name = "Website";
    // The rename goes straight to the database and not through the model, so the model has no
    // result of its own to take it from.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryCreate, [&] { updateRecord(db(), site2); });
    });
    // The window has not followed the writes yet: the panel reads them itself.
    const std::vector<AgentDropCompany> before = model->agentDropPanel(drag);
    const std::vector<std::string> written{"Acme / Fresh", "Acme / Website", "Gamma / Launch"};
    EXPECT_EQ(projectNames(before), written);
    // Once it has, the panel is the same from what the window holds.
    loop->runAll();
    // Running the loop lets the window catch up. The whole panels are compared, not just the
    // names, so the two ways of building one may not differ in any compared field.
    EXPECT_EQ(model->agentDropPanel(drag), before);
}

// Over a database file, where a second connection stands for the command-line tool, whose
// commits the window does not follow.
class ReportsModelPanelFileTest : public ReportsModelTest {
protected:
    std::filesystem::path folder;

    void SetUp() override {
        namespace fs = std::filesystem;
        // `mkdtemp` replaces the X characters in place, so the string has to be writable, and it
        // holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "quib-panel-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // The file database must be in place before the base set-up runs, so that the model and
        // the seeded rows belong to the file that the second connection opens.
        app = openData();
        ReportsModelTest::SetUp();
    }
    void TearDown() override {
        // The model goes before this fixture's hold on the database it reads, and both go before
        // the folder that holds the files is removed.
        model.reset();
        app.reset();
        std::filesystem::remove_all(folder);
    }
    // Called twice on the same folder: the first call creates the data, and the second opens what
    // is already there as a separate connection.
    std::shared_ptr<AppDatabase> openData() {
        AppDatabase::OpenOptions options;
        options.directory = folder / "data";
        options.createIfMissing = true;
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        return AppDatabase::onDisk(options);
    }
};

TEST_F(ReportsModelPanelFileTest, ThePanelShowsAnotherConnectionsCommit) {
    make(ReportPeriod::today());
    loop->runAll();
    EXPECT_EQ(projectNames(model->agentDropPanel(std::nullopt)),
              (std::vector<std::string>{"Acme / Site"}));
    const std::shared_ptr<AppDatabase> tool = openData();
    tool->write([&] {
        ActionScope::scope(tool->writer(), ActionKind::entryCreate, [&] {
            insertRecord(tool->writer(), newProject(acme, "Elsewhere", BillingType::hourly, 0));
        });
    });
    // The loop is not run after the other connection's commit, so "Elsewhere" can only appear if
    // the panel looks at the database when asked. Both calls also show that a panel can be had
    // without a drag.
    EXPECT_EQ(projectNames(model->agentDropPanel(std::nullopt)),
              (std::vector<std::string>{"Acme / Elsewhere", "Acme / Site"}));
}

TEST_F(ReportsModelAgentCopyTest, TheOtherToDoLabelUsesTheUsersWord) {
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    LevelNames custom;
    custom.preset = LevelNames::Preset::custom;
    // Only the to-do level gets a word here. The label takes the singular as typed, with its
    // capital letter.
    custom.custom[LevelNames::Level::todo] = {"Ticket", "Tickets"};
    EXPECT_EQ(ReportsModel::otherToDoText(LevelNames::freelancer()), "new or other to-do\u2026");
    EXPECT_EQ(ReportsModel::otherToDoText(creator), "new or other task\u2026");
    EXPECT_EQ(ReportsModel::otherToDoText(custom), "new or other Ticket\u2026");
}

TEST_F(ReportsModelAgentCopyTest, AProjectDropAlwaysOpensTheSheetWithTheDragsTitle) {
    makeToday();
    // The title is put on the drag by hand, to show that the sheet takes it over as the name of
    // the to-do it proposes.
    AgentCopyDrag titled = dragOf(morning);
    titled.title = "Fix login";
    const AgentCopySheet sheet =
        sheetOf(model->dropAgentTime(titled, AgentCopyTarget::project(site.id), clock));
    EXPECT_EQ(sheet.title, "Fix login");
    EXPECT_FALSE(sheet.fixedToDo);
    EXPECT_FALSE(sheet.existingToDoId);
    EXPECT_EQ(sheet.overlap, AgentCopyOverlap::extend);
    EXPECT_EQ(sheet.project.id, site.id);
    EXPECT_EQ(sheet.company.id, acme.id);
    EXPECT_EQ(sheet.locale, "en_GB");
    // A project drop opens the sheet and writes nothing; the copy waits for `copyAgentTime`.
    EXPECT_EQ(copiesOnSite(), 0);
}

TEST_F(ReportsModelAgentCopyTest, AToDoDropCopiesAtOnceBelowASecondOfOverlap) {
    // Half a second of the project's own time under the agent's.
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.500");
    makeToday();
    const AgentDropOutcome outcome =
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock);
    const AgentCopyResult* result = outcome.copiedResult();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->entries.empty());
    // A copy can consist of several entries, so their ids are collected and the selection must be
    // exactly that set. The saved entry is the first of them.
    std::set<Uuid> made;
    for (const TimeEntry& entry : result->entries) {
        made.insert(entry.id);
        EXPECT_EQ(entry.planItemId, design.id);
    }
    EXPECT_EQ(model->selectedEntryIds(), made);
    EXPECT_EQ(model->savedEntryId(), result->entries.front().id);
    EXPECT_FALSE(model->lastError());
    ASSERT_TRUE(model->agentCopyOffer());
    EXPECT_EQ(model->agentCopyOffer()->link, AgentCopyOffer::Link::offered);
    EXPECT_EQ(model->agentCopyOffer()->title(), "Copied 30m to Acme / Site");
    EXPECT_EQ(model->agentCopyOffer()->detail(), "api has no repository link yet");

    // The same time again: copies exist, so the sheet says where they went.
    const AgentCopySheet again = sheetOf(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock));
    EXPECT_EQ(again.existingCopiesNote(), "Already copied to Acme / Site.");
    // The to-do was named by the drop, so it is fixed on the sheet and there is no title to
    // propose, unlike after a project drop.
    EXPECT_EQ(again.fixedToDo, design);
    EXPECT_EQ(again.title, "");
}

// After its own copy the window reads the day again, keeping the rate histories and lifetime
// totals of the projects the copy did not touch: its report must be the one a fresh read
// gives, money and progress included, also where the copy lands on a priced project or
// something else was written since the window last read.
struct CopyReadCase {
    const char* name;
    bool ontoPrepaid;   // the copy lands on the prepaid project itself
    bool writeBetween;  // a past entry of it written after the window's read
};

class ReportsModelCopyReadTest : public ReportsModelAgentCopyTest,
                                 public ::testing::WithParamInterface<CopyReadCase> {};

TEST_P(ReportsModelCopyReadTest, TheReportAfterACopyIsTheOneAFreshReadGives) {
    const CopyReadCase& given = GetParam();
    // Ten hours are bought. The February and March entries below use 3h + 1h = 4h of them, and the
    // three hours lie outside today's report, so they can reach it only through the lifetime
    // total.
    Project prepaid = newProject(acme, "Hours", BillingType::prepaidHours, 9000);
    prepaid.prepaidSeconds = 10 * 3600;
    seed(prepaid);
    const Project billed = seedProject(acme, "Billed", BillingType::hourly, 12000);
    finished(prepaid, "2025-02-03 09:00:00.000", "2025-02-03 12:00:00.000");
    finished(prepaid, "2025-03-12 08:00:00.000", "2025-03-12 09:00:00.000");
    finished(billed, "2025-03-01 09:00:00.000", "2025-03-01 17:00:00.000");
    finished(billed, "2025-03-12 07:00:00.000", "2025-03-12 08:00:00.000");
    const PlanItem support = seedTodo(prepaid, "Support");
    makeToday();
    ASSERT_TRUE(model->report());
    // A copy of the value, since the drop below makes the model read its report again.
    const Report before = *model->report();
    // Dated in February, so the day's own entries stay as they were and only the lifetime total
    // moves: 4h + 6h = 10h, the whole of the prepaid time.
    if (given.writeBetween) finished(prepaid, "2025-02-10 09:00:00.000", "2025-02-10 15:00:00.000");

    const AgentCopyTarget target = given.ontoPrepaid ? AgentCopyTarget::todo(prepaid.id, support.id)
                                                     : AgentCopyTarget::todo(site.id, design.id);
    const AgentDropOutcome outcome = model->dropAgentTime(dragOf(morning), target, clock);
    ASSERT_TRUE(outcome.copiedResult());
    ASSERT_TRUE(model->report());
    // Uses the model's own request with the same clock and locale, so a difference can come only
    // from what the model kept instead of reading again.
    const Report fresh = app->read([&] {
        return ReportsModel::readSnapshot(app->writer(), model->snapshotRequest(clock), clock,
                                          "en_GB")
            .report;
    });
    EXPECT_EQ(*model->report(), fresh);
    // The copy or the write shows in the prepaid project's progress, so a figure kept where
    // it should have been read again would not match.
    if (given.ontoPrepaid || given.writeBetween) EXPECT_NE(fresh.progress, before.progress);
    EXPECT_EQ(model->selectedEntryIds().size(), outcome.copiedResult()->entries.size());
}

// The first case changes neither the prepaid project nor its past, so it alone makes no claim that
// progress moved. The case name becomes part of the test's name, so it must be unique and may hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportsModelCopyReadTest,
    ::testing::Values(CopyReadCase{"OntoAnotherProject", false, false},
                      CopyReadCase{"OntoThePrepaidProject", true, false},
                      CopyReadCase{"AfterAWriteTheWindowHasNotRead", false, true}),
    [](const ::testing::TestParamInfo<CopyReadCase>& info) { return info.param.name; });

TEST_F(ReportsModelAgentCopyTest, ACopyEndsTheNoticeOfAnEarlierMove) {
    // The user's own time in the evening, clear of the agent's morning.
    const TimeEntry own = finished(site, "2025-03-12 18:00:00.000", "2025-03-12 19:00:00.000");
    makeToday();
    ASSERT_TRUE(model->moveEntry(own.id, AgentCopyTarget::todo(site.id, design.id), clock));
    // The notice has to stand before the copy, or its absence afterwards would prove nothing.
    ASSERT_TRUE(model->entryMoveNotice());

    const AgentDropOutcome outcome =
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock);
    ASSERT_TRUE(outcome.copiedResult());
    EXPECT_EQ(model->entryMoveNotice(), std::nullopt);
    EXPECT_TRUE(model->agentCopyOffer());
}

TEST_F(ReportsModelAgentCopyTest, ASecondOfOverlapOpensTheSheetUnlessTheDragRuns) {
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:01.000");
    const TimeEntry live = agentEntry("10:40:00", std::nullopt);
    heldBySession(live);
    // Overlaps the start of the running entry by one second too, the amount that opens the sheet
    // for the finished drag.
    finished(site, "2025-03-12 10:39:00.000", "2025-03-12 10:40:01.000");
    const PlanItem done = seedTodo(site, "Done", true);
    makeToday();
    const AgentCopySheet sheet = sheetOf(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock));
    // One full second is already enough for the sheet, whereas the half second in the test of the
    // immediate copy is not.
    EXPECT_EQ(sheet.plan.overlapSeconds, 1);
    // A finished drag may still land on a finished to-do.
    EXPECT_EQ(sheet.todos.size(), 2u);
    EXPECT_NE(std::find(sheet.todos.begin(), sheet.todos.end(), done), sheet.todos.end());
    EXPECT_EQ(copiesOnSite(), 0);

    const AgentCopyDrag running = dragOf(live);
    ASSERT_TRUE(running.isRunning);
    const AgentCopySheet project =
        sheetOf(model->dropAgentTime(running, AgentCopyTarget::project(site.id), clock));
    // The finished to-do that the sheet above offered is gone from the list for a running drag.
    EXPECT_EQ(project.todos, std::vector<PlanItem>{design});
    // This drop has to come before the next one, which finds the copy it made. The sheet then
    // opens because of that copy, even though the drag is running.
    EXPECT_FALSE(
        model->dropAgentTime(running, AgentCopyTarget::todo(site.id, design.id), clock).isFailed());
    EXPECT_TRUE(model->dropAgentTime(running, AgentCopyTarget::todo(site.id, design.id), clock)
                    .openedSheet())
        << "a second drop finds the copy made by the first";
}

TEST_F(ReportsModelAgentCopyTest, AToDoMovedMeanwhileFailsAndWritesNothing) {
    const Company other = seedCompany("Other");
    const Project elsewhere = seedProject(other, "Elsewhere");
    makeToday();
    const PlanItem moved = seedTodo(elsewhere, "Moved");
    const std::int64_t before = mark();
    // The target pairs `site` with a to-do that belongs to another project. The pair is refused as
    // if the to-do were gone, and the action log shows that nothing was written.
    const AgentDropOutcome outcome =
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, moved.id), clock);
    EXPECT_TRUE(outcome.isFailed());
    EXPECT_EQ(model->lastError(), "To-do no longer exists.");
    EXPECT_TRUE(actionsSince(before).empty());
    // A project id that matches nothing opens no sheet either and leaves an error to show.
    EXPECT_FALSE(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::project(Uuid::random()), clock)
            .openedSheet());
    EXPECT_TRUE(model->lastError());
}

TEST_F(ReportsModelAgentCopyTest, ARefusedConfirmationKeepsTheSheetAndSaysWhy) {
    makeToday();
    AgentCopySheet sheet =
        sheetOf(model->dropAgentTime(dragOf(morning), AgentCopyTarget::project(site.id), clock));
    // With neither a title nor a chosen to-do there is nothing to file the time under. The refusal
    // leaves the sheet usable: the same one goes through below once it has a title.
    sheet.title = "";
    const std::int64_t before = mark();
    EXPECT_FALSE(model->copyAgentTime(sheet, clock));
    EXPECT_EQ(model->lastError(), "Type a title, or choose an existing to-do.");
    EXPECT_TRUE(actionsSince(before).empty());

    sheet.title = "Review";
    const std::optional<AgentCopyResult> result = model->copyAgentTime(sheet, clock);
    ASSERT_TRUE(result);
    // A copy that succeeds takes away the error of the refused attempt.
    EXPECT_FALSE(model->lastError());
    ASSERT_EQ(result->createdToDoIds.size(), 1u);
    EXPECT_EQ(load<PlanItem>(result->createdToDoIds[0])->title, "Review");
}

TEST_F(ReportsModelAgentCopyTest, ACopyOfNothingClearsTheMarkAndTheOffer) {
    makeToday();
    ASSERT_TRUE(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock)
            .copiedResult());
    ASSERT_TRUE(model->agentCopyOffer());
    // The first drop left an offer and this leaves a mark, so there is one of each for the empty
    // copy to clear.
    ASSERT_TRUE(model->markAgentTime(morning.id, copyDay("10:00:00"), copyDay("10:05:00")));
    AgentCopySheet sheet = sheetOf(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock));
    // All of it is covered by the first copy: parallel would add it again, so copy under a
    // plan that still believes there is time to add.
    sheet.plan.overlapSeconds = 0;
    const std::optional<AgentCopyResult> result = model->copyAgentTime(sheet, clock);
    // Copying nothing still returns a result, with no entries in it, while a refused confirmation
    // returns none. The message in `lastError` is set in both cases.
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->entries.empty());
    EXPECT_EQ(model->lastError(), "Site already covers all of this time, so nothing was copied.");
    EXPECT_FALSE(model->agentMark());
    EXPECT_FALSE(model->agentCopyOffer());
}

TEST_F(ReportsModelAgentCopyTest, TheLinkOfferIsAcceptedDeclinedOrExpires) {
    const TimeEntry later = agentEntry("10:40:00", "10:50:00");
    makeToday();
    ASSERT_TRUE(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock)
            .copiedResult());
    const AgentCopyOffer offered = *model->agentCopyOffer();
    ASSERT_EQ(offered.link, AgentCopyOffer::Link::offered);
    // An offer that still waits for an answer does not expire, even when its own id is given.
    model->expireAgentCopyOffer(offered.id);
    EXPECT_EQ(model->agentCopyOffer(), offered);

    const std::int64_t before = mark();
    EXPECT_TRUE(model->acceptLinkOffer(clock));
    ASSERT_TRUE(model->agentCopyOffer());
    const AgentCopyOffer made = *model->agentCopyOffer();
    EXPECT_EQ(made.link, AgentCopyOffer::Link::made);
    // Accepting replaces the offer with a confirmation under a new id. An expiry still pending for
    // the old id therefore cannot take the confirmation away, as the calls further down show.
    EXPECT_NE(made.id, offered.id);
    EXPECT_EQ(made.title(), "api is linked to Acme / Site");
    EXPECT_EQ(made.detail(), "Its agent time is copied there when each entry ends.");
    EXPECT_FALSE(actionsSince(before).empty());
    const std::optional<RepositoryLink> rule = agents.rule("github.com/acme/api");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->projectId, site.id);
    // The offer now reports a link that is made, so there is nothing left to accept.
    EXPECT_FALSE(model->acceptLinkOffer(clock));

    model->expireAgentCopyOffer(offered.id);
    EXPECT_TRUE(model->agentCopyOffer());
    model->expireAgentCopyOffer(made.id);
    EXPECT_FALSE(model->agentCopyOffer());

    // The link copied the earlier entry there itself: the sheet says so.
    const AgentCopySheet linked = sheetOf(
        model->dropAgentTime(dragOf(later), AgentCopyTarget::todo(site.id, design.id), clock));
    EXPECT_EQ(linked.existingCopiesNote(), "Already copied to Acme / Site.");
}

TEST_F(ReportsModelAgentCopyTest, AnIgnoredRepositoryIsNotOffered) {
    // Ignored before the drop, so the copy is confirmed without a link being offered.
    agents.ignore(RepositoryIdentity("github.com/acme/api", "api"), clock);
    makeToday();
    ASSERT_TRUE(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock)
            .copiedResult());
    ASSERT_TRUE(model->agentCopyOffer());
    EXPECT_EQ(model->agentCopyOffer()->link, AgentCopyOffer::Link::notOffered);
    EXPECT_TRUE(model->agentCopyOffer()->isTransient());
    EXPECT_FALSE(model->agentCopyOffer()->detail());
    EXPECT_FALSE(model->acceptLinkOffer(clock));
    // Nothing is being asked here, so the notice is transient and its id is enough to end it.
    model->expireAgentCopyOffer(model->agentCopyOffer()->id);
    EXPECT_FALSE(model->agentCopyOffer());
}

TEST_F(ReportsModelAgentCopyTest, ADismissedRepositoryIsNotOfferedAgainWhileTheModelLives) {
    // A second entry is needed because dropping `morning` again would find its copy and open the
    // sheet instead of copying.
    const TimeEntry later = agentEntry("10:40:00", "10:50:00");
    makeToday();
    ASSERT_TRUE(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock)
            .copiedResult());
    model->dismissAgentCopyOffer();
    EXPECT_FALSE(model->agentCopyOffer());
    // Dismissing is remembered by the repository's identity, not by entry or project, so the next
    // copy from the same repository brings no offer.
    EXPECT_EQ(model->declinedLinkOffers(), std::set<std::string>{"github.com/acme/api"});
    ASSERT_TRUE(
        model->dropAgentTime(dragOf(later), AgentCopyTarget::todo(site.id, design.id), clock)
            .copiedResult());
    EXPECT_EQ(model->agentCopyOffer()->link, AgentCopyOffer::Link::notOffered);
    // The notice still knows the repository; only the link is withheld.
    EXPECT_EQ(model->agentCopyOffer()->repository,
              RepositoryIdentity("github.com/acme/api", "api"));
    EXPECT_FALSE(model->acceptLinkOffer(clock));
}

TEST_F(ReportsModelAgentCopyTest, AFailedLinkWriteKeepsTheOfferAndSaysWhy) {
    makeToday();
    ASSERT_TRUE(
        model->dropAgentTime(dragOf(morning), AgentCopyTarget::todo(site.id, design.id), clock)
            .copiedResult());
    const AgentCopyOffer offered = *model->agentCopyOffer();
    // The project the offer names is archived meanwhile: the link is refused.
    Project archived = site;
    archived.isArchived = true;
    // Archived directly in the database, after the offer was made, so the offer still names the
    // project when it is accepted.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryCreate, [&] { updateRecord(db(), archived); });
    });
    EXPECT_FALSE(model->acceptLinkOffer(clock));
    // The offer is unchanged, id included, so it can still be accepted or dismissed, and no rule
    // for the repository is left behind.
    EXPECT_EQ(model->agentCopyOffer(), offered);
    ASSERT_TRUE(model->lastError());
    EXPECT_NE(model->lastError()->find("archived"), std::string::npos) << *model->lastError();
    EXPECT_FALSE(agents.rule("github.com/acme/api"));
}

TEST_F(ReportsModelAgentCopyTest, ARepositorylessProjectOffersNothingAndAResetClearsTheOffer) {
    // Made as a plain project of the agent's company, without a repository identity, so there is
    // nothing a link could be tied to.
    Project plain = seedProject(claude, "scratch");
    const TimeEntry loose = agentEntry("09:00:00", "09:20:00", &plain);
    makeToday();
    ASSERT_TRUE(
        model->dropAgentTime(dragOf(loose), AgentCopyTarget::todo(site.id, design.id), clock)
            .copiedResult());
    ASSERT_TRUE(model->agentCopyOffer());
    EXPECT_FALSE(model->agentCopyOffer()->repository);
    EXPECT_EQ(model->agentCopyOffer()->link, AgentCopyOffer::Link::notOffered);

    // Changing the period ends the notice without an expiry or a dismissal.
    model->setPeriod(ReportPeriod::thisWeek());
    EXPECT_FALSE(model->agentCopyOffer());
}

}  // namespace
}  // namespace quib::testing
