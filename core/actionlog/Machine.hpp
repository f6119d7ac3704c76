#pragma once
// One machine of the shared log as the machine list and the app show it: its key and name,
// whether it is this Mac, when it was last active and forgotten, and the keys it had before.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Instant.hpp"

namespace quib {

// Normalised key text (upper-case UUID) to the text shown for it.
using MachineNameMap = std::map<std::string, std::string>;

struct Machine {
    std::string key;
    std::optional<std::string> name;
    bool here = false;
    std::optional<Instant> lastSeen;
    std::optional<Instant> forgottenAt;
    std::vector<std::string> earlierKeys;  // oldest first

    bool forgotten() const { return forgottenAt.has_value(); }
    // The name, else "Unnamed (" and the key's first 8 characters ")"; " (forgotten)" after
    // it for a forgotten machine.
    std::string displayName() const;
    // Another Mac, not forgotten, last seen at least 30 days before `now`.
    bool isAway(Instant now) const;

    // The machine list's order: this Mac, then the ones not forgotten, then by lower-cased
    // display name in Unicode order, then by key.
    static bool sortsBefore(const Machine& a, const Machine& b);

    // The name of one key as passed; none when the map has no entry for it or only its
    // placeholder, with or without " (forgotten)".
    static std::optional<std::string> shownName(const MachineNameMap& names, std::string_view key);

    friend bool operator==(const Machine&, const Machine&) = default;
};

}  // namespace quib
