/*
 * Lists, reads, changes and resets settings, giving each result both as text and as JSON.
 * runConfigCommand picks the verb, requireSetting turns the typed key into a registry entry or
 * throws with suggestions, and ConfigDTO takes a snapshot of the setting for output. The context's
 * store is a shared handle, so a change made through a local copy reaches the caller's store. The
 * two verbs that write therefore read the old state first, then change it, then take the snapshot,
 * and set didWrite to tell whether anything changed.
 */
#include "cli/commands/config/ConfigCommands.hpp"

#include <algorithm>
#include <utility>

#include <unistd.h>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CommandBodies.hpp"
#include "cli/frame/FailureText.hpp"
#include "cli/frame/OutputText.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/output/DisplayWidth.hpp"
#include "cli/output/TableStyle.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/ConfigRegistry.hpp"

namespace quib::cli {

namespace {

// Puts the separator between items only, so one line comes back as it is and an empty list gives
// an empty string.
std::string configJoined(const std::vector<std::string>& lines, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

// Passes the same object on without copying it; the copy is made when configBody fills the
// context.
const quib::Environment& configCoreEnvironment(const Environment& environment) {
    return environment;
}

}  // namespace

// The record is a snapshot and does not follow later writes, so configSet and configUnset call
// this after their change. unchanged stays false here; only those two set it.
ConfigDTO ConfigDTO::make(const ConfigSetting& setting, const UserDefaults& store) {
    ConfigDTO dto;
    dto.key = setting.key;
    dto.value = setting.value(store);
    dto.defaultValue = setting.effectiveDefault(store);
    dto.isSet = setting.isSet(store);
    dto.invalid = setting.hasUnusableStoredValue(store);
    dto.values = setting.allowedValues();
    dto.description = setting.summary;
    return dto;
}

Json ConfigDTO::toJson() const {
    Json json = Json::object();
    json["key"] = key;
    json["value"] = value;
    json["default"] = defaultValue;
    json["isSet"] = isSet;
    if (invalid) json["invalid"] = true;
    // Tests whether there is a list, not whether it has entries, so an empty list would still be
    // written as an empty array.
    if (values) json["values"] = *values;
    json["description"] = description;
    if (unchanged) json["unchanged"] = true;
    return json;
}

std::string ConfigDTO::note() const {
    // Tested before isSet, so an unusable stored value is reported whatever isSet says.
    if (invalid) return "(default; stored value not usable)";
    if (isSet) return "";
    return "(default)";
}

// Ranks by closeness, then by the length of the shared beginning, then by registry order. The
// returned pointers lead into settings, so they are good only as long as that vector is.
std::vector<const ConfigSetting*> configSuggestions(std::string_view typed,
                                                    const std::vector<ConfigSetting>& settings) {
    struct Ranked {
        const ConfigSetting* setting;
        std::size_t position;
        int closeness;
        std::size_t shared;
    };
    const std::string wanted = Lookup::matchKey(typed);
    // The clusters are views into wanted, which must stay alive and unaltered through the loop.
    const std::vector<std::string_view> wantedClusters = graphemeClusters(wanted);
    std::vector<Ranked> ranked;
    ranked.reserve(settings.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const std::string key = Lookup::matchKey(settings[i].key);
        const std::vector<std::string_view> clusters = graphemeClusters(key);
        std::size_t shared = 0;
        // Counts equal clusters from the start. If matchKey leaves both texts as they are,
        // "logsync.pth" and "logsync.path" share "logsync.p", which is 9.
        while (shared < clusters.size() && shared < wantedClusters.size() &&
               clusters[shared] == wantedClusters[shared]) {
            ++shared;
        }
        ranked.push_back({&settings[i], i, Lookup::closeness(key, wanted), shared});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.closeness != b.closeness) return a.closeness < b.closeness;
        if (a.shared != b.shared) return a.shared > b.shared;
        // Positions are unique, so no two entries tie and the order is the same on each run,
        // although std::sort is not stable.
        return a.position < b.position;
    });
    std::vector<const ConfigSetting*> out;
    out.reserve(ranked.size());
    for (const Ranked& entry : ranked) out.push_back(entry.setting);
    return out;
}

