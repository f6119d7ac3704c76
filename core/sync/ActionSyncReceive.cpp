#include "sync/ActionSyncReceive.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncDetect.hpp"
#include "actionlog/ActionSyncLinks.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/FieldsMemo.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "services/LinkCopies.hpp"
#include "sync/ActionSyncAdopt.hpp"
#include "sync/ActionSyncCutForgets.hpp"
#include "sync/ActionSyncCuts.hpp"
#include "sync/ActionSyncForget.hpp"
#include "sync/ActionSyncHeld.hpp"
#include "sync/ActionSyncKeep.hpp"
#include "sync/ActionSyncRefusedTail.hpp"

namespace quib::ActionSync {

namespace {

// The screen's and the move's own statements are kept from wire to wire: a receive takes
// thousands.
Statement& keptStatement(Database& db, std::optional<Statement>& statement, std::string_view sql) {
    if (statement) {
        statement->reset();
    } else {
        statement.emplace(db.prepare(sql));
    }
    return *statement;
}

constexpr std::int64_t latestWall = std::numeric_limits<std::int64_t>::max();

std::map<std::string, std::int64_t> foldedSeqs(Database& db) {
    std::map<std::string, std::int64_t> folded;
    Statement rows = db.prepare("SELECT machine, lastSeq FROM log_seq");
    while (rows.step()) {
        const Row row = rows.row();
        const auto seq = row.optionalInteger("lastSeq");
        if (!seq) continue;
        auto [it, inserted] = folded.try_emplace(row.text("machine"), *seq);
        if (!inserted) it->second = std::max(it->second, *seq);
    }
    return folded;
}

// The numbers one receive has put in the inbox, per machine as runs of numbers: a path's
// come in runs, so a join of years keeps a few runs per machine and not every wire.
class QueuedSeqs {
public:
    bool contains(const std::string& machine, std::int64_t seq) const {
        const auto found = runs_.find(machine);
        if (found == runs_.end()) return false;
        const Runs& runs = found->second;
        auto run = runs.upper_bound(seq);
        return run != runs.begin() && std::prev(run)->second >= seq;
    }

    void add(const std::string& machine, std::int64_t seq) {
        Runs& runs = runs_[machine];
        auto after = runs.upper_bound(seq);
        if (after != runs.begin()) {
            auto run = std::prev(after);
            if (run->second >= seq) return;
            if (run->second == seq - 1) {
                run->second = seq;
                if (after != runs.end() && after->first == seq + 1) {
                    run->second = after->second;
                    runs.erase(after);
                }
                return;
            }
        }
        if (after != runs.end() && seq != std::numeric_limits<std::int64_t>::max() &&
            after->first == seq + 1) {
            const std::int64_t last = after->second;
            runs.erase(after);
            runs.emplace(seq, last);
            return;
        }
        runs.emplace(seq, seq);
    }

    void remove(const std::string& machine, std::int64_t seq) {
        const auto found = runs_.find(machine);
        if (found == runs_.end()) return;
        Runs& runs = found->second;
        auto after = runs.upper_bound(seq);
        if (after == runs.begin()) return;
        auto run = std::prev(after);
        const auto [first, last] = *run;
        if (last < seq) return;
        runs.erase(run);
        if (first < seq) runs.emplace(first, seq - 1);
        if (seq < last) runs.emplace(seq + 1, last);
    }

    // Each run as (machine, first, last), machines in key order.
    template <typename Each>
    void forEachRun(const Each& each) const {
        for (const auto& [machine, runs] : runs_) {
            for (const auto& [first, last] : runs) each(machine, first, last);
        }
    }

private:
    using Runs = std::map<std::int64_t, std::int64_t>;  // first to last
    std::map<std::string, Runs> runs_;
};

// What one receive decides about each incoming wire before anything enters the log.
class Screen {
public:
    Screen(Database& db, Instant now, std::string ownKey,
           std::map<std::string, std::int64_t> folded, const Forgotten& forgotten,
           std::optional<Compaction::Head> head, Receipt& receipt)
        : db_(db),
          now_(now),
          ownKey_(std::move(ownKey)),
          folded_(std::move(folded)),
          forgotten_(forgotten),
          head_(std::move(head)),
          receipt_(receipt),
          logEmpty_(isEmpty(db, "SELECT EXISTS(SELECT 1 FROM action)")),
          inboxEmpty_(isEmpty(db, "SELECT EXISTS(SELECT 1 FROM action_inbox)")) {}

