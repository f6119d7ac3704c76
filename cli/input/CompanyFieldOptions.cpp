/*
 * Offers, reads and checks the options for a company's colour, currency and header figure. Reading
 * refuses only an unknown header and keeps the colour and currency as typed; their own checks run
 * when parsedColor and parsedCurrency are called. The billing check stands apart because it needs
 * the context.
 */
#include "cli/input/CompanyFieldOptions.hpp"

#include <utility>

#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/input/NameChecks.hpp"
#include "cli/input/ProjectFieldOptions.hpp"
#include "model/CaseMapping.hpp"
#include "model/ColorHexInput.hpp"
#include "model/Currency.hpp"

namespace quib::cli {

std::vector<ArgumentSpec> CompanyFieldOptions::arguments() {
    auto headerOption =
        option("header", {"header"}, {},
               "The figure shown beside the company's name in the Quib app's menu bar list.");
    // The values offered come from the same list as the type's, so the option's choices follow it.
    for (CompanyHeaderValue value : allCompanyHeaderValues) {
        headerOption.allValues.emplace_back(rawName(value));
    }
    headerOption.caseInsensitive = true;

    std::vector<ArgumentSpec> arguments;
    arguments.push_back(option("color", {"color", "colour"}, {}, "Colour, #RRGGBB."));
    arguments.push_back(
        option("currency", {"currency"}, {}, "Currency code, like USD, EUR or JPY."));
    arguments.push_back(std::move(headerOption));
    return arguments;
}

CompanyFieldOptions CompanyFieldOptions::read(const ParsedCommand& command) {
    CompanyFieldOptions options;
    options.color = command.value("color");
    options.currency = command.value("currency");
    if (auto typed = command.value("header")) {
        // Lower-cased to match the option's case-insensitive values, so "MONEY" is found as money;
        // the refusal quotes the text as typed.
        options.header = companyHeaderValueNamed(casemapping::lower(*typed));
        if (!options.header) {
            throw CLIError::usage(quotedInput(*typed) + " is not a value for --header.");
        }
    }
    return options;
}

void CompanyFieldOptions::checkBilling(const CLIContext& context) const {
    if (currency) requireBilling(context, "a currency");
    // An absent header never equals money, so it needs no test of its own.
    if (header == CompanyHeaderValue::money) requireBilling(context, "a money header");
}

std::optional<std::string> CompanyFieldOptions::parsedColor() const {
    return parsedColorOption(color);
}

std::optional<std::string> CompanyFieldOptions::parsedCurrency() const {
    if (!currency) return std::nullopt;
    const std::string trimmed = casemapping::trimWhitespaceAndNewlines(*currency);
    // An option given with nothing but whitespace is refused here and not treated as absent, which
    // would silently ignore what was typed.
    if (trimmed.empty()) {
        throw CLIError::usage("--currency is empty; give an ISO 4217 code, like USD or EUR.");
    }
    const Currency code(trimmed);
    if (!code.isValidISOCode()) {
        // Quoted only to escape control characters, which never reach the terminal raw.
        const std::string shown = quotedInput(code.code());
        // The first and last characters cut off are the quotes, so the code stands bare in the
        // sentence.
        throw CLIError::usage(shown.substr(1, shown.size() - 2) + " is not a currency code.");
    }
    return code.code();
}

std::optional<std::string> parsedColorOption(const std::optional<std::string>& typed) {
    if (!typed) return std::nullopt;
    if (auto color = ColorHexInput::parsed(*typed)) return color;
    throw CLIError::usage(quotedInput(*typed) + " is not a colour; use #RRGGBB.");
}

}  // namespace quib::cli
