// What a pick of a currency question does to the worth of amounts: the company's and its
// projects' actions settled with the pick added, and the amounts that then stand restated.
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "model/ColumnValue.hpp"
#include "services/ConflictService.hpp"
#include "support/Json.hpp"

namespace quib {

namespace {

// A blob literal takes bare hex digits, so the dashes of the id's text have to go before it is
// wrapped in X'...'.
std::string blobLiteral(const Uuid& id) {
    std::string hex = id.text();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    return "X'" + hex + "'";
}

// A quote inside the text is doubled so that it doesn't end the literal: it's becomes 'it''s'.
std::string textLiteral(std::string_view text) {
    std::string literal = "'";
    for (char c : text) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

// The whole literal has to be one integer that fits 64 bits. '1500' gives 1500, while '12.5' stops
// at the point, and NULL, an empty string or a number too large give nothing.
std::optional<std::int64_t> integerIn(const std::string& literal) {
    std::int64_t value = 0;
    const char* end = literal.data() + literal.size();
    auto [at, error] = std::from_chars(literal.data(), end, value);
    if (error != std::errc{} || at != end || literal.empty()) return std::nullopt;
    return value;
}

// A pick of `chosen` that comes after, and has seen, every action of the list: it governs
// the question whatever picks came before it, as a pick made now does.
LoggedAction pickAfter(const std::vector<LoggedAction>& actions, const Conflict& conflict,
                       const std::string& chosen) {
    // Collects the highest seq of each machine: actions A1, A3 and B2 give A 3 and B 2. An empty
    // list gives an empty clock and wall 0.
    std::map<std::string, std::int64_t> seen;
    std::int64_t wall = 0;
    for (const LoggedAction& action : actions) {
        std::int64_t& seq = seen[action.machine];
        seq = std::max(seq, action.seq);
        wall = std::max(wall, action.atWall);
    }
    Json clock = Json::object();
    // The clock is filled before the lookup of pick.machine below, which adds an entry to the map
    // when that machine has no actions; the clock then lists only machines found in the list.
    for (const auto& [machine, seq] : seen) clock[machine] = seq;
    const Uuid id = Uuid::random();
    LoggedAction pick;
    pick.machine = std::string(ActionLog::memoryMachine);
    // One past that machine's highest seq, or 1 when it has none, so the pair of machine and seq
    // matches no action in the list.
    pick.seq = seen[pick.machine] + 1;
    // Later than the latest wall time in the list: with times 40 and 55 the pick stands at 56.
    pick.atWall = wall + 1;
    pick.kind = "decision.create";
    pick.group = id.text();
    pick.table = "decision";
    pick.target = id;
    pick.op = "insert";
    // Values are written as SQL literals, the form logged fields take, so settling reads this pick
    // like a stored one.
    pick.fields = encodeFieldsJSON({{"id", blobLiteral(id)},
                                    {"tbl", textLiteral(conflict.table)},
                                    {"record", blobLiteral(conflict.record)},
                                    {"unit", textLiteral(conflict.unit)},
                                    {"chosen", textLiteral(chosen)}});
    pick.seen = writeJson(clock);
    return pick;
}

}  // namespace

// A trial run: the pick exists only in the list built here and is not written to the log. The
// result holds one entry for each rate or amount the settle restates and that still stands in its
// project.
std::vector<ConflictRestatement> ConflictService::restatesUnder(Database& db,
                                                                const Conflict& conflict,
                                                                const std::string& chosen) {
    std::vector<ConflictRestatement> restates;
    // Only a company's currency question can restate amounts here; any other gives an empty list
    // before the database is read.
    if (conflict.kind != "money" || conflict.unit != "currency" || conflict.table != "company") {
        return restates;
    }
    // The company's projects now, and those the sides name (a project the question is about
    // may have moved since).
    std::set<Uuid> projects;
    for (const Row& row :
         db.query("SELECT id FROM project WHERE companyId = ?", {columnValue(conflict.record)})) {
        if (std::optional<Uuid> id = uuidInValue(row.value("id"))) projects.insert(*id);
    }
    for (const ConflictSide& side : conflict.sides) {
        for (const ConflictAction& action : side.actions) {
            // The set keeps a project named by both the query and a side from being gathered
            // twice. Actions without a target are passed over.
            if (action.table == "project" && action.target) projects.insert(*action.target);
        }
    }

    // Settling needs the decisions as well as the actions: those on this question for the company,
    // and those on the money unit for each project.
    std::vector<LoggedAction> actions = ActionLog::actions(db, conflict.record, std::nullopt);
    for (LoggedAction& decision :
         ActionLog::decisionActions(db, conflict.table, conflict.record, conflict.unit)) {
        actions.push_back(std::move(decision));
    }
    for (const Uuid& project : projects) {
        for (LoggedAction& action : ActionLog::actions(db, project, std::nullopt)) {
            actions.push_back(std::move(action));
        }
        for (LoggedAction& decision : ActionLog::decisionActions(db, "project", project, "money")) {
            actions.push_back(std::move(decision));
        }
    }
    // The same action can come back from more than one of these reads. std::unique drops only
    // neighbours, so the sort has to come first to bring equal pairs of machine and seq together.
    std::sort(actions.begin(), actions.end(), [](const LoggedAction& a, const LoggedAction& b) {
        return std::tie(a.machine, a.seq) < std::tie(b.machine, b.seq);
    });
    actions.erase(std::unique(actions.begin(), actions.end(),
                              [](const LoggedAction& a, const LoggedAction& b) {
                                  return a.machine == b.machine && a.seq == b.seq;
                              }),
                  actions.end());
    // Comes after the list is complete, since the pick's clock and time are taken from everything
    // in it.
    actions.push_back(pickAfter(actions, conflict, chosen));

    Settle::Run run = Settle::items(std::move(actions), Settle::Schema::read(db));
    Settle::runPasses(run);

    for (const Settle::Rec& record : run.records) {
        // The run also holds the company's own record, and only the gathered projects are
        // reported.
        if (record.table != "project" || !projects.contains(record.id)) continue;
        // Which item gives the row each field, as the replay writes them in log order.
        std::map<std::string, std::size_t> source;
        bool inserted = false;
        for (std::size_t i : run.itemsOf(record)) {
            const Settle::Item& item = run.items[i];
            // An item that is out gives no fields, and a delete that is out clears nothing either.
            if (run.isOut(i)) continue;
            if (item.isDelete) {
                // A standing delete drops every source, and the next insert then counts as a first
                // one again.
                source.clear();
                inserted = false;
                continue;
            }
            // The first insert supplies all its fields; anything later supplies only those it
            // carries. If item 3 inserts name and rateMinor and item 7 carries rateMinor, the
            // sources end as name 3 and rateMinor 7.
            const bool fresh = item.action->op == "insert" && !inserted;
            for (const auto& [field, text] : item.fields) {
                if (fresh || run.carries(i, field)) source[field] = i;
            }
            inserted = inserted || item.action->op == "insert";
        }
        // Stays empty when no item supplies the field or its literal can't be unquoted.
        std::string billingType;
        if (auto type = source.find("billingType"); type != source.end()) {
            billingType =
                Settle::unquoted(run.items[type->second].fields.at("billingType")).value_or("");
        }
        for (const std::string field : {"rateMinor", "amountMinor"}) {
            const auto from = source.find(field);
            if (from == source.end()) continue;
            if (!run.restated) continue;
            // Restatements are looked up by the item that supplies the standing value, so one made
            // to an amount that a later item has since replaced is not reported.
            const auto restated = run.restated->find(from->second);
            if (restated == run.restated->end()) continue;
            for (const Settle::Restatement& one : restated->second) {
                // One item may have both fields restated, so those of the other field are passed
                // over here and picked up in its own turn.
                if (one.field != field) continue;
                const std::optional<std::int64_t> before = integerIn(one.from);
                const std::optional<std::int64_t> after = integerIn(one.to);
                // Both ends have to be whole numbers; a NULL on either leaves the restatement out.
                if (!before || !after) continue;
                restates.push_back({record.id, billingType, field, *before, one.fromCurrency,
                                    *after, one.toCurrency, one.held});
            }
        }
    }
    return restates;
}

}  // namespace quib