    void take(const Wire& wire) {
        const std::string id = wire.id();
        // A number this receive held already stands in the inbox as it came.
        if (queued_.contains(wire.machine, wire.seq)) {
            const auto held =
                rowOf(heldRow_, "SELECT * FROM action_inbox WHERE machine = ? AND seq = ?", wire);
            return sameOrClash(held && *held == wire, id);
        }
        const bool snapshot = Compaction::isSnapshotKey(wire.machine);
        if (snapshot && folded_.contains(wire.machine)) return duplicate();
        if (!snapshot && head_) {
            auto covered = head_->covers.find(wire.machine);
            const std::int64_t covers = covered == head_->covers.end() ? 0 : covered->second;
            if (wire.seq <= covers) return duplicate();
            if (wire.atWall < head_->cut) {
                if (forgottenBelow(wire)) return refuseForgotten(wire);
                noteRefused(db_, wire.machine, wire.seq);
                return refuse(id, Reason::overtaken);
            }
        }
        // The screening adds nothing to the log, and to the inbox only what `queued_` holds:
        // what was empty when it began is asked nothing (a join's cleared log, its inbox).
        if (auto logged = logEmpty_
                              ? std::nullopt
                              : rowOf(loggedRow_,
                                      "SELECT * FROM action WHERE machine = ? AND seq = ?", wire)) {
            return sameOrClash(*logged == wire, id);
        }
        if (wire.machine == ownKey_) return refuse(id, Reason::clash);
        auto folded = folded_.find(wire.machine);
        if (folded == folded_.end() ? wire.seq <= 0 : wire.seq <= folded->second) {
            return duplicate();
        }
        if (forgottenBelow(wire)) return refuseForgotten(wire);
        if (auto held =
                inboxEmpty_
                    ? std::nullopt
                    : rowOf(heldRow_, "SELECT * FROM action_inbox WHERE machine = ? AND seq = ?",
                            wire)) {
            if (*held == wire) return duplicate();
            if (snapshot || !writtenLater(wire, *held)) return refuse(id, Reason::clash);
            dropSuperseded(wire);
        }
        hold(wire);
        queued_.add(wire.machine, wire.seq);
    }

    // The forgets among the wires refused for a forgotten writer.
    std::vector<CutForget>& cutForgets() { return cutForgets_; }
    // The records they made that other work may stand on.
    RefusedTail& refusedTail() { return refusedTail_; }

private:
    // A held action never entered the log, so nothing here rests on it. When its writer
    // wrote that number again later (a copy of its data put back, then the path made anew)
    // the path now holds the second version: the held one and the rest of its version
    // above it, all stamped before, would otherwise enter the log once their wait ends, and
    // this log would keep for good what no other Mac holds under those numbers.
    static bool writtenLater(const Wire& wire, const Wire& held) {
        return std::tie(wire.atWall, wire.atCount) > std::tie(held.atWall, held.atCount);
    }

    void dropSuperseded(const Wire& wire) {
        // What this receive held of them goes too; every number it held is in the inbox.
        Statement dropped = db_.prepare(
            "DELETE FROM action_inbox WHERE machine = ? AND seq >= ? AND "
            "(atWall < ? OR (atWall = ? AND atCount < ?)) RETURNING seq");
        dropped.bind(1, wire.machine).bind(2, wire.seq).bind(3, wire.atWall);
        dropped.bind(4, wire.atWall).bind(5, wire.atCount);
        while (dropped.step()) queued_.remove(wire.machine, dropped.row().integer("seq"));
    }

    void refuseForgotten(const Wire& wire) {
        if (std::optional<CutForget> forget = forgetIn(wire)) cutForgets_.push_back(*forget);
        refusedTail_.note(db_, wire);
        refuse(wire.id(), Reason::forgotten);
    }

    bool forgottenBelow(const Wire& wire) const {
        auto entry = forgotten_.find(upperKey(wire.machine));
        return entry != forgotten_.end() && entry->second < wire.seq;
    }

    Statement& kept(std::optional<Statement>& statement, std::string_view sql) {
        return keptStatement(db_, statement, sql);
    }

