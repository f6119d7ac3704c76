/*
 * Checks what `company list` and `project list` print as plain tables, boxed tables and JSON, and
 * what their groups, aliases and help texts say. Each test seeds rows through the fixture's
 * helpers, which go through writable(), then runs the commands and compares whole tables or single
 * JSON members. Because the tables are compared character by character, column widths follow from
 * the longest seeded cell, and a changed name or rate changes the expected text. One test starts
 * the built binary as a separate process instead.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "model/Calendar.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "support/Uuid.hpp"

namespace quib::cli::testing {
namespace {

// Lists over a data folder seeded through the core's services, so that what the lists show
// depends on nothing but the stored rows.
class LevelLists : public CommandTest {
protected:
    // Calling writable() is enough to create the database, so the handle it returns is dropped.
    // Tests that need the database to be missing must call neither this nor a seeding helper.
    void createEmptyDatabase() const { writable(); }

    // With `general` set, the company starts with a project called General, which the lists then
    // show ahead of projects added later.
    Company addCompany(const std::string& name, const std::string& currency = "USD",
                       const std::string& colour = "#7C7CF0", bool general = false) const {
        return CompanyService(writable())
            .add(name, colour, currency, std::nullopt, general, true, now);
    }
    Project addProject(const Company& company, const std::string& name,
                       BillingType type = BillingType::hourly, std::int64_t rateMinor = 0,
                       std::int64_t amountMinor = 0,
                       std::optional<std::string> colour = std::nullopt) const {
        // Only a capped project gets a reset period. Monthly is what makes the lists say
        // "USD/month" for the cap and "this month" for the progress.
        std::optional<CapReset> reset;
        if (type == BillingType::cappedHourly) reset = CapReset::monthly;
        return ProjectService(writable())
            .add(company.id, name, type, rateMinor, amountMinor, 0, reset, std::move(colour), now);
    }
    void archive(const Company& company) const {
        Company edited = company;
        edited.isArchived = true;
        CompanyService(writable()).update(edited, company, now, Calendar::utc());
    }
    // Takes a const reference, so a test can archive the result of addProject() directly. The edit
    // is made on a copy because update() wants both the new and the previous state.
    void archive(const Project& project) const {
        Project edited = project;
        edited.isArchived = true;
        ProjectService(writable()).update(edited, project, now, Calendar::utc());
    }
    void track(const Project& project, std::int64_t minutes) const {
        // The entry ends an hour before `now` and starts `minutes` before that, so it is finished
        // and its length does not depend on when the test runs.
        const Instant end = now - std::chrono::hours(1);
        TimeEntryService(writable())
            .add(project.id, std::nullopt, end - std::chrono::minutes(minutes), end, std::nullopt,
                 std::nullopt, now);
    }
    // An open question between machines on one company or project row.
    Uuid question(const std::string& table, const Uuid& record) const {
        const Uuid id = Uuid::random();
        // Ids are bound as their raw bytes, not as text. The row is inserted with plain SQL, and
        // the returned id is what the lists must give back under "questions".
        const auto blob = [](const Uuid& u) {
            return DatabaseValue(Blob(u.bytes().begin(), u.bytes().end()));
        };
        writable()->writer().execute(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional) "
            "VALUES (?, 'money', ?, ?, 'name', '[]', 0)",
            {blob(id), table, blob(record)});
        return id;
    }
    // Takes the arguments by value, since it appends to them. Naming the style keeps the expected
    // tables independent of the default one.
    std::string plain(std::vector<std::string> arguments) const {
        arguments.push_back("--style");
        arguments.push_back("plain");
        return ok(std::move(arguments));
    }
};

// Text output answers an empty list with a sentence, JSON with an empty array, so a program
// reading it needs no special case.
TEST_F(LevelLists, EmptyDatabaseSaysSoAndGivesEmptyArrays) {
    createEmptyDatabase();
    EXPECT_EQ(ok({"company", "list"}), "No companies yet.\n");
    EXPECT_EQ(ok({"project", "list"}), "No projects.\n");
    EXPECT_EQ(okJson({"company", "list"}), Json::array());
    EXPECT_EQ(okJson({"project", "list"}), Json::array());
}

TEST_F(LevelLists, TheUsersLevelWordsNameTheColumnsAndTheEmptyLists) {
    createEmptyDatabase();
    // The preset changes the words in the output only: the commands below are still typed as
    // `company` and `project`, while the headings and empty messages speak of channels and videos.
    ok({"config", "set", "names.preset", "creator"});
    EXPECT_EQ(ok({"company", "list"}), "No channels yet.\n");
    EXPECT_EQ(ok({"project", "list"}), "No videos.\n");

    const Company studio = addCompany("Studio");
    addProject(studio, "Intro");
    EXPECT_EQ(plain({"company", "list"}),
              "Channel  Colour   Currency  Videos\n"
              "-------  -------  --------  ------\n"
              "Studio   #7C7CF0  USD       Intro\n");
    EXPECT_EQ(plain({"project", "list"}),
              "Channel  Video  Billing\n"
              "-------  -----  ---------------\n"
              "Studio   Intro  hourly, no rate\n");
}

// No helper has run, so there is no database yet. Its absence is checked after each command, since
// one that created it would let the following commands succeed.
TEST_F(LevelLists, AMissingDatabaseIsReportedAndNotCreated) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"company", "list"}, std::vector<std::string>{"project", "list"},
          std::vector<std::string>{"companies"}}) {
        const CLIResult result = run(arguments);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_NE(result.standardError.find("Nothing has been tracked here yet."),
                  std::string::npos)
            << result.standardError;
        EXPECT_FALSE(databaseExists());
    }
}

TEST_F(LevelLists, CompanyListShowsActiveCompaniesWithTheirActiveProjects) {
    const Company acme = addCompany("Acme", "USD", "#7C7CF0", true);
    const Project site = addProject(acme, "Website", BillingType::hourly, 9000);
    archive(addProject(acme, "Old site"));
    const Company beta = addCompany("Beta", "EUR", "#3DBFB0");
    archive(addCompany("Gone", "USD", "#E0A95A"));
    addCompany("Empty", "JPY", "#D98AA6");

    // Beta and Empty have no projects to show, and their rows end at the currency with no trailing
    // blanks. Gone is left out as archived, and so is Acme's Old site.
    EXPECT_EQ(plain({"company", "list"}),
              "Company  Colour   Currency  Projects\n"
              "-------  -------  --------  ----------------\n"
              "Acme     #7C7CF0  USD       General, Website\n"
              "Beta     #3DBFB0  EUR\n"
              "Empty    #D98AA6  JPY\n");

    const Json json = okJson({"company", "list"});
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["name"], "Acme");
    EXPECT_EQ(json[0]["currency"], "USD");
    EXPECT_EQ(json[0]["projects"], Json({"General", "Website"}));
    // `projectIds` runs parallel to `projects`: index 1 is Website in both, after General.
    EXPECT_EQ(json[0]["projectIds"][1], site.id.text());
    EXPECT_EQ(json[1]["id"], beta.id.text());
    EXPECT_EQ(json[2]["projects"], Json::array());
    EXPECT_EQ(json[2]["projectIds"], Json::array());
    for (const Json& record : json) {
        EXPECT_FALSE(record.contains("questions"));
        EXPECT_FALSE(record.contains("stopped"));
        EXPECT_FALSE(record.contains("removed"));
        EXPECT_FALSE(record.contains("unchanged"));
    }
}

TEST_F(LevelLists, AllAndIdsShowArchivedRecordsAndLeadWithIdsThatOtherCommandsTake) {
    const Company acme = addCompany("Acme");
    const Project site = addProject(acme, "Website");
    const Project old = addProject(acme, "Old site");
    archive(old);
    const Company gone = addCompany("Gone", "USD", "#E0A95A");
    archive(gone);

    // The id column is 36 wide, the length of an id's text, and the name column 15, the length of
    // "Gone (archived)". Website stands before Old site, so the projects are in the order they
    // were added, not by name.
    EXPECT_EQ(plain({"company", "list", "--all", "--ids"}),
              "Id                                    Company          Colour   Currency  "
              "Projects\n"
              "------------------------------------  ---------------  -------  --------  "
              "-----------------\n" +
                  acme.id.text() + "  Acme             #7C7CF0  USD       Website, Old site\n" +
                  gone.id.text() + "  Gone (archived)  #E0A95A  USD\n");

    EXPECT_EQ(plain({"project", "list", "--all", "--ids"}),
              "Id                                    Company  Project              Billing\n"
              "------------------------------------  -------  -------------------  "
              "---------------\n" +
                  site.id.text() + "  Acme     Website              hourly, no rate\n" +
                  old.id.text() + "  Acme     Old site (archived)  hourly, no rate\n");

    // The full id names the company wherever a name does.
    EXPECT_EQ(plain({"project", "list", "-c", acme.id.text()}),
              plain({"project", "list", "-c", "acme"}));
    EXPECT_EQ(okJson({"company", "list", "--all"})[1]["archived"], true);
}

// The General project is not archived itself; it drops out of the project list because its company
// is. With --all it is back, as the single record counted at the end.
TEST_F(LevelLists, OnlyArchivedCompaniesLeaveTheListsEmptyWithoutAll) {
    const Company gone = addCompany("Gone", "USD", "#7C7CF0", true);
    archive(gone);
    EXPECT_EQ(ok({"company", "list"}), "No companies yet.\n");
    EXPECT_EQ(okJson({"company", "list"}), Json::array());
    EXPECT_EQ(ok({"project", "list"}), "No projects.\n");
    EXPECT_EQ(okJson({"project", "list", "--all"}).size(), 1u);
}

TEST_F(LevelLists, OpenQuestionsMarkTheirRecordsAfterTheArchivedMark) {
    const Company acme = addCompany("Acme");
    const Project site = addProject(acme, "Website");
    addProject(acme, "Shop");
    const Company gone = addCompany("Gone", "USD", "#E0A95A");
    archive(gone);
    const Uuid onGone = question("company", gone.id);
    const Uuid onSite = question("project", site.id);

    const std::string companies = plain({"company", "list", "--all"});
    // Three cases at once: Gone carries both marks in a fixed order, Acme is listed, and Acme gets
    // no mark for the question on its project Website.
    EXPECT_NE(companies.find("Gone (archived) (decide)"), std::string::npos) << companies;
    EXPECT_NE(companies.find("Acme  "), std::string::npos) << companies;
    EXPECT_EQ(companies.find("Acme (decide)"), std::string::npos) << companies;

    const Json companyJson = okJson({"company", "list", "--all"});
    EXPECT_FALSE(companyJson[0].contains("questions"));
    EXPECT_EQ(companyJson[1]["questions"], Json({onGone.text()}));

    EXPECT_EQ(plain({"project", "list"}),
              "Company  Project           Billing\n"
              "-------  ----------------  ---------------\n"
              "Acme     Website (decide)  hourly, no rate\n"
              "Acme     Shop              hourly, no rate\n");
    const Json projectJson = okJson({"project", "list"});
    EXPECT_EQ(projectJson[0]["questions"], Json({onSite.text()}));
    EXPECT_FALSE(projectJson[1].contains("questions"));
}

// Rates and amounts are seeded in hundredths: 9550 prints as 95.50 and 150000 as 1500.00. A rate
// of 0 prints as "no rate", and the currency comes from the company.
TEST_F(LevelLists, ProjectListShowsBillingAndOnlyTheColumnsSomeRecordNeeds) {
    const Company acme = addCompany("Acme");
    addProject(acme, "Website");
    addProject(acme, "Support", BillingType::hourly, 9550);
    const Company beta = addCompany("Beta", "EUR", "#3DBFB0");
    addProject(beta, "Retainer", BillingType::monthlyRetainer, 0, 150000);
    addProject(beta, "Free", BillingType::nonBillable);

    EXPECT_EQ(plain({"project", "list"}),
              "Company  Project   Billing\n"
              "-------  --------  --------------------------\n"
              "Acme     Website   hourly, no rate\n"
              "Acme     Support   hourly 95.50 USD/h\n"
              "Beta     Retainer  retainer 1500.00 EUR/month\n"
              "Beta     Free      non-billable\n");

    // A colour of its own and a cap each bring their column; other rows leave it empty.
    addProject(acme, "Design", BillingType::cappedHourly, 8000, 400000, "#112233");
    // Design alone has a colour and a cap, yet both columns appear for the whole table. The other
    // rows keep a blank colour cell so that Billing stays aligned, and simply end before Progress.
    const std::string withColumns = plain({"project", "list", "-c", "Acme"});
    EXPECT_EQ(withColumns,
              "Company  Project  Colour   Billing                                           "
              "Progress\n"
              "-------  -------  -------  ------------------------------------------------  "
              "------------------------------\n"
              "Acme     Website           hourly, no rate\n"
              "Acme     Support           hourly 95.50 USD/h\n"
              "Acme     Design   #112233  capped hourly 80.00 USD/h, cap 4000.00 USD/month  "
              "0.00 of 4000.00 USD this month\n");

    const Json json = okJson({"project", "list", "-c", "Acme"});
    ASSERT_EQ(json.size(), 3u);
    // JSON leaves out members that do not apply instead of sending null, and gives the rate as a
    // string with two decimals.
    EXPECT_FALSE(json[0].contains("color"));
    EXPECT_FALSE(json[0].contains("progress"));
    EXPECT_EQ(json[1]["rate"], "95.50");
    EXPECT_EQ(json[2]["color"], "#112233");
    EXPECT_EQ(json[2]["progress"]["kind"], "cap");
    EXPECT_EQ(json[2]["billingType"], "cappedHourly");
}

TEST_F(LevelLists, ProjectJSONCarriesTrackedTime) {
    const Company acme = addCompany("Acme");
    const Project site = addProject(acme, "Website", BillingType::hourly, 10000);
    // 90 minutes are 90 * 60 = 5400 seconds, or 01:30:00. The month's total is the same, so the
    // whole entry has to fall in the month of `now`.
    track(site, 90);

    const Json json = okJson({"project", "list"});
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["id"], site.id.text());
    EXPECT_EQ(json[0]["company"], "Acme");
    EXPECT_EQ(json[0]["companyId"], acme.id.text());
    EXPECT_EQ(json[0]["trackedSeconds"], 5400);
    EXPECT_EQ(json[0]["trackedDuration"], "01:30:00");
    EXPECT_EQ(json[0]["trackedMonthSeconds"], 5400);
    EXPECT_EQ(json[0]["archived"], false);
}

TEST_F(LevelLists, BillingOffDropsTheMoneyColumnsAndMembers) {
    const Company acme = addCompany("Acme", "EUR", "#7C7CF0", true);
    // A capped project has a rate, an amount, a reset and progress, so each money member below
    // would have something to show if billing were on. It is record 1, after General.
    addProject(acme, "Design", BillingType::cappedHourly, 8000, 400000);
    ok({"config", "set", "billing.enabled", "off"});

    EXPECT_EQ(plain({"company", "list"}),
              "Company  Colour   Projects\n"
              "-------  -------  ---------------\n"
              "Acme     #7C7CF0  General, Design\n");
    EXPECT_EQ(plain({"project", "list"}),
              "Company  Project\n"
              "-------  -------\n"
              "Acme     General\n"
              "Acme     Design\n");
    EXPECT_FALSE(okJson({"company", "list"})[0].contains("currency"));
    const Json projects = okJson({"project", "list"});
    for (const char* member :
         {"currency", "billingType", "rate", "amount", "capResets", "progress"}) {
        EXPECT_FALSE(projects[1].contains(member)) << member;
    }
    EXPECT_TRUE(projects[1].contains("trackedSeconds"));
}

TEST_F(LevelLists, TheCompanyOptionFindsOneVisibleCompany) {
    const Company acme = addCompany("Acme");
    addProject(acme, "Website");
    const Company acorn = addCompany("Acorn", "USD", "#3DBFB0");
    addProject(acorn, "Shop");
    const Company gone = addCompany("Gone", "USD", "#E0A95A");
    addProject(gone, "Legacy");
    archive(gone);

    // The value may follow the letter directly.
    EXPECT_EQ(plain({"project", "list", "-cAcorn"}),
              "Company  Project  Billing\n"
              "-------  -------  ---------------\n"
              "Acorn    Shop     hourly, no rate\n");
    EXPECT_EQ(plain({"project", "list", "--company", "acme"}),
              "Company  Project  Billing\n"
              "-------  -------  ---------------\n"
              "Acme     Website  hourly, no rate\n");

    // Part of a name is enough for this option, so "Ac" fits both Acme and Acorn. Several matches
    // give exit code 1 with the candidates named; a company that is not found gives 2, as for Gone
    // below.
    const CLIResult ambiguous = run({"project", "list", "-c", "Ac"});
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_NE(ambiguous.standardError.find("Acme"), std::string::npos) << ambiguous.standardError;
    EXPECT_NE(ambiguous.standardError.find("Acorn"), std::string::npos) << ambiguous.standardError;

    // An archived company is out of reach until --all shows it.
    const CLIResult hidden = run({"project", "list", "-c", "Gone"});
    EXPECT_EQ(hidden.exitCode, 2);
    EXPECT_EQ(hidden.standardOutput, "");
    // Legacy was never archived itself: the mark on it comes from its company, whose own cell
    // stays plain.
    EXPECT_EQ(plain({"project", "list", "-c", "Gone", "--all"}),
              "Company  Project            Billing\n"
              "-------  -----------------  ---------------\n"
              "Gone     Legacy (archived)  hourly, no rate\n");
}

TEST_F(LevelLists, BoxedTablesDrawTheSameCells) {
    const Company acme = addCompany("Acme");
    addProject(acme, "Website");
    const std::string boxed = ok({"company", "list", "--style", "boxed"});
    // U+2502 is the vertical line between cells and U+256D the rounded top left corner. The style
    // name is accepted in any case, as BOXED shows.
    EXPECT_NE(boxed.find("\u2502 Acme"), std::string::npos) << boxed;
    EXPECT_NE(boxed.find("Website"), std::string::npos) << boxed;
    EXPECT_NE(boxed.find("\u256D"), std::string::npos) << boxed;
    const std::string projects = ok({"project", "list", "--style", "BOXED"});
    EXPECT_NE(projects.find("\u2502 Acme"), std::string::npos) << projects;
    EXPECT_NE(projects.find("hourly, no rate"), std::string::npos) << projects;
}

// The count is taken after seeding, so only the two lists could change it.
TEST_F(LevelLists, ListsOpenTheDatabaseReadOnlyAndLogNothing) {
    addCompany("Acme", "USD", "#7C7CF0", true);
    const std::size_t before = actions().size();
    ok({"company", "list"});
    ok({"project", "list", "--json"});
    EXPECT_EQ(actions().size(), before);
}

TEST_F(LevelLists, TheBinaryListsFromItsDataFolder) {
    const Company acme = addCompany("Acme", "EUR", "#7C7CF0", true);
    addProject(acme, "Website", BillingType::hourly, 9000);
    std::string command;
    // Puts NAME='value' pairs in front of the command, which the shell turns into environment
    // variables for that process alone; the quotes keep a value with blanks in one piece.
    for (const auto& [name, value] : environment) command += name + "='" + value + "' ";
    command += QUIB_CLI_BINARY;
    const auto output = [](const std::string& line, int& status) {
        // pclose is the deleter, so the pipe is closed even if reading throws. In mode "r" only
        // standard output arrives here; error text does not reach the comparison.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
        std::string text;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, n);
        // release() gives up ownership first, so that the deleter does not close the pipe a second
        // time. pclose waits for the process and returns its wait status, which is 0 only when it
        // exited with code 0.
        status = pclose(pipe.release());
        return text;
    };
    int status = -1;
    EXPECT_EQ(output(command + " company list --style plain", status),
              "Company  Colour   Currency  Projects\n"
              "-------  -------  --------  ----------------\n"
              "Acme     #7C7CF0  EUR       General, Website\n");
    EXPECT_EQ(status, 0);
    // `projects` without a verb lists, and -j stands for --json. This call overwrites `status`, so
    // the earlier value had to be checked before it.
    const Json projects = parseJson(output(command + " projects -j", status));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[1]["rate"], "90.00");
    EXPECT_EQ(projects[1]["currency"], "EUR");
}

// The groups.

TEST_F(LevelLists, AGroupWithoutAVerbListsAndItsAliasIsTheSameGroup) {
    addCompany("Acme", "USD", "#7C7CF0", true);
    const Company beta = addCompany("Beta", "EUR", "#3DBFB0");
    addProject(beta, "Old");
    archive(beta);

    // The output of the full form is the yardstick: the bare group and the plural alias must match
    // it exactly, whatever it contains.
    const std::string listed = ok({"company", "list"});
    EXPECT_EQ(ok({"company"}), listed);
    EXPECT_EQ(ok({"companies"}), listed);
    EXPECT_EQ(ok({"companies", "list"}), listed);
    EXPECT_EQ(ok({"project", "-c", "Acme"}), ok({"project", "list", "-c", "Acme"}));
    EXPECT_EQ(ok({"project", "--all"}), ok({"project", "list", "--all"}));
    // Old is shown as archived only because Beta is.
    EXPECT_NE(ok({"projects", "--all"}).find("Old (archived)"), std::string::npos);
}

TEST_F(LevelLists, ThePluralAliasReachesEveryVerb) {
    addCompany("Acme");
    // The order matters: the add through the alias must succeed first, so that the direct one
    // fails on a name already taken. One project in the list confirms that both reached the same
    // place.
    const CLIResult viaAlias = run({"projects", "add", "Website", "-c", "Acme"});
    const CLIResult direct = run({"project", "add", "Website", "-c", "Acme"});
    // Both name the same command: the second add meets the first one's project.
    EXPECT_EQ(viaAlias.exitCode, 0) << viaAlias.standardError;
    EXPECT_NE(direct.exitCode, 0);
    const Json json = okJson({"projects", "list"});
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["name"], "Website");
}

TEST_F(LevelLists, GroupHelpShowsTheAbstractUsageExamplesAndVerbsInOrder) {
    const std::string help = ok({"company", "--help"});
    const std::string tool = "quib-cli";
    EXPECT_EQ(help.rfind(
                  "OVERVIEW: List, add, edit, archive, unarchive, delete or reorder companies.", 0),
              0u)
        << help;
    for (const std::string& line :
         {std::string("USAGE: quib-cli company [<subcommand>]"),
          std::string("EXAMPLES:\n"
                      "  quib-cli company                       # the same as quib-cli company "
                      "list\n"
                      "  quib-cli company add Acme --currency EUR\n"
                      "  quib-cli company edit Acme --color \"#3B82F6\"\n"
                      "  quib-cli company archive Acme\n")}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n---\n" << help;
    }
    // `at` moves to each verb found, so the next search starts there and a verb out of order is
    // not found. The two blanks in front keep "archive" from matching inside "unarchive".
    std::size_t at = help.find("SUBCOMMANDS:");
    ASSERT_NE(at, std::string::npos) << help;
    for (const char* verb :
         {"list (default)", "add", "edit", "archive", "unarchive", "delete", "reorder"}) {
        const std::size_t next = help.find(std::string("  ") + verb + " ", at);
        ASSERT_NE(next, std::string::npos) << verb << "\n" << help;
        at = next;
    }
}

TEST_F(LevelLists, TheGroupsDiscussionsAlignTheirFirstExample) {
    for (const char* group : {"company", "project"}) {
        SCOPED_TRACE(group);
        const std::string help = ok({group, "--help"});
        const std::string lead = std::string("  quib-cli ") + group;
        // The search starts at EXAMPLES: so that earlier text cannot match. Without that heading
        // the inner find returns npos, the outer one does too, and the ASSERT below reports it.
        const std::size_t line = help.find(lead, help.find("EXAMPLES:"));
        ASSERT_NE(line, std::string::npos) << help;
        // Measures from the end of "  quib-cli" to the first #. " company" and " project" are both
        // 8 characters long, so 23 blanks must follow to reach 31, and both groups put their
        // remark in the same column.
        EXPECT_EQ(help.find('#', line) - (line + std::string("  quib-cli").size()), 31u);
    }
    EXPECT_NE(ok({"project", "--help"})
                  .find("A project belongs to a company and holds the billing terms: an hourly "
                        "rate,"),
              std::string::npos);
}

TEST_F(LevelLists, ListHelpShowsTheOptionsAndExamples) {
    const std::string company = ok({"company", "list", "--help"});
    // Looks for fragments, not the whole help text, so wrapping and the order of the options may
    // change, while the wording and the padding in the example may not.
    for (const char* text :
         {"List companies with their colour, currency and projects.", "--all", "--ids", "--style",
          "--json", "--data-dir",
          "  quib-cli company list --all --ids      # archived ones too, each with its id"}) {
        EXPECT_NE(company.find(text), std::string::npos) << text << "\n" << company;
    }
    const std::string project = ok({"project", "list", "--help"});
    for (const char* text :
         {"List projects with their billing terms and progress.", "-c, --company",
          "Only this company's projects, by name or id.", "  quib-cli project list -c Acme"}) {
        EXPECT_NE(project.find(text), std::string::npos) << text << "\n" << project;
    }
}

}  // namespace
}  // namespace quib::cli::testing
