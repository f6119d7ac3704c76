// Amounts as typed for rates, caps, fees and prepaid hours. The input's first line is the
// company's currency code; the rest is the typed amount. Refusals are the tool's usage
// errors; anything else thrown, or a crash, is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/frame/CLIError.hpp"
#include "cli/input/ProjectFieldOptions.hpp"
#include "model/AmountInput.hpp"
#include "model/MoneyLimits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line = input.find('\n');
    if (line == std::string_view::npos || line > 8) return 0;
    const std::string_view currency = input.substr(0, line);
    const std::string_view text = input.substr(line + 1);
    try {
        quib::cli::parseAmount(text, currency, "--rate", quib::MoneyLimits::maxRateMinor);
    } catch (const quib::cli::CLIError&) {
    }
    try {
        quib::cli::parsePrepaidHours(text);
    } catch (const quib::cli::CLIError&) {
    }
    if (const auto value = quib::AmountInput::parse(text, "en_US")) {
        quib::AmountInput::shown(*value, quib::FractionDigits{0, 2}, "de_DE");
    }
    return 0;
}
