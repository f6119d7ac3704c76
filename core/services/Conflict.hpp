#pragma once
// A question between machines as the conflict service reads it back: the question, its
// sides and the actions of the log that a side or a history names.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/DatabaseValue.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

// Column name to database value: a record's values, or those a side or action gives it.
using ConflictValues = std::map<std::string, DatabaseValue>;

class RecordHasher;
// Feeds a values map into a hash, by content.
void hashConflictValues(RecordHasher& hasher, const ConflictValues& values);

// One action as a side, a history or a timeline shows it. An action the log no longer
// holds keeps its id alone.
struct ConflictAction {
    std::string id;  // "machine:seq"
    std::optional<Instant> at{};
    std::optional<std::string> kind{};
    std::optional<std::string> op{};  // "insert", "update" or "delete"
    std::optional<std::string> machine{};
    std::optional<std::string> machineName{};
    std::optional<std::string> table{};
    std::optional<Uuid> target{};
    ConflictValues values{};

    friend bool operator==(const ConflictAction&, const ConflictAction&) = default;
};

struct ConflictSide {
    std::string letter;  // "a" to "z", then "s27", "s28", …
    std::string head;    // the action whose outcome the side stands for
    std::string machine;
    std::string machineName;
    std::vector<ConflictAction> actions{};
    ConflictValues values{};
    // "time" or "archive" on an archived question, the entry's id on an overlap.
    std::optional<std::string> name{};
    bool deletes = false;

    friend bool operator==(const ConflictSide&, const ConflictSide&) = default;
};

struct Conflict {
    Uuid id{};
    std::string kind;
    std::string table;
    Uuid record{};
    std::string unit;
    std::vector<ConflictSide> sides{};
    std::optional<std::string> provisional{};  // the letter the rows show meanwhile
    std::optional<std::string> closedBy{};     // the answering decision's action id

    bool isOpen() const { return !closedBy.has_value(); }
    // The latest time of any side's actions; none when none has one.
    std::optional<Instant> latest() const;

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ConflictAction> {
    std::size_t operator()(const quib::ConflictAction& action) const noexcept;
};
template <>
struct std::hash<quib::ConflictSide> {
    std::size_t operator()(const quib::ConflictSide& side) const noexcept;
};
template <>
struct std::hash<quib::Conflict> {
    std::size_t operator()(const quib::Conflict& conflict) const noexcept;
};
