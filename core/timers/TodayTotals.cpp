/*
 * Turns per-project earnings into one money total per currency. Both `billable` overloads reduce
 * their input to the companies with a billable project, each paired with a span of pointers to its
 * projects, and pass that list to `totalsOf`, which calls the caller's functions, puts worked
 * companies first and merges sums by currency. The pairs borrow from the caller's companies and
 * from vectors local to the overload, so they must not outlive the call. `counts` stands apart:
 * neither overload applies it, so its rule holds only where a caller uses it to choose projects.
 */
#include "timers/TodayTotals.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "model/Earnings.hpp"
#include "model/MoneyMath.hpp"

namespace quib {

namespace {

bool isBillable(const Project& project) {
    return project.billingType != BillingType::nonBillable;
}

struct CompanyProjects {
    const Company* company;
    std::span<const Project* const> projects;
};

// The totals of the companies that bill, each project's earnings asked once.
std::vector<CurrencyTotal> totalsOf(
    const std::vector<CompanyProjects>& billableCompanies,
    const std::function<double(const Project&)>& seconds,
    const std::function<std::int64_t(const Project&)>& earningsMinor) {
    struct Priced {
        const CompanyProjects* entry;
        std::int64_t sum;
    };
    // Companies with time or money today lead, so today's currencies are listed first.
    std::vector<Priced> active;
    std::vector<Priced> idle;
    for (const CompanyProjects& entry : billableCompanies) {
        bool worked = false;
        std::int64_t sum = 0;
        for (const Project* project : entry.projects) {
            const std::int64_t earned = earningsMinor(*project);
            sum = money::saturatingAdd(sum, earned);
            // Non-billable projects add their earnings to the sum but cannot mark the company as
            // worked. `seconds` is asked only while that is still open and the project earned
            // nothing.
            if (!worked && isBillable(*project)) worked = earned != 0 || seconds(*project) > 0;
        }
        (worked ? active : idle).push_back({&entry, sum});
    }
    // Both lists keep the companies' order. With A (EUR, idle), B (USD, worked) and C (EUR,
    // worked) the order becomes B, C, A, so USD comes first and EUR holds C plus A.
    active.insert(active.end(), idle.begin(), idle.end());

    std::vector<CurrencyTotal> totals;
    for (const Priced& priced : active) {
        Currency currency(priced.entry->company->currencyCode);
        auto same = std::find_if(totals.begin(), totals.end(), [&](const CurrencyTotal& total) {
            return total.currency.code() == currency.code();
        });
        if (same != totals.end()) {
            same->amountMinor = money::saturatingAdd(same->amountMinor, priced.sum);
        } else {
            // A sum of 0 still adds its currency, so a company without work today shows up as a
            // zero total.
            totals.push_back(CurrencyTotal{std::move(currency), priced.sum});
        }
    }
    return totals;
}

bool anyBillable(std::span<const Project* const> projects) {
    return std::any_of(projects.begin(), projects.end(),
                       [](const Project* project) { return isBillable(*project); });
}

}  // namespace

bool TodayTotals::counts(const Project& project, const Company* company, bool workedOnDay,
                         const InstantRange& day) {
    if (workedOnDay) return true;
    if (company != nullptr && !company->isArchived && !project.isArchived) return true;
    if (project.billingType != BillingType::monthlyRetainer) return false;
    // The retainer earns the days whose start lies before the cut; with no time recorded
    // for the archiving, the report counts it uncut.
    const std::optional<Instant> cut = Earnings::archivedAt(project, company);
    // The comparison is strict: archived exactly at the day's start earns nothing that day,
    // archived an hour later still counts.
    return !cut || *cut > day.lower;
}

std::vector<CurrencyTotal> TodayTotals::billable(
    const std::vector<Company>& companies,
    const std::function<std::vector<Project>(const Company&)>& projects,
    const std::function<double(const Project&)>& seconds,
    const std::function<std::int64_t(const Project&)>& earningsMinor,
    const std::function<bool(const Company&)>& hasBillable) {
    // The caller's lists are held for the call; the totals read them through pointers.
    std::vector<std::vector<Project>> held;
    std::vector<std::vector<const Project*>> pointers;
    held.reserve(companies.size());
    pointers.reserve(companies.size());
    std::vector<CompanyProjects> billableCompanies;
    for (const Company& company : companies) {
        const std::vector<Project>& own = held.emplace_back(projects(company));
        std::vector<const Project*>& each = pointers.emplace_back();
        each.reserve(own.size());
        for (const Project& project : own) each.push_back(&project);
        // When `hasBillable` says yes for a company whose given list is empty, the company still
        // takes part with a sum of 0.
        if (hasBillable ? hasBillable(company) : anyBillable(each)) {
            // The span is taken after the last push_back; growing `each` later could move its
            // buffer and leave the span dangling.
            billableCompanies.push_back({&company, each});
        }
    }
    return totalsOf(billableCompanies, seconds, earningsMinor);
}

std::vector<CurrencyTotal> TodayTotals::billable(
    const std::vector<Company>& companies, std::span<const Project> projects,
    const std::function<double(const Project&)>& seconds,
    const std::function<std::int64_t(const Project&)>& earningsMinor) {
    // The projects laid out company by company in one array: a count per company, then
    // each project put after the ones of the companies before its own.
    std::unordered_map<Uuid, std::size_t> groupOf;
    groupOf.reserve(companies.size());
    // The size is read before the insertion, so groups are numbered 0, 1, 2 without gaps; a
    // repeated id keeps its first number.
    for (const Company& company : companies) groupOf.try_emplace(company.id, groupOf.size());
    std::vector<std::size_t> starts(groupOf.size() + 1, 0);
    // The group count itself marks a project whose company is not in the list; such projects are
    // left out.
    std::vector<std::size_t> groups(projects.size(), groupOf.size());
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const auto found = groupOf.find(projects[i].companyId);
        if (found == groupOf.end()) continue;
        groups[i] = found->second;
        ++starts[found->second + 1];
    }
    // Counts sit one slot late, so the running sum gives offsets: groups of 2, 0 and 3 projects
    // turn 0,2,0,3 into 0,2,2,5, and group g fills starts[g] up to starts[g + 1].
    for (std::size_t g = 1; g < starts.size(); ++g) starts[g] += starts[g - 1];
    std::vector<const Project*> laidOut(starts.back());
    // The write positions are a copy, because `starts` is needed unchanged for the spans below.
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < projects.size(); ++i) {
        if (groups[i] < groupOf.size()) laidOut[next[groups[i]]++] = &projects[i];
    }

    std::vector<CompanyProjects> billableCompanies;
    for (const Company& company : companies) {
        const std::size_t g = groupOf.at(company.id);
        const std::span<const Project* const> own(laidOut.data() + starts[g],
                                                  starts[g + 1] - starts[g]);
        if (anyBillable(own)) billableCompanies.push_back({&company, own});
    }
    return totalsOf(billableCompanies, seconds, earningsMinor);
}

}  // namespace quib
