#pragma once
// Decisions: which side of a question between machines stands. Here the pieces a writer
// of decisions needs: the key of two entries' overlap, the decision that stands for a
// key, recording a keep-both decision, a decision's action id, and settling the groups
// that wrote decisions.
//
// Every operation runs on a connection inside the caller's transaction and throws the
// database's errors unchanged.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

class ConflictService {
public:
    // What a decision is about: a record and the unit of it.
    struct DecisionKey {
        Uuid record{};
        std::string unit;
        friend bool operator==(const DecisionKey&, const DecisionKey&) = default;
    };

    // A decision row as it stands for its key.
    struct StandingDecision {
        Uuid id{};
        std::string chosen;
        friend bool operator==(const StandingDecision&, const StandingDecision&) = default;
    };

    // The overlap question of two entries, the same on every Mac whichever is named
    // first: the record is the id whose upper-case text sorts first, the unit
    // "overlap:" and the other id's text.
    static DecisionKey overlapKey(const Uuid& a, const Uuid& b);

    // The decision of that key that comes last in log order; one whose insert action is
    // missing comes after all that have one. None when the key has no decision.
    static std::optional<StandingDecision> standingDecision(Database& db, std::string_view table,
                                                            const Uuid& record,
                                                            std::string_view unit);

    // Records that both entries of a pair keep running ("both" on a time_entry key), in
    // the caller's scope.
    static void insertDecision(Database& db, const Uuid& id, const Uuid& record,
                               const std::string& unit, Instant at);

    // "machine:seq" of the action that inserted the decision; none without one.
    static std::optional<std::string> decisionAction(Database& db, const Uuid& decisionId);

    // After the scope that wrote the decision has ended, inside its transaction: hands
    // every write of the decision's group to the merge's question pass, as if the group
    // had just arrived, so the records it touched settle with the decision in force. A
    // decision no action inserted hands over nothing.
    static void settleDecisionGroup(Database& db, const Uuid& decisionId);

    // After the scope that wrote the decisions has ended, inside its transaction: settles
    // what their groups changed and answers their action ids in the order of the ids,
    // leaving out ids that no action inserted. An empty list does nothing at all.
    static std::vector<std::string> decisionWrites(Database& db, const std::vector<Uuid>& ids);
};

}  // namespace quib
