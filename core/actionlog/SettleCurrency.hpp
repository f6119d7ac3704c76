#pragma once
// A company's currency change against its projects' money, and keeping what that money is
// worth when the change is asked about or lost.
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
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A company's currency change (with the rescales of its write) against money changes
// of its projects made without knowledge of it: one side gives way and a `money`
// question on "currency" asks. Later changes of the same line that met the same money
// changes apart are asked about with it, in one question whose currency side stands for the
// last of them; and the line's own money changes of a project those changes edit too stand
// and fall with it, so that neither pick leaves two of one project's edits to ask about
// again. A pick answers a question only when it names one of its sides. Where a change
// was asked about or lost, the money of the company's projects is then kept at its worth
// (restateMoney).
void settleCurrency(Run& run, const Rec& company);

// After settleCurrency has settled the company's currency changes (`turns`): when one of
// them met clashes or lost, restates the company's projects' live amounts written in a
// currency of other digits than the one their project settles in, in the items' fields and
// in the run's own actions, and notes each in `restated`, and the currency every amount it
// looked at was written in in `moneyCurrencies`. Otherwise nothing.
void restateMoney(Run& run, const Rec& company, const std::vector<CurrencyTurn>& turns);

// The entries whose unit in the table is "money".
Fields moneyFields(const Fields& fields, std::string_view table);

}  // namespace quib::Settle
