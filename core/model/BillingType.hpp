#pragma once
// How a project earns money. The raw names are stored in the database and the
// action log and carried between machines, so they never change.
#include <array>
#include <optional>
#include <string_view>

namespace quib {

enum class BillingType {
    hourly,
    cappedHourly,
    monthlyRetainer,
    fixedFee,
    prepaidHours,
    nonBillable
};

inline constexpr std::array<BillingType, 6> allBillingTypes{
    BillingType::hourly,   BillingType::cappedHourly, BillingType::monthlyRetainer,
    BillingType::fixedFee, BillingType::prepaidHours, BillingType::nonBillable};

constexpr std::string_view rawName(BillingType type) {
    switch (type) {
        case BillingType::hourly:
            return "hourly";
        case BillingType::cappedHourly:
            return "cappedHourly";
        case BillingType::monthlyRetainer:
            return "monthlyRetainer";
        case BillingType::fixedFee:
            return "fixedFee";
        case BillingType::prepaidHours:
            return "prepaidHours";
        case BillingType::nonBillable:
            return "nonBillable";
    }
    return "hourly";
}

// Exact, case-sensitive match of a raw name; anything else is no billing type.
constexpr std::optional<BillingType> billingTypeNamed(std::string_view raw) {
    for (BillingType type : allBillingTypes) {
        if (rawName(type) == raw) return type;
    }
    return std::nullopt;
}

constexpr std::string_view displayName(BillingType type) {
    switch (type) {
        case BillingType::hourly:
            return "Hourly";
        case BillingType::cappedHourly:
            return "Capped hourly";
        case BillingType::monthlyRetainer:
            return "Monthly retainer";
        case BillingType::fixedFee:
            return "Fixed fee";
        case BillingType::prepaidHours:
            return "Prepaid hours";
        case BillingType::nonBillable:
            return "Non-billable";
    }
    return "Hourly";
}

// The kind prices time by the project's hourly rate.
constexpr bool usesHourlyRate(BillingType type) {
    return type == BillingType::hourly || type == BillingType::cappedHourly ||
           type == BillingType::prepaidHours;
}

// The kind uses the project's money amount: a cap, a monthly amount or a fee.
constexpr bool usesAmount(BillingType type) {
    return type == BillingType::cappedHourly || type == BillingType::monthlyRetainer ||
           type == BillingType::fixedFee;
}

}  // namespace quib
