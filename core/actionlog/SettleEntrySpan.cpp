/*
 * Settles one time entry whose standing start and end come from two changes that had not seen each
 * other and that put the end before the start. The last carrier of each field is taken from the
 * run's lineages, and what the other carrier had not seen forms its side. One side stands: the one
 * a governing decision picked, else the earlier. The other side's unit is dropped and its lineage
 * rewritten, so the lineages must be filled before the call; both sides then go to askBetween.
 */
#include "actionlog/SettleEntrySpan.hpp"

#include <algorithm>
#include <optional>

namespace quib::Settle {

namespace {

// Searches from the back, passing over changes in the line that do not carry the field itself;
// none when no change carries it.
std::optional<std::size_t> lastCarrying(const Run& run, const std::vector<std::size_t>& line,
                                        const std::string& field) {
    for (auto i = line.rbegin(); i != line.rend(); ++i) {
        if (run.carries(*i, field)) return *i;
    }
    return std::nullopt;
}

// The line's changes that `seer` had not seen (`seer` itself among them).
std::vector<std::size_t> unseenBy(const Run& run, const std::vector<std::size_t>& line,
                                  std::size_t seer) {
    std::vector<std::size_t> unseen;
    for (std::size_t i : line) {
        if (!run.hasSeen(seer, i)) unseen.push_back(i);
    }
    return unseen;
}

std::vector<std::size_t> withoutItems(const std::vector<std::size_t>& line,
                                      const std::vector<std::size_t>& gone) {
    std::vector<std::size_t> rest;
    for (std::size_t i : line) {
        if (std::find(gone.begin(), gone.end(), i) == gone.end()) rest.push_back(i);
    }
    return rest;
}

bool spanHolds(const std::vector<std::size_t>& list, const std::string& id, const Run& run) {
    return std::any_of(list.begin(), list.end(),
                       [&](std::size_t i) { return run.items[i].id == id; });
}

}  // namespace

void settleEntrySpan(Run& run, const Rec& entry) {
    auto startLine = run.lineages.find(RecUnit{entry, "startedAt"});
    auto endLine = run.lineages.find(RecUnit{entry, "end"});
    if (startLine == run.lineages.end() || endLine == run.lineages.end()) return;
    // Read before either lineage is replaced below; only the nodes' contents change.
    const std::vector<std::size_t>& starts = startLine->second;
    const std::vector<std::size_t>& ends = endLine->second;

    std::optional<std::size_t> s = lastCarrying(run, starts, "startedAt");
    std::optional<std::size_t> e = lastCarrying(run, ends, "endedAt");
    if (!s || !e) return;
    // A pair set by one change, or where one change knew of the other, is left as it is. Past this
    // line s is sure to be in startSide and e in endSide.
    if (*s == *e || run.hasSeen(*s, *e) || run.hasSeen(*e, *s)) return;

    const std::string& start = run.items[*s].fields.at("startedAt");
    const std::string& end = run.items[*e].fields.at("endedAt");
    // An end of NULL gives no time to compare. With a start of 15:00, an end of 15:00 returns here
    // and one of 14:00 goes on.
    if (end == "NULL" || !literalLess(end, start)) return;

    const std::vector<std::size_t> startSide = unseenBy(run, starts, *e);
    const std::vector<std::size_t> endSide = unseenBy(run, ends, *s);
    if (startSide.empty() || endSide.empty()) return;
    // A lower index is earlier in the run. With starts {1, 4} and ends {2, 6}, where 4 had seen 2
    // and 6 had seen 1, the sides are {4} and {6} and the start comes first.
    const bool startFirst = startSide.front() < endSide.front();

    auto governing = run.governing.find(DecisionKey{entry.table, entry.id, "end"});
    std::optional<std::size_t> decision;
    bool startStands = startFirst;
    if (governing != run.governing.end()) {
        decision = governing->second.index;
        const std::string& chosen = governing->second.chosen;
        // A pick that names a change on neither side leaves the earlier side standing, though its
        // index is still passed on as the decision.
        if (spanHolds(endSide, chosen, run)) {
            startStands = false;
        } else if (spanHolds(startSide, chosen, run)) {
            startStands = true;
        }
    }

    if (startStands) {
        for (std::size_t b : endSide) run.dropUnit(b, "end");
        // In the example above the end's line shrinks from {2, 6} to {2}, so the end from before
        // the clash stands again.
        run.lineages[RecUnit{entry, "end"}] = withoutItems(ends, endSide);
    } else {
        for (std::size_t a : startSide) run.dropUnit(a, "startedAt");
        run.lineages[RecUnit{entry, "startedAt"}] = withoutItems(starts, startSide);
    }

    std::vector<std::size_t> members = startSide;
    // A change carrying both units can be on both sides, so repeats are removed, which needs the
    // sorted order.
    members.insert(members.end(), endSide.begin(), endSide.end());
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());

    auto sideOf = [&](std::size_t head, const std::vector<std::size_t>& list,
                      const std::string& field, const std::string& value) {
        Side side{run.items[head].id, run.items[head].machine, {}, {{field, value}}};
        for (std::size_t i : list) side.actions.push_back(run.items[i].id);
        return side;
    };
    Side startSideOf = sideOf(*s, startSide, "startedAt", start);
    Side endSideOf = sideOf(*e, endSide, "endedAt", end);

    // Filed under "end" even when the start gives way, the same unit the governing decision was
    // looked up by.
    run.askBetween(Kind::time, entry, "end", std::move(startSideOf), std::move(endSideOf),
                   startFirst, startStands, decision, std::move(members));
}

}  // namespace quib::Settle
