/*
 * Runs `project add` and `project edit` as a user would type them and checks four things: the
 * reply, the exit code, the stored project and the actions logged. Tests seed companies and
 * projects through the services on a short-lived writable connection, run the command, then read
 * the result back over a new connection. An action count taken just before a run marks where that
 * run's log begins, so it must be taken after all seeding. Refusals go through one helper that
 * also demands an unchanged count, which is how "nothing was written" is proved. The fixture's
 * `now` is the time passed to the seeding services, and one test moves it.
 */
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/commands/levels/ProjectAddEdit.hpp"
#include "model/Agent.hpp"
#include "model/Calendar.hpp"
#include "model/Project.hpp"
#include "services/AgentService.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"
#include "services/RecordQueries.hpp"

namespace quib::cli::testing {
namespace {

class ProjectAddEdit : public CommandTest {
protected:
    // A writable connection to the data folder's database, made when missing, for seeding
    // what the command under test then finds. Closed again before the command runs.
    void withDatabase(const std::function<void(const std::shared_ptr<AppDatabase>&)>& body) const {
        // A body must use the connection only while it runs. Keeping a copy of the shared pointer
        // would hold the connection open into the command's run.
        body(writable());
    }

    // A company with its first project "General", as `company add` makes it.
    Company seedCompany(const std::string& name, const std::string& currency = "USD") const {
        // Filled in from inside the lambda, because withDatabase returns nothing. Capturing by
        // reference is sound here since the body has finished before withDatabase returns.
        Company made;
        withDatabase([&](const auto& db) {
            made = CompanyService(db).add(name, "#336699", currency, std::nullopt, true, true, now);
        });
        return made;
    }
    // Goes through AgentService rather than CompanyService, so the company is one the commands
    // treat as an agent's record and refuse billing terms for.
    Company seedAgentCompany() const {
        Company made;
        withDatabase(
            [&](const auto& db) { made = AgentService(db).ensureCompany(Agent::claude(), now); });
        return made;
    }
    // Rates and amounts are in minor units: the default 9000 shows as "90.00 USD/h" for a USD
    // company. Several tests compare against that 9000 or 90.00, so changing the default breaks
    // them.
    Project seedProject(const Company& company, const std::string& name,
                        BillingType type = BillingType::hourly, std::int64_t rate = 9000,
                        std::int64_t amount = 0) const {
        Project made;
        withDatabase([&](const auto& db) {
            made = ProjectService(db).add(company.id, name, type, rate, amount, 0, std::nullopt,
                                          std::nullopt, now);
        });
        return made;
    }
    // Takes the project by value, so the caller's own copy still says it is not archived.
    void archive(Project project) const {
        withDatabase([&](const auto& db) {
            // Copied before the flag is set, because update is given both the new state and the
            // state as loaded. Taken a line later, the two would be equal.
            const Project loaded = project;
            project.isArchived = true;
            ProjectService(db).update(project, loaded, now, Calendar::utc());
        });
    }

    // Opens a new connection on each call, so it sees what the last command stored. The list
    // includes archived projects, which the count of two in AnArchivedProjectDoesNotHoldItsName
    // depends on.
    std::vector<Project> projects() const {
        auto db = openDatabase();
        return RecordQueries::projects(*db, true);
    }
    // Compares the name exactly, case included, unlike the commands' own matching, so a test can
    // tell "Website 2" from "website 2". It looks across all companies and returns the first
    // match. Where two companies share a project name, filter projects() by companyId instead.
    std::optional<Project> projectNamed(const std::string& name) const {
        for (const Project& p : projects()) {
            if (p.name == name) return p;
        }
        return std::nullopt;
    }

