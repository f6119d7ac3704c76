/*
 * Exercises how text is resolved to a to-do when a timer is stopped or a to-do is marked done, and
 * how doneMatch chooses among records with the same title. The fixture seeds to-dos and open
 * entries in a database, takes a fresh snapshot for each lookup and compares either the id found
 * or the whole failure. The two switches carry the difference between the callers: whether a timer
 * on another machine counts, and whether an archived project is accepted.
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

// Earlier on the same day as the fixture's now, so a to-do finished then is still among the day's
// to-dos.
const std::optional<Instant> doneAt = at("2026-03-10 08:00:00.000");
const std::string otherMachine = "0A0A0A0A-0000-4000-8000-000000000000";

// The two callers' switches.
struct Switches {
    // Whether a timer running on another machine can settle a match between several titles.
    bool countsElsewhere;
    // Whether a to-do of an archived project may be found when that project is named.
    bool allowArchived;
};
constexpr Switches stop{true, false};
constexpr Switches done{false, true};

class RunningTodoTest : public testing::LookupDatabaseTest {
protected:
    Instant now = at("2026-03-10 09:30:00.000");
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    // Grows with each to-do, so seeding order is also list order and the candidates in a failure
    // come in a predictable sequence.
    std::int64_t order = 0;

    // Made anew on each call, so a lookup sees whatever the test has seeded up to that point.
    DaySnapshot take() { return DaySnapshot::make(app, now, utc, true, LevelNames::freelancer()); }

    // A default argument cannot refer to the member site, so an empty project stands for it.
    PlanItem todo(const std::string& title, std::optional<Instant> completed = std::nullopt,
                  const std::optional<Project>& project = std::nullopt) {
        return seedTodo(project.value_or(site), title, "2026-03-10", completed, order++);
    }
    // An entry without an end is a running timer. It goes on site even if the item belongs to
    // another project; the item's id makes the link.
    void runHere(const PlanItem& item) {
        seedEntry(site, at("2026-03-10 09:00:00.000"), std::nullopt, item.id);
    }
    void runElsewhere(const PlanItem& item) {
        seedEntry(site, at("2026-03-10 08:30:00.000"), std::nullopt, item.id, otherMachine);
    }

    // Text and project come first here, while runningTodo is given the project before the company;
    // both are optional strings, so swapping them would still compile.
    PlanItem find(const std::string& text, Switches switches,
                  const std::optional<std::string>& project = std::nullopt,
                  const std::optional<std::string>& company = std::nullopt) {
        return Lookup::runningTodo(text, project, company, take(), switches.countsElsewhere,
                                   switches.allowArchived);
    }
};

TEST_F(RunningTodoTest, APartOfSeveralTitlesMeansTheOneRunningHere) {
    PlanItem form = todo("Fix login form");
    PlanItem page = todo("Fix login page");
    const Failure both = ambiguous(
        "\"fix login\" matches 2 to-dos; be more specific.",
        {"Acme \u00B7 Site \u00B7 Fix login form", "Acme \u00B7 Site \u00B7 Fix login page"});
    EXPECT_EQ(failureOf([&] { (void)find("fix login", stop); }), both);

    // One of the two matching titles now has a timer here, which settles the match under either
    // set of switches.
    runHere(page);
    EXPECT_EQ(find("fix login", stop).id, page.id);
    EXPECT_EQ(find("fix login", done).id, page.id);

    // Both running here: the running preference does not decide.
    runHere(form);
    EXPECT_EQ(failureOf([&] { (void)find("fix login", stop); }), both);
}

// "fix" is the whole of the first title and a part of the second, so the idle to-do wins although
// the other one is running. "login" is a whole title of neither and finds the second by its part.
TEST_F(RunningTodoTest, AWholeTitleWinsOverRunningParts) {
    PlanItem fix = todo("Fix");
    PlanItem login = todo("Fix login");
    runHere(login);
    EXPECT_EQ(find("fix", stop).id, fix.id);
    EXPECT_EQ(find("login", stop).id, login.id);
}

TEST_F(RunningTodoTest, ATimerOnlyOnAnotherMachineCountsForStopAlone) {
    todo("Fix login form");
    PlanItem page = todo("Fix login page");
    runElsewhere(page);
    EXPECT_EQ(find("fix login", stop).id, page.id);
    // With done, the remote timer gives no preference and the two partial matches stay ambiguous.
    EXPECT_EQ(failureOf([&] { (void)find("fix login", done); }).kind, CLIError::Case::ambiguous);
}

TEST_F(RunningTodoTest, RunningHereBeatsRunningElsewhereWhateverTheSwitch) {
    PlanItem form = todo("Fix login form");
    PlanItem page = todo("Fix login page");
    runElsewhere(form);
    runHere(page);
    // Even stop, which counts remote timers, must not treat the two running to-dos as equals.
    for (Switches switches : {stop, done}) {
        EXPECT_EQ(find("fix login", switches).id, page.id);
    }
}

TEST_F(RunningTodoTest, AFinishedWholeTitleIsFoundLastAndMarkedDoneInFailures) {
    PlanItem finished = todo("Deploy", doneAt);
    todo("Write notes");
    EXPECT_EQ(find("deploy", done).id, finished.id);
    // The text matches nothing, so the failure lists the day's to-dos, with the finished one
    // marked.
    EXPECT_EQ(failureOf([&] { (void)find("zzz", stop); }),
              notFound("No to-do matches \"zzz\".", {"Acme \u00B7 Site \u00B7 Deploy (done)",
                                                     "Acme \u00B7 Site \u00B7 Write notes"}));
    // An open to-do of the same title is the one meant.
    PlanItem reopened = todo("Deploy");
    EXPECT_EQ(find("deploy", done).id, reopened.id);
}

// The first eight characters of the id are enough to name the to-do, and a running timer on
// another one does not change that.
TEST_F(RunningTodoTest, AnIdPrefixWinsEvenOverARunningToDo) {
    PlanItem quiet = todo("Fix login form");
    PlanItem busy = todo("Fix login page");
    runHere(busy);
    EXPECT_EQ(find(quiet.id.text().substr(0, 8), stop).id, quiet.id);
}

TEST_F(RunningTodoTest, BlankTextNeedsATitle) {
    todo("Fix");
    // Text of spaces alone is a usage error rather than a search that matches nothing.
    EXPECT_EQ(failureOf([&] { (void)find("   ", stop); }), usage("To-do name is required."));
}

TEST_F(RunningTodoTest, TheProjectOrCompanyTextLimitsTheCandidates) {
    Project shop = seedProject(acme, "Shop");
    Company beta = seedCompany("Beta", 1);
    Project blog = seedProject(beta, "Blog");
    PlanItem siteReport = todo("Report");
    PlanItem shopReport = todo("Report", std::nullopt, shop);
    PlanItem blogReport = todo("Report", std::nullopt, blog);
    runHere(shopReport);  // runs, but on a project not named

    // Naming the project removes the running to-do from the candidates, so its timer has no say.
    // The last lookup names nothing, and there the timer decides between three equal titles.
    EXPECT_EQ(find("report", stop, std::string("Site")).id, siteReport.id);
    EXPECT_EQ(find("report", stop, std::nullopt, std::string("Beta")).id, blogReport.id);
    EXPECT_EQ(find("report", stop).id, shopReport.id);
}

// The same project text gives a usage error for stop and the to-do for done, because allowArchived
// differs.
TEST_F(RunningTodoTest, AnArchivedProjectIsRefusedForStopAndAcceptedForDone) {
    Project old = seedProject(acme, "Website", BillingType::hourly, 0, true);
    PlanItem item = todo("Launch", std::nullopt, old);
    EXPECT_EQ(failureOf([&] { (void)find("launch", stop, std::string("Website")); }),
              usage("Website is archived; `quib-cli project unarchive` brings it back."));
    EXPECT_EQ(find("launch", done, std::string("Website")).id, item.id);
}

TEST_F(RunningTodoTest, ACompanyThatIsArchivedIsNamedInTheRefusal) {
    Company old = seedCompany("Acme Old", 2, true);
    // The project itself is not archived. Its company is, so the refusal names the company and the
    // command for companies even though the text named the project.
    Project legacy = seedProject(old, "Legacy");
    todo("Launch", std::nullopt, legacy);
    EXPECT_EQ(failureOf([&] { (void)find("launch", stop, std::string("Legacy")); }),
              usage("Acme Old is archived; `quib-cli company unarchive` brings it back."));
}

class DoneMatchTest : public RunningTodoTest {
protected:
    // The records come from the test, not from a search, so to-dos seeded earlier but not passed
    // are no candidates. The callback gives the label used in a failure, and doneMatch adds the id
    // to it.
    PlanItem match(const std::vector<PlanItem>& records) {
        return Lookup::doneMatch("Write report", records, take(), [&](const PlanItem& t) {
            return t.title + (t.isCompleted() ? " (done)" : "");
        });
    }
};

TEST_F(DoneMatchTest, TheOneRunningHereElseTheOnlyOpenOne) {
    PlanItem a = todo("Write report");
    PlanItem b = todo("Write report");
    runHere(b);
    EXPECT_EQ(match({a, b}).id, b.id);

    PlanItem open = todo("Write report");
    PlanItem finished = todo("Write report", doneAt);
    // Neither of these two is running, so the single open one wins, whatever its place in the
    // list.
    EXPECT_EQ(match({finished, open}).id, open.id);
    // Passed alone, a finished one is the answer, so the caller can say it is done already.
    EXPECT_EQ(match({finished}).id, finished.id);
}

TEST_F(DoneMatchTest, OtherwiseTheAmbiguityListsTheIds) {
    PlanItem a = todo("Write report");
    PlanItem b = todo("Write report");
    runElsewhere(b);  // another machine's timer gives no preference
    const Failure expected = ambiguous(
        "\"Write report\" matches 2 to-dos exactly; retry with the id of the one you mean.",
        {"Write report \u00B7 id " + a.id.text(), "Write report \u00B7 id " + b.id.text()});
    EXPECT_EQ(failureOf([&] { (void)match({a, b}); }), expected);

    // With no open record among several finished ones there is nothing to prefer, so these are
    // ambiguous too.
    const std::vector<PlanItem> finished{todo("Write report", doneAt),
                                         todo("Write report", doneAt)};
    EXPECT_EQ(failureOf([&] { (void)match(finished); }),
              ambiguous("\"Write report\" matches 2 to-dos exactly; retry with the id "
                        "of the one you mean.",
                        {"Write report (done) \u00B7 id " + finished[0].id.text(),
                         "Write report (done) \u00B7 id " + finished[1].id.text()}));

    // Two timers here cancel the preference, and the result is the same failure as with none.
    runHere(a);
    runHere(b);
    EXPECT_EQ(failureOf([&] { (void)match({a, b}); }), expected);
}

}  // namespace
}  // namespace quib::cli
