#pragma once
// One user setting: a store key made visible to people under a dotted key, with what it
// takes, its default and the rules for showing, setting and unsetting it from typed text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Environment.hpp"
#include "settings/ConfigError.hpp"
#include "support/Instant.hpp"

namespace quib {

class UserDefaults;

struct ConfigSetting {
    enum class Unit { minutes, seconds };
    static std::string_view rawValue(Unit unit);

    // What the store holds for a choice, with its kind: a string, an integer, a real or a
    // boolean. Equal when the same kind with equal payloads.
    using Stored = std::variant<std::string, std::int64_t, double, bool>;

    struct Choice {
        std::string name;
        Stored stored;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    enum class Text { free, levelWord, folder };

    struct Number {
        std::int64_t lowest = 0;
        std::int64_t highest = 0;
        bool off = false;  // also takes "off", stored as 0
        friend bool operator==(const Number&, const Number&) = default;
    };

    struct Follow {
        friend bool operator==(const Follow&, const Follow&) = default;
    };
    struct TimeZone {
        friend bool operator==(const TimeZone&, const TimeZone&) = default;
    };

    using Kind = std::variant<std::vector<Choice>, Text, Number, Follow, TimeZone>;

    std::string key;       // "logsync.interval"
    std::string storeKey;  // "syncInterval"
    Kind kind;
    std::string defaultValue;
    std::string summary;
    std::optional<Unit> unit;
    // A default worked out from other keys; takes the place of defaultValue when present.
    std::function<std::string(const UserDefaults&)> defaultIn;

    static constexpr std::int64_t levelWordLimit = 24;

    bool isSet(const UserDefaults& store) const;
    // The stored value as this setting's text; none when nothing usable is stored.
    std::optional<std::string> storedValue(const UserDefaults& store) const;
    bool hasUnusableStoredValue(const UserDefaults& store) const;
    std::string effectiveDefault(const UserDefaults& store) const;
    std::string value(const UserDefaults& store) const;
    // A choice's names, or the three forms of a follow setting; none for the other kinds.
    std::optional<std::vector<std::string>> allowedValues() const;
    // What the setting takes, in words: "15 to 3600 seconds".
    std::string takes() const;

    // Checks the typed text, stores it and returns the setting's value afterwards. Every check
    // comes before the first write: a refusal (ConfigError) changes nothing. Throws
    // DefaultsStoreError when the store cannot be written. `environment` supplies the home
    // folder and the iCloud answer.
    std::string set(std::string_view typed, UserDefaults& store, Instant now,
                    const Environment& environment) const;
    // Why the setting may not be unset now; none when it may.
    std::optional<ConfigError> unsetRefusal(const UserDefaults& store,
                                            const Environment& environment) const;
    // Removes the stored value and runs the side effects. Refuses nothing; throws
    // DefaultsStoreError only when the store cannot be written.
    void unset(UserDefaults& store, Instant now) const;

    // Joins texts as "a", "a or b", "a, b or c".
    static std::string joinedAsList(const std::vector<std::string>& texts);
};

}  // namespace quib
