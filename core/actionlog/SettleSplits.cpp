#include "actionlog/SettleSplits.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace quib::Settle {

namespace {

// The cut a split insert follows: the change of the split entry's end in its group.
std::optional<std::size_t> parentOf(const Run& run, const std::vector<std::size_t>& entries,
                                    std::size_t position) {
    const Item& split = run.items[entries[position]];
    if (position + 1 < entries.size()) {
        const Item& next = run.items[entries[position + 1]];
        if (!(next.rec == split.rec) &&
            (next.action->kind == "entry.trim" || next.action->op == "delete")) {
            return entries[position + 1];
        }
    }
    for (std::size_t k = position; k-- > 0;) {
        const Item& before = run.items[entries[k]];
        if (before.rec == split.rec || before.action->op == "delete") continue;
        if (before.fields.count("endedAt") != 0) return entries[k];
    }
    return std::nullopt;
}

// Whether item i is a split's cut one of whose halves ends at `end`, made without seeing
// the pick that governs the entry's end: a Mac that had the pick already saw the half go,
// and split the end it was left with.
bool splitOnTopOf(const Run& run, std::size_t i, const std::string& end,
                  const std::map<std::size_t, std::vector<std::size_t>>& cuts) {
    auto halves = cuts.find(i);
    if (halves == cuts.end()) return false;
    const Rec& rec = run.items[i].rec;
    auto pick = run.governing.find(DecisionKey{rec.table, rec.id, "end"});
    if (pick != run.governing.end() && run.hasSeen(i, pick->second.index)) return false;
    return std::any_of(halves->second.begin(), halves->second.end(), [&](std::size_t half) {
        auto ended = run.items[half].fields.find("endedAt");
        return ended != run.items[half].fields.end() && ended->second == end;
    });
}

// Whether the end that stands is the one a cut whose own end change was dropped gives:
// the entry then ends where the cut put it, and the half holds no time twice. A rejoin can
// bring an entry back already ending where a split it sends again cuts it, or ending where
// another Mac's split cut it before, since the Mac had that split's end; a pick for that
// brought-back end overrules the cut. The end may also be another split's cut, alike and
// unseen by this one: its own half then holds the time, so this cut must have seen it.
// A later change of the end made by a Mac that had the cut (a split of the entry again, an
// edit) moves an end the half already stood beside there, as it does where the cut's own
// change stands: the end it moved from decides. But when that change is itself a split
// whose half ends where this cut put the end, and the end it moved from is another that
// overrules the cut, it built on the cut: its half stops where this cut's half begins, so
// without this half the time after it would be held by nothing. (An alike cut the end
// moved from holds that time in its own half.)
bool cutEndStands(const Run& run, std::size_t parent, const std::vector<std::size_t>& lineage,
                  const std::map<std::size_t, std::vector<std::size_t>>& cuts) {
    if (run.isOut(parent)) return false;
    const Item& cut = run.items[parent];
    auto end = cut.fields.find("endedAt");
    if (end == cut.fields.end()) return false;
    bool builtOn = false;
    for (auto i = lineage.rbegin(); i != lineage.rend(); ++i) {
        if (!run.carries(*i, "endedAt")) continue;
        if (run.items[*i].fields.at("endedAt") != end->second) {
            if (run.clockValue(*i, cut.machine) < cut.action->seq) return builtOn;
            builtOn = builtOn || splitOnTopOf(run, *i, end->second, cuts);
            continue;
        }
        return run.hasSeen(parent, *i) || cuts.count(*i) == 0;
    }
    return false;
}

bool splitStands(const Run& run, std::size_t parent,
                 const std::map<std::size_t, std::vector<std::size_t>>& cuts) {
    const Item& cut = run.items[parent];
    if (cut.action->op == "delete") return !run.isOut(parent);
    auto lineage = run.lineages.find(RecUnit{cut.rec, "end"});
    if (!run.carries(parent, "endedAt")) {
        return lineage != run.lineages.end() && cutEndStands(run, parent, lineage->second, cuts);
    }
    if (lineage == run.lineages.end() || lineage->second.empty()) return false;
    std::size_t last = lineage->second.back();
    if (last == parent) return true;
    if (cut.isBase && !run.items[last].isBase && parent < last) return true;
    return run.clockValue(last, cut.machine) >= cut.action->seq;
}

// Whether the entry a cut changes was created in the run and none of its creations stand:
// then the cut split nothing that is there.
bool cutEntryGone(const Run& run, std::size_t parent) {
    const Item& cut = run.items[parent];
    if (cut.action->op == "insert" || cut.isDelete) return false;
    bool created = false;
    for (std::size_t i : run.itemsOf(cut.rec)) {
        if (run.items[i].action->op != "insert") continue;
        if (!run.isOut(i)) return false;
        created = true;
    }
    return created;
}

}  // namespace

void settleSplits(Run& run) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const std::vector<std::size_t>& group : run.groups) {
        std::vector<std::size_t> entries;
        for (std::size_t i : group) {
            if (run.items[i].rec.table == "time_entry") entries.push_back(i);
        }
        for (std::size_t position = 0; position < entries.size(); ++position) {
            const Item& item = run.items[entries[position]];
            if (item.action->op != "insert" || item.action->kind != "entry.split") continue;
            if (std::optional<std::size_t> parent = parentOf(run, entries, position)) {
                pairs.emplace_back(entries[position], *parent);
            }
        }
    }
    std::map<std::size_t, std::vector<std::size_t>> cuts;  // each cut's halves
    for (const auto& [split, parent] : pairs) cuts[parent].push_back(split);
    for (const auto& [split, parent] : pairs) {
        if (run.isOut(split)) continue;
        if (!splitStands(run, parent, cuts)) run.out.insert(split);
    }
    // A half split from an entry that is not there goes with it, as the half of a cut that
    // did not stand does: alone it would record again time that the log holds elsewhere.
    // Each half that goes may take a half split from it in turn.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [split, parent] : pairs) {
            if (run.isOut(split) || !cutEntryGone(run, parent)) continue;
            run.out.insert(split);
            changed = true;
        }
    }
}

}  // namespace quib::Settle
