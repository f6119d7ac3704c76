#pragma once
// Keeping what money is worth when a company's currency change is asked about or lost.
//
// A rate or an amount is a count of minor units in the currency its project's money was
// in where it was written: the machine that wrote it showed the project in that currency.
// Which side of a currency question stands, while it is open and after a pick of either
// side, can leave the project's money in another one: a project made on a machine that did
// not know of the change keeps its company's old currency while the change stands, and a
// rate typed after the change is in the new currency when the change gives way. Such an
// amount is restated by the rescale a currency change makes itself (Project::rescaledMinor)
// into the currency the project's money settles in, so that it keeps its worth, and the
// project's code follows. A restatement that would carry a figure past the most it takes
// (MoneyLimits) stops there, as a currency change refuses to go past it.
//
// Where an amount was written is read from the action: its own "currencyCode" when it
// carries one (an insert, a rescale), else its project's currency as its machine showed
// it, worked out over the actions that machine had seen: its company's currency there
// (each currency change standing or giving way as the currency step decides with what
// that machine knew: the clashes it had seen, a pick it had seen), unless the project kept
// a currency of its own. The currency the project settles in is the same worked out over
// the whole run. All of it reads the run alone, so every Mac restates alike.
#include <vector>

#include "actionlog/SettleCurrency.hpp"
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// After settleCurrency has settled the company's currency changes (`turns`): when one of
// them met clashes or lost, restates the company's projects' live amounts written in a
// currency of other digits than the one their project settles in, in the items' fields and
// in the run's own actions, and notes each in `restated`. Otherwise nothing.
void restateMoney(Run& run, const Rec& company, const std::vector<CurrencyTurn>& turns);

}  // namespace quib::Settle