    static bool isEmpty(Database& db, std::string_view exists) {
        Statement any = db.prepare(exists);
        const bool empty = any.step() && any.value(0) == DatabaseValue{std::int64_t{0}};
        any.reset();
        return empty;
    }

    std::optional<Wire> rowOf(std::optional<Statement>& statement, std::string_view sql,
                              const Wire& wire) {
        Statement& read = kept(statement, sql);
        read.bind(1, wire.machine).bind(2, wire.seq);
        if (!read.step()) return std::nullopt;
        Wire found = Wire::fromRow(read.row());
        read.reset();
        return found;
    }

    void hold(const Wire& wire) {
        // Only a wire that is held needs the date text.
        if (!receivedAt_) receivedAt_ = storedInstantText(now_);
        Statement& insert = kept(
            hold_,
            "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, background, seen, version, groupEnd, origin, saw, receivedAt)\n"
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        wire.bindInsert(insert);
        insert.bind(17, *receivedAt_);
        insert.run();
    }

    void sameOrClash(bool same, const std::string& id) {
        if (same) return duplicate();
        refuse(id, Reason::clash);
    }
    void duplicate() { ++receipt_.duplicates; }
    void refuse(const std::string& id, Reason reason) {
        receipt_.refused.push_back(Refusal{id, reason});
    }

    Database& db_;
    Instant now_;
    std::optional<std::string> receivedAt_;
    std::string ownKey_;
    std::map<std::string, std::int64_t> folded_;
    const Forgotten& forgotten_;
    std::optional<Compaction::Head> head_;
    Receipt& receipt_;
    const bool logEmpty_;
    const bool inboxEmpty_;
    QueuedSeqs queued_;
    std::vector<CutForget> cutForgets_;
    std::optional<Statement> loggedRow_;
    std::optional<Statement> heldRow_;
    std::optional<Statement> hold_;
    RefusedTail refusedTail_;
};

std::optional<LoggedAction> latestLogged(Database& db) {
    Statement read = db.prepare(
        "SELECT * FROM action ORDER BY atWall DESC, atCount DESC, machine DESC, seq DESC "
        "LIMIT 1");
    if (!read.step()) return std::nullopt;
    LoggedAction latest = LoggedAction::fromRow(read.row());
    read.reset();
    return latest;
}

// Copies ready wires from the inbox into the log, noting each in `moved`: nothing reads the
// inbox's copies of them while the cycle settles, so they leave it together (unholdMoved).
class Mover {
public:
    Mover(Database& db, QueuedSeqs& moved) : db_(db), moved_(moved) {}

