#pragma once
// Settling the merged log: from logged actions of all of one person's Macs to the
// fields each action applies, the questions for the user and the decisions that
// stand. A pure computation on values: every Mac derives the same outcome, with the
// same question ids, from the same actions in any order.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleCausality.hpp"
#include "actionlog/SettleClocks.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "actionlog/SettleRun.hpp"
#include "actionlog/SettleSchema.hpp"

namespace quib::Settle {

// The order a run puts `actions` in: order[i] is the index of the action that settles i-th.
std::vector<std::size_t> settlingOrder(const std::vector<LoggedAction>& actions);

// A run over the actions (any order), clocks stamped, nothing settled yet.
Run items(std::vector<LoggedAction> actions, Schema schema,
          std::shared_ptr<const Clocks> given = nullptr);

// Every pass in its fixed order over a built run. The run's own actions then hold what
// they apply, restated amounts included.
void runPasses(Run& run);

// The full settle: build the run, run the passes, read the outcome. The replay, the
// merge, compaction and rejoin all come through here.
Outcome settle(std::vector<LoggedAction> actions, const Schema& schema,
               std::shared_ptr<const Clocks> given = nullptr);

// The same, taking the actions in and handing them back in settling order: a caller that
// applies them next holds one copy of a long log, not two. They come back as settling
// applies them: a project's amounts that the currency step restated to keep their worth
// (SettleCurrency.hpp) carry the restated literals, so every replay writes those.
Outcome settleHandingBack(std::vector<LoggedAction>& actions, const Schema& schema,
                          std::shared_ptr<const Clocks> given = nullptr);

// A run for causal tests only: empty schema, no passes, an index by action id.
Causality run(std::vector<LoggedAction> actions, std::shared_ptr<const Clocks> given = nullptr);

// For each action a rejoin issues again (all when `only` is none), the values of its
// fields that its machine had seen when it acted.
std::map<std::string, Fields> rejoinSeen(const std::vector<LoggedAction>& actions,
                                         const Schema& schema,
                                         const std::optional<std::set<std::string>>& only);

}  // namespace quib::Settle
