#include "sync/CompactionEntry.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/LogParts.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/LogSwitch.hpp"
#include "database/LogSwitchChecks.hpp"
#include "database/LoggingTriggers.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "support/Files.hpp"
#include "sync/CompactionFold.hpp"
#include "sync/CompactionGuard.hpp"

namespace quib::Compaction {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view refusalPrefix = "guard: ";

// The UTC day a try counts for: the first ten characters of the stamp.
std::string utcDay(Instant now) {
    return backupStamp(now).substr(0, 10);
}

template <class Body>
auto inRead(Database& db, Body&& body) {
    Transaction read(db, Transaction::Mode::deferred);
    return body();
}

Result heldBy(Hold hold) {
    Result result;
    result.heldBy = {std::move(hold)};
    return result;
}

Result refused(std::string reason) {
    Result result = heldBy(Hold{std::nullopt, std::nullopt, Reason::guardFailed});
    result.failure = std::move(reason);
    return result;
}

bool folderHoldsACopy(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return false;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(safetyCopyPrefix) && name.ends_with(".sqlite")) return true;
    }
    return false;
}

// Holds that only the sync path's state causes: they lift within the day.
bool pathStateHold(Reason reason) {
    return reason == Reason::notInFolder || reason == Reason::syncOff || reason == Reason::behind ||
           reason == Reason::unverified || reason == Reason::joining;
}

// The snapshot and the actions after it replayed as any Mac will replay them: the rows and
// questions the fold leaves, which the guard holds against the database's. The rows go in
// without the indexes no constraint needs, built again before anything reads them, and
// settling hands its actions back rather than working on a copy.
ActionSync::Replayed proofReplay(std::vector<LoggedAction> actions) {
    // Only a list in the log's own order can be handed back unchanged; the log names no
    // action twice, so sorting what comes back restores it exactly.
    if (!std::is_sorted(actions.begin(), actions.end(), ActionSync::logOrderLess)) {
        return ActionSync::scratchReplay(actions);
    }
    Database scratch = ActionReplay::scratchDatabase();
    ActionSync::Replayed replayed;
    writeTransaction(scratch, [&] {
        const Settle::Schema schema = Settle::Schema::read(scratch);
        Settle::Outcome outcome = settleInPlace(actions, schema);
        replayed.questions = std::move(outcome.questions);
        const std::vector<std::string> indexes = ActionReplay::deferPlainIndexes(scratch);
        ActionReplay::applyReplaying(scratch, std::move(actions), outcome.fields, schema,
                                     [&](Database& applied) {
                                         for (const std::string& index : indexes) {
                                             applied.executeScript(index);
                                         }
                                     });
        for (LoggedTable table : loggedTablesReplayOrder) {
            replayed.rows.emplace(table, ActionSync::tableRows(scratch, table));
        }
    });
    return replayed;
}

// The snapshot's actions, then those after the cut, in log order: each with its seq, the
// later ones numbered on from the snapshot's last.
ActionSync::LogSource snapshotAndAfter(const Snapshot& snapshot,
                                       const std::vector<LoggedAction>& after) {
    const auto held = static_cast<std::int64_t>(snapshot.size());
    ActionSync::LogSource source;
    source.expected = snapshot.size() + after.size();
    source.each = [&snapshot, &after, held](const ActionSync::LogSource::Take& take) {
        std::size_t next = 0;
        const auto takeAfter = [&] {
            take(held + 1 + static_cast<std::int64_t>(next), LoggedAction(after[next]));
            ++next;
        };
        snapshot.forEach([&](const ActionSync::Wire& wire) {
            LoggedAction action = wire.loggedAction();
            while (next < after.size() && ActionSync::logOrderLess(after[next], action)) {
                takeAfter();
            }
            take(action.seq, std::move(action));
        });
        while (next < after.size()) takeAfter();
    };
    source.fetch = [&snapshot, &after, held](const std::vector<std::int64_t>& numbers,
                                             std::vector<LoggedAction>& into) {
        std::vector<std::int64_t> seqs;
        const auto readSeqs = [&] {
            if (seqs.empty()) return;
            if (snapshot.held) {
                snapshot.held->read(seqs, into);
            } else {
                for (const std::int64_t seq : seqs) {
                    into.push_back(
                        snapshot.actions[static_cast<std::size_t>(seq - 1)].loggedAction());
                }
            }
            seqs.clear();
        };
        for (const std::int64_t number : numbers) {
            if (number <= held) {
                seqs.push_back(number);
                continue;
            }
            readSeqs();
            into.push_back(after[static_cast<std::size_t>(number - held - 1)]);
        }
        readSeqs();
    };
    return source;
}

}  // namespace

