#pragma once
// What a pick of one side of a question would do, and what it did. Made and filled by
// the planning and picking of questions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/Conflict.hpp"
#include "services/ConflictDetail.hpp"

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

// An amount of a currency question's company that a pick changes from what shows now, or an
// amount of another side that it drops while what shows stays. `from` is the amount as it
// shows (for a drop: the other side's), `to` as the pick leaves it.
struct ConflictMove {
    enum class Kind {
        restates,  // the same worth in another currency
        changes,   // another amount
        drops      // the other side's amount, which never showed, is given up
    };
    Kind kind = Kind::changes;
    ConflictAmount from{};
    ConflictAmount to{};

    friend bool operator==(const ConflictMove&, const ConflictMove&) = default;
};

// What a currency question's company and projects are under one side: found by settling
// the company's and its projects' actions with a pick of that side added.
struct ConflictMoneyUnder {
    std::optional<std::string> companyCurrency{};
    // Every project's rate and amount as left, in the projects' order, rate first.
    std::vector<ConflictAmount> amounts{};
    // As ConflictPlan::restates.
    std::vector<ConflictRestatement> restates{};

    friend bool operator==(const ConflictMoneyUnder&, const ConflictMoneyUnder&) = default;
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
    // Of a currency question: every amount of the company's projects that the pick changes
    // from what shows now, and each amount of another side it drops unseen; those that
    // `restates` names already are left out. Empty for an answered question and for every
    // other kind.
    std::vector<ConflictMove> moves{};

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
