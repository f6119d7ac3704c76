/*
 * Puts logged actions into one settling order, builds a Run of items, groups and per-record lists
 * from them, and sends it through a fixed sequence of passes. settle and settleHandingBack answer
 * the outcome of those passes, run stops before them and adds an index by id, and rejoinSeen
 * settles the past of the wanted actions to learn which values each one saw. Items point into the
 * action list their Run holds, so that list must not be reordered or reallocated once the items
 * exist.
 */
#include "actionlog/Settle.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <numeric>
#include <unordered_map>

#include "actionlog/SettleBaselines.hpp"
#include "actionlog/SettleDecisions.hpp"
#include "actionlog/SettleExistence.hpp"
#include "actionlog/SettleRepeatedInserts.hpp"
#include "actionlog/SettleSplits.hpp"
#include "actionlog/SettleUnits.hpp"
#include "actionlog/SettleYields.hpp"
#include "database/LoggedTable.hpp"
#include "database/MachineChain.hpp"
#include "support/InPlaceOrder.hpp"

namespace quib::Settle {

namespace {

// "entry.baseline" counts and "entry.baselines" does not; "snapshot.head" is matched whole because
// it has neither ending.
bool isBaseKind(std::string_view kind) {
    return kind == "snapshot.head" || kind.ends_with(".baseline") || kind.ends_with(".snapshot");
}

// Text of a seq after `prefix`, built in one buffer.
std::string withSeq(std::string_view prefix, char mark, std::int64_t seq) {
    // The longest 64-bit number takes 20 characters with its sign, so the conversion cannot run
    // out of room.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, seq).ptr;
    std::string text;
    text.reserve(prefix.size() + 1 + static_cast<std::size_t>(end - digits));
    text.append(prefix);
    text.push_back(mark);
    text.append(digits, end);
    return text;
}

// The units of each table and set of field names met in one run, made once.
class UnitsCache {
public:
    // Items with the same table and field names share one Units object. The values are not part of
    // the key, so what units() answers must depend on the names alone.
    std::shared_ptr<const Units> of(std::string_view table, const Fields& fields) {
        // Each name goes in behind its length, so no two sets share a key whatever the
        // names hold.
        key_.clear();
        appendPart(table);
        for (const auto& entry : fields) appendPart(entry.first);
        auto [at, isNew] = known_.try_emplace(key_);
        if (isNew) at->second = std::make_shared<const Units>(units(table, fields));
        return at->second;
    }

private:
    void appendPart(std::string_view part) {
        // Table "entry" with the single field "note" gives the key "5:entry4:note".
        key_.append(std::to_string(part.size())).push_back(':');
        key_.append(part);
    }

    std::string key_;
    std::unordered_map<std::string, std::shared_ptr<const Units>> known_;
};

// Item ids keep the machine key as logged, while `item.machine` holds its canonical form, so two
// keys with one canonical form count as one machine but their actions keep separate ids.
Item makeItem(const LoggedAction& action,
              std::unordered_map<std::string, std::string>& canonicalKeys, UnitsCache& unitsCache) {
    Item item;
    // The same text as LoggedAction::id(), without its two temporaries.
    item.id = withSeq(action.machine, ':', action.seq);
    auto [key, isNew] = canonicalKeys.try_emplace(action.machine);
    if (isNew) key->second = canonicalMachineKey(action.machine);
    item.machine = key->second;
    // Fields that cannot be read count as none, so one damaged action does not stop the run.
    Fields fields = fieldTexts(action.fields).value_or(Fields{});
    // Looked up before the next line moves `fields` away.
    item.units = unitsCache.of(action.table, fields);
    item.fields = FieldRow(std::move(fields));
    item.rec = Rec{action.table, action.target};
    item.isDecision = action.table == "decision";
    // Decisions, devices, snapshot heads and tables that are not logged still become items and
    // join groups, but items() leaves them out of the per-record lists.
    item.settled = !item.isDecision && action.table != "device" &&
                   action.table != "snapshot_head" && loggedTableNamed(action.table).has_value();
    item.isBase = isBaseKind(action.kind);
    item.isDelete = action.op == "delete";
    item.background = action.background || action.kind == "entry.stretch";
    item.action = &action;
    return item;
}

}  // namespace

// Answers indexes into `actions`, ordered by wall time, then count, then machine, then seq.
// Actions at (wall, count) (7,1), (7,0) and (5,9) give 2, 1, 0. Full ties keep their input order.
std::vector<std::size_t> settlingOrder(const std::vector<LoggedAction>& actions) {
    std::vector<std::size_t> order(actions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const LoggedAction& a = actions[x];
        const LoggedAction& b = actions[y];
        if (a.atWall != b.atWall) return a.atWall < b.atWall;
        if (a.atCount != b.atCount) return a.atCount < b.atCount;
        if (a.machine != b.machine) return textLess(a.machine, b.machine);
        return a.seq < b.seq;
    });
    return order;
}

