/*
 * Resolves project and company texts against a database snapshot and checks which record, or which
 * exact failure, comes back. Each test seeds its rows, takes a snapshot and passes it to the
 * lookup together with an optional company text and flags that let archived records through. The
 * cases settle the order between active and archived records, whole names and parts, and ids and
 * names. One test also checks that a snapshot narrowed to the typed texts leads to the same
 * outcome as the full one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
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

// Expected when a text finds an archived record and the call does not accept those. It is a usage
// error that names the way back, not a "not found".
const std::string websiteRefusal =
    "Website is archived; `quib-cli project unarchive` brings it back.";
const std::string acmeRefusal = "Acme is archived; `quib-cli company unarchive` brings it back.";

class ProjectLookupTest : public testing::LookupDatabaseTest {
protected:
    Instant now = at("2026-03-10 09:30:00.000");

    DaySnapshot take(LevelNames names = LevelNames::freelancer()) {
        return DaySnapshot::make(app, now, utc, true, std::move(names));
    }

    // Fills in the record by hand because the prefix tests need known ids. The archive date is set
    // only together with the archived flag, and the currency is the company's.
    Project seedProjectWithId(const Company& company, const std::string& name,
                              const std::string& id, bool archived = false) {
        Project p;
        p.id = *Uuid::parse(id);
        p.companyId = company.id;
        p.name = name;
        p.isArchived = archived;
        if (archived) p.archivedAt = at("2025-01-01 00:00:00.000");
        p.currencyCode = company.currencyCode;
        p.createdAt = p.updatedAt = at("2025-01-01 00:00:00.000");
        seed(p);
        return p;
    }
};

TEST_F(ProjectLookupTest, AWholeArchivedNameIsRefusedRatherThanAPartOfAnActiveOne) {
    Company acme = seedCompany("Acme");
    Project redesign = seedProject(acme, "Website redesign");
    Project website = seedProject(acme, "Website", BillingType::hourly, 0, true);
    DaySnapshot s = take();

    // "website" is the whole name of the archived project and a part of the active one. Taking the
    // active one would silently act on a different project, so the whole name wins and is refused.
    Failure refused = failureOf([&] { (void)Lookup::project("website", std::nullopt, s); });
    EXPECT_EQ(refused, usage(websiteRefusal));
    EXPECT_EQ(Lookup::project("redesign", std::nullopt, s).id, redesign.id);
    // The last argument accepts archived projects, so the same text now yields the record in place
    // of the refusal.
    EXPECT_EQ(Lookup::project("website", std::nullopt, s, true).id, website.id);
}

TEST_F(ProjectLookupTest, APartOfAnArchivedNameIsFoundWhenNoActiveProjectMatches) {
    Company acme = seedCompany("Acme");
    seedProject(acme, "Mobile");
    Project website = seedProject(acme, "Website", BillingType::hourly, 0, true);
    DaySnapshot s = take();

    // "web" is no part of "Mobile", so the search moves on to parts of archived names and reports
    // what it found there.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("web", std::nullopt, s); }),
              usage(websiteRefusal));
    EXPECT_EQ(Lookup::project("web", std::nullopt, s, true).id, website.id);
}

TEST_F(ProjectLookupTest, AProjectOfAnArchivedCompanyNamesTheCompany) {
    Company acme = seedCompany("Acme", 0, true);
    Project site = seedProject(acme, "Site");
    DaySnapshot s = take();

    // The project itself is active; its company is what blocks it, so the refusal names the
    // company and the command that restores it.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("Site", std::nullopt, s); }),
              usage(acmeRefusal));
    EXPECT_EQ(Lookup::project("site", std::nullopt, s, true).id, site.id);
}

TEST_F(ProjectLookupTest, NothingMatchingListsOnlyActiveProjects) {
    Company acme = seedCompany("Acme");
    seedProject(acme, "Mobile");
    seedProject(acme, "Website", BillingType::hourly, 0, true);
    Company beta = seedCompany("Beta", 1);
    seedProject(beta, "Books");
    DaySnapshot s = take();

    // The archived "Website" is missing from the candidates, since offering it would only lead to
    // a refusal.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("xyz", std::nullopt, s); }),
              notFound("No project matches \"xyz\".", {"Acme \u00B7 Mobile", "Beta \u00B7 Books"}));
}

TEST_F(ProjectLookupTest, IdPrefixesReachArchivedProjectsAfterActiveOnes) {
    Company acme = seedCompany("Acme");
    Project active = seedProjectWithId(acme, "Mobile", "ABCDEF01-0000-4000-8000-000000000001");
    Project archived =
        seedProjectWithId(acme, "Website", "ABCDEF02-0000-4000-8000-000000000002", true);
    seedProjectWithId(acme, "Books", "ABCDEF02-1000-4000-8000-000000000003");
    DaySnapshot s = take();

    EXPECT_EQ(Lookup::project(" abcdef01 ", std::nullopt, s).id, active.id);
    // Twelve digits single out the archived project, as "Books" has a 1 where this prefix has its
    // first 0 after the hyphen. One archived match is refused, not reported as unknown.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("abcdef020000", std::nullopt, s); }),
              usage(websiteRefusal));
    EXPECT_EQ(Lookup::project("abcdef020000", std::nullopt, s, true).id, archived.id);
    // Both projects count here, archived or not. The active one is listed first although it was
    // seeded later.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("ABCDEF02", std::nullopt, s); }),
              ambiguous("\"ABCDEF02\" starts the ids of 2 projects; give more of the id.",
                        {"Acme \u00B7 Books \u00B7 id ABCDEF02-1000-4000-8000-000000000003",
                         "Acme \u00B7 Website (archived) \u00B7 id "
                         "ABCDEF02-0000-4000-8000-000000000002"}));
}

TEST_F(ProjectLookupTest, ACompanyTextNarrowsTheProjects) {
    Company acme = seedCompany("Acme");
    Project acmeSite = seedProject(acme, "Site");
    seedProject(acme, "Shop");
    Company beta = seedCompany("Beta", 1);
    Project betaSite = seedProject(beta, "Site");
    seedProject(beta, "Blog");
    DaySnapshot s = take();

    // The company text is resolved first and limits the projects to that company, which makes the
    // shared name "Site" unique.
    EXPECT_EQ(Lookup::project("site", std::string("beta"), s).id, betaSite.id);
    EXPECT_EQ(Lookup::project("site", std::string("Acme"), s).id, acmeSite.id);
    // A project of another company is not found, and the candidates are this company's.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("shop", std::string("Beta"), s); }),
              notFound("No project matches \"shop\".", {"Beta \u00B7 Site", "Beta \u00B7 Blog"}));
    // Without a company text the two projects called "Site" compete and neither is preferred.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("site", std::nullopt, s); }).kind,
              CLIError::Case::ambiguous);
}

// A snapshot narrowed to what the texts need settles them as the whole list does: the same
// project, or the same failure with the same candidates.
TEST_F(ProjectLookupTest, TheReachOfTheTextsSettlesThemAsTheWholeListDoes) {
    Company acme = seedCompany("Acme");
    seedProject(acme, "Site");
    seedProject(acme, "Shop");
    seedProject(acme, "Shelf", BillingType::hourly, 0, true);
    Company beta = seedCompany("Beta", 1);
    seedProject(beta, "Site");
    seedProject(beta, "Blog");
    seedCompany("Acme Labs", 2);
    struct Case {
        std::string project;
        std::optional<std::string> company;
    };
    // The pairs cover failures as well as finds: "Gamma" is no company, "acm" is part of both
    // "Acme" and "Acme Labs", "Shelf" is archived, "Shop" is not Beta's, and "site" alone fits two
    // companies.
    const std::vector<Case> cases = {
        {"site", "beta"}, {"Site", "Acme"},   {"shop", "Beta"},  {"shelf", "Acme"},
        {"site", "Gamma"}, {"site", "acm"},   {"blog", std::nullopt}, {"site", std::nullopt},
    };
    // Flattens a find or a failure into one string so that a single comparison covers both. The
    // company id is included because two projects share the name "Site".
    const auto outcome = [](const std::function<Project()>& find) {
        try {
            return find().name + " of " + find().companyId.text();
        } catch (const CLIError& error) {
            std::string text = error.message();
            for (const std::string& candidate : error.candidates()) text += " | " + candidate;
            return text;
        }
    };
    const DaySnapshot whole = take();
    for (const Case& c : cases) {
        // The texts given to reach must be the ones looked up afterwards, since the narrowed
        // snapshot is only meant to settle those.
        const DaySnapshot narrowed = DaySnapshot::make(
            app, now, utc, true, LevelNames::freelancer(),
            Lookup::reach(c.project, c.company, LevelNames::freelancer()));
        EXPECT_EQ(outcome([&] { return Lookup::project(c.project, c.company, narrowed); }),
                  outcome([&] { return Lookup::project(c.project, c.company, whole); }))
            << c.project << " / " << c.company.value_or("-");
    }
    // Without texts only the day's projects are read.
    EXPECT_TRUE(DaySnapshot::make(app, now, utc, true, LevelNames::freelancer(),
                                  Lookup::reach(std::nullopt, std::nullopt,
                                                LevelNames::freelancer()))
                    .allProjects.empty());
}

TEST_F(ProjectLookupTest, AnArchivedCompanyTextNeedsTheCompaniesAmongArchived) {
    Company acme = seedCompany("Acme", 0, true);
    Project site = seedProject(acme, "Site");
    seedCompany("Beta", 1);
    DaySnapshot s = take();

    // By default the company text is matched against active companies only, so an archived one is
    // unknown and is not offered as a candidate.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("Site", std::string("Acme"), s); }),
              notFound("No company matches \"Acme\".", {"Beta"}));
    // The two flags are separate: the last one lets the company text match archived companies, the
    // one before it accepts an archived result. With only the last set, the company is found and
    // then refused.
    EXPECT_EQ(
        failureOf([&] { (void)Lookup::project("Site", std::string("Acme"), s, false, true); }),
        usage(acmeRefusal));
    EXPECT_EQ(Lookup::project("Site", std::string("acme"), s, true, true).id, site.id);
    // Among every company, an unknown one lists the archived ones marked.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("Site", std::string("Zed"), s, true, true); }),
              notFound("No company matches \"Zed\".", {"Acme (archived)", "Beta"}));
}

TEST_F(ProjectLookupTest, TwoArchivedProjectsOfOneNameTakeTheFirst) {
    Company acme = seedCompany("Acme");
    Project first = seedProject(acme, "Website", BillingType::hourly, 0, true, 0);
    seedProject(acme, "Website", BillingType::hourly, 0, true, 1);
    DaySnapshot s = take();
    // Two active projects of one name would be ambiguous. Among archived ones the first is taken,
    // and the refusal below likewise names it without asking which was meant.
    EXPECT_EQ(Lookup::project("website", std::nullopt, s, true).id, first.id);
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("Website", std::nullopt, s); }),
              usage(websiteRefusal));
}

TEST_F(ProjectLookupTest, AnAgentsActiveProjectIsNeverFound) {
    Company agent = seedCompany("Claude", 0, false, "claude");
    seedProject(agent, "quib-repo");
    DaySnapshot s = take();
    // Accepting archived projects does not open the agent's project either, and the empty
    // candidate list shows that it is not even suggested.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("quib-repo", std::nullopt, s, true); }),
              notFound("No project matches \"quib-repo\".", {}));
}

TEST_F(ProjectLookupTest, BlankTextsSayWhichNameIsRequiredInTheUsersWords) {
    Company acme = seedCompany("Acme");
    seedProject(acme, "Site");
    DaySnapshot s = take();
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("  ", std::nullopt, s); }),
              usage("Project name is required."));
    // A blank company text is not the same as none: it was given, so it is an error, while nullopt
    // searches every company.
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("Site", std::string(" "), s); }),
              usage("Company name is required."));

    // This preset calls a project a video, so both failures below have to use that word.
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    DaySnapshot c = take(creator);
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("\n", std::nullopt, c); }),
              usage("Video name is required."));
    EXPECT_EQ(failureOf([&] { (void)Lookup::project("xyz", std::nullopt, c); }),
              notFound("No video matches \"xyz\".", {"Acme \u00B7 Site"}));
}

TEST_F(ProjectLookupTest, TheCompanyLookupFindsOnlyOwnActiveCompanies) {
    Company acme = seedCompany("Acme");
    seedCompany("Archived Co", 1, true);
    seedCompany("Claude", 2, false, "claude");
    DaySnapshot s = take();
    EXPECT_EQ(Lookup::company(" ACME ", s).id, acme.id);
    // The first eight characters of an id come before its first hyphen and are all hex digits,
    // just enough for a prefix.
    EXPECT_EQ(Lookup::company(acme.id.text().substr(0, 8), s).id, acme.id);
    // Unlike an archived project, an archived company is not refused by name here but simply
    // unknown. The candidates leave out the agent's company too.
    EXPECT_EQ(failureOf([&] { (void)Lookup::company("Archived Co", s); }),
              notFound("No company matches \"Archived Co\".", {"Acme"}));
    EXPECT_EQ(failureOf([&] { (void)Lookup::company("Claude", s); }).kind,
              CLIError::Case::notFound);
}

}  // namespace
}  // namespace quib::cli
