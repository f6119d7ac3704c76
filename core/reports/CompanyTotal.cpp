/*
 * Tells whether a company's total holds billable work and hashes the totals of projects and
 * companies. The company hash is built on the project hash, so the projects' figures count towards
 * it as well.
 */
#include "reports/CompanyTotal.hpp"

#include <algorithm>

#include "model/CaseMapping.hpp"
#include "model/RecordHash.hpp"

namespace quib {

// A company without projects is not billable, since any_of over an empty list is false.
bool CompanyTotal::isBillable() const {
    return std::any_of(projects.begin(), projects.end(), [](const ProjectTotal& total) {
        return total.project.billingType != BillingType::nonBillable;
    });
}

Currency CompanyTotal::currency() const { return company.currency(); }

}  // namespace quib

std::size_t std::hash<quib::ProjectTotal>::operator()(const quib::ProjectTotal& total) const noexcept {
    return quib::RecordHasher()
        .add(std::hash<quib::Project>{}(total.project))
        .add(total.seconds)
        .add(total.billedSeconds)
        .add(total.amountMinor)
        .add(total.flatMinor)
        .value();
}

std::size_t std::hash<quib::CompanyTotal>::operator()(const quib::CompanyTotal& total) const noexcept {
    quib::RecordHasher hasher;
    hasher.add(std::hash<quib::Company>{}(total.company))
        .add(total.seconds)
        .add(total.billedSeconds)
        .add(total.amountMinor);
    // Fed in list order, as equality also compares the projects position by position.
    for (const quib::ProjectTotal& project : total.projects)
        hasher.add(std::hash<quib::ProjectTotal>{}(project));
    return hasher.value();
}
