// What some actions had seen when they were made: the causal past of a set of
// actions, and the values an action's machine knew of the fields it changed. Only
// rejoin planning asks.
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// Takes the per-machine maximum over the clocks of the named actions, then keeps each item that
// maximum covers, in the run's order. Base items are kept whatever the clocks say. Ids that match
// no item add nothing.
std::vector<LoggedAction> Run::pastOf(const std::set<std::string>& ids) const {
    std::map<std::string, std::int64_t> joined;
    auto join = [&](const std::string& machine, std::int64_t count) {
        auto at = joined.find(machine);
        if (at == joined.end()) {
            if (count >= 1) joined.emplace(machine, count);
        } else if (at->second < count) {
            at->second = count;
        }
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (ids.count(items[i].id) == 0) continue;
        for (const auto& [machine, count] : clock(i)) join(machine, count);
        // Joining the action's own seq puts the named actions themselves in the result.
        join(items[i].machine, items[i].action->seq);
    }
    std::vector<LoggedAction> past;
    for (const Item& item : items) {
        bool kept = item.isBase;
        if (!kept) {
            auto at = joined.find(item.machine);
            // With machine A joined at 3, its actions 1 to 3 are kept and 4 is not. A machine
            // missing from the join counts as 0.
            kept = at == joined.end() ? item.action->seq < 1 : at->second >= item.action->seq;
        }
        if (kept) past.push_back(*item.action);
    }
    return past;
}

Fields Run::seenValues(std::size_t i) const {
    const Item& item = items[i];
    Fields result;
    if (!item.settled) return result;
    std::vector<std::string> names;
    if (item.action->op == "delete") {
        names = fieldNames(item.rec);
    } else {
        // Whole units are asked for, not just the changed fields: a time_entry that changes
        // projectId also yields planItemId, since both fall in "place".
        for (const auto& entry : *item.units) {
            for (std::string& field : fieldsOfUnit(entry.first, item.rec.table)) {
                names.push_back(std::move(field));
            }
        }
        if (item.rec.table == "time_entry") {
            names.emplace_back("startedAt");
            names.emplace_back("endedAt");
        }
    }
    for (const std::string& field : names) {
        // A field with no earlier value is left out of the result, so absence differs from the
        // text NULL.
        if (std::optional<std::string> value = valueBefore(item.rec, field, i)) {
            result[field] = *value;
        }
    }
    return result;
}

}  // namespace quib::Settle
