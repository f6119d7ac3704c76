#pragma once
// The money of one currency, in its minor units; totals never add two currencies.
#include <cstdint>
#include <functional>
#include <string>

#include "model/Currency.hpp"

namespace quib {

struct CurrencyTotal {
    Currency currency;
    std::int64_t amountMinor = 0;

    // One total per currency: the currency's code names it.
    const std::string& id() const { return currency.code(); }

    friend bool operator==(const CurrencyTotal&, const CurrencyTotal&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::CurrencyTotal> {
    std::size_t operator()(const quib::CurrencyTotal& total) const noexcept;
};
