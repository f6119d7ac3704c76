#include "actionlog/MachineService.hpp"

#include <algorithm>
#include <set>

#include "actionlog/Compaction.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

const std::string forgottenSuffix = " (forgotten)";

std::optional<std::string> normalised(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto id = Uuid::parse(*text);
    if (!id) return std::nullopt;
    return id->text();
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// The chain of keys of this Mac when `here` names one; empty otherwise.
std::vector<std::string> chainOf(Database& db, const std::optional<std::string>& here) {
    if (auto key = normalised(here)) return readMachineChain(db, *key).keys;
    return {};
}

// The latest activity recorded under one key: its newest action or sequence mark, else
// the latest end or start of its entries.
std::optional<Instant> activityOf(Database& db, const std::string& key) {
    const std::string lower = lowered(key);
    // A machine's hybrid clock never goes back, so its newest action by sequence number
    // carries its latest wall time: one step down the primary key per spelling of the key
    // instead of a walk over every action the machine ever logged.
    const DatabaseValue wall = db.scalar(
        "SELECT MAX(lastWall) FROM (\n"
        "    SELECT (SELECT atWall FROM action WHERE machine = ? ORDER BY seq DESC LIMIT 1)"
        " AS lastWall\n"
        "    UNION ALL SELECT (SELECT atWall FROM action WHERE machine = ? ORDER BY seq DESC"
        " LIMIT 1)\n"
        "    UNION ALL SELECT lastWall FROM log_seq WHERE machine IN (?, ?) "
        "AND lastWall IS NOT NULL)",
        {key, lower, key, lower});
    if (const auto* ms = std::get_if<std::int64_t>(&wall)) return Instant{Milliseconds{*ms}};
    const DatabaseValue latest = db.scalar(
        "SELECT MAX(COALESCE(endedAt, startedAt)) FROM time_entry WHERE UPPER(deviceKey) = ?",
        {key});
    if (const auto* text = std::get_if<std::string>(&latest)) return parseStoredInstant(*text);
    return std::nullopt;
}

}  // namespace

std::string MachineService::placeholder(std::string_view key) {
    return "Unnamed (" + std::string(key.substr(0, 8)) + ")";
}

std::vector<Device> MachineService::deviceRows(Database& db) {
    // Databases from before rejoins have no successor links.
    const std::vector<std::string> columns = db.columnNames("device");
    const bool hasSuccessor =
        std::find(columns.begin(), columns.end(), "successor") != columns.end() &&
        std::find(columns.begin(), columns.end(), "statedBy") != columns.end();
    const std::string sql = hasSuccessor
                                ? "SELECT id, name, forgottenAt, successor, statedBy FROM device"
                                : "SELECT id, name, forgottenAt, NULL, NULL FROM device";
    std::vector<Device> rows;
    for (const Row& row : db.query(sql)) {
        auto id = Uuid::fromBlob(row.blob("id"));
        if (!id) continue;
        Device device;
        device.id = *id;
        device.name = row.text("name");
        // Only whether it was forgotten matters here, not when.
        if (auto at = row.optionalText("forgottenAt")) {
            device.forgottenAt = parseStoredInstant(*at).value_or(Instant{});
        }
        device.successor = row.optionalText("successor");
        device.statedBy = row.optionalText("statedBy");
        rows.push_back(std::move(device));
    }
    return rows;
}

std::map<std::string, std::string> MachineService::successorEnds(const std::vector<Device>& rows) {
    std::map<std::string, std::string> next;
    for (const Device& row : rows) {
        if (auto to = normalised(row.successor)) next[row.id.text()] = *to;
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

std::map<std::string, std::string> MachineService::keyAliases(
    const std::vector<Device>& rows, const std::vector<std::string>& chain) {
    const std::set<std::string> inChain(chain.begin(), chain.end());
    std::vector<Device> outside;
    for (const Device& row : rows) {
        if (!inChain.count(row.id.text())) outside.push_back(row);
    }
    std::map<std::string, std::string> aliases;
    for (const auto& [from, to] : successorEnds(outside)) {
        if (!inChain.count(to)) aliases[from] = to;
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) aliases[chain[i]] = chain.back();
    return aliases;
}

MachineNameMap MachineService::names(Database& db, const std::optional<std::string>& here) {
    const std::vector<Device> rows = deviceRows(db);
    const std::vector<std::string> chain = chainOf(db, here);

    MachineNameMap names;
    std::set<std::string> named;
    for (const Device& row : rows) {
        const std::string key = row.id.text();
        std::string shown = row.name.empty() ? placeholder(key) : row.name;
        if (row.forgottenAt && !row.successor && !row.statedBy) shown += forgottenSuffix;
        names[key] = shown;
        if (!row.name.empty()) named.insert(key);
    }
    for (const auto& [earlier, target] : keyAliases(rows, chain)) {
        if (named.count(target)) names[earlier] = names[target];
    }
    return names;
}

std::optional<Instant> MachineService::lastChange(Database& db, std::string_view key,
                                                  const std::optional<std::string>& here,
                                                  Instant now) {
    std::optional<std::string> machine = normalised(std::string(key));
    if (!machine || Compaction::isSnapshotKey(*machine)) return std::nullopt;

    const std::vector<std::string> chain = chainOf(db, here);
    const std::map<std::string, std::string> aliases = keyAliases(deviceRows(db), chain);
    if (auto alias = aliases.find(*machine); alias != aliases.end()) machine = alias->second;

    std::set<std::string> consulted;
    if (!chain.empty() && chain.back() == *machine) {
        consulted.insert(chain.begin(), chain.end());
    } else {
        consulted.insert(*machine);
        for (const auto& [earlier, target] : aliases) {
            if (target == *machine) consulted.insert(earlier);
        }
    }

    std::optional<Instant> latest;
    for (const std::string& each : consulted) {
        if (Compaction::isSnapshotKey(each)) continue;
        if (auto at = activityOf(db, each); at && (!latest || *at > *latest)) latest = at;
    }
    if (latest && *latest > now) latest = now;
    return latest;
}

std::optional<std::string> Machine::shownName(const MachineNameMap& names, std::string_view key) {
    auto it = names.find(std::string(key));
    if (it == names.end()) return std::nullopt;
    const std::string bare = MachineService::placeholder(key);
    if (it->second == bare || it->second == bare + forgottenSuffix) return std::nullopt;
    return it->second;
}

}  // namespace quib
