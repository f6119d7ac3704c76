#pragma once
// The config commands: list, get, set and unset of the per-machine settings, and the runner
// that gives any of them the shared store, prints the result and tells the app of a change.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/Terminal.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/Table.hpp"
#include "platform/Environment.hpp"
#include "settings/ConfigError.hpp"
#include "settings/ConfigSetting.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct ParsedCommand;
struct SettingsScene;

// What a settings command works with. The store is a handle: copies share it.
struct SettingsContext {
    UserDefaults store;
    quib::Environment environment;
    Instant now{};
    std::optional<int> columns;  // none when stdout is not a terminal
    bool boxDrawing = false;
};

// The JSON record of one setting. Absent optionals are left out, never written as null.
struct ConfigDTO {
    std::string key;
    std::string value;
    std::string defaultValue;
    bool isSet = false;
    bool invalid = false;  // written only when true
    std::optional<std::vector<std::string>> values;
    std::string description;
    bool unchanged = false;  // written only when true

    // Every value read from the store now.
    static ConfigDTO make(const ConfigSetting& setting, const UserDefaults& store);
    Json toJson() const;
    // "(default; stored value not usable)", "" for a set setting, else "(default)".
    std::string note() const;
};

// Every setting, closest to the typed key first; none is dropped.
std::vector<const ConfigSetting*> configSuggestions(std::string_view typed,
                                                    const std::vector<ConfigSetting>& settings);

// The setting with the typed key, or the not-found failure listing every key, closest first.
const ConfigSetting& requireSetting(std::string_view typed);

// A refusal of the registry in the command layer's words and exit codes.
CLIError configFailure(const ConfigError& error, const ConfigSetting& setting);

// An empty value shown as two double quotes.
std::string shownValue(const std::string& value);

CommandOutput configList(const SettingsContext& context, const std::vector<std::string>& keys,
                         const TableOptions& table);
CommandOutput configListInFull(const SettingsContext& context,
                               const std::vector<std::string>& keys);
std::vector<std::string> configTableRow(const ConfigDTO& dto, const ConfigSetting& setting);
std::string configFullText(const ConfigDTO& dto, const ConfigSetting& setting);
CommandOutput configGet(const SettingsContext& context, std::string_view key);
CommandOutput configSet(const SettingsContext& context, std::string_view key,
                        std::string_view value);
CommandOutput configUnset(const SettingsContext& context, std::string_view key);

// One of the four verbs, by the parsed command's name and values.
CommandOutput runConfigCommand(const ParsedCommand& parsed, const SettingsContext& context);
// The four verbs as the settings runner calls them.
CommandOutput configBody(SettingsScene& scene, const ParsedCommand& parsed);

}  // namespace quib::cli
