// Picks inside the simulation: a Mac answers one of its open questions with a random side,
// sometimes while another Mac answers the same question before either syncs, sometimes
// killed inside the pick's transaction; and the closing check that every pick the log
// still holds either stands or is reported overruled on its own Mac. The currency questions
// that the currency form raises (SimWorldCurrency.cpp) have the amounts their sides name
// checked before they are picked.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "SimWorld.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/Row.hpp"
#include "model/ColumnValue.hpp"
#include "services/ConflictService.hpp"

namespace quib::testing {

namespace {

// State shared between pickOn and the SQLite progress handler. The handler only gets a void
// pointer, so the count of its calls and the call it stops at travel in here. fired is what later
// tells a pick that was cut short from one that the service turned down.
struct PickKill {
    int after = 0;
    int calls = 0;
    bool fired = false;
};

// SQLite interrupts the running statement when a progress handler returns non-zero. With after = 3
// the first two calls return 0 and the third returns 1. The count is never reset, so each further
// call returns 1 as well until pickOn takes the handler off the connection.
int killPickWhenDue(void* context) {
    auto* kill = static_cast<PickKill*>(context);
    if (++kill->calls < kill->after) return 0;
    kill->fired = true;
    return 1;
}

std::vector<Conflict> openQuestionsOf(AppDatabase& app) {
    return app.read([&] {
        Database& db = app.writer();
        std::vector<Conflict> open;
        for (Conflict& question :
             ConflictService::readQuestions(db, MachineService::names(db, std::nullopt))) {
            if (question.isOpen()) open.push_back(std::move(question));
        }
        return open;
    });
}

// The answers a question may be given: one letter for each side, plus the words its kind allows.
// An overlap with sides A and B yields A, B and both; a question of a kind not named here yields
// its letters alone. pickSome draws an index below the size of this list.
std::vector<std::string> sideWordsOf(const Conflict& question) {
    std::vector<std::string> words;
    for (const ConflictSide& side : question.sides) words.push_back(side.letter);
    if (question.kind == "archived") {
        words.emplace_back("time");
        words.emplace_back("archive");
    } else if (question.kind == "overlap") {
        words.emplace_back("both");
    }
    return words;
}

// A missing field and a field that holds something other than text both come back as none, so
// pickProblems can skip such a decision with one test.
std::optional<std::string> fieldText(const std::map<std::string, DatabaseValue>& fields,
                                     const std::string& name) {
    auto at = fields.find(name);
    if (at == fields.end()) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&at->second)) return *text;
    return std::nullopt;
}

}  // namespace

void SimWorld::pickSome(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::vector<Conflict> open = openQuestionsOf(*machine.app);
    if (open.empty()) return;
    // The question refers into the local list, not the database, so its id can still be compared
    // further down, after pickOn has changed what is open on this Mac.
    const Conflict& question = open[pickBelow(open.size())];
    if (question.unit == "currency") {
        ++report_.currencyPicks;
        const std::vector<std::string> named = namedAmountProblems(index, question);
        report_.problems.insert(report_.problems.end(), named.begin(), named.end());
    }
    const std::vector<std::string> words = sideWordsOf(question);
    std::string typed = question.id.text();
    std::string side = words[pickBelow(words.size())];
    // A quarter of the overlap picks name the to-do instead of the question. When the entry has no
    // row, or its planItemId holds no id, typed and side keep the values drawn above and the
    // question itself is answered.
    if (question.kind == "overlap" && pickBelow(100) < 25) {
        // Both entries kept on every open overlap of the entry's to-do.
        const std::optional<Row> row = machine.app->writer().queryRow(
            "SELECT planItemId FROM time_entry WHERE id = ?", {columnValue(question.record)});
        if (row) {
            if (std::optional<Uuid> todo = uuidInValue(row->value("planItemId"))) {
                typed = todo->text();
                side = "both";
            }
        }
    }
    std::optional<int> kill;
    // One pick in ten gets a kill point from 1 to 80 handler calls. pickOn has the handler called
    // about every 100 virtual machine instructions, so 80 means some 8000 instructions in; a pick
    // that ends sooner goes through as usual.
    if (pickBelow(100) < 10) kill = 1 + static_cast<int>(pickBelow(80));
    pickOn(index, typed, side, kill);

    // Another Mac answers the same question before either has synced.
    if (pickBelow(100) >= 30) return;
    std::vector<int> others;
    for (int i = 0; i < options_.machines; ++i) {
        if (i != index && syncing(static_cast<std::size_t>(i))) others.push_back(i);
    }
    if (others.empty()) return;
    const int other = others[pickBelow(others.size())];
    // The question is looked up again in the other Mac's own list, as it may be absent or already
    // answered there, or offer other sides. Without a match nothing is picked. This second pick is
    // never killed.
    for (const Conflict& there :
         openQuestionsOf(*machines_.at(static_cast<std::size_t>(other)).app)) {
        if (there.id != question.id) continue;
        const std::vector<std::string> theirs = sideWordsOf(there);
        ++report_.apartPicks;
        pickOn(other, there.id.text(), theirs[pickBelow(theirs.size())], std::nullopt);
        break;
    }
}

