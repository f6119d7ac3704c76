/*
 * Settles, when built from a report, whether one currency covers its amounts, and words the
 * heading and money texts to match. With one currency the heading names it; otherwise the heading
 * stays bare and the amounts name their own. Codes are rebuilt through Currency before they are
 * compared or shown, so letter case splits nothing.
 */
#include "reports/ReportAmounts.hpp"

#include <set>

#include "model/DurationFormat.hpp"
#include "reports/Report.hpp"

namespace quib {

namespace {

// No code and several codes both give nullopt, so isMixed() also holds for a report without a
// currency.
std::optional<Currency> onlyCurrency(const std::set<std::string>& codes) {
    if (codes.size() != 1) return std::nullopt;
    return Currency(*codes.begin());  // upper-cases a code stored in lower case
}

}  // namespace

ReportAmounts::ReportAmounts(const Report& report, std::string localeId)
    : locale(std::move(localeId)) {
    // Codes compared upper-cased, so "eur" and "EUR" are one currency.
    std::set<std::string> codes;
    // Non-billable entries show a dash, so their currency must not make the table mixed: a
    // billable EUR entry beside a non-billable USD one still gives EUR, unless a total adds USD.
    for (const ReportEntry& entry : report.entries)
        if (entry.billingType != BillingType::nonBillable)
            codes.insert(Currency(entry.currency.code()).code());
    for (const CurrencyTotal& total : report.currencies)
        codes.insert(Currency(total.currency.code()).code());
    if (codes.empty())
        for (const ReportEntry& entry : report.entries)
            codes.insert(Currency(entry.currency.code()).code());
    currency = onlyCurrency(codes);
}

std::string ReportAmounts::heading() const {
    if (!currency) return "Amount";
    return "Amount (" + currency->code() + ")";
}

std::string ReportAmounts::text(std::int64_t amountMinor, const Currency& of) const {
    // A code stored in lower case is written as every other code is.
    const Currency code(of.code());
    std::string text = code.formatMinor(amountMinor, locale);
    // The formatted text may already hold the code; the search keeps it from being written twice.
    if (isMixed() && text.find(code.code()) == std::string::npos) text += " " + code.code();
    return text;
}

std::string ReportAmounts::cell(const ReportEntry& entry) const {
    if (entry.billingType == BillingType::nonBillable) return std::string(dash);
    return text(entry.amountMinor, entry.currency);
}

std::string ReportAmounts::billedCell(const ReportEntry& entry) {
    // Tests presence, not size: zero billed seconds are written as a duration, not as the dash.
    if (!entry.billedSeconds) return std::string(dash);
    return DurationFormat::shortText(*entry.billedSeconds);
}

std::vector<std::string> ReportAmounts::totals(const std::vector<CurrencyTotal>& list) const {
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (const CurrencyTotal& total : list) texts.push_back(text(total.amountMinor, total.currency));
    return texts;
}

std::vector<std::string> ReportAmounts::totals(const Report& report) const {
    return totals(report.currencies);
}

}  // namespace quib

std::size_t std::hash<quib::ReportAmounts>::operator()(
    const quib::ReportAmounts& amounts) const noexcept {
    // Hashes the two fields that equality compares; the constant takes the place of an absent
    // currency.
    const std::size_t code =
        amounts.currency ? std::hash<quib::Currency>{}(*amounts.currency) : 0x9e3779b9u;
    return code * 31 + std::hash<std::string>{}(amounts.locale);
}
