#pragma once
// Settling a long log part by part. The records of a log fall into parts no action links
// across: a change group, a field naming another record settling reads with it (a parent,
// a copy's source, a decision's record, an overlap's other entry). Each part settles alone to what it settles
// to beside the others, so a run need only ever hold one part's items, flat rows and lines.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleClocks.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "actionlog/SettleSchema.hpp"

namespace quib::Settle {

// A run's own work grows with its log, but each run costs something of its own too: a part
// holds linked sets until it reaches this many actions.
inline constexpr std::size_t partActions = 16384;

// Up to this many actions a log settles in one run: finding its parts and settling them
// apart costs more than holding it whole, and whole it still fits in a few hundred MB.
inline constexpr std::size_t wholeRunUpTo = 131072;

// How a log that opens with a snapshot falls apart. By default every action then falls in
// part 0. With `leadingSnapshotApart`, the actions of one snapshot that all stand before
// every other action of the log (the log a fold leaves, or what a fold folds again) link
// only through what their fields name, not through their one change group. Every later
// action has seen every member of such a snapshot, and no pass reaches across records by a
// group but from a change that is not a snapshot's (an overruled pick, a deletion's act, a
// split, a currency change and its rescales, an unlink against a concurrent move), so each
// part settles as the whole log settles it. Another snapshot's or a baseline's action, an
// action under the key of no snapshot kind, or a member that does not come first still
// puts everything in part 0.
struct PartRules {
    bool leadingSnapshotApart = false;
};

// Which part each action falls in, parts numbered from 0 in the order of their first
// action, each made of whole linked sets taken in that order until it holds `least`
// actions (the last may hold fewer); every action in part 0 when the log holds a
// snapshot's or a baseline's action or an action of a table that is not logged, which
// settle against the log as a whole.
std::vector<std::size_t> linkedParts(const std::vector<LoggedAction>& actions,
                                     const Schema& schema, std::size_t least = 1,
                                     PartRules rules = {});
// The same over actions held elsewhere.
std::vector<std::size_t> linkedParts(const std::vector<const LoggedAction*>& actions,
                                     const Schema& schema, std::size_t least = 1,
                                     PartRules rules = {});

// The causal clocks a run over all of `actions` builds for itself, as one list that runs
// over some of them can be given.
Clocks runClocks(const std::vector<LoggedAction>& actions);

// What a run's clocks read of one action, its texts held elsewhere: a long log read for
// its clocks alone need not hold its actions.
struct ClockSource {
    std::int64_t atWall = 0;
    std::int64_t atCount = 0;
    const std::string* machine = nullptr;  // as written
    std::int64_t seq = 0;
    const std::optional<std::string>* seen = nullptr;
};
// The same clocks over such outlines.
Clocks runClocks(const std::vector<ClockSource>& actions);

// linkedParts over actions met one at a time, none of them kept: what links them is noted
// as each comes. `parts` answers as linkedParts would over all of them in that order.
class PartFinder {
public:
    explicit PartFinder(const Schema& schema, PartRules rules = {});
    ~PartFinder();
    PartFinder(const PartFinder&) = delete;
    PartFinder& operator=(const PartFinder&) = delete;

    void add(const LoggedAction& action);
    std::size_t count() const;
    // Once, after the last add.
    std::vector<std::size_t> parts(std::size_t least = 1);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// settleHandingBack, run part by part (linkedParts with `least`) when the log falls into
// more than one: the outcome
// is the same; the actions come back in settling order from one part, in the order they
// came from several. `given`, when none, is worked out over the whole log first.
Outcome settleInParts(std::vector<LoggedAction>& actions, const Schema& schema,
                      std::shared_ptr<const Clocks> given = nullptr,
                      std::size_t least = partActions, PartRules rules = {});

}  // namespace quib::Settle
