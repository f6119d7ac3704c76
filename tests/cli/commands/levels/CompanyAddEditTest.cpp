/*
 * Runs company add and company edit through the command line and checks the sentences, the JSON,
 * the stored records and the action log. Set-up that those commands don't offer, such as
 * archiving, tracked time and rates, is written straight through the services. Nothing is cached
 * between the two: the helpers open the database afresh, so they see what the last command left
 * there. The database does not exist until an add has run, so tests where each add so far was
 * refused ask databaseExists before they read.
 */
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"
#include "services/RecordQueries.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::cli::testing {
namespace {

// Adds reading and seeding helpers to the command fixture. They keep no state in the object, which
// is why they can all be const although some of them change the database.
class CompanyAddEdit : public CommandTest {
protected:
    // The flag asks for archived companies too. Without them, a test could not look up a company
    // after archiving it.
    std::vector<Company> companies() const {
        auto db = openDatabase();
        return RecordQueries::companies(*db, true);
    }
    std::vector<Project> projects() const {
        auto db = openDatabase();
        return RecordQueries::projects(*db, true);
    }
    // Compares names exactly, unlike the commands, which ignore case, so a test can tell Acme from
    // ACME. When nothing matches, it records a failure and returns an empty company; the test goes
    // on, so a second failure after this one is usually just its echo.
    Company company(const std::string& name) const {
        for (const Company& c : companies()) {
            if (c.name == name) return c;
        }
        ADD_FAILURE() << "no company " << name;
        return {};
    }

    // Adds a company and returns its id and its first project's id.
    std::pair<Uuid, Uuid> addCompany(const std::string& name) const {
        const Json added = okJson({"company", "add", name});
        // The first id in projectIds is the General project that add creates with the company, so
        // the caller gets a project to track time or set a rate on.
        return {*Uuid::parse(added["id"].get<std::string>()),
                *Uuid::parse(added["projectIds"][0].get<std::string>())};
    }

    // Goes through the service, because the tests here are about add and edit and not about the
    // archive command. The archiving is logged like any other change, so a count of actions taken
    // before it is out of date afterwards.
    void archive(const Uuid& id) const {
        auto db = writable();
        Company stored;
        for (const Company& c : RecordQueries::companies(*db, true)) {
            if (c.id == id) stored = c;
        }
        Company archived = stored;
        archived.isArchived = true;
        // The service is given the changed record together with the one it was made from, so both
        // have to be at hand here.
        CompanyService(db).update(archived, stored, now, Calendar::utc());
    }

    void track(const Uuid& projectId, std::chrono::minutes length) const {
        auto db = writable();
        // The entry starts three hours before now, so a length of up to 180 minutes keeps it in
        // the past: 90 minutes ends an hour and a half ago.
        const Instant start = now - std::chrono::hours(3);
        TimeEntryService(db).add(projectId, std::nullopt, start, start + length, std::nullopt,
                                 std::nullopt, now);
    }

    // The rate is in minor units of the company's currency: 8000 means 80.00 in dollars, but 8000
    // in yen, which has no decimals.
    void setRate(const Uuid& projectId, std::int64_t rateMinor) const {
        auto db = writable();
        for (const Project& p : RecordQueries::projects(*db, true)) {
            if (p.id != projectId) continue;
            Project edited = p;
            edited.rateMinor = rateMinor;
            ProjectService(db).update(edited, p, now, Calendar::utc());
        }
    }

    // The assertion returns from this helper only, not from the test that called it, so a failure
    // here is followed by failures of whatever relied on billing being off.
    void billingOff() const {
        const CLIResult result = run({"config", "set", "billing.enabled", "off"});
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }

    // Runs and expects a refusal with exactly this sentence.
    void expectRefusal(const std::vector<std::string>& arguments, const std::string& sentence,
                       int code = 1) const {
        const CLIResult result = run(arguments);
        EXPECT_EQ(result.exitCode, code);
        EXPECT_EQ(result.standardError, "error: " + sentence + "\n");
        EXPECT_EQ(result.standardOutput, "");
    }

