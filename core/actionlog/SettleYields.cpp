#include "actionlog/SettleYields.hpp"

#include <algorithm>
#include <utility>

namespace quib::Settle {

namespace {

using Mark = std::pair<std::size_t, std::string>;

bool concurrent(const Run& run, std::size_t a, std::size_t b) {
    return !run.hasSeen(a, b) && !run.hasSeen(b, a);
}

bool groupDeletes(const Run& run, std::size_t i) {
    const std::vector<std::size_t>& group = run.groups[run.groupOf[i]];
    return std::any_of(group.begin(), group.end(), [&](std::size_t g) {
        return run.items[g].isDelete && run.items[g].settled;
    });
}

// Among concurrent stops and trims of one entry the earliest end stands.
void endsOfStops(const Run& run, const std::vector<std::size_t>& list, std::vector<Mark>& marks) {
    std::vector<std::size_t> stops;
    for (std::size_t i : list) {
        const Item& item = run.items[i];
        if ((item.action->kind == "entry.stop" || item.action->kind == "entry.trim") &&
            !item.background && item.action->op == "update" && run.carries(i, "endedAt")) {
            stops.push_back(i);
        }
    }
    for (std::size_t v : stops) {
        const std::string& end = run.items[v].fields.at("endedAt");
        for (std::size_t t : stops) {
            if (t == v || !concurrent(run, v, t)) continue;
            const std::string& other = run.items[t].fields.at("endedAt");
            if ((other == end && t < v) || literalLess(other, end)) {
                marks.emplace_back(v, "end");
                break;
            }
        }
    }
}

// A stop never contests a delete of its entry.
void stopsAgainstDeletes(const Run& run, const Rec& rec, const std::vector<std::size_t>& list,
                         std::vector<Mark>& marks) {
    std::vector<std::size_t> deletes;
    for (std::size_t d : run.deletesOfRecord(rec)) {
        if (!run.isOut(d)) deletes.push_back(d);
    }
    for (std::size_t u : list) {
        if (run.items[u].action->kind != "entry.stop" || run.isOut(u)) continue;
        bool against = std::any_of(deletes.begin(), deletes.end(),
                                   [&](std::size_t d) { return d != u && concurrent(run, u, d); });
        if (against) marks.emplace_back(u, "end");
    }
}

// An unlink made by a deletion gives way to a user's concurrent move of the entry.
void unlinksAgainstMoves(const Run& run, const std::vector<std::size_t>& list,
                         std::vector<Mark>& marks) {
    for (std::size_t v : list) {
        if (run.items[v].action->kind != "entry.unlink" || !run.touches(v, "place")) continue;
        if (!groupDeletes(run, v)) continue;
        for (std::size_t w : list) {
            if (w == v || run.items[w].background || !run.touches(w, "place") ||
                !concurrent(run, v, w)) {
                continue;
            }
            if (!groupDeletes(run, w)) {
                marks.emplace_back(v, "place");
                break;
            }
        }
    }
}

// Background work gives way to the user's concurrent change of the same unit.
void backgroundAgainstForeground(const Run& run, const Rec& rec,
                                 const std::vector<std::size_t>& list, std::vector<Mark>& marks) {
    // Only background work yields: most records have none, and need no look at their units.
    if (std::none_of(list.begin(), list.end(),
                     [&](std::size_t i) { return run.items[i].background; })) {
        return;
    }
    for (const std::string& unitName : run.unitNames(rec)) {
        std::vector<std::size_t> touching;
        std::vector<std::size_t> foreground;
        for (std::size_t i : list) {
            if (!run.touches(i, unitName)) continue;
            touching.push_back(i);
            if (!run.items[i].background) foreground.push_back(i);
        }
        if (foreground.empty()) continue;
        for (std::size_t w : touching) {
            if (!run.items[w].background) continue;
            bool yields = std::any_of(foreground.begin(), foreground.end(), [&](std::size_t f) {
                return f != w && concurrent(run, w, f);
            });
            if (yields) marks.emplace_back(w, unitName);
        }
    }
}

}  // namespace

void settleYields(Run& run) {
    // Every test sees the run as the pass found it; the marks land at the end.
    std::vector<Mark> marks;
    for (const Rec& rec : run.records) {
        const std::vector<std::size_t>& list = run.itemsOf(rec);
        if (rec.table == "time_entry") {
            endsOfStops(run, list, marks);
            stopsAgainstDeletes(run, rec, list, marks);
            unlinksAgainstMoves(run, list, marks);
        }
        backgroundAgainstForeground(run, rec, list, marks);
    }
    for (const auto& [item, unitName] : marks) run.dropUnit(item, unitName);
}

}  // namespace quib::Settle
