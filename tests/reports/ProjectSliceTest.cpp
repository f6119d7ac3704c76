/*
 * Checks how ProjectSlice::build turns company totals into one slice per project, in the order
 * given, and how it picks each slice's colour and label. The colouring mode and the number of
 * companies decide the colour; a project name that occurs twice decides whether the company is put
 * in front. Whole colour lists are compared, so a change of order fails as well.
 */
#include "reports/ProjectSlice.hpp"

#include <gtest/gtest.h>

#include "reports/CompanyTotal.hpp"

namespace quib {
namespace {

CompanyTotal companyTotal(
    const std::string& name, const std::string& colour,
    std::vector<std::pair<std::string, std::optional<std::string>>> projects) {
    CompanyTotal total;
    total.company.id = Uuid::random();
    total.company.name = name;
    total.company.colorHex = colour;
    // Lower case on purpose: the slice is expected to report the code as EUR.
    total.company.currencyCode = "eur";
    for (auto& [projectName, projectColour] : projects) {
        ProjectTotal project;
        project.project.id = Uuid::random();
        project.project.companyId = total.company.id;
        project.project.name = projectName;
        project.project.colorHex = projectColour;
        project.project.billingType = BillingType::fixedFee;
        project.seconds = 120;
        project.amountMinor = 5000;
        total.projects.push_back(std::move(project));
    }
    return total;
}

std::vector<std::string> colours(const std::vector<ProjectSlice>& slices) {
    std::vector<std::string> result;
    for (const auto& slice : slices) result.push_back(slice.colorHex);
    return result;
}

TEST(ProjectSlice, OneCompanyGetsDistinctColours) {
    const auto company = companyTotal(
        "Acme", "#3B82F6",
        {{"Site", std::nullopt}, {"App", std::nullopt}, {"Ads", " #F97316\t"}, {"Docs", "  "}});
    const auto slices = ProjectSlice::build({company}, ReportColoring::automatic);
    // Ads keeps its own colour, trimmed. The three without one get different colours, the first of
    // them the company's.
    EXPECT_EQ(colours(slices),
              (std::vector<std::string>{"#3B82F6", "#3DBFB0", "#F97316", "#D98AA6"}));
    ASSERT_EQ(slices.size(), 4u);
    const ProjectSlice& ads = slices[2];
    EXPECT_EQ(ads.projectId, company.projects[2].project.id);
    EXPECT_EQ(ads.companyId, company.company.id);
    EXPECT_EQ(ads.label, "Ads");
    EXPECT_EQ(ads.companyName, "Acme");
    EXPECT_EQ(ads.companyColorHex, "#3B82F6");
    EXPECT_EQ(ads.projectColorHex, "#F97316");
    EXPECT_EQ(ads.currency.code(), "EUR");
    EXPECT_EQ(ads.billingType, BillingType::fixedFee);
    EXPECT_EQ(ads.seconds, 120);
    EXPECT_EQ(ads.amountMinor, 5000);
    // A blank colour is no colour.
    EXPECT_EQ(slices[3].projectColorHex, std::nullopt);
    // The plain colour falls back to the company's, whatever distinct colour the slice was given
    // above.
    EXPECT_EQ(slices[3].plainColorHex(), "#3B82F6");
    // With a single company, automatic colouring gives the same slices as colouring by project.
    EXPECT_EQ(ProjectSlice::build({company}, ReportColoring::byProject), slices);
}

TEST(ProjectSlice, SeveralCompaniesKeepOwnOrCompanyColours) {
    const auto acme =
        companyTotal("Acme", "#3B82F6", {{"Website", std::nullopt}, {"App", std::nullopt}});
    const auto beta = companyTotal("Beta", "#22C55E", {{"Website", "#F97316"}});
    const auto slices = ProjectSlice::build({acme, beta}, ReportColoring::automatic);
    // With two companies no distinct colours are made up: both Acme projects share their
    // company's, and only Beta's project has its own.
    EXPECT_EQ(colours(slices), (std::vector<std::string>{"#3B82F6", "#3B82F6", "#F97316"}));
    // Website occurs in both companies, so both get the prefix, while App is unique and stays
    // bare.
    EXPECT_EQ(slices[0].label, "Acme · Website");
    EXPECT_EQ(slices[1].label, "App");
    EXPECT_EQ(slices[2].label, "Beta · Website");
}

TEST(ProjectSlice, ByCompanyKeepsTheProjectsOwnColourAside) {
    const auto beta = companyTotal("Beta", "#22C55E", {{"Website", "#F97316"}, {"Website", {}}});
    const auto slices = ProjectSlice::build({beta}, ReportColoring::byCompany);
    EXPECT_EQ(colours(slices), (std::vector<std::string>{"#22C55E", "#22C55E"}));
    // Colouring by company replaces only the shown colour; the project's own can still be read
    // here.
    EXPECT_EQ(slices[0].plainColorHex(), "#F97316");
    // Two projects of one company with one name both get the company's name.
    EXPECT_EQ(slices[0].label, "Beta · Website");
    EXPECT_EQ(slices[1].label, "Beta · Website");
    EXPECT_TRUE(ProjectSlice::build({}, ReportColoring::automatic).empty());
}

}  // namespace
}  // namespace quib
