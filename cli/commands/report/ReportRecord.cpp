/*
 * Copies a computed report into the plain record that both the JSON and the text table are made
 * from. buildReport fills the record from top to bottom, with companyRow for each company total
 * and local helpers for the agent section and the breakdown. Amounts of companies, days and totals
 * are filled in whether or not billing is on. A last step clears them when it is off, so it has to
 * stay after the steps that write them.
 */
#include "cli/commands/report/ReportRecord.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/lookup/OutputRecordBuilders.hpp"
#include "model/BillingType.hpp"
#include "model/DayKey.hpp"
#include "reports/ReportChart.hpp"
#include "reports/ReportDayGroup.hpp"

namespace quib::cli {

namespace {

// Titles and summaries stay in one wording whatever the user's locale.
constexpr std::string_view fixedLocale = "en_US_POSIX";

// Changes the ASCII letters a to z only and leaves other bytes as they are, so "eur" becomes "EUR"
// whatever the locale.
std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string dayText(Instant instant, const Calendar& calendar) {
    return DayKey(instant, calendar).string();
}

// The two past states share one word. breakdownTable compares these words literally, so a changed
// word here must change there too.
std::string stateWord(ReportChartColumnState state) {
    switch (state) {
        case ReportChartColumnState::today:
            return "today";
        case ReportChartColumnState::future:
            return "future";
        case ReportChartColumnState::past:
        case ReportChartColumnState::pastEmpty:
            break;
    }
    return "past";
}

ReportDTO::Breakdown breakdownOf(const Report& report, const Calendar& calendar) {
    const ReportChart chart = ReportChart::build(report, fixedLocale);
    ReportDTO::Breakdown breakdown;
    breakdown.unit = std::string(rawValue(chart.unit));
    breakdown.title = chart.title;
    // An hourly chart takes its summary from the report's timeline text; the other units use the
    // chart's own.
    breakdown.summary = chart.unit == ReportBucketUnit::hour
                            ? report.timelineSummaryText(fixedLocale)
                            : chart.summaryText;
    breakdown.columns.reserve(chart.columns.size());
    for (const ReportChartColumn& column : chart.columns) {
        ReportDTO::Column row;
        // A week or month at the edge of a custom range is cut to the range.
        row.start = std::max(column.start, report.range.lower);
        row.end = std::min(column.end, report.range.upper);
        // Taken from the clamped start: a week column from 2026-08-31 in a range that begins on
        // 2026-09-02 is labelled 2026-09-02.
        row.day = dayText(row.start, calendar);
        row.state = stateWord(column.state);
        row.length = SecondsText::of(column.seconds);
        row.entryCount = column.entryCount;
        row.agentUncopied = SecondsText::of(column.agentUncopiedSeconds);
        for (const ReportChartRow& project : column.rows) {
            row.projects.push_back({project.projectId, project.projectName, project.companyId,
                                    project.companyName, SecondsText::of(project.seconds)});
        }
        breakdown.columns.push_back(std::move(row));
    }
    return breakdown;
}

std::optional<ReportDTO::AgentTime> agentTimeOf(const Report& report) {
    if (report.agents.empty()) return std::nullopt;
    std::set<Uuid> reported;
    for (const CompanyTotal& total : report.companies) reported.insert(total.company.id);
    ReportDTO::AgentTime agentTime;
    for (const CompanyTotal& agent : report.agents) {
        // One agent missing from the report's companies is enough to clear counted: with agents A
        // and B and only A among the companies, the loop stops at B. With no companies at all it
        // stops at the first agent.
        if (reported.empty() || !reported.contains(agent.company.id)) {
            agentTime.counted = false;
            break;
        }
    }
    agentTime.length = SecondsText::of(report.agentSeconds());
    agentTime.uncopied = SecondsText::of(report.agentUncopiedSeconds());
    for (const CompanyTotal& total : report.agents) {
        ReportDTO::Agent agent;
        agent.agent = total.company.agent.value_or("");
        agent.name = total.company.name;
        agent.companyId = total.company.id;
        agent.length = SecondsText::of(total.seconds);
        for (const ProjectTotal& project : total.projects) {
            agent.projects.push_back({project.project.id, project.project.name,
                                      project.project.repository,
                                      SecondsText::of(project.seconds)});
        }
        agentTime.agents.push_back(std::move(agent));
    }
    return agentTime;
}

}  // namespace

ReportDTO::CompanyRow companyRow(const CompanyTotal& total, const Report& report) {
    const std::string currency = upperCased(total.company.currencyCode);
    ReportDTO::CompanyRow row;
    row.id = total.company.id;
    row.name = total.company.name;
    row.currency = currency;
    row.length = SecondsText::of(total.seconds);
    row.share = reportShare(total.seconds, report.totalSeconds);
    if (total.billedSeconds) row.billed = SecondsText::of(*total.billedSeconds);
    // Earned stays unset for a company that is not billable, which the table shows as a blank
    // cell; a billable one that earned nothing still gets a zero amount.
    if (total.isBillable()) row.earned = MoneyDTO::make(total.amountMinor, currency);
    for (const ProjectTotal& project : total.projects) {
        ReportDTO::ProjectRow projectRow;
        projectRow.id = project.project.id;
        projectRow.name = project.project.name;
        projectRow.billingType = std::string(rawName(project.project.billingType));
        projectRow.length = SecondsText::of(project.seconds);
        // Divided by the report's total, not the company's: with 7200 seconds in the report and
        // 3600 in the company, a project of 1800 is a quarter, not a half.
        projectRow.share = reportShare(project.seconds, report.totalSeconds);
        if (project.billedSeconds) projectRow.billed = SecondsText::of(*project.billedSeconds);
        if (project.project.billingType != BillingType::nonBillable) {
            projectRow.earned = MoneyDTO::make(project.amountMinor, currency);
        }
        // A zero flat amount is left out, unlike a zero in earned.
        if (project.flatMinor != 0) projectRow.flat = MoneyDTO::make(project.flatMinor, currency);
        row.projects.push_back(std::move(projectRow));
    }
    return row;
}

ReportDTO buildReport(const Report& report, const std::string& title, const ReportPeriod& period,
                      const Calendar& calendar, bool billingEnabled, bool withEntries,
                      ReportRecordParts parts) {
    ReportDTO dto;
    // The list is set only when there are questions, so it is either absent or non-empty.
    if (!report.openQuestions.empty()) {
        dto.openQuestions.emplace();
        for (const ReportQuestion& question : report.openQuestions) {
            dto.openQuestions->push_back(
                {question.id, question.kind, question.table, question.record});
        }
    }
    dto.agentTime = agentTimeOf(report);

    dto.period = title;
    if (auto unit = period.stepUnit(calendar, report.now)) dto.unit = std::string(rawValue(*unit));
    dto.start = report.range.lower;
    dto.end = report.range.upper;
    dto.from = dayText(report.range.lower, calendar);
    // The range's upper end is exclusive, so a second is taken off to name the last day: an end at
    // the start of 2026-10-01 gives 2026-09-30.
    dto.to = dayText(report.range.upper - std::chrono::seconds(1), calendar);
    dto.now = report.now;
    dto.runningCount = report.runningCount();

    dto.billingIncrementMinutes = report.billingIncrementMinutes;
    dto.roundingNote = report.roundingNote();

    dto.total = SecondsText::of(report.totalSeconds);
    if (auto billed = report.billedSeconds()) dto.totalBilled = SecondsText::of(*billed);

    dto.companies.reserve(report.companies.size());
    for (const CompanyTotal& total : report.companies) {
        dto.companies.push_back(companyRow(total, report));
    }
    // Set even when no currency follows, so that an absent list can only mean that billing is off.
    // progress below works the same way, and reportText relies on it to choose its message.
    dto.totals.emplace();
    for (const CurrencyTotal& total : report.currencies) {
        dto.totals->push_back(MoneyDTO::make(total.amountMinor, total.currency.code()));
    }

    // The days' sums only: a copy of every entry grouped by day would double a year's peak.
    for (const ReportDayGroup::Sum& day :
         parts.tableOnly ? std::vector<ReportDayGroup::Sum>{} : ReportDayGroup::sums(report)) {
        // With tableOnly the loop runs over an empty temporary, so the grouping is never computed
        // and the days stay empty.
        ReportDTO::DayRow row;
        row.day = day.day.string();
        row.start = day.start;
        row.entryCount = day.count;
        row.length = SecondsText::of(day.seconds);
        if (day.billedSeconds) row.billed = SecondsText::of(*day.billedSeconds);
        dto.days.push_back(std::move(row));
    }
    // Skipped only for a table that does not show it; reportText reads the breakdown under the
    // same breakdown option.
    if (!parts.tableOnly || parts.withBreakdown) dto.breakdown = breakdownOf(report, calendar);

    dto.progress.emplace();
    for (const ReportProgressItem& item : report.progress) {
        ProgressDTO progress = ProgressDTO::make(item.progress, item.currency.code());
        progress.companyId = item.companyId;
        progress.company = item.companyName;
        progress.projectId = item.projectId;
        progress.project = item.projectName;
        dto.progress->push_back(std::move(progress));
    }

    if (withEntries) {
        dto.entries.reserve(report.entries.size());
        for (const ReportEntry& entry : report.entries) {
            dto.entries.push_back(entryDTO(entry, billingEnabled, report.now));
        }
    }

    // Times, shares and entry counts stay; money and billing details go, down to the project's
    // billing type. reportTable and reportText take an absent field as nothing to show, so a money
    // field added to these rows needs its reset here as well.
    if (!billingEnabled) {
        dto.billingIncrementMinutes.reset();
        dto.roundingNote.reset();
        dto.totalBilled.reset();
        dto.totals.reset();
        dto.progress.reset();
        for (ReportDTO::DayRow& row : dto.days) row.billed.reset();
        for (ReportDTO::CompanyRow& row : dto.companies) {
            row.currency.reset();
            row.billed.reset();
            row.earned.reset();
            for (ReportDTO::ProjectRow& project : row.projects) {
                project.billingType.reset();
                project.billed.reset();
                project.earned.reset();
                project.flat.reset();
            }
        }
    }
    return dto;
}

}  // namespace quib::cli