    void move(const Wire& wire) {
        Statement& insert = kept(
            insert_,
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
            "background, seen, version, groupEnd, origin, saw)\n"
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        wire.bindInsert(insert);
        insert.run();
        moved_.add(wire.machine, wire.seq);
        auto [at, added] = seen_.try_emplace(wire.machine, wire.seq);
        if (!added) at->second = std::max(at->second, wire.seq);
    }

    // What the log saw of each machine moved, written once per machine: nothing reads it
    // while the wires move.
    void finish() {
        Statement seen = db_.prepare(
            "INSERT INTO log_seen(machine, seq) VALUES (?, ?) ON CONFLICT(machine) DO UPDATE SET "
            "seq = MAX(seq, excluded.seq)");
        for (const auto& [machine, seq] : seen_) {
            seen.bind(1, machine).bind(2, seq);
            seen.run();
            seen.reset();
        }
        seen_.clear();
    }

private:
    Statement& kept(std::optional<Statement>& statement, std::string_view sql) {
        return keptStatement(db_, statement, sql);
    }

    Database& db_;
    QueuedSeqs& moved_;
    std::optional<Statement> insert_;
    std::map<std::string, std::int64_t> seen_;
};

// Takes the `movedCount` wires a cycle moved into the log out of the inbox: when they were
// all it held (a join's whole path), in one step that does not walk the rows, else a run at
// a time.
void unholdMoved(Database& db, const QueuedSeqs& moved, std::size_t movedCount) {
    if (movedCount == 0) return;
    Statement count = db.prepare("SELECT COUNT(*) FROM action_inbox");
    const bool all =
        count.step() && count.value(0) == DatabaseValue{static_cast<std::int64_t>(movedCount)};
    count.reset();
    if (all) {
        db.execute("DELETE FROM action_inbox");
        return;
    }
    Statement unhold =
        db.prepare("DELETE FROM action_inbox WHERE machine = ? AND seq BETWEEN ? AND ?");
    moved.forEachRun([&](const std::string& machine, std::int64_t first, std::int64_t last) {
        unhold.bind(1, machine).bind(2, first).bind(3, last);
        unhold.run();
        unhold.reset();
    });
}

// Past this many received actions the questions are worked out whole, which then costs
// less than reaching each record, and a long receive holds no list of them.
constexpr std::size_t receivedReworkLimit = 20000;

// What the questions' rework reads of a received action: its table, target and op, and the
// fields only where their names matter (archive changes, a decision's record).
void noteReceived(std::vector<LoggedAction>& received, bool& reworkWhole, const Wire& wire) {
    if (reworkWhole) return;
    // The database's own cascades take the entries under a deleted parent along, unseen
    // by the log; only the whole rework finds every row they leave behind.
    const bool parent =
        wire.table == "company" || wire.table == "project" || wire.table == "plan_item";
    if (received.size() >= receivedReworkLimit || (parent && wire.op == "delete")) {
        reworkWhole = true;
        std::vector<LoggedAction>().swap(received);
        return;
    }
    LoggedAction action;
    action.machine = wire.machine;
    action.seq = wire.seq;
    action.table = wire.table;
    action.target = wire.target;
    action.op = wire.op;
    if (wire.table == "project" || wire.table == "company" || wire.table == "decision") {
        action.fields = wire.fields;
    }
    received.push_back(std::move(action));
}

bool sortsBefore(const Wire& wire, const LoggedAction& action) {
    return std::tie(wire.atWall, wire.atCount, wire.machine, wire.seq) <
           std::tie(action.atWall, action.atCount, action.machine, action.seq);
}

// The receive itself; `wires` are let go once screened: nothing after the screening reads
// them.
Receipt receiveWires(Database& db, PathWires& wires, Instant now, const BeforeAdopt& beforeAdopt,
                     bool adopting, const ChainContradicts& onChain,
                     const std::optional<PreparedAdoption>& prepared, const Limits& limits,
                     const Pieces& pieces);

}  // namespace

Receipt receive(Database& db, const std::vector<Wire>& wires, Instant now,
                const BeforeAdopt& beforeAdopt, bool adopting, const ChainContradicts& onChain) {
    return receiveBody(db, wires, now, beforeAdopt, adopting, onChain, std::nullopt, Limits{},
                       Pieces{});
}

Receipt receive(Database& db, std::vector<Wire>&& wires, Instant now,
                const BeforeAdopt& beforeAdopt, bool adopting, const ChainContradicts& onChain) {
    PathWires taken(std::move(wires), std::numeric_limits<std::size_t>::max());
    return receiveWires(db, taken, now, beforeAdopt, adopting, onChain, std::nullopt, Limits{},
                        Pieces{});
}

Receipt receive(Database& db, PathWires& wires, Instant now, const BeforeAdopt& beforeAdopt,
                bool adopting, const ChainContradicts& onChain) {
    return receiveWires(db, wires, now, beforeAdopt, adopting, onChain, std::nullopt, Limits{},
                        Pieces{});
}

Receipt receiveBody(Database& db, const std::vector<Wire>& wires, Instant now,
                    const BeforeAdopt& beforeAdopt, bool adopting, const ChainContradicts& onChain,
                    const std::optional<PreparedAdoption>& prepared, const Limits& limits,
                    const Pieces& pieces) {
    PathWires view = PathWires::borrowing(wires);
    return receiveWires(db, view, now, beforeAdopt, adopting, onChain, prepared, limits, pieces);
}

Receipt receiveBody(Database& db, PathWires& wires, Instant now, const BeforeAdopt& beforeAdopt,
                    bool adopting, const ChainContradicts& onChain,
                    const std::optional<PreparedAdoption>& prepared, const Limits& limits,
                    const Pieces& pieces) {
    return receiveWires(db, wires, now, beforeAdopt, adopting, onChain, prepared, limits, pieces);
}

namespace {

Receipt receiveWires(Database& db, PathWires& wires, Instant now, const BeforeAdopt& beforeAdopt,
                     bool adopting, const ChainContradicts& onChain,
                     const std::optional<PreparedAdoption>& prepared, const Limits& limits,
                     const Pieces& pieces) {
    if (!db.inTransaction()) {
        throw std::logic_error("other Macs' actions were received outside a transaction");
    }
    if (ActionScope::isInScope(db)) {
        throw std::logic_error("other Macs' actions were received inside an action scope");
    }

    // The fields of what a modest receive moves into the log are read by several steps,
    // each decoding them once; a long one reads them as each step alone would.
    std::optional<FieldsMemo> memo;
    if (wires.size() <= FieldsMemo::keptTexts) memo.emplace();
    Receipt receipt;
    const std::string ownKey = MachineIdentity::machineOf(db);
    const SavedLinks saved = saveLinks(db);
    Forgotten forgotten = forgottenSeqs(db);
    // Forgets met in tails that no longer count: a crossing one is written again here, so
    // that it counts all the same.
    std::vector<CutForget> cutForgets;
    RefusedTail refusedTail;
    // The folded seqs and the local head serve only the screening; a pass with nothing
    // new reads neither.
    if (!wires.empty()) {
        Screen screen(db, now, ownKey, foldedSeqs(db), forgotten, Compaction::latestHead(db),
                      receipt);
        wires.forEach([&](const Wire& wire) { screen.take(wire); });
        cutForgets = std::move(screen.cutForgets());
        refusedTail = std::move(screen.refusedTail());
    }
    wires.release();

    const std::int64_t nowMs = now.time_since_epoch().count();
    const OwnEnds ends = ownEnds(db, ownKey, now);
    const std::string ownCanonical = canonicalMachineKey(ownKey);

    KeepSet touched;
    bool changed = false;
    // What the stored archived and overlap questions must be worked out again for: the
    // received actions and the rows their settling rewrote. A forget, an adopted snapshot
    // or kept records change more than that, and rows whose standing is not known before
    // are worked out whole. Their standing is read before the first wire enters the log: a
    // pass with nothing new reads nothing for them.
    std::optional<ActionLog::StoredQuestions> questionsBefore;
    bool reworkWhole = false;
    std::vector<LoggedAction> received;
    std::set<Record> rewritten;
    // The receipt's applied ids from `appliedFrom` on are of the wires this receive moved in
    // that a forget may take out again.
    const auto forgetAgain = [&](std::size_t appliedFrom) {
        Forgotten after =
            forgetTail(db, forgotten, ownKey, appliedFrom, receipt, touched, now, &cutForgets);
        if (after != forgotten) reworkWhole = true;
        return after;
    };
    // The crossing forgets are looked for again whenever more forgets were met.
    std::size_t restatedUpTo = 0;
    for (;;) {
        for (const auto& [machine, seq] : forgotten) {
            if (machine == ownCanonical) continue;
            Statement forgets = db.prepare(
                "SELECT * FROM action_inbox WHERE UPPER(machine) = ? AND seq > ? AND "
                "tbl = 'device'");
            forgets.bind(1, machine).bind(2, seq);
            while (forgets.step()) {
                if (std::optional<CutForget> forget = forgetIn(Wire::fromRow(forgets.row()))) {
                    cutForgets.push_back(*forget);
                }
            }
            Statement drop =
                db.prepare("DELETE FROM action_inbox WHERE UPPER(machine) = ? AND seq > ?");
            drop.bind(1, machine).bind(2, seq);
            drop.run();
        }
        if (cutForgets.size() > restatedUpTo) {
            restatedUpTo = cutForgets.size();
            if (restateCrossingForgets(db, cutForgets, now) > 0) {
                reworkWhole = true;
                forgotten = forgetAgain(0);
                changed = true;
                continue;
            }
        }

        const PreparedArgument preparedArgument{prepared.has_value(),
                                                prepared ? &*prepared : nullptr};
        if (adoptHeldSnapshot(db, ownKey, now, nowMs, beforeAdopt, adopting, onChain,
                              preparedArgument, receipt, touched)) {
            reworkWhole = true;
            forgotten = forgetAgain(receipt.applied.size());
            changed = true;
            continue;
        }

        ReadyWires ready = heldReady(db, forgotten, limits, nowMs, receipt, pieces.keptUpTo);
        if (ready.none()) break;
        if (!questionsBefore) {
            questionsBefore = ActionLog::storedQuestionsBefore(db);
            if (*questionsBefore == ActionLog::StoredQuestions::unknown) reworkWhole = true;
        }
        const std::optional<LoggedAction> latest = latestLogged(db);
        const std::size_t cycleFrom = receipt.applied.size();
        receipt.applied.reserve(cycleFrom + ready.count());

        // The ready wires come in log order a piece at a time, each piece settled before the
        // next is read: a later piece sorts after all the log holds by then, so only the
        // first can land before the log's latest.
        bool before = false;
        QueuedSeqs moved;
        const std::size_t pieceSize = ready.count() <= pieces.keptUpTo
                                          ? ready.count()
                                          : std::max<std::size_t>(pieces.piece, 1);
        for (bool first = true;; first = false) {
            std::vector<Wire> piece = ready.next(db, pieceSize);
            if (piece.empty()) break;
            if (first) before = latest && sortsBefore(piece.front(), *latest);

            // Once in the log, a wire's fields go on to the replay and a later forget needs
            // only where it stood: the rest is let go before the replay, which holds the
            // settled history of all it touched.
            std::vector<Change> changes;
            changes.reserve(piece.size());
            {
                Mover mover(db, moved);
                for (Wire& wire : piece) {
                    mover.move(wire);
                    receipt.applied.push_back(wire.id());
                    noteReceived(received, reworkWhole, wire);
                    changes.push_back(
                        Change{wire.table, wire.target, wire.op, std::move(wire.fields)});
                }
                mover.finish();
            }
            std::vector<Wire>().swap(piece);
            // A long receive settles a piece at a time, and the piece's fields are read by the
            // gathering, the history and the replay: decoded once for all three, and let go
            // with the piece.
            std::optional<FieldsMemo> pieceMemo;
            if (!memo || pieceSize < ready.count()) pieceMemo.emplace(2 * changes.size());
            // The detection takes the changes themselves and lets them go once they have
            // named what to settle.
            receipt.replayed +=
                whileReplaying(db, changes, [&](Database& d, const std::vector<Change>&) {
                    return detectConflicts(d, std::move(changes), rewritten).size();
                });
        }
        if (before) receipt.rebuilt = true;
        unholdMoved(db, moved, receipt.applied.size() - cycleFrom);

        forgotten = forgetAgain(cycleFrom);
        changed = true;
    }

    // Read after the cycles, once every action that enters the log here stands there: an
    // entry that came in an earlier pass stands on the tail as much as one that came now.
    if (refusedTail.keepStoodOn(db, touched) > 0) {
        reworkWhole = true;
        changed = true;
    }
    if (changed) {
        if (keepLostRecords(db, touched, receipt, true) > 0) reworkWhole = true;
        if (receipt.kept >= 1) restoreLinks(db, saved);
        LinkCopies::refreshLinkCopies(db);
    }
    // A forget heard after an answer that let the timer run, or a copy brought back by a
    // rejoin, leaves a forgotten Mac's timer running here; its forget would have ended it.
    const bool ended = MachineService::endForgottenTimers(db, ownKey, now) > 0;
    if (changed || ended) {
        if (reworkWhole || ended || !questionsBefore) {
            ActionLog::clearSettledConfusions(db);
        } else {
            ActionLog::reworkReceivedQuestions(db, *questionsBefore, received, rewritten);
        }
        receipt.cuts = findCuts(db, ends, ownKey);
    }

    // A clock far in the future must not overflow the bound: past the largest wall time
    // no held action can lie, so every mark goes.
    std::int64_t bound = 0;
    if (__builtin_add_overflow(nowMs, clockBoundMs, &bound)) bound = latestWall;
    Statement clean = db.prepare(
        "DELETE FROM log_clock WHERE machine NOT IN (SELECT machine FROM action_inbox WHERE "
        "atWall > ?)");
    clean.bind(1, bound);
    clean.run();

    Statement count = db.prepare("SELECT COUNT(*) FROM action_inbox");
    if (count.step()) {
        const DatabaseValue value = count.value(0);
        if (const auto* number = std::get_if<std::int64_t>(&value)) receipt.waiting = *number;
    }
    count.reset();
    return receipt;
}

}  // namespace

}  // namespace quib::ActionSync
