// Which of several picks on one question stands, seen from this Mac: the notes that tell
// the user one of their picks was overruled by a pick another Mac made first, apart.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "services/ConflictService.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {

namespace {

// Each question's decisions counted, so that a question one decision answers (nearly
// all of them) is never settled: one read of the decision inserts for the whole call.
constexpr const char* decidedQuestions =
    "SELECT json_extract(fields, '$.tbl') AS tbl, json_extract(fields, '$.record') AS record,\n"
    "    json_extract(fields, '$.unit') AS unit, count(*) AS decisions\n"
    "FROM action WHERE tbl = 'decision' AND op = 'insert' GROUP BY 1, 2, 3";

struct DecidedQuestion {
    std::string table;
    Uuid record;
    std::string unit;
    std::int64_t decisions = 0;
};

std::optional<std::string_view> overruledTextColumn(const Row& row, std::string_view name) {
    const DatabaseValue& value = row.value(name);
    if (auto* text = std::get_if<std::string>(&value)) return std::string_view(*text);
    return std::nullopt;
}

// The standing rule of the settling, with who overruled whom: a decision stands when it
// saw every decision standing before it (a snapshot's restated decision always stands);
// otherwise the first standing one it missed overruled it.
struct Ruling {
    std::vector<std::size_t> standing;
    std::vector<std::pair<std::size_t, std::size_t>> overruled;  // (overruled, by)
    // The last decision standing when each overruled one was found: the answer it lost to.
    std::vector<std::size_t> answerAtThatMoment;
};

Ruling ruleDecisions(const std::vector<LoggedAction>& decisions,
                     const Settle::Causality& causality) {
    Ruling out;
    for (std::size_t d = 0; d < decisions.size(); ++d) {
        const std::string id = decisions[d].id();
        auto at = causality.index.find(id);
        if (at == causality.index.end()) continue;
        if (causality.run.items[at->second].isBase) {
            out.standing.push_back(d);
            continue;
        }
        auto missed = std::find_if(out.standing.begin(), out.standing.end(), [&](std::size_t k) {
            return !causality.sees(id, decisions[k].id());
        });
        if (missed == out.standing.end()) {
            out.standing.push_back(d);
        } else {
            out.overruled.emplace_back(d, *missed);
            out.answerAtThatMoment.push_back(out.standing.back());
        }
    }
    return out;
}

}  // namespace

std::vector<ConflictOverruled> ConflictService::overruledNotes(Database& db,
                                                               const AppDatabase& app) {
    std::vector<ConflictOverruled> notes;
    if (!db.tableExists("decision")) return notes;
    const std::string here =
        canonicalMachineKey(app.deviceKey().value_or(std::string(ActionLog::memoryMachine)));

    // One question under every literal spelling of its record.
    std::map<std::string, DecidedQuestion> questions;
    for (const Row& row : db.query(decidedQuestions)) {
        std::optional<std::string> table = Settle::unquoted(overruledTextColumn(row, "tbl"));
        if (!table) continue;
        std::optional<std::string> unit = Settle::unquoted(overruledTextColumn(row, "unit"));
        if (!unit) continue;
        const std::optional<Uuid> record = Settle::recordID(overruledTextColumn(row, "record"));
        if (!record) continue;
        const std::string key = *table + '\x1F' + record->text() + '\x1F' + *unit;
        DecidedQuestion& question =
            questions
                .try_emplace(key, DecidedQuestion{std::move(*table), *record, std::move(*unit)})
                .first->second;
        question.decisions += row.integer("decisions");
    }

    std::optional<MachineNameMap> names;  // read only once a note is to be made
    ClockCache cache;
    for (const auto& [key, question] : questions) {
        // One decision always stands: nothing to settle.
        if (question.decisions < 2) continue;
        const std::string& table = question.table;
        const Uuid& record = question.record;
        const std::vector<LoggedAction> decisions =
            ActionLog::decisionActions(db, table, record, question.unit);
        if (decisions.size() < 2) continue;
        const Settle::Causality causality =
            Settle::run(decisions, ActionSync::cachedClocks(db, decisions, cache));
        const Ruling ruling = ruleDecisions(decisions, causality);
        for (std::size_t i = 0; i < ruling.overruled.size(); ++i) {
            const auto [d, by] = ruling.overruled[i];
            const LoggedAction& mine = decisions[d];
            if (canonicalMachineKey(mine.machine) != here) continue;
            // A pick of the side that stands changed nothing.
            if (chosenSide(mine) == chosenSide(decisions[ruling.answerAtThatMoment[i]])) continue;
            if (!names) names = MachineService::names(db, std::nullopt);
            notes.push_back(ConflictOverruled::make(mine.id(), title(db, table, record),
                                                    machineName(decisions[by].machine, *names),
                                                    mine.at()));
        }
    }
    std::sort(notes.begin(), notes.end(),
              [](const ConflictOverruled& x, const ConflictOverruled& y) {
                  if (x.at != y.at) return x.at < y.at;
                  return x.decision < y.decision;
              });
    return notes;
}

std::vector<ConflictOverruled> ConflictService::overruled() const {
    return db_->read([&] { return overruledNotes(db_->writer(), *db_); });
}

std::set<std::string> ConflictService::overruledSeen(const UserDefaults& store) {
    std::set<std::string> dismissed;
    const std::optional<PlistValue::Array> list = store.storedArray(overruledSeenKey);
    if (!list) return dismissed;
    for (const PlistValue& entry : *list) {
        if (const std::string* text = entry.asString()) dismissed.insert(*text);
    }
    return dismissed;
}

}  // namespace quib
