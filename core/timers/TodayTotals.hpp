#pragma once
// Today's billable money, one total per currency, from per-project figures the caller
// already has; nothing is read here.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "model/Company.hpp"
#include "model/CurrencyTotal.hpp"
#include "model/InstantRange.hpp"
#include "model/Project.hpp"

namespace quib {

struct TodayTotals {
    // Whether the project takes part in the totals of `day`, as a report of the day counts
    // it: an active project of an active company, one with time on the day, and one whose
    // money comes without time on a day it still runs: a monthly retainer whose archiving,
    // or its company's, came after the day began (the report's archive cut, never before the
    // day's share). Archived or not, every other project without time has no money that day.
    // `company` may be none when it is not known.
    static bool counts(const Project& project, const Company* company, bool workedOnDay,
                       const InstantRange& day);

    // One total per currency code (upper-cased), each the saturating sum of the earnings of
    // every project of the companies in it. Only companies with a billable project take
    // part; the currencies of companies with time or money today come first, then the rest,
    // each list in the companies' order. The functions are called during the call only.
    // `hasBillable` answers whether a company has a billable project when the caller holds
    // only some of its projects (those that can have time or money today); unset, the
    // projects given answer it.
    static std::vector<CurrencyTotal> billable(
        const std::vector<Company>& companies,
        const std::function<std::vector<Project>(const Company&)>& projects,
        const std::function<double(const Project&)>& seconds,
        const std::function<std::int64_t(const Project&)>& earningsMinor,
        const std::function<bool(const Company&)>& hasBillable = {});

    // The same totals with every company's projects in one list, each project counted
    // under the company its `companyId` names, in the list's order. Nothing is copied: a
    // caller that reads this every second pays for no project's strings.
    static std::vector<CurrencyTotal> billable(
        const std::vector<Company>& companies, std::span<const Project> projects,
        const std::function<double(const Project&)>& seconds,
        const std::function<std::int64_t(const Project&)>& earningsMinor);
};

}  // namespace quib
