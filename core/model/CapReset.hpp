#pragma once
// When the cap of a capped project starts again. Stored by raw name.
#include <array>
#include <optional>
#include <string_view>

namespace quib {

enum class CapReset { monthly, never };

inline constexpr std::array<CapReset, 2> allCapResets{CapReset::monthly, CapReset::never};

constexpr std::string_view rawName(CapReset reset) {
    return reset == CapReset::monthly ? "monthly" : "never";
}

constexpr std::optional<CapReset> capResetNamed(std::string_view raw) {
    for (CapReset reset : allCapResets) {
        if (rawName(reset) == raw) return reset;
    }
    return std::nullopt;
}

constexpr std::string_view title(CapReset reset) {
    return reset == CapReset::monthly ? "Monthly" : "Never";
}

}  // namespace quib
