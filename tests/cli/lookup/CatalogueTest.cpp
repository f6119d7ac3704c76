/*
 * Checks the catalogue of companies and projects that commands look names up in, together with the
 * name checks, billing refusals and stopped timer lines used around it. Tests seed the fixture's
 * database, load a Catalogue through one context fixed at noon on 2026-03-10, and then ask it for
 * labels, records and matches. Records seeded after a load call for a new one, so the order of
 * seeding and loading matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/input/NameChecks.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "cli/lookup/LookupFixture.hpp"
#include "cli/lookup/StoppedTimers.hpp"

namespace quib::cli::testing {
namespace {

class CatalogueTest : public LookupDatabaseTest {
protected:
    CLIContext context{app,
                       false,
                       at("2026-03-10 12:00:00.000"),
                       Calendar::utc(),
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       Branding()};

    Catalogue load() { return Catalogue::load(context); }

    // Gives the error of a project lookup that should fail. When the lookup succeeds, the test is
    // marked failed and a placeholder usage error is returned, because a fatal assertion can't be
    // used in a function that returns a value.
    CLIError failure(const Catalogue& catalogue, const std::string& typed,
                     std::optional<std::string> company = std::nullopt,
                     bool excludeAgents = false) {
        try {
            catalogue.project(typed, company, context.names, std::nullopt, excludeAgents);
        } catch (const CLIError& error) {
            return error;
        }
        ADD_FAILURE() << "no failure for " << typed;
        return CLIError::usage("");
    }
};

TEST_F(CatalogueTest, LoadsEveryCompanyAndProjectInListOrderWithTotals) {
    // Beta is seeded first but has the higher order number, so finding Acme first shows that the
    // list order decides and not the order of insertion. The archived company and project are
    // loaded as well.
    Company b = seedCompany("Beta", 1);
    Company a = seedCompany("Acme", 0, true);
    Project site = seedProject(a, "Website", BillingType::hourly, 0, true);
    seedEntry(site, at("2026-03-10 09:00:00.000"), at("2026-03-10 10:00:00.000"));
    Catalogue catalogue = load();
    ASSERT_EQ(catalogue.companies.size(), 2u);
    EXPECT_EQ(catalogue.companies[0].name, "Acme");
    EXPECT_EQ(catalogue.companies[1].name, "Beta");
    ASSERT_EQ(catalogue.projects.size(), 1u);
    EXPECT_EQ(catalogue.projectsOf(a.id).size(), 1u);
    EXPECT_TRUE(catalogue.projectsOf(b.id).empty());
    EXPECT_EQ(catalogue.projectLabel(site), "Acme \u00B7 Website (archived)");
    ProjectDTO dto = catalogue.projectDTO(site, context);
    EXPECT_EQ(dto.trackedSeconds, 3600);
    EXPECT_EQ(dto.trackedDuration, "01:00:00");
    EXPECT_TRUE(dto.archived);
}

TEST_F(CatalogueTest, ProjectOfAMissingCompanyShowsAPlaceholder) {
    // Built by hand and put straight into an empty catalogue, so that its companyId matches no
    // company there.
    Project orphan;
    orphan.id = Uuid::random();
    orphan.companyId = Uuid::random();
    orphan.name = "Lost";
    orphan.billingType = BillingType::hourly;
    orphan.rateMinor = 5000;
    Catalogue catalogue;
    catalogue.projects = {orphan};
    EXPECT_EQ(catalogue.projectLabel(orphan), "? \u00B7 Lost");
    ProjectDTO dto = catalogue.projectDTO(orphan, context);
    EXPECT_EQ(dto.company, "?");
    EXPECT_EQ(dto.companyId, orphan.companyId);
    // With no company to take a currency from, the record falls back to USD; the rate of 5000
    // minor units still shows as 50.00.
    EXPECT_EQ(dto.currency, "USD");
    EXPECT_EQ(dto.rate, "50.00");
    EXPECT_FALSE(dto.archived);
}

TEST_F(CatalogueTest, ProjectRecordFollowsBillingTypeAndBillingSetting) {
    Company acme = seedCompany("Acme", 0, false, std::nullopt, "eur");
    Project capped = seedProject(acme, "Capped", BillingType::cappedHourly, 8000);
    Catalogue catalogue = load();
    // Set on the local copy after loading: the record takes the terms from the project passed in,
    // not from the one the catalogue loaded.
    capped.amountMinor = 400000;
    ProjectDTO dto = catalogue.projectDTO(capped, context);
    EXPECT_EQ(dto.currency, "eur");
    EXPECT_EQ(dto.billingType, "cappedHourly");
    EXPECT_EQ(dto.rate, "80.00");
    EXPECT_EQ(dto.amount, "4000.00");
    // No cap reset was set on the project, and the record says so in words instead of leaving the
    // field out.
    EXPECT_EQ(dto.capResets, "never");
    EXPECT_TRUE(dto.progress.has_value());

    seedEntry(capped, at("2026-03-10 09:00:00.000"), at("2026-03-10 09:30:00.000"));
    // Turning billing off drops the money fields from the record, while the tracked time stays.
    // The half hour seeded just before gives 1800 seconds.
    context.billingEnabled = false;
    dto = load().projectDTO(capped, context);
    EXPECT_FALSE(dto.currency || dto.billingType || dto.rate || dto.amount || dto.capResets ||
                 dto.prepaidHours || dto.progress);
    EXPECT_EQ(dto.trackedSeconds, 1800);
    EXPECT_EQ(dto.trackedDuration, "00:30:00");
}

TEST_F(CatalogueTest, OwnProjectsAreTriedBeforeAgentProjects) {
    Company acme = seedCompany("Acme", 0);
    Company agent = seedCompany("Claude", 1, false, std::string("claude"));
    Project website = seedProject(acme, "Website");
    Project webAgent = seedProject(agent, "Web-agent");
    Project onlyAgent = seedProject(agent, "Refactor");
    Catalogue catalogue = load();
    // "Web" begins both Website and Web-agent. The user's own project wins without an ambiguity
    // error, since agent projects are tried when no own project matches, as with "refactor" on the
    // next line.
    EXPECT_EQ(catalogue.project("Web", std::nullopt, context.names).id, website.id);
    EXPECT_EQ(catalogue.project("refactor", std::nullopt, context.names).id, onlyAgent.id);
    // With agents excluded there is no second try, so the name that was found a line above is not
    // found.
    EXPECT_EQ(failure(catalogue, "refactor", std::nullopt, true).kind(), CLIError::Case::notFound);
    // Naming the agent's company reaches its project directly.
    EXPECT_EQ(catalogue.project("web-agent", std::string("claude"), context.names).id, webAgent.id);
    EXPECT_EQ(catalogue.project(website.id.text().substr(0, 8), std::nullopt, context.names).id,
              website.id);
}

TEST_F(CatalogueTest, AmbiguityAmongOwnProjectsIsReportedAtOnce) {
    Company acme = seedCompany("Acme", 0);
    Company beta = seedCompany("Beta", 1);
    Company agent = seedCompany("Claude", 2, false, std::string("claude"));
    seedProject(acme, "Site one");
    seedProject(beta, "Site two");
    seedProject(agent, "Site");
    // The agent's project is called exactly "Site", yet the two own projects that begin with it
    // already settle the outcome: the lookup reports the ambiguity and does not go on to the
    // agent's exact match.
    CLIError error = failure(load(), "Site");
    EXPECT_EQ(error.kind(), CLIError::Case::ambiguous);
}

TEST_F(CatalogueTest, CompanyTextAdmitsArchivedProjectsOfArchivedCompanies) {
    Company old = seedCompany("Old", 0, true);
    Project gone = seedProject(old, "Gone", BillingType::hourly, 0, true);
    Catalogue catalogue = load();
    // Both the project and its company are archived; naming the company is what lets the lookup
    // reach them.
    EXPECT_EQ(catalogue.project("gone", std::string("old"), context.names).id, gone.id);
    EXPECT_EQ(failure(catalogue, "gone", std::string("nobody")).kind(), CLIError::Case::notFound);
}

TEST_F(CatalogueTest, TakenNamesIgnoreArchivedCompaniesAndCompareFolded) {
    Company acme = seedCompany("Acme", 0);
    seedCompany("Old", 1, true);
    Project site = seedProject(acme, "Website");
    Catalogue catalogue = load();
    // The result points into the catalogue's own list, so it is good only while that catalogue
    // lives and its list is unchanged.
    EXPECT_EQ(catalogue.activeCompany("  acme "), &catalogue.companies[0]);
    // The id left out is that of the record being renamed, so a company does not collide with its
    // own name.
    EXPECT_EQ(catalogue.activeCompany("acme", acme.id), nullptr);
    EXPECT_EQ(catalogue.activeCompany("old"), nullptr);
    ASSERT_NE(catalogue.activeProject("WEBSITE", acme.id), nullptr);
    EXPECT_EQ(catalogue.activeProject("website", acme.id, site.id), nullptr);
    // The archived company's name is free to take, so this call must return; an exception here
    // would fail the test.
    catalogue.checkCompanyNameFree("Old", std::nullopt, context.names);
    try {
        catalogue.checkCompanyNameFree(" acme ", std::nullopt, context.names);
        FAIL();
    } catch (const CLIError& error) {
        EXPECT_EQ(error.kind(), CLIError::Case::usage);
        EXPECT_EQ(error.message(),
                  "Another company is called \"Acme\" already; names are matched in any case, "
                  "so give another.");
    }
}

TEST(NameChecks, RefusesInnerControlCharacters) {
    struct Case {
        std::string text;
        std::string what;
        std::string refusal;  // empty: passes
    };
    // Control characters are refused inside a text, while the line break at the end of the first
    // name passes. U+0085 and U+2028 take several bytes in UTF-8, so the check has to see whole
    // characters. Tabs and line breaks are named in words, the others by code point alone.
    const std::vector<Case> cases{
        {"Acme\n", "The name", ""},
        {"Acme Ltd", "The name", ""},
        {"Ac\tme", "The name", "The name can't contain a tab (U+0009)."},
        {"Ac\nme", "The name", "The name can't contain a line break (U+000A)."},
        {"Ac\u0085me", "The name", "The name can't contain a line break (U+0085)."},
        {"Fix\u2028bug", "The title", "The title can't contain a line break (U+2028)."},
        {"Ac\x7Fme", "The name", "The name can't contain the control character U+007F."},
        {"Ac\x1Bme", "The name", "The name can't contain the control character U+001B."},
    };
    for (const Case& c : cases) {
        try {
            checkName(c.text, c.what);
            // Reached when nothing was thrown, so a case that expects a refusal fails here by
            // comparing its sentence with the empty one.
            EXPECT_EQ(c.refusal, "") << c.text;
        } catch (const CLIError& error) {
            EXPECT_EQ(error.message(), c.refusal);
            EXPECT_EQ(error.exitCode(), ExitStatus::usage);
        }
    }
}

TEST(NameChecks, BillingRefusalAndNothingToChange) {
    CLIContext context(AppDatabase::inMemory(), false, Instant{}, Calendar(), std::nullopt,
                       std::nullopt, std::nullopt, Branding());
    // Billing starts out on in this context, so the first call has to pass without an exception.
    requireBilling(context, "billing terms");
    context.billingEnabled = false;
    try {
        requireBilling(context, "billing terms");
        FAIL();
    } catch (const CLIError& error) {
        EXPECT_EQ(error.message(),
                  "Billing is off, so billing terms can't be set; `quib-cli config set "
                  "billing.enabled on` turns it on.");
    }
    // The error is returned, not thrown, so its text can be read directly. Options are joined by
    // commas, with "or" before the last one.
    EXPECT_EQ(giveAtLeastOne({"--name", "--color", "--currency", "--header"}).message(),
              "Give at least one of --name, --color, --currency or --header.");
    EXPECT_EQ(giveAtLeastOne({"--name", "--color"}).message(),
              "Give at least one of --name or --color.");
}

TEST_F(CatalogueTest, StoppedTimersDescribeRunningEntriesOfTheProjects) {
    Company acme = seedCompany("Acme", 0);
    Project site = seedProject(acme, "Website");
    Project other = seedProject(acme, "Other");
    // Seen from the context's noon, this timer has run one hour and the next one thirty minutes,
    // which are the lengths in the sentence below.
    TimeEntry here = seedEntry(site, at("2026-03-10 11:00:00.000"), std::nullopt);
    TimeEntry away = seedEntry(site, at("2026-03-10 11:30:00.000"), std::nullopt, std::nullopt,
                               std::string("0F8C3F0E-1111-4222-8333-444455556666"));
    // Neither a running timer of another project nor a finished entry of the same project may be
    // gathered.
    seedEntry(other, at("2026-03-10 10:00:00.000"), std::nullopt);
    seedEntry(site, at("2026-03-10 08:00:00.000"), at("2026-03-10 09:00:00.000"));

    StoppedTimers stopped = StoppedTimers::gather(context, {site.id});
    EXPECT_EQ(stopped.ids, (std::vector<Uuid>{here.id, away.id}));
    std::vector<EntryDTO> entries = stopped.entries(*app);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].onAnotherMac, false);
    EXPECT_EQ(entries[1].onAnotherMac, true);
    // The entry is known to run on another Mac, but no name for that machine is given, so the
    // sentence says just "another Mac".
    EXPECT_EQ(entries[1].machine, std::nullopt);
    EXPECT_EQ(StoppedTimers::sentence(entries),
              "; stopped 2 timers:\n  Acme \u00B7 Website (01:00:00)\n  Acme \u00B7 Website "
              "(00:30:00), started on another Mac");
    EXPECT_EQ(StoppedTimers::sentence({entries[0]}),
              "; stopped 1 timer:\n  Acme \u00B7 Website (01:00:00)");
    // No timers give an empty text, so a caller can append the sentence without testing for it.
    EXPECT_EQ(StoppedTimers::sentence({}), "");
}

}  // namespace
}  // namespace quib::cli::testing