// The reference leads into the registry, and configListInFull keeps its address. On failure the
// keys are copied into the error, which then needs nothing from the registry.
const ConfigSetting& requireSetting(std::string_view typed) {
    if (const ConfigSetting* setting = ConfigRegistry::setting(typed)) return *setting;
    std::vector<std::string> candidates;
    for (const ConfigSetting* setting : configSuggestions(typed, ConfigRegistry::all())) {
        candidates.push_back(setting->key);
    }
    throw CLIError::notFound("No setting is called \"" + std::string(typed) + "\".",
                             std::move(candidates));
}

// For sentences and tables only. configGet and the JSON records give the raw value, so an empty
// one stays empty there.
std::string shownValue(const std::string& value) {
    return value.empty() ? "\"\"" : value;
}

// Returns the error rather than throwing it, so the caller decides. With no default label, a
// compiler that checks enum switches can point out a kind added later.
CLIError configFailure(const ConfigError& error, const ConfigSetting& setting) {
    const std::string& key = setting.key;
    using Case = ConfigError::Case;
    switch (error.kind) {
        case Case::invalidValue:
            return CLIError::invalid(
                "\"" + error.typed + "\" is not a value for " + key + "; it takes one of:",
                error.values);
        case Case::tooLong:
            return CLIError::usage(key + " takes at most " + std::to_string(error.limit) +
                                   " characters.");
        case Case::notOneLine:
            return CLIError::usage(key + " takes one line: no line breaks or control characters.");
        case Case::unknownZone:
            // Near matches are listed when there are some; otherwise the message shows two zone
            // names as a pattern.
            if (!error.values.empty()) {
                return CLIError::invalid("\"" + error.typed + "\" is not a time zone; " + key +
                                             " takes local or a zone name. Near it:",
                                         error.values);
            }
            return CLIError::usage("\"" + error.typed + "\" is not a time zone; " + key +
                                   " takes local or a zone name, like Asia/Karachi or "
                                   "Europe/London.");
        case Case::outOfRange:
            return CLIError::usage("\"" + error.typed + "\" is not a value for " + key +
                                   "; it takes " + error.reason + ".");
        case Case::notAFolder:
            return CLIError::usage("\"" + error.typed + "\" is not a folder for " + key + ": " +
                                   error.reason +
                                   ". It takes the absolute path of a folder that is there.");
        case Case::unsupportedFolder:
            return CLIError::unavailable(error.reason);
        case Case::iCloudUnavailable:
            return CLIError::unavailable(ConfigError::iCloudSentence(error.reason));
        case Case::syncExclusive:
            return CLIError::usage(error.reason);
        // Leaves the switch for the final return, which names the key held in the error, not the
        // one from setting.
        case Case::unknownKey:
            break;
    }
    return CLIError::usage("No setting is called \"" + error.key + "\".");
}

// The cells must keep the order of the header in configList. dto has to be made from the same
// setting, as the row mixes both.
std::vector<std::string> configTableRow(const ConfigDTO& dto, const ConfigSetting& setting) {
    return {dto.key, shownValue(dto.value), dto.note(),
            setting.summary + " Takes " + setting.takes() + "."};
}

// Gives three lines, the last two indented. An empty default value makes the first line end in =
// "" (default).
std::string configFullText(const ConfigDTO& dto, const ConfigSetting& setting) {
    std::string first = dto.key + " = " + shownValue(dto.value);
    const std::string note = dto.note();
    if (!note.empty()) first += " " + note;
    return first + "\n  " + setting.summary + "\n  Takes " + setting.takes() + ".";
}

