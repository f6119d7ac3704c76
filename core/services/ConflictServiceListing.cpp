// Reading questions and their details: the stored questions completed with what happened
// since, what each side would leave and which picks were overruled, gathered by record,
// and the answered questions of the kinds worked out again after every change group.
#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "services/ConflictService.hpp"

namespace quib {

namespace {

// DISTINCT folds repeated answers to the same place into one row, so a place decided three times
// is worked out once. The decisions themselves are read afterwards, by place.
constexpr const char* decisionQuestions =
    "SELECT DISTINCT json_extract(fields, '$.tbl') AS tbl, json_extract(fields, '$.record') AS "
    "record,\n"
    "    json_extract(fields, '$.unit') AS unit\n"
    "FROM action WHERE tbl = 'decision' AND op = 'insert'";

// Gives a view and not a copy, so it has to be used while the row is alive. A column that isn't
// text, null included, gives nothing.
std::optional<std::string_view> textColumn(const Row& row, std::string_view name) {
    const DatabaseValue& value = row.value(name);
    if (auto* text = std::get_if<std::string>(&value)) return std::string_view(*text);
    return std::nullopt;
}

// Background work and agent stretches change nothing a person answered.
bool noiseAction(const LoggedAction& action, const ConflictValues& fields) {
    if (action.kind == "entry.stretch") return true;
    // Without this test all_of would hold over no fields at all, and an action whose fields
    // listingFields couldn't decode would vanish from the list as noise.
    if (fields.empty()) return false;
    // Every field must be one of the two: stretches with updatedAt is noise, but stretches with a
    // changed note is not.
    return std::all_of(fields.begin(), fields.end(), [](const auto& field) {
        return field.first == "stretches" || field.first == "updatedAt";
    });
}

// Fields that can't be decoded come back empty instead of throwing, so one bad action doesn't stop
// the whole listing. It is then shown without values.
ConflictValues listingFields(const LoggedAction& action) {
    try {
        return ActionLog::decodeFields(action.fields);
    } catch (...) {
        return {};
    }
}

// The control character keeps the table name and the id apart in one string. The key also breaks
// ties in groupOrder, so its form affects the order of the listing.
std::string groupKeyOf(std::string_view table, const Uuid& id) {
    return std::string(table) + '\x1F' + id.text();
}

}  // namespace

// Rebuilds answered questions from the decisions in the log, for time entries only. Each decided
// place gets its id worked out anew and is kept if the id starts with the prefix and a decision
// still stands. An empty prefix keeps them all.
std::vector<Conflict> ConflictService::answeredQuestions(Database& db, std::string_view prefix) {
    std::map<std::string, Conflict> built;  // by upper-case id text, so sorted by it
    ClockCache cache;
    for (const Row& row : db.query(decisionQuestions)) {
        const std::optional<std::string> table = Settle::unquoted(textColumn(row, "tbl"));
        if (table != "time_entry") continue;
        const std::optional<Uuid> record = Settle::recordID(textColumn(row, "record"));
        if (!record) continue;
        const std::optional<std::string> unit = Settle::unquoted(textColumn(row, "unit"));
        if (!unit || !(unit->starts_with("archived:") || unit->starts_with("overlap:"))) continue;
        // The id depends only on the record and the unit, so the same place gets the same id on
        // each run. That is what lets a typed id find a question that isn't stored.
        const Uuid id = DerivedID::make({"settle-across", record->text(), *unit});
        const std::string idText = id.text();
        // Two rows can come down to the same record and unit once their text is read, and the
        // first one serves for both. This test and the prefix test come before the log is read for
        // decisions, which keeps a search for one id cheap.
        if (built.count(idText)) continue;
        if (!compactId(idText).starts_with(prefix)) continue;

        const std::vector<LoggedAction> decisions =
            ActionLog::decisionActions(db, "time_entry", *record, *unit);
        if (decisions.empty()) continue;
        std::shared_ptr<const Settle::Clocks> clocks;
        // Clocks tell which of several decisions saw which. A single decision has nothing to be
        // compared with, so it runs with a null pointer and the clock reading is spared.
        if (decisions.size() >= 2) clocks = ActionSync::cachedClocks(db, decisions, cache);
        const Settle::Causality causality = Settle::run(decisions, clocks);
        const std::vector<LoggedAction> standing =
            ActionLog::standingDecisions(decisions, causality);
        // A place where no decision stands has no answer to show, so it isn't listed as answered.
        if (standing.empty()) continue;

        Conflict answered;
        answered.id = id;
        answered.kind = unit->starts_with("archived:") ? "archived" : "overlap";
        answered.table = "time_entry";
        answered.record = *record;
        answered.unit = *unit;
        // When several decisions stand, the last one in the order given by standingDecisions is
        // named as the answer. The sides are left empty.
        answered.closedBy = standing.back().id();
        built.emplace(idText, std::move(answered));
    }
    std::vector<Conflict> out;
    out.reserve(built.size());
    for (auto& [idText, conflict] : built) out.push_back(std::move(conflict));
    return out;
}

// Puts the record's history, the heads of the sides and the decisions through one Settle run, then
// reads two things from its causality: which decisions were overruled and which actions came after
// the split. Amounts and the values under each side are added at the end.
ConflictDetail ConflictService::detail(Database& db, const Conflict& conflict, bool withUnder,
                                       Instant now, const MachineNameMap& names,
                                       ClockCache& cache) {
    const std::vector<LoggedAction> decisions =
        ActionLog::decisionActions(db, conflict.table, conflict.record, conflict.unit);

    std::vector<LoggedAction> heads;
    // When the log lacks the head of even one side, no history is read and since stays empty:
    // whether an action saw every side can't be told without all the heads.
    bool headMissing = false;
    for (const ConflictSide& side : conflict.sides) {
        if (std::optional<LoggedAction> head = loggedAction(db, side.head)) {
            heads.push_back(std::move(*head));
        } else {
            headMissing = true;
        }
    }

    std::vector<LoggedAction> history;
    // These two kinds get no history, so their detail has no actions since; their decisions are
    // still settled below.
    const bool recomputedKind = conflict.kind == "archived" || conflict.kind == "overlap";
    const std::optional<LoggedTable> logged = loggedTableNamed(conflict.table);
    if (!recomputedKind && !headMissing && logged) {
        // The order is fixed down to machine and sequence number, so actions with equal times come
        // out the same way each time. The since list keeps this order.
        Statement statement = db.prepare(
            "SELECT * FROM action WHERE tbl = ? AND target = ? ORDER BY atWall, atCount, "
            "machine, seq");
        statement.bind(1, tableName(*logged)).bind(2, conflict.record);
        while (statement.step()) history.push_back(LoggedAction::fromRow(statement.row()));
    }

    // The run takes each action once. insert reports whether an id is new, so a history of a and
    // b, heads b and c and a decision d give a, b, c, d.
    std::vector<LoggedAction> runList = history;
    std::unordered_set<std::string> listed;
    for (const LoggedAction& action : history) listed.insert(action.id());
    for (const LoggedAction& head : heads) {
        if (listed.insert(head.id()).second) runList.push_back(head);
    }
    for (const LoggedAction& decision : decisions) {
        if (listed.insert(decision.id()).second) runList.push_back(decision);
    }

    // Clocks are asked for the heads and decisions only, not for the whole history. The run list
    // is moved into the settle run, so the loop over later actions reads history instead.
    std::vector<LoggedAction> clocked = heads;
    clocked.insert(clocked.end(), decisions.begin(), decisions.end());
    const Settle::Causality causality =
        Settle::run(std::move(runList), ActionSync::cachedClocks(db, clocked, cache));

    ConflictDetail out;
    out.conflict = conflict;

    const std::vector<LoggedAction> standing = ActionLog::standingDecisions(decisions, causality);
    std::unordered_set<std::string> standingIds;
    for (const LoggedAction& decision : standing) standingIds.insert(decision.id());
    // Whatever decision isn't among the standing ones is reported as overruled, in the order the
    // decisions were read.
    for (const LoggedAction& decision : decisions) {
        if (!standingIds.count(decision.id())) out.overruled.push_back(decision.id());
    }

    // Actions already shown under a side must not appear a second time as something that happened
    // since.
    std::unordered_set<std::string> known;
    for (const ConflictSide& side : conflict.sides) {
        for (const ConflictAction& action : side.actions) known.insert(action.id);
    }
    const bool existence = conflict.unit == "existence";
    for (const LoggedAction& action : history) {
        const std::string id = action.id();
        if (known.count(id)) continue;
        // An action counts as later only if it saw the head of every side; one made knowing just
        // one of them is still part of the disagreement. A question without sides has no heads,
        // and then every action passes this test.
        const bool seesHeads = std::all_of(heads.begin(), heads.end(), [&](const LoggedAction& h) {
            return causality.sees(id, h.id());
        });
        if (!seesHeads) continue;
        // When the question is whether the record exists, a change to any of its fields matters.
        // Otherwise only actions that touch the disputed unit are kept.
        if (!existence && !changesUnit(action, conflict.table, conflict.unit)) continue;
        ConflictValues fields = listingFields(action);
        if (noiseAction(action, fields)) continue;
        // Background actions are dropped for existence questions only. On other units they stay,
        // as long as they change more than the noise fields.
        if (existence && action.background) continue;
        ConflictAction shown{id};
        shown.at = action.at();
        shown.kind = action.kind;
        shown.machine = action.machine;
        shown.machineName = machineName(action.machine, names);
        shown.table = action.table;
        shown.target = action.target;
        shown.values = std::move(fields);
        out.since.push_back(std::move(shown));
    }

    std::map<std::string, ConflictMoneyUnder> money;
    // The money map is filled only when the values under each side are wanted; a null pointer asks
    // for the amounts alone. Sides found in the map by their letter are handled as companies
    // below, the rest through valuesUnder.
    out.amounts = sideAmounts(db, conflict, withUnder ? &money : nullptr, &cache);
    if (withUnder) {
        for (const ConflictSide& side : conflict.sides) {
            const auto leaves = money.find(side.letter);
            if (leaves == money.end()) {
                out.under[side.letter] = valuesUnder(db, conflict, side, now);
                continue;
            }
            // The company as the side leaves it: its currency, and nothing of its projects'.
            std::optional<ConflictValues> values =
                recordValues(db, conflict.table, conflict.record);
            // The currency is changed in a copy read afresh for each side, so one side's currency
            // can't carry over to the next. If the record has no values, the side is entered with
            // nothing under it.
            if (values && leaves->second.companyCurrency) {
                (*values)["currencyCode"] = *leaves->second.companyCurrency;
            }
            out.under[side.letter] = std::move(values);
        }
    }
    return out;
}

// Newest group first, undated groups last, equal dates by key. With A on 5 May, B on 7 May and C
// undated the order is B, A, C. Falling back to the key gives std::sort the strict order it needs
// and keeps the listing stable between runs.
bool ConflictService::groupOrder(const std::string& a, const std::string& b,
                                 const std::map<std::string, Instant>& dates) {
    auto dateOf = [&](const std::string& key) -> std::optional<Instant> {
        auto at = dates.find(key);
        if (at == dates.end()) return std::nullopt;
        return at->second;
    };
    const std::optional<Instant> x = dateOf(a);
    const std::optional<Instant> y = dateOf(b);
    if (x != y) {
        if (!x) return false;
        if (!y) return true;
        return *x > *y;
    }
    return a < b;
}

// Works in two passes over the questions: details are read by age to save clock reads, then
// grouped in the order of the questions. The groups are sorted last, once the latest date of each
// is known.
std::vector<ConflictGroup> ConflictService::listBody(Database& db, bool includeClosed,
                                                     bool withUnder, Instant now) {
    const MachineNameMap names = MachineService::names(db, std::nullopt);
    std::vector<Conflict> questions = readQuestions(db, names);

    if (includeClosed) {
        std::set<Uuid> stored;
        for (const Conflict& question : questions) stored.insert(question.id);
        for (Conflict& answered : answeredQuestions(db, "")) {
            // A stored question with the same id takes precedence over the rebuilt one, or it
            // would be listed twice. Answered questions of the archived kind are left out here,
            // though find can still reach them.
            if (stored.count(answered.id) || answered.kind != "overlap") continue;
            // Only a keep-both answer given as a timer started on the other Mac's entry.
            if (!answered.closedBy || !ActionLog::lookUpAction(db, *answered.closedBy)) continue;
            questions.push_back(std::move(answered));
        }
    }

    // The questions are read oldest first, so that the clocks the first one reads cover the
    // rest; in the listing's order, each question older than every one before it would read
    // the log's clocks again from its own actions on.
    std::vector<std::size_t> byAge;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        // A closed question that wasn't asked for is left out of byAge, so its place in details
        // stays empty and the grouping loop passes over it.
        if (includeClosed || questions[i].isOpen()) byAge.push_back(i);
    }
    const auto earliest = [&](std::size_t i) {
        std::optional<Instant> first;
        for (const ConflictSide& side : questions[i].sides) {
            for (const ConflictAction& action : side.actions) {
                if (action.at && (!first || *action.at < *first)) first = action.at;
            }
        }
        return first;
    };
    // The ages are worked out once before sorting; inside the comparison they would walk all sides
    // and actions again each time two questions are compared.
    std::vector<std::optional<Instant>> ages(questions.size());
    for (std::size_t i : byAge) ages[i] = earliest(i);
    // A question without a dated action goes last: its clocks are read from its own.
    std::stable_sort(byAge.begin(), byAge.end(), [&](std::size_t a, std::size_t b) {
        // A dated question goes before an undated one. Two undated ones compare as equal, and the
        // stable sort then keeps them in the order they were read.
        if (!ages[a] || !ages[b]) return ages[a].has_value() && !ages[b].has_value();
        return *ages[a] < *ages[b];
    });
    // Details are stored at the question's own position, not in the order they are read, so
    // reading by age has no effect on the order within a group.
    std::vector<std::optional<ConflictDetail>> details(questions.size());
    ClockCache cache;
    for (std::size_t i : byAge) details[i] = detail(db, questions[i], withUnder, now, names, cache);

