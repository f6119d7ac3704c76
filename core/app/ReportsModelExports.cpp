// The window's report as CSV, and reports read with the window's settings for the export
// sheet.
#include "app/ReportsModel.hpp"
#include "export/ReportCSV.hpp"
#include "model/ZoneText.hpp"

namespace quib {

bool ReportsModel::canOpenExport() const {
    if (!report_) return false;
    if (!report_->isEmpty()) return true;
    return !report_->agentEntries.empty();
}

Report ReportsModel::exportReport(const ReportPeriod& period,
                                  const std::optional<std::set<Uuid>>& companyIds,
                                  std::optional<bool> countsAgentTime, Instant now) const {
    ReportsSnapshotRequest request;
    request.range = period.range(calendar_, now);
    request.calendar = calendar_;
    request.companyIds = companyIds;
    request.billingIncrementMinutes = billingIncrementMinutes_;
    request.billingEnabled = billingEnabled_;
    request.countsAgentTime = countsAgentTime ? *countsAgentTime : this->countsAgentTime();
    // A set of companies that are all gone gives a report of none, not of all.
    request.goneFilterReadsAsAll = false;
    return db_->read([&] { return makeSnapshot(db_->writer(), request, now); });
}

std::optional<std::string> ReportsModel::entriesCSV() const {
    if (!report_) return std::nullopt;
    const std::string zone = appliedDefaults_.dayTimeZone ? *appliedDefaults_.dayTimeZone
                                                          : ZoneText::name(calendar_.zoneId());
    return ReportCSV::entries(*report_, calendar_, billingEnabled_, levelNames_, false, zone);
}

std::optional<std::string> ReportsModel::summaryCSV() const {
    if (!report_) return std::nullopt;
    return ReportCSV::summary(*report_, calendar_, billingEnabled_, levelNames_);
}

}  // namespace quib
