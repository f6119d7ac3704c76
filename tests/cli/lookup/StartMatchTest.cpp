/*
 * Exercises how text is resolved to the to-do a timer should start on, and which kind of match is
 * reported with it. The order under test is open whole titles, finished whole titles, parts of
 * open titles, then a part of a single finished title; an id prefix also names a to-do. Each
 * lookup works on a new snapshot of the day, narrowed by the named company or project. Failures
 * are compared with their text and candidates where these matter, otherwise by kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/LookupFixture.hpp"

namespace quib::cli {
namespace {

using testing::ambiguous;
using testing::at;
using testing::Failure;
using testing::failureOf;
using testing::notFound;
using testing::usage;
using MatchKind = Lookup::StartMatch::Kind;

// Falls on the snapshot's day, which keeps finished to-dos among the candidates.
const std::optional<Instant> finishedTodoDoneAt = at("2026-03-10 08:00:00.000");

class StartMatchTest : public testing::LookupDatabaseTest {
protected:
    Instant now = at("2026-03-10 09:30:00.000");
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");

    // Taken for each lookup, so to-dos seeded between two lookups in one test are seen by the
    // second.
    DaySnapshot take() { return DaySnapshot::make(app, now, utc, true, LevelNames::freelancer()); }

    // The company comes before the project. Both are optional strings, so a swapped pair would
    // compile and search the wrong names.
    Lookup::StartMatch match(const std::string& text,
                             const std::optional<std::string>& company = std::nullopt,
                             const std::optional<std::string>& project = std::nullopt) {
        return Lookup::startMatch(text, company, project, take());
    }
};

TEST_F(StartMatchTest, WholeTitlesBeforePartsAndOpenBeforeFinished) {
    struct Seed {
        std::string title;
        bool done;
    };
    // Each row seeds its to-dos in order and names the expected one by its place in that list,
    // since ids are not known before seeding.
    struct Case {
        const char* what;
        std::vector<Seed> todos;
        std::string text;
        MatchKind kind;
        std::size_t index;  // of the to-do in `todos`
    };
    for (const Case& c : {
             // Here "login" is a part of the open "Login page" and the whole of the finished
             // "Login"; the whole title wins, so the answer is index 1. In the row for "log", both
             // titles match in part and the open one wins.
             Case{"a finished whole title beats a part of an open one",
                  {{"Login page", false}, {"Login", true}},
                  "login",
                  MatchKind::finishedWhole,
                  1},
             Case{"an open whole title beats a finished one of the same title",
                  {{"Login", true}, {"Login", false}},
                  "login",
                  MatchKind::open,
                  1},
             Case{"two finished whole titles give the first",
                  {{"Login", true}, {"Login", true}},
                  "LOGIN",
                  MatchKind::finishedWhole,
                  0},
             Case{"a part of an open title",
                  {{"Login page", false}, {"Logout", true}},
                  "log",
                  MatchKind::open,
                  0},
             Case{"a part of one finished title only",
                  {{"Login page", false}, {"Logout", true}},
                  "out",
                  MatchKind::finishedPart,
                  1},
             Case{"spaces and case do not matter",
                  {{"Login page", false}},
                  "  LOGIN PAGE \n",
                  MatchKind::open,
                  0},
         }) {
        // Each row needs an empty database, or the to-dos of earlier rows would be candidates too.
        // The company and project are seeded again because the old ones belong to the database
        // just replaced.
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        acme = seedCompany("Acme");
        site = seedProject(acme, "Site");
        std::vector<PlanItem> seeded;
        // Rising order values keep the seeded sequence, which decides the row where two finished
        // titles are equal and the first is expected.
        std::int64_t order = 0;
        for (const Seed& todo : c.todos) {
            seeded.push_back(seedTodo(site, todo.title, "2026-03-10",
                                      todo.done ? finishedTodoDoneAt : std::nullopt, order++));
        }
        Lookup::StartMatch result = match(c.text);
        EXPECT_EQ(result.kind, c.kind) << c.what;
        EXPECT_EQ(result.item.id, seeded[c.index].id) << c.what;
    }
}

// Titles that differ just in case are equal matches, and being more specific would not help, so
// the failure asks for an id and shows one for each.
TEST_F(StartMatchTest, TwoOpenWholeTitlesAskForTheId) {
    PlanItem lower = seedTodo(site, "Login", "2026-03-10", std::nullopt, 0);
    PlanItem upper = seedTodo(site, "LOGIN", "2026-03-10", std::nullopt, 1);
    EXPECT_EQ(
        failureOf([&] { (void)match("login"); }),
        ambiguous("\"login\" matches 2 to-dos exactly; retry with the id of the one you mean.",
                  {"Acme \u00B7 Site \u00B7 Login \u00B7 id " + lower.id.text(),
                   "Acme \u00B7 Site \u00B7 LOGIN \u00B7 id " + upper.id.text()}));
}

TEST_F(StartMatchTest, PartsOfSeveralFinishedTitlesAreNotFoundAmongTheOpenOnes) {
    // "out" is a part of both finished titles. A part of a finished title is accepted when it is
    // the sole such match, so two of them give not found, and the failure offers the open to-do
    // instead.
    seedTodo(site, "Logout", "2026-03-10", finishedTodoDoneAt, 0);
    seedTodo(site, "Checkout", "2026-03-10", finishedTodoDoneAt, 1);
    seedTodo(site, "Write report", "2026-03-10", std::nullopt, 2);
    Failure error = failureOf([&] { (void)match("out"); });
    EXPECT_EQ(error,
              notFound("No to-do matches \"out\".", {"Acme \u00B7 Site \u00B7 Write report"}));

    // Two open titles now contain "out" as well. The ambiguity counts and lists these two and
    // leaves the finished ones out.
    seedTodo(site, "Layout", "2026-03-10", std::nullopt, 3);
    seedTodo(site, "Outline", "2026-03-10", std::nullopt, 4);
    EXPECT_EQ(failureOf([&] { (void)match("out"); }),
              ambiguous("\"out\" matches 2 to-dos; be more specific.",
                        {"Acme \u00B7 Site \u00B7 Layout", "Acme \u00B7 Site \u00B7 Outline"}));
}

// Case is ignored, but accents are not: an unaccented e does not match the accented one.
TEST_F(StartMatchTest, AccentsStillTellTitlesApart) {
    seedTodo(site, "Caf\u00E9 menu");
    EXPECT_EQ(failureOf([&] { (void)match("cafe menu"); }).kind, CLIError::Case::notFound);
}

TEST_F(StartMatchTest, IdsNameOpenAndFinishedToDosWithinTheProjectOnly) {
    PlanItem open = seedTodo(site, "Login", "2026-03-10", std::nullopt, 0);
    PlanItem finished = seedTodo(site, "Logout", "2026-03-10", finishedTodoDoneAt, 1);
    Project shop = seedProject(acme, "Shop");
    PlanItem elsewhere = seedTodo(shop, "Cart");

    EXPECT_EQ(match(open.id.text().substr(0, 8)), (Lookup::StartMatch{MatchKind::open, open}));
    // An id names the to-do as surely as a whole title, so a finished one is reported as
    // finishedWhole, not as a part.
    EXPECT_EQ(match(finished.id.text().substr(0, 8)),
              (Lookup::StartMatch{MatchKind::finishedWhole, finished}));
    // The same prefix is found while no project is named and not found once the text limits the
    // search to another project.
    EXPECT_EQ(match(elsewhere.id.text().substr(0, 8)).item.id, elsewhere.id);
    EXPECT_EQ(failureOf([&] {
                  (void)match(elsewhere.id.text().substr(0, 8), std::nullopt, std::string("Site"));
              }).kind,
              CLIError::Case::notFound);
}

TEST_F(StartMatchTest, CandidatesAreTodaysToDosOfTheNamedProjectOrCompany) {
    // Finished on another day: not in today's list, so no candidate.
    seedTodo(site, "Old report", "2026-03-09", at("2026-03-09 12:00:00.000"));
    // Both companies get a to-do with the title "Report", so the company or project text alone
    // must tell them apart. Lower-case names work as well.
    Company beta = seedCompany("Beta", 1);
    Project blog = seedProject(beta, "Blog");
    PlanItem betaReport = seedTodo(blog, "Report");
    PlanItem acmeReport = seedTodo(site, "Report");

    EXPECT_EQ(failureOf([&] { (void)match("old report"); }).kind, CLIError::Case::notFound);
    EXPECT_EQ(match("report", std::string("beta")).item.id, betaReport.id);
    EXPECT_EQ(match("report", std::nullopt, std::string("site")).item.id, acmeReport.id);
    EXPECT_EQ(match("report", std::string("Beta"), std::string("Blog")).item.id, betaReport.id);
    // An archived project is refused, as for every start.
    seedProject(acme, "Website", BillingType::hourly, 0, true);
    EXPECT_EQ(failureOf([&] { (void)match("report", std::nullopt, std::string("Website")); }),
              usage("Website is archived; `quib-cli project unarchive` brings it back."));
}

TEST_F(StartMatchTest, NoCandidatesIsNotFoundWithoutCandidatesAndBlankIsAUsageError) {
    // Nothing is seeded here, so the candidate list in the failure is empty.
    EXPECT_EQ(failureOf([&] { (void)match("anything"); }),
              notFound("No to-do matches \"anything\".", {}));
    EXPECT_EQ(failureOf([&] { (void)match(" \t"); }), usage("To-do name is required."));
}

}  // namespace
}  // namespace quib::cli
