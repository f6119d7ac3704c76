#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Row;

// One row of `action`: one inserted, updated or deleted row of a logged table.
// `kind`, `table` and `op` stay texts: the log holds fallback kinds and
// whatever other machines sent.
struct LoggedAction {
    std::string machine;
    std::int64_t seq = 0;
    std::int64_t atWall = 0;
    std::int64_t atCount = 0;
    std::string kind;
    std::optional<std::string> group;  // column grp
    std::string table;                 // column tbl
    Uuid target;
    std::string op;
    std::string fields;
    bool background = false;
    std::optional<std::string> seen;
    std::int64_t version = 1;
    std::optional<bool> groupEnd;
    std::optional<std::string> origin;
    std::optional<std::string> saw;

    // Reads the thirteen columns every schema with the log has; groupEnd,
    // origin and saw only when the row has them. A missing or unreadable
    // required column throws DatabaseError.
    static LoggedAction fromRow(const Row& row);

    // atWall as a point in time.
    Instant at() const { return Instant(std::chrono::milliseconds(atWall)); }
    // "machine:seq", the action's name across the shared log.
    std::string id() const { return machine + ":" + std::to_string(seq); }

    friend bool operator==(const LoggedAction&, const LoggedAction&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::LoggedAction> {
    std::size_t operator()(const quib::LoggedAction& action) const noexcept;
};