    // The actions logged since the first `skip` ones: one group, none written unscoped.
    std::set<std::string> kindsSince(std::size_t skip) const {
        // Kinds are gathered in a set, so two actions of the same kind look like one. To prove
        // that nothing at all was logged, compare action counts instead.
        const auto all = actions();
        std::set<std::string> groups;
        std::set<std::string> kinds;
        for (std::size_t i = skip; i < all.size(); ++i) {
            // Skipped before its group is read, so an announcement counts neither as a kind nor
            // towards the limit of one group.
            if (all[i].kind == "machine.announce") continue;
            EXPECT_NE(all[i].kind, "unscoped");
            // A missing group becomes an empty string, which the check after the loop rejects. An
            // action logged without a group therefore fails the test rather than being passed
            // over.
            groups.insert(all[i].group.value_or(""));
            kinds.insert(all[i].kind);
        }
        EXPECT_LE(groups.size(), 1u);
        // With nothing logged the set is empty and begin() must not be dereferenced. The caller
        // then gets an empty set of kinds.
        if (!groups.empty()) {
            EXPECT_NE(*groups.begin(), "");
        }
        return kinds;
    }

    // An empty `sentence` leaves the error text unchecked, for cases where only the exit code
    // matters. Standard output must be empty in either case.
    void expectRefused(const std::vector<std::string>& arguments, int code,
                       const std::string& sentence) const {
        const std::size_t before = actions().size();
        const CLIResult result = run(arguments);
        EXPECT_EQ(result.exitCode, code) << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.standardOutput, "");
        if (!sentence.empty()) {
            // A parse failure goes on with the usage lines; the sentence is the first line.
            EXPECT_EQ(result.standardError.substr(0, result.standardError.find('\n') + 1),
                      "error: " + sentence + "\n")
                << ::testing::PrintToString(arguments);
        }
        // Compares the raw count, so even an action that kindsSince would skip makes a refusal
        // fail.
        EXPECT_EQ(actions().size(), before) << ::testing::PrintToString(arguments);
    }

