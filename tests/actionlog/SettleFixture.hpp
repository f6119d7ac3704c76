#pragma once
// Small logs written as literal action lists for the settling tests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

inline const std::string machineA = "AAAAAAAA-0000-4000-8000-000000000001";
inline const std::string machineB = "BBBBBBBB-0000-4000-8000-000000000002";
inline const std::string machineC = "CCCCCCCC-0000-4000-8000-000000000003";

inline Uuid recordUuid(int n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0x10;
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

// The records most small logs are about: a project and two entries.
inline const Uuid p1 = recordUuid(1);
inline const Uuid e1 = recordUuid(2);
inline const Uuid e2 = recordUuid(3);

// The X'..' literal a record id field holds.
inline std::string idLiteral(const Uuid& id) {
    std::string hex = id.text();
    std::string out = "X'";
    for (char c : hex) {
        if (c != '-') out.push_back(c);
    }
    return out + "'";
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

// One action; the wall clock defaults to the seq so a machine's actions stay in order.
struct Act {
    std::string machine;
    std::int64_t seq = 1;
    std::string table = "project";
    Uuid target;
    std::string op = "update";
    std::string fields = "{}";
    std::string kind = "project.edit";
    std::optional<std::string> seen{};
    std::int64_t at = -1;
    std::optional<std::string> group{};
    bool background = false;
    std::optional<std::string> saw{};

    LoggedAction make() const {
        LoggedAction action;
        action.machine = machine;
        action.seq = seq;
        action.atWall = at >= 0 ? at : seq * 1000;
        action.kind = kind;
        action.group = group;
        action.table = table;
        action.target = target;
        action.op = op;
        action.fields = fields;
        action.background = background;
        action.seen = seen;
        action.saw = saw;
        return action;
    }
};

inline std::vector<LoggedAction> makeAll(const std::vector<Act>& acts) {
    std::vector<LoggedAction> out;
    for (const Act& act : acts) out.push_back(act.make());
    return out;
}

inline std::string seenOf(const std::string& machine, std::int64_t seq) {
    return "{\"" + machine + "\":" + std::to_string(seq) + "}";
}

}  // namespace quib::testing
