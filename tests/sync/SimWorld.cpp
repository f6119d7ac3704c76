/*
 * Runs several simulated Macs, each with a database and a clock offset of its own, through seeded
 * random work and faulty exchanges, then checks that they agree. For the direct transport, run
 * plays the working rounds, lifts the faults and repeats full exchanges until disagreements finds
 * nothing or the closing rounds run out; other transports go to runFolder. Operations go through
 * the app's services, and deliveries ask the receiver's position, take the sender's wires for it
 * and hand them to receiveInto. Choices come from generator states derived from one seed and time
 * from now_, so the order of draws is part of a run: an added draw changes what follows it. Failed
 * receives and failed checks are gathered as lines in the report.
 */
#include "SimWorld.hpp"

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/CompanyService.hpp"
#include "services/ConflictService.hpp"
#include "services/DataServices.hpp"
#include "services/PlanItemService.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "support/SplitMix.hpp"
#include "sync/ActionSyncJoin.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/FolderPath.hpp"
#include "timers/TimerService.hpp"

namespace quib::testing {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every simulated Mac reports this one name, so a run does not depend on what the host computer is
// called.
std::string simComputerName() {
    return "Simulated Mac";
}

}  // namespace

// Turns each row into one comparable line, with the columns read from the schema so that a new
// column is compared without a change here. Columns machine and seq become quote("machine") || '|'
// || quote("seq"). Quoting keeps NULL apart from the text 'NULL', and keeps one NULL from turning
// the whole line into NULL. The table and order go into the SQL as they stand, so pass only fixed
// names.
std::vector<std::string> rowLines(Database& db, const std::string& table,
                                  const std::string& order) {
    std::vector<std::string> columns;
    for (const Row& row : db.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table})) {
        columns.push_back(row.text("name"));
    }
    std::string select;
    for (const std::string& column : columns) {
        if (!select.empty()) select += " || '|' || ";
        select += "quote(\"" + column + "\")";
    }
    std::vector<std::string> lines;
    if (select.empty()) return lines;
    for (const Row& row :
         db.query("SELECT " + select + " AS line FROM " + table + " ORDER BY " + order)) {
        lines.push_back(table + ": " + row.text("line"));
    }
    return lines;
}

namespace {

// Counts the progress handler's calls and stops the statement at the chosen one, while armed.
struct Interruption {
    // The number of the handler call that stops the statement; 1 stops it at the first call.
    int after = 0;
    int calls = 0;
    bool armed = true;
    // Tells a planned stop from a receive that failed by itself, since both arrive as exceptions.
    bool fired = false;
};

// Returning 0 lets SQLite go on; anything else makes the running statement fail as interrupted.
// With after at 3, calls 1 and 2 pass and the third stops. Later calls stop too, until armed is
// cleared, so a retry inside the same receive cannot slip through.
int interruptWhenDue(void* context) {
    auto* interruption = static_cast<Interruption*>(context);
    if (!interruption->armed) return 0;
    if (++interruption->calls < interruption->after) return 0;
    interruption->fired = true;
    return 1;
}

// Counts the work as done only once it has returned, so a throw raises the refused count alone.
// The result tells the caller which of the two happened.
template <class Work>
bool carriedOut(Work&& work, SimReport& report) {
    try {
        work();
        ++report.operations;
        return true;
    } catch (const std::exception&) {
        // A refusal of the services (an archived project, a running entry, a to-do gone):
        // the operation wrote nothing, which the closing checks prove for the whole run.
        ++report.refusedOperations;
        return false;
    }
}

}  // namespace

std::string SimReport::describe() const {
    std::ostringstream out;
    out << "seed " << seed << " (replay with QUIB_SIM_SEED=" << seed << "): " << problems.size()
        << " problem(s)";
    for (const std::string& problem : problems) out << "\n  " << problem;
    if (!steps.empty()) {
        // A long run's start rarely matters once the end is known; the trace prints it all.
        constexpr std::size_t shown = 400;
        // With 450 steps this starts at 50 and prints the last 400; with 400 or fewer it starts at
        // 0.
        const std::size_t from = steps.size() > shown ? steps.size() - shown : 0;
        out << "\nsteps" << (from > 0 ? " (the last " + std::to_string(shown) + ")" : "") << ":";
        for (std::size_t i = from; i < steps.size(); ++i) out << "\n  " << steps[i];
    }
    return out.str();
}