Run items(std::vector<LoggedAction> actions, Schema schema, std::shared_ptr<const Clocks> given) {
    Run run;
    run.schema = std::move(schema);
    run.given = std::move(given);

    const std::vector<std::size_t> order = settlingOrder(actions);
    // The run keeps the actions themselves in settling order, put there in place, and
    // each item points at its own: a long log is then held once, not once in the list
    // and again inside the items.
    putInOrder(actions, order);
    run.actions = std::move(actions);
    run.items.reserve(run.actions.size());
    std::unordered_map<std::string, std::string> canonicalKeys;
    UnitsCache unitsCache;
    // Taken by reference because makeItem stores the address; a copy here would leave each item
    // pointing at a dead object.
    for (const LoggedAction& action : run.actions) {
        run.items.push_back(makeItem(action, canonicalKeys, unitsCache));
    }

    run.stampClocks();

    std::unordered_map<std::string, std::size_t> groupNumbers;
    run.groupOf.reserve(run.items.size());
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        const Item& item = run.items[i];
        std::string key;
        if (item.action->group) {
            key.reserve(item.machine.size() + 1 + item.action->group->size());
            key.append(item.machine).push_back('\x1f');
            key.append(*item.action->group);
        } else {
            // An action without a group gets one of its own. For seq 12 the text after the
            // separator becomes "#12", so a group named "12" does not take it in.
            key = withSeq(item.machine, '\x1f', item.action->seq);
            key.insert(item.machine.size() + 1, 1, '#');
        }
        auto [group, isNew] = groupNumbers.emplace(std::move(key), run.groups.size());
        if (isNew) run.groups.emplace_back();
        run.groups[group->second].push_back(i);
        // Runs parallel to `items`: groupOf[i] is the index in `groups` of item i's group.
        run.groupOf.push_back(group->second);

        if (!item.settled) continue;
        auto [list, firstOfRecord] = run.byRecord.try_emplace(item.rec);
        // Noted at the record's first item only, so `records` holds no record twice.
        if (firstOfRecord) run.records.push_back(item.rec);
        list->second.push_back(i);
        if (item.isDelete) run.deletesOf[item.rec].push_back(i);
        // Links a parent record to the records that name it in a cascading column. A record that
        // named two parents over time is listed under both, and text that is not a record id makes
        // no link.
        if (auto rules = run.schema.cascade.find(item.rec.table);
            rules != run.schema.cascade.end()) {
            for (const auto& [column, parent] : rules->second) {
                auto text = item.fields.find(column);
                if (text == item.fields.end()) continue;
                if (std::optional<Uuid> id = recordID(text->second)) {
                    run.children[Rec{parent, *id}].insert(item.rec);
                }
            }
        }
    }
    // Groups were filled in settling order, which follows wall time; within a group the machine's
    // own sequence counts instead. Only the members move, so the numbers in `groupOf` stay right.
    for (auto& group : run.groups) {
        std::stable_sort(group.begin(), group.end(), [&](std::size_t x, std::size_t y) {
            return run.items[x].action->seq < run.items[y].action->seq;
        });
    }
    std::stable_sort(run.records.begin(), run.records.end());
    return run;
}

// The passes all work on the same run, so each meets what the earlier ones left in it; changing
// the order changes what a pass sees.
void runPasses(Run& run) {
    applyDecisions(run);
    settleBaselines(run);
    settleExistence(run);
    settleInserts(run);
    settleYields(run);
    settleUnits(run);
    settleSplits(run);
}

Outcome settle(std::vector<LoggedAction> actions, const Schema& schema,
               std::shared_ptr<const Clocks> given) {
    Run run = items(std::move(actions), schema, std::move(given));
    runPasses(run);
    return run.outcome();
}

// Settles without copying the log. The caller's list comes back in settling order, not in the
// order it was given, and stays empty if a pass throws.
Outcome settleHandingBack(std::vector<LoggedAction>& actions, const Schema& schema,
                          std::shared_ptr<const Clocks> given) {
    Run run = items(std::move(actions), schema, std::move(given));
    runPasses(run);
    // Taken while the run still holds its actions, since the next line moves them out.
    Outcome outcome = run.outcome();
    actions = std::move(run.actions);
    return outcome;
}

// Runs no passes, and the empty schema has no cascade rules, so the run carries order, clocks and
// groups but no parent links.
Causality run(std::vector<LoggedAction> actions, std::shared_ptr<const Clocks> given) {
    Causality causality{items(std::move(actions), Schema{}, std::move(given)), {}};
    for (std::size_t i = 0; i < causality.run.items.size(); ++i) {
        // When an id occurs more than once, the index points at its last item.
        causality.index[causality.run.items[i].id] = i;
    }
    return causality;
}