// Runs one pick to one of three ends: it is killed and must have left the Mac's state as it was,
// it throws for another reason, or it succeeds and its decisions are kept in picks_ for
// pickProblems to judge at the close.
void SimWorld::pickOn(int index, const std::string& typed, const std::string& side,
                      std::optional<int> killAfter) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    Database& db = machine.app->writer();
    const std::string name = "mac" + std::to_string(index);
    const std::string what = side + " of " + typed.substr(0, 8);
    std::vector<std::string> before;
    PickKill kill;
    if (killAfter) {
        // Taken before the handler is installed, so that the queries behind this snapshot neither
        // use up the count nor get interrupted.
        before = stateOf(index);
        kill.after = *killAfter;
        sqlite3_progress_handler(db.handle(), 100, killPickWhenDue, &kill);
    }
    std::vector<PickedConflict> picked;
    try {
        picked = ConflictService(*machine.app).pick(typed, side, machineNow(machine));
    } catch (const std::exception& error) {
        // The handler goes first on this path: it would still interrupt the reads of stateOf
        // below, and it points at kill, which dies with this call.
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        if (kill.fired) {
            ++report_.killedPicks;
            step(name + "'s pick of " + what + " is killed");
            if (stateOf(index) != before) {
                report_.problems.push_back(name + ": a killed pick of " + what + " left writes");
            }
            return;
        }
        // A ConflictError is the service's ordinary refusal and is only written to the steps; an
        // exception of another type is also a problem of the run.
        if (dynamic_cast<const ConflictService::ConflictError*>(&error) == nullptr) {
            report_.problems.push_back(name + ": a pick of " + what + " failed: " + error.what());
        }
        step(name + " is refused a pick of " + what + ": " + error.what());
        return;
    }
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    int wrote = 0;
    for (const PickedConflict& one : picked) {
        // One pick may return several conflicts, as when both is given for a to-do. Only those
        // that wrote a decision are remembered, each with the Mac that made it.
        if (!one.wrote || !one.decision) continue;
        picks_.emplace_back(index, *one.decision);
        ++report_.picks;
        ++wrote;
    }
    step(name + " picks " + what + ": " + std::to_string(wrote) + " decision(s)");
    noteOwnActions(index);
}