// Gives each kind of choice a generator state of its own, so another draw from one leaves the
// sequences of the others where they were. Then sets up the clock and the computer name, makes a
// fresh temporary folder, opens one database per Mac and, for the folder and cloud transports,
// opens each Mac's path to the shared place.
SimWorld::SimWorld(std::uint64_t seed, SimOptions options)
    : seed_(seed),
      options_(options),
      state_(seed ^ 0x5DEECE66DULL),
      planState_(seed ^ 0x2545F4914F6CDD1DULL),
      pickState_(seed ^ 0x9E3779B97F4A7C15ULL),
      rejoinState_(seed ^ 0xD1B54A32D192ED03ULL),
      emptyState_(seed ^ 0xA0761D6478BD642FULL),
      damageState_(seed ^ 0xE7037ED1A0B428DBULL),
      staleState_(seed ^ 0x8EBC6AF09C88C6E3ULL),
      currencyState_(seed ^ 0x589965CC75374CC3ULL),
      coarseState_(seed ^ 0x2545F4914F6CDD1DULL),
      dateBackState_(seed ^ 0x94D049BB133111EBULL),
      ids_(seed),
      now_(std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 8h) {
    report_.seed = seed;
    // The callback reads now_ through this object, so advancing now_ moves the clock at once, and
    // the world must not be moved in memory while the clock lives.
    clock_ = std::make_unique<TestClock>([this] { return now_; });
    MachineIdentity::setComputerNameSource(simComputerName);
    // mkdtemp writes the chosen name over the six X's, so it needs a writable string, and the path
    // is valid only after the call.
    std::string pattern = (fs::temp_directory_path() / "quib-sim-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    for (int i = 0; i < options_.machines; ++i) {
        Machine machine;
        machine.folder = root_ / ("mac" + std::to_string(i));
        // Stored before it is opened, because open looks the folder up in machines_ by index.
        machines_.push_back(std::move(machine));
        machines_.back().app = open(i, true);
        machines_.back().key = machines_.back().app->deviceKey().value_or("");
    }
    if (options_.transport == SimTransport::folder) {
        shared_ = root_ / "shared";
        outside_ = root_ / "outside";
        fs::create_directories(shared_);
        fs::create_directories(outside_);
        fs::create_directories(root_ / "home");
        std::ofstream(outside_ / "precious", std::ios::binary) << "keep me";
        if (options_.replicas) {
            replicaState_ = seed ^ 0xC2B2AE3D27D4EB4FULL;
            for (int i = 0; i < options_.machines; ++i) {
                Machine& machine = machines_[static_cast<std::size_t>(i)];
                machine.copy = root_ / ("copy-of-mac" + std::to_string(i));
                fs::create_directories(machine.copy);
            }
        }
        // A loop of its own, so the shared folder and all the Macs' copies exist before the first
        // path opens.
        for (int i = 0; i < options_.machines; ++i) openPath(i);
    }
    if (options_.transport == SimTransport::cloud) {
        // One backing is made for all the Macs, before any of them opens its path.
        backing_ = EmulatedCloudStore::Backing::inMemory();
        for (int i = 0; i < options_.machines; ++i) openPath(i);
    }
}

// Opens the database in the Mac's own folder. The data steps are the same ones that the replay
// checks hand to ActionReplay::differences, and the two must stay the same for that comparison to
// mean anything.
std::shared_ptr<AppDatabase> SimWorld::open(int index, bool create) const {
    AppDatabase::OpenOptions open;
    open.directory = machines_.at(static_cast<std::size_t>(index)).folder;
    open.createIfMissing = create;
    open.strict = true;
    open.singleConnection = true;
    const std::string host = hostOf(index);
    // Captures the text by value, since the options can be asked for the host after this function
    // has returned.
    open.host = [host] { return std::optional<std::string>(host); };
    open.groupEndSteps = DataServices::groupEndSteps();
    open.dataSteps = DataServices::dataSteps();
    return AppDatabase::onDisk(open);
}

// The index fills the eighth digit, so Mac 2 gets 51515152-0000-4000-8000-000000000000. The UUID
// shape holds for indexes 0 to 9.
std::string SimWorld::hostOf(int index) {
    return "5151515" + std::to_string(index) + "-0000-4000-8000-000000000000";
}

// Lets go of the databases before removing the folder they lie in. A caller still holding a
// pointer from database() keeps that one open. The error code overload keeps a failed removal from
// throwing out of a destructor.
SimWorld::~SimWorld() {
    machines_.clear();
    clock_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::shared_ptr<AppDatabase> SimWorld::database(int machine) const {
    return machines_.at(static_cast<std::size_t>(machine)).app;
}

// The reference points into machines_, so it lasts no longer than the world does.
const std::string& SimWorld::keyOf(int machine) const {
    return machines_.at(static_cast<std::size_t>(machine)).key;
}

std::uint64_t SimWorld::draw() {
    return nextSplitMix(state_);
}

// Gives 0 to bound - 1. A bound of 0 gives 0 without taking a draw, which avoids a division by
// zero and leaves the state where it was. The other bounded draws follow the same rule, each on
// its own state.
std::uint64_t SimWorld::planBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(planState_) % bound;
}

std::uint64_t SimWorld::pickBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(pickState_) % bound;
}

