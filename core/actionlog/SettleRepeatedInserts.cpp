/*
 * Compares the later standing inserts of each record with the first one, field by field, and notes
 * the repeated fields in run.dropped; the items themselves stay as they are.
 */
#include "actionlog/SettleRepeatedInserts.hpp"

namespace quib::Settle {

void settleInserts(Run& run) {
    for (const Rec& rec : run.records) {
        std::vector<std::size_t> inserts;
        for (std::size_t i : run.itemsOf(rec)) {
            if (run.items[i].action->op == "insert" && !run.isOut(i)) inserts.push_back(i);
        }
        if (inserts.size() < 2) continue;
        const FieldRow& reference = run.items[inserts.front()].fields;
        for (std::size_t k = 1; k < inserts.size(); ++k) {
            std::size_t h = inserts[k];
            // Deletes set out still count: the insert was made knowing the record gone.
            bool recreation = false;
            for (std::size_t d : run.deletesOfRecord(rec)) {
                if (d != h && run.hasSeen(h, d)) {
                    recreation = true;
                    break;
                }
            }
            if (recreation) continue;
            for (const auto& [field, text] : run.items[h].fields) {
                if (field == "id") continue;
                auto same = reference.find(field);
                // The literal texts must match exactly. If the first insert holds a name 'A' and a
                // rate 5, a later one with 'A' and 7 loses only the name, so its rate still counts
                // as a change.
                if (same != reference.end() && same->second == text) run.dropped[h].insert(field);
            }
        }
    }
}

}  // namespace quib::Settle