// Works out from the log which picks should be reported overruled, then compares that with the
// notes each syncing Mac gives, in both directions. The log is read from the first syncing Mac
// alone, so the check presumes that the Macs already agree.
std::vector<std::string> SimWorld::pickProblems() {
    std::vector<std::string> problems;
    std::vector<int> live;
    for (int i = 0; i < options_.machines; ++i) {
        if (syncing(static_cast<std::size_t>(i))) live.push_back(i);
    }
    if (live.empty()) return problems;
    Database& agreed = machines_.at(static_cast<std::size_t>(live.front())).app->writer();

    std::map<int, std::set<std::string>> noted;
    std::map<int, std::set<std::string>> expected;
    std::map<int, std::set<std::string>> picked;
    // Counted afresh, so a second call does not add to the first.
    report_.overruled = 0;
    for (const int i : live) {
        AppDatabase& app = *machines_.at(static_cast<std::size_t>(i)).app;
        try {
            for (const ConflictOverruled& note : ConflictService(app).overruled()) {
                noted[i].insert(note.decision);
                ++report_.overruled;
            }
        } catch (const std::exception& error) {
            problems.push_back("mac" + std::to_string(i) + ": notes do not read: " + error.what());
        }
    }
    ActionSync::ClockCache cache;
    for (const auto& [index, decision] : picks_) {
        if (!syncing(static_cast<std::size_t>(index))) continue;
        picked[index].insert(decision);
        const std::string key =
            machines_.at(static_cast<std::size_t>(index)).app->deviceKey().value_or("");
        // Folded into a snapshot, or refused: the log's own checks cover it.
        const std::optional<LoggedAction> action = ConflictService::loggedAction(agreed, decision);
        if (!action || action->machine != key) continue;
        const std::map<std::string, DatabaseValue> fields = ActionLog::decodeFields(action->fields);
        const std::optional<std::string> table = fieldText(fields, "tbl");
        const std::optional<std::string> unit = fieldText(fields, "unit");
        const auto record = fields.find("record");
        if (!table || !unit || record == fields.end()) continue;
        const std::optional<Uuid> id = uuidInValue(record->second);
        if (!id) continue;
        const std::vector<LoggedAction> decisions =
            ActionLog::decisionActions(agreed, *table, *id, *unit);
        const Settle::Causality causality =
            Settle::run(decisions, ActionSync::cachedClocks(agreed, decisions, cache));
        const std::vector<LoggedAction> standing =
            ActionLog::standingDecisions(decisions, causality);
        std::optional<LoggedAction> answer;  // the last standing one before this pick
        bool stands = false;
        // Suppose the decisions run D1 (stands, side A), D2 (does not stand), then this pick,
        // which does not stand. The walk stops at the pick with D1 as the answer: a pick of B
        // expects a note, a pick of A does not.
        for (const LoggedAction& one : decisions) {
            const bool standsToo =
                std::any_of(standing.begin(), standing.end(),
                            [&](const LoggedAction& s) { return s.id() == one.id(); });
            if (one.id() == decision) {
                stands = standsToo;
                break;
            }
            if (standsToo) answer = one;
        }
        // When the only standing decisions come after the pick, answer is still empty and no note
        // is expected.
        if (stands || !answer) continue;
        if (ActionLog::chosenSide(*action) != ActionLog::chosenSide(*answer)) {
            expected[index].insert(decision);
        }
    }
    for (const int i : live) {
        // Indexing creates an empty set for a Mac without an entry. One whose notes could not be
        // read is therefore also reported for every note expected of it.
        const std::set<std::string>& got = noted[i];
        const std::set<std::string>& want = expected[i];
        for (const std::string& decision : want) {
            if (!got.count(decision)) {
                problems.push_back("mac" + std::to_string(i) + ": no note of its overruled pick " +
                                   decision);
            }
        }
        for (const std::string& decision : got) {
            // The timers' keep-both answers may be overruled too; only picks are checked.
            if (!want.count(decision) && picked[i].count(decision)) {
                problems.push_back("mac" + std::to_string(i) +
                                   ": a note of a pick that stands or "
                                   "changed nothing: " +
                                   decision);
            }
        }
    }
    return problems;
}

}  // namespace quib::testing