std::uint64_t SimWorld::currencyBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(currencyState_) % bound;
}

std::uint64_t SimWorld::emptyBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(emptyState_) % bound;
}

std::uint64_t SimWorld::below(std::uint64_t bound) {
    return bound == 0 ? 0 : draw() % bound;
}

// At 30 percent the draws 0 to 29 say yes. A negative percent is raised to 0 first, since the
// unsigned cast would turn it into a huge number and so into a certain yes. Even 0 percent takes a
// draw, so lowering a percentage does not by itself shift the sequence.
bool SimWorld::chance(int percent) {
    return below(100) < static_cast<std::uint64_t>(std::max(percent, 0));
}

// The skew is cut to whole milliseconds: 600.0 puts the Mac 600,000 ms ahead of now_.
Instant SimWorld::machineNow(const Machine& machine) const {
    return now_ + std::chrono::milliseconds(static_cast<std::int64_t>(machine.skewSeconds * 1000));
}

// Sets the skew in two places that must agree: the field from which machineNow derives the times
// given to the services, and the value MachineIdentity holds for this database.
void SimWorld::setSkew(int machine, double seconds) {
    Machine& m = machines_.at(static_cast<std::size_t>(machine));
    m.skewSeconds = seconds;
    MachineIdentity::setClockSkew(m.app->writer(), seconds);
}

// Runs one operation and, when tracing, prints the actions it wrote: those whose rowid lies above
// the highest one seen before. An empty table counts as 0, so its first row is printed too.
void SimWorld::act(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    // The trace's reads take statements of their own, not the connection's kept ones. SQLite
    // calls a kill's progress handler at every hundredth step a statement has run since it
    // was prepared, so a kept text more (which fills the kept statements sooner, and drops
    // them) moves where later kills land, and a traced run would take another course.
    std::int64_t before = 0;
    if (options_.trace) {
        Statement top(machine.app->writer().handle(),
                      "SELECT COALESCE(MAX(rowid), 0) AS top FROM action");
        if (top.step()) before = top.row().integer("top");
    }
    operate(index);
    if (!options_.trace) return;
    Statement wrote(machine.app->writer().handle(),
                    "SELECT machine || ':' || seq || ' ' || kind || ' ' || tbl || ' ' || "
                    "hex(target) AS line FROM action WHERE rowid > ? ORDER BY rowid");
    wrote.bind(1, before);
    while (wrote.step()) {
        std::fprintf(stderr, "mac%d wrote %s\n", index, wrote.row().text("line").c_str());
    }
}