    // The kinds of the logged company and project actions, one entry per group.
    std::vector<std::set<std::string>> recordGroups() const {
        std::vector<std::set<std::string>> groups;
        std::optional<std::string> current;
        for (const LoggedAction& action : actions()) {
            // Checked before the filter below, so an action without a scope fails the test
            // whatever table it touched.
            EXPECT_NE(action.kind, "unscoped") << action.table;
            // Skipped before current is updated, so an action on another table between two of the
            // same group does not split that group.
            if (action.table != "company" && action.table != "project") continue;
            // The check for an empty list makes sure the first action always has a set to go into,
            // whatever its group is; after that, only a change of group opens another.
            if (groups.empty() || action.group != current) groups.emplace_back();
            current = action.group;
            groups.back().insert(action.kind);
        }
        return groups;
    }
};

// Quotes the name as stored, not as typed: adding " acme " is refused with this same sentence.
const std::string acmeTaken =
    "Another company is called \"Acme\" already; names are matched in any case, so give "
    "another.";

// Shows the defaults of a bare add: the first colour, USD, no stored header and one hourly
// project. Both records are written in one group.
TEST_F(CompanyAddEdit, TheFirstAddCreatesTheDatabaseWithAGeneralProject) {
    ASSERT_FALSE(databaseExists());
    EXPECT_EQ(ok({"company", "add", "Acme"}),
              "Added: Acme (#7C7CF0, USD), with General as its first project\n");
    ASSERT_TRUE(databaseExists());

    const std::vector<Company> stored = companies();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].currencyCode, "USD");
    // No header is stored when none was given, which is not the same as a stored choice of time;
    // later tests depend on the difference.
    EXPECT_EQ(stored[0].headerValue, std::nullopt);
    const std::vector<Project> made = projects();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "General");
    EXPECT_EQ(made[0].companyId, stored[0].id);
    EXPECT_EQ(made[0].billingType, BillingType::hourly);

    const std::vector<std::set<std::string>> groups = recordGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (std::set<std::string>{"company.create", "project.create"}));
}

TEST_F(CompanyAddEdit, AddTakesColourCurrencyAndHeaderAndAnswersInJSON) {
    // Each value is given in an untidy form and stored in one fixed form: the name and currency
    // lose their spaces, the colour gains its # and capitals, the currency is upper-cased and the
    // header lower-cased.
    const Json added = okJson({"company", "add", "  Beta  ", "--colour", "3b82f6", "--currency",
                               " eur ", "--header", "MONEY"});
    EXPECT_EQ(added["name"], "Beta");
    EXPECT_EQ(added["color"], "#3B82F6");
    EXPECT_EQ(added["currency"], "EUR");
    EXPECT_EQ(added["headerValue"], "money");
    EXPECT_EQ(added["archived"], false);
    EXPECT_EQ(added["projects"], Json::array({"General"}));
    EXPECT_EQ(added["projectIds"].size(), 1u);
    EXPECT_FALSE(added.contains("unchanged"));
    // Finds the company under the trimmed name and compares ids, so the JSON is checked against
    // the database and not only against itself.
    EXPECT_EQ(company("Beta").id, *Uuid::parse(added["id"].get<std::string>()));
}

TEST_F(CompanyAddEdit, AddRefusesBadInputBeforeTouchingTheDatabase) {
    struct Case {
        std::vector<std::string> arguments;
        std::string sentence;
    };
    // The first colour is one digit short, and the blank currency counts as empty, with a sentence
    // of its own, instead of as an unknown code.
    const std::vector<Case> cases = {
        {{"company", "add", "Acme", "--color", "#3B82F"},
         "\"#3B82F\" is not a colour; use #RRGGBB."},
        {{"company", "add", "Acme", "--currency", " "},
         "--currency is empty; give an ISO 4217 code, like USD or EUR."},
        {{"company", "add", "Acme", "--currency", "xyz"}, "XYZ is not a currency code."},
        {{"company", "add", "Ac\tme"}, "The name can't contain a tab (U+0009)."},
        // The colour is checked before the currency.
        {{"company", "add", "Acme", "--color", "blue", "--currency", "xyz"},
         "\"blue\" is not a colour; use #RRGGBB."},
    };
    for (const Case& c : cases) {
        // All cases fail at the same place in the code, so the trace is what tells which one it
        // was.
        SCOPED_TRACE(c.sentence);
        expectRefusal(c.arguments, c.sentence);
    }
    // The database may be there (the command creates it before it looks at what was typed),
    // but nothing is in it.
    if (databaseExists()) {
        EXPECT_TRUE(companies().empty());
        EXPECT_TRUE(projects().empty());
    }
}

