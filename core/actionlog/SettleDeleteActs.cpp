/*
 * Joins the deletes of one change group into acts and finds the outside changes that each act
 * collides with. gatherActs links deletes through cascade columns, picks the topmost as root,
 * attaches the unlinks and skip rows that came with them, and records each act's position in
 * run.actOf. changesAgainst reads that map, so it needs gatherActs to have run first and must be
 * given the act's position in the sorted result. hangsUnder decides whether a record sat below a
 * deleted one, judged by what a given item had seen.
 */
#include "actionlog/SettleDeleteActs.hpp"

#include <algorithm>
#include <map>

namespace quib::Settle {

namespace {

// Lives at namespace scope because cascadeRulesOf returns a reference, which must stay valid for
// tables without rules.
const Schema::Rules noCascadeRules;

const Schema::Rules& cascadeRulesOf(const Run& run, const std::string& table) {
    auto at = run.schema.cascade.find(table);
    return at == run.schema.cascade.end() ? noCascadeRules : at->second;
}

// Reads the parent link as it stood for item `at`, not as the whole run leaves it. Without a seen
// value there is no parent to follow.
std::optional<Uuid> seenRecordId(const Run& run, const Rec& rec, const std::string& column,
                                 std::size_t at) {
    std::optional<std::string> text = run.lastSeenValue(rec, column, at);
    if (!text) return std::nullopt;
    return recordID(*text);
}

// Reads the value this item itself writes, which for a move is the new parent rather than the one
// seen before.
std::optional<Uuid> ownRecordId(const Item& item, const std::string& column) {
    auto at = item.fields.find(column);
    if (at == item.fields.end()) return std::nullopt;
    return recordID(at->second);
}

// Union–find over the positions of a group's deletes: the smaller position wins.
std::size_t actRepresentative(std::vector<std::size_t>& parent, std::size_t q) {
    while (parent[q] != q) {
        // Points the node at its grandparent while walking, so later lookups get shorter without
        // changing which position represents the set.
        parent[q] = parent[parent[q]];
        q = parent[q];
    }
    return q;
}

bool unlinksTodo(const Item& item) {
    if (item.rec.table != "time_entry" || item.action->op != "update") return false;
    if (item.action->kind == "entry.unlink") return true;
    auto plan = item.fields.find("planItemId");
    // Field values are stored as literal text, so a cleared link is the bare word NULL; an update
    // that leaves the column out does not count.
    return plan != item.fields.end() && plan->second == "NULL";
}

// The group's acts in the order of their first delete.
std::vector<Act> actsOfGroup(const Run& run, const std::vector<std::size_t>& group) {
    // From here on q is a position in this list, while the values in it are indexes into
    // run.items; the two must not be mixed.
    std::vector<std::size_t> deletes;
    for (std::size_t j : group) {
        const Item& item = run.items[j];
        if (item.settled && item.action->op == "delete" && !run.isOut(j) && !item.isBase &&
            item.action->kind != "entry.skipped") {
            deletes.push_back(j);
        }
    }
    if (deletes.empty()) return {};

    std::map<Rec, std::size_t> firstPosition;
    for (std::size_t q = 0; q < deletes.size(); ++q) {
        firstPosition.try_emplace(run.items[deletes[q]].rec, q);
    }
    std::vector<std::size_t> parent(deletes.size());
    for (std::size_t q = 0; q < parent.size(); ++q) parent[q] = q;
    std::vector<bool> parentGone(deletes.size(), false);
    for (std::size_t q = 0; q < deletes.size(); ++q) {
        const Rec& rec = run.items[deletes[q]].rec;
        for (const auto& [column, parentTable] : cascadeRulesOf(run, rec.table)) {
            std::optional<Uuid> id = seenRecordId(run, rec, column, deletes[q]);
            if (!id) continue;
            auto found = firstPosition.find(Rec{parentTable, *id});
            // A parent that is not deleted in this group joins nothing, and a record that names
            // itself as parent must not lose its claim to be the root.
            if (found == firstPosition.end() || found->second == q) continue;
            parentGone[q] = true;
            std::size_t mine = actRepresentative(parent, q);
            std::size_t theirs = actRepresentative(parent, found->second);
            // Suppose items 10, 11 and 12 are deletes, each record being the parent of the one
            // before. Position 0 joins 1, then 1 joins 2, and all three end up represented by 0.
            // Only position 2 has no deleted parent, so the act's root becomes item 12 although
            // its first delete is item 10.
            if (mine < theirs) parent[theirs] = mine;
            if (theirs < mine) parent[mine] = theirs;
        }
    }

    std::vector<Act> acts;
    std::map<std::size_t, std::size_t> actOfRepresentative;
    std::vector<std::vector<std::size_t>> positionsOf;
    for (std::size_t q = 0; q < deletes.size(); ++q) {
        std::size_t rep = actRepresentative(parent, q);
        auto [at, isNew] = actOfRepresentative.try_emplace(rep, acts.size());
        if (isNew) {
            acts.push_back(Act{deletes[q], {}, {}, {}});
            positionsOf.emplace_back();
        }
        Act& act = acts[at->second];
        act.deletes.push_back(deletes[q]);
        act.records.insert(run.items[deletes[q]].rec);
        positionsOf[at->second].push_back(q);
    }
    // The root is the delete at the top of the cascade; in a cycle, the first one.
    for (std::size_t a = 0; a < acts.size(); ++a) {
        for (std::size_t q : positionsOf[a]) {
            if (!parentGone[q]) {
                acts[a].root = deletes[q];
                break;
            }
        }
    }

    // The act that the latest skip row belonged to. Deleted skipped copies carry on with it, so
    // this loop depends on the group's order: a copy that comes before its skip row is not taken.
    std::optional<std::size_t> current;
    for (std::size_t o : group) {
        const Item& item = run.items[o];
        if (run.isOut(o) || !item.settled) continue;
        if (unlinksTodo(item)) {
            if (std::optional<Uuid> todo = seenRecordId(run, item.rec, "planItemId", o)) {
                Rec todoRec{"plan_item", *todo};
                auto holder = std::find_if(acts.begin(), acts.end(), [&](const Act& act) {
                    return act.records.count(todoRec) != 0;
                });
                if (holder != acts.end()) {
                    holder->taken.push_back(o);
                    continue;
                }
            }
        }
        if (item.action->kind == "entry.skipped" && item.action->op == "delete") {
            if (current) acts[*current].taken.push_back(o);
            continue;
        }
        if (item.action->kind == "skip.create" && item.action->op == "insert") {
            // With a single act there is nothing to choose between, so the skip row joins it
            // without its source or project being compared.
            if (acts.size() == 1) {
                current = 0;
            } else {
                std::vector<Rec> skipped;
                if (std::optional<Uuid> source = ownRecordId(item, "sourceId")) {
                    skipped.push_back(Rec{"time_entry", *source});
                }
                if (std::optional<Uuid> project = ownRecordId(item, "projectId")) {
                    skipped.push_back(Rec{"project", *project});
                }
                // Cleared first, so that a skip row matching no act does not leave the copies
                // after it attached to the previous row's act. The first act holding either the
                // source entry or the project wins.
                current.reset();
                for (std::size_t a = 0; a < acts.size() && !current; ++a) {
                    for (const Rec& rec : skipped) {
                        if (acts[a].records.count(rec) != 0) {
                            current = a;
                            break;
                        }
                    }
                }
            }
            if (current) acts[*current].taken.push_back(o);
        }
    }
    return acts;
}

}  // namespace

std::vector<Act> gatherActs(Run& run) {
    std::vector<Act> acts;
    for (const std::vector<std::size_t>& group : run.groups) {
        std::vector<Act> ofGroup = actsOfGroup(run, group);
        acts.insert(acts.end(), std::make_move_iterator(ofGroup.begin()),
                    std::make_move_iterator(ofGroup.end()));
    }
    std::stable_sort(acts.begin(), acts.end(),
                     [](const Act& a, const Act& b) { return a.root < b.root; });
    // Positions are handed out only after sorting, since actOf must index the list that is
    // returned.
    for (std::size_t p = 0; p < acts.size(); ++p) {
        for (std::size_t i : acts[p].deletes) run.actOf[i] = static_cast<int>(p);
        for (std::size_t i : acts[p].taken) run.actOf[i] = static_cast<int>(p);
    }
    return acts;
}

bool hangsUnder(const Run& run, const Rec& rec, const std::set<Rec>& roots,
                std::optional<std::size_t> item, std::size_t at, int depth) {
    if (roots.count(rec) != 0) return true;
    // The roots are tested before the depth, so a record eight links up still matches, and parent
    // links that form a cycle end here.
    if (depth > 7) return false;
    for (const auto& [column, parentTable] : cascadeRulesOf(run, rec.table)) {
        std::vector<Uuid> parents;
        if (std::optional<Uuid> seen = seenRecordId(run, rec, column, at)) {
            parents.push_back(*seen);
        }
        // A change that moved the record counts under its new parent as well.
        if (item) {
            std::optional<Uuid> moved = ownRecordId(run.items[*item], column);
            if (moved && std::find(parents.begin(), parents.end(), *moved) == parents.end()) {
                parents.push_back(*moved);
            }
        }
        for (const Uuid& id : parents) {
            // The item is not passed on, because its fields describe only the record it changed,
            // not the parents above it.
            if (hangsUnder(run, Rec{parentTable, id}, roots, std::nullopt, at, depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

std::vector<std::size_t> changesAgainst(const Run& run, const Act& act, std::size_t position) {
    // Collects candidates downward through run.children. The insert into reach lets each record be
    // queued once, which ends the walk even if the links form a cycle.
    std::set<Rec> reach = act.records;
    std::vector<Rec> work(act.records.begin(), act.records.end());
    while (!work.empty()) {
        Rec rec = std::move(work.back());
        work.pop_back();
        auto below = run.children.find(rec);
        if (below == run.children.end()) continue;
        for (const Rec& child : below->second) {
            if (reach.insert(child).second) work.push_back(child);
        }
    }

    const std::size_t root = act.root;
    std::vector<std::size_t> changes;
    for (const Rec& rec : reach) {
        for (std::size_t v : run.itemsOf(rec)) {
            const Item& item = run.items[v];
            if (item.action->op == "delete" || run.isOut(v) || item.background) continue;
            // Items already taken into an act, such as an unlink that came with a delete, are part
            // of a delete and not a change against one.
            if (run.actOf.count(v) != 0) continue;
            if (item.action->kind == "entry.stop" || item.action->kind == "skip.create") continue;
            // Only a change made apart from the root delete collides: neither side may have seen
            // the other.
            if (v == root || run.hasSeen(v, root) || run.hasSeen(root, v)) continue;
            // Being reachable is not enough; the record must hang under the act by the parents
            // this change saw, or by the one it moved the record to.
            if (!hangsUnder(run, rec, act.records, v, root, 0)) continue;
            // A change that another delete of its record already saw is left to that delete.
            bool seenElsewhere = false;
            for (std::size_t d : run.deletesOfRecord(rec)) {
                if (d == v || !run.hasSeen(d, v)) continue;
                auto actAt = run.actOf.find(d);
                // A delete in this same act does not count as elsewhere, so a cascaded delete that
                // saw the change keeps it here. A delete belonging to no act does count.
                if (actAt == run.actOf.end() || actAt->second != static_cast<int>(position)) {
                    seenElsewhere = true;
                    break;
                }
            }
            if (!seenElsewhere) changes.push_back(v);
        }
    }
    // The records were visited in record order, so the indexes are put back into run order.
    std::sort(changes.begin(), changes.end());
    return changes;
}

}  // namespace quib::Settle