// Performs one random operation on one Mac. A draw of 0 to 99 falls into a band, and a band whose
// records do not exist yet gives way to the one that creates them. A draw of 50 adds a company
// while there is none, a project when only that is lacking, then a to-do. This order of branches
// is also what keeps pick from meeting an empty list.
void SimWorld::operate(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::shared_ptr<AppDatabase>& app = machine.app;
    Database& db = app->writer();
    const Instant now = machineNow(machine);
    const Calendar calendar = Calendar::utc();
    // Ordered by id, so that the same draw picks the same record when a seed is replayed.
    const std::vector<Company> companies = fetchRecords<Company>(db, {}, {}, "id");
    const std::vector<Project> projects = fetchRecords<Project>(db, {}, {}, "id");
    const std::vector<PlanItem> todos = fetchRecords<PlanItem>(db, {}, {}, "id");
    const std::vector<TimeEntry> entries = fetchRecords<TimeEntry>(db, "linkCopy = 0", {}, "id");
    std::vector<TimeEntry> stopped;
    std::vector<TimeEntry> runningHere;
    for (const TimeEntry& entry : entries) {
        // An entry running under another Mac's key, or under none, goes into neither list, so the
        // stop branch touches only this Mac's own timers.
        if (entry.endedAt) {
            stopped.push_back(entry);
        } else if (entry.deviceKey && *entry.deviceKey == machine.key) {
            runningHere.push_back(entry);
        }
    }
    const TimerService timers =
        TimerService(app).withClock([this, &machine] { return machineNow(machine); });
    // Marks what was written where: 1.427 comes from Mac 1. Tags can repeat and serve only as
    // text.
    const std::string tag = std::to_string(index) + "." + std::to_string(below(1000));
    // Takes one draw and needs a list that is not empty, since below(0) gives 0 and there would be
    // no element 0. The reference is valid as long as the list it came from.
    auto pick = [this](const auto& items) -> const auto& {
        return items[below(items.size())];
    };

    const std::uint64_t what = below(100);
    // At three companies the draws 0 to 3 no longer add one and fall through to the project
    // branch.
    if (companies.empty() || (what < 4 && companies.size() < 3)) {
        carriedOut(
            [&] {
                CompanyService(app).add("Company " + tag, "#336699", "EUR", std::nullopt,
                                        chance(50), true, now);
            },
            report_);
    } else if (projects.empty() || what < 12) {
        const Company& company = pick(companies);
        carriedOut(
            [&] {
                ProjectService(app).add(company.id, "Project " + tag, BillingType::hourly,
                                        static_cast<std::int64_t>(below(20000)), 0, 0, std::nullopt,
                                        std::nullopt, now);
            },
            report_);
    } else if (what < 18) {
        Project edited = pick(projects);
        // Copied before a field changes, because update is given both the edited and the loaded
        // state.
        const Project loaded = edited;
        if (chance(50)) {
            edited.name = "Renamed " + tag;
        } else {
            edited.rateMinor = static_cast<std::int64_t>(below(30000));
        }
        carriedOut([&] { ProjectService(app).update(edited, loaded, now, calendar); }, report_);
    } else if (what < 22) {
        Project edited = pick(projects);
        const Project loaded = edited;
        edited.isArchived = !edited.isArchived;
        carriedOut([&] { ProjectService(app).update(edited, loaded, now, calendar); }, report_);
    } else if (what < 24) {
        Company edited = pick(companies);
        const Company loaded = edited;
        edited.isArchived = !edited.isArchived;
        carriedOut([&] { CompanyService(app).update(edited, loaded, now, calendar); }, report_);
    } else if (what < 26) {
        const Uuid id = pick(projects).id;
        carriedOut([&] { ProjectService(app).remove(id, now); }, report_);
    } else if (what < 27) {
        const Uuid id = pick(companies).id;
        carriedOut([&] { CompanyService(app).remove(id, now); }, report_);
    } else if (what < 38 || todos.empty()) {
        const Uuid project = pick(projects).id;
        carriedOut(
            [&] { PlanItemService(app).add("To-do " + tag, project, DayKey(now, calendar), now); },
            report_);
    } else if (what < 43) {
        const Uuid id = pick(todos).id;
        carriedOut([&] { PlanItemService(app).rename(id, "Retitled " + tag, now); }, report_);
    } else if (what < 48) {
        const PlanItem& todo = pick(todos);
        carriedOut(
            [&] { PlanItemService(app).setCompleted(todo.id, !todo.isCompleted(), now, calendar); },
            report_);
    } else if (what < 51) {
        const Uuid id = pick(todos).id;
        carriedOut([&] { PlanItemService(app).remove(id, now); }, report_);
    } else if (what < 63 || stopped.empty()) {
        const Project& project = pick(projects);
        std::optional<Uuid> todo;
        for (const PlanItem& item : todos) {
            // The last open to-do whose coin says yes wins: for A, B and C with yes, yes, no it is
            // B. Only open to-dos of this project cost a draw.
            if (item.projectId == project.id && !item.isCompleted() && chance(50)) todo = item.id;
        }
        // Starts 30 to 2,909 minutes ago and lasts 5 to 184 minutes. An entry begun 40 minutes ago
        // with a length of 184 would end in the future, so the call below ends it at now.
        const Instant start = now - std::chrono::minutes(30 + below(48 * 60));
        const Instant end = start + std::chrono::minutes(5 + below(180));
        carriedOut(
            [&] {
                TimeEntryService(app).add(project.id, todo, start, std::min(end, now),
                                          "Note " + tag, std::nullopt, now);
            },
            report_);
    } else if (what < 70) {
        const TimeEntry& entry = pick(stopped);
        EntryEdit edit;
        // The edit carries every field, so those that stay are copied from the entry before one of
        // them is changed.
        edit.id = entry.id;
        edit.projectId = entry.projectId;
        edit.planItemId = entry.planItemId;
        edit.startedAt = entry.startedAt;
        edit.endedAt = entry.endedAt;
        edit.note = entry.note;
        if (chance(50)) {
            edit.note = "Edited " + tag;
        } else {
            // Moves the start 0 to 4 minutes later; a draw of 0 submits an edit that alters
            // nothing.
            edit.startedAt = entry.startedAt + std::chrono::minutes(below(5));
        }
        carriedOut([&] { TimeEntryService(app).update(edit, now, calendar); }, report_);
    } else if (what < 76) {
        const Uuid id = pick(stopped).id;
        carriedOut([&] { TimeEntryService(app).split(id, std::nullopt, now); }, report_);
    } else if (what < 81) {
        const Uuid id = pick(stopped).id;
        carriedOut([&] { TimeEntryService(app).remove(id); }, report_);
    } else if (what < 92 || runningHere.empty()) {
        const Project& project = pick(projects);
        std::optional<Uuid> todo;
        for (const PlanItem& item : todos) {
            if (item.projectId == project.id && !item.isCompleted() && chance(50)) todo = item.id;
        }
        // Drawn before the lambda, so the choice costs one draw whether or not the service then
        // refuses.
        const bool moving = chance(30);
        carriedOut(
            [&] {
                if (moving) {
                    timers.startHere(project.id, todo, RunningElsewhere::move(), false, now);
                } else {
                    timers.start(project.id, todo, false, now);
                }
            },
            report_);
    } else {
        const Uuid id = pick(runningHere).id;
        carriedOut([&] { timers.stop(id, now, false); }, report_);
    }
}