std::optional<PartedReplay> replayInParts(const Snapshot& snapshot,
                                          const std::vector<LoggedAction>& after,
                                          const FoldParts& parts) {
    if (snapshot.size() + after.size() <= parts.replayWholeUpTo) return std::nullopt;
    auto scratch = std::make_shared<Database>(ActionReplay::scratchDatabaseInFile());
    // A snapshot opens the log it replays: its members link only through their fields.
    ActionSync::LogParts logParts(snapshotAndAfter(snapshot, after), Settle::Schema::read(*scratch),
                                  parts.least, Settle::PartRules{.leadingSnapshotApart = true});
    if (logParts.count() <= 1) return std::nullopt;
    PartedReplay replayed;
    replayed.scratch = scratch;
    writeTransaction(*scratch, [&] {
        // As the whole replay does: the rows go in without the indexes no constraint needs.
        // Nothing reads the rows but by their ids, so those indexes are not built again.
        ActionReplay::deferPlainIndexes(*scratch);
        ActionSync::replaySettledParts(
            *scratch, [&](std::vector<LoggedAction>& part) { return logParts.next(part); },
            logParts.clocks(), replayed.questions,
            [](Database&, LoggedTable) { return std::vector<Row>{}; });
    });
    return replayed;
}

std::optional<std::string> Result::heldBackText() const {
    if (failure) return std::string(refusalPrefix) + *failure;
    if (heldBy.empty()) return std::nullopt;
    std::string text;
    for (const Hold& hold : heldBy) {
        if (!text.empty()) text += ",";
        text += rawValue(hold.reason);
    }
    return text;
}

void recordTry(Database& db, Instant now, const std::optional<std::string>& heldBack) {
    db.execute("INSERT OR REPLACE INTO log_compact_try(id, day, heldBack) VALUES (1, ?, ?)",
               {utcDay(now), heldBack ? DatabaseValue(*heldBack) : DatabaseValue()});
}

bool lastTryDay(Database& db, Instant now) {
    const std::optional<Row> row = db.queryRow("SELECT day FROM log_compact_try WHERE id = 1");
    if (!row) return false;
    const auto* day = std::get_if<std::string>(&row->value("day"));
    return day != nullptr && *day == utcDay(now);
}

std::optional<std::string> todaysRefusal(Database& db, Instant now) {
    if (!lastTryDay(db, now)) return std::nullopt;
    const DatabaseValue heldBack = db.scalar("SELECT heldBack FROM log_compact_try WHERE id = 1");
    const auto* text = std::get_if<std::string>(&heldBack);
    if (text == nullptr || !text->starts_with(refusalPrefix)) return std::nullopt;
    return text->substr(refusalPrefix.size());
}

void safetyCopy(Database& db, const fs::path& file, Instant now) {
    const fs::path folder = file.parent_path();
    if (folderHoldsACopy(folder)) return;
    const fs::path target = folder / (std::string(safetyCopyPrefix) + backupStamp(now) + ".sqlite");
    // Made under a passing name, so no partial copy ever stands under the one that counts.
    LogSwitch::copyDatabase(db, folder / (temporaryPrefix(target) + "copy"), target);
}

std::vector<LoggedAction> actionsFrom(Database& db, std::int64_t cut) {
    std::vector<LoggedAction> actions;
    Statement rows =
        db.prepare("SELECT * FROM action WHERE atWall >= ? ORDER BY atWall, atCount, machine, seq");
    rows.bind(1, cut);
    while (rows.step()) actions.push_back(LoggedAction::fromRow(rows.row()));
    return actions;
}

std::optional<std::int64_t> commitFold(Database& db, const FoldPlan& plan, Instant now) {
    const Head& head = plan.snapshot.head;
    const std::int64_t before =
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE atWall < ?", {head.cut});
    const std::optional<Head> newest = latestHead(db);
    const bool sameHead =
        (!plan.head && !newest) || (plan.head && newest && plan.head->cut == newest->cut);
    if (!sameHead || before != plan.snapshot.source) return std::nullopt;
    if (actionsFrom(db, head.cut) != plan.after) return std::nullopt;
    if (readPathGate(db, plan.key) != plan.gate) return std::nullopt;

    const GuardPicture picture = readGuardPicture(db);
    const FoldReplay replay =
        plan.replayedIn ? FoldReplay{nullptr, plan.replayedIn.get(), &plan.replayed.questions}
                        : FoldReplay{&plan.replayed};
    const FoldResult written =
        plan.snapshot.held
            ? writeFold(db, *plan.snapshot.held, head, std::nullopt, now, replay, true)
            : writeFold(db, plan.snapshot.actions, head, std::nullopt, now, replay, true);
    checkGuard(db, picture, plan.snapshot);
    return written.folded;
}

