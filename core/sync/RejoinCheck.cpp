/*
 * Checks the database against the plan once the plan has been written, inside the same
 * transaction. checkPlan runs four tests in turn: kept actions are still there, the tables match
 * the replay, nothing unexpected stands past the trimmed counts, and the actions worked on were
 * reissued or left out. The first test that fails throws Failed and the rest do not run. The
 * result depends on the call coming after the log, the rows and the new actions are in place.
 */
#include "sync/RejoinCheck.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSyncReplay.hpp"
#include "database/Database.hpp"
#include "database/LoggedTable.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "support/Uuid.hpp"
#include "sync/RejoinPlan.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::Rejoin {

namespace checking {

using Columns = std::map<std::string, DatabaseValue>;

// Splits at the last colon, so "AB:12" gives "AB" and 12, and colons inside the machine text do no
// harm. A missing number, trailing characters as in "AB:1x", or a number too large for 64 bits
// give none.
std::optional<std::pair<std::string, std::int64_t>> splitIdentity(const std::string& entry) {
    auto colon = entry.rfind(':');
    if (colon == std::string::npos || colon + 1 == entry.size()) return std::nullopt;
    std::int64_t seq = 0;
    const char* first = entry.data() + colon + 1;
    const char* last = entry.data() + entry.size();
    auto [end, error] = std::from_chars(first, last, seq);
    if (error != std::errc() || end != last) return std::nullopt;
    return std::pair(entry.substr(0, colon), seq);
}

std::optional<std::int64_t> find(const std::map<std::string, std::int64_t>& map,
                                 const std::string& key) {
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

void keptActions(Database& db, const Plan& plan) {
    for (const std::string& entry : plan.kept) {
        auto split = splitIdentity(entry);
        if (!split) continue;
        const auto& [machine, seq] = *split;
        std::string key = canonicalMachineKey(machine);
        std::optional<std::int64_t> bound = find(plan.counts, key);
        // Finds the bound the trimming really deleted from, in the order applyPlan uses: the
        // delete point if there is one, else the count, else the forgotten seq.
        if (bound) {
            if (auto from = find(plan.deleteFrom, key)) bound = from;
        } else {
            bound = find(plan.forgotten, key);
        }
        // Trimming reached just the seqs above the bound. With a bound of 40, a kept action at 40
        // was not at risk, while one at 45 has to have been put back.
        if (!bound || *bound >= seq) continue;
        DatabaseValue there = db.scalar(
            "SELECT EXISTS(SELECT 1 FROM action WHERE machine = ? AND seq = ?)", {machine, seq});
        auto* present = std::get_if<std::int64_t>(&there);
        if (!present || *present == 0) {
            throw Failed("a rejoin would have dropped " + entry +
                         ", which the rows it worked out keep, so this Mac cannot rejoin yet; "
                         "`quib-cli logsync leave` takes it off the path for good");
        }
    }
}

// Rows by id. A row without a readable id stands under a text of its own so that it still
// counts as a difference.
std::map<std::string, Columns> byId(const std::vector<Row>& rows) {
    std::map<std::string, Columns> out;
    std::size_t unreadable = 0;
    for (const Row& row : rows) {
        std::optional<Uuid> id;
        if (row.has("id")) {
            try {
                id = row.uuid("id");
            } catch (const std::exception&) {
            }
        }
        std::string key = id ? id->text() : "row without an id " + std::to_string(++unreadable);
        Columns columns;
        for (std::size_t i = 0; i < row.size(); ++i) columns[row.names()[i]] = row[i];
        out[key] = std::move(columns);
    }
    return out;
}

// A row on one side only is a difference. With equal column counts, finding each of one side's
// names and values in the other proves them the same, so one direction is enough.
bool differ(const Columns* now, const Columns* expected) {
    if (!now || !expected) return true;
    if (now->size() != expected->size()) return true;
    for (const auto& [name, value] : *now) {
        auto other = expected->find(name);
        if (other == expected->end() || other->second != value) return true;
    }
    return false;
}

void rowsAsReplayed(Database& db, const Plan& plan) {
    static const std::vector<Row> none;
    std::vector<std::string> differing;
    for (LoggedTable table : loggedTablesReplayOrder) {
        auto now = byId(ActionSync::tableRows(db, table));
        auto found = plan.replayed.rows.find(table);
        // A table the plan holds no rows for is expected to be empty, so whatever stands in it
        // counts as differing.
        auto expected = byId(found == plan.replayed.rows.end() ? none : found->second);
        // The ids of both sides are joined, so that a row missing from the table and a row too
        // many are both found.
        std::set<std::string> ids;
        for (const auto& [id, row] : now) ids.insert(id);
        for (const auto& [id, row] : expected) ids.insert(id);
        for (const std::string& id : ids) {
            auto a = now.find(id);
            auto b = expected.find(id);
            if (differ(a == now.end() ? nullptr : &a->second,
                       b == expected.end() ? nullptr : &b->second)) {
                differing.push_back(std::string(tableName(table)) + " " + id);
            }
        }
    }
    if (differing.empty()) return;
    std::string reason = "a rejoin would have left " + std::to_string(differing.size()) + " row" +
                         (differing.size() == 1 ? "" : "s") + " unlike its log: ";
    // The message counts all the differing rows but names five at most.
    for (std::size_t i = 0; i < differing.size() && i < 5; ++i) {
        if (i > 0) reason += ", ";
        reason += differing[i];
    }
    throw Failed(reason);
}

void nothingPastCounts(Database& db, const Plan& plan) {
    std::set<std::string> writeBack;
    for (const auto& wire : plan.writeBack) {
        // Identities use the canonical key on both sides of the comparison, so a written-back
        // action is recognised under another spelling.
        writeBack.insert(canonicalMachineKey(wire.machine) + ":" + std::to_string(wire.seq));
    }
    for (const auto& [key, bound] : plan.counts) {
        std::string canonical = canonicalMachineKey(key);
        for (const Row& row : db.query("SELECT seq FROM action WHERE UPPER(machine) = UPPER(?) "
                                       "AND seq > ?",
                                       {key, bound})) {
            // Written-back actions may stand past the count. With a count of 30 and a write-back
            // of 31, row 31 passes and a row 32 throws.
            if (!writeBack.contains(canonical + ":" + std::to_string(row.integer("seq")))) {
                throw Failed("a rejoin left actions of " + key + " past " + std::to_string(bound));
            }
        }
    }
}

// The issued ids are read from the action table and not from the plan, so a reissue that was
// planned but did not reach the log shows up as missing.
void everyActionReissued(Database& db, const Plan& plan) {
    std::set<std::string> issued;
    for (const Row& row : db.query(
             "SELECT machine || ':' || seq AS id FROM action WHERE machine = ?", {plan.newKey})) {
        issued.insert(row.text("id"));
    }
    std::vector<std::string> missing;
    for (const LoggedAction& action : plan.work) {
        std::string id = action.id();
        if (plan.leftOut.contains(id)) continue;
        auto reissue = plan.reissues.find(id);
        // Both halves are needed: work action A:7 with reissue N:3 passes just when row N:3 stands
        // in the log under the new key.
        if (reissue != plan.reissues.end() && issued.contains(reissue->second)) continue;
        missing.push_back(id);
    }
    if (missing.empty()) return;
    std::string reason = "a rejoin left " + std::to_string(missing.size()) + " action" +
                         (missing.size() == 1 ? "" : "s") + " with no reissue: ";
    for (std::size_t i = 0; i < missing.size() && i < 5; ++i) {
        if (i > 0) reason += ", ";
        reason += missing[i];
    }
    throw Failed(reason);
}

}  // namespace checking

void checkPlan(Database& db, const Plan& plan) {
    checking::keptActions(db, plan);
    checking::rowsAsReplayed(db, plan);
    checking::nothingPastCounts(db, plan);
    checking::everyActionReissued(db, plan);
}

}  // namespace quib::Rejoin
