/*
 * Combines the hashes of currency and amount, the two fields that equality compares.
 */
#include "model/CurrencyTotal.hpp"

std::size_t std::hash<quib::CurrencyTotal>::operator()(
    const quib::CurrencyTotal& total) const noexcept {
    const std::size_t code = std::hash<quib::Currency>{}(total.currency);
    return code * 31 + std::hash<std::int64_t>{}(total.amountMinor);
}
