#pragma once
// The fixed table of the user settings that people read and change by name, and the store
// keys beside them that hold state rather than settings.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ConfigSetting.hpp"

namespace quib {

class UserDefaults;

struct ConfigRegistry {
    // The 36 settings in table order; built once, never changed.
    static const std::vector<ConfigSetting>& all();
    // Trimmed and lower-cased, then matched exactly against the dotted keys; none when no
    // setting has that key.
    static const ConfigSetting* setting(std::string_view named);
    // Store keys, environment variables and entitlements that look like settings but are not,
    // each with its note.
    static const std::map<std::string, std::string>& unlisted();

    // The note shown after a setting changed, if any.
    static std::optional<std::string> note(const ConfigSetting& after, const UserDefaults& store);
    // Which Macs no longer see this one's work, by the sync path now configured.
    static std::string syncPathNote(const UserDefaults& store);
};

}  // namespace quib