TEST_F(CompanyAddEdit, ANameInUseIsRefusedUnlessThatCompanyIsArchived) {
    const auto [acme, general] = addCompany("Acme");
    // Spaces at the ends and case are both ignored when names are compared, so this counts as the
    // same name.
    expectRefusal({"company", "add", " acme "}, acmeTaken);
    EXPECT_EQ(companies().size(), 1u);

    archive(acme);
    // The archived Acme gives up its name but still counts when a colour is chosen, so the new
    // company gets the second one, #3DBFB0.
    EXPECT_EQ(ok({"company", "add", "acme"}),
              "Added: acme (#3DBFB0, USD), with General as its first project\n");
    EXPECT_EQ(companies().size(), 2u);
}

TEST_F(CompanyAddEdit, NewCompaniesTakeTheColoursInTurnThenByCount) {
    // There are five colours. The first five companies take one each; after that the count
    // decides, so with five companies it is 5 mod 5 = 0, the first colour, and with six the
    // second.
    const std::vector<std::string> expected = {"#7C7CF0", "#3DBFB0", "#E0A95A", "#D98AA6",
                                               "#7DBF8E", "#7C7CF0", "#3DBFB0"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Json added = okJson({"company", "add", "Company " + std::to_string(i)});
        EXPECT_EQ(added["color"], expected[i]) << i;
    }
}

TEST_F(CompanyAddEdit, AGivenColourCountsAsTaken) {
    // The first colour is given by hand and in lower case, and it still counts as used, so Beta
    // gets the second one.
    ok({"company", "add", "Acme", "--color", "#7c7cf0"});
    EXPECT_EQ(okJson({"company", "add", "Beta"})["color"], "#3DBFB0");
}

TEST_F(CompanyAddEdit, WithBillingOffACompanyHasNoCurrencyToSet) {
    billingOff();
    // The ending shared by the billing refusals; only the part about what can't be set differs.
    const std::string off = "; `quib-cli config set billing.enabled on` turns it on.";
    expectRefusal({"company", "add", "Acme", "--currency", "EUR"},
                  "Billing is off, so a currency can't be set" + off);
    expectRefusal({"company", "add", "Acme", "--header", "money"},
                  "Billing is off, so a money header can't be set" + off);
    // The billing refusal comes before the colour check.
    expectRefusal({"company", "add", "Acme", "--currency", "EUR", "--color", "nope"},
                  "Billing is off, so a currency can't be set" + off);
    // Three adds have been refused by now, and the database may or may not have been created on
    // the way, so it is read only if it is there.
    if (databaseExists()) {
        EXPECT_TRUE(companies().empty());
    }

    // The time header is accepted because it shows no money; only the money header needs billing.
    // The answer leaves out the currency for the same reason.
    EXPECT_EQ(ok({"company", "add", "Acme", "--header", "time"}),
              "Added: Acme (#7C7CF0), with General as its first project\n");
    // The default currency is stored even though no output mentions it while billing is off.
    EXPECT_EQ(company("Acme").currencyCode, "USD");
    ASSERT_EQ(projects().size(), 1u);
    // The first project follows the billing setting: nonBillable here, hourly when billing is on.
    EXPECT_EQ(projects()[0].billingType, BillingType::nonBillable);
    EXPECT_FALSE(okJson({"company", "edit", "Acme", "--name", "Acme"}).contains("currency"));

    expectRefusal({"company", "edit", "Acme", "--currency", "EUR"},
                  "Billing is off, so a currency can't be set" + off);
}

TEST_F(CompanyAddEdit, EditNeedsSomethingToChangeAndACompanyToFind) {
    // Editing never creates the database.
    const CLIResult missing = run({"company", "edit", "Acme", "--name", "Beta"});
    // This part has to come before the first add, as it checks that a failed edit leaves no
    // database behind.
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_FALSE(databaseExists());

    addCompany("Acme");
    expectRefusal({"company", "edit", "Acme"},
                  "Give at least one of --name, --color, --currency or --header.");
    const CLIResult unknown = run({"company", "edit", "Zeta", "--name", "Beta"});
    EXPECT_EQ(unknown.exitCode, 2) << unknown.standardError;
    // A line break inside a name is refused, while one at the end is trimmed away, as the rename
    // in the next test shows.
    expectRefusal({"company", "edit", "Acme", "--name", "Be\nta"},
                  "The name can't contain a line break (U+000A).");
}

