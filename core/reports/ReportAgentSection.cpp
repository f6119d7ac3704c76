/*
 * Splits a one-day report into the table's own entries and one section per agent company, and
 * writes a section's count and length as text. Both free functions test the same single-day
 * condition, so the table drops agent time just where sections are built. They read different
 * lists: the table filters the report's entries, the sections copy from its agent entries.
 */
#include "reports/ReportAgentSection.hpp"

#include "model/DurationFormat.hpp"
#include "reports/Report.hpp"

namespace quib {

double ReportAgentSection::seconds() const {
    double sum = 0;
    for (const ReportEntry& entry : entries) sum += entry.seconds;
    return sum;
}

std::string ReportAgentSection::countText(std::string_view locale) const {
    return Report::timeEntriesText(static_cast<long long>(entries.size()), locale);
}

std::string ReportAgentSection::totalText() const {
    return DurationFormat::shortText(seconds());
}

std::vector<ReportEntry> tableEntries(const Report& report) {
    if (!report.isSingleDay()) return report.entries;
    std::vector<ReportEntry> own;
    own.reserve(report.entries.size());
    for (const ReportEntry& entry : report.entries)
        if (!entry.isAgentTime) own.push_back(entry);
    return own;
}

std::vector<ReportAgentSection> agentSections(const Report& report) {
    std::vector<ReportAgentSection> sections;
    if (!report.isSingleDay()) return sections;
    for (const CompanyTotal& agent : report.agents) {
        ReportAgentSection section{agent.company.id, agent.company.name, {}};
        for (const ReportEntry& entry : report.agentEntries)
            if (entry.companyId == agent.company.id) section.entries.push_back(entry);
        // An agent company without a matching entry gets no section.
        if (!section.entries.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

}  // namespace quib
