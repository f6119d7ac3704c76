/*
 * Starts, stops, trims and recovers timers on time entries, and settles what happens when the same
 * project or to-do is already running on another Mac. The different ways to start a timer meet in
 * startCore, which checks first, then reuses, moves or keeps both runs. Writes to entries go
 * through nested ActionScope calls inside a db_->write block, so one user action forms one change
 * group. Heartbeat rows tie the parts together: starts and beat write them, stops and trims delete
 * them, and recovery uses the last one as the end of a timer left running.
 */
#include "timers/TimerService.hpp"

#include <algorithm>
#include <map>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineService.hpp"
#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"
#include "model/AgentStretch.hpp"
#include "model/Company.hpp"
#include "model/Heartbeat.hpp"
#include "model/Project.hpp"
#include "model/QuibFold.hpp"
#include "model/WholeSecond.hpp"
#include "settings/AppInstanceLock.hpp"
#include "timers/AppNotices.hpp"
#include "services/AgentService.hpp"
#include "services/CompanyService.hpp"
#include "services/ConflictService.hpp"
#include "services/PlanItemService.hpp"
#include "services/RecordQueries.hpp"
#include "services/RunningTimers.hpp"
#include "services/TimeEntryService.hpp"

namespace quib {

// ---- errors ---------------------------------------------------------------------

namespace {

// Builds the text for both the exception's what() and message(), so the two differ only in level
// names. The runs matter just for runningElsewhere.
std::string sentence(TimerService::TimerError::Case kind, const std::vector<RemoteRun>& runs,
                     const LevelNames& names) {
    using Case = TimerService::TimerError::Case;
    switch (kind) {
        case Case::invalidRange:
            return "The end must be after the start.";
        case Case::projectNotFound:
            return names.words(LevelNames::Level::project).singular + " no longer exists.";
        case Case::planItemNotFound:
            return names.words(LevelNames::Level::todo).singular + " no longer exists.";
        case Case::runningElsewhere: {
            std::vector<std::string> machines;
            for (const RemoteRun& run : runs) {
                std::string name = run.machineName.value_or("another Mac");
                // Each machine name appears once, in order of first appearance: runs on A, B and A
                // give "Running on A and B already." Machines without a name share the fallback,
                // so two of them read as a single "another Mac".
                if (std::find(machines.begin(), machines.end(), name) == machines.end()) {
                    machines.push_back(std::move(name));
                }
            }
            std::string joined;
            for (const std::string& name : machines) {
                if (!joined.empty()) joined += " and ";
                joined += name;
            }
            return "Running on " + joined + " already.";
        }
    }
    return {};
}

}  // namespace

// The base class is initialised before the members, so sentence still reads the full runs before
// they are moved into runs_. The text of what() is fixed here with the freelancer names; message()
// rebuilds it for other names.
TimerService::TimerError::TimerError(Case kind, std::vector<RemoteRun> runs)
    : std::runtime_error(sentence(kind, runs, LevelNames::freelancer())),
      case_(kind),
      runs_(std::move(runs)) {}

std::string TimerService::TimerError::message(const LevelNames& names) const {
    return sentence(case_, runs_, names);
}

// ---- shared steps -----------------------------------------------------------------

namespace {

// Upserts, so an entry has at most one heartbeat row and a later beat overwrites the time. The
// conflict clause relies on entryId being unique in the table.
void saveHeartbeat(Database& db, const Uuid& entryId, Instant now) {
    db.execute(
        "INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?) ON CONFLICT(entryId) "
        "DO UPDATE SET lastAliveAt = excluded.lastAliveAt",
        Heartbeat{entryId, now}.toColumns());
}

void deleteHeartbeat(Database& db, const Uuid& entryId) {
    deleteRecord<Heartbeat>(db, columnValue(entryId));
}

// An entry is this Mac's when it has no machine key or one of this Mac's keys.
bool isHere(const TimeEntry& entry, const std::set<std::string>& here) {
    // The set has to hold canonical keys, because the entry's key is made canonical before the
    // lookup. A false answer also implies that deviceKey has a value, which remoteRuns relies on
    // when it dereferences it.
    return !entry.deviceKey || here.contains(canonicalMachineKey(*entry.deviceKey));
}

// True only when a decision stands for this pair of entries and its choice is "both". No decision
// and a different choice both count as not kept.
bool keptUnderBoth(Database& db, const Uuid& a, const Uuid& b) {
    const ConflictService::DecisionKey key = ConflictService::overlapKey(a, b);
    const auto standing = ConflictService::standingDecision(db, "time_entry", key.record, key.unit);
    return standing && standing->chosen == "both";
}

}  // namespace

TimerService::TimerService(std::shared_ptr<AppDatabase> db, std::optional<std::string> deviceKey)
    : db_(std::move(db)), injectedKey_(std::move(deviceKey)), clock_(systemNow) {}

// Returns a changed copy and leaves this service as it was. The zone goes into entries that
// startCore creates, unless they continue another entry, whose zone then wins; addEntry takes its
// zone as an argument instead.
TimerService TimerService::withStartZone(std::optional<std::string> zone) const {
    TimerService copy = *this;
    copy.startZone_ = std::move(zone);
    return copy;
}

// The clock stamps change groups, the updatedAt of stops and the time used by the public
// remoteRuns. It doesn't replace the `now` or `at` that callers pass, so a test that fixes time
// has to set both.
TimerService TimerService::withClock(Clock clock) const {
    TimerService copy = *this;
    copy.clock_ = std::move(clock);
    return copy;
}

// An injected key wins over the database's own. Without one the database is asked on each call, so
// the methods here fetch the key once and use that value throughout.
std::optional<std::string> TimerService::deviceKey() const {
    if (injectedKey_) return injectedKey_;
    return db_->deviceKey();
}

namespace {

ScopeSettings scopeSettings(const TimerService::Clock& clock, bool background = false) {
    ScopeSettings settings;
    settings.background = background;
    settings.clock = clock;
    return settings;
}

// Stops or discards one running entry inside the caller's scope; false when discarded.
bool stopEntry(Database& db, TimeEntry entry, Instant at, Instant updatedAt, bool discardingEmpty,
               const TimerService::Clock& clock) {
    // A timer stopped in the same whole second it started in is removed instead of being stored as
    // an empty entry. The delete is the one change marked as background.
    if (discardingEmpty && wholeSecond(at) == wholeSecond(entry.startedAt)) {
        deleteHeartbeat(db, entry.id);
        ActionScope::scope(
            db, ActionKind::entryDelete,
            [&] { deleteRecord<TimeEntry>(db, columnValue(entry.id)); },
            scopeSettings(clock, true));
        return false;
    }
    // A stop time before the start is raised to the start: started 10:00, stopped at 09:58 ends at
    // 10:00. Such an entry is kept with zero length even when empty ones are discarded, since the
    // check above looks for the same second, not for an earlier one.
    entry.endedAt = std::max(entry.startedAt, at);
    entry.updatedAt = updatedAt;
    ActionScope::scope(
        db, ActionKind::entryStop, [&] { updateAllColumns(db, entry); }, scopeSettings(clock));
    deleteHeartbeat(db, entry.id);
    return true;
}

}  // namespace

// ---- starts -----------------------------------------------------------------------

TimeEntry TimerService::start(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                              bool withHeartbeat, Instant now) const {
    // With reuse, a run on another Mac doesn't refuse the start: this Mac's running entry is
    // returned if there is one, otherwise a new entry starts beside the remote one.
    return startHere(projectId, planItemId, RunningElsewhere::reuse(), withHeartbeat, now).entry;
}

TimeEntry TimerService::start(const PlanItem& item, bool withHeartbeat, Instant now) const {
    return start(item.projectId, item.id, withHeartbeat, now);
}

// Exposes the choice of what to do about runs elsewhere. The checks and the writes share one write
// block, so the runs the decision is based on are those the writes act on.
TimerStart TimerService::startHere(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                                   const RunningElsewhere& elsewhere, bool withHeartbeat,
                                   Instant now) const {
    return db_->write([&] {
        return startCore(db_->writer(), projectId, planItemId, elsewhere, withHeartbeat,
                         std::nullopt, std::nullopt, now);
    });
}

// Starts a new entry on the old one's target and doesn't reopen the old row. Passing the old
// entry's id as a resume lets startCore go on beside remote runs that were already decided as
// "both" against that entry.
TimerStart TimerService::restart(const TimeEntry& entry, bool withHeartbeat, Instant now) const {
    Database& db = db_->writer();
    return db_->write([&] {
        Uuid projectId = entry.projectId;
        if (entry.planItemId) {
            // The to-do may have moved to another project since.
            if (auto item = fetchRecord<PlanItem>(db, columnValue(*entry.planItemId))) {
                projectId = item->projectId;
            }
        }
        return startCore(db, projectId, entry.planItemId, RunningElsewhere::resume(entry.id),
                         withHeartbeat, std::nullopt, std::nullopt, now);
    });
}

// Narrows the running entries to those of other Macs and adds machine name and last change. It
// opens no block of its own, so callers wrap it in a read or write.
std::vector<RemoteRun> TimerService::remoteRuns(Database& db, const std::vector<TimeEntry>& running,
                                                const std::set<std::string>& here,
                                                Instant now) const {
    // Holds pointers into `running`, which must stay unchanged until the loop below is done.
    std::vector<const TimeEntry*> elsewhere;
    for (const TimeEntry& entry : running) {
        if (!isHere(entry, here)) elsewhere.push_back(&entry);
    }
    // With nothing running elsewhere, the machine names aren't looked up at all.
    if (elsewhere.empty()) return {};

    const std::optional<std::string> key = deviceKey();
    const MachineNameMap names = MachineService::names(db, key);
    std::map<std::string, std::optional<Instant>> lastChanges;
    std::vector<RemoteRun> runs;
    for (const TimeEntry* entry : elsewhere) {
        RemoteRun run;
        run.entry = *entry;
        run.machineKey = canonicalMachineKey(*entry->deviceKey);
        run.machineName = Machine::shownName(names, run.machineKey);
        // Looks up the last change once per machine: three runs on two Macs cost two lookups. An
        // empty answer is remembered too, because isNew depends on the key and not on the value.
        auto [known, isNew] = lastChanges.try_emplace(run.machineKey);
        if (isNew) known->second = MachineService::lastChange(db, run.machineKey, key, now);
        run.lastChange = known->second;
        runs.push_back(std::move(run));
    }
    return runs;
}

// Asks the same question as startCore, with the same target query and the same split by machine,
// but writes nothing. A caller can show the runs before choosing how to start.
std::vector<RemoteRun> TimerService::remoteRuns(const Uuid& projectId,
                                                const std::optional<Uuid>& planItemId) const {
    Database& db = db_->writer();
    const std::optional<std::string> key = deviceKey();
    const Instant now = clock_();
    return db_->read([&] {
        const std::set<std::string> here = RunningTimers::thisMacKeys(db, key);
        const std::vector<TimeEntry> running =
            RunningTimers::runningOnTarget(db, projectId, planItemId, std::nullopt);
        return remoteRuns(db, running, here, now);
    });
}

// The answer lines up with `runs` index by index, so a run without a standing "both" decision gets
// an empty slot and isn't skipped.
std::vector<std::optional<std::string>> TimerService::keptBothDecisions(
    Database& db, const Uuid& entryId, const std::vector<RemoteRun>& runs) {
    std::vector<std::optional<std::string>> references;
    for (const RemoteRun& run : runs) {
        const ConflictService::DecisionKey key = ConflictService::overlapKey(entryId, run.entry.id);
        const auto standing =
            ConflictService::standingDecision(db, "time_entry", key.record, key.unit);
        if (standing && standing->chosen == "both") {
            references.push_back(ConflictService::decisionAction(db, standing->id));
        } else {
            references.push_back(std::nullopt);
        }
    }
    return references;
}

// Must run inside the caller's write block. Refusals come first and writes after, an order
// discardIdle depends on: it catches the refusals and carries on with the same transaction.
TimerStart TimerService::startCore(Database& db, const Uuid& projectId,
                                   const std::optional<Uuid>& planItemId,
                                   const RunningElsewhere& elsewhere, bool withHeartbeat,
                                   std::optional<Instant> startAt,
                                   const std::optional<TimeEntry>& continuing, Instant now) const {
    using Case = RunningElsewhere::Case;
    if (!fetchRecord<Project>(db, columnValue(projectId))) throw TimerError::projectNotFound();
    // Called for its refusals; the result isn't used. An archived project or a finished to-do is
    // turned down here, so startNamed has to reopen a to-do before it gets this far.
    TimeEntryService::checkedTarget(db, projectId, planItemId, true, std::nullopt);

    const std::optional<std::string> key = deviceKey();
    const std::set<std::string> here = RunningTimers::thisMacKeys(db, key);
    const std::vector<TimeEntry> running =
        RunningTimers::runningOnTarget(db, projectId, planItemId, std::nullopt);
    std::optional<TimeEntry> local;
    for (const TimeEntry& entry : running) {
        if (isHere(entry, here)) {
            local = entry;
            break;
        }
    }
    const std::vector<RemoteRun> runs = remoteRuns(db, running, here, now);

    // A run already on this Mac answers the start by itself, even for ask and resume when others
    // run elsewhere. Only move and both go on, and only if there are remote runs to stop or decide
    // about. Past this point a set `local` therefore means that runs isn't empty and the mode is
    // move or both.
    if (local &&
        (runs.empty() || (elsewhere.kind() != Case::move && elsewhere.kind() != Case::both))) {
        TimerStart result;
        result.entry = *local;
        result.alreadyRunning = true;
        return result;
    }

    // What the start does: reuse, move or both (a resume that may go on does what both does).
    Case mode = elsewhere.kind();
    if (runs.empty()) {
        mode = Case::reuse;
    } else if (!local) {
        if (mode == Case::ask) throw TimerError::runningElsewhere(runs);
        if (mode == Case::resume) {
            // Every remote run needs its own "both" decision against the resumed entry. If entry E
            // was kept beside the run on B but not beside the one on C, the start is refused, and
            // the error lists both runs.
            for (const RemoteRun& run : runs) {
                if (!elsewhere.entryId() ||
                    !keptUnderBoth(db, *elsewhere.entryId(), run.entry.id)) {
                    throw TimerError::runningElsewhere(runs);
                }
            }
            mode = Case::both;
        }
    }

    // Read before this method opens any scope, as it would be true inside them. It decides at the
    // end who settles the decisions.
    const bool wasInScope = ActionScope::isInScope(db);

    TimeEntry fresh;
    fresh.id = Uuid::random();
    fresh.projectId = projectId;
    fresh.planItemId = planItemId;
    // A restart after idle time passes its own start, so startedAt can lie before createdAt.
    fresh.startedAt = startAt.value_or(now);
    fresh.deviceKey = key;
    fresh.startZone = startZone_;
    fresh.createdAt = now;
    fresh.updatedAt = now;
    // A continued entry carries over the note, agent and start zone, the last replacing the zone
    // set just above. Its stretches are refitted to the span from the new start to now.
    if (continuing) {
        fresh.note = continuing->note;
        fresh.agent = continuing->agent;
        fresh.startZone = continuing->startZone;
        fresh.copiedFromId = continuing->id;
        if (continuing->stretches) {
            fresh.stretches = AgentStretch::encode(AgentStretch::fitted(
                AgentStretch::decode(continuing->stretches), fresh.startedAt, now));
        }
    }
    // Captures `fresh` by reference and is called at most once per start, after `fresh` is
    // complete. The inner scope records the insert as its own step within the group around it.
    const auto insertFresh = [&] {
        ActionScope::scope(
            db, ActionKind::entryStart, [&] { insertRecord(db, fresh); }, scopeSettings(clock_));
    };

    TimerStart result;
    if (mode == Case::move) {
        // The group is named after what the user sees happen: a start when a new entry is made, a
        // stop when this Mac's timer was running already and just the remote runs end.
        ActionScope::scope(
            db, local ? ActionKind::entryStop : ActionKind::entryStart,
            [&] {
                for (RemoteRun run : runs) {
                    // Another Mac's clock may be ahead: a run that started at 10:05 by its clock,
                    // moved at 10:03 here, ends at 10:05 and not before its start. The end is set
                    // before fitStretches, which gets nothing but the entry to work from.
                    run.entry.endedAt = std::max(run.entry.startedAt, now);
                    AgentStretch::fitStretches(run.entry);
                    run.entry.updatedAt = now;
                    ActionScope::scope(
                        db, ActionKind::entryStop, [&] { updateAllColumns(db, run.entry); },
                        scopeSettings(clock_));
                    deleteHeartbeat(db, run.entry.id);
                    // The moved run is handed back with its new end, not as it was while running.
                    result.moved.push_back(std::move(run));
                }
                if (!local) insertFresh();
            },
            scopeSettings(clock_));
        result.entry = local ? *local : fresh;
        result.alreadyRunning = local.has_value();
    } else if (mode == Case::both) {
        // Without a local entry every run is undecided, because the new entry's random id can't
        // have a decision yet. With one, just the pairs not already kept as "both" need a new
        // decision.
        std::vector<const RemoteRun*> undecided;
        for (const RemoteRun& run : runs) {
            if (!local || !keptUnderBoth(db, local->id, run.entry.id)) undecided.push_back(&run);
        }
        // Everything is already decided, so this returns before any scope is opened and no empty
        // change group is written.
        if (local && undecided.empty()) {
            result.entry = *local;
            result.alreadyRunning = true;
            result.keptBoth = runs;
            result.keptBothDecisions = keptBothDecisions(db, local->id, runs);
            return result;
        }
        const TimeEntry started = local ? *local : fresh;
        ActionScope::scope(
            db, local ? ActionKind::decisionCreate : ActionKind::entryStart,
            [&] {
                // The new entry goes in before the decisions that refer to its id.
                if (!local) insertFresh();
                for (const RemoteRun* run : undecided) {
                    const ConflictService::DecisionKey pair =
                        ConflictService::overlapKey(started.id, run->entry.id);
                    const Uuid decision = Uuid::random();
                    ActionScope::scope(
                        db, ActionKind::decisionCreate,
                        [&] {
                            ConflictService::insertDecision(db, decision, pair.record, pair.unit,
                                                            now);
                        },
                        scopeSettings(clock_));
                    result.decisionIds.push_back(decision);
                }
            },
            scopeSettings(clock_));
        result.entry = started;
        result.alreadyRunning = local.has_value();
        // Reports all remote runs, including those decided earlier, while decisionIds holds just
        // the decisions made now.
        result.keptBoth = runs;
    } else {
        // Reached when nothing runs elsewhere, or when the caller chose reuse and accepts a second
        // run. The remote runs aren't reported in the result in that case.
        ActionScope::scope(db, ActionKind::entryStart, insertFresh, scopeSettings(clock_));
        result.entry = fresh;
    }

    // A local entry that was already running keeps whatever heartbeat state it had, even if the
    // caller asks for one.
    if (withHeartbeat && !result.alreadyRunning) saveHeartbeat(db, result.entry.id, now);

    if (wasInScope) {
        // The group is still open: the caller settles it when it closes.
        for (const Uuid& id : result.decisionIds) {
            if (auto reference = ConflictService::decisionAction(db, id)) {
                result.decisions.push_back(std::move(*reference));
            }
        }
    } else {
        // This call's scope was the outermost and has closed, so the decisions can be settled
        // here.
        result.decisions = ConflictService::decisionWrites(db, result.decisionIds);
    }
    if (!result.keptBoth.empty()) {
        // Looked up after the inserts, so that decisions made in this call are found along with
        // older ones.
        result.keptBothDecisions = keptBothDecisions(db, result.entry.id, result.keptBoth);
    }
    return result;
}

// Finds, creates or reopens a to-do by its title and starts a timer on it as one change group. The
// title is checked before the write block, so an empty one costs no transaction.
TimerStart TimerService::startNamed(std::string_view title, const Uuid& projectId,
                                    const DayKey& day, const RunningElsewhere& elsewhere,
                                    const std::optional<Uuid>& reopening, bool withHeartbeat,
                                    Instant now) const {
    using PlanItemError = PlanItemService::PlanItemError;
    // Two forms of the title are needed: `clean` is stored and shown, `line` is folded into the
    // derived id. Either being empty refuses the title.
    const std::string clean = AgentService::cleanTitle(title);
    const std::string line = QuibFold::line(title);
    if (clean.empty() || line.empty()) throw PlanItemError(PlanItemError::Case::emptyTitle);

    Database& db = db_->writer();
    return db_->write([&] {
        PlanItemService::projectTakingTodos(db, projectId);

        std::optional<PlanItem> match;
        // A given id has to belong to this project, and the title then plays no part in the match.
        // Otherwise the title is matched against the project's to-dos, passed in order of creation
        // with the id breaking ties.
        if (reopening) {
            match = fetchRecord<PlanItem>(db, columnValue(*reopening));
            if (!match || match->projectId != projectId) throw TimerError::planItemNotFound();
        } else {
            match = AgentService::todos(
                title, fetchRecords<PlanItem>(db, "\"projectId\" = ?", {columnValue(projectId)},
                                              "\"createdAt\", \"id\""));
        }

        // Every Mac that makes this to-do before it sees another's makes the same row.
        const std::string folded = QuibFold::fold(line);
        Uuid derived = DerivedID::make({"link-todo", projectId.text(), folded});
        if (!match) {
            std::optional<PlanItem> holder = fetchRecord<PlanItem>(db, columnValue(derived));
            // The id may belong to a to-do that now sits in another project. The loop then adds
            // "2", "3" and so on to the id's parts until it meets a free id or a to-do in this
            // project. The order is fixed, so Macs that hold the same rows settle on the same id.
            for (int counter = 1; holder && holder->projectId != projectId; ++counter) {
                derived = DerivedID::make(
                    {"link-todo", projectId.text(), folded, std::to_string(counter + 1)});
                holder = fetchRecord<PlanItem>(db, columnValue(derived));
            }
            // A holder in this project is used although the title search missed it, for instance
            // after a rename. Inserting another row would reuse its id.
            match = holder;
        }

        const bool wasInScope = ActionScope::isInScope(db);
        bool created = false;
        bool reopened = false;
        const Uuid itemId = match ? match->id : derived;
        TimerStart result = ActionScope::scope(
            db, ActionKind::entryStart,
            [&] {
                // The to-do is made or reopened before startCore runs, because startCore checks
                // the stored target. A match that is still open is left untouched.
                if (!match) {
                    PlanItem made;
                    made.id = derived;
                    made.projectId = projectId;
                    made.title = clean;
                    made.plannedDay = day.string();
                    made.sortOrder = PlanItemService::nextOrder(db, projectId);
                    made.createdAt = now;
                    made.updatedAt = now;
                    ActionScope::scope(
                        db, ActionKind::todoCreate, [&] { insertRecord(db, made); },
                        scopeSettings(clock_));
                    created = true;
                } else if (match->completedAt) {
                    PlanItem item = *match;
                    item.completedAt.reset();
                    // The planned day moves forward only: a to-do planned for an earlier day comes
                    // to `day`, one planned later keeps its date.
                    if (item.plannedDay < day.string()) item.plannedDay = day.string();
                    item.updatedAt = now;
                    ActionScope::scope(
                        db, ActionKind::todoReopen, [&] { updateAllColumns(db, item); },
                        scopeSettings(clock_));
                    reopened = true;
                }
                return startCore(db, projectId, itemId, elsewhere, withHeartbeat, std::nullopt,
                                 std::nullopt, now);
            },
            scopeSettings(clock_));
        // startCore ran inside the scope above and so left its decisions unsettled. They are
        // settled here once that scope has closed, unless a caller's scope is still open.
        if (!wasInScope) result.decisions = ConflictService::decisionWrites(db, result.decisionIds);

        // Read again so the result shows the row as stored, after any insert or reopening.
        std::optional<PlanItem> stored = fetchRecord<PlanItem>(db, columnValue(itemId));
        if (!stored) throw TimerError::planItemNotFound();
        NamedTodo todo;
        todo.created = created;
        todo.reopened = reopened;
        // Set only when the stored title differs from the typed one, as can happen when the to-do
        // came from `reopening`.
        if (clean != stored->title) todo.typed = clean;
        todo.item = std::move(*stored);
        result.todo = std::move(todo);
        return result;
    });
}

// ---- stops, heartbeats and finished entries -----------------------------------------

bool TimerService::stop(const Uuid& entryId, Instant at, bool discardingEmpty) const {
    Database& db = db_->writer();
    return db_->write([&] {
        std::optional<TimeEntry> entry = fetchRecord<TimeEntry>(db, columnValue(entryId));
        // An entry that is gone or already ended counts as stopped, so a repeated stop changes
        // nothing. False is returned in one case: the entry was discarded as empty.
        if (!entry || !entry->isRunning()) return true;
        return stopEntry(db, std::move(*entry), at, clock_(), discardingEmpty, clock_);
    });
}

// Stops this Mac's timers in one change group. All of them get the same updatedAt, read once, and
// those started in the same second as `at` are deleted if discardingEmpty is set.
void TimerService::stopAll(Instant at, bool discardingEmpty) const {
    Database& db = db_->writer();
    const std::optional<std::string> key = deviceKey();
    db_->write([&] {
        ActionScope::scope(
            db, ActionKind::entryStop,
            [&] {
                const Instant updatedAt = clock_();
                for (TimeEntry& entry : RecordQueries::runningHere(db, key)) {
                    stopEntry(db, std::move(entry), at, updatedAt, discardingEmpty, clock_);
                }
            },
            scopeSettings(clock_));
    });
}

void TimerService::stopAll(const Uuid& companyId, Instant at) const {
    Database& db = db_->writer();
    db_->write([&] {
        ActionScope::scope(
            db, ActionKind::entryStop,
            [&] {
                const std::set<Uuid> projects = CompanyService::projectIds(db, companyId);
                std::vector<TimeEntry> entries;
                // Takes the running entries without passing a machine key, then filters by the
                // company's projects. The matches are collected first and ended together by
                // CompanyService.
                for (TimeEntry& entry : RecordQueries::running(db)) {
                    if (projects.contains(entry.projectId)) entries.push_back(std::move(entry));
                }
                CompanyService::stopEntries(db, entries, at);
            },
            scopeSettings(clock_));
    });
}

void TimerService::beat(Instant now) const {
    Database& db = db_->writer();
    const std::optional<std::string> key = deviceKey();
    db_->write([&] {
        // Writes without an ActionScope, so beats don't form change groups. The upsert also gives
        // a heartbeat to entries started without one, which from then on can be ended by recovery.
        for (const TimeEntry& entry : RecordQueries::runningHere(db, key)) {
            saveHeartbeat(db, entry.id, now);
        }
    });
}

TimeEntry TimerService::addEntry(const Uuid& projectId, const std::optional<Uuid>& planItemId,
                                 Instant start, Instant end, const std::optional<std::string>& note,
                                 const std::optional<std::string>& startZone, Instant now) const {
    // An end equal to the start is refused as well. The check needs no database and comes before
    // the write block.
    if (!(end > start)) throw TimerError::invalidRange();
    Database& db = db_->writer();
    const std::optional<std::string> key = deviceKey();
    return db_->write([&] {
        if (!fetchRecord<Project>(db, columnValue(projectId))) throw TimerError::projectNotFound();
        if (planItemId && !fetchRecord<PlanItem>(db, columnValue(*planItemId))) {
            throw TimerError::planItemNotFound();
        }
        TimeEntry entry;
        entry.id = Uuid::random();
        entry.projectId = projectId;
        entry.planItemId = planItemId;
        entry.startedAt = start;
        entry.endedAt = end;
        entry.note = TimeEntryService::trimmedNote(note);
        entry.deviceKey = key;
        entry.startZone = startZone;
        entry.createdAt = now;
        entry.updatedAt = now;
        ActionScope::scope(
            db, ActionKind::entryAdd, [&] { insertRecord(db, entry); }, scopeSettings(clock_));
        return entry;
    });
}

// ---- the idle question ----------------------------------------------------------------

IdleRestart TimerService::answerIdle(const IdlePrompt& prompt, IdleResponse response,
                                     bool withHeartbeat, Instant now) const {
    switch (response) {
        // Keeping the idle time needs no write, and the empty answer means that nothing was
        // restarted.
        case IdleResponse::keep:
            return {};
        // Cuts the entries at idleSince and leaves them stopped. Without an `until`, nothing after
        // the idle time is split off, and since nothing resumes, the heartbeat flag has no effect.
        case IdleResponse::discard:
            return discardIdle(prompt.entryIds, prompt.idleSince, std::nullopt, false, now, true,
                               now);
        case IdleResponse::discardAndContinue: {
            // After sleep, work counts again from the wake time, otherwise from the answer. Idle
            // since 12:00, awake at 13:00, answered at 13:05: the restart is at 13:00 after sleep
            // and at 13:05 for other reasons. Timers already stopped by the sleep aren't
            // restarted; for those, `until` keeps work recorded past the wake.
            const bool slept = prompt.reason == IdlePrompt::Reason::sleep;
            const std::optional<Instant> until = slept ? prompt.wokeAt : std::nullopt;
            const Instant resumeAt = slept && prompt.wokeAt ? *prompt.wokeAt : now;
            return discardIdle(prompt.entryIds, prompt.idleSince, until, !prompt.stoppedBySleep,
                               resumeAt, withHeartbeat, now);
        }
    }
    return {};
}

// Cuts each entry back to `since` and, if asked, starts its target again. The trims and restarts
// share one change group, and a refused restart leaves its trim in place.
IdleRestart TimerService::discardIdle(const std::vector<Uuid>& entryIds, Instant since,
                                      std::optional<Instant> until, bool resume,
                                      std::optional<Instant> resumeAt, bool withHeartbeat,
                                      Instant now) const {
    Database& db = db_->writer();
    // A restart before `since` would count the kept time twice.
    const Instant restartAt = std::max(resumeAt.value_or(now), since);
    return db_->write([&] {
        IdleRestart result;
        std::vector<Uuid> decisionIds;
        ActionScope::scope(
            db, ActionKind::entryTrim,
            [&] {
                for (const Uuid& id : entryIds) {
                    std::optional<TimeEntry> entry = fetchRecord<TimeEntry>(db, columnValue(id));
                    if (!entry) continue;

                    // Keeps work after the gap as an entry of its own. For an entry from 09:00 to
                    // 14:00, idle from 12:00 until 13:00, this adds 13:00 to 14:00 and the trim
                    // below leaves 09:00 to 12:00. An entry that began at 13:30 gives 13:30 to
                    // 14:00, and its original row is deleted.
                    if (!resume && until && *until > since && entry->endedAt &&
                        *entry->endedAt > *until) {
                        TimeEntry kept;
                        kept.id = Uuid::random();
                        kept.projectId = entry->projectId;
                        kept.planItemId = entry->planItemId;
                        kept.note = entry->note;
                        kept.deviceKey = entry->deviceKey;
                        kept.startZone = entry->startZone;
                        kept.startedAt = std::max(entry->startedAt, *until);
                        kept.endedAt = entry->endedAt;
                        kept.createdAt = now;
                        kept.updatedAt = now;
                        ActionScope::scope(
                            db, ActionKind::entrySplit, [&] { insertRecord(db, kept); },
                            scopeSettings(clock_));
                    }

                    // Nothing of the entry lies before the idle time, so no part of the row is
                    // left to keep. An entry that ended at or before `since` matches neither
                    // branch and stays as it is.
                    if (since <= entry->startedAt) {
                        ActionScope::scope(
                            db, ActionKind::entryDelete,
                            [&] { deleteRecord<TimeEntry>(db, columnValue(entry->id)); },
                            scopeSettings(clock_));
                    } else if (!entry->endedAt || *entry->endedAt > since) {
                        TimeEntry trimmed = *entry;
                        trimmed.endedAt = since;
                        AgentStretch::fitStretches(trimmed);
                        trimmed.updatedAt = now;
                        ActionScope::scope(
                            db, ActionKind::entryTrim, [&] { updateAllColumns(db, trimmed); },
                            scopeSettings(clock_));
                    }
                    // Dropped before any restart, which writes a heartbeat for the new entry's id
                    // if one is wanted.
                    deleteHeartbeat(db, entry->id);

                    if (!resume) continue;
                    Uuid projectId = entry->projectId;
                    if (entry->planItemId) {
                        // The to-do may have moved to another project since.
                        if (auto item = fetchRecord<PlanItem>(db, columnValue(*entry->planItemId))) {
                            projectId = item->projectId;
                        }
                    }
                    try {
                        // Every refusal below is thrown before the start writes anything.
                        TimerStart started = startCore(
                            db, projectId, entry->planItemId, RunningElsewhere::resume(entry->id),
                            withHeartbeat, restartAt, std::nullopt, now);
                        decisionIds.insert(decisionIds.end(), started.decisionIds.begin(),
                                           started.decisionIds.end());
                        // Two trimmed entries can share a target. The second startCore then finds
                        // the entry the first one started and returns it again, so it is listed
                        // once.
                        const bool listed = std::any_of(
                            result.resumed.begin(), result.resumed.end(),
                            [&](const TimeEntry& e) { return e.id == started.entry.id; });
                        if (!listed) result.resumed.push_back(std::move(started.entry));
                    } catch (const TimerError& error) {
                        // Runs on other Macs are reported so the caller can say why the timer
                        // stayed stopped. Other kinds, such as a missing project, leave the entry
                        // stopped without a report, and the loop goes on to the next one.
                        if (error.kind() == TimerError::Case::runningElsewhere) {
                            result.notRestarted.insert(result.notRestarted.end(),
                                                       error.runs().begin(), error.runs().end());
                        }
                    } catch (const TimeEntryService::TimeEntryError&) {
                        // An archived project or a finished to-do: its work stays stopped.
                    }
                }
            },
            scopeSettings(clock_));
        // Settled after the scope has closed, because each startCore above ran inside it and left
        // its decisions open.
        ConflictService::decisionWrites(db, decisionIds);
        return result;
    });
}

// ---- timers left running ----------------------------------------------------------------

namespace {

// This Mac's running entries with a heartbeat, each with the end a recovery gives it: its
// last heartbeat, never after now and never before its own start.
std::vector<TimeEntry> abandonedEntries(Database& db, const std::optional<std::string>& key,
                                        Instant now) {
    std::vector<TimeEntry> found;
    for (TimeEntry& entry : RecordQueries::runningHere(db, key)) {
        const std::optional<Heartbeat> beat =
            fetchRecord<Heartbeat>(db, columnValue(entry.id));
        // An entry without a heartbeat gives no evidence of when work ended, so it is left
        // running.
        if (!beat) continue;
        // For a start at 10:00 and now at 11:00, a last beat at 10:42 ends the entry at 10:42, and
        // one at 11:05 ends it at 11:00. If the clock now says 09:50, the end is the start, 10:00.
        // The change is made in memory; stopAbandoned writes it.
        entry.endedAt = std::max(entry.startedAt, std::min(now, beat->lastAliveAt));
        AgentStretch::fitStretches(entry);
        entry.updatedAt = now;
        found.push_back(std::move(entry));
    }
    return found;
}

// Ends the abandoned entries in one change group and drops their heartbeats; answers them.
std::vector<TimeEntry> stopAbandoned(Database& db, const std::optional<std::string>& key,
                                     Instant now, const TimerService::Clock& clock) {
    std::vector<TimeEntry> entries = abandonedEntries(db, key, now);
    // Returns before the scope opens, so a recovery that finds nothing leaves no change group
    // behind.
    if (entries.empty()) return entries;
    ActionScope::scope(
        db, ActionKind::entryStop,
        [&] {
            for (const TimeEntry& entry : entries) {
                updateAllColumns(db, entry);
                deleteHeartbeat(db, entry.id);
            }
        },
        scopeSettings(clock));
    return entries;
}

// The folder of the database file, when no app surely runs on it; none otherwise.
std::optional<std::filesystem::path> folderWithNoApp(const AppDatabase& app) {
    // A database without a file has no folder whose lock could be checked, so it gets the same
    // answer as one in use. Doubt about the lock also counts as in use.
    if (!app.fileURL()) return std::nullopt;
    std::filesystem::path folder = app.fileURL()->parent_path();
    if (!AppInstanceLock::isSurelyFree(folder)) return std::nullopt;
    return folder;
}

}  // namespace

// Meant for a process other than the app: it ends timers just when the app's lock is surely free,
// and answers an empty list otherwise.
std::vector<TimeEntry> TimerService::recoverWithNoAppRunning(Instant now,
                                                             std::optional<UserDefaults> store,
                                                             const Calendar& calendar) const {
    const std::optional<std::filesystem::path> folder = folderWithNoApp(*db_);
    if (!folder) return {};
    Database& db = db_->writer();
    const std::optional<std::string> key = deviceKey();
    std::vector<TimeEntry> stopped = db_->write([&] {
        // The app may have started since the first look.
        if (!AppInstanceLock::isSurelyFree(*folder)) return std::vector<TimeEntry>{};
        return stopAbandoned(db, key, now, clock_);
    });
    // Left once the stop is committed, and never a reason to undo it: a damaged
    // preferences file costs the notice, not the recovery.
    if (store && !stopped.empty()) {
        try {
            AppNotices::leaveRecoveryNotice(stopped, now, calendar, *store);
        } catch (const DefaultsStoreError&) {
        }
    }
    return stopped;
}

// Doesn't look at the app lock, so the caller has to know that no running app still owns these
// timers. Called while they are live, it would end every one that has a heartbeat.
std::vector<TimeEntry> TimerService::recoverAfterCrash(Instant now) const {
    Database& db = db_->writer();
    const std::optional<std::string> key = deviceKey();
    return db_->write([&] {
        return stopAbandoned(db, key, now, clock_);
    });
}

// Shows what a recovery would do without doing it: the entries come back with the end they would
// get, while their rows are still running. A later recovery works the ends out afresh, so newer
// beats can change them.
std::vector<TimeEntry> TimerService::abandoned(Instant now) const {
    if (!folderWithNoApp(*db_)) return {};
    Database& db = db_->writer();
    const std::optional<std::string> key = deviceKey();
    return db_->read([&] { return abandonedEntries(db, key, now); });
}

}  // namespace quib