TEST_F(CompanyAddEdit, EditRenamesRecoloursAndReportsTheCompany) {
    const auto [acme, general] = addCompany("Acme");
    addCompany("Beta");
    EXPECT_EQ(ok({"company", "edit", "acme", "--name", "  Acme Corp \n", "--color", "#3b82f6"}),
              "Updated: Acme Corp\n");
    const Company renamed = company("Acme Corp");
    EXPECT_EQ(renamed.id, acme);
    EXPECT_EQ(renamed.colorHex, "#3B82F6");

    // Only the header is given, so the other fields in the reply show that an edit leaves alone
    // what was not asked for.
    const Json json = okJson({"company", "edit", "Acme Corp", "--header", "money"});
    EXPECT_EQ(json["id"], acme.text());
    EXPECT_EQ(json["headerValue"], "money");
    EXPECT_EQ(json["currency"], "USD");
    EXPECT_EQ(json["projects"], Json::array({"General"}));
    EXPECT_FALSE(json.contains("unchanged"));

    // Renaming to another company's name is refused; to its own name in another case is not.
    expectRefusal({"company", "edit", "Acme Corp", "--name", "BETA"},
                  "Another company is called \"Beta\" already; names are matched in any case, "
                  "so give another.");
    // The check for a name in use has to leave out the company being edited, or a change of case
    // alone would clash with itself. It is still a real change, so the answer is Updated.
    EXPECT_EQ(ok({"company", "edit", "Acme Corp", "--name", "ACME CORP"}), "Updated: ACME CORP\n");
}

TEST_F(CompanyAddEdit, AnEditThatChangesNothingWritesNothing) {
    const auto [acme, general] = addCompany("Acme");
    const std::size_t logged = actions().size();

    EXPECT_EQ(ok({"company", "edit", "Acme", "--name", " Acme "}), "Unchanged: Acme\n");
    // Both values are compared in their stored form: #7c7cf0 becomes #7C7CF0 and usd becomes USD,
    // which Acme has already.
    EXPECT_EQ(ok({"company", "edit", "Acme", "--color", "#7c7cf0", "--currency", "usd"}),
              "Unchanged: Acme\n");
    // No stored header shows time, so asking for time changes nothing.
    EXPECT_EQ(ok({"company", "edit", "Acme", "--header", "time"}), "Unchanged: Acme\n");
    const Json json = okJson({"company", "edit", "Acme", "--name", "Acme"});
    EXPECT_EQ(json["unchanged"], true);
    EXPECT_EQ(json["name"], "Acme");
    EXPECT_EQ(json["projects"], Json::array({"General"}));
    EXPECT_EQ(company("Acme").headerValue, std::nullopt);

    archive(acme);
    // Counted again, because the archiving just above is logged too and would otherwise look like
    // a write by the edit that follows.
    const std::size_t afterArchive = actions().size();
    EXPECT_EQ(ok({"company", "edit", "Acme", "--name", "Acme"}), "Unchanged: Acme (archived)\n");
    EXPECT_EQ(actions().size(), afterArchive);
    EXPECT_GT(afterArchive, logged);
}

TEST_F(CompanyAddEdit, ANameInAnotherNormalisationIsNotReportedUnchanged) {
    // The two names look alike but differ in bytes: this one has é as the single code point
    // U+00E9, the new one an e followed by the accent U+0301. The edit must not be taken for one
    // that changes nothing.
    ok({"company", "add", "Caf\u00e9"});
    const std::string answer = ok({"company", "edit", "Caf\u00e9", "--name", "Cafe\u0301"});
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix. The form in which the name is printed is left open.
    EXPECT_EQ(answer.rfind("Updated: ", 0), 0u) << answer;
}

TEST_F(CompanyAddEdit, HeaderTimeKeepsAStoredMoneyFigureWhileBillingIsOff) {
    ok({"company", "add", "Acme", "--header", "money"});
    billingOff();
    // With billing off the header shows time whatever is stored, so the request is met already.
    // Writing time here would lose the stored choice of money.
    EXPECT_EQ(ok({"company", "edit", "Acme", "--header", "time"}), "Unchanged: Acme\n");
    EXPECT_EQ(company("Acme").headerValue, CompanyHeaderValue::money);
}