// Hands wires to one Mac. A Mac that has not joined joins with them, even if there are none, and
// any interruption asked for is passed over. Otherwise an interruption means one receive that may
// be stopped partway, a check that it left no trace, and then a full receive of the same wires.
void SimWorld::receiveInto(int index, std::vector<ActionSync::Wire> wires,
                           std::optional<int> interruptAfter) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    Database& db = machine.app->writer();
    const Instant now = machineNow(machine);
    const bool joined = db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") != 0;
    if (!joined) {
        // The first exchange joins this Mac to the log it meets, with the safety copy a
        // merge takes beside the database.
        const ActionSync::Joined outcome =
            ActionSync::join(db, wires, now, machine.app->fileURL(), nullptr, nullptr);
        count(outcome.receipt);
        ++report_.joins;
        if (options_.trace) {
            std::fprintf(stderr, "mac%d joined (%s, %lld written)\n", index,
                         std::string(ActionSync::Joined::rawValue(outcome.way)).c_str(),
                         static_cast<long long>(outcome.written));
            traceExchange(index, wires.size(), outcome.receipt);
        }
        return;
    }
    if (interruptAfter) {
        // Taken before the handler is installed, so that reading the state is not itself
        // interrupted.
        const std::vector<std::string> before = stateOf(index);
        Interruption interruption;
        interruption.after = *interruptAfter;
        // SQLite calls the handler about every 100 virtual machine instructions. It holds a
        // pointer to a local variable, so each way out of this block must remove it first.
        sqlite3_progress_handler(db.handle(), 100, interruptWhenDue, &interruption);
        bool failed = false;
        try {
            const ActionSync::Receipt receipt = machine.app->write([&] {
                ActionSync::Receipt done =
                    ActionSync::receive(db, wires, now, nullptr, true, nullptr);
                // What a kill stops is the receive; the commit is the caller's.
                interruption.armed = false;
                return done;
            });
            count(receipt);
            if (options_.trace) traceExchange(index, wires.size(), receipt);
        } catch (const std::exception& error) {
            failed = true;
            // The handler did not stop anything, so this is a real failure: it is reported and the
            // wires are not tried again.
            if (!interruption.fired) {
                sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
                report_.problems.push_back("mac" + std::to_string(index) +
                                           ": a receive failed: " + error.what());
                return;
            }
        }
        // Removed before stateOf reads below, or the handler, still armed after a kill, would stop
        // those queries as well.
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        // The receive finished before the chosen call came, so its work is committed and counted;
        // going on would deliver the wires a second time.
        if (!failed) return;
        ++report_.interruptions;
        // Compares the log's bookkeeping tables as well as the data, so a leftover held action or
        // a moved sequence number shows up too.
        if (stateOf(index) != before) {
            report_.problems.push_back("mac" + std::to_string(index) +
                                       ": an interrupted receive left a change behind");
        }
    }
    // The wires were passed on without being moved from, so after a kill this attempt gets the
    // full list again.
    try {
        const ActionSync::Receipt receipt = machine.app->write(
            [&] { return ActionSync::receive(db, wires, now, nullptr, true, nullptr); });
        count(receipt);
        if (options_.trace) traceExchange(index, wires.size(), receipt);
    } catch (const std::exception& error) {
        report_.problems.push_back("mac" + std::to_string(index) +
                                   ": a receive failed: " + error.what());
    }
}

// Prints what an exchange did and whether the tables still match a replay of the log. The second
// connection sees only committed data, so call this after the write has returned.
void SimWorld::traceExchange(int index, std::size_t wires, const ActionSync::Receipt& receipt) {
    // The check reads through a connection of its own, for the reason `act` gives.
    Database::OpenOptions read;
    read.readOnly = true;
    read.create = false;
    Database db =
        Database::open(machines_.at(static_cast<std::size_t>(index)).app->writer().path(), read);
    std::string applied;
    for (const std::string& id : receipt.applied) applied += " " + id;
    const std::vector<std::string> differing =
        ActionReplay::differences(db, DataServices::dataSteps());
    std::fprintf(stderr,
                 "mac%d received %zu wire(s): %lld duplicate, %zu refused, %lld waiting, %s, "
                 "kept %lld, applied%s; its tables %s its log\n",
                 index, wires, static_cast<long long>(receipt.duplicates), receipt.refused.size(),
                 static_cast<long long>(receipt.waiting), receipt.rebuilt ? "rebuilt" : "in order",
                 static_cast<long long>(receipt.kept), applied.c_str(),
                 differing.empty() ? "follow" : "DIFFER FROM");
    for (const std::string& line : differing) std::fprintf(stderr, "    %s\n", line.c_str());
}

