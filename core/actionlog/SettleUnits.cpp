#include "actionlog/SettleUnits.hpp"

#include "actionlog/SettleCurrency.hpp"
#include "actionlog/SettleEntrySpan.hpp"
#include "actionlog/SettleUnitLines.hpp"

namespace quib::Settle {

bool isChain(const Run& run, const std::vector<std::size_t>& list) {
    for (std::size_t k = 1; k < list.size(); ++k) {
        if (list[k - 1] == list[k] || !run.hasSeen(list[k], list[k - 1])) return false;
    }
    return true;
}

void settleUnits(Run& run) {
    // Companies come before projects, so a money change that lost to a currency change
    // is no live change when its project's money is looked at.
    for (const Rec& rec : run.records) {
        for (const std::string& unitName : run.unitNames(rec)) {
            std::vector<std::size_t> live;
            for (std::size_t i : run.itemsOf(rec)) {
                if (!run.touches(i, unitName)) continue;
                // A rescale follows its company's currency change and is settled with it.
                if (unitName == "money" && run.items[i].action->kind == "project.rescale") continue;
                live.push_back(i);
            }
            if (live.empty()) continue;
            if (isChain(run, live)) {
                // Records and their units come in order: the end is the usual place.
                run.lineages.insert_or_assign(run.lineages.end(), RecUnit{rec, unitName},
                                              std::move(live));
                continue;
            }
            settleUnit(run, rec, unitName, live);
        }
        if (rec.table == "time_entry") settleEntrySpan(run, rec);
        if (rec.table == "company") settleCurrency(run, rec);
    }
}

}  // namespace quib::Settle
