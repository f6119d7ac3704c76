/*
 * Flattens the companies' project totals into one list of slices, each with its label and colour
 * settled. A first pass counts project names across the whole report; a second goes company by
 * company, works out all colours of that company, then makes its slices. The vectors own and
 * colours run parallel to the company's projects, so all three must keep the same length and
 * order.
 */
#include "reports/ProjectSlice.hpp"

#include <string_view>
#include <unordered_map>

#include "reports/CompanyTotal.hpp"
#include "reports/ReportProjectColors.hpp"

namespace quib {

std::vector<ProjectSlice> ProjectSlice::build(const std::vector<CompanyTotal>& companies,
                                              ReportColoring coloring) {
    // The keys are views into the names held by companies, which must stay unchanged while this
    // map is in use.
    std::unordered_map<std::string_view, int> nameCounts;
    std::size_t projectCount = 0;
    for (const CompanyTotal& company : companies) {
        for (const ProjectTotal& total : company.projects) {
            ++nameCounts[total.project.name];
            ++projectCount;
        }
    }

    std::vector<ProjectSlice> slices;
    slices.reserve(projectCount);
    for (const CompanyTotal& companyTotal : companies) {
        const Company& company = companyTotal.company;
        std::vector<std::optional<std::string>> own;
        own.reserve(companyTotal.projects.size());
        for (const ProjectTotal& total : companyTotal.projects) {
            own.push_back(total.project.ownColorHex());
        }

        std::vector<std::string> colours;
        if (coloring == ReportColoring::byCompany) {
            colours.assign(own.size(), company.colorHex);
        } else if (companies.size() == 1) {
            // All projects go in together, an empty optional marking each one without a colour of
            // its own.
            colours = ReportProjectColors::assign(company.colorHex, own);
        } else {
            // Projects of different companies are never compared.
            for (const auto& colour : own) colours.push_back(colour.value_or(company.colorHex));
        }

        for (std::size_t i = 0; i < companyTotal.projects.size(); ++i) {
            const ProjectTotal& total = companyTotal.projects[i];
            const Project& project = total.project;
            ProjectSlice slice;
            slice.projectId = project.id;
            slice.companyId = company.id;
            slice.projectName = project.name;
            slice.companyName = company.name;
            // A name counted twice, such as Website, becomes "Acme · Website"; a name counted once
            // stands alone.
            slice.label =
                nameCounts[project.name] > 1 ? company.name + " · " + project.name : project.name;
            slice.colorHex = std::move(colours[i]);
            slice.companyColorHex = company.colorHex;
            slice.billingType = project.billingType;
            slice.currency = company.currency();
            slice.seconds = total.seconds;
            slice.amountMinor = total.amountMinor;
            // Given up only now, since the colours above are worked out from own.
            slice.projectColorHex = std::move(own[i]);
            slices.push_back(std::move(slice));
        }
    }
    return slices;
}

}  // namespace quib
