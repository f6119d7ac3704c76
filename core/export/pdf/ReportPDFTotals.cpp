/*
 * Turns a report and its formatted amounts into the strings of the totals block, and can join them
 * into a single line. Count and duration are filled for every report, billed time and money only
 * when billing is on.
 */
#include "export/pdf/ReportPDFTotals.hpp"

#include "model/DurationFormat.hpp"
#include "reports/ReportDayGroup.hpp"

namespace quib {

namespace {

std::string dotJoined(const std::vector<std::string>& texts) {
    std::string result;
    for (const auto& text : texts) {
        if (!result.empty()) result += " \u00B7 ";
        result += text;
    }
    return result;
}

}  // namespace

ReportPDFTotals ReportPDFTotals::of(const Report& report, const ReportAmounts& amounts) {
    ReportPDFTotals totals;
    totals.count = ReportDayGroup::entriesText(static_cast<std::int64_t>(report.entries.size()));
    totals.duration = DurationFormat::precise(report.totalSeconds);
    if (!report.billingEnabled) return totals;
    // Below an increment of one minute the billed text stays absent, which hides it; a dash means
    // that billing in increments applies but no billed time could be given.
    if (report.billingIncrementMinutes >= 1) {
        const auto billed = report.billedSeconds();
        totals.billed = billed ? DurationFormat::shortText(*billed) : std::string(ReportAmounts::dash);
    }
    const std::vector<std::string> flat = amounts.totals(report.flatCurrencies());
    // With flat money present, these lines cover the time-based currencies alone, and the extras
    // add the flat sum and the grand total. Each extra is one line however many currencies it
    // holds, joined by dots.
    totals.amounts = amounts.totals(flat.empty() ? report.currencies : report.timeCurrencies());
    if (totals.amounts.empty()) totals.amounts = {std::string(ReportAmounts::dash)};
    if (!flat.empty()) {
        totals.extras = {{std::string(flatLabel), dotJoined(flat)},
                         {std::string(grandLabel), dotJoined(amounts.totals(report.currencies))}};
    }
    return totals;
}

std::string ReportPDFTotals::text() const {
    static constexpr std::string_view joiner = " \u00B7 ";
    std::vector<std::string> pieces{count, duration};
    if (billed) pieces.push_back(*billed + " billed");
    pieces.insert(pieces.end(), amounts.begin(), amounts.end());
    for (const auto& extra : extras) pieces.push_back(extra.label + std::string(joiner) + extra.amount);
    std::string result;
    for (const auto& piece : pieces) {
        if (!result.empty()) result += joiner;
        result += piece;
    }
    return result;
}

}  // namespace quib
