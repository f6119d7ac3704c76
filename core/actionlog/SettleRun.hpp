#pragma once
// One settling run: its actions in log order, the indexes the passes walk, and the
// marks through which the passes speak to each other and to the outcome.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "actionlog/SettleClocks.hpp"
#include "actionlog/SettleItem.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "actionlog/SettleRecords.hpp"
#include "actionlog/SettleSchema.hpp"

namespace quib::Settle {

// The stored decision that stands for a table, record and unit.
struct Governing {
    std::size_t index = 0;  // the decision's item
    std::string chosen;     // the side it chose, unquoted

    friend bool operator==(const Governing&, const Governing&) = default;
};

// An amount of a project action that the currency step restated in the currency the
// project's money settles in (SettleCurrency.hpp), and the amount as it was written.
struct Restatement {
    std::string field;  // "rateMinor" or "amountMinor"
    std::string from;   // the literal as written
    std::string fromCurrency;
    std::string to;  // the literal the action applies
    std::string toCurrency;
    bool held = false;  // the rescale would have passed the most the figure takes

    friend bool operator==(const Restatement&, const Restatement&) = default;
};

// A company's currency change as the currency step met it (SettleCurrency.hpp), with the
// later changes of its line that met the same money changes apart: one question asks
// about them all.
struct CurrencyTurn {
    std::size_t change = 0;             // the company's update carrying "currencyCode"
    std::vector<std::size_t> changes;   // it and the later changes of its line, ascending
    std::vector<std::size_t> rescales;  // the live "project.rescale" items of their groups
    std::vector<std::size_t> clashes;   // money changes of its projects made apart from it
    // Money changes its line made after it to projects a clash changes too, apart from
    // those clashes: they stand and fall with the currency side.
    std::vector<std::size_t> followers;
    bool lostBefore = false;  // it had lost in the company's currency unit already

    friend bool operator==(const CurrencyTurn&, const CurrencyTurn&) = default;
};

struct Run {
    Schema schema;
    // Clocks computed over a larger part of the log; shared, since callers keep them
    // between runs.
    std::shared_ptr<const Clocks> given;
    // The actions in settling order; item i points at actions[i]. A move keeps them where
    // they are, a copy would leave the items pointing into the original, so there is none.
    std::vector<LoggedAction> actions;
    std::vector<Item> items;

    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    Run(Run&&) = default;
    Run& operator=(Run&&) = default;

    // Hashed for lookups only: every walk that reaches an output goes through
    // `records` or item order.
    std::unordered_map<Rec, std::vector<std::size_t>> byRecord;
    std::vector<Rec> records;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> groupOf;
    std::unordered_map<Rec, std::vector<std::size_t>> deletesOf;
    std::map<Rec, std::set<Rec>> children;

    std::set<std::size_t> out;
    std::map<std::size_t, std::set<std::string>> dropped;
    std::map<DecisionKey, Governing> governing;
    // Of a key on which more than one decision stands, those before the one in `governing`,
    // in log order: a company's several currency questions are each answered by the last
    // pick that named one of its sides.
    std::map<DecisionKey, std::vector<Governing>> earlierStanding;
    std::map<std::size_t, int> actOf;
    std::map<RecUnit, std::vector<std::size_t>> lineages;
    std::vector<Question> questions;
    std::vector<std::vector<std::size_t>> apartOf;

    // The clocks built over this run's own actions.
    Clocks own;

    // Per item, the amounts the currency step restated; the item's fields and its action's
    // text carry the restated literals. None until the step restates one: most runs never
    // do, and hold nothing for it.
    std::unique_ptr<std::map<std::size_t, std::vector<Restatement>>> restated;
    // What the currency step worked out where it kept money at its worth: per project item
    // it looked at, the currency the item's amounts were written in, worked out before any
    // restatement, so as written. None until the step keeps one company's money so.
    struct MoneyCurrencies {
        std::map<std::size_t, std::string> writtenIn;
    };
    std::unique_ptr<MoneyCurrencies> moneyCurrencies;

    // Clocks.
    void stampClocks();
    // Item a is known to follow item b.
    bool hasSeen(std::size_t a, std::size_t b) const;
    // What item i's clock holds for a machine key (canonical); 0 when absent.
    std::int64_t clockValue(std::size_t i, const std::string& machine) const;
    // Item i's clock as a map, values above 0 only.
    std::map<std::string, std::int64_t> clock(std::size_t i) const;

    // Lookups that give the empty list for a record without items.
    const std::vector<std::size_t>& itemsOf(const Rec& rec) const;
    const std::vector<std::size_t>& deletesOfRecord(const Rec& rec) const;
    bool isOut(std::size_t i) const { return !out.empty() && out.count(i) != 0; }
    bool isDropped(std::size_t i, const std::string& field) const;

    // Queries shared by the passes.
    bool carries(std::size_t i, const std::string& field) const;
    bool touches(std::size_t i, const std::string& unit) const;
    std::vector<std::string> unitNames(const Rec& rec) const;
    std::vector<std::string> fieldNames(const Rec& rec) const;
    void dropUnit(std::size_t i, const std::string& unit);
    // The field as item `at`'s machine knew it just before `at`: live changes only,
    // stopping at a live delete.
    std::optional<std::string> valueBefore(const Rec& rec, const std::string& field,
                                           std::size_t at) const;
    // The field as item `at` saw it, out and dropped changes included, passing deletes.
    std::optional<std::string> lastSeenValue(const Rec& rec, const std::string& field,
                                             std::size_t at) const;

    // Of the decisions standing for the key, the last whose chosen side `names` holds for
    // (in log order, the governing one last); none when it holds for none. One key can be
    // asked about in several questions, each answered by the pick that named its side.
    template <class Names>
    std::optional<Governing> decisionNaming(const DecisionKey& key, Names&& names) const {
        const auto last = governing.find(key);
        if (last == governing.end()) return std::nullopt;
        if (names(last->second.chosen)) return last->second;
        const auto earlier = earlierStanding.find(key);
        if (earlier == earlierStanding.end()) return std::nullopt;
        for (auto at = earlier->second.rbegin(); at != earlier->second.rend(); ++at) {
            if (names(at->chosen)) return *at;
        }
        return std::nullopt;
    }

    // The first member the decision has not seen; the first member when it saw them all
    // or when there is no decision. Members must not be empty.
    std::size_t anchor(const std::vector<std::size_t>& members,
                       std::optional<std::size_t> decision) const;

    // Records a question between two sides of one record and unit: the side whose first
    // change comes first in log order is listed first, the standing side is provisional,
    // and a decision that had seen every member (sorted, not empty) closes it.
    void askBetween(Kind kind, const Rec& rec, const std::string& unit, Side a, Side b,
                    bool aFirst, bool aStands, std::optional<std::size_t> decision,
                    std::vector<std::size_t> members);

    // Causal past and seen values, for rejoin.
    std::vector<LoggedAction> pastOf(const std::set<std::string>& ids) const;
    Fields seenValues(std::size_t i) const;

    Outcome outcome() const;
};

}  // namespace quib::Settle