TEST_F(CompanyAddEdit, HeaderTimeReplacesMoneyWhileBillingIsOn) {
    ok({"company", "add", "Acme", "--header", "money"});
    // The same command as in the test above, but with billing on the header really shows money, so
    // this time the value changes and is stored as time.
    EXPECT_EQ(ok({"company", "edit", "Acme", "--header", "time"}), "Updated: Acme\n");
    EXPECT_EQ(company("Acme").headerValue, CompanyHeaderValue::time);
}

TEST_F(CompanyAddEdit, ACurrencyChangeWithNothingToAskAboutKeepsTheFigures) {
    const auto [acme, general] = addCompany("Acme");
    // 80.00 in dollars stays 80.00 in euros, as both have two decimals: no amount is rounded and
    // no time is tracked, so no --force is needed. The figure is kept, not converted at an
    // exchange rate.
    setRate(general, 8000);
    EXPECT_EQ(ok({"company", "edit", "Acme", "--currency", "eur"}), "Updated: Acme\n");
    EXPECT_EQ(company("Acme").currencyCode, "EUR");
    EXPECT_EQ(projects()[0].rateMinor, 8000);
}

TEST_F(CompanyAddEdit, ACurrencyChangeWithTrackedTimeNeedsForce) {
    const auto [acme, general] = addCompany("Acme");
    // Ninety minutes of recorded time is enough for a confirmation, although the project's rate is
    // not touched; it appears as 1h 30m in the sentence below.
    track(general, std::chrono::minutes(90));
    const std::size_t logged = actions().size();

    const CLIResult refused = run({"company", "edit", "Acme", "--currency", "EUR"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError,
              "error: Change Acme to EUR \u2014 Euro? Acme has 1h 30m recorded. Past entries "
              "will show in \u20ac too. Add --force to change it.\n");
    EXPECT_EQ(company("Acme").currencyCode, "USD");
    EXPECT_EQ(actions().size(), logged);

    // Once forced, the warning is not swallowed: it follows the result on standard output, without
    // the question and the hint about --force.
    EXPECT_EQ(ok({"company", "edit", "Acme", "--currency", "EUR", "-f"}),
              "Updated: Acme\nAcme has 1h 30m recorded. Past entries will show in \u20ac too.\n");
    EXPECT_EQ(company("Acme").currencyCode, "EUR");
}

TEST_F(CompanyAddEdit, ACurrencyChangeThatRoundsAnAmountNeedsForce) {
    const auto [acme, general] = addCompany("Acme");
    // 8040 is 80.40 in dollars. Yen has no decimals, so the change would lose the .40, and that
    // alone calls for --force, without any tracked time.
    setRate(general, 8040);
    const CLIResult refused = run({"company", "edit", "Acme", "--currency", "JPY"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.standardError.find("Change Acme to JPY"), std::string::npos)
        << refused.standardError;
    EXPECT_NE(refused.standardError.find(" Add --force to change it.\n"), std::string::npos);
    EXPECT_EQ(company("Acme").currencyCode, "USD");
    EXPECT_EQ(projects()[0].rateMinor, 8040);

    const std::string forced = ok({"company", "edit", "Acme", "--currency", "JPY", "--force"});
    EXPECT_EQ(forced.rfind("Updated: Acme\n", 0), 0u) << forced;
    EXPECT_EQ(company("Acme").currencyCode, "JPY");
    // 80.40 is rounded to 80, stored as 80 because the minor unit of the yen is the yen itself.
    EXPECT_EQ(projects()[0].rateMinor, 80);

    const std::vector<std::set<std::string>> groups = recordGroups();
    ASSERT_FALSE(groups.empty());
    // The new rate is logged in the same group as the currency change, so the two belong to one
    // action. Only the last group is compared, since setRate and the add made earlier ones.
    EXPECT_EQ(groups.back(), (std::set<std::string>{"company.edit", "project.rescale"}));
}

TEST_F(CompanyAddEdit, ACurrencyChangeThatWouldCarryARatePastItsBoundIsRefusedEvenWithForce) {
    ok({"company", "add", "Acme", "--currency", "JPY"});
    // The most a rate takes in yen, ten billion, is a thousand times the most in dinars.
    ok({"project", "edit", "General", "--rate", "10000000000"});
    // The rate is now 10,000,000,000 yen. The dinar has three decimals, so the same figure would
    // be stored as 10,000,000,000,000, a thousand times the bound of 10,000,000.000 dinars.
    const std::size_t logged = actions().size();
    const std::string refusal =
        "Changing the currency to KWD would make the hourly rate of General 10000000000.000 KWD "
        "(now 10000000000 JPY), more than the most it takes, 10000000.000 KWD, which keeps "
        "every total a report makes exact. Lower it first.";
    expectRefusal({"company", "edit", "Acme", "--currency", "KWD"}, refusal);
    // Force answers questions about rounding and recorded time but does not lift the bound. The
    // new name is dropped as well, as the lookup of Acme below shows: an edit is written whole or
    // not at all.
    expectRefusal({"company", "edit", "Acme", "--currency", "kwd", "--force", "--name", "Acme2"},
                  refusal);
    EXPECT_EQ(company("Acme").currencyCode, "JPY");
    EXPECT_EQ(projects()[0].rateMinor, 10'000'000'000);
    EXPECT_EQ(actions().size(), logged);

    // At the bound once moved, the change goes through and keeps the figure exact.
    ok({"project", "edit", "General", "--rate", "10000000"});
    // 10,000,000 yen becomes 10,000,000.000 dinars, exactly the most allowed, so the bound itself
    // is included. Nothing is rounded, so it goes through without --force.
    EXPECT_EQ(ok({"company", "edit", "Acme", "--currency", "KWD"}), "Updated: Acme\n");
    EXPECT_EQ(company("Acme").currencyCode, "KWD");
    // The same number as the refused yen rate, but now in thousandths of a dinar: 10,000,000 times
    // 1000.
    EXPECT_EQ(projects()[0].rateMinor, 10'000'000'000);
}

TEST_F(CompanyAddEdit, EditFindsAnArchivedCompanyByItsIdPrefix) {
    const auto [acme, general] = addCompany("Acme");
    archive(acme);
    // The first eight characters are the part of the id before its first hyphen, enough to find
    // the company here.
    const std::string prefix = acme.text().substr(0, 8);
    EXPECT_EQ(ok({"company", "edit", prefix, "--name", "Acme Old"}), "Updated: Acme Old\n");
    const Company renamed = company("Acme Old");
    EXPECT_EQ(renamed.id, acme);
    // The edit must leave the flag alone: renaming an archived company does not bring it back.
    EXPECT_TRUE(renamed.isArchived);
    // Its old name is free again for a company that is not archived.
    EXPECT_EQ(run({"company", "add", "Acme"}).exitCode, 0);
}

// The number of groups is what matters: three commands give three, even though the first writes
// two records and the last changes two fields.
TEST_F(CompanyAddEdit, EachCommandLogsOneGroup) {
    addCompany("Acme");
    ok({"company", "edit", "Acme", "--name", "Acme Corp"});
    ok({"company", "edit", "Acme Corp", "--color", "#3B82F6", "--header", "money"});
    const std::vector<std::set<std::string>> groups = recordGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (std::set<std::string>{"company.create", "project.create"}));
    EXPECT_EQ(groups[1], (std::set<std::string>{"company.edit"}));
    EXPECT_EQ(groups[2], (std::set<std::string>{"company.edit"}));
}

// Looks for fragments instead of the whole text, so other lines of the help can change without
// breaking this test.
TEST_F(CompanyAddEdit, HelpShowsTheCommandsAsDeclared) {
    const std::string add = ok({"company", "add", "--help"});
    EXPECT_NE(add.find("Add a company, with a first project called General."), std::string::npos);
    EXPECT_NE(add.find("quib-cli company add Acme --color \"#3B82F6\" --header money"),
              std::string::npos);
    const std::string edit = ok({"company", "edit", "--help"});
    EXPECT_NE(edit.find("Change a company's name, colour, currency or header figure."),
              std::string::npos);
    EXPECT_NE(edit.find("--force"), std::string::npos);
    EXPECT_NE(edit.find("quib-cli company edit Acme --currency EUR -f"), std::string::npos);
}

}  // namespace
}  // namespace quib::cli::testing
