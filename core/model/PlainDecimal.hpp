#pragma once
// The plain decimal text of an amount that files and the command-line output share:
// a full stop, no grouping, exactly the currency's minor-unit digits ("12.34", "0.05",
// "-3.10", "1234" in a currency without minor units).
#include <cstdint>
#include <string>

#include "model/Currency.hpp"

namespace quib {

std::string plainDecimal(std::int64_t minorUnits, const Currency& currency);

}  // namespace quib
