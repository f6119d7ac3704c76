// The machine list: which Macs write to this log, what they are called and when each was
// last active, from the device rows, the log's per-machine clock, the keys on time entries
// and this Mac's chain of keys, with the keys of one machine folded into one entry.
#include <algorithm>
#include <set>

#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

std::optional<std::string> listedKey(std::string_view text) {
    auto id = Uuid::parse(text);
    if (!id) return std::nullopt;
    return id->text();
}

Machine& machineOf(std::map<std::string, Machine>& machines, const std::string& key,
                   const std::optional<std::string>& current) {
    auto [it, made] = machines.try_emplace(key);
    if (made) {
        it->second.key = key;
        it->second.here = current && *current == key;
    }
    return it->second;
}

void takeLater(std::optional<Instant>& into, const std::optional<Instant>& other) {
    if (other && (!into || *other > *into)) into = other;
}

// Per key, the latest time an entry recorded under it started or ended. The distinct keys
// come from a walk down the entries' device-time index, one step per key, and each key's
// latest time from that index's end for the key.
std::map<std::string, Instant> entryTimes(Database& db) {
    std::map<std::string, Instant> times;
    Statement next = db.prepare(
        "SELECT UPPER(deviceKey) FROM time_entry WHERE UPPER(deviceKey) > ? "
        "ORDER BY UPPER(deviceKey) LIMIT 1");
    Statement latest = db.prepare(
        "SELECT MAX(COALESCE(endedAt, startedAt)) FROM time_entry WHERE UPPER(deviceKey) = ?");
    std::string after;
    for (;;) {
        next.reset();
        next.bind(1, after);
        if (!next.step()) break;
        const DatabaseValue found = next.value(0);
        const auto* key = std::get_if<std::string>(&found);
        if (key == nullptr) break;
        after = *key;
        const std::optional<std::string> machine = listedKey(after);
        if (!machine) continue;
        latest.reset();
        latest.bind(1, after);
        if (!latest.step()) continue;
        const DatabaseValue time = latest.value(0);
        const auto* text = std::get_if<std::string>(&time);
        if (text == nullptr) continue;
        const std::optional<Instant> at = parseStoredInstant(*text);
        if (!at) throw ColumnDecodeError("time_entry", "endedAt", "is not a stored time");
        auto [it, made] = times.try_emplace(*machine, *at);
        if (!made && *at > it->second) it->second = *at;
    }
    return times;
}

}  // namespace

bool MachineService::isListed(const Machine& machine, const std::map<std::string, Instant>& times) {
    if (!machine.forgotten() || machine.here) return true;
    if (times.count(machine.key)) return true;
    return std::any_of(machine.earlierKeys.begin(), machine.earlierKeys.end(),
                       [&](const std::string& key) { return times.count(key) > 0; });
}

std::vector<std::string> MachineService::oldestFirst(std::vector<std::string> keys,
                                                     const std::vector<Device>& devices) {
    const std::map<std::string, std::string> successors = successorMap(devices);
    std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        return olderKeyFirst(a, b, successors);
    });
    return keys;
}

std::vector<Machine> MachineService::machineRows(Database& db,
                                                 const std::optional<std::string>& here, bool all) {
    // 1, 2. The rows, this Mac's chain and which keys stand for which.
    const std::vector<Device> devices = deviceRows(db);
    std::vector<std::string> chain;
    if (auto key = here ? listedKey(*here) : std::nullopt) chain = readMachineChain(db, *key).keys;
    const std::map<std::string, std::string> aliases = keyAliases(devices, chain);
    const std::optional<std::string> current =
        chain.empty() ? std::nullopt : std::optional<std::string>(chain.back());

    // 3. Device rows.
    std::map<std::string, Machine> machines;
    for (const Device& device : devices) {
        Machine& machine = machineOf(machines, device.id.text(), current);
        machine.name = device.name;
        machine.forgottenAt = device.forgottenAt;
    }

    // 4. Log activity: the machines of the log come from a walk down its primary key, and
    // each spelling's latest wall from its newest action and its sequence mark, so the list
    // costs a few seeks per machine however long the log has grown.
    for (const auto& [stored, seq] : ActionSync::position(db)) {
        (void)seq;
        const std::optional<std::string> key = listedKey(stored);
        if (!key || Compaction::isSnapshotKey(*key)) continue;
        const std::optional<Instant> wall = latestWall(db, stored);
        if (!wall) continue;
        takeLater(machineOf(machines, *key, current).lastSeen, wall);
    }

    // 5, 6. Entry times stand in for machines without log activity.
    const std::map<std::string, Instant> times = entryTimes(db);
    for (const auto& [key, time] : times) {
        auto found = machines.find(key);
        if (found != machines.end() && found->second.lastSeen) continue;
        machineOf(machines, key, current).lastSeen = time;
    }

    // 7. This Mac.
    if (current) {
        Machine& machine = machineOf(machines, *current, current);
        if (!machine.name) {
            std::string name = MachineIdentity::computerName();
            machine.name = name.empty() ? std::string("This machine") : name;
        }
    }

    // 8. Folding the earlier keys into the key that stands for them.
    std::set<std::string> targets;
    for (const auto& [earlier, target] : aliases) {
        (void)earlier;
        targets.insert(target);
    }
    for (const std::string& target : targets) {
        std::vector<std::string> earlier;
        if (current && target == *current) {
            earlier.assign(chain.begin(), chain.end() - 1);
        } else {
            for (const auto& [from, to] : aliases) {
                if (to == target) earlier.push_back(from);
            }
            earlier = oldestFirst(std::move(earlier), devices);
        }
        Machine merged = machineOf(machines, target, current);
        for (const std::string& key : earlier) {
            if (key == target) continue;
            auto found = machines.find(key);
            if (found == machines.end()) continue;
            const Machine folded = std::move(found->second);
            machines.erase(found);
            takeLater(merged.lastSeen, folded.lastSeen);
            if (!merged.name || merged.name->empty()) merged.name = folded.name;
        }
        merged.earlierKeys = std::move(earlier);
        machines[target] = std::move(merged);
    }

    // 9. Rows that stand for values another key stated are no machine.
    for (const Device& device : devices) {
        if (device.statedBy) machines.erase(device.id.text());
    }

    // 10, 11.
    std::vector<Machine> listed;
    for (auto& [key, machine] : machines) {
        (void)key;
        if (all || isListed(machine, times)) listed.push_back(std::move(machine));
    }
    std::sort(listed.begin(), listed.end(), Machine::sortsBefore);
    return listed;
}

}  // namespace quib
