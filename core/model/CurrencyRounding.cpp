/*
 * Finds the project rates and fees that a currency change would alter, and words them for the
 * confirmation question. list compares each figure before and after the move and keeps a pair of
 * ready-made texts where they differ. sentence then joins those entries into one line, so the
 * amounts are formatted in list and not again later.
 */
#include "model/CurrencyRounding.hpp"

#include "model/FormatterCache.hpp"
#include "model/RecordHash.hpp"

namespace quib {

std::string CurrencyRounding::text() const {
    return projectName + " " + before + " becomes " + after;
}

std::string CurrencyRounding::moneyText(std::int64_t minor, const Currency& currency,
                                        std::string_view locale) {
    const Decimal amount = currency.toMajor(minor);
    if (auto text = FormatterCache::string(amount, currency.code(), locale)) return *text;
    return amount.text() + " " + currency.code();
}

std::vector<CurrencyRounding> CurrencyRounding::list(const std::vector<Project>& projects,
                                                     const Currency& from, const Currency& to,
                                                     std::string_view locale) {
    std::vector<CurrencyRounding> roundings;
    // With equal digits a minor count means the same decimal in both currencies, so nothing needs
    // rounding and the projects are not visited.
    if (from.minorUnitDigits() == to.minorUnitDigits()) return roundings;
    for (const Project& project : projects) {
        const Project moved = project.rescaled(from, to);
        const BillingType type = project.billingType;
        // The billing type decides which figures count; a rate or amount left on a project whose
        // type does not use it is ignored. A capped hourly project uses both and can add two
        // entries, the rate first.
        const bool hasRate = type == BillingType::hourly || type == BillingType::cappedHourly ||
                             type == BillingType::prepaidHours;
        const bool hasAmount = type == BillingType::cappedHourly ||
                               type == BillingType::monthlyRetainer ||
                               type == BillingType::fixedFee;
        // Compared as decimals because the minor counts differ by design: 1200 in USD and 12 in
        // JPY are both 12 and add no entry, whereas 1250 is 12.50 and cannot equal a whole number
        // of yen.
        if (hasRate && project.rateMinor != 0 &&
            from.toMajor(project.rateMinor) != to.toMajor(moved.rateMinor)) {
            roundings.push_back({project.name, moneyText(project.rateMinor, from, locale) + "/h",
                                 moneyText(moved.rateMinor, to, locale)});
        }
        if (hasAmount && project.amountMinor != 0 &&
            from.toMajor(project.amountMinor) != to.toMajor(moved.amountMinor)) {
            roundings.push_back({project.name, moneyText(project.amountMinor, from, locale),
                                 moneyText(moved.amountMinor, to, locale)});
        }
    }
    return roundings;
}

std::optional<std::string> CurrencyRounding::sentence(
    const std::vector<CurrencyRounding>& roundings, std::string_view unit) {
    if (roundings.empty()) return std::nullopt;
    std::string listed = roundings[0].text();
    // At most two entries are spelled out. Four give "a, b, and 2 more", since 4 - 2 are left.
    if (roundings.size() > 1) listed += ", " + roundings[1].text();
    if (roundings.size() > 2) listed += ", and " + std::to_string(roundings.size() - 2) + " more";
    return "Rates and fees are rounded to the nearest " + std::string(unit) + ": " + listed + ".";
}

}  // namespace quib

// Hashes the fields that equality compares, in a fixed order.
std::size_t std::hash<quib::CurrencyRounding>::operator()(
    const quib::CurrencyRounding& r) const noexcept {
    return quib::RecordHasher().add(r.projectName).add(r.before).add(r.after).value();
}
