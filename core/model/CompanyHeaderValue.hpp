#pragma once
// What a company's header shows: its tracked time or its money. Stored by raw
// name; the raw name is also its identity in lists.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quib {

enum class CompanyHeaderValue { time, money };

inline constexpr std::array<CompanyHeaderValue, 2> allCompanyHeaderValues{
    CompanyHeaderValue::time, CompanyHeaderValue::money};

constexpr std::string_view rawName(CompanyHeaderValue value) {
    return value == CompanyHeaderValue::time ? "time" : "money";
}

constexpr std::optional<CompanyHeaderValue> companyHeaderValueNamed(std::string_view raw) {
    for (CompanyHeaderValue value : allCompanyHeaderValues) {
        if (rawName(value) == raw) return value;
    }
    return std::nullopt;
}

constexpr std::string_view title(CompanyHeaderValue value) {
    return value == CompanyHeaderValue::time ? "Time" : "Money";
}

// Money is offered only while billing is on.
inline std::vector<CompanyHeaderValue> companyHeaderValueChoices(bool billingEnabled) {
    if (billingEnabled) return {allCompanyHeaderValues.begin(), allCompanyHeaderValues.end()};
    return {CompanyHeaderValue::time};
}

// Money reads as time while billing is off.
constexpr CompanyHeaderValue effective(CompanyHeaderValue value, bool billingEnabled) {
    return value == CompanyHeaderValue::money && !billingEnabled ? CompanyHeaderValue::time : value;
}

}  // namespace quib