std::variant<Result, FoldPlan> planFold(Database& db, Instant now,
                                        const std::optional<fs::path>& file, bool ignoringTry,
                                        bool syncing, const FoldParts& parts) {
    if (!ignoringTry) {
        if (auto reason = inRead(db, [&] { return todaysRefusal(db, now); })) {
            return refused(std::move(*reason));
        }
    }
    FoldPlan plan;
    plan.key = MachineIdentity::machineOf(db);
    plan.gate = inRead(db, [&] { return readPathGate(db, plan.key); });
    if (plan.gate.joined) {
        if (!syncing) return heldBy(Hold{std::nullopt, std::nullopt, Reason::syncOff});
        if (plan.gate.behind) return heldBy(Hold{std::nullopt, std::nullopt, Reason::behind});
        if (plan.gate.unverified) {
            return heldBy(Hold{std::nullopt, std::nullopt, Reason::unverified});
        }
    }
    // A log of today alone has no cut due: the walk below would read every action only to
    // find that out.
    if (inRead(db, [&] { return nothingBeforeMidnight(db, now); })) return Result{};
    {
        // The log as the decision reads it goes once the snapshot is built.
        const Log log = inRead(db, [&] { return readLog(db); });
        CutChoice choice = chooseCut(db, log, plan.key, now, plan.gate, parts);
        if (!choice.snapshot) {
            Result result;
            result.heldBy = std::move(choice.holds);
            return result;
        }
        plan.head = log.head;
        plan.snapshot = std::move(*choice.snapshot);
    }
    const std::int64_t cut = plan.snapshot.head.cut;

    if (file) {
        const bool folded = inRead(
            db, [&] { return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_snapshot)") == 1; });
        if (!folded) safetyCopy(db, *file, now);
    }
    plan.after = inRead(db, [&] { return actionsFrom(db, cut); });
    if (std::optional<PartedReplay> inParts = replayInParts(plan.snapshot, plan.after, parts)) {
        plan.replayedIn = std::move(inParts->scratch);
        plan.replayed.questions = std::move(inParts->questions);
        return plan;
    }
    std::vector<LoggedAction> replayed;
    replayed.reserve(plan.snapshot.size() + plan.after.size());
    plan.snapshot.forEach(
        [&](const ActionSync::Wire& wire) { replayed.push_back(wire.loggedAction()); });
    replayed.insert(replayed.end(), plan.after.begin(), plan.after.end());
    plan.replayed = proofReplay(std::move(replayed));
    return plan;
}

Result compact(Database& db, Instant now, const std::optional<fs::path>& file, bool ignoringTry,
               bool syncing, const FoldParts& parts) {
    std::variant<Result, FoldPlan> planned = planFold(db, now, file, ignoringTry, syncing, parts);
    if (auto* answered = std::get_if<Result>(&planned)) return std::move(*answered);
    const FoldPlan& plan = std::get<FoldPlan>(planned);

    std::optional<std::int64_t> folded;
    try {
        folded = writeTransaction(db, [&] { return commitFold(db, plan, now); });
    } catch (const GuardFailed& failed) {
        writeTransaction(db,
                         [&] { recordTry(db, now, std::string(refusalPrefix) + failed.reason()); });
        return refused(failed.reason());
    }
    if (!folded) return {};
    Result result;
    result.cut = Instant(Milliseconds(plan.snapshot.head.cut));
    result.snapshot = plan.snapshot.head.key;
    result.folded = *folded;
    result.rows = plan.snapshot.rows;
    result.frozen = static_cast<std::int64_t>(plan.snapshot.frozen.size());
    return result;
}

Result status(AppDatabase& app, Instant now, bool syncing) {
    Database copy = Database::openInMemory();
    app.writer().backupTo(copy);
    MachineIdentity::bindMachine(copy, app.deviceKey().value_or(std::string(memoryMachine)));
    return compact(copy, now, std::nullopt, true, syncing);
}

std::optional<Result> compactIfDue(AppDatabase& app, Instant now, bool syncing) {
    if (!app.fileURL() || app.isReadOnly()) return std::nullopt;
    Database& db = app.writer();
    if (app.read([&] { return lastTryDay(db, now); })) return std::nullopt;
    Result result;
    try {
        // The fold opens its own transactions on the connection: it holds the database's lock
        // throughout, so a read on the app's thread waits instead of nesting inside them.
        result = app.locked([&] { return compact(db, now, app.fileURL(), false, syncing); });
    } catch (const std::exception& error) {
        try {
            app.write([&] { recordTry(db, now, std::string(error.what())); });
        } catch (...) {
            // The fold's own error is the one worth telling.
        }
        throw;
    }
    if (result.heldBy.size() == 1 && pathStateHold(result.heldBy.front().reason)) return result;
    try {
        app.write([&] { recordTry(db, now, result.heldBackText()); });
    } catch (const std::exception& error) {
        try {
            app.write([&] { recordTry(db, now, std::string(error.what())); });
        } catch (...) {
            // The first failure is the one worth telling.
        }
        throw;
    }
    return result;
}

}  // namespace quib::Compaction