// Rebuilds and clocks ahead count once per receipt, cuts one by one: a receipt with 3 clocks ahead
// and 2 cuts adds 1 and 2.
void SimWorld::count(const ActionSync::Receipt& receipt) {
    if (receipt.rebuilt) ++report_.rebuilds;
    if (!receipt.clockAhead.empty()) ++report_.heldAhead;
    report_.cuts += static_cast<int>(receipt.cuts.size());
}

// Sends what the receiver lacks, judged by its position at this moment, whole and in order.
// Cut-off rounds are not looked at here; only workRound heeds them.
void SimWorld::deliver(int from, int to, std::optional<int> interruptAfter) {
    Machine& sender = machines_.at(static_cast<std::size_t>(from));
    Machine& receiver = machines_.at(static_cast<std::size_t>(to));
    const ActionSync::Position lacking = ActionSync::position(receiver.app->writer());
    std::vector<ActionSync::Wire> wires =
        ActionSync::sending(sender.app->writer(), lacking, std::nullopt);
    ++report_.deliveries;
    receiveInto(to, std::move(wires), interruptAfter);
}

// Plays one round: sets the faults, lets each Mac work in turn, makes random deliveries, then
// counts down the cut-offs. The clock advances between steps, so later steps carry later times.
void SimWorld::workRound(int round) {
    const int count = options_.machines;
    if (options_.faults.skewedMachine && count > 1) {
        // The last Mac's clock runs ten minutes ahead through the middle rounds.
        const bool ahead = round >= 1 && round < std::max(2, options_.rounds - 2);
        setSkew(count - 1, ahead ? 600.0 : 0.0);
    }
    // Asks for at least three Macs, as cutting off one of two would stop every delivery. The cut
    // lasts 2 to 4 rounds including this one, since the countdown already runs at the end of this
    // round.
    if (count > 2 && chance(options_.faults.cutOffMachine)) {
        machines_[below(static_cast<std::uint64_t>(count))].cutOffRounds =
            2 + static_cast<int>(below(3));
    }
    for (int i = 0; i < count; ++i) {
        const int operations =
            static_cast<int>(below(static_cast<std::uint64_t>(options_.operationsMax) + 1));
        for (int op = 0; op < operations; ++op) {
            act(i);
            now_ += std::chrono::seconds(1 + below(240));
        }
    }
    // From 1 to deliveriesMax, and still 1 when that is 0.
    const int deliveries =
        1 + static_cast<int>(below(static_cast<std::uint64_t>(options_.deliveriesMax)));
    for (int d = 0; d < deliveries && count > 1; ++d) {
        const int from = static_cast<int>(below(static_cast<std::uint64_t>(count)));
        // Draws among the other Macs without a retry. Of three Macs with from at 1, the draw is 0
        // or 1, and the 1 moves up to 2, so a Mac does not send to itself.
        int to = static_cast<int>(below(static_cast<std::uint64_t>(count - 1)));
        if (to >= from) ++to;
        Machine& sender = machines_.at(static_cast<std::size_t>(from));
        Machine& receiver = machines_.at(static_cast<std::size_t>(to));
        // A skipped delivery still uses up one of the round's deliveries.
        if (sender.cutOffRounds > 0 || receiver.cutOffRounds > 0) continue;
        const ActionSync::Position lacking = ActionSync::position(receiver.app->writer());
        std::vector<ActionSync::Wire> wires =
            ActionSync::sending(sender.app->writer(), lacking, std::nullopt);
        if (!wires.empty() && chance(options_.faults.cutDelivery)) {
            // Drops at least the last wire: of 5, 0 to 4 remain. An emptied list is still handed
            // over.
            wires.resize(below(wires.size()));
        }
        if (!wires.empty() && chance(options_.faults.doubledDelivery)) {
            const std::size_t begin = below(wires.size());
            // Copied first, because a vector must not insert a range of its own elements. With
            // wires 1 2 3 4, a tail from index 2 and place 1, the result is 1 3 4 2 3 4. The place
            // may also be the very end.
            const std::vector<ActionSync::Wire> again(wires.begin() + static_cast<long>(begin),
                                                      wires.end());
            wires.insert(wires.begin() + static_cast<long>(below(wires.size() + 1)), again.begin(),
                         again.end());
        }
        // Comes after the doubling, so the repeated wires are turned round with the rest.
        if (chance(options_.faults.reversedDelivery)) std::reverse(wires.begin(), wires.end());
        std::optional<int> interruptAfter;
        if (chance(options_.faults.interruptedReceive)) {
            interruptAfter = 1 + static_cast<int>(below(60));
        }
        ++report_.deliveries;
        receiveInto(to, std::move(wires), interruptAfter);
        now_ += std::chrono::seconds(1 + below(30));
    }
    for (Machine& machine : machines_) {
        if (machine.cutOffRounds > 0) --machine.cutOffRounds;
    }
    now_ += std::chrono::seconds(30 + below(300));
}

