#include "timers/TodayTotals.hpp"

#include <algorithm>
#include <utility>

#include "model/MoneyMath.hpp"

namespace quib {

namespace {

bool isBillable(const Project& project) {
    return project.billingType != BillingType::nonBillable;
}

struct CompanyProjects {
    const Company* company;
    std::vector<Project> projects;
};

}  // namespace

std::vector<CurrencyTotal> TodayTotals::billable(
    const std::vector<Company>& companies,
    const std::function<std::vector<Project>(const Company&)>& projects,
    const std::function<double(const Project&)>& seconds,
    const std::function<std::int64_t(const Project&)>& earningsMinor,
    const std::function<bool(const Company&)>& hasBillable) {
    std::vector<CompanyProjects> billableCompanies;
    for (const Company& company : companies) {
        std::vector<Project> own = projects(company);
        if (hasBillable ? hasBillable(company) : std::any_of(own.begin(), own.end(), isBillable)) {
            billableCompanies.push_back({&company, std::move(own)});
        }
    }

    // Companies with time or money today lead, so today's currencies are listed first.
    std::vector<const CompanyProjects*> active;
    std::vector<const CompanyProjects*> idle;
    for (const CompanyProjects& entry : billableCompanies) {
        const bool worked =
            std::any_of(entry.projects.begin(), entry.projects.end(), [&](const Project& p) {
                return isBillable(p) && (seconds(p) > 0 || earningsMinor(p) != 0);
            });
        (worked ? active : idle).push_back(&entry);
    }
    active.insert(active.end(), idle.begin(), idle.end());

    std::vector<CurrencyTotal> totals;
    for (const CompanyProjects* entry : active) {
        std::int64_t sum = 0;
        for (const Project& project : entry->projects) {
            sum = money::saturatingAdd(sum, earningsMinor(project));
        }
        Currency currency(entry->company->currencyCode);
        auto same = std::find_if(totals.begin(), totals.end(), [&](const CurrencyTotal& total) {
            return total.currency.code() == currency.code();
        });
        if (same != totals.end()) {
            same->amountMinor = money::saturatingAdd(same->amountMinor, sum);
        } else {
            totals.push_back(CurrencyTotal{std::move(currency), sum});
        }
    }
    return totals;
}

}  // namespace quib
