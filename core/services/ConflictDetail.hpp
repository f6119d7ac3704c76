#pragma once
// A question as the conflict service shows it, with what happened since and what each
// side would leave, and the questions of one record gathered for one page.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/Conflict.hpp"

namespace quib {

struct ConflictDetail {
    Conflict conflict;
    // Later changes of the record in the question's unit that saw every side, in log order.
    std::vector<ConflictAction> since{};
    // Side letter to the record's values were that side picked; empty unless asked for.
    std::map<std::string, std::optional<ConflictValues>> under{};
    // Action ids of the decisions on the question that do not stand, in log order.
    std::vector<std::string> overruled{};

    friend bool operator==(const ConflictDetail&, const ConflictDetail&) = default;
};

struct ConflictGroup {
    std::string key;    // table, U+001F, the record's upper-case id
    std::string table;  // "plan_item" for overlaps gathered under their to-do
    Uuid record{};
    std::string title;
    std::vector<ConflictDetail> questions{};

    friend bool operator==(const ConflictGroup&, const ConflictGroup&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ConflictDetail> {
    std::size_t operator()(const quib::ConflictDetail& detail) const noexcept;
};
template <>
struct std::hash<quib::ConflictGroup> {
    std::size_t operator()(const quib::ConflictGroup& group) const noexcept;
};