    // Turns the setting off by running the command itself, so the next command finds it where a
    // user's change would be.
    void billingOff() const { ok({"config", "set", "billing.enabled", "off"}); }
};

// With neither --billing nor --rate the project is stored as hourly with a rate of 0, which the
// reply words as "no rate". Its currency code is the company's, here the USD that seedCompany
// defaults to.
TEST_F(ProjectAddEdit, AddsAnHourlyProjectWithNoRateAfterTheCompanysLast) {
    const Company acme = seedCompany("Acme");
    const std::size_t before = actions().size();

    EXPECT_EQ(ok({"project", "add", "Website", "-c", "Acme"}),
              "Added: Acme · Website (hourly, no rate)\n");

    const auto website = projectNamed("Website");
    ASSERT_TRUE(website);
    EXPECT_EQ(website->companyId, acme.id);
    EXPECT_EQ(website->billingType, BillingType::hourly);
    EXPECT_EQ(website->rateMinor, 0);
    EXPECT_EQ(website->sortOrder, 1);  // after General
    EXPECT_EQ(website->currencyCode, std::optional<std::string>("USD"));
    EXPECT_FALSE(website->colorHex);
    EXPECT_FALSE(website->isArchived);
    EXPECT_EQ(kindsSince(before), (std::set<std::string>{"project.create"}));
}

TEST_F(ProjectAddEdit, AddTakesBillingTermsColourAndTheCompanyById) {
    // EUR instead of the seeding default, so the replies below show that the currency is taken
    // from the company.
    const Company acme = seedCompany("Acme", "EUR");
    // The first eight characters of the id are enough to name the company, and the value may be
    // joined straight onto -c.
    const std::string prefix = acme.id.text().substr(0, 8);

    EXPECT_EQ(
        ok({"project", "add", "Website", "-c" + prefix, "--rate", "95.50", "--color", "3b82f6"}),
        "Added: Acme · Website (hourly 95.50 EUR/h)\n");
    const auto website = projectNamed("Website");
    ASSERT_TRUE(website);
    // 95.50 is stored as 9550 minor units. The colour was typed as 3b82f6 and is stored with a
    // leading # and in capitals.
    EXPECT_EQ(website->rateMinor, 9550);
    EXPECT_EQ(website->colorHex, std::optional<std::string>("#3B82F6"));

    // Two things are left to the command here: "acme" has to match in any case, and with no
    // --cap-resets the cap resets monthly. The amount 4000 is stored as 400000.
    EXPECT_EQ(ok({"project", "add", "Support", "-c", "acme", "--billing", "capped-hourly", "--rate",
                  "80", "--amount", "4000"}),
              "Added: Acme · Support (capped hourly 80.00 EUR/h, cap 4000.00 EUR/month)\n");
    const auto support = projectNamed("Support");
    ASSERT_TRUE(support);
    EXPECT_EQ(support->billingType, BillingType::cappedHourly);
    EXPECT_EQ(support->capReset, std::optional<CapReset>(CapReset::monthly));
    EXPECT_EQ(support->amountMinor, 400000);

    EXPECT_EQ(ok({"project", "add", "Retainer", "-c", "Acme", "--billing", "monthly-retainer",
                  "--amount", "2000"}),
              "Added: Acme · Retainer (retainer 2000.00 EUR/month)\n");
}

TEST_F(ProjectAddEdit, AddRefusesBadInputBeforeWriting) {
    seedCompany("Acme", "EUR");
    // A Website in another company is no clash: the add on the next line succeeds. The refusal of
    // "website" further down comes from Acme's own project.
    seedProject(seedCompany("Globex"), "Website");
    ok({"project", "add", "Website", "-c", "Acme"});

    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string sentence;
    };
    // Exit code 2 goes with a company that matches nothing (Initech is not seeded), code 1 with
    // the other refusals. "95.505" has three decimals against EUR's two and is refused, not
    // rounded. "-5" is read as the value of --rate, not as an option. Capped hourly with neither
    // rate nor amount reports both gaps in a single message.
    const std::vector<Case> cases = {
        {{"project", "add", "Shop", "-c", "Acme", "--rate", "95.505"},
         1,
         "\"95.505\" has too many decimal places for --rate: it has 3, and EUR has 2."},
        {{"project", "add", "Shop", "-c", "Acme", "--rate", "-5"}, 1, "--rate can't be negative."},
        {{"project", "add", "Shop", "-c", "Acme", "--billing", "capped-hourly"},
         1,
         "Enter an hourly rate (--rate). The cap must be more than zero (--amount)."},
        {{"project", "add", "Shop", "-c", "Acme", "--billing", "fixed-fee", "--rate", "90"},
         1,
         "--rate applies to hourly, capped hourly and prepaid hours only."},
        {{"project", "add", "Shop", "-c", "Acme", "--color", "#3B82F"},
         1,
         "\"#3B82F\" is not a colour; use #RRGGBB."},
        {{"project", "add", "website", "-c", "Acme"},
         1,
         "Acme already has a project called \"Website\"; names are matched in any case, so give "
         "another."},
        {{"project", "add", "Web\tsite", "-c", "Acme"},
         1,
         "The name can't contain a tab (U+0009)."},
        {{"project", "add", "Shop", "-c", "Initech"}, 2, ""},
        {{"project", "add", "Shop"}, 1, "Missing expected argument '--company <company>'"},
    };
    // The cases share one database. That works only because no refusal writes: a stray "Shop"
    // would change what later cases meet.
    for (const Case& c : cases) expectRefused(c.arguments, c.code, c.sentence);
    EXPECT_FALSE(projectNamed("Shop"));
}

TEST_F(ProjectAddEdit, AnArchivedProjectDoesNotHoldItsName) {
    const Company acme = seedCompany("Acme");
    // While it was active, this project would have made the add below a refused duplicate.
    archive(seedProject(acme, "Website"));

    EXPECT_EQ(ok({"project", "add", "Website", "-c", "Acme"}),
              "Added: Acme · Website (hourly, no rate)\n");
    std::size_t named = 0;
    // Counts by hand, since projectNamed stops at the first match and could not tell one Website
    // from two.
    for (const Project& p : projects()) named += p.name == "Website" ? 1u : 0u;
    EXPECT_EQ(named, 2u);
}

