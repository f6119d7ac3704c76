#pragma once
// What a pick of one side of a question would do, and what it did. Made and filled by
// the planning and picking of questions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/Conflict.hpp"

namespace quib {

// A record a pick brings back or deletes, with what names it: its title as the conflict
// service gives it, and its row, else what its last actions left.
struct ConflictPlanRecord {
    std::string table;
    Uuid id{};
    std::string title;
    ConflictValues values{};

    friend bool operator==(const ConflictPlanRecord&, const ConflictPlanRecord&) = default;
};

// An amount of a project that a pick of a currency question restates to keep its worth:
// the rate or amount as it was written, and as the picked side leaves it in the currency
// the project's money is then in.
struct ConflictRestatement {
    Uuid project{};
    std::string billingType;  // the project's billing type as stored, for the figure's word
    std::string field;        // "rateMinor" or "amountMinor"
    std::int64_t fromMinor = 0;
    std::string fromCurrency;
    std::int64_t toMinor = 0;
    std::string toCurrency;
    bool held = false;  // stopped at the most the figure takes

    friend bool operator==(const ConflictRestatement&, const ConflictRestatement&) = default;
};

struct ConflictPlan {
    Conflict conflict;
    std::string picked;
    std::string chosen;
    ConflictValues keeps{};
    std::vector<Uuid> deletes{};
    std::optional<Uuid> stops{};
    std::optional<Uuid> unarchives{};
    bool closed = false;
    std::vector<std::string> asks{};
    // Of a record deleted on one machine while another worked under it: the records with
    // no row now that the pick brings back (the record itself among them), and those with a
    // row now that it deletes besides the record `deletes` names. Empty for an answered
    // question and for every other kind.
    std::vector<ConflictPlanRecord> bringsBack{};
    std::vector<ConflictPlanRecord> alsoDeletes{};
    // Of a currency question: the amounts that stand restated once the side is picked, the
    // standing side's included (its amounts show restated already). Empty for an answered
    // question and for every other kind.
    std::vector<ConflictRestatement> restates{};

    friend bool operator==(const ConflictPlan&, const ConflictPlan&) = default;
};

struct PickedConflict {
    Uuid id{};
    std::string picked;
    std::optional<std::string> decision{};
    bool wrote = false;

    friend bool operator==(const PickedConflict&, const PickedConflict&) = default;
};

}  // namespace quib