CommandOutput configList(const SettingsContext& context, const std::vector<std::string>& keys,
                         const TableOptions& table) {
    // With keys named, the table options are not used, since the full form has no table.
    if (!keys.empty()) return configListInFull(context, keys);
    Table rendered;
    rendered.header = {"Setting", "Value", "Note", "Description"};
    // Columns count from 0, so these are Value and Description.
    rendered.text = {1, 3};
    Json records = Json::array();
    for (const ConfigSetting& setting : ConfigRegistry::all()) {
        // One snapshot feeds both the row and the record, so text and JSON agree.
        const ConfigDTO dto = ConfigDTO::make(setting, context.store);
        rendered.rows.push_back(configTableRow(dto, setting));
        records.push_back(dto.toJson());
    }
    CommandOutput output;
    // One table goes in, so the first result is the one wanted.
    output.text = renderTable({rendered}, context.columns, context.boxDrawing, table).front();
    output.json = jsonOutput(std::move(records));
    return output;
}

CommandOutput configListInFull(const SettingsContext& context,
                               const std::vector<std::string>& keys) {
    // All keys are resolved before any value is read, so one unknown key fails the whole command
    // with no partial output.
    std::vector<const ConfigSetting*> chosen;
    for (const std::string& typed : keys) {
        const ConfigSetting& setting = requireSetting(typed);
        // Compares the resolved key, not the typed one, so two spellings of one setting give one
        // block, at the place of the first.
        const bool repeated = std::any_of(chosen.begin(), chosen.end(), [&](const auto* seen) {
            return seen->key == setting.key;
        });
        if (!repeated) chosen.push_back(&setting);
    }
    std::vector<std::string> blocks;
    Json records = Json::array();
    for (const ConfigSetting* setting : chosen) {
        const ConfigDTO dto = ConfigDTO::make(*setting, context.store);
        blocks.push_back(configFullText(dto, *setting));
        records.push_back(dto.toJson());
    }
    CommandOutput output;
    output.text = configJoined(blocks, "\n\n");
    // An array even for a single key, where configGet gives a bare object.
    output.json = jsonOutput(std::move(records));
    return output;
}

CommandOutput configGet(const SettingsContext& context, std::string_view key) {
    const ConfigSetting& setting = requireSetting(key);
    const ConfigDTO dto = ConfigDTO::make(setting, context.store);
    CommandOutput output;
    // The value alone, with no note or quotes, so a default looks the same as a set value; the
    // JSON tells them apart.
    output.text = dto.value;
    output.json = jsonOutput(dto.toJson());
    return output;
}

CommandOutput configSet(const SettingsContext& context, std::string_view key,
                        std::string_view value) {
    const ConfigSetting& setting = requireSetting(key);
    UserDefaults store = context.store;
    // Both must be read before set() runs, because store shares its contents with the context and
    // the old state is gone afterwards.
    const std::optional<std::string> before = setting.storedValue(store);
    const bool wasSet = setting.isSet(store);
    std::string newValue;
    try {
        // Messages use the returned value, which need not match the typed text. A ConfigError is
        // put into the command layer's words; other exceptions pass through.
        newValue = setting.set(value, store, context.now, context.environment);
    } catch (const ConfigError& error) {
        throw configFailure(error, setting);
    }
    // Unchanged if the stored value was already the new one, or if the setting was unset before
    // and still is. Stored "a" set to "a" is unchanged; "a" set to "b" is a change, and so is a
    // first value that gets stored.
    const bool unchanged = (before && *before == newValue) || (!wasSet && !setting.isSet(store));

    std::vector<std::string> lines;
    lines.push_back(unchanged ? "Unchanged: " + setting.key + " is " + shownValue(newValue) + "."
                              : "Set " + setting.key + " to " + shownValue(newValue) + ".");
    if (auto note = ConfigRegistry::note(setting, store)) {
        // The note on this setting is left out when nothing changed; other settings show theirs
        // either way.
        if (!(unchanged && setting.key == "logsync.path")) lines.push_back(*note);
    }
    ConfigDTO dto = ConfigDTO::make(setting, store);
    dto.unchanged = unchanged;

    CommandOutput output;
    output.text = configJoined(lines, "\n");
    output.json = jsonOutput(dto.toJson());
    output.didWrite = !unchanged;
    return output;
}