// While billing is off, an add without terms stores the project as non-billable, and the reply
// drops the part in brackets. Name and colour can still be edited.
TEST_F(ProjectAddEdit, WithBillingOffProjectsAreNonBillableAndTermsAreRefused) {
    seedCompany("Acme");
    billingOff();

    expectRefused({"project", "add", "Website", "-c", "Acme", "--rate", "90"}, 1,
                  "Billing is off, so billing terms can't be set; `quib-cli config set "
                  "billing.enabled on` turns it on.");
    EXPECT_EQ(ok({"project", "add", "Website", "-c", "Acme"}), "Added: Acme · Website\n");
    const auto website = projectNamed("Website");
    ASSERT_TRUE(website);
    EXPECT_EQ(website->billingType, BillingType::nonBillable);

    expectRefused({"project", "edit", "Website", "--billing", "hourly"}, 1,
                  "Billing is off, so billing terms can't be set; `quib-cli config set "
                  "billing.enabled on` turns it on.");
    EXPECT_EQ(ok({"project", "edit", "Website", "--name", "Site"}), "Updated: Acme · Site\n");

    // The JSON record leaves out billingType and currency altogether while billing is off, rather
    // than giving them as null.
    const Json json = okJson({"project", "edit", "Site", "--color", "#112233"});
    EXPECT_FALSE(json.contains("billingType"));
    EXPECT_FALSE(json.contains("currency"));
    EXPECT_EQ(json["color"], "#112233");
}

TEST_F(ProjectAddEdit, AnAgentsCompanyNeverGetsBillingTerms) {
    const Company agent = seedAgentCompany();
    // Built from the seeded company's name, since AgentService chooses it and no test text should
    // repeat it.
    const std::string refusal =
        agent.name +
        " is an agent's record of its own time: its projects are never billable. Time copied to "
        "one of your projects is billed there.";

    expectRefused({"project", "add", "Notes", "-c", agent.name, "--rate", "90"}, 1, refusal);
    expectRefused({"project", "add", "Notes", "-c", agent.name, "--billing", "hourly"}, 1, refusal);
    // Naming the one permitted type doesn't let a rate through: the reason given is still the
    // agent's company, not that the rate doesn't fit the type.
    expectRefused(
        {"project", "add", "Notes", "-c", agent.name, "--billing", "non-billable", "--rate", "90"},
        1, refusal);

    EXPECT_EQ(ok({"project", "add", "Notes", "-c", agent.name}),
              "Added: " + agent.name + " · Notes (non-billable)\n");
    // Typing non-billable alone is accepted, as it asks for what the project would be anyway.
    EXPECT_EQ(ok({"project", "add", "Plans", "-c", agent.name, "--billing", "non-billable"}),
              "Added: " + agent.name + " · Plans (non-billable)\n");
    ASSERT_TRUE(projectNamed("Notes"));
    EXPECT_EQ(projectNamed("Notes")->billingType, BillingType::nonBillable);

    expectRefused({"project", "edit", "Notes", "--billing", "hourly"}, 1, refusal);
    EXPECT_EQ(ok({"project", "edit", "Notes", "--name", "Journal"}),
              "Updated: " + agent.name + " · Journal (non-billable)\n");
}

TEST_F(ProjectAddEdit, EditRenamesSwitchesBillingAndSetsOrDropsTheColour) {
    const Company acme = seedCompany("Acme");
    seedProject(acme, "Website");
    seedProject(acme, "Shop");

    std::size_t before = actions().size();
    // Spaces around the new name are trimmed before it is stored, as the reply and the lookup
    // below both show.
    EXPECT_EQ(ok({"project", "edit", "Website", "-c", "Acme", "--name", " Website 2 "}),
              "Updated: Acme · Website 2 (hourly 90.00 USD/h)\n");
    EXPECT_EQ(kindsSince(before), (std::set<std::string>{"project.edit"}));
    ASSERT_TRUE(projectNamed("Website 2"));

    // A new case of its own name is no clash with itself.
    EXPECT_EQ(ok({"project", "edit", "Website 2", "--name", "website 2"}),
              "Updated: Acme · website 2 (hourly 90.00 USD/h)\n");

    // Taken afresh, so the rename just above is not counted among this edit's actions.
    before = actions().size();
    // "website" is only part of the name "website 2". It is enough because no other project here
    // matches it.
    EXPECT_EQ(ok({"project", "edit", "website", "--billing", "fixed-fee", "--amount", "5000"}),
              "Updated: Acme · website 2 (fixed fee 5000.00 USD)\n");
    EXPECT_EQ(kindsSince(before), (std::set<std::string>{"project.edit"}));
    auto edited = projectNamed("website 2");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->billingType, BillingType::fixedFee);
    EXPECT_EQ(edited->amountMinor, 500000);
    EXPECT_EQ(edited->rateMinor, 9000);  // kept for a switch back

    // No --rate is typed: the 9000 that stayed stored through the fixed fee becomes the hourly
    // rate again, shown as 90.00.
    EXPECT_EQ(ok({"project", "edit", "website", "--billing", "hourly"}),
              "Updated: Acme · website 2 (hourly 90.00 USD/h)\n");

    // --colour is accepted as another spelling of --color.
    ok({"project", "edit", "website", "--colour", "#a1b2c3"});
    EXPECT_EQ(projectNamed("website 2")->colorHex, std::optional<std::string>("#A1B2C3"));
    // Stores no colour on the project, rather than copying the company's into it.
    ok({"project", "edit", "website", "--company-color"});
    EXPECT_FALSE(projectNamed("website 2")->colorHex);
}

