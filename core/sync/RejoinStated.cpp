/*
 * Works out which values of the other side this Mac's actions would override without having seen
 * them, and which rows those actions need in order to stand. gatherStated groups the actions by
 * record, condenses each group into a UnitTrail and compares it with the other side's rows; a
 * second walk follows deletes down to the children they would cut off. entrySplits recognises time
 * entries that were cut into pieces here. neededRows collects missing rows and falls back on
 * Rows::sparing, which replays the log without the deletes that race with given actions. Values
 * are compared as SQL literal texts, where an absent field and the text "NULL" are different
 * things.
 */
#include "sync/RejoinStated.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "actionlog/SettleRecords.hpp"
#include "sync/RejoinDigest.hpp"
#include "sync/RejoinRecords.hpp"

namespace quib::Rejoin {

using ActionSync::Record;

namespace {

// One disagreement among these makes splitPiece say no. Start, end and the two stamps are not
// listed because a split changes them; they have tests of their own.
constexpr std::array<const char*, 8> splitFields = {
    "deviceKey", "copiedFromId", "projectId",    "planItemId",
    "note",      "agent",        "agentSession", "startZone",
};

// Gives nullopt for an absent field but the text "NULL" for a stored null, so callers that need a
// real time test for both.
std::optional<std::string> textOf(const FieldTexts& row, const std::string& field) {
    auto found = row.find(field);
    if (found == row.end()) return std::nullopt;
    return found->second;
}

// The pointer leads into the map itself and holds only as long as that row stays in it.
const FieldTexts* rowOf(const RowMap& rows, const Record& record) {
    auto found = rows.find(record);
    return found == rows.end() ? nullptr : &found->second;
}

std::vector<std::string> sortedFieldsOfUnit(const std::string& unit, LoggedTable table) {
    std::vector<std::string> fields = Settle::fieldsOfUnit(unit, tableName(table));
    std::sort(fields.begin(), fields.end());
    return fields;
}

// Whether the piece split off `cur` at its end: same identity, made when `cur` last changed.
bool splitPiece(const FieldTexts& cur, const FieldTexts& piece) {
    // The `at` calls further down rely on both fields being present.
    if (!piece.contains("createdAt") || !piece.contains("startedAt")) return false;
    auto ended = piece.find("endedAt");
    if (ended == piece.end() || ended->second == "NULL") return false;
    for (const char* field : splitFields) {
        if (!agrees(piece, cur, field)) return false;
    }
    // A piece is made after the time it starts at. Say an entry from 09:00 to 12:00 is cut at
    // 10:00 and the cut is made at 12:05: the piece starts 10:00, ends 12:00 and has createdAt
    // 12:05, and the shortened entry has updatedAt 12:05, so the piece passes.
    if (!Settle::literalLess(piece.at("startedAt"), piece.at("createdAt"))) return false;
    auto updated = cur.find("updatedAt");
    return updated != cur.end() && updated->second == piece.at("createdAt");
}

// One record's running values per unit through this Mac's actions on it.
struct UnitTrail {
    // The pointers lead to the caller's actions, which must outlive the trail.
    std::map<std::string, const LoggedAction*> first;
    std::map<std::string, FieldTexts> current;
    // Starts with what the first action on the unit saw; a later saw is added only if it shows a
    // value this Mac had not left there itself.
    std::map<std::string, std::vector<FieldTexts>> sawList;
};

const FieldTexts& sawOfAction(const std::map<std::string, FieldTexts>& saw,
                              const LoggedAction& action) {
    // A shared empty map lets callers look up fields without testing whether the action has a saw.
    static const FieldTexts none;
    auto found = saw.find(action.id());
    return found == saw.end() ? none : found->second;
}

UnitTrail trailOf(const std::vector<const LoggedAction*>& actions,
                  const std::map<std::string, FieldTexts>& saw) {
    UnitTrail trail;
    for (const LoggedAction* action : actions) {
        // Deletes change no unit here; gatherStated looks at a closing delete separately.
        if (action->op == "delete") continue;
        const Settle::Fields fields = Settle::fieldTexts(action->fields).value_or(Settle::Fields{});
        const FieldTexts& s = sawOfAction(saw, *action);
        for (const auto& [unit, unitFields] : Settle::changedUnits(*action)) {
            FieldTexts& current = trail.current[unit];
            if (!trail.first.contains(unit)) {
                trail.first.emplace(unit, action);
                // Before this Mac's first change the unit held what that action saw, so the
                // running values start there.
                current = s;
                trail.sawList[unit] = {s};
            } else {
                // If this Mac set a field to 'A' and its next action saw 'A', nothing new came in.
                // If that action saw 'B', another value arrived in between, and the saw joins the
                // list as the latest one known. A field the saw leaves out counts as no news.
                const bool sawOther =
                    std::any_of(unitFields.begin(), unitFields.end(), [&](const std::string& f) {
                        auto seen = s.find(f);
                        return seen != s.end() && !sameValue(seen->second, textOf(current, f));
                    });
                if (sawOther) trail.sawList[unit].push_back(s);
            }
            for (const std::string& field : unitFields) {
                if (auto value = fields.find(field); value != fields.end()) {
                    current.insert_or_assign(field, value->second);
                } else {
                    // A field of the unit without a text in the action must not keep its older
                    // value, or the comparison with the other side would use a stale one.
                    current.erase(field);
                }
            }
        }
    }
    return trail;
}

bool anyDiffers(const std::vector<std::string>& fields, const FieldTexts& a, const FieldTexts& b) {
    return std::any_of(fields.begin(), fields.end(), [&](const std::string& f) {
        return !sameValue(textOf(a, f), textOf(b, f));
    });
}

// The start and end of a time entry: a value this Mac set that crosses the other side's
// other end states that end too, so that the two are settled together.
void statedCrossings(const Record& record, const UnitTrail& trail, const FieldTexts& base,
                     const std::map<std::string, FieldTexts>& saw,
                     const std::set<std::string>& touched, Stated& stated) {
    // When this Mac changed both ends, or neither, there is no crossing to state here.
    const bool hasEnd = trail.first.contains("end");
    const bool hasStart = trail.first.contains("startedAt");
    if (hasEnd && !hasStart) {
        std::optional<std::string> end = textOf(trail.current.at("end"), "endedAt");
        std::optional<std::string> start = textOf(base, "startedAt");
        if (!end || *end == "NULL" || !start) return;
        // Strictly less, so an entry of no length does not cross. Example: this Mac set the end to
        // 10:00 having seen a start of 09:00, and the other side's start is now 11:00; 10:00 is
        // less than 11:00, so the start 11:00 is stated.
        if (!Settle::literalLess(*end, *start)) return;
        const auto s = textOf(sawOfAction(saw, *trail.first.at("end")), "startedAt");
        // If the action had already seen this very start, the crossing was made knowingly and
        // nothing is stated.
        if (sameValue(s, start) || touched.contains("startedAt")) return;
        addStated(record, "startedAt", {{"startedAt", *start}}, stated);
    } else if (hasStart && !hasEnd) {
        // The mirror case: a start set to 11:00 against the other side's end of 10:00, where the
        // action had seen 12:00. The end is stated under its unit "end", not under the field's
        // name.
        std::optional<std::string> start = textOf(trail.current.at("startedAt"), "startedAt");
        std::optional<std::string> end = textOf(base, "endedAt");
        if (!start || !end || *end == "NULL") return;
        if (!Settle::literalLess(*end, *start)) return;
        const auto s = textOf(sawOfAction(saw, *trail.first.at("startedAt")), "endedAt");
        if (sameValue(s, end) || touched.contains("end")) return;
        addStated(record, "end", {{"endedAt", *end}}, stated);
    }
}

}  // namespace

// Maps each entry that was shortened here to the pieces cut from it, in order of time. Inserted
// entries are first indexed by their start; each shortened entry then looks up the piece that
// starts exactly where it ends, and that piece's end leads to the next one.
std::map<Record, std::vector<Record>> entrySplits(const RowMap& own, const RowMap& theirs,
                                                  const std::vector<Change>& changes) {
    std::map<std::string, std::vector<Record>> byStart;
    for (const Change& change : changes) {
        // Rows brought back after a delete are left out, since they were not newly made by a
        // split.
        if (change.op != "insert" || change.record.table != LoggedTable::timeEntry ||
            change.reported) {
            continue;
        }
        const FieldTexts* row = rowOf(own, change.record);
        if (!row || row->empty()) continue;
        if (auto start = row->find("startedAt"); start != row->end()) {
            byStart[start->second].push_back(change.record);
        }
    }

    // Shared by all entries, so that a piece belongs to one chain at most; it also makes the walk
    // below end.
    std::set<Record> used;
    std::map<Record, std::vector<Record>> result;
    for (const Change& change : changes) {
        if (change.op != "update" || change.record.table != LoggedTable::timeEntry ||
            !change.fields.contains("endedAt")) {
            continue;
        }
        const FieldTexts* mine = rowOf(own, change.record);
        if (!mine || mine->empty()) continue;
        std::optional<std::string> ownEnd = textOf(*mine, "endedAt");
        if (!ownEnd || *ownEnd == "NULL") continue;
        const FieldTexts* other = rowOf(theirs, change.record);
        if (!other || other->empty()) continue;
        std::optional<std::string> otherEnd = textOf(*other, "endedAt");
        if (!otherEnd) continue;
        // Goes on only if this Mac's end is the earlier one. With an own end of 10:00, a
        // their-side end of 12:00 or "NULL" (still running) passes, while 10:00 or 09:30 is
        // skipped.
        if (*otherEnd != "NULL" && !Settle::literalLess(*ownEnd, *otherEnd)) continue;

        std::vector<Record> pieces;
        const FieldTexts* cur = mine;
        // Example: A ends at 10:00, B runs 10:00 to 11:00 and C 11:00 to 12:00. B is tested
        // against A and C against B, not against A, and the result is A with {B, C}.
        while (cur && !cur->empty()) {
            std::optional<std::string> end = textOf(*cur, "endedAt");
            if (!end || *end == "NULL") break;
            auto candidates = byStart.find(*end);
            if (candidates == byStart.end()) break;
            std::optional<Record> passed;
            int passing = 0;
            for (const Record& candidate : candidates->second) {
                if (used.contains(candidate)) continue;
                const FieldTexts* piece = rowOf(own, candidate);
                if (!piece || !splitPiece(*cur, *piece)) continue;
                ++passing;
                passed = candidate;
            }
            // With two matching pieces there is no telling which one continues the entry, so the
            // chain stops; pieces found before that are kept.
            if (passing != 1) break;
            used.insert(*passed);
            pieces.push_back(*passed);
            cur = rowOf(own, *passed);
        }
        if (!pieces.empty()) result.insert_or_assign(change.record, std::move(pieces));
    }
    return result;
}

// Adds to `stated` in three steps: units this Mac changed, units a closing delete saw, and links
// that deletes would cut. Units in `touched` are passed over in all of them. `work` must list a
// record's actions in the order they happened, because the trail and the test for a closing delete
// depend on it.
void gatherStated(Stated& stated, const Selection& work,
                  const std::map<Record, std::set<std::string>>& touched, const RowMap& rows,
                  const std::map<std::string, FieldTexts>& saw,
                  const std::map<std::string, Settle::Schema::Rules>& cascade) {
    static const std::set<std::string> untouched;
    auto touchedOf = [&](const Record& record) -> const std::set<std::string>& {
        auto found = touched.find(record);
        return found == touched.end() ? untouched : found->second;
    };

    std::map<Record, std::vector<const LoggedAction*>> byRecordActions;
    for (const LoggedAction* action : work) {
        if (std::optional<Record> record = Rejoin::record(*action)) {
            byRecordActions[*record].push_back(action);
        }
    }

    for (const Record& record : sortedRecords(byRecordActions)) {
        const FieldTexts* base = rowOf(rows, record);
        // Without a row on the other side there is no value to state.
        if (!base) continue;
        const std::vector<const LoggedAction*>& actions = byRecordActions.at(record);
        const std::set<std::string>& mineTouched = touchedOf(record);
        const UnitTrail trail = trailOf(actions, saw);

        for (const auto& [unit, firstAction] : trail.first) {
            if (mineTouched.contains(unit)) continue;
            const std::vector<std::string> fields = sortedFieldsOfUnit(unit, record.table);
            const FieldTexts& cur = trail.current.at(unit);
            const std::vector<FieldTexts>& seen = trail.sawList.at(unit);
            static const FieldTexts none;
            const FieldTexts& last = seen.empty() ? none : seen.back();
            // Both tests are needed. If this Mac saw 'A' and set 'B', a base of 'A' means the
            // other side changed nothing, and a base of 'B' means both agree; neither is stated. A
            // base of 'C' differs from both and is stated.
            if (anyDiffers(fields, cur, *base) && anyDiffers(fields, last, *base)) {
                addStated(record, unit, restricted(*base, fields), stated);
            }
        }

        // A delete overrides the whole row, so units this Mac never changed count too, judged by
        // what the delete saw. Units in the trail were compared above.
        if (const LoggedAction* last = actions.back(); last->op == "delete") {
            const FieldTexts& s = sawOfAction(saw, *last);
            std::set<std::string> units;
            for (const auto& [field, text] : s) {
                std::optional<std::string> unit = Settle::unit(tableName(record.table), field);
                if (unit && !trail.first.contains(*unit)) units.insert(*unit);
            }
            for (const std::string& unit : units) {
                if (mineTouched.contains(unit)) continue;
                const std::vector<std::string> fields = sortedFieldsOfUnit(unit, record.table);
                if (differs(fields, s, *base)) {
                    addStated(record, unit, restricted(*base, fields), stated);
                }
            }
        }

        if (record.table == LoggedTable::timeEntry) {
            statedCrossings(record, trail, *base, saw, mineTouched, stated);
        }
    }

    // The parent links a delete of this Mac would cut on the other side's rows.
    std::set<Record> deleted;
    for (const LoggedAction* action : work) {
        std::optional<Record> record = Rejoin::record(*action);
        if (record && action->op == "delete") deleted.insert(*record);
    }
    // Spares building the index, which also throws on a link to an unknown table.
    if (deleted.empty()) return;
    const Children index = children(rows, cascade);
    for (const LoggedAction* action : work) {
        std::optional<Record> start = Rejoin::record(*action);
        if (!start || action->op != "delete") continue;
        std::vector<Record> stack{*start};
        std::set<Record> seen{*start};
        while (!stack.empty()) {
            const Record parent = stack.back();
            stack.pop_back();
            auto kids = index.find(parent);
            if (kids == index.end()) continue;
            for (const auto& link : kids->second) {
                const Record& child = link.first;
                const std::string& column = link.second;
                // Handles a child once per starting delete and keeps links that form a circle from
                // looping forever.
                if (!seen.insert(child).second) continue;
                // A child this Mac deleted itself gets no stated link, but the walk goes on
                // through it to reach surviving rows further down.
                if (deleted.contains(child)) {
                    stack.push_back(child);
                    continue;
                }
                auto childActions = byRecordActions.find(child);
                // This Mac moved the child away from the parent: its link is no loss.
                if (childActions != byRecordActions.end() &&
                    std::any_of(childActions->second.begin(), childActions->second.end(),
                                [&](const LoggedAction* a) {
                                    return pointsElsewhere(*a, column, parent);
                                })) {
                    continue;
                }
                // Pushed before the tests below, so that descendants are still reached when the
                // child's own link is touched or has no unit.
                stack.push_back(child);
                std::optional<std::string> unit = Settle::unit(tableName(child.table), column);
                if (!unit || touchedOf(child).contains(*unit)) continue;
                const FieldTexts* row = rowOf(rows, child);
                if (!row) continue;
                if (auto text = row->find(column); text != row->end()) {
                    addStated(child, *unit, {{column, text->second}}, stated);
                }
            }
        }
    }
}

// Finds the given actions in the causality run, tests each ordinary delete of the log against them
// by vector clock, and replays what is left in the log's order.
Rows Rows::sparing(const std::vector<LoggedAction>& log, const std::vector<LoggedAction>& given,
                   const Settle::Causality& run) {
    struct GivenItem {
        std::string id;
        // Stays empty when the run does not know the action; such an action races with nothing.
        std::optional<std::size_t> item;
        std::int64_t seq = 0;
    };
    std::set<std::string> ids;
    std::vector<GivenItem> givenItems;
    for (const LoggedAction& action : given) {
        std::string id = action.id();
        // An action given twice is tested once.
        if (!ids.insert(id).second) continue;
        auto found = run.index.find(id);
        givenItems.push_back(GivenItem{
            .id = std::move(id),
            .item = found == run.index.end() ? std::nullopt : std::optional(found->second),
            .seq = action.seq});
    }
    const auto& items = run.run.items;
    // Whether x (a given item) and a (a delete's item) may have happened without each other.
    auto races = [&](std::size_t x, std::int64_t xSeq, std::size_t a, std::int64_t aSeq) {
        if (x == a) return false;
        // A base item counts as known to every ordinary item after it, whatever the clocks say;
        // the same rule is applied the other way round below.
        if (items[x].isBase && !items[a].isBase && x < a) return false;
        // If x is number 7 of its machine and the delete's clock for that machine stands at 7 or
        // more, the delete came after x and there is no race. At 6 it had not seen x, and the
        // reverse test decides.
        if (run.run.clockValue(a, items[x].machine) >= xSeq) return false;
        if (items[a].isBase && !items[x].isBase && a < x) return false;
        if (run.run.clockValue(x, items[a].machine) >= aSeq) return false;
        return true;
    };

    std::vector<LoggedAction> kept;
    kept.reserve(log.size());
    for (const LoggedAction& action : log) {
        if (action.op == "delete") {
            const std::string id = action.id();
            const bool always = ids.contains(id) || action.kind == "snapshot.head" ||
                                action.kind.ends_with(".baseline") ||
                                action.kind.ends_with(".snapshot");
            if (!always) {
                // A delete the run does not know cannot be compared and is kept.
                auto own = run.index.find(id);
                const bool racing =
                    own != run.index.end() &&
                    std::any_of(givenItems.begin(), givenItems.end(), [&](const GivenItem& x) {
                        return x.item && races(*x.item, x.seq, own->second, action.seq);
                    });
                if (racing) continue;
            }
        }
        kept.push_back(action);
    }
    return replayed(kept);
}

// Gathers the rows missing from `theirs` that the actions build on: the records they update, the
// parents their fields name and, through each row found, its parents in turn. `start` adds records
// to begin from.
Rows neededRows(const Selection& forActions, const RowMap& own, const RowMap& theirs,
                const std::map<std::string, Settle::Schema::Rules>& cascade,
                const std::vector<Record>& start, const Read& read,
                const std::vector<LoggedAction>& given, const Settle::Causality& run) {
    std::vector<Record> stack(start.begin(), start.end());
    std::set<Record> made;
    for (const LoggedAction* action : forActions) {
        if (action->op == "delete") continue;
        std::optional<Record> record = Rejoin::record(*action);
        if (!record) continue;
        // An inserted record brings its own row. All inserts are noted before the walk starts, so
        // their order among the actions does not matter.
        if (action->op == "insert") {
            made.insert(*record);
        } else {
            stack.push_back(*record);
        }
        const Settle::Fields fields = Settle::fieldTexts(action->fields).value_or(Settle::Fields{});
        for (const Record& parent : parents(action->table, fields, cascade)) {
            stack.push_back(parent);
        }
    }

    // The replay is costly, so it runs at most once, and only when `own` lacks a needed record. It
    // lives until the end of the function because `row` may point into it.
    std::optional<Rows> spared;
    RowMap result;
    while (!stack.empty()) {
        const Record record = stack.back();
        stack.pop_back();
        // Stops at rows already at hand, which also ends circles. If an updated record is missing
        // from `theirs` but its parent is there, only the record is added.
        if (made.contains(record) || theirs.contains(record) || result.contains(record)) continue;
        const FieldTexts* row = rowOf(own, record);
        if (!row) {
            if (!spared) spared = Rows::sparing(read.log, given, run);
            row = rowOf(spared->rows, record);
        }
        // A record found in neither place is passed over without an error.
        if (!row) continue;
        const FieldTexts& kept = result.emplace(record, *row).first->second;
        for (const Record& parent : parents(tableName(record.table), kept, cascade)) {
            stack.push_back(parent);
        }
    }
    return Rows{.rows = std::move(result), .tombstones = {}};
}

}  // namespace quib::Rejoin