    std::map<std::string, ConflictGroup> groups;
    std::map<std::string, Instant> dates;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        if (!details[i]) continue;
        const Conflict& question = questions[i];
        ConflictDetail detailed = std::move(*details[i]);

        // An overlap is listed under the plan item of its entry when there is one, so overlaps on
        // several entries of one plan item share a heading. Without a plan item it stays under the
        // entry itself.
        std::optional<Uuid> todo;
        if (question.kind == "overlap") {
            std::optional<Row> row = db.queryRow("SELECT planItemId FROM time_entry WHERE id = ?",
                                                 {columnValue(question.record)});
            if (row) todo = uuidInValue(row->value("planItemId"));
        }
        const std::string table = todo ? std::string("plan_item") : question.table;
        const Uuid record = todo ? *todo : question.record;
        const std::string key = groupKeyOf(table, record);
        // The first question of a record creates its group and looks up the title; later ones only
        // join it.
        auto at = groups.find(key);
        if (at == groups.end()) {
            at = groups.emplace(key, ConflictGroup{key, table, record, title(db, table, record)})
                     .first;
        }
        at->second.questions.push_back(std::move(detailed));
        // A group carries the latest date among its questions: 3 May and 8 May give 8 May. If none
        // of them has a date the key stays out of dates, and groupOrder puts the group last.
        if (std::optional<Instant> latest = question.latest()) {
            auto date = dates.find(key);
            if (date == dates.end()) {
                dates.emplace(key, *latest);
            } else {
                date->second = std::max(date->second, *latest);
            }
        }
    }

    // The map is ordered by key, which isn't the order wanted, so the keys are sorted by
    // themselves. Each key occurs once, so each group is moved out of the map just once.
    std::vector<std::string> keys;
    keys.reserve(groups.size());
    for (const auto& [key, group] : groups) keys.push_back(key);
    std::sort(keys.begin(), keys.end(),
              [&](const std::string& a, const std::string& b) { return groupOrder(a, b, dates); });
    std::vector<ConflictGroup> out;
    out.reserve(keys.size());
    for (const std::string& key : keys) out.push_back(std::move(groups.at(key)));
    return out;
}

// The values under each side are not worked out for the listing; show does that for a single
// question.
std::vector<ConflictGroup> ConflictService::list(bool includeClosed, Instant now) const {
    return db_->read([&] { return listBody(db_->writer(), includeClosed, false, now); });
}

}  // namespace quib