TEST_F(ProjectAddEdit, CompanyNarrowsTheProjectAndMayBeArchived) {
    const Company acme = seedCompany("Acme");
    Company globex = seedCompany("Globex");
    seedProject(acme, "Website");
    seedProject(globex, "Website");
    withDatabase([&](const auto& db) {
        // The loaded state is copied before the flag changes, as in archive().
        const Company loaded = globex;
        globex.isArchived = true;
        CompanyService(db).update(globex, loaded, now, Calendar::utc());
    });

    // Without a company both Websites match. That ends with code 1, unlike a name that matches
    // nothing, which ends with 2.
    const CLIResult ambiguous = run({"project", "edit", "Website", "--rate", "100"});
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_EQ(ok({"project", "edit", "Website", "-cGlobex", "--rate", "100"}),
              "Updated: Globex · Website (hourly 100.00 USD/h)\n");
    // An archived company can still be named with -c, and even takes new projects.
    EXPECT_EQ(ok({"project", "add", "Shop", "-c", "globex"}),
              "Added: Globex · Shop (hourly, no rate)\n");

    // projectNamed could return either company's Website, so this one is picked by company. If it
    // were not found, the 0 would fail the check below.
    std::int64_t acmeRate = 0;
    for (const Project& p : projects()) {
        if (p.companyId == acme.id && p.name == "Website") acmeRate = p.rateMinor;
    }
    EXPECT_EQ(acmeRate, 9000);
}

TEST_F(ProjectAddEdit, EditRefusalsChangeNothing) {
    const Company acme = seedCompany("Acme");
    seedProject(acme, "Website");
    seedProject(acme, "Shop");

    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string sentence;
    };
    // The stored Website is hourly, which is why --amount alone is refused. A typed rate of 0 is
    // refused too, although an add without --rate stores 0. "shop" clashes with "Shop" because
    // names are matched in any case.
    const std::vector<Case> cases = {
        {{"project", "edit", "Website"},
         1,
         "Give at least one of --name, --billing, --rate, --amount, --cap-resets, "
         "--prepaid-hours, --color or --company-color."},
        {{"project", "edit", "Website", "--color", "#3B82F6", "--company-color"},
         1,
         "Give either --color or --company-color, not both."},
        {{"project", "edit", "Website", "--name", "shop"},
         1,
         "Acme already has a project called \"Shop\"; names are matched in any case, so give "
         "another."},
        {{"project", "edit", "Website", "--name", "Web\nsite"},
         1,
         "The name can't contain a line break (U+000A)."},
        {{"project", "edit", "Website", "--amount", "100"},
         1,
         "--amount applies to capped hourly, monthly retainer and fixed fee only."},
        {{"project", "edit", "Website", "--rate", "0"},
         1,
         "The hourly rate must be more than zero (--rate)."},
        {{"project", "edit", "Nothing", "--rate", "10"}, 2, ""},
    };
    for (const Case& c : cases) expectRefused(c.arguments, c.code, c.sentence);
    // Several of the cases try to change terms; the seeded rate must have survived them all.
    EXPECT_EQ(projectNamed("Website")->rateMinor, 9000);
}

