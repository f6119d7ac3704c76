#pragma once
// The system's own keyboard shortcuts that a chosen combination may collide with.
#include <optional>
#include <string>
#include <vector>

#include "app/KeyCombo.hpp"

namespace quib {

struct SystemShortcut {
    KeyCombo combo;
    // Who uses it, as sentences name it; none outside the known list.
    std::optional<std::string> owner;
    bool canChange = true;

    // The known shortcuts of the system, in their fixed order.
    static const std::vector<SystemShortcut>& defaults();
    // The system's enabled combinations as rows: the function bit dropped on the keys that
    // always carry it, combinations without ⌘ ⌥ ⌃ and repeats left out, owners looked up.
    static std::vector<SystemShortcut> inUse(const std::vector<KeyCombo>& enabled);

    friend bool operator==(const SystemShortcut&, const SystemShortcut&) = default;
};

}  // namespace quib
