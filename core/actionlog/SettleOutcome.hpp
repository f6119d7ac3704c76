#pragma once
// What a settle hands back: the field sets to apply, the questions for the user and
// the decisions that stand; and the question with its sides and kind.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/SettleRecords.hpp"
#include "support/Uuid.hpp"

namespace quib::Settle {

enum class Kind { time, move, money, deleteVsChange, parentDeleted, archived, overlap };

inline constexpr Kind allKinds[] = {Kind::time,           Kind::move,          Kind::money,
                                    Kind::deleteVsChange, Kind::parentDeleted, Kind::archived,
                                    Kind::overlap};

std::string_view rawValue(Kind kind);
// Exactly the raw texts; any other text is no kind.
std::optional<Kind> kindFromRawValue(std::string_view raw);

struct Side {
    std::string head;  // the action id that names the side
    std::string machine;
    std::vector<std::string> actions;
    Fields values;  // what the unit holds when this side stands; empty for a delete

    friend bool operator==(const Side&, const Side&) = default;
};

struct Question {
    Uuid id;
    Kind kind = Kind::time;
    std::string table;
    Uuid record;
    std::string unit;
    std::vector<Side> sides;
    std::size_t provisional = 0;  // the side the settled rows show until the user picks
    std::optional<std::string> closedBy;

    friend bool operator==(const Question&, const Question&) = default;
};

struct Outcome {
    // Action id to the fields to apply; no entry applies all, an empty set nothing.
    std::map<std::string, std::set<std::string>> fields;
    std::vector<Question> questions;
    std::set<std::string> standing;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The same on every Mac for the same record, unit and anchor action.
Uuid questionId(const Uuid& record, std::string_view unit, std::string_view anchorId);

// Record's upper-case text, unit, closed before open, then the id's text.
bool questionLess(const Question& a, const Question& b);

}  // namespace quib::Settle