// Each edit asks for what is already stored: no colour of its own, the same name once trimmed,
// 90.00 for 9000, and hourly. An option must still be given, because an edit with none is refused
// rather than reported as unchanged.
TEST_F(ProjectAddEdit, EditThatChangesNothingWritesNothing) {
    const Company acme = seedCompany("Acme");
    seedProject(acme, "Website");
    const std::size_t before = actions().size();

    EXPECT_EQ(ok({"project", "edit", "Website", "--company-color"}), "Unchanged: Acme · Website\n");
    EXPECT_EQ(ok({"project", "edit", "Website", "--name", "Website "}),
              "Unchanged: Acme · Website\n");
    EXPECT_EQ(ok({"project", "edit", "Website", "--rate", "90.00"}), "Unchanged: Acme · Website\n");

    const Json json = okJson({"project", "edit", "Website", "--billing", "hourly"});
    EXPECT_EQ(json["unchanged"], true);
    EXPECT_EQ(json["name"], "Website");
    // One count for all four edits, so a write by any of them shows here.
    EXPECT_EQ(actions().size(), before);
}

TEST_F(ProjectAddEdit, JsonIsTheProjectsRecord) {
    const Company acme = seedCompany("Acme", "EUR");

    // In JSON, money is text with the currency's decimals ("90.00"), while prepaid hours are a
    // number. Fields without a value, such as color here, are left out.
    const Json added = okJson({"project", "add", "Website", "-c", "Acme", "--billing",
                               "prepaid-hours", "--rate", "90", "--prepaid-hours", "7.5"});
    EXPECT_EQ(added["name"], "Website");
    EXPECT_EQ(added["company"], "Acme");
    EXPECT_EQ(added["companyId"], acme.id.text());
    EXPECT_EQ(added["currency"], "EUR");
    EXPECT_EQ(added["billingType"], "prepaidHours");
    EXPECT_EQ(added["rate"], "90.00");
    EXPECT_EQ(added["prepaidHours"], 7.5);
    EXPECT_EQ(added["archived"], false);
    EXPECT_FALSE(added.contains("unchanged"));
    EXPECT_FALSE(added.contains("color"));
    ASSERT_TRUE(projectNamed("Website"));
    EXPECT_EQ(added["id"], projectNamed("Website")->id.text());
    // 7.5 hours are stored as 7.5 × 3600 = 27000 seconds.
    EXPECT_EQ(projectNamed("Website")->prepaidSeconds, 27000);

    // The project is named by its full id. Capped hourly needs a rate, and none is typed: the 90
    // given for the prepaid hours is still stored and meets the need.
    const Json edited = okJson({"project", "edit", added["id"].get<std::string>(), "--billing",
                                "capped-hourly", "--amount", "1000", "--cap-resets", "never"});
    EXPECT_EQ(edited["billingType"], "cappedHourly");
    EXPECT_EQ(edited["amount"], "1000.00");
    EXPECT_EQ(edited["capResets"], "never");
    EXPECT_FALSE(edited.contains("unchanged"));
}

