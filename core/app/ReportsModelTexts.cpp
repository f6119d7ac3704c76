// The empty state, the billing note and the texts of a delete's confirmation.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/ReportsModel.hpp"

namespace quib {

namespace {

// Hours are not padded and don't roll over into days, while minutes and seconds take two digits:
// 3725 gives 1:02:05 and 360000 gives 100:00:00.
std::string textsClock(std::int64_t seconds) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
    return buffer;
}

std::int64_t textsSpan(const ReportEntry& entry, Instant now) {
    return static_cast<std::int64_t>(entry.spanSeconds(now));
}

}  // namespace

// Without a report this is false, so nothing is called empty before the first snapshot has
// arrived.
bool ReportsModel::showsEmptyState() const {
    if (!report_ || !report_->entries.empty()) return false;
    if (report_->buckets.empty()) return true;
    if (report_->isSingleDay()) return report_->agentEntries.empty();
    // Agent time not yet copied keeps a longer report from reading as empty once a single bucket
    // holds a full minute. Buckets are not added up: three with 59 seconds each still count as
    // empty, one with 60 does not.
    return std::all_of(report_->buckets.begin(), report_->buckets.end(),
                       [](const ReportBucket& bucket) { return bucket.agentUncopiedSeconds < 60; });
}

std::string ReportsModel::emptyStateTitle(Instant now, std::string_view locale) const {
    const std::string label = periodLabel(now, locale);
    // A period with no step unit compares unequal to day and so reads "in", as longer units do.
    const std::string word =
        period_.stepUnit(calendar_, now) == ReportPeriodUnit::day ? "on" : "in";
    if (companyId_) {
        // The name comes from the choices last applied; if the filtered company is not among them,
        // the title falls back to the one without a name.
        for (const Company& company : companyChoices_)
            if (company.id == *companyId_)
                return "Nothing tracked for " + company.name + " " + word + " " + label;
    }
    return "Nothing tracked " + word + " " + label;
}

std::optional<std::string> ReportsModel::billingOffNote() const {
    if (billingEnabled_) return std::nullopt;
    return std::string(billingOffSentence);
}

std::string ReportsModel::deleteTitle(std::int64_t count) {
    if (count == 1) return "Delete this entry?";
    return "Delete " + std::to_string(count) + " entries?";
}

std::string ReportsModel::deleteButtonTitle(std::int64_t count) {
    return count == 1 ? "Delete Entry" : "Delete Entries";
}

std::string ReportsModel::deleteMessage(const ReportEntry& entry, Instant now) {
    std::string place = entry.companyName + " \u00B7 " + entry.projectName;
    // The plan item, when there is one, goes in front, giving "Item — Company · Project, 1:02:05.
    // This cannot be undone."
    if (entry.planItemTitle) place = *entry.planItemTitle + " \u2014 " + place;
    return place + ", " + textsClock(textsSpan(entry, now)) + ". This cannot be undone.";
}

std::string ReportsModel::deleteMessage(const std::vector<ReportEntry>& entries, Instant now) {
    // A single entry is described by name through the other overload; only several, or none, are
    // summed up by count.
    if (entries.size() == 1) return deleteMessage(entries.front(), now);
    std::int64_t total = 0;
    // Each span is made whole seconds before it is added, so the total equals the sum of the times
    // shown one by one: 3600 and 125 give 1:02:05.
    for (const ReportEntry& entry : entries) total += textsSpan(entry, now);
    return std::to_string(entries.size()) + " entries, " + textsClock(total) +
           " in all. This cannot be undone.";
}

}  // namespace quib
