#pragma once
// What a company's header shows: its tracked time or its money. Stored by raw
// name; the raw name is also its identity in lists.
#include <array>
#include <optional>
#include <string_view>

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

}  // namespace quib
