// The totals of a report per project, company and currency.
#include <unordered_map>

#include "model/Earnings.hpp"
#include "model/MoneyMath.hpp"
#include "reports/Report.hpp"

namespace quib {

// The money sums in companyTotals and currencyTotals all go through here, so they share one rule
// for overflow.
std::int64_t Report::addClamped(std::int64_t a, std::int64_t b) {
    return money::saturatingAdd(a, b);
}

// Adds up the entries per project first, then walks the companies and their projects in the order
// given, which becomes the order of the result. An entry whose project is not listed, or a project
// whose company is not, is left out without notice. A company listed twice gets two totals.
std::vector<CompanyTotal> Report::companyTotals(const std::vector<Company>& companies,
                                                const std::vector<Project>& projects,
                                                const std::vector<ReportEntry>& entries,
                                                bool billingEnabled, const FlatMoney& flat) {
    // One look-up per entry: a year's report adds up tens of thousands.
    struct Sums {
        double seconds = 0;
        double billed = 0;
        std::int64_t money = 0;
    };
    std::unordered_map<Uuid, Sums> sums;
    // Entries by start mostly follow one another on one project.
    const Uuid* lastProject = nullptr;
    // Points at a value inside the map. Inserting into an unordered_map can rehash it but does not
    // move its elements, so the pointer outlives later insertions.
    Sums* last = nullptr;
    for (const ReportEntry& entry : entries) {
        // A look-up happens only when the project changes: entries on A, A, B, A take three. Any
        // order gives the same seconds and look-ups merely grow when projects alternate.
        if (lastProject == nullptr || *lastProject != entry.projectId) {
            lastProject = &entry.projectId;
            last = &sums[entry.projectId];
        }
        Sums& sum = *last;
        sum.seconds += entry.seconds;
        // An entry without billed seconds still counts in full towards the seconds worked.
        if (entry.billedSeconds) sum.billed += *entry.billedSeconds;
        sum.money = addClamped(sum.money, entry.amountMinor);
    }
    std::unordered_map<Uuid, std::vector<const Project*>> byCompany;
    for (const Project& project : projects) byCompany[project.companyId].push_back(&project);

    std::vector<CompanyTotal> totals;
    for (const Company& company : companies) {
        CompanyTotal total{company, 0, std::nullopt, 0, {}};
        const auto found = byCompany.find(company.id);
        if (found == byCompany.end()) continue;
        for (const Project* project : found->second) {
            const auto summed = sums.find(project->id);
            // A project without entries goes on with zeros instead of being skipped, since a flat
            // amount alone can bring it into the report.
            const Sums projectSums = summed == sums.end() ? Sums{} : summed->second;
            const double projectSeconds = projectSums.seconds;
            if (billingEnabled) {
                const std::int64_t flatAmount = flat ? flat(*project, company) : 0;
                const std::int64_t amount = addClamped(projectSums.money, flatAmount);
                // Written as a negation so that seconds that are not a number count as none. No
                // time but a flat amount of 50000 keeps the project; no time and no money drops
                // it.
                if (!(projectSeconds > 0) && amount == 0) continue;
                std::optional<double> projectBilled;
                // Left empty for the other billing types, so "no billed time applies" stays
                // distinct from zero billed seconds.
                if (Earnings::ticks(project->billingType)) projectBilled = projectSums.billed;
                total.projects.push_back(
                    ProjectTotal{*project, projectSeconds, projectBilled, amount, flatAmount});
            } else {
                // Without billing, flat is not called and money is left at 0, so time alone
                // decides whether a project is listed.
                if (!(projectSeconds > 0)) continue;
                total.projects.push_back(
                    ProjectTotal{*project, projectSeconds, std::nullopt, 0, 0});
            }
        }
        if (total.projects.empty()) continue;
        // Sums the kept projects only. Billed seconds stay empty until a project has some: none,
        // 3600 and 1800 give 5400, while none and none give none.
        for (const ProjectTotal& project : total.projects) {
            total.seconds += project.seconds;
            if (project.billedSeconds)
                total.billedSeconds = total.billedSeconds.value_or(0) + *project.billedSeconds;
            total.amountMinor = addClamped(total.amountMinor, project.amountMinor);
        }
        totals.push_back(std::move(total));
    }
    return totals;
}

std::vector<CompanyTotal> Report::companyTotals(const std::vector<Company>& companies,
                                                const std::vector<Project>& projects,
                                                const std::vector<ReportEntry>& entries,
                                                bool billingEnabled,
                                                const std::map<Uuid, std::int64_t>& flatByProject) {
    // The lambda holds flatByProject by reference, which is enough because it is used only during
    // this call. A project missing from the map has no flat amount.
    return companyTotals(companies, projects, entries, billingEnabled,
                         [&](const Project& project, const Company&) -> std::int64_t {
                             const auto found = flatByProject.find(project.id);
                             return found == flatByProject.end() ? 0 : found->second;
                         });
}

std::vector<CompanyTotal> Report::companyTotals(const std::vector<Company>& companies,
                                                const std::vector<Project>& projects,
                                                const std::vector<ReportEntry>& entries,
                                                bool billingEnabled) {
    // An empty function tests false above, so each flat amount is 0.
    return companyTotals(companies, projects, entries, billingEnabled, FlatMoney{});
}

std::vector<CurrencyTotal> Report::currencyTotals(const std::vector<CompanyTotal>& companies,
                                                  bool billingEnabled) {
    std::vector<CurrencyTotal> totals;
    if (!billingEnabled) return totals;
    for (const CompanyTotal& company : companies) {
        if (!company.isBillable()) continue;
        const Currency currency = company.currency();
        // Currencies are matched by code and kept in the order they first appear, and amounts in
        // different ones are never added together. Companies with 1000 EUR, 500 USD and 250 EUR
        // give 1250 EUR, then 500 USD.
        auto found = std::find_if(totals.begin(), totals.end(), [&](const CurrencyTotal& t) {
            return t.currency.code() == currency.code();
        });
        if (found == totals.end()) {
            totals.push_back(CurrencyTotal{currency, company.amountMinor});
        } else {
            found->amountMinor = addClamped(found->amountMinor, company.amountMinor);
        }
    }
    return totals;
}

std::int64_t Report::flatMinor(const Project& project, const Company& company,
                               const InstantRange& range,
                               const std::map<Uuid, ProjectHistory>& histories,
                               const Calendar& calendar) {
    // A project without a recorded history is worked out with an empty one rather than given no
    // amount.
    const auto found = histories.find(project.id);
    const ProjectHistory history =
        found == histories.end() ? ProjectHistory::none() : found->second;
    return Earnings::flatMinor(project, range, history, calendar,
                               Earnings::archivedAt(project, &company));
}

}  // namespace quib
