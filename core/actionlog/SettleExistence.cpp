/*
 * Weighs each act of deletion against the changes that clash with it and marks the loser as out of
 * the run. For each act that has such changes, the earliest head among them is compared with the
 * act's root delete, unless a decision or a pick in the delete's own group settles it. Losers are
 * gathered in two lists and marked after the loop, while questions are handed to askBetween as the
 * loop goes. A background delete gives way without a question.
 */
#include "actionlog/SettleExistence.hpp"

#include <algorithm>

#include "actionlog/SettleDeleteActs.hpp"

namespace quib::Settle {

namespace {

bool concurrentWithRoot(const Run& run, std::size_t a, std::size_t root) {
    return !run.hasSeen(a, root) && !run.hasSeen(root, a);
}

// The first change of the record that starts the run of concurrent changes leading to z.
std::size_t headOfChange(const Run& run, std::size_t z, std::size_t root) {
    // With root 7 and z 9, where z had seen 6 and neither 6 nor 7 had seen the other, the head is
    // 6. The change then counts as earlier than the delete, although z itself comes later. Changes
    // the root had seen are passed over, and the break relies on itemsOf giving rising indexes.
    for (std::size_t d : run.itemsOf(run.items[z].rec)) {
        if (d > z) break;
        if (d != z && !run.hasSeen(z, d)) continue;
        if (run.items[d].action->op == "delete" || run.isOut(d) || d == root) continue;
        if (concurrentWithRoot(run, d, root)) return d;
    }
    return z;
}

// True when the delete's change group also holds a live insert of a decision. Such a delete stands
// even when it came after the changes, as long as no governing decision says otherwise.
bool groupHoldsPick(const Run& run, std::size_t root) {
    const std::vector<std::size_t>& group = run.groups[run.groupOf[root]];
    return std::any_of(group.begin(), group.end(), [&](std::size_t g) {
        return run.items[g].isDecision && run.items[g].action->op == "insert" && !run.isOut(g);
    });
}

std::vector<std::string> actionIds(const Run& run, const std::vector<std::size_t>& indexes) {
    std::vector<std::string> ids;
    ids.reserve(indexes.size());
    for (std::size_t i : indexes) ids.push_back(run.items[i].id);
    return ids;
}

}  // namespace

void settleExistence(Run& run) {
    std::vector<Act> acts = gatherActs(run);

    // Drops land only when every act is done, so no act sees another act's drops.
    std::vector<std::size_t> losingChanges;
    std::vector<std::size_t> losingActs;
    for (std::size_t position = 0; position < acts.size(); ++position) {
        const Act& act = acts[position];
        std::vector<std::size_t> changes = changesAgainst(run, act, position);
        if (changes.empty()) continue;

        const std::size_t root = act.root;
        const Item& rootItem = run.items[root];
        // The root's deletes and what they took stand or fall together, so the whole list loses at
        // once.
        std::vector<std::size_t> actItems = act.deletes;
        actItems.insert(actItems.end(), act.taken.begin(), act.taken.end());
        std::sort(actItems.begin(), actItems.end());

        // A background delete never overrides what a user did meanwhile.
        if (rootItem.background) {
            losingActs.insert(losingActs.end(), actItems.begin(), actItems.end());
            continue;
        }

        std::vector<std::size_t> heads;
        for (std::size_t z : changes) heads.push_back(headOfChange(run, z, root));
        const std::size_t earliestHead = *std::min_element(heads.begin(), heads.end());
        // The earliest head speaks for all the changes: with heads {6, 11} and root 8 the delete
        // is not first, though one head came after it.
        const bool deleteFirst = root < earliestHead;

        auto governing =
            run.governing.find(DecisionKey{rootItem.rec.table, rootItem.rec.id, "existence"});
        const bool decided = governing != run.governing.end();
        bool deleteStands = false;
        if (decided) {
            // A governing decision outranks both group and order. A choice of anything but the
            // root's id lets the changes stand.
            deleteStands = governing->second.chosen == rootItem.id;
        } else {
            deleteStands = groupHoldsPick(run, root) || deleteFirst;
        }
        if (deleteStands) {
            losingChanges.insert(losingChanges.end(), changes.begin(), changes.end());
        } else {
            losingActs.insert(losingActs.end(), actItems.begin(), actItems.end());
        }

        const bool ownRecordOnly = std::all_of(changes.begin(), changes.end(), [&](std::size_t z) {
            return run.items[z].rec == rootItem.rec;
        });

        Side deleteSide{rootItem.id, rootItem.machine, actionIds(run, actItems), {}};
        // The last change names its side and gives the values shown for it, while the action list
        // holds all of them. The record's id is removed as it is no changed value.
        const Item& last = run.items[changes.back()];
        Fields changeValues = last.fields.toFields();
        changeValues.erase("id");
        Side changeSide{last.id, last.machine, actionIds(run, changes), std::move(changeValues)};

        std::vector<std::size_t> members = changes;
        members.push_back(root);
        // A head may be one of the changes already, or an earlier change missing from them, so
        // heads are added and repeats then removed.
        members.insert(members.end(), heads.begin(), heads.end());
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());

        std::optional<std::size_t> decision;
        if (decided) decision = governing->second.index;
        // One change on another record, such as a child of the deleted one, is enough to make the
        // question parentDeleted.
        run.askBetween(ownRecordOnly ? Kind::deleteVsChange : Kind::parentDeleted, rootItem.rec,
                       "existence", std::move(deleteSide), std::move(changeSide), deleteFirst,
                       deleteStands, decision, std::move(members));
    }

    // A change that lost to one act is marked out even if it stood against another.
    for (std::size_t i : losingChanges) run.out.insert(i);
    for (std::size_t i : losingActs) run.out.insert(i);
}

}  // namespace quib::Settle
