#pragma once
// A question as the conflict service shows it, with what happened since and what each
// side would leave, and the questions of one record gathered for one page.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/Conflict.hpp"

namespace quib {

// An amount of a project as one side of a currency question leaves it: in minor units of
// the currency the project's money is then in, and the currency it was typed in when that
// is another (a restatement keeps its worth).
struct ConflictAmount {
    Uuid project{};
    std::string billingType{};  // as the side leaves it, stored name
    // "rateMinor" or "amountMinor"; empty where the side leaves the project billing nothing
    // the question is about, so that its billing type alone tells what it leaves.
    std::string field{};
    std::int64_t minor = 0;
    std::string currency{};
    std::optional<std::string> typedIn{};

    friend bool operator==(const ConflictAmount&, const ConflictAmount&) = default;
};

struct ConflictDetail {
    Conflict conflict;
    // Later changes of the record in the question's unit that saw every side, in log order.
    std::vector<ConflictAction> since{};
    // Side letter to the record's values were that side picked; empty unless asked for.
    std::map<std::string, std::optional<ConflictValues>> under{};
    // Action ids of the decisions on the question that do not stand, in log order.
    std::vector<std::string> overruled{};
    // Of a question on a company's currency: side letter to every amount of the projects
    // the sides edit as that side leaves it, project by project in the order the sides
    // first name them, each project's rate before its amount. Empty for every other kind.
    std::map<std::string, std::vector<ConflictAmount>> amounts{};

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