// Delivers once for each ordered pair of Macs, six deliveries for three Macs, with no faults
// added.
void SimWorld::fullExchange() {
    const int count = options_.machines;
    for (int from = 0; from < count; ++from) {
        for (int to = 0; to < count; ++to) {
            if (from != to) deliver(from, to);
        }
    }
}

// Everything an undone receive must leave as it was: the replayable tables plus the log with its
// held actions and bookkeeping.
std::vector<std::string> SimWorld::stateOf(int index) {
    Database& db = machines_.at(static_cast<std::size_t>(index)).app->writer();
    std::vector<std::string> lines = ActionReplay::dump(db);
    // An order of "1" means the first result column, so those tables are sorted by the rendered
    // line itself.
    for (const auto& [table, order] :
         std::vector<std::pair<std::string, std::string>>{{"action", "machine, seq"},
                                                          {"action_inbox", "machine, seq"},
                                                          {"log_confusion", "1"},
                                                          {"log_seen", "machine"},
                                                          {"log_seq", "machine"},
                                                          {"log_refused", "machine"},
                                                          {"log_clock", "machine"},
                                                          {"log_join", "1"}}) {
        std::vector<std::string> rows = rowLines(db, table, order);
        lines.insert(lines.end(), rows.begin(), rows.end());
    }
    return lines;
}

// Gathers every way in which the Macs have not converged; an empty list means that they agree.
// First each Mac is checked by itself for held actions, a missing join and tables that differ from
// its replayed log. Then the logs are held against the union of all logs, and tables and questions
// against those of mac0, which is enough because equal to the same means equal to each other.
std::vector<std::string> SimWorld::disagreements() {
    std::vector<std::string> problems;
    const int count = options_.machines;
    std::vector<std::vector<std::string>> dumps;
    std::vector<std::vector<std::string>> logs;
    std::vector<std::vector<std::string>> confusions;
    std::set<std::string> everyAction;
    for (int i = 0; i < count; ++i) {
        Database& db = machines_[static_cast<std::size_t>(i)].app->writer();
        const std::string name = "mac" + std::to_string(i);
        dumps.push_back(ActionReplay::dump(db));
        logs.push_back(rowLines(db, "action", "machine, seq"));
        confusions.push_back(rowLines(db, "log_confusion", "1"));
        // Whole rendered rows go in, so one action stored differently on two Macs is in the union
        // twice, and each of the two is reported as lacking the other's form.
        everyAction.insert(logs.back().begin(), logs.back().end());
        const std::int64_t waiting = db.scalarInteger("SELECT COUNT(*) FROM action_inbox");
        if (waiting != 0) {
            problems.push_back(name + ": " + std::to_string(waiting) + " action(s) still held");
        }
        if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 0) {
            problems.push_back(name + ": never joined");
        }
        for (const std::string& line : ActionReplay::differences(db, DataServices::dataSteps())) {
            problems.push_back(name + " replay " + line);
        }
    }
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        const std::string name = "mac" + std::to_string(i);
        const std::set<std::string> own(logs[i].begin(), logs[i].end());
        for (const std::string& action : everyAction) {
            if (!own.contains(action)) problems.push_back(name + " lacks " + action);
        }
        // Stands after the check of the log, so mac0 is tested for lacking actions but not
        // compared with itself.
        if (i == 0) continue;
        // Gives every line that only one of the two lists holds, not just the first: x y against y
        // z gives x and z. Both lists must be sorted, hence the sorts before each call.
        auto firstDifference = [](const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
            std::vector<std::string> onlyOne;
            std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                          std::back_inserter(onlyOne));
            return onlyOne;
        };
        std::vector<std::string> a = dumps[0];
        std::vector<std::string> b = dumps[i];
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        for (const std::string& line : firstDifference(a, b)) {
            problems.push_back("mac0/" + name + " tables differ: " + line);
        }
        a = confusions[0];
        b = confusions[i];
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        for (const std::string& line : firstDifference(a, b)) {
            problems.push_back("mac0/" + name + " questions differ: " + line);
        }
    }
    const std::vector<std::string> listings = listingDisagreements();
    problems.insert(problems.end(), listings.begin(), listings.end());
    // Looks for the text put together above, so rewording that line means rewording this one.
    if (std::any_of(problems.begin(), problems.end(), [](const std::string& problem) {
            return problem.find(" questions differ: ") != std::string::npos;
        })) {
        // Where the fault lies: whether the questions each Mac holds are those its whole
        // log gives when rebuilt from nothing (then the receives' re-settling went astray).
        for (std::size_t i = 0; i < confusions.size(); ++i) {
            std::vector<std::string> held = confusions[i];
            std::vector<std::string> rebuilt = rebuiltQuestions(static_cast<int>(i));
            std::sort(held.begin(), held.end());
            std::sort(rebuilt.begin(), rebuilt.end());
            std::vector<std::string> onlyOne;
            std::set_symmetric_difference(held.begin(), held.end(), rebuilt.begin(), rebuilt.end(),
                                          std::back_inserter(onlyOne));
            // Added for each Mac, also where nothing differs, so that the Macs can be compared
            // side by side.
            problems.push_back("mac" + std::to_string(i) + " holds " + std::to_string(held.size()) +
                               " question(s); its log rebuilt gives " +
                               std::to_string(rebuilt.size()) + ", " +
                               std::to_string(onlyOne.size()) + " line(s) differ");
        }
    }
    return problems;
}

