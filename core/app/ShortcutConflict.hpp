#pragma once
// Why a shortcut's combination cannot be used, with the sentence under its field.
#include <cstdint>
#include <string>
#include <variant>

#include "app/ShortcutAction.hpp"
#include "app/SystemShortcut.hpp"

namespace quib {

struct ShortcutConflict {
    enum class Case { system, shortcut, refused };

    // The platform's status of a hot key that is registered already.
    static constexpr std::int32_t hotKeyExistsStatus = -9878;

    static ShortcutConflict system(SystemShortcut shortcut) { return {std::move(shortcut)}; }
    static ShortcutConflict shortcut(ShortcutAction action) { return {action}; }
    static ShortcutConflict refused(std::int32_t status) { return {status}; }

    Case kind() const { return static_cast<Case>(payload.index()); }
    const SystemShortcut* systemShortcut() const { return std::get_if<SystemShortcut>(&payload); }
    const ShortcutAction* action() const { return std::get_if<ShortcutAction>(&payload); }
    const std::int32_t* status() const { return std::get_if<std::int32_t>(&payload); }

    std::string message() const;

    std::variant<SystemShortcut, ShortcutAction, std::int32_t> payload;
    friend bool operator==(const ShortcutConflict&, const ShortcutConflict&) = default;
};

}  // namespace quib
