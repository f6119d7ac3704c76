/*
 * Checks when a timeline lane must name its company: the name is left out just for the company
 * that is the report's only one. That company comes from the totals or, where there are none, from
 * a filter holding a single id.
 */
#include <gtest/gtest.h>

#include <set>

#include "reports/Report.hpp"
#include "reports/TimelineLane.hpp"
#include "support/Uuid.hpp"

namespace quib {
namespace {

CompanyTotal totalOf(const Uuid& id) {
    CompanyTotal total;
    total.company.id = id;
    return total;
}

TimelineLane laneOf(const Uuid& companyId) {
    TimelineLane lane;
    lane.companyId = companyId;
    return lane;
}

TEST(ReportLaneNamingTest, OnlyTheSoleCompanysLanesLeaveTheCompanyOut) {
    const Uuid a = DerivedID::make({"company", "a"});
    const Uuid b = DerivedID::make({"company", "b"});
    const struct {
        const char* what;
        std::vector<Uuid> totals;
        // No value means unfiltered, which with no totals leaves no sole company, so both names
        // are needed.
        std::optional<std::set<Uuid>> filter;
        bool namesA;
        bool namesB;
    } cases[] = {
        {"one company", {a}, std::nullopt, false, true},
        {"two companies", {a, b}, std::nullopt, true, true},
        {"no company", {}, std::nullopt, true, true},
        {"no totals, filtered to one", {}, std::set<Uuid>{a}, false, true},
        {"no totals, filtered to two", {}, std::set<Uuid>{a, b}, true, true},
    };
    for (const auto& c : cases) {
        Report report;
        for (const Uuid& id : c.totals) report.companies.push_back(totalOf(id));
        report.companyIds = c.filter;
        EXPECT_EQ(report.namesCompany(laneOf(a)), c.namesA) << c.what;
        EXPECT_EQ(report.namesCompany(laneOf(b)), c.namesB) << c.what;
        // The overload for a lane must agree with the one taking the company's id.
        EXPECT_EQ(report.namesCompany(laneOf(a)), report.namesCompany(a)) << c.what;
    }
}

}  // namespace
}  // namespace quib
