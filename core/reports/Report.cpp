/*
 * Answers questions about a finished report from its fields: totals, money split by currency,
 * colours, company naming and short texts. Several answers rest on others: timeCurrencies takes
 * off what flatCurrencies finds, while namesCompany and the automatic colouring both follow
 * soleCompanyId. Colours come from the slices in projects, with the caller's plain colour as the
 * fallback. A recoloured report is a changed copy, so the original stays as it was.
 */
#include "reports/Report.hpp"

#include <algorithm>
#include <map>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "model/MoneyMath.hpp"

namespace quib {

bool Report::isEmpty() const {
    return entries.empty() && std::all_of(companies.begin(), companies.end(),
                                          [](const CompanyTotal& t) { return t.amountMinor == 0; });
}

// The companies with totals come before the filter: exactly one is the answer even under a wider
// filter, and two or more give none. The filter decides only when the list is empty.
std::optional<Uuid> Report::soleCompanyId() const {
    if (companies.size() == 1) return companies.front().id();
    if (companies.empty()) return companyId();
    return std::nullopt;
}

std::optional<Uuid> Report::companyId() const {
    if (companyIds && companyIds->size() == 1) return *companyIds->begin();
    return std::nullopt;
}

std::optional<std::string> Report::roundingNote() const {
    if (billingIncrementMinutes < 1) return std::nullopt;
    return "Billed time rounded up to " + std::to_string(billingIncrementMinutes) + " min" +
           " per entry";
}

// Stays empty until an entry carries billed seconds, which keeps "nothing billed by time" apart
// from a sum of 0.
std::optional<double> Report::billedSeconds() const {
    std::optional<double> sum;
    for (const ReportEntry& entry : entries) {
        if (entry.billedSeconds) sum = sum.value_or(0) + *entry.billedSeconds;
    }
    return sum;
}

double Report::agentSeconds() const {
    double sum = 0;
    for (const ReportEntry& entry : agentEntries) sum += entry.seconds;
    return sum;
}

// Counts every running entry in entries, agent time included, unlike timelineSummaryText.
long long Report::runningCount() const {
    return std::count_if(entries.begin(), entries.end(),
                         [](const ReportEntry& e) { return e.isRunning(); });
}

// Sums the flat money of billable companies by currency code, then lists it in the order of
// currencies. A sum of 0 is left out, as is a code that currencies does not hold.
std::vector<CurrencyTotal> Report::flatCurrencies() const {
    std::map<std::string, std::int64_t> flat;
    for (const CompanyTotal& company : companies) {
        if (!company.isBillable()) continue;
        std::int64_t amount = 0;
        for (const ProjectTotal& project : company.projects)
            amount = money::saturatingAdd(amount, project.flatMinor);
        std::int64_t& slot = flat[company.currency().code()];
        slot = money::saturatingAdd(slot, amount);
    }
    std::vector<CurrencyTotal> result;
    for (const CurrencyTotal& total : currencies) {
        auto found = flat.find(total.currency.code());
        if (found != flat.end() && found->second != 0)
            result.push_back(CurrencyTotal{total.currency, found->second});
    }
    return result;
}

// What remains of each currency's total without its flat part: 50000 with 20000 flat gives 30000.
// A currency stays in the list even when nothing remains.
std::vector<CurrencyTotal> Report::timeCurrencies() const {
    std::map<std::string, std::int64_t> flat;
    for (const CurrencyTotal& total : flatCurrencies())
        flat[total.currency.code()] = total.amountMinor;
    std::vector<CurrencyTotal> result;
    for (const CurrencyTotal& total : currencies) {
        auto found = flat.find(total.currency.code());
        const std::int64_t part = found == flat.end() ? 0 : found->second;
        result.push_back(CurrencyTotal{total.currency, money::saturatingSubtract(total.amountMinor, part)});
    }
    return result;
}

std::optional<std::string> Report::openQuestionsNote() const {
    return ReportQuestion::reportNote(static_cast<long long>(openQuestions.size()));
}

// The pointer leads into projects, so it must not outlive this report or a change to that list. It
// is null for a project without a slice.
const ProjectSlice* Report::slice(const Uuid& projectId) const {
    for (const ProjectSlice& slice : projects)
        if (slice.projectId == projectId) return &slice;
    return nullptr;
}

std::string Report::colorHex(const Uuid& projectId, const std::string& plain) const {
    const ProjectSlice* found = slice(projectId);
    return found ? found->colorHex : plain;
}

std::string Report::colorHex(const ReportEntry& entry) const {
    return colorHex(entry.projectId, entry.colorHex());
}

std::string Report::colorHex(const ReportProgressItem& item) const {
    return colorHex(item.projectId, item.colorHex());
}

bool Report::colorsByProject() const {
    switch (coloring) {
        case ReportColoring::byProject:
            return true;
        case ReportColoring::byCompany:
            return false;
        case ReportColoring::automatic:
            break;
    }
    // Left to itself, the colouring goes by project only when the report comes down to one
    // company.
    return isOneCompany();
}

Report Report::colored(ReportColoring by) const {
    Report copy = *this;
    copy.coloring = by;
    // Must come before the timeline, which is built from these new slices.
    copy.projects = ProjectSlice::build(companies, by);
    std::vector<ReportEntry> own;
    for (const ReportEntry& entry : entries)
        if (!entry.isAgentTime) own.push_back(entry);
    copy.timeline = DayTimeline::build(own, copy.projects, range, now);
    copy.liveCopies.clear();
    return copy;
}

double Report::agentUncopiedSeconds() const {
    double sum = 0;
    for (const ReportEntry& entry : agentEntries)
        if (entry.isUncopied) sum += entry.seconds;
    return sum;
}

bool Report::namesCompany(const Uuid& id) const {
    const std::optional<Uuid> sole = soleCompanyId();
    return !(sole && *sole == id);
}

// A count of 1 has its own wording and skips the formatter. If formatting or the text conversion
// fails, number stays empty and plain digits step in, so 1204 reads "1204 time entries".
std::string Report::timeEntriesText(long long count, std::string_view locale) {
    if (count == 1) return "1 time entry";
    std::string number;
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted =
        icu::number::NumberFormatter::withLocale(icu::Locale(std::string(locale).c_str()))
            .formatInt(count, status);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString text = formatted.toString(status);
        if (U_SUCCESS(status)) text.toUTF8String(number);
    }
    if (number.empty()) number = std::to_string(count);
    return number + " time entries";
}

// Running entries are part of the first number too: five own entries, two of them running, read "5
// time entries · 2 running". The second number is not grouped for the locale.
std::string Report::timelineSummaryText(std::string_view locale) const {
    long long own = 0;
    long long running = 0;
    for (const ReportEntry& entry : entries) {
        if (entry.isAgentTime) continue;
        ++own;
        if (entry.isRunning()) ++running;
    }
    std::string text = timeEntriesText(own, locale);
    if (running > 0) text += " \u00B7 " + std::to_string(running) + " running";
    return text;
}

}  // namespace quib
