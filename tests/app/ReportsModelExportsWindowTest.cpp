// The export sheet's reads from the reports window, and the window's PDFs.
#include <gtest/gtest.h>

#include "app/ReportsModelFixture.hpp"
#include "services/AgentService.hpp"

namespace quib::testing {
namespace {

// Adds an agent's company and a second ordinary company to the base fixture's Acme and Site, so
// that a test can tell the user's own time from the agent's and one company's from another's. The
// model is left unmade: each test finishes its seeding, then calls make(), and options() works
// after that.
class ReportsModelExportsTest : public ReportsModelTest {
protected:
    Company claude;
    Project api;
    Company beta;
    Project shop;

    // The base goes first because it seeds acme and site, and site gets an entry below. Own time
    // comes to two hours for Acme against half an hour for Beta.
    void SetUp() override {
        ReportsModelTest::SetUp();
        const AgentService agents(app);
        claude = agents.ensureCompany(Agent::claude(), clock);
        api = agents.project(Agent::claude(), RepositoryIdentity("github.com/acme/api", "api"),
                             clock);
        // Sort order 1 is shared with the Aardvark of the first test, so there the name has to
        // decide between the two.
        beta = seedCompany("Beta", "USD", std::nullopt, 1);
        shop = seedProject(beta, "Shop");
        // Acme has the most of the user's own time, the agent more than anyone.
        finished(site, "2025-03-12 08:00:00.000", "2025-03-12 10:00:00.000");
        finished(shop, "2025-03-12 10:00:00.000", "2025-03-12 10:30:00.000");
        // 06:00 to 10:50 is 4h 50m, more than the 2h 30m of the user's own entries together and
        // overlapping both. A ranking that counted agent time would therefore name the agent's
        // company instead of Acme.
        seedEntry(api, at("2025-03-12 06:00:00.000"), at("2025-03-12 10:50:00.000"), std::nullopt,
                  "s1");
    }
    // Needs a model, since the options start from its exportContext(), which also reads the
    // companies. The period is set here, so it doesn't depend on the one the window shows.
    ExportOptions options(ExportFormat format = ExportFormat::csv) {
        ExportOptions made(model->exportContext(clock), format);
        made.period = ReportPeriod::today();
        return made;
    }
    // Renaming keeps the rows and the connection but makes the next statement that names the table
    // fail. Whatever a test wants read properly has to be read before this call.
    void breakTable(const std::string& table) {
        db().execute("ALTER TABLE " + table + " RENAME TO " + table + "_gone");
    }
};

TEST_F(ReportsModelExportsTest, AreasListEveryCompanyBySortOrderThenName) {
    // By name alone Aardvark would lead the list, and with archived companies last it would follow
    // Beta. Its expected place between Acme and Beta shows that sort order counts first, then the
    // name, and that being archived changes nothing.
    Company old = newCompany("Aardvark", "USD", std::nullopt, 1);
    old.isArchived = true;
    seed(old);
    make(ReportPeriod::today());
    std::vector<std::tuple<std::string, bool, bool>> areas;
    for (const ExportArea& area : model->exportAreas())
        areas.emplace_back(area.name, area.isArchived, area.isAgent);
    // The agent's company was made with its own sort order.
    std::sort(areas.begin(), areas.end(),
              [](const auto& a, const auto& b) { return std::get<2>(a) < std::get<2>(b); });
    // The agent's row borrows its name from the list itself, so this comparison checks its flags
    // and the three ordinary rows. The name is checked separately, against the company SetUp() got
    // from the service.
    EXPECT_EQ(areas, (std::vector<std::tuple<std::string, bool, bool>>{
                         {"Acme", false, false},
                         {"Aardvark", true, false},
                         {"Beta", false, false},
                         {std::get<0>(areas.back()), false, true}}));
    EXPECT_EQ(std::get<0>(areas.back()), claude.name);
}

TEST_F(ReportsModelExportsTest, TheAreaWithMostTimeComesFromTheOwnTimeReportOnlyForAnAgentFilter) {
    // The filter is what the window is set to, with nothing for every company; the other field is
    // the area the context should name for it.
    struct Case {
        std::optional<Uuid> filter;
        std::optional<Uuid> most;
    };
    // Beta has 30 minutes to Acme's two hours, yet under its own filter it wins, because the
    // window's report then holds nothing else. Under the agent's filter that same report would
    // hold no time of the user's own, which is why another read is needed there.
    const std::vector<Case> cases{
        {std::nullopt, acme.id},
        // The window shows the agent alone: the user's own time decides.
        {claude.id, acme.id},
        // An ordinary company's filter reads nothing more: the window's report decides.
        {beta.id, beta.id},
    };
    for (const Case& c : cases) {
        // A new model for each case, so no filter carries over from the one before.
        make(ReportPeriod::today());
        model->setCompanyId(c.filter);
        const ExportContext context = model->exportContext(clock);
        EXPECT_EQ(context.areaWithMostTime, c.most)
            << (c.filter ? c.filter->text() : std::string("all"));
        EXPECT_EQ(context.companyId, c.filter);
        // No day zone was put in the settings, so the context leaves it empty instead of filling
        // in the zone the model was made with.
        EXPECT_FALSE(context.timeZone);
    }
}

TEST_F(ReportsModelExportsTest, AFailingOwnTimeReadFallsBackToTheWindowsReportWithoutANote) {
    make(ReportPeriod::today());
    model->setCompanyId(claude.id);
    // The report must be there before the table breaks. What fails afterwards is then the extra
    // read of own time inside exportContext() and not the window's own.
    ASSERT_TRUE(model->report());
    breakTable("time_entry");
    const ExportContext context = model->exportContext(clock);
    // The window's report shows the agent alone, so falling back to it yields no area. The areas
    // come from another table and still count three: Acme, Beta and the agent's company.
    EXPECT_FALSE(context.areaWithMostTime);
    EXPECT_FALSE(model->lastError());
    EXPECT_EQ(context.areas.size(), 3u);
}

TEST_F(ReportsModelExportsTest, TheContextStatesTheDaysZoneWhenOneIsSet) {
    // The model shares this settings object, and the zone is set before make() so that the model
    // starts with it.
    defaults->setDayTimeZone("Europe/Berlin");
    make(ReportPeriod::today());
    EXPECT_EQ(model->exportContext(clock).timeZone, std::optional<std::string>("Europe/Berlin"));
}

TEST_F(ReportsModelExportsTest, ChosenAreasNeverCountAgentTimeAndGoneOnesReadNone) {
    make(ReportPeriod::today());
    ExportOptions chosen = options();
    // Agent time is asked for on purpose: choosing areas has to override it, in the request as
    // well as in the report read from it.
    chosen.agentTime = true;
    chosen.setAreaIds(std::set<Uuid>{acme.id});
    EXPECT_FALSE(model->exportRequest(chosen, clock).countsAgentTime);
    EXPECT_FALSE(model->exportReport(chosen, clock).countsAgentTime);

    // A random id stands for a company deleted since it was chosen. The filter shrinks to an empty
    // set, which matches no entries; an absent set would mean every company, and the export would
    // suddenly hold everyone's time.
    chosen.setAreaIds(std::set<Uuid>{Uuid::random()});
    const Report gone = model->exportReport(chosen, clock);
    EXPECT_EQ(gone.companyIds, std::optional<std::set<Uuid>>(std::set<Uuid>{}));
    EXPECT_TRUE(gone.entries.empty());
    EXPECT_FALSE(model->exportRequest(chosen, clock).goneFilterReadsAsAll);
}

TEST_F(ReportsModelExportsTest, TheCSVCarriesTheStoredNamesWhateverTheDocumentHides) {
    make(ReportPeriod::today());
    ExportOptions csv = options();
    // Both options would alter a laid-out document, by hiding names and by dropping short entries.
    // The CSV has to ignore them.
    csv.replaceNames = true;
    csv.skipShortEntries = true;
    // Twenty seconds long, and seeded after make(), so it can reach the text only if the export
    // reads the database again. With the two from SetUp() the user has three finished entries
    // today.
    finished(site, "2025-03-12 10:30:00.000", "2025-03-12 10:30:20.000");
    const std::string text = model->exportCSV(csv, clock);
    EXPECT_NE(text.find("Acme"), std::string::npos);
    EXPECT_NE(text.find("Site"), std::string::npos);
    EXPECT_EQ(text, csv.csvText(model->exportReport(csv, clock)));
    // Four entries of the user's own: the short one stays.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST_F(ReportsModelExportsTest, AFailingDatabaseEmptiesTheAreasAndThrowsFromTheReport) {
    make(ReportPeriod::today());
    // Built before the table breaks, because options() itself reads the companies through
    // exportContext().
    const ExportOptions csv = options();
    breakTable("company");
    EXPECT_TRUE(model->exportAreas().empty());
    ASSERT_TRUE(model->lastError());
    // A marker: exportAreas() reports its failure through lastError, while the report and the CSV
    // throw and leave it alone. Had either written an error as well, the marker would be gone.
    model->setLastError(std::string("before"));
    EXPECT_ANY_THROW(model->exportReport(csv, clock));
    EXPECT_ANY_THROW(model->exportCSV(csv, clock));
    EXPECT_EQ(model->lastError(), std::optional<std::string>("before"));
}

TEST_F(ReportsModelExportsTest, ThePreviewIsDeliveredOnTheLoopAfterTheWorkRuns) {
    make(ReportPeriod::today());
    // Runs whatever make() left queued, so that the next runAll() has the preview's work to do.
    loop->runAll();
    std::optional<ExportPreviewResult> delivered;
    bool failed = false;
    const ExportOptions html = options(ExportFormat::html);
    model->exportPreview(
        html, ExportBranding::quibDefault(), clock, "en_GB",
        [&](ExportPreviewResult result) { delivered = std::move(result); },
        [&](std::exception_ptr) { failed = true; });
    // Nothing may arrive inside the call itself. The callbacks capture locals by reference, so the
    // loop has to run before this test ends.
    EXPECT_FALSE(delivered);
    loop->runAll();
    ASSERT_TRUE(delivered);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(std::holds_alternative<ExportPreview::HTML>(delivered->preview.content));

    // The flag is still false from the first half, so the same one can show that the second
    // request ends in the failure callback. The exception is handed over there and doesn't escape
    // from runAll().
    breakTable("time_entry");
    model->exportPreview(
        html, ExportBranding::quibDefault(), clock, "en_GB",
        [&](ExportPreviewResult) { ADD_FAILURE() << "delivered from a broken database"; },
        [&](std::exception_ptr) { failed = true; });
    loop->runAll();
    EXPECT_TRUE(failed);
}

TEST_F(ReportsModelExportsTest, TheScopeNamesOfferedCompaniesFirst) {
    // Sort order -1 would put Aardvark at the head of a plain list. Since it is archived, the
    // scope must still name Acme before it.
    Company old = newCompany("Aardvark", "USD", std::nullopt, -1);
    old.isArchived = true;
    seed(old);
    const Project attic = seedProject(old, "Attic");
    finished(attic, "2025-03-12 07:00:00.000", "2025-03-12 07:30:00.000");
    make(ReportPeriod::today());
    ExportOptions chosen = options();
    struct Case {
        std::optional<std::set<Uuid>> areas;
        ExportScope scope;
    };
    // No set means every company, and an empty set means several with no names. The two must not
    // be confused, because the second is what remains when each chosen company is gone.
    const std::vector<Case> cases{
        {std::nullopt, ExportScope::all()},
        {std::set<Uuid>{old.id}, ExportScope::one("Aardvark")},
        {std::set<Uuid>{old.id, acme.id}, ExportScope::several({"Acme", "Aardvark"})},
        {std::set<Uuid>{}, ExportScope::several({})},
    };
    for (const Case& c : cases) {
        chosen.setAreaIds(c.areas);
        EXPECT_EQ(model->scope(model->exportReport(chosen, clock)), c.scope);
    }
    // A read drops gone companies from its filter; a report that still names one alone
    // names all.
    Report unknown = *model->report();
    // Written straight into the report, since exportReport() would have dropped the unknown id and
    // left an empty set.
    unknown.companyIds = std::set<Uuid>{Uuid::random()};
    EXPECT_EQ(model->scope(unknown), ExportScope::all());
    EXPECT_EQ(ExportScope::all().text(model->levelNames()), "All Companies");
}

TEST_F(ReportsModelExportsTest, NoReportGivesNoPDF) {
    // Broken before make(), so the model's first read already fails and there is no report to lay
    // out.
    breakTable("company");
    make(ReportPeriod::today());
    ASSERT_FALSE(model->report());
    EXPECT_FALSE(model->pdf(clock, "en_GB"));
}

TEST_F(ReportsModelExportsTest, APDFForExportNamesTheDaysItsReportCovers) {
    make(ReportPeriod::today());
    // A copy, so that today's report is still at hand after the window turns to another period.
    const Report shown = *model->report();
    const ReportPDF kept = model->pdfForExport(shown, clock, "en_GB");
    EXPECT_EQ(kept, model->pdf(shown, clock, "en_GB", ExportBranding::quibDefault()));
    EXPECT_EQ(kept.title, "Time Report");

    // The window moved on to this week: a report of today keeps naming today alone.
    model->setPeriod(ReportPeriod::thisWeek());
    const ReportPDF moved = model->pdfForExport(shown, clock, "en_GB");
    // The range starts at the first instant of the day, and read in the report's own calendar that
    // gives the day key. A custom period from that day to itself covers just the one day.
    const DayKey day(shown.range.lower, shown.calendar);
    EXPECT_EQ(moved.scope, ReportPDF(shown, ReportPeriod::custom(day, day), "All Companies", clock,
                                     "en_GB", model->levelNames(), ExportBranding::quibDefault(),
                                     true, true, "Time Report", {})
                               .scope);
    // pdf() takes its period from the window, now this week, so its scope differs although the
    // report is the same. That difference is what pdfForExport() is there to avoid.
    EXPECT_NE(moved.scope, model->pdf(shown, clock, "en_GB", ExportBranding::quibDefault()).scope);
}

// The window's CSV of entries reads only the entries and what their rows print; whatever it
// leaves out, its text is that of the whole report the document is laid out from.
TEST_F(ReportsModelExportsTest, TheCSVOfEntriesIsTheWholeReportsCSV) {
    // Steps of a quarter of an hour make the billed time differ from the clocked time, so a CSV
    // that skipped the rounding would show.
    defaults->setBillingIncrementMinutes(15);
    defaults->setCountsAgentTime(true);
    const Project hours = seedProject(acme, "Hours", BillingType::hourly, 12000);
    const Project launch = seedProject(beta, "Launch", BillingType::fixedFee, 0, 500000);
    // Set to archived before it is stored. Its entry still belongs in the export.
    Project attic = newProject(acme, "Attic", BillingType::hourly, 6000);
    attic.isArchived = true;
    seed(attic);
    const PlanItem design = seedTodo(hours, "Design");
    // Straddles the month's start, so March holds part of it.
    finished(hours, "2025-02-28 23:30:00.000", "2025-03-01 00:40:00.000", design.id);
    // 67 minutes round up to five steps of 15, which is 75 minutes or 1.25 hours. At 120.00 an
    // hour that makes the 150.00 looked for at the end.
    finished(hours, "2025-03-03 09:00:00.000", "2025-03-03 10:07:00.000", design.id);
    finished(launch, "2025-03-04 13:00:00.000", "2025-03-04 15:00:00.000");
    finished(attic, "2025-03-05 08:00:00.000", "2025-03-05 08:20:00.000");
    TimeEntry noted = newEntry(shop, at("2025-03-06 16:00:00.000"), at("2025-03-06 16:45:00.000"),
                               std::nullopt, std::nullopt, std::nullopt);
    // The leading equals sign would make a spreadsheet read the note as a formula, so the CSV puts
    // an apostrophe before it. The comma and the quotes force the field into quotes, with the
    // inner ones doubled.
    noted.note = "=call, \"quoted\"";
    seed(noted);
    const TimeEntry session = seedEntry(api, at("2025-03-07 09:00:00.000"),
                                        at("2025-03-07 09:30:00.000"), std::nullopt, "s2");
    // Same instants as the agent's session but under Acme's project. It is linked through
    // copiedFromId and carries the agent's key, which the CSV prints as Claude when copies are
    // marked.
    TimeEntry copy =
        newEntry(hours, session.startedAt, session.endedAt, design.id, std::nullopt, std::nullopt);
    copy.copiedFromId = session.id;
    copy.agent = "claude";
    seed(copy);
    // No end, so it runs for ten minutes up to the clock's 11:00.
    seedEntry(hours, at("2025-03-12 10:50:00.000"), std::nullopt);
    // The window shows today while most cases export March, so the period has to come from the
    // options.
    make(ReportPeriod::today());

    const ReportPeriod march =
        ReportPeriod::custom(*DayKey::parse("2025-03-01"), *DayKey::parse("2025-03-31"));
    struct Case {
        ReportPeriod period;
        std::optional<std::set<Uuid>> areas;
        bool agentTime;
        bool marksCopies;
        ExportCSVContents contents;
    };
    // The cases cross what decides how much has to be read: the period, the areas, agent time and
    // marked copies. One has a company that doesn't exist, and the last asks for the summary in
    // place of the entries.
    const std::vector<Case> cases{
        {march, std::nullopt, true, true, ExportCSVContents::entries},
        {march, std::nullopt, false, false, ExportCSVContents::entries},
        {march, std::set<Uuid>{acme.id}, false, true, ExportCSVContents::entries},
        {march, std::set<Uuid>{beta.id}, false, false, ExportCSVContents::entries},
        {march, std::set<Uuid>{claude.id}, false, true, ExportCSVContents::entries},
        {march, std::set<Uuid>{Uuid::random()}, false, false, ExportCSVContents::entries},
        {ReportPeriod::today(), std::nullopt, true, true, ExportCSVContents::entries},
        {march, std::nullopt, true, false, ExportCSVContents::summary},
    };
    for (const Case& c : cases) {
        ExportOptions csv = options();
        csv.period = c.period;
        csv.setAreaIds(c.areas);
        csv.agentTime = c.agentTime;
        csv.marksCopies = c.marksCopies;
        csv.csvContents = c.contents;
        // The expected text goes the long way, through the complete report, and uses the same
        // options and clock as the direct call.
        const Report whole = model->exportReport(csv, clock);
        EXPECT_EQ(model->exportCSV(csv, clock), csv.csvText(whole))
            << c.period.range(utc, clock).lower.time_since_epoch().count() << " "
            << (c.areas ? c.areas->size() : 0) << " " << c.agentTime << " " << c.marksCopies;
    }

    // The fixture shows what a narrowed read could lose: money by the hour in whole steps, a
    // to-do's title, a note that needs quotes, the agent a copy came from and a running entry.
    ExportOptions all = options();
    all.period = march;
    // Without this the agent's name would be missing from the copied entry's row, and the search
    // for it would fail.
    all.marksCopies = true;
    const std::string text = model->exportCSV(all, clock);
    for (const char* shown :
         {",01:15:00,1.25,Acme,Hours,Design,hourly,150.00,", "\"'=call, \"\"quoted\"\"\"",
          ",Attic,", ",Launch,,fixedFee,", ",UTC,Claude\n", ",running,", ",partial,"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
}

}  // namespace
}  // namespace quib::testing
