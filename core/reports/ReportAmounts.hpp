#pragma once
// How a report table writes money: one currency named in the heading, or a
// mixed table whose every amount names its own currency; the amount and
// billed-time cells of an entry; one total text per currency.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Currency.hpp"
#include "model/CurrencyTotal.hpp"
#include "reports/ReportEntry.hpp"

namespace quib {

struct Report;

struct ReportAmounts {
    // Shown where there is no amount or no billed time.
    static constexpr std::string_view dash = "\u2014";
    static constexpr std::string_view billedHeading = "Billed";

    std::optional<Currency> currency{};  // none: the report mixes currencies or has none
    std::string locale{};                // of every money text

    ReportAmounts() = default;
    ReportAmounts(std::optional<Currency> oneCurrency, std::string localeId)
        : currency(std::move(oneCurrency)), locale(std::move(localeId)) {}
    // The report's one currency: that of its billable entries and money
    // totals, or, when there are none, that of all its entries.
    ReportAmounts(const Report& report, std::string localeId);

    bool isMixed() const { return !currency.has_value(); }
    // "Amount" for a mixed report, else "Amount (EUR)".
    std::string heading() const;
    // The money text; in a mixed report it always names its currency.
    std::string text(std::int64_t amountMinor, const Currency& of) const;
    // The dash for a non-billable entry, else its money.
    std::string cell(const ReportEntry& entry) const;
    // The dash without billed seconds, else "1h 02m".
    static std::string billedCell(const ReportEntry& entry);
    // One text per total, in the totals' order.
    std::vector<std::string> totals(const std::vector<CurrencyTotal>& list) const;
    std::vector<std::string> totals(const Report& report) const;

    friend bool operator==(const ReportAmounts&, const ReportAmounts&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ReportAmounts> {
    std::size_t operator()(const quib::ReportAmounts& amounts) const noexcept;
};
