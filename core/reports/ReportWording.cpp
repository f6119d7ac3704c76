/*
 * Builds the texts for copied entries, missing to-dos and deletions from values passed in, keeping
 * no state. Both delete messages take whole seconds from the same helper and print them through
 * the same clock text, so one entry and many are measured alike. The moment is a parameter, so a
 * caller decides which present an entry's span is measured against.
 */
#include "reports/ReportWording.hpp"

#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "reports/ExistingAgentCopy.hpp"
#include "reports/ReportEntry.hpp"

namespace quib {

namespace {

// Hours are not limited to a day.
std::string clockText(std::int64_t seconds) {
    char buffer[48];
    // 5400 gives "1:30:00" and 97200 gives "27:00:00".
    std::snprintf(
        buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
        static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
    return buffer;
}

std::int64_t wholeSpan(const ReportEntry& entry, Instant now) {
    // Drops the fraction per entry, before any adding: two entries of 59.9 seconds come to 118,
    // not 119.
    return static_cast<std::int64_t>(entry.spanSeconds(now));
}

}  // namespace

std::string ReportWording::noToDoText(const LevelNames& names) {
    return names.noToDoText();
}

std::optional<std::string> ReportWording::copiedToText(
    const std::vector<ExistingAgentCopy>& copies) {
    std::unordered_set<std::string> seen;
    std::string text;
    for (const ExistingAgentCopy& copy : copies) {
        std::string label = copy.companyName + " / " + copy.projectName;
        if (!seen.insert(label).second) continue;
        text += text.empty() ? "Copied to " : ", ";
        text += label;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

std::string ReportWording::deleteMessage(const ReportEntry& entry, Instant now) {
    std::string place = entry.companyName + " · " + entry.projectName;
    if (entry.planItemTitle) place = *entry.planItemTitle + " — " + place;
    return place + ", " + clockText(wholeSpan(entry, now)) + ". This cannot be undone.";
}

std::string ReportWording::deleteMessage(const std::vector<ReportEntry>& entries, Instant now) {
    // An empty list falls through to the plural form and reads "0 entries, 0:00:00 in all".
    if (entries.size() == 1) return deleteMessage(entries.front(), now);
    std::int64_t total = 0;
    for (const ReportEntry& entry : entries) total += wholeSpan(entry, now);
    return std::to_string(entries.size()) + " entries, " + clockText(total) +
           " in all. This cannot be undone.";
}

}  // namespace quib