// Compares the question pages that the service lists on each syncing Mac. All are asked with the
// same unskewed now_, so a difference cannot come from the time passed in. A listing that throws
// is reported and ends the comparison.
std::vector<std::string> SimWorld::listingDisagreements() {
    std::vector<std::string> problems;
    // A retired Mac no longer hears what the others do.
    std::vector<std::vector<ConflictGroup>> listings;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        try {
            listings.push_back(ConflictService(*machines_[i].app).list(true, now_));
            // Grows together with listings, since a skipped Mac makes the position in either
            // differ from the Mac's index.
            names.push_back("mac" + std::to_string(i));
        } catch (const std::exception& error) {
            problems.push_back("mac" + std::to_string(i) +
                               ": questions do not list: " + error.what());
            return problems;
        }
    }
    // Starts at 1, so with one listing or none the loop does not run and the first element is not
    // touched.
    for (std::size_t i = 1; i < listings.size(); ++i) {
        if (listings[i] == listings[0]) continue;
        std::string line = names[0] + "/" + names[i] + ": the question listings differ (" +
                           std::to_string(listings[0].size()) + " and " +
                           std::to_string(listings[i].size()) + " pages)";
        // Stops at the shorter listing. When 3 pages match the first 3 of 4, no title is added and
        // only the page counts show the difference.
        for (std::size_t g = 0; g < listings[0].size() && g < listings[i].size(); ++g) {
            if (listings[0][g] == listings[i][g]) continue;
            line += ", first at " + listings[0][g].title;
            break;
        }
        problems.push_back(line);
    }
    return problems;
}

// Gives the questions that a Mac's whole log leads to, without changing the Mac. The exception
// carries control out of the write so that it does not commit; its own local type keeps the catch
// from swallowing a real failure of the rebuild.
std::vector<std::string> SimWorld::rebuiltQuestions(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    Database& db = machine.app->writer();
    // Rebuilt in a transaction that is then rolled back: the Mac keeps what it holds.
    struct Undone {};
    std::vector<std::string> rows;
    try {
        machine.app->write([&] {
            ActionSync::rebuildFromLog(db);
            // Read inside the transaction, as the rebuilt rows are gone once it is undone.
            rows = rowLines(db, "log_confusion", "1");
            throw Undone{};
        });
    } catch (const Undone&) {
    }
    return rows;
}

// Plays the whole simulation and returns the report. Problems that receives have already noted
// stay in it even if the Macs agree in the end.
SimReport SimWorld::run() {
    if (options_.transport != SimTransport::direct) return runFolder();
    for (int round = 0; round < options_.rounds; ++round) workRound(round);
    // The faults stop: every Mac hears again, and the clocks run past every skew.
    for (int i = 0; i < options_.machines; ++i) {
        machines_[static_cast<std::size_t>(i)].cutOffRounds = 0;
        setSkew(i, 0);
    }
    // The skew set in workRound is 600 seconds, so 11 minutes take the clock past it with a minute
    // to spare. A larger skew there needs a larger step here.
    now_ += 11min;
    std::vector<std::string> problems;
    for (int closing = 1; closing <= options_.closingRounds; ++closing) {
        fullExchange();
        report_.closingRoundsUsed = closing;
        // Replaces the findings of the round before, so only what still differs after the last
        // exchange is reported.
        problems = disagreements();
        if (problems.empty()) break;
    }
    report_.problems.insert(report_.problems.end(), problems.begin(), problems.end());
    // The totals are read from mac0 alone. They speak for every Mac only when the check above
    // found no differences.
    if (!machines_.empty()) {
        Database& db = machines_[0].app->writer();
        report_.actions = db.scalarInteger("SELECT COUNT(*) FROM action");
        report_.questions = db.scalarInteger("SELECT COUNT(*) FROM log_confusion");
        report_.writers = db.scalarInteger("SELECT COUNT(DISTINCT machine) FROM action");
    }
    return report_;
}

}  // namespace quib::testing