CommandOutput configUnset(const SettingsContext& context, std::string_view key) {
    const ConfigSetting& setting = requireSetting(key);
    UserDefaults store = context.store;
    const bool wasSet = setting.isSet(store);
    // The value in effect before the reset, needed below to tell whether the reset really alters
    // it.
    const std::string before = setting.value(store);
    // Asked before unset() runs, so when this throws the stored value is still in place.
    if (auto refusal = setting.unsetRefusal(store, context.environment)) {
        if (refusal->kind == ConfigError::Case::iCloudUnavailable) {
            throw CLIError::unavailable(ConfigError::iCloudSentence(refusal->reason));
        }
    }
    const std::string defaultValue = setting.effectiveDefault(store);

    std::vector<std::string> lines;
    // Goes by whether a value is stored, not by what it is: resetting a value equal to the default
    // still counts as a write.
    if (wasSet) {
        setting.unset(store, context.now);
        lines.push_back("Reset " + setting.key + " to " + shownValue(defaultValue) +
                        ", its default.");
        // Going from icloud back to a default of folder adds the first sentence below. If the old
        // value equals the default, the reset changes nothing for syncing and no sentence is
        // added.
        if (setting.key == "logsync.path" && before != defaultValue) {
            if (defaultValue == "folder") {
                lines.emplace_back(
                    "Macs syncing through iCloud do not see this Mac's work, nor it theirs.");
            } else if (defaultValue == "icloud") {
                lines.emplace_back(
                    "Macs syncing through a folder do not see this Mac's work, nor it theirs.");
            }
        }
    } else {
        lines.push_back("Unchanged: " + setting.key + " is already on its default, " +
                        shownValue(defaultValue) + ".");
    }
    ConfigDTO dto = ConfigDTO::make(setting, store);
    // Matches didWrite below, so the record and the app's notice of a change cannot disagree.
    dto.unchanged = !wasSet;

    CommandOutput output;
    output.text = configJoined(lines, "\n");
    output.json = jsonOutput(dto.toJson());
    output.didWrite = wasSet;
    return output;
}

// Chooses by the name in the parsed command, which must not be null. These names have to match
// those declared in the command tree; one that fits no verb is a usage error.
CommandOutput runConfigCommand(const ParsedCommand& parsed, const SettingsContext& context) {
    const std::string& name = parsed.command->name;
    if (name == "list") {
        TableOptions table;
        if (auto style = parsed.value("style")) {
            // A style that is not recognised falls back to automatic instead of failing.
            table.style = tableStyleFromArgument(*style).value_or(TableStyle::automatic);
        }
        return configList(context, parsed.list("keys"), table);
    }
    if (name == "get") return configGet(context, parsed.value("key").value_or(""));
    if (name == "set") {
        // A value that was not given arrives as an empty string, the same as one typed as "".
        return configSet(context, parsed.value("key").value_or(""),
                         parsed.value("value").value_or(""));
    }
    if (name == "unset") return configUnset(context, parsed.value("key").value_or(""));
    throw CLIError::usage("`config " + name + "` is not a config command.");
}

CommandOutput configBody(SettingsScene& scene, const ParsedCommand& parsed) {
    // The fields are filled by position, so this order must follow the declaration of
    // SettingsContext. Copying the store copies only the handle, so writes reach the scene's
    // store.
    const SettingsContext context{scene.store, configCoreEnvironment(scene.environment), scene.now,
                                  scene.terminalColumns, scene.boxDrawing};
    return runConfigCommand(parsed, context);
}

}  // namespace quib::cli
