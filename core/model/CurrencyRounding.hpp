#pragma once
// A project rate or fee that a change of currency would round.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Currency.hpp"
#include "model/Project.hpp"

namespace quib {

struct CurrencyRounding {
    std::string projectName{};
    std::string before{};  // the amount in the old currency
    std::string after{};   // the amount in the new currency

    // "<project> <before> becomes <after>".
    std::string text() const;

    // The rates and fees of `projects`, in order, whose value changes when
    // moved from one currency's minor units to the other's; empty when the
    // two currencies have the same minor-unit digits.
    static std::vector<CurrencyRounding> list(const std::vector<Project>& projects,
                                              const Currency& from, const Currency& to,
                                              std::string_view locale);
    // "Rates and fees are rounded to the nearest <unit>: a, b, and N more.";
    // none for an empty list.
    static std::optional<std::string> sentence(const std::vector<CurrencyRounding>& roundings,
                                               std::string_view unit);
    // The amount of minor units in the currency's style for the locale, or its
    // plain decimal and the code when no style gives a text.
    static std::string moneyText(std::int64_t minor, const Currency& currency,
                                 std::string_view locale);

    friend bool operator==(const CurrencyRounding&, const CurrencyRounding&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::CurrencyRounding> {
    std::size_t operator()(const quib::CurrencyRounding& rounding) const noexcept;
};