// First settles one past shared by all the wanted actions and reads each answer from it, then
// settles again only those actions whose own past may give another answer.
std::map<std::string, Fields> rejoinSeen(const std::vector<LoggedAction>& actions,
                                         const Schema& schema,
                                         const std::optional<std::set<std::string>>& only) {
    std::set<std::string> wanted;
    // No set means every action is wanted; an empty set means none is.
    if (only) {
        wanted = *only;
    } else {
        for (const LoggedAction& action : actions) wanted.insert(action.id());
    }

    Run all = items(actions, schema);
    std::vector<LoggedAction> past = all.pastOf(wanted);
    std::set<std::string> pastIds;
    for (const LoggedAction& action : past) pastIds.insert(action.id());

    Run settledPast = items(std::move(past), schema);
    runPasses(settledPast);

    std::map<std::string, Fields> result;
    for (std::size_t i = 0; i < settledPast.items.size(); ++i) {
        const Item& item = settledPast.items[i];
        if (wanted.count(item.id) == 0) continue;
        std::optional<Fields> saw;
        // Values recorded with the action win over computed ones; a record that cannot be read
        // falls back to the computed values.
        if (item.action->saw) saw = fieldTexts(*item.action->saw);
        result[item.id] = saw ? *saw : settledPast.seenValues(i);
    }

    // An action whose own past lacks something the shared past settled with (another
    // Mac's change it never saw, or a decision) is settled again over its own past. An
    // action's own past holds every baseline and every action its clock reaches, so it
    // lacks such an action exactly when, for some machine, its clock stops short of the
    // last of them: one walk over the shared past finds those lasts for every action.
    struct Met {
        std::string machine;
        std::int64_t seq = 0;
        bool base = false;
        bool decision = false;
    };
    std::unordered_map<std::string, Met> pastById;
    std::unordered_map<std::string, std::vector<std::size_t>> wantedAt;
    for (std::size_t i = 0; i < all.items.size(); ++i) {
        const Item& item = all.items[i];
        if (wanted.count(item.id) != 0) wantedAt[item.id].push_back(i);
        if (pastIds.count(item.id) == 0) continue;
        auto [met, isNew] = pastById.try_emplace(item.id);
        if (isNew) {
            met->second.machine = item.machine;
            met->second.seq = item.action->seq;
        }
        // Actions can share an id: the first gives machine and seq, but one baseline or decision
        // among them marks the id as such.
        met->second.base = met->second.base || item.isBase;
        met->second.decision = met->second.decision || item.isDecision;
    }
    // The highest seq per machine that an action's own past might lack. If B:3 and B:7 are in the
    // shared past and not wanted, B maps to 7: an action whose clock reaches B at 5 is settled
    // again, one that reaches 7 keeps its first answer.
    std::map<std::string, std::int64_t> lastApart;
    for (const auto& [id, met] : pastById) {
        // Baselines belong to every past, and a seq below 1 cannot exceed a reach that starts at
        // 0.
        if (met.base || met.seq < 1) continue;
        if (wanted.count(id) != 0 && !met.decision) continue;
        auto [last, isNew] = lastApart.try_emplace(met.machine, met.seq);
        if (!isNew) last->second = std::max(last->second, met.seq);
    }

    std::set<RecUnit> changed;
    for (std::size_t i = 0; i < all.items.size(); ++i) {
        const Item& item = all.items[i];
        if (!item.settled || wanted.count(item.id) == 0) continue;
        // Later changes of units already met on the same record are passed over. After a change of
        // one unit, a second change of it alone is skipped, while one that also touches another
        // unit goes on. Deletes skip this test and mark no units.
        if (item.action->op != "delete") {
            bool anyNew = false;
            for (const auto& entry : *item.units) {
                anyNew = changed.insert(RecUnit{item.rec, entry.first}).second || anyNew;
            }
            if (!anyNew) continue;
        }
        // Tested after the units are marked, so an action with recorded values still counts as
        // their first change.
        if (item.action->saw) continue;
        if (lastApart.empty()) continue;
        // The clock of the action's own past, joined over every action of its id.
        std::map<std::string, std::int64_t> reach;
        for (std::size_t k : wantedAt.at(item.id)) {
            for (const auto& [machine, count] : all.clock(k)) {
                std::int64_t& at = reach[machine];
                at = std::max(at, count);
            }
            // The action's own seq counts as reached, whatever its clock says about its own
            // machine.
            std::int64_t& own = reach[all.items[k].machine];
            own = std::max(own, all.items[k].action->seq);
        }
        const bool differs = std::any_of(lastApart.begin(), lastApart.end(), [&](const auto& last) {
            auto at = reach.find(last.first);
            // A machine missing from the clock counts as reached up to 0.
            return (at == reach.end() ? 0 : at->second) < last.second;
        });
        if (!differs) continue;
        // This builds and settles a whole run for a single action, which is why the cheaper tests
        // come first.
        std::vector<LoggedAction> ownPast = all.pastOf({item.id});
        Run own = items(std::move(ownPast), schema);
        runPasses(own);
        for (std::size_t k = 0; k < own.items.size(); ++k) {
            // Replaces the shared answer with the one from the action's own past; if the id is not
            // found there, the shared answer stands.
            if (own.items[k].id == item.id) {
                result[item.id] = own.seenValues(k);
                break;
            }
        }
    }
    return result;
}

}  // namespace quib::Settle
