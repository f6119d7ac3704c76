#include "cli/lookup/MachineNames.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "database/MachineChain.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

namespace {

struct DeviceRow {
    std::string key;  // normalised
    std::string name;
    bool forgotten = false;
    std::optional<std::string> successor;
    std::optional<std::string> statedBy;
};

std::optional<std::string> normalised(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto id = Uuid::parse(*text);
    if (!id) return std::nullopt;
    return id->text();
}

std::string placeholder(std::string_view key) {
    return "Unnamed (" + std::string(key.substr(0, 8)) + ")";
}

const std::string forgottenSuffix = " (forgotten)";

// Each key with a successor to the key at the end of its successor links.
std::map<std::string, std::string> successorEnds(const std::vector<DeviceRow>& rows) {
    std::map<std::string, std::string> next;
    for (const DeviceRow& row : rows) {
        if (auto to = normalised(row.successor)) next[row.key] = *to;
    }
    std::map<std::string, std::string> ends;
    for (const auto& [start, first] : next) {
        (void)first;
        std::set<std::string> visited{start};
        std::string current = start;
        for (auto it = next.find(current); it != next.end() && !visited.count(it->second);
             it = next.find(current)) {
            visited.insert(it->second);
            current = it->second;
        }
        ends[start] = current;
    }
    return ends;
}

std::map<std::string, std::string> keyAliases(const std::vector<DeviceRow>& rows,
                                              const std::vector<std::string>& chain) {
    const std::set<std::string> inChain(chain.begin(), chain.end());
    std::vector<DeviceRow> outside;
    for (const DeviceRow& row : rows) {
        if (!inChain.count(row.key)) outside.push_back(row);
    }
    std::map<std::string, std::string> aliases;
    for (const auto& [from, to] : successorEnds(outside)) {
        if (!inChain.count(to)) aliases[from] = to;
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) aliases[chain[i]] = chain.back();
    return aliases;
}

}  // namespace

MachineNameMap machineNames(Database& db, const std::optional<std::string>& here) {
    std::vector<DeviceRow> rows;
    // Databases from before rejoins have no successor links.
    const std::vector<std::string> columns = db.columnNames("device");
    const bool hasSuccessor =
        std::find(columns.begin(), columns.end(), "successor") != columns.end() &&
        std::find(columns.begin(), columns.end(), "statedBy") != columns.end();
    const std::string sql = hasSuccessor
                                ? "SELECT id, name, forgottenAt, successor, statedBy FROM device"
                                : "SELECT id, name, forgottenAt, NULL, NULL FROM device";
    for (const Row& row : db.query(sql)) {
        auto id = Uuid::fromBlob(row.blob("id"));
        if (!id) continue;
        DeviceRow device;
        device.key = id->text();
        device.name = row.text("name");
        device.forgotten = row.optionalText("forgottenAt").has_value();
        device.successor = row.optionalText("successor");
        device.statedBy = row.optionalText("statedBy");
        rows.push_back(std::move(device));
    }
    std::vector<std::string> chain;
    if (auto key = normalised(here)) chain = readMachineChain(db, *key).keys;

    MachineNameMap names;
    std::set<std::string> named;
    for (const DeviceRow& row : rows) {
        std::string shown = row.name.empty() ? placeholder(row.key) : row.name;
        if (row.forgotten && !row.successor && !row.statedBy) shown += forgottenSuffix;
        names[row.key] = shown;
        if (!row.name.empty()) named.insert(row.key);
    }
    for (const auto& [earlier, target] : keyAliases(rows, chain)) {
        if (named.count(target)) names[earlier] = names[target];
    }
    return names;
}

std::optional<std::string> shownMachineName(const MachineNameMap& names, std::string_view key) {
    auto it = names.find(std::string(key));
    if (it == names.end()) return std::nullopt;
    const std::string bare = placeholder(key);
    if (it->second == bare || it->second == bare + forgottenSuffix) return std::nullopt;
    return it->second;
}

std::optional<std::string> entryRunsElsewhereName(const TimeEntry& entry, AppDatabase& app) {
    if (!entry.deviceKey) return std::nullopt;
    const std::optional<std::string> here = app.deviceKey();
    if (here && *here == *entry.deviceKey) return std::nullopt;
    MachineNameMap names;
    try {
        names = app.read([&] { return machineNames(app.writer(), std::nullopt); });
    } catch (const std::exception&) {
        names.clear();
    }
    auto key = Uuid::parse(*entry.deviceKey);
    if (!key) return std::nullopt;
    return shownMachineName(names, key->text());
}

}  // namespace quib::cli
