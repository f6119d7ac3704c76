/*
 * Converts the menu-bar clock's choice to and from the single text it is stored as; text that
 * cannot be read becomes newest.
 */
#include "settings/MenuBarFollow.hpp"

namespace quib {

MenuBarFollow MenuBarFollow::fromRawValue(const std::optional<std::string>& raw) {
    if (!raw) return newest();
    if (*raw == "oldest") return oldest();
    constexpr std::string_view prefix = "company:";
    if (raw->starts_with(prefix)) {
        // A prefix followed by something that is no id falls through to newest below.
        if (auto id = Uuid::parse(std::string_view(*raw).substr(prefix.size()))) {
            return following(*id);
        }
    }
    return newest();
}

std::string MenuBarFollow::rawValue() const {
    switch (kind) {
        case Case::newest:
            return "newest";
        case Case::oldest:
            return "oldest";
        case Case::company:
            return "company:" + (company ? company->text() : std::string());
    }
    return "newest";
}

}  // namespace quib
