#include "actionlog/ActionSyncPosition.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"
#include "database/Statement.hpp"

namespace quib::ActionSync {

namespace {

// The distinct machines of `action` by skipping along its primary key: each step seeks
// the least machine above the one before, so the walk costs one seek per machine instead
// of a pass over every action.
constexpr const char* machineWalk =
    "WITH RECURSIVE walk(machine) AS (\n"
    "    SELECT (SELECT machine FROM action ORDER BY machine LIMIT 1)\n"
    "    UNION ALL SELECT (SELECT a.machine FROM action AS a WHERE a.machine > walk.machine\n"
    "        ORDER BY a.machine LIMIT 1) FROM walk WHERE walk.machine IS NOT NULL)\n";

std::string upperKey(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::vector<std::string> logMachines(Database& db) {
    static const std::string sql =
        std::string(machineWalk) +
        "SELECT machine FROM walk WHERE machine IS NOT NULL ORDER BY machine";
    std::vector<std::string> machines;
    Statement statement = db.prepare(sql);
    while (statement.step()) machines.emplace_back(statement.bytes(0).value_or(""));
    return machines;
}

}  // namespace

Position position(Database& db) {
    // The highest seq of a machine is the last key of its stretch of the primary key.
    static const std::string sql =
        std::string(machineWalk) +
        "SELECT machine, MAX(s) AS s FROM (\n"
        "    SELECT machine, (SELECT MAX(seq) FROM action AS a WHERE a.machine = walk.machine)"
        " AS s\n"
        "        FROM walk WHERE machine IS NOT NULL\n"
        "    UNION ALL SELECT machine, lastSeq FROM log_seq)\n"
        "GROUP BY machine";
    Position result;
    Statement statement = db.prepare(sql);
    while (statement.step()) {
        DatabaseValue s = statement.value(1);
        if (const auto* seq = std::get_if<std::int64_t>(&s)) {
            result[std::string(statement.bytes(0).value_or(""))] = *seq;
        }
    }
    return result;
}

std::vector<Wire> outgoing(Database& db, const Position& lacking,
                           const std::optional<Position>& machines) {
    std::optional<std::map<std::string, std::int64_t>> caps;
    if (machines) {
        caps.emplace();
        for (const auto& [key, value] : *machines) {
            auto [it, inserted] = caps->try_emplace(upperKey(key), 0);
            it->second = std::max(it->second, value);
        }
    }
    std::vector<Wire> wires;
    for (const std::string& machine : logMachines(db)) {
        std::int64_t upper = std::numeric_limits<std::int64_t>::max();
        if (caps) {
            auto cap = caps->find(upperKey(machine));
            if (cap == caps->end()) continue;
            upper = cap->second;
        }
        auto found = lacking.find(machine);
        std::int64_t lower = found == lacking.end() ? 0 : found->second;
        Statement statement = db.prepare(
            "SELECT * FROM action WHERE machine = ? AND seq > ? AND seq <= ? ORDER BY seq");
        statement.bind(1, machine).bind(2, lower).bind(3, upper);
        while (statement.step()) wires.emplace_back(LoggedAction::fromRow(statement.row()));
    }
    return wires;
}

std::vector<Wire> sending(Database& db, const Position& lacking,
                          const std::optional<Position>& machines) {
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 0) return {};
    return outgoing(db, lacking, machines);
}

}  // namespace quib::ActionSync
