#pragma once
// Which running timer the menu-bar clock follows.
#include <optional>
#include <string>
#include <string_view>

#include "support/Uuid.hpp"

namespace quib {

struct MenuBarFollow {
    enum class Case { newest, oldest, company };

    Case kind = Case::newest;
    std::optional<Uuid> company;  // set only for Case::company

    static MenuBarFollow newest() { return {}; }
    static MenuBarFollow oldest() { return {Case::oldest, std::nullopt}; }
    static MenuBarFollow following(Uuid id) { return {Case::company, id}; }

    // Never fails: "oldest", "company:" + an id, and newest for every other text (exact case
    // for "oldest" and the "company:" prefix).
    static MenuBarFollow fromRawValue(const std::optional<std::string>& raw);

    // "newest", "oldest" or "company:" + the id in upper case.
    std::string rawValue() const;

    friend bool operator==(const MenuBarFollow&, const MenuBarFollow&) = default;
};

}  // namespace quib
