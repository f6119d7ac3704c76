#pragma once
// The billing terms and own colour `project add` and `project edit` take, with the rule of
// which billing type takes which figure.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CommandTree.hpp"
#include "model/BillingType.hpp"
#include "model/Project.hpp"

namespace quib::cli {

struct ProjectFieldOptions {
    std::optional<BillingType> billing;       // key "billing"
    std::optional<std::string> rate;          // key "rate"
    std::optional<std::string> amount;        // key "amount"
    std::optional<CapReset> capResets;        // key "capResets": --cap-resets
    std::optional<std::string> prepaidHours;  // key "prepaidHours": --prepaid-hours
    std::optional<std::string> color;         // key "color": --color, --colour

    static std::vector<ArgumentSpec> arguments();
    static ProjectFieldOptions read(const ParsedCommand& command);

    bool touchesBilling() const { return billing || rate || amount || capResets || prepaidHours; }
    std::optional<std::string> parsedColor() const;
    // The project with the typed billing terms, validated against `saved`; throws CLIError
    // usage with the first refusal. `currency` is the company's code, upper-cased.
    Project apply(Project to, const std::optional<Project>& saved,
                  const std::string& currency) const;
};

// The words --billing takes, in help order: "hourly", "capped-hourly", ... "non-billable".
std::string_view billingTypeWord(BillingType type);
// The billing type a typed word names: the lower-cased text against the hyphenated words,
// then against the raw names ("cappedHourly") in any letter case; none for anything else.
std::optional<BillingType> billingTypeForWord(std::string_view typed);

// Typed money in the currency's minor units, exact: refuses empty, non-numeric, negative,
// over-precise text and more than `most` minor units (MoneyLimits), with sentences naming
// `option` ("--rate").
std::int64_t parseAmount(std::string_view typed, std::string_view currency,
                         std::string_view option, std::int64_t most);
// Typed hours as whole seconds (rounded half away from zero); refuses as parseAmount does,
// more than MoneyLimits::maxPrepaidHours included.
std::int64_t parsePrepaidHours(std::string_view typed);
// Decimal places of a number's text, trailing zeros not counted ("95.50" has 1).
int decimalPlaces(std::string_view text);
// The text between double quotes, with tabs, line breaks and other controls escaped.
std::string quotedInput(std::string_view text);

}  // namespace quib::cli
