#pragma once
// The colour, currency and header figure `company add` and `company edit` take, with every
// check of what was typed.
#include <optional>
#include <string>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CommandTree.hpp"
#include "model/CompanyHeaderValue.hpp"

namespace quib::cli {

class CLIContext;

struct CompanyFieldOptions {
    std::optional<std::string> color;     // key "color": --color, --colour
    std::optional<std::string> currency;  // key "currency"
    std::optional<CompanyHeaderValue> header;  // key "header": time | money, any case

    static std::vector<ArgumentSpec> arguments();
    static CompanyFieldOptions read(const ParsedCommand& command);

    bool isEmpty() const { return !color && !currency && !header; }
    // The billing-off refusals: a currency, then a money header.
    void checkBilling(const CLIContext& context) const;
    // "#3B82F6"; none without --color; throws CLIError usage for a text that is no colour.
    std::optional<std::string> parsedColor() const;
    // The upper-cased code; none without --currency; throws CLIError usage otherwise.
    std::optional<std::string> parsedCurrency() const;
};

// The colour refusal and parse both field groups share.
std::optional<std::string> parsedColorOption(const std::optional<std::string>& typed);

}  // namespace quib::cli