// A new billing type brings its cap reset: none for every type but capped hourly, which
// resets monthly. So a capped project that never reset, switched away and back, counts its
// cap per month again, and February's hour earns at the full rate.
TEST_F(ProjectAddEdit, ASwitchOfBillingTypeSetsTheCapReset) {
    // Puts the clock after both entries added below, which lie in January and February 2026.
    now = *parseStoredInstant("2026-03-01 12:00:00.000");
    seedCompany("Acme");
    ok({"project", "add", "Web", "-c", "Acme", "--billing", "capped-hourly", "--rate", "100",
        "--amount", "150", "--cap-resets", "never"});
    // An end without a date falls on the day of the start, so each entry is one hour, worth 100.00
    // at this rate.
    ok({"entry", "add", "-p", "Web", "--start", "2026-01-10 09:00", "--end", "10:00"});
    ok({"entry", "add", "-p", "Web", "--start", "2026-02-10 09:00", "--end", "10:00"});
    // Runs the report anew at each call, so it reflects the cap reset stored at that moment.
    const auto februaryEarned = [&] {
        return okJson({"report", "--from", "2026-02-01", "--to", "2026-02-28"})
            .at("totals")[0]
            .at("amount");
    };
    // January's hour uses 100 of the 150, so 50 is left for February.
    EXPECT_EQ(februaryEarned(), "50.00");  // what the lifetime cap leaves after January

    // Each entry is a type with the options it can't do without. The retainer and the fixed fee
    // need no --amount because the 150 of the capped project is still stored. Prepaid hours have
    // no stored value yet, so they are typed.
    const std::vector<std::vector<std::string>> others = {
        {"hourly"},
        {"monthly-retainer"},
        {"fixed-fee"},
        {"prepaid-hours", "--prepaid-hours", "10"},
        {"non-billable"},
    };
    for (const std::vector<std::string>& type : others) {
        // Each round ends with a monthly reset, so this puts "never" back for the next. In the
        // first round it is already "never", and the edit simply changes nothing.
        ok({"project", "edit", "Web", "--cap-resets", "never"});
        std::vector<std::string> away = {"project", "edit", "Web", "--billing"};
        away.insert(away.end(), type.begin(), type.end());
        ok(away);
        EXPECT_EQ(projectNamed("Web")->capReset, std::nullopt) << type.front();

        const Json back = okJson({"project", "edit", "Web", "--billing", "capped-hourly"});
        EXPECT_EQ(back.at("capResets"), "monthly") << type.front();
        EXPECT_EQ(projectNamed("Web")->capReset, CapReset::monthly) << type.front();
        // With the cap counted per month, February's 100 stays under 150 and is earned in full.
        EXPECT_EQ(februaryEarned(), "100.00") << type.front();
    }

    // Typed with the switch, the cap reset is the one typed; a type assigned again is no
    // switch and keeps its cap reset.
    ok({"project", "edit", "Web", "--billing", "hourly"});
    ok({"project", "edit", "Web", "--billing", "capped-hourly", "--cap-resets", "never"});
    EXPECT_EQ(projectNamed("Web")->capReset, CapReset::never);
    // The new rate makes this a real edit, so the cap reset is seen to survive a write and not
    // just an unchanged reply.
    EXPECT_EQ(okJson({"project", "edit", "Web", "--billing", "capped-hourly", "--rate", "90"})
                  .at("capResets"),
              "never");
}

TEST_F(ProjectAddEdit, HelpShowsTheExamples) {
    const CLIResult add = run({"project", "add", "--help"});
    EXPECT_EQ(add.exitCode, 0);
    // Searches for the passage from the examples to the usage heading, line breaks and spacing
    // included. The rest of the help may change freely.
    EXPECT_NE(add.standardOutput.find("\n\nEXAMPLES:\n"
                                      "  quib-cli project add Website -c Acme" +
                                      std::string(17, ' ') +
                                      "# hourly, no rate yet\n"
                                      "  quib-cli project add Website -c Acme --rate 90\n"
                                      "  quib-cli project add Website -c Acme --billing "
                                      "monthly-retainer --amount 2000\n\nUSAGE:"),
              std::string::npos)
        << add.standardOutput;

    // Read from the spec instead of from printed help, so abstract and discussion are compared
    // whole.
    const CommandSpec edit = projectEditSpec();
    EXPECT_EQ(edit.abstract, "Rename a project, or change its billing terms or colour.");
    EXPECT_EQ(edit.discussion,
              "Only what you name changes. --billing switches the type, and an option the type "
              "does not use is refused. Amounts are in the company's currency and are never "
              "rounded for you.\n\nEXAMPLES:\n"
              "  quib-cli project edit Website --rate 95\n"
              "  quib-cli project edit Website -c Acme --name \"Website 2\"\n"
              "  quib-cli project edit Website --billing fixed-fee --amount 5000\n"
              "  quib-cli project edit Website --color \"#3B82F6\"");
    std::vector<std::string> keys;
    for (const ArgumentSpec& a : edit.arguments) keys.push_back(a.key);
    // The order counts as well as the set. A new option for the command has to be added here in
    // the same position. The --colour spelling has no key of its own.
    EXPECT_EQ(keys, (std::vector<std::string>{"project", "company", "name", "billing", "rate",
                                              "amount", "capResets", "prepaidHours", "color",
                                              "companyColor", "json", "dataDir"}));
}

}  // namespace
}  // namespace quib::cli::testing
