// Builds the database the list and timer timings run on: years of one busy person's work,
// written through the services so the rows and the action log look as real use leaves them.
//
//   bench_MakeListsDatabase <data folder> [entries]
//   bench_MakeListsDatabase --today <data folder>
//   bench_MakeListsDatabase --app-day <data folder>
//   bench_MakeListsDatabase --agents <data folder> <folder> [linked entries]
//   bench_MakeListsDatabase --freelancer <data folder>
//   bench_MakeListsDatabase --todos <data folder>
//   bench_MakeListsDatabase --capped <data folder>
//   bench_MakeListsDatabase --elsewhere <data folder>
//   bench_MakeListsDatabase --machines <data folder>
//   bench_MakeListsDatabase --received <data folder>
//   bench_MakeListsDatabase --rejoin <data folder>
//   bench_MakeListsDatabase --conflicts <data folder> <second data folder>
//   bench_MakeListsDatabase --migrate <data folder>
//   bench_MakeListsDatabase --folder-path <sync folder> <days>
//   bench_MakeListsDatabase --folder-wires <sync folder> <wires>
//   bench_MakeListsDatabase --folder-receive <sync folder> <wires file> <wires>
//   bench_MakeListsDatabase --on-folder <data folder> <days> <into>
//   bench_MakeListsDatabase --receiving <data folder> <into> <wires>...
//   bench_MakeListsDatabase --older <made data folder> <data folder>
//   bench_MakeListsDatabase --receive-wires <data folder> <wires file> <wires>
//
// With --migrate, a database kept from an earlier build is brought up to this build's
// schema and nothing else changes: read-only runs refuse a database that needs updating.
//
// 50 companies with 10 projects each, and 200,000 finished entries (or as many as given)
// spread evenly over the five years before a fixed day (at 200,000 some thirteen minutes
// apart, each nearly as long). Each entry is started and stopped through the timer service
// on a to-do, then its note and its end are edited and its to-do renamed: about five
// actions an entry. Every ten entries share a to-do, finished after its last entry but
// for one in fifty, left open.
//
// With --today, a database made so (a fresh copy of the kept one, as a rule) gets the
// run's own day: three finished entries earlier today and a timer running since an hour
// ago on an hourly project, at this machine's clock.
//
// With --app-day, a database made so (a fresh copy, as a rule) gets the app's day at this
// machine's clock, alike whatever its past: 40 entries today on ten projects of all six
// billings in both currencies, three of them running (two of this Mac's, one of another
// Mac's), and open to-dos made up to 400, all planned for today.
//
// With --agents, a database made so gets a busy agent at the run's own time: Claude's
// company with two projects, one per repository (github.com/bench/app, linked to Client 1's
// Project 1, with 300 finished entries (or as many as given) 144 minutes apart, the newest
// ending a day before, and their link copies: 300 are a month of a busy agent; and
// github.com/bench/tools), and 20 sessions "bench-1" … "bench-20" recording in the given
// folder, half of them in each repository, each with a running entry started in the last
// hour.
//
// With --freelancer, four years of one freelancer's work before the same fixed day instead:
// 12 clients with 5 projects each of mixed billing, and 25 entries on every working day
// (Monday to Friday, 08:00 to 18:00, about 26,000 in all, some 550 in a full month). Four
// entries in five are on to-dos, each to-do taking a morning's or an afternoon's entries,
// and one in three carries a note.
//
// With --capped, the first capped project gets finished entries up to 2,000 and a timer
// running since an hour ago; its name and its company's are printed, tab-separated. With
// --elsewhere, another Mac, "devbox", gets a log of 500,000 actions and a timer running on
// the second hourly project. With --machines, that Mac and four keys of other Macs besides
// (one machine rejoined once, so two of its keys; one forgotten; one with two running
// timers), each with 2,000 actions and finished entries; the keys are printed.
//
// With --received, another Mac, "laptop", whose actions this one received: a second entry
// on each of the 25 to-dos with the newest time, a minute after this Mac's and ending with
// it, and the archive of a project into which this Mac put 25 running entries at the same
// time, none of it having seen this Mac's work. The 50 questions that raises are stored: the log
// holds two machines, so the questions of every change group are live.
//
// With --conflicts, open questions between two Macs: the data folder (a copy of a made one,
// as a rule) is Mac A, and the second, new, is Mac B, which joins a temporary shared folder
// after A and receives everything through the folder path's passes. Then both change the
// same newest records apart (the ends of 100 entries, the places of 20, the rates of the 10
// projects timed last, 5 deletes on A against edits on B, and on each of the 20 to-dos timed
// last an entry of each Mac's, the two overlapping) and pass until each has the other's
// changes: about 150 open questions on both.
//
// With --folder-path, a shared sync folder as four Macs leave it after the given days,
// written through the folder path's own send: each Mac 50 batch files a day (700 in two
// weeks) of three actions each (one entry's edit, ending its change group) with their
// claims, its chain starting after the 1,000 actions of each that the folder's snapshot
// covers; and that snapshot under its own key, its head and 200 records. With
// --folder-wires, the given number of actions of three other Macs in batch files of 910
// (110 files for 100,000), each a change group of four, with their claims. With
// --folder-receive, the first given number of wires of a --receive-wires file, each Mac's
// in its own chain of batches as its send cuts them, with their claims.
//
// With --on-folder, a Mac on a shared folder after four other Macs' given days, its own log
// folded into the folder's snapshot: <into>/data, a copy of the data folder holding that
// snapshot, and <into>/sync, the snapshot and the four Macs' batches as --folder-path writes
// them, and nothing else, the same whatever the database's size. The copy's log is dated
// back before the snapshot's cut, the four Macs' work lies after the cut and before the
// clock, and the copy has passed over the folder twice: the first pass took in the four
// Macs' work and sent nothing, the second found nothing new. With --receiving, a Mac whose
// whole log a folder's snapshot covers, <into>/data, dated back and passed twice over that
// folder with the snapshot alone, finding nothing; and for each count given,
// <into>/receive-<count>: that folder with the first count of actions of three other Macs
// beside it (made from the copy as --receive-wires makes them, after the cut and before
// the clock), in their own chains of batches with their claims. Each refuses to finish
// unless its passes did just that and the folders hold just those files.
// With --older, the rows of a database made so (the five-year one, as a rule) as a version
// from before the action log left them: a fresh database migrated only as far as
// "v15_agent_made_todo", every row of its tables copied in with plain inserts, and nothing
// else beside it (no key files). Its first writing command switches it to the log.
//
// With --receive-wires, the given number of actions of three other Macs that have seen all
// of this one's log, one encoded wire a line in log order, for this Mac to receive: each Mac
// a data folder of its own, written through the services on a virtual clock that starts a
// day after the newest action here. Each makes its company with two projects and goes on in
// change groups of one to five inserts and edits of entries, to-dos and projects, on its own
// records; one group in a hundred edits the note of one of this Mac's 60 newest entries
// without having seen this Mac's last action on it (the entry's rows are put into that Mac
// as received). Nothing of this Mac's folder changes.
//
// With --rejoin, a Mac another one forgot: the made database (a copy of it, as a rule) folded
// once by the daily fold (about 230,000 baseline actions under a snapshot for 200,000
// entries), then 5,000 actions of three other Macs received as --receive-wires makes them,
// the last one Mac's forget of this one, then 2,000 own actions after the forget.
//
// With --todos, a database made before the tool planned to-dos (a copy of it, as a rule)
// gets them through the services: every ten entries of a project, in the order they
// started, share a to-do planned on the first one's day and finished at the last one's
// end, but for one in fifty, left open.
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "../ToolOpen.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "agents/AgentPresence.hpp"
#include "agents/AgentSessionService.hpp"
#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Agent.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/RepositoryIdentity.hpp"
#include "model/TimeEntry.hpp"
#include "services/AgentService.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/PlanItemService.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "support/Instant.hpp"
#include "support/SplitMix.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/CompactionEntry.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathSync.hpp"
#include "sync/RejoinStatus.hpp"
#include "timers/TimerService.hpp"

namespace {

constexpr int companies = 50;
constexpr int projectsPerCompany = 10;
constexpr int defaultEntries = 200'000;
constexpr int entriesPerTodo = 10;
constexpr int openTodoEvery = 50;  // 2% of the to-dos stay open

const std::vector<quib::BillingType> billing = {
    quib::BillingType::hourly,          quib::BillingType::cappedHourly,
    quib::BillingType::monthlyRetainer, quib::BillingType::fixedFee,
    quib::BillingType::prepaidHours,    quib::BillingType::nonBillable};

}  // namespace

std::shared_ptr<quib::AppDatabase> openData(const std::filesystem::path& folder, bool create) {
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.createIfMissing = create;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    auto app = quib::AppDatabase::onDisk(options);
    // A made-up history is made again if lost: no need to wait for the disk.
    app->writer().execute("PRAGMA synchronous = OFF");
    return app;
}

// The run's own day on a database made before: finished entries earlier today and one
// timer running on an hourly project.
int addToday(const std::filesystem::path& folder) {
    auto app = openData(folder, false);
    const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
    const quib::Calendar calendar = quib::Calendar::utc();
    const quib::Instant dayStart = calendar.startOfDay(now);
    std::vector<quib::Uuid> hourly;
    for (const quib::Row& row : app->writer().query(
             "SELECT id FROM project WHERE billingType = 'hourly' ORDER BY rowid")) {
        hourly.push_back(row.uuid("id"));
    }
    if (hourly.empty()) throw std::runtime_error("the database holds no hourly project");
    const quib::TimerService timers(app);
    // Three entries of a quarter of an hour each, in the hours before the running one.
    const quib::Instant running = std::max(dayStart, now - std::chrono::hours(1));
    for (int i = 0; i < 3; ++i) {
        const quib::Instant begins = dayStart + (running - dayStart) * i / 3;
        const quib::Instant ends = std::min(begins + std::chrono::minutes(15), running);
        if (!(begins < ends)) continue;
        const auto entry = timers.start(hourly[static_cast<std::size_t>(i) % hourly.size()],
                                        std::nullopt, false, begins);
        timers.stop(entry.id, ends, false);
    }
    timers.start(hourly.front(), std::nullopt, false, running);
    std::printf("%s: a timer running since %s\n", folder.c_str(),
                quib::storedInstantText(running).c_str());
    return 0;
}

// A busy agent at this machine's clock, for the hook timings.
int addAgents(const std::filesystem::path& folder, const std::string& directory,
              int linkedEntries) {
    auto app = openData(folder, false);
    const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
    const quib::Agent& claude = quib::Agent::claude();
    const quib::AgentService agents(app);
    agents.ensureCompany(claude, now);
    const quib::RepositoryIdentity appRepository("github.com/bench/app", "app");
    const quib::RepositoryIdentity toolsRepository("github.com/bench/tools", "tools");
    const quib::Project linked = agents.project(claude, appRepository, now);
    agents.project(claude, toolsRepository, now);
    const auto target = app->writer().queryRow(
        "SELECT p.id AS id FROM project p JOIN company c ON c.id = p.companyId "
        "WHERE c.name = 'Client 1' AND p.name = 'Project 1'");
    if (!target) throw std::runtime_error("the database holds no Client 1 · Project 1");
    agents.link(appRepository, target->uuid("id"), now);

    // Finished agent entries, each its own change group as the hooks write them; one every
    // 144 minutes, so that none overlaps another and each gets one link copy.
    quib::Database& db = app->writer();
    const quib::Instant first =
        now - std::chrono::days(1) - std::chrono::minutes(144) * linkedEntries;
    for (int i = 0; i < linkedEntries; ++i) {
        quib::TimeEntry entry;
        entry.id = quib::Uuid::random();
        entry.projectId = linked.id;
        entry.startedAt = first + std::chrono::minutes(i * 144);
        entry.endedAt = entry.startedAt + std::chrono::minutes(40);
        entry.agent = claude.id;
        entry.agentSession = "bench-old-" + std::to_string(i / 10);
        entry.createdAt = entry.updatedAt = *entry.endedAt;
        app->write([&] {
            quib::ActionScope::scope(db, quib::ActionKind::entryStart,
                                     [&] { quib::insertRecord(db, entry); });
        });
    }

    const quib::AgentSessionService sessions(app);
    const quib::AgentPresence presence = quib::AgentPresence::unknown();
    for (int i = 1; i <= 20; ++i) {
        const std::string session = "bench-" + std::to_string(i);
        const quib::RepositoryIdentity& repository = i % 2 ? appRepository : toolsRepository;
        const quib::Instant began = now - std::chrono::minutes(60 - 2 * i);
        sessions.opened(claude, session, repository, directory, std::nullopt, std::nullopt,
                        presence, began);
        sessions.prompted(claude, session, repository, directory, true, std::nullopt, std::nullopt,
                          std::nullopt, presence, began);
    }
    std::printf("%s: 20 agent sessions recording in %s\n", folder.c_str(), directory.c_str());
    return 0;
}

// Four years of a freelancer's working days, as the comment at the top describes.
// A new user's database: one company with one project and nothing tracked yet.
int makeOneCompany(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    auto app = openData(folder, true);
    const quib::Instant now{quib::Milliseconds{1714546800000}};
    const auto company = quib::CompanyService(app).add("Studio", "#336699", "EUR", std::nullopt,
                                                       false, true, now);
    quib::ProjectService(app).add(company.id, "Site", quib::BillingType::hourly, 9'000, 0, 0,
                                  std::nullopt, std::nullopt, now);
    std::printf("%s: one company, one project\n", folder.c_str());
    return 0;
}

int makeFreelancer(const std::filesystem::path& folder) {
    constexpr int clients = 12;
    constexpr int projectsPerClient = 5;
    constexpr int entriesPerDay = 25;
    std::filesystem::create_directories(folder);
    auto app = openData(folder, true);
    const quib::Instant end{quib::Milliseconds{1714546800000}};
    const quib::Calendar calendar = quib::Calendar::utc();
    const quib::Instant start = calendar.startOfDay(end - std::chrono::days(4 * 365));

    const quib::CompanyService companyService(app);
    const quib::ProjectService projectService(app);
    std::vector<quib::Uuid> projectIds;
    std::vector<std::string> colours;
    for (int c = 0; c < clients; ++c) {
        const auto company = companyService.add(
            "Client " + std::to_string(c + 1), quib::Company::nextColorHex(colours),
            c % 4 == 0 ? "EUR" : "USD", std::nullopt, false, true, start);
        colours.push_back(company.colorHex);
        for (int p = 0; p < projectsPerClient; ++p) {
            const auto type = billing[static_cast<std::size_t>(c + p) % billing.size()];
            const auto project =
                projectService.add(company.id, "Project " + std::to_string(p + 1), type, 8'500,
                                   300'000, 30 * 3600, std::nullopt, std::nullopt, start);
            projectIds.push_back(project.id);
        }
    }

    quib::Instant clock = start;
    const quib::TimerService timers = quib::TimerService(app).withClock([&clock] { return clock; });
    const quib::TimeEntryService entryService(app);
    const quib::PlanItemService todoService(app);
    const auto step = std::chrono::minutes(24);
    const auto length = std::chrono::minutes(20);
    int entries = 0;
    int todos = 0;
    for (quib::Instant day = start; day + std::chrono::hours(24) <= end;
         day += std::chrono::hours(24)) {
        const auto weekday = std::chrono::weekday(std::chrono::floor<std::chrono::days>(day));
        if (weekday == std::chrono::Saturday || weekday == std::chrono::Sunday) continue;
        const int dayNumber = static_cast<int>((day - start) / std::chrono::hours(24));
        std::optional<quib::PlanItem> todo;
        for (int i = 0; i < entriesPerDay; ++i) {
            const quib::Instant begins = day + std::chrono::hours(8) + step * i;
            const quib::Instant ends = begins + length;
            // Mornings and afternoons each go to one project, and to one to-do there.
            const bool morning = i < entriesPerDay / 2;
            const auto& project =
                projectIds[static_cast<std::size_t>(dayNumber * 7 + (morning ? 0 : 3)) %
                           projectIds.size()];
            clock = begins;
            if (i == 0 || i == entriesPerDay / 2) {
                ++todos;
                todo = todoService.add("Task " + std::to_string(todos), project,
                                       quib::DayKey(begins, calendar), begins);
            }
            quib::TimeEntry entry;
            if (i % 5 == 4) {
                entry = timers.start(project, std::nullopt, false, begins);
            } else {
                entry = timers.start(*todo, false, begins);
            }
            clock = ends;
            timers.stop(entry.id, ends, false);
            if (i % 3 == 0) {
                quib::EntryEdit edit;
                edit.id = entry.id;
                edit.projectId = entry.projectId;
                edit.planItemId = entry.planItemId;
                edit.startedAt = entry.startedAt;
                edit.endedAt = ends;
                edit.note = "Notes on entry " + std::to_string(entries + 1);
                entryService.update(edit, ends, calendar);
            }
            if (i == entriesPerDay / 2 - 1 || i == entriesPerDay - 1) {
                todoService.setCompleted(todo->id, true, ends, calendar);
            }
            ++entries;
        }
    }
    std::printf("%s: %d companies, %zu projects, %d entries, %d to-dos\n", folder.c_str(), clients,
                projectIds.size(), entries, todos);
    return 0;
}

// To-dos for the entries of a database that has none.
int addTodos(const std::filesystem::path& folder) {
    auto app = openData(folder, false);
    quib::Database& db = app->writer();
    if (db.scalarInteger("SELECT COUNT(*) FROM plan_item") > 0) {
        throw std::runtime_error("the database holds to-dos already");
    }
    const quib::Calendar calendar = quib::Calendar::utc();
    std::vector<quib::TimeEntry> entries = app->read([&] {
        return quib::fetchRecords<quib::TimeEntry>(db, "endedAt IS NOT NULL", {},
                                                   "projectId, startedAt, rowid");
    });
    std::size_t todos = 0;
    for (std::size_t first = 0; first < entries.size();) {
        std::size_t last = first;
        while (last + 1 < entries.size() &&
               last + 1 - first < static_cast<std::size_t>(entriesPerTodo) &&
               entries[last + 1].projectId == entries[first].projectId) {
            ++last;
        }
        const quib::TimeEntry& opening = entries[first];
        const quib::Instant ends = *entries[last].endedAt;
        app->write([&] {
            const quib::PlanItem todo = quib::PlanItemService::addInWrite(
                db, "Task " + std::to_string(todos + 1), opening.projectId,
                quib::DayKey(opening.startedAt, calendar), opening.startedAt);
            for (std::size_t i = first; i <= last; ++i) {
                quib::EntryEdit edit;
                edit.id = entries[i].id;
                edit.projectId = entries[i].projectId;
                edit.planItemId = todo.id;
                edit.startedAt = entries[i].startedAt;
                edit.endedAt = entries[i].endedAt;
                edit.note = entries[i].note;
                quib::TimeEntryService::updateInWrite(db, app->deviceKey(), edit,
                                                      *entries[i].endedAt);
            }
            if (todos % static_cast<std::size_t>(openTodoEvery) != 0) {
                quib::PlanItemService::setCompletedInWrite(db, todo.id, true, ends, calendar);
            }
        });
        ++todos;
        first = last + 1;
    }
    std::printf("%s: %zu to-dos over %zu entries\n", folder.c_str(), todos, entries.size());
    return 0;
}

// A capped project of 2,000 entries with a timer running on it since an hour ago, for the
// timer commands' figures on a project whose cap reads its whole history. Prints the
// project's and its company's names, tab-separated.
int addCapped(const std::filesystem::path& folder) {
    auto app = openData(folder, false);
    quib::Database& db = app->writer();
    const auto target = db.queryRow(
        "SELECT p.id AS id, p.name AS project, c.name AS company FROM project p "
        "JOIN company c ON c.id = p.companyId WHERE p.billingType = 'cappedHourly' "
        "AND p.isArchived = 0 ORDER BY p.rowid LIMIT 1");
    if (!target) throw std::runtime_error("the database holds no capped project");
    const quib::Uuid projectId = target->uuid("id");
    const auto held = db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE projectId = ?",
                                       {quib::columnValue(projectId)});
    const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
    const quib::Instant dayStart = quib::Calendar::utc().startOfDay(now);
    // One finished hour a day, going back from yesterday, with a minute's shift each so that
    // no two start at once.
    app->write([&] {
        quib::ActionScope::quiet(db, quib::QuietReason::replaying, [&] {
            for (std::int64_t i = held; i < 2000; ++i) {
                quib::TimeEntry entry;
                entry.id = quib::Uuid::random();
                entry.projectId = projectId;
                entry.startedAt = dayStart - std::chrono::days(i + 1) + std::chrono::hours(7) +
                                  std::chrono::minutes(i % 60);
                entry.endedAt = entry.startedAt + std::chrono::hours(1);
                entry.createdAt = entry.updatedAt = *entry.endedAt;
                quib::insertRecord(db, entry);
            }
        });
    });
    const quib::TimerService timers(app);
    timers.start(projectId, std::nullopt, false, std::max(dayStart, now - std::chrono::hours(1)));
    std::printf("%s\t%s\n", target->text("project").c_str(), target->text("company").c_str());
    return 0;
}

// `count` actions of another Mac's key, a second apart with the last at `lastWall`, as edits
// of entries that only that Mac holds. Inside the caller's quiet write.
void addOtherActions(quib::Database& db, const std::string& key, std::int64_t count,
                     std::int64_t lastWall) {
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO action (machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
        "SELECT ?, i, ? - (? - i) * 1000, 0, 'entry.edit', 'time_entry', randomblob(16), "
        "'update', '{}' FROM n",
        {count, key, lastWall, count});
}

// Another Mac's device row as its own writes leave it; forgotten and rejoined ones carry
// what the forget or the rejoin recorded.
void addDeviceRow(quib::Database& db, const quib::Uuid& device, const std::string& name,
                  quib::Instant made, std::optional<quib::Instant> forgottenAt = std::nullopt,
                  std::optional<std::int64_t> forgottenSeq = std::nullopt,
                  std::optional<std::string> successor = std::nullopt) {
    const std::string stamp = quib::storedInstantText(made);
    db.execute(
        "INSERT INTO device (id, name, forgottenAt, forgottenSeq, successor, createdAt, "
        "updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {quib::columnValue(device), name, quib::columnValue(forgottenAt),
         quib::columnValue(forgottenSeq), quib::columnValue(successor), stamp, stamp});
}

// An entry of another Mac's on `projectId`, running when `ends` is none.
void addOtherEntry(quib::Database& db, const quib::Uuid& projectId, const std::string& key,
                   quib::Instant starts, std::optional<quib::Instant> ends) {
    quib::TimeEntry entry;
    entry.id = quib::Uuid::random();
    entry.projectId = projectId;
    entry.startedAt = starts;
    entry.endedAt = ends;
    entry.deviceKey = key;
    entry.createdAt = entry.updatedAt = ends.value_or(starts);
    quib::insertRecord(db, entry);
}

// The n-th hourly project (from 0), in the order they were made.
quib::Uuid hourlyProject(quib::Database& db, int n) {
    const auto project = db.queryRow(
        "SELECT id FROM project WHERE billingType = 'hourly' ORDER BY rowid LIMIT 1 OFFSET ?",
        {std::int64_t{n}});
    if (!project) throw std::runtime_error("the database holds too few hourly projects");
    return project->uuid("id");
}

// Another Mac, "devbox", whose log holds 500,000 actions, its last five minutes ago, with a
// timer of its own running since an hour ago on the second hourly project: what a status
// shows of a timer elsewhere, and reads of that Mac's log.
void writeElsewhere(quib::AppDatabase& app, quib::Instant now) {
    quib::Database& db = app.writer();
    const quib::Uuid projectId = hourlyProject(db, 1);
    const quib::Uuid device = quib::Uuid::random();
    const std::string key = device.text();
    constexpr std::int64_t actions = 500000;
    app.write([&] {
        quib::ActionScope::quiet(db, quib::QuietReason::replaying, [&] {
            addDeviceRow(db, device, "devbox", now);
            addOtherActions(db, key, actions,
                            (now - std::chrono::minutes(5)).time_since_epoch().count());
            addOtherEntry(db, projectId, key, now - std::chrono::hours(1), std::nullopt);
        });
    });
}

int addElsewhere(const std::filesystem::path& folder) {
    auto app = openData(folder, false);
    writeElsewhere(*app, quib::toInstant(std::chrono::system_clock::now()));
    std::printf("%s: devbox (500000 actions) runs a timer\n", folder.c_str());
    return 0;
}

// The app's day, alike on every database it is given: 40 entries today on ten projects of
// all six billings in both currencies (Client 1's six, in euros, and Client 2's first four,
// in dollars), three of them running (two of this Mac's and one of another Mac's, "studio",
// with a short log of its own), and open to-dos made up to 400, every one planned for today.
// Two databases made so differ only in their past.
int addAppDay(const std::filesystem::path& folder) {
    auto app = openData(folder, false);
    quib::Database& db = app->writer();
    const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
    const quib::Calendar calendar = quib::Calendar::utc();
    const quib::Instant dayStart = calendar.startOfDay(now);
    const quib::DayKey today(now, calendar);

    std::vector<quib::Uuid> projects;
    for (const auto& [company, count] : {std::pair{"Client 1", 6}, std::pair{"Client 2", 4}}) {
        for (int p = 1; p <= count; ++p) {
            const auto row = db.queryRow(
                "SELECT p.id AS id FROM project p JOIN company c ON c.id = p.companyId "
                "WHERE c.name = ? AND p.name = ?",
                {std::string(company), "Project " + std::to_string(p)});
            if (!row)
                throw std::runtime_error(std::string("the database lacks a project of ") + company);
            projects.push_back(row->uuid("id"));
        }
    }

    // 37 finished entries, round the ten projects, in the hour before the first timer
    // started at most (a day just begun has them closer together, some ahead of the clock).
    constexpr int finished = 37;
    const quib::Instant firstRunning = std::max(dayStart, now - std::chrono::hours(1));
    const auto span = std::max<quib::Milliseconds>(
        std::chrono::duration_cast<quib::Milliseconds>(firstRunning - dayStart),
        std::chrono::minutes(finished));
    const auto step = span / finished;
    const quib::TimerService timers(app);
    for (int i = 0; i < finished; ++i) {
        const quib::Instant begins = dayStart + step * i;
        const quib::Instant ends = begins + step * 4 / 5;
        const std::optional<std::string> note =
            i % 3 == 0 ? std::optional<std::string>("Today's part " + std::to_string(i + 1))
                       : std::nullopt;
        timers.addEntry(projects[static_cast<std::size_t>(i) % projects.size()], std::nullopt,
                        begins, ends, note, std::nullopt, ends);
    }
    // This Mac's two timers: Client 1's hourly project and Client 2's capped one.
    timers.start(projects[0], std::nullopt, false, firstRunning);
    timers.start(projects[7], std::nullopt, false,
                 std::max(dayStart, now - std::chrono::minutes(30)));
    // Another Mac's, on Client 1's prepaid project, with a log of a hundred actions.
    const quib::Uuid device = quib::Uuid::random();
    app->write([&] {
        quib::ActionScope::quiet(db, quib::QuietReason::replaying, [&] {
            addDeviceRow(db, device, "studio", now - std::chrono::days(30));
            addOtherActions(db, device.text(), 100,
                            (now - std::chrono::minutes(5)).time_since_epoch().count());
            addOtherEntry(db, projects[4], device.text(),
                          std::max(dayStart, now - std::chrono::minutes(45)), std::nullopt);
        });
    });

    const quib::PlanItemService todos(app);
    const std::int64_t open =
        db.scalarInteger("SELECT COUNT(*) FROM plan_item WHERE completedAt IS NULL");
    for (std::int64_t i = open; i < 400; ++i) {
        todos.add("Open task " + std::to_string(i + 1),
                  projects[static_cast<std::size_t>(i) % projects.size()], today, now);
    }
    // The ones left open on earlier days come onto today, as the app would move them.
    todos.rollover(today);
    std::printf("%s: the app's day of %s\n", folder.c_str(), today.string().c_str());
    return 0;
}

// --elsewhere's devbox and the device rows of four more keys, each with a log of its own and
// finished entries under it: "Studio Mac", rejoined once (its first key's row names the
// second as its successor); "Old MacBook", forgotten ten days ago, away since forty; and
// "Travel Mac", whose two timers have run since three and two hours ago, its last action
// ninety minutes ago. Prints the four keys, tab-separated: Studio Mac's first and second,
// Old MacBook's, Travel Mac's.
int addMachines(const std::filesystem::path& folder) {
    auto app = openData(folder, false);
    const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
    writeElsewhere(*app, now);
    quib::Database& db = app->writer();
    const quib::Uuid projectId = hourlyProject(db, 2);
    const quib::Uuid firstStudio = quib::Uuid::random();
    const quib::Uuid studio = quib::Uuid::random();
    const quib::Uuid oldBook = quib::Uuid::random();
    const quib::Uuid travel = quib::Uuid::random();
    constexpr std::int64_t actions = 2000;
    const auto wall = [](quib::Instant at) { return at.time_since_epoch().count(); };
    const auto days = [&](int n) { return now - std::chrono::days(n); };
    app->write([&] {
        quib::ActionScope::quiet(db, quib::QuietReason::replaying, [&] {
            addDeviceRow(db, firstStudio, "Studio Mac", days(400), std::nullopt, std::nullopt,
                         studio.text());
            addOtherActions(db, firstStudio.text(), actions, wall(days(60)));
            addOtherEntry(db, projectId, firstStudio.text(), days(61),
                          days(61) + std::chrono::hours(2));
            addDeviceRow(db, studio, "Studio Mac", days(60));
            addOtherActions(db, studio.text(), actions, wall(now - std::chrono::hours(3)));
            addOtherEntry(db, projectId, studio.text(), days(1), days(1) + std::chrono::hours(2));

            addDeviceRow(db, oldBook, "Old MacBook", days(900), days(10), actions);
            addOtherActions(db, oldBook.text(), actions, wall(days(40)));
            addOtherEntry(db, projectId, oldBook.text(), days(41),
                          days(41) + std::chrono::hours(2));

            addDeviceRow(db, travel, "Travel Mac", days(300));
            addOtherActions(db, travel.text(), actions, wall(now - std::chrono::minutes(90)));
            addOtherEntry(db, projectId, travel.text(), days(2), days(2) + std::chrono::hours(2));
            addOtherEntry(db, projectId, travel.text(), now - std::chrono::hours(3), std::nullopt);
            addOtherEntry(db, hourlyProject(db, 3), travel.text(), now - std::chrono::hours(2),
                          std::nullopt);
        });
    });
    std::printf("%s\t%s\t%s\t%s\n", firstStudio.text().c_str(), studio.text().c_str(),
                oldBook.text().c_str(), travel.text().c_str());
    return 0;
}

// The blob literal of a record id in the fields JSON.
std::string idLiteral(const quib::Uuid& id) {
    std::string out = "X'";
    for (char c : id.text()) {
        if (c != '-') out.push_back(c);
    }
    return out + "'";
}

int addReceived(const std::filesystem::path& folder) {
    auto app = openData(folder, false);
    quib::Database& db = app->writer();
    const std::string key = quib::Uuid::random().text();
    std::int64_t seq = 0;
    auto received = [&](std::int64_t wall, const std::string& kind, const std::string& table,
                        const quib::Uuid& target, const std::string& op,
                        const std::map<std::string, std::string>& literals) {
        db.execute(
            "INSERT INTO action (machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?)",
            {key, ++seq, wall, kind, quib::Uuid::random().text(), table, quib::columnValue(target),
             op, quib::encodeFieldsJSON(literals)});
    };
    std::size_t stored = 0;
    app->write([&] {
        quib::ActionScope::quiet(db, quib::QuietReason::replaying, [&] {
            // The newest entry of each of the 25 to-dos timed last, and when it was inserted.
            const auto newest = db.query(
                "SELECT e.id, e.projectId, e.planItemId, e.startedAt, e.endedAt,\n"
                "    (SELECT MIN(atWall) FROM action WHERE tbl = 'time_entry' AND target = e.id\n"
                "     AND op = 'insert') AS insertedAt\n"
                "FROM time_entry e WHERE e.id = (SELECT id FROM time_entry WHERE planItemId = "
                "e.planItemId\n    AND endedAt IS NOT NULL ORDER BY startedAt DESC LIMIT 1)\n"
                "ORDER BY e.startedAt DESC LIMIT 25");
            std::vector<quib::DatabaseValue> overlapProjects;
            for (const quib::Row& row : newest) {
                const std::string start = quib::storedInstantText(
                    *quib::parseStoredInstant(row.text("startedAt")) + std::chrono::minutes(1));
                const std::string end = row.text("endedAt");
                quib::TimeEntry entry;
                entry.id = quib::Uuid::random();
                entry.projectId = row.uuid("projectId");
                entry.planItemId = row.uuid("planItemId");
                entry.startedAt = *quib::parseStoredInstant(start);
                entry.endedAt = *quib::parseStoredInstant(end);
                entry.deviceKey = key;
                entry.createdAt = entry.updatedAt = entry.startedAt;
                quib::insertRecord(db, entry);
                received(row.integer("insertedAt") + 1, "entry.create", "time_entry", entry.id,
                         "insert",
                         {{"endedAt", quib::quoteLiteral(end)},
                          {"id", idLiteral(entry.id)},
                          {"linkCopy", "0"},
                          {"planItemId", idLiteral(*entry.planItemId)},
                          {"projectId", idLiteral(entry.projectId)},
                          {"startedAt", quib::quoteLiteral(start)}});
                overlapProjects.push_back(row.value("projectId"));
            }
            // A project of none of those to-dos, archived by the laptop while this Mac put 25
            // running entries into it. Both stamped now: the archive after all of them in the
            // log, neither side having seen the other.
            std::string others;
            for (std::size_t i = 0; i < overlapProjects.size(); ++i) others += i ? ", ?" : "?";
            const auto project =
                db.query("SELECT projectId FROM time_entry WHERE projectId NOT IN (" + others +
                             ") GROUP BY projectId ORDER BY MAX(startedAt) DESC LIMIT 1",
                         overlapProjects);
            if (project.empty()) throw std::runtime_error("the database holds too few projects");
            const quib::Uuid projectId = project.front().uuid("projectId");
            const auto own = db.queryRow(
                "SELECT machine, MAX(seq) AS seq FROM action WHERE machine = (SELECT machine "
                "FROM action ORDER BY atWall DESC LIMIT 1)");
            const std::string ownKey = own->text("machine");
            std::int64_t ownSeq = own->integer("seq");
            const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
            const std::int64_t wall = now.time_since_epoch().count();
            for (int i = 0; i < 25; ++i) {
                quib::TimeEntry entry;
                entry.id = quib::Uuid::random();
                entry.projectId = projectId;
                entry.startedAt = now - std::chrono::minutes(30 + i);
                entry.deviceKey = ownKey;
                entry.createdAt = entry.updatedAt = entry.startedAt;
                quib::insertRecord(db, entry);
                db.execute(
                    "INSERT INTO action (machine, seq, atWall, atCount, kind, grp, tbl, target, "
                    "op, fields) VALUES (?, ?, ?, 0, 'entry.create', ?, 'time_entry', ?, "
                    "'insert', ?)",
                    {ownKey, ++ownSeq, wall + i, quib::Uuid::random().text(),
                     quib::columnValue(entry.id),
                     quib::encodeFieldsJSON(
                         {{"endedAt", "NULL"},
                          {"id", idLiteral(entry.id)},
                          {"linkCopy", "0"},
                          {"projectId", idLiteral(projectId)},
                          {"startedAt",
                           quib::quoteLiteral(quib::storedInstantText(entry.startedAt))}})});
            }
            db.execute("UPDATE log_seq SET lastSeq = MAX(lastSeq, ?) WHERE machine = ?",
                       {ownSeq, ownKey});
            db.execute("UPDATE log_seen SET seq = MAX(seq, ?) WHERE machine = ?", {ownSeq, ownKey});
            const std::string archivedAt = quib::storedInstantText(now);
            db.execute("UPDATE project SET isArchived = 1, archivedAt = ? WHERE id = ?",
                       {archivedAt, quib::columnValue(projectId)});
            received(wall + 1000, "project.archive", "project", projectId, "update",
                     {{"archivedAt", quib::quoteLiteral(archivedAt)}, {"isArchived", "1"}});
            db.execute(
                "INSERT INTO log_seen (machine, seq) VALUES (?, ?)\n"
                "ON CONFLICT (machine) DO UPDATE SET seq = MAX(seq, excluded.seq)",
                {key, seq});
        });
        quib::ActionLog::clearSettledConfusions(db);
        stored = static_cast<std::size_t>(
            db.scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE kind IN ('archived', "
                             "'overlap')"));
    });
    std::printf("%s: laptop (%lld actions received), %zu questions stored\n", folder.c_str(),
                static_cast<long long>(seq), stored);
    return 0;
}

// ---- shared sync folders ----

const std::vector<std::string> folderMachines = {
    "1A2B3C4D-0000-4000-8000-000000000001", "1A2B3C4D-0000-4000-8000-000000000002",
    "1A2B3C4D-0000-4000-8000-000000000003", "1A2B3C4D-0000-4000-8000-000000000004"};
const std::vector<std::string> otherMachines = {"5E6F7A8B-0000-4000-8000-000000000001",
                                                "5E6F7A8B-0000-4000-8000-000000000002",
                                                "5E6F7A8B-0000-4000-8000-000000000003"};
// 2026-12-01 00:00 UTC: the snapshot's cut; every action of the fixture is later.
constexpr std::int64_t folderCut = 1796083200000;
constexpr std::int64_t coveredPerMachine = 1000;

std::string literal(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

// A fixed-looking record id from two numbers.
quib::Uuid recordId(std::int64_t high, std::int64_t low) {
    char text[40];
    std::snprintf(text, sizeof text, "%08llX-0000-4000-8000-%012llX",
                  static_cast<unsigned long long>(high & 0xFFFFFFFF),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFF));
    return *quib::Uuid::parse(text);
}

// One edit of an entry as the log writes it, seeing the others as of a little before.
quib::ActionSync::Wire entryEdit(const std::string& machine, std::int64_t seq, std::int64_t at,
                                 bool endsGroup, const std::vector<std::string>& everyone,
                                 std::int64_t seenUpTo) {
    quib::ActionSync::SeenMap seen;
    for (const std::string& other : everyone) {
        if (other != machine && seenUpTo > 0) seen[other] = seenUpTo;
    }
    const std::int64_t record = seq / 3;
    return quib::ActionSync::Wire(quib::ActionSync::Wire::Values{
        .machine = machine,
        .seq = seq,
        .atWall = at,
        .atCount = seq,
        .kind = "entry.edit",
        .group = recordId(seq, record).text(),
        .table = "time_entry",
        .target = recordId(record, seq % 7),
        .op = "update",
        .fields = quib::encodeFieldsJSON(
            {{"note", literal("Reviewed the numbers for week " + std::to_string(seq % 52) +
                              " with the team")},
             {"endedAt", std::to_string(at)},
             {"updatedAt", literal("2026-12-0" + std::to_string(1 + seq % 9) + "T10:00:00Z")}}),
        .seen = seen.empty() ? std::nullopt : std::optional<quib::ActionSync::SeenMap>(seen),
        .groupEnd = endsGroup ? std::optional<bool>(true) : std::nullopt});
}

quib::FolderPath openFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    quib::FolderPath path(folder, quib::FolderPath::IO::live(folder), folder.parent_path());
    path.identify(std::nullopt, {});
    return path;
}

// A snapshot head's covers as its text gives them, in key order.
std::string coversJSON(const std::map<std::string, std::int64_t>& covers) {
    std::string text = "{";
    for (const auto& [machine, seq] : covers) {
        text += (text.size() > 1 ? ",\"" : "\"") + machine + "\":" + std::to_string(seq);
    }
    return text + "}";
}

// A snapshot under `maker`'s key cut at `cut` covering `covers`: its head, then the records
// it holds, one change group. Answers its key and its last seq.
std::pair<std::string, std::int64_t> sendSnapshot(
    quib::FolderPath& path, const std::string& maker, std::int64_t cut,
    const std::map<std::string, std::int64_t>& covers) {
    const std::string snapshot = quib::Compaction::snapshotKey(maker, cut);
    std::vector<quib::ActionSync::Wire> held;
    held.emplace_back(quib::ActionSync::Wire::Values{
        .machine = snapshot,
        .seq = 1,
        .atWall = cut,
        .atCount = -1,
        .kind = "snapshot.head",
        .table = "snapshot_head",
        .target = *quib::Uuid::parse(snapshot),
        .op = "insert",
        .fields = quib::encodeFieldsJSON({{"cut", std::to_string(cut)},
                                          {"maker", literal(maker)},
                                          {"covers", literal(coversJSON(covers))},
                                          {"walls", literal("{}")}})});
    constexpr std::int64_t last = 201;
    for (std::int64_t seq = 2; seq <= last; ++seq) {
        quib::ActionSync::Wire wire = entryEdit(snapshot, seq, cut, seq == last, {}, 0);
        wire.kind = "entry.snapshot";
        wire.op = "insert";
        held.push_back(std::move(wire));
    }
    path.send(quib::Batch(snapshot, maker, std::move(held)));
    return {snapshot, last};
}

constexpr int folderBatchesPerDay = 50;
constexpr int folderActionsPerBatch = 3;

// The four Macs' days after the snapshot cut at `cut`: each day 50 batches of one
// three-action change, every ten minutes of work.
void sendFourMacs(quib::FolderPath& path, std::int64_t cut, int days) {
    for (const std::string& machine : folderMachines) {
        std::int64_t seq = coveredPerMachine;
        for (int b = 0; b < days * folderBatchesPerDay; ++b) {
            const std::int64_t at = cut + std::int64_t(b) * 600'000;
            std::vector<quib::ActionSync::Wire> wires;
            for (int a = 0; a < folderActionsPerBatch; ++a) {
                ++seq;
                wires.push_back(entryEdit(machine, seq, at, a + 1 == folderActionsPerBatch,
                                          folderMachines, coveredPerMachine + b * 3));
            }
            path.send(quib::Batch(machine, machine, std::move(wires)));
        }
    }
}

std::map<std::string, std::int64_t> fourMacsCovered() {
    std::map<std::string, std::int64_t> covers;
    for (const std::string& machine : folderMachines) covers[machine] = coveredPerMachine;
    return covers;
}

int makeFolderPath(const std::filesystem::path& folder, int days) {
    quib::FolderPath path = openFolder(folder);
    sendSnapshot(path, folderMachines.front(), folderCut, fourMacsCovered());
    sendFourMacs(path, folderCut, days);
    return 0;
}

int makeFolderWires(const std::filesystem::path& folder, int count) {
    quib::FolderPath path = openFolder(folder);
    constexpr int wiresPerBatch = 910;
    constexpr int wiresPerGroup = 4;
    std::vector<std::int64_t> last(otherMachines.size(), 0);
    int written = 0;
    for (std::size_t file = 0; written < count; ++file) {
        const std::size_t m = file % otherMachines.size();
        const std::string& machine = otherMachines[m];
        std::vector<quib::ActionSync::Wire> wires;
        for (int w = 0; w < wiresPerBatch && written < count; ++w, ++written) {
            const std::int64_t seq = ++last[m];
            const bool ends =
                seq % wiresPerGroup == 0 || w + 1 == wiresPerBatch || written + 1 == count;
            wires.push_back(entryEdit(machine, seq, folderCut + written * 1000, ends, otherMachines,
                                      std::int64_t(file) * 300));
        }
        path.send(quib::Batch(machine, machine, std::move(wires)));
    }
    return 0;
}

int makeFolderReceive(const std::filesystem::path& folder, const std::filesystem::path& file,
                      int count) {
    std::map<std::string, std::vector<quib::ActionSync::Wire>> byMachine;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    int read = 0;
    while (read < count && std::getline(in, line)) {
        quib::ActionSync::Wire wire = quib::ActionSync::Wire::decode(line);
        byMachine[wire.machine].push_back(std::move(wire));
        ++read;
    }
    if (read < count) throw std::runtime_error(file.string() + " holds fewer wires than asked");
    quib::FolderPath path = openFolder(folder);
    std::size_t files = 0;
    for (const auto& [machine, wires] : byMachine) {
        for (const quib::Batch& batch :
             quib::Batch::cut(wires, machine, machine, quib::Batch::maxBytes)) {
            path.send(batch);
            ++files;
        }
    }
    std::printf("%s: %d wires of %zu Macs in %zu batches\n", folder.c_str(), count,
                byMachine.size(), files);
    return 0;
}

// ---- wires other Macs send this one ----

struct SendingMac {
    std::filesystem::path folder;
    std::shared_ptr<quib::AppDatabase> app;
    std::vector<quib::Uuid> projects;
    std::vector<std::pair<quib::Uuid, quib::Uuid>> todos;  // to-do, its project
    std::vector<quib::TimeEntry> entries;
};

int makeReceiveWires(const std::filesystem::path& folder, const std::filesystem::path& file,
                     int count, bool forgetThisMac = false, std::optional<int> sending = {}) {
    std::string thisKey;
    std::int64_t thisSeq = 0;
    std::int64_t newestWall = 0;
    std::vector<quib::Uuid> shared;
    {
        auto mine = openData(folder, false);
        quib::Database& db = mine->writer();
        thisKey = mine->deviceKey().value_or("");
        const quib::ActionSync::Position position = quib::ActionSync::position(db);
        for (const auto& [machine, seq] : position) thisSeq = std::max(thisSeq, seq);
        if (const auto found = position.find(thisKey); found != position.end()) {
            thisSeq = found->second;
        }
        newestWall = db.scalarInteger("SELECT COALESCE(MAX(atWall), 0) FROM action");
        for (const quib::Row& row :
             db.query("SELECT id FROM time_entry WHERE endedAt IS NOT NULL AND linkCopy = 0 "
                      "ORDER BY startedAt DESC LIMIT 60")) {
            shared.push_back(row.uuid("id"));
        }
    }
    if (thisKey.empty() || shared.empty()) {
        throw std::runtime_error("the database holds no key or no finished entry");
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quib-receive-wires-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    const std::filesystem::path scratch = pattern;

    std::uint64_t draws = 0x5EED0F3A11ULL;
    auto below = [&](std::uint64_t bound) { return quib::nextSplitMix(draws) % bound; };
    quib::Instant clock{quib::Milliseconds{newestWall}};
    // Three Macs a day after this one's newest action; a number of Macs given, right after
    // it, a second apart, so that a log made minutes ago receives them at once rather than
    // holding them until their time.
    clock += sending ? std::chrono::seconds(1) : std::chrono::hours(24);
    const quib::TestClock virtualTime([&clock] { return clock; });
    const quib::Calendar calendar = quib::Calendar::utc();

    std::vector<SendingMac> macs(static_cast<std::size_t>(sending.value_or(3)));
    for (std::size_t m = 0; m < macs.size(); ++m) {
        SendingMac& mac = macs[m];
        mac.folder = scratch / ("mac" + std::to_string(m + 1));
        std::filesystem::create_directories(mac.folder);
        mac.app = openData(mac.folder, true);
        quib::Database& db = mac.app->writer();
        // This Mac's shared entries with their parents, as received rows.
        db.execute("ATTACH DATABASE ? AS mine", {(folder / "quib.sqlite").string()});
        mac.app->write([&] {
            quib::ActionScope::quiet(db, quib::QuietReason::replaying, [&] {
                std::string marks;
                std::vector<quib::DatabaseValue> ids;
                for (const quib::Uuid& id : shared) {
                    marks += marks.empty() ? "?" : ", ?";
                    ids.push_back(quib::columnValue(id));
                }
                const std::string entries =
                    "SELECT * FROM mine.time_entry WHERE id IN (" + marks + ")";
                db.execute(
                    "INSERT OR IGNORE INTO company SELECT * FROM mine.company WHERE id IN "
                    "(SELECT c.id FROM mine.company c JOIN mine.project p ON p.companyId = "
                    "c.id JOIN (" +
                        entries + ") e ON e.projectId = p.id)",
                    ids);
                db.execute(
                    "INSERT OR IGNORE INTO project SELECT * FROM mine.project WHERE id IN "
                    "(SELECT projectId FROM (" +
                        entries + "))",
                    ids);
                db.execute(
                    "INSERT OR IGNORE INTO plan_item SELECT * FROM mine.plan_item WHERE id "
                    "IN (SELECT planItemId FROM (" +
                        entries + "))",
                    ids);
                db.execute("INSERT OR IGNORE INTO time_entry " + entries, ids);
                db.execute("INSERT INTO log_seen(machine, seq) VALUES (?, ?)", {thisKey, thisSeq});
                db.execute("INSERT OR IGNORE INTO log_join(id, joinedAt) VALUES (1, ?)",
                           {quib::storedInstantText(clock)});
            });
        });
        db.execute("DETACH DATABASE mine");
        const quib::Instant now = clock;
        const auto company = quib::CompanyService(mac.app).add(
            "Elsewhere " + std::to_string(m + 1), "#336699", "EUR", std::nullopt, false, true, now);
        for (int p = 0; p < 2; ++p) {
            mac.projects.push_back(quib::ProjectService(mac.app)
                                       .add(company.id, "Work " + std::to_string(p + 1),
                                            quib::BillingType::hourly, 9'000, 0, 0, std::nullopt,
                                            std::nullopt, now)
                                       .id);
        }
    }

    // The last action of each shared entry in this Mac's log: a concurrent edit has seen
    // only the actions before it.
    std::map<quib::Uuid, std::int64_t> lastOnEntry;
    {
        auto mine = openData(folder, false);
        for (const quib::Uuid& id : shared) {
            lastOnEntry[id] = mine->writer().scalarInteger(
                "SELECT COALESCE(MAX(seq), 1) FROM action WHERE machine = ? AND target = ?",
                {thisKey, quib::columnValue(id)});
        }
    }

    std::int64_t written = 0;
    for (std::size_t turn = 0; written < count; ++turn) {
        SendingMac& mac = macs[turn % macs.size()];
        quib::Database& db = mac.app->writer();
        const std::optional<std::string> key = mac.app->deviceKey();
        clock += std::chrono::seconds(sending ? 1 : 1 + below(60));
        const quib::Instant now = clock;
        const int size = 1 + static_cast<int>(below(5));
        const std::int64_t before = db.scalarInteger("SELECT COUNT(*) FROM action");
        if (below(100) == 0) {
            const quib::Uuid id = shared[below(shared.size())];
            db.execute("UPDATE log_seen SET seq = ? WHERE machine = ?",
                       {lastOnEntry[id] - 1, thisKey});
            const auto entry = quib::fetchRecord<quib::TimeEntry>(db, quib::columnValue(id));
            quib::EntryEdit edit;
            edit.id = id;
            edit.projectId = entry->projectId;
            edit.planItemId = entry->planItemId;
            edit.startedAt = entry->startedAt;
            edit.endedAt = entry->endedAt;
            edit.note = "Seen elsewhere " + std::to_string(turn);
            try {
                mac.app->write([&] { quib::TimeEntryService::updateInWrite(db, key, edit, now); });
            } catch (const quib::TimeEntryService::TimeEntryError&) {
                // An entry of an archived project or a finished to-do stays as it is.
            }
            db.execute("UPDATE log_seen SET seq = ? WHERE machine = ?", {thisSeq, thisKey});
        } else if (below(20) == 0) {
            // A project's rate, a group of its own.
            auto project = quib::fetchRecord<quib::Project>(
                db, quib::columnValue(mac.projects[below(mac.projects.size())]));
            const quib::Project loaded = *project;
            project->rateMinor = 8'000 + static_cast<std::int64_t>(below(4'000));
            quib::ProjectService(mac.app).update(*project, loaded, now, calendar);
        } else {
            mac.app->write([&] {
                quib::ActionScope::scope(db, quib::ActionKind::entryAdd, [&] {
                    for (int step = 0; step < size; ++step) {
                        const std::uint64_t what = below(10);
                        const quib::Uuid& project = mac.projects[below(mac.projects.size())];
                        if (what < 2 || mac.todos.empty()) {
                            const quib::PlanItem todo = quib::PlanItemService::addInWrite(
                                db, "Task " + std::to_string(turn), project,
                                quib::DayKey(now, calendar), now);
                            mac.todos.emplace_back(todo.id, project);
                        } else if (what < 3) {
                            auto& todo = mac.todos[below(mac.todos.size())];
                            quib::PlanItemService::moveInWrite(db, todo.first, project, now);
                            todo.second = project;
                        } else if (what < 6 || mac.entries.empty()) {
                            const auto& todo = mac.todos[below(mac.todos.size())];
                            const quib::Instant start = now - std::chrono::minutes(20 + below(600));
                            mac.entries.push_back(quib::TimeEntryService::addInWrite(
                                db, key, todo.second, todo.first, start,
                                start + std::chrono::minutes(5 + below(15)),
                                "Worked " + std::to_string(turn), std::nullopt, now));
                        } else {
                            quib::TimeEntry& entry = mac.entries[below(mac.entries.size())];
                            quib::EntryEdit edit;
                            edit.id = entry.id;
                            edit.projectId = entry.projectId;
                            edit.planItemId = entry.planItemId;
                            edit.startedAt = entry.startedAt;
                            edit.endedAt = entry.endedAt;
                            edit.note = "Edited " + std::to_string(turn);
                            quib::TimeEntryService::updateInWrite(db, key, edit, now);
                            entry.note = edit.note;
                        }
                    }
                });
            });
        }
        written += db.scalarInteger("SELECT COUNT(*) FROM action") - before;
    }
    if (forgetThisMac) {
        // The first Mac forgets this one after its last group: the forget is its last wire.
        clock += std::chrono::seconds(30);
        quib::MachineService(*macs[0].app).forget(thisKey, clock);
    }

    std::vector<quib::ActionSync::Wire> wires;
    for (SendingMac& mac : macs) {
        std::vector<quib::ActionSync::Wire> own =
            quib::ActionSync::outgoing(mac.app->writer(), {}, std::nullopt);
        wires.insert(wires.end(), std::make_move_iterator(own.begin()),
                     std::make_move_iterator(own.end()));
        mac.app.reset();
    }
    std::stable_sort(wires.begin(), wires.end(), [](const auto& a, const auto& b) {
        return std::tie(a.atWall, a.atCount, a.machine, a.seq) <
               std::tie(b.atWall, b.atCount, b.machine, b.seq);
    });
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (const quib::ActionSync::Wire& wire : wires) out << wire.encoded() << '\n';
        if (!out) throw std::runtime_error("the wires file could not be written");
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    std::printf("%s: %zu wires of three Macs, after seq %lld of this one\n", file.c_str(),
                wires.size(), static_cast<long long>(thisSeq));
    return 0;
}

// ---- a Mac on a shared folder, for whole passes ----

constexpr std::int64_t oneDayMs = 86'400'000;
constexpr std::int64_t oneHourMs = 3'600'000;

std::int64_t utcMidnightOf(std::int64_t ms) {
    return ms - ms % oneDayMs;
}

// A copy of a folder whose files and folders keep their modification times, as the Macs
// sharing a folder keep them.
void copyKeepingTimes(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::copy(from, to, fs::copy_options::recursive);
    std::vector<fs::path> folders{fs::path()};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path relative = fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            folders.push_back(relative);
        } else {
            fs::last_write_time(to / relative, fs::last_write_time(entry.path()));
        }
    }
    // The deepest first: a folder's time is set once nothing more changes inside it.
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& relative : folders) {
        fs::last_write_time(to / relative, fs::last_write_time(from / relative));
    }
}

// This Mac's key and its last seq, from a log that holds no other Mac's actions.
std::pair<std::string, std::int64_t> ownLogOnly(quib::AppDatabase& app) {
    quib::Database& db = app.writer();
    const std::string key = app.deviceKey().value_or("");
    const std::int64_t others =
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE machine <> ?", {key});
    const std::int64_t last =
        db.scalarInteger("SELECT COALESCE(MAX(seq), 0) FROM action WHERE machine = ?", {key});
    if (key.empty() || others != 0 || last == 0) {
        throw std::runtime_error("the database must hold a log of its own Mac's actions alone");
    }
    return {key, last};
}

// The log dated back as a whole, so that its newest action stands at `newest`: the made
// database's actions carry the time it was made, and a Mac's history lies before the
// snapshot that folded it and before the work other Macs did after seeing it. Each action
// keeps its place in the log.
void dateLogBack(quib::AppDatabase& app, std::int64_t newest) {
    quib::Database& db = app.writer();
    const std::int64_t shift =
        db.scalarInteger("SELECT COALESCE(MAX(atWall), 0) FROM action") - newest;
    if (shift <= 0) return;
    app.write([&] {
        db.execute("UPDATE action SET atWall = atWall - ?", {shift});
        db.execute("UPDATE log_clock SET atWall = atWall - ?", {shift});
        db.execute("UPDATE log_seq SET lastWall = lastWall - ? WHERE lastWall IS NOT NULL",
                   {shift});
    });
}

// The database holds the folder's snapshot as a Mac that took it in holds it: joined, the
// snapshot's head adopted, and every Mac it covers received as far as it covers them.
void holdSnapshot(quib::AppDatabase& app, const std::string& snapshot, std::int64_t snapshotLast,
                  const std::string& maker, std::int64_t cut,
                  const std::map<std::string, std::int64_t>& covers) {
    quib::Database& db = app.writer();
    const quib::Instant cutInstant{quib::Milliseconds{cut}};
    app.write([&] {
        db.execute("INSERT OR IGNORE INTO log_join(id, joinedAt) VALUES (1, ?)",
                   {quib::storedInstantText(cutInstant)});
        auto received = [&](const std::string& machine, std::int64_t seq) {
            db.execute(
                "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?) "
                "ON CONFLICT(machine) DO UPDATE SET lastSeq = MAX(lastSeq, excluded.lastSeq)",
                {machine, seq, cut});
        };
        for (const auto& [machine, seq] : covers) received(machine, seq);
        received(snapshot, snapshotLast);
        quib::ActionScope::quiet(db, quib::QuietReason::replaying, [&] {
            db.execute(
                "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, updatedAt) "
                "VALUES (?, ?, ?, ?, '{}', ?, ?)",
                {quib::columnValue(*quib::Uuid::parse(snapshot)), cut, maker, coversJSON(covers),
                 quib::columnValue(cutInstant), quib::columnValue(cutInstant)});
        });
    });
}

// What a pass did, for a maker's refusal.
std::string passFigures(const quib::PathSync::Outcome& outcome) {
    return "received " + std::to_string(outcome.received) + ", waiting " +
           std::to_string(outcome.waiting) + ", sent " + std::to_string(outcome.sent) +
           (outcome.behind ? ", behind" : "");
}

bool foundNothing(const quib::PathSync::Outcome& outcome) {
    return outcome.received == 0 && outcome.waiting == 0 && outcome.sent == 0 &&
           outcome.setAside == 0 && !outcome.behind && !outcome.joined;
}

// Per key folder of a shared folder, its batch files and claims; refuses any other file.
std::map<std::string, std::pair<int, int>> keyFolderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::pair<int, int>> files;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory()) {
            if (name == "quib-path.json") continue;
            throw std::runtime_error(entry.path().string() + " should not be in the folder");
        }
        std::pair<int, int>& counts = files[name];
        for (const std::filesystem::directory_entry& file :
             std::filesystem::directory_iterator(entry.path())) {
            const std::string fileName = file.path().filename().string();
            if (fileName.ends_with(".quibbatch")) {
                ++counts.first;
            } else if (fileName.ends_with(".claim")) {
                ++counts.second;
            } else {
                throw std::runtime_error(file.path().string() + " should not be in the folder");
            }
        }
    }
    return files;
}

// Refuses a folder whose key folders are not `expected` (batches and claims of each), with
// this Mac's own key folder, if any, empty.
void requireFolderHolds(const std::filesystem::path& folder, const std::string& own,
                        const std::map<std::string, std::pair<int, int>>& expected) {
    std::map<std::string, std::pair<int, int>> found = keyFolderFiles(folder);
    if (const auto mine = found.find(own); mine != found.end()) {
        if (mine->second != std::pair(0, 0)) {
            throw std::runtime_error("this Mac placed files on " + folder.string() +
                                     ": its own log should be covered by the snapshot");
        }
        found.erase(mine);
    }
    if (found != expected) {
        std::string said = folder.string() + " does not hold what it should:";
        for (const auto& [key, counts] : found) {
            said += " " + key + " " + std::to_string(counts.first) + " batches " +
                    std::to_string(counts.second) + " claims;";
        }
        throw std::runtime_error(said);
    }
}

// A copy of the data folder (the list timings' database, as a rule) as a Mac that shares a
// folder with four other Macs after `days` of their work: its own five years (or whatever
// the database holds) folded into the folder's snapshot long ago and its batches pruned, so
// the folder holds the snapshot and the four Macs' batches and claims alone, the same
// whatever the size of this Mac's database. The log is dated back before the snapshot's cut,
// the four Macs' work comes after it, all of it in the past. The database holds the
// snapshot and has passed twice: the first pass received the four Macs' work and sent
// nothing, the second found nothing new and wrote what it learnt of the folder.
int makeOnFolder(const std::filesystem::path& source, int days, const std::filesystem::path& into) {
    namespace fs = std::filesystem;
    if (!fs::exists(source / quib::AppDatabase::fileName)) {
        throw std::runtime_error(source.string() + " holds no database");
    }
    if (fs::exists(into)) throw std::runtime_error(into.string() + " is there already");
    const fs::path partial = into.string() + ".partial";
    fs::remove_all(partial);
    fs::create_directories(partial);
    fs::copy(source, partial / "data", fs::copy_options::recursive);
    const fs::path sync = partial / "sync";

    const quib::Instant now = quib::systemNow();
    const std::int64_t nowMs = now.time_since_epoch().count();
    // The four Macs' days end some two days before now.
    const std::int64_t cut = utcMidnightOf(nowMs) - std::int64_t(days + 2) * oneDayMs;
    const std::string& maker = folderMachines.front();
    std::string key;
    std::int64_t last = 0;
    {
        auto app = quib::bench::openAsTheToolDoes(partial / "data");
        std::tie(key, last) = ownLogOnly(*app);
        dateLogBack(*app, cut - oneHourMs);
        std::map<std::string, std::int64_t> covers = fourMacsCovered();
        covers[key] = last;
        std::pair<std::string, std::int64_t> snapshot;
        {
            quib::FolderPath path = openFolder(sync);
            snapshot = sendSnapshot(path, maker, cut, covers);
            sendFourMacs(path, cut, days);
        }
        // Its pruned batches leave this Mac's key folder empty.
        fs::create_directory(sync / key);
        holdSnapshot(*app, snapshot.first, snapshot.second, maker, cut, covers);

        quib::FolderPath path(sync, quib::FolderPath::IO::live(sync), partial);
        const quib::PathSync::Outcome first = quib::PathSync::run(*app, path, now, false);
        const quib::PathSync::Outcome second =
            quib::PathSync::run(*app, path, now + std::chrono::seconds(60), false);
        const std::int64_t work = std::int64_t(folderMachines.size()) * days * folderBatchesPerDay *
                                  folderActionsPerBatch;
        if (first.received != work || first.waiting != 0 || first.sent != 0 || first.behind ||
            !foundNothing(second)) {
            throw std::runtime_error(
                "the passes did not take in the four Macs' work alone (first " +
                passFigures(first) + "; second " + passFigures(second) + ")");
        }
        if (app->writer().scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {key}) !=
            last) {
            throw std::runtime_error("the passes wrote actions of this Mac's");
        }
    }
    std::map<std::string, std::pair<int, int>> expected;
    expected[quib::Compaction::snapshotKey(maker, cut)] = {1, 1};
    for (const std::string& machine : folderMachines) {
        expected[machine] = {days * folderBatchesPerDay, days * folderBatchesPerDay};
    }
    requireFolderHolds(sync, key, expected);
    fs::rename(partial, into);
    std::printf(
        "%s: this Mac's %lld actions under the snapshot, four Macs' %d days after it "
        "(%d batches)\n",
        into.c_str(), static_cast<long long>(last), days,
        static_cast<int>(folderMachines.size()) * days * folderBatchesPerDay);
    return 0;
}

// The first `count` of `wires` written to the folder, each Mac's in its own chain of
// batches as its send cuts them; answers the batches written.
std::size_t sendWires(quib::FolderPath& path, const std::vector<quib::ActionSync::Wire>& wires,
                      std::size_t count) {
    std::map<std::string, std::vector<quib::ActionSync::Wire>> byMachine;
    for (std::size_t i = 0; i < count && i < wires.size(); ++i) {
        byMachine[wires[i].machine].push_back(wires[i]);
    }
    std::size_t files = 0;
    for (const auto& [machine, own] : byMachine) {
        for (const quib::Batch& batch :
             quib::Batch::cut(own, machine, machine, quib::Batch::maxBytes)) {
            path.send(batch);
            ++files;
        }
    }
    return files;
}

// A copy of the data folder (the list timings' five-year database, as a rule) as a Mac
// whose whole log the folder's snapshot covers, and beside it, for each count, that folder
// with the first `count` actions of three other Macs that had seen all of this Mac's log
// (as --receive-wires makes them, made from the copy) in batches with their claims:
// receive-<count>. The log is dated back some forty days, the snapshot cuts after it and
// the three Macs' work comes after that, all of it in the past. The database holds the
// snapshot and has passed twice over the folder with the snapshot alone, finding nothing:
// its next pass over a receive-<count> folder receives the count and sends nothing.
int makeReceiving(const std::filesystem::path& source, const std::filesystem::path& into,
                  std::vector<int> counts) {
    namespace fs = std::filesystem;
    if (!fs::exists(source / quib::AppDatabase::fileName)) {
        throw std::runtime_error(source.string() + " holds no database");
    }
    if (fs::exists(into)) throw std::runtime_error(into.string() + " is there already");
    std::sort(counts.begin(), counts.end());
    const fs::path partial = into.string() + ".partial";
    fs::remove_all(partial);
    fs::create_directories(partial);
    fs::copy(source, partial / "data", fs::copy_options::recursive);
    const fs::path base = partial / "snapshot-only";

    const quib::Instant now = quib::systemNow();
    const std::int64_t nowMs = now.time_since_epoch().count();
    const std::int64_t cut = utcMidnightOf(nowMs) - 40 * oneDayMs;
    const std::string& maker = otherMachines.front();
    std::string key;
    {
        auto app = quib::bench::openAsTheToolDoes(partial / "data");
        std::int64_t last = 0;
        std::tie(key, last) = ownLogOnly(*app);
        dateLogBack(*app, cut - oneHourMs);
        const std::map<std::string, std::int64_t> covers{{key, last}};
        std::pair<std::string, std::int64_t> snapshot;
        {
            quib::FolderPath path = openFolder(base);
            snapshot = sendSnapshot(path, maker, cut, covers);
        }
        fs::create_directory(base / key);
        holdSnapshot(*app, snapshot.first, snapshot.second, maker, cut, covers);
        quib::FolderPath path(base, quib::FolderPath::IO::live(base), partial);
        const quib::PathSync::Outcome first = quib::PathSync::run(*app, path, now, false);
        const quib::PathSync::Outcome second =
            quib::PathSync::run(*app, path, now + std::chrono::seconds(60), false);
        if (!foundNothing(first) || !foundNothing(second)) {
            throw std::runtime_error("the passes over the snapshot alone found something (first " +
                                     passFigures(first) + "; second " + passFigures(second) + ")");
        }
    }
    const fs::path file = partial / "wires.txt";
    makeReceiveWires(partial / "data", file, counts.back());
    std::vector<quib::ActionSync::Wire> wires;
    {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) wires.push_back(quib::ActionSync::Wire::decode(line));
    }
    if (wires.size() < static_cast<std::size_t>(counts.back())) {
        throw std::runtime_error("fewer wires were made than asked");
    }
    std::int64_t newest = 0;
    for (const quib::ActionSync::Wire& wire : wires) {
        if (wire.atWall <= cut || wire.machine == key) {
            throw std::runtime_error("a wire is not another Mac's work after the snapshot");
        }
        newest = std::max(newest, wire.atWall);
    }
    // Nothing waits for its time on a clock of today.
    if (newest > nowMs - oneHourMs) {
        throw std::runtime_error("the wires reach past the clock: make fewer");
    }
    for (const int count : counts) {
        const fs::path folder = partial / ("receive-" + std::to_string(count));
        copyKeepingTimes(base, folder);
        std::size_t files = 0;
        {
            quib::FolderPath path = openFolder(folder);
            files = sendWires(path, wires, static_cast<std::size_t>(count));
        }
        // Read back as a pass reads it: the three Macs' chains hold the count, every batch
        // with its claim, beside the snapshot alone.
        std::map<std::string, std::pair<int, int>> expected;
        expected[quib::Compaction::snapshotKey(maker, cut)] = {1, 1};
        std::int64_t held = 0;
        {
            quib::FolderPath path(folder, quib::FolderPath::IO::live(folder), partial);
            const quib::Fetched fetched = path.fetch({});
            for (const quib::FetchedBatch& batch : fetched.batches) {
                if (batch.key == quib::Compaction::snapshotKey(maker, cut)) continue;
                held += static_cast<std::int64_t>(batch.batch.wires.size());
                std::pair<int, int>& listed = expected[batch.key];
                ++listed.first;
                ++listed.second;
            }
            if (!fetched.skipped.empty()) {
                throw std::runtime_error(folder.string() + " holds files a pass skips");
            }
        }
        if (held != count || expected.size() != 4) {
            throw std::runtime_error(folder.string() + " holds " + std::to_string(held) +
                                     " actions of " + std::to_string(expected.size() - 1) +
                                     " Macs where it should hold " + std::to_string(count) +
                                     " of three");
        }
        requireFolderHolds(folder, key, expected);
        std::size_t perMachine = expected.size() - 1;
        std::printf("%s: %d wires of %zu Macs in %zu batches beside the snapshot\n",
                    (into / folder.filename()).c_str(), count, perMachine, files);
    }
    fs::rename(partial, into);
    return 0;
}

// ---- a Mac another one forgot ----

// `count` finished entries of a quarter of an hour each on the first project, each one
// action, stamped from `at` on by this Mac's clock (the connection's skew puts them there).
void addOwnEntries(const std::shared_ptr<quib::AppDatabase>& app, std::int64_t at, int count) {
    quib::Database& db = app->writer();
    quib::MachineIdentity::setClockSkew(
        db, static_cast<double>(at - quib::systemNow().time_since_epoch().count()) / 1000);
    const quib::Uuid project =
        db.query("SELECT id FROM project ORDER BY rowid LIMIT 1").at(0).uuid("id");
    const quib::TimeEntryService entries(app);
    const quib::Instant stamp{quib::Milliseconds{at}};
    for (int i = 0; i < count; ++i) {
        const quib::Instant start = stamp - std::chrono::minutes(20) * (count - i);
        entries.add(project, std::nullopt, start, start + std::chrono::minutes(15),
                    "After the forget " + std::to_string(i), std::nullopt, stamp);
    }
    quib::MachineIdentity::setClockSkew(db, 0);
}

// The made database folded once (the day after its newest action, as the daily fold does),
// then 5,000 actions of three other Macs received, the last of them one Mac's forget of this
// one, then 2,000 own actions after the forget: a Mac that must rejoin.
int makeRejoin(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder / quib::AppDatabase::fileName)) {
        throw std::runtime_error(folder.string() + " holds no database");
    }
    constexpr std::int64_t dayMs = 86'400'000;
    constexpr std::int64_t hourMs = 3'600'000;
    std::string thisKey;
    {
        auto app = openData(folder, false);
        thisKey = app->deviceKey().value_or("");
        const std::int64_t newest =
            app->writer().scalarInteger("SELECT COALESCE(MAX(atWall), 0) FROM action");
        const std::int64_t cut = newest - newest % dayMs + dayMs;
        // The day's first write comes before its fold.
        addOwnEntries(app, cut + hourMs / 2, 1);
        const auto folded = quib::Compaction::compactIfDue(
            *app, quib::Instant{quib::Milliseconds{cut + hourMs}}, false);
        if (!folded || !folded->compacted()) throw std::runtime_error("the database did not fold");
        std::printf(
            "%s: folded %lld actions, %lld left in the log\n", folder.c_str(),
            static_cast<long long>(folded->folded),
            static_cast<long long>(app->writer().scalarInteger("SELECT COUNT(*) FROM action")));
    }

    std::string pattern = (std::filesystem::temp_directory_path() / "quib-rejoin-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    const std::filesystem::path scratch = pattern;
    const std::filesystem::path file = scratch / "wires";
    constexpr int received = 5'000;
    makeReceiveWires(folder, file, received, true);
    std::vector<quib::ActionSync::Wire> wires;
    {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) wires.push_back(quib::ActionSync::Wire::decode(line));
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (wires.empty()) throw std::runtime_error("no wires to receive");
    std::int64_t last = 0;
    for (const quib::ActionSync::Wire& wire : wires) last = std::max(last, wire.atWall);

    auto app = openData(folder, false);
    quib::Database& db = app->writer();
    // Only a joined database receives.
    db.execute("INSERT OR IGNORE INTO log_join(id, joinedAt) VALUES (1, ?)",
               {quib::storedInstantText(quib::Instant{quib::Milliseconds{last}})});
    const quib::Instant after{quib::Milliseconds{last + 1000}};
    const quib::ActionSync::Receipt receipt = app->write(
        [&] { return quib::ActionSync::receive(db, wires, after, nullptr, true, nullptr); });
    const std::int64_t before =
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?", {thisKey});
    constexpr int own = 2'000;
    addOwnEntries(app, last + hourMs, own);
    const std::int64_t added =
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?", {thisKey}) - before;
    const auto reason = quib::Rejoin::status(db, thisKey, quib::systemNow(), nullptr);
    std::printf("%s: received %zu of %zu wires, %lld own actions after the forget, %s\n",
                folder.c_str(), receipt.applied.size(), wires.size(), static_cast<long long>(added),
                reason == quib::Rejoin::Reason::forgotten ? "forgotten" : "NOT forgotten");
    if (reason != quib::Rejoin::Reason::forgotten || added != own) {
        throw std::runtime_error("the database does not need to rejoin as a forgotten Mac");
    }
    return 0;
}

// ---- questions between two Macs ----

// The folder path and the pass clock one Mac of the questions' fixture syncs with.
struct PassingMac {
    std::shared_ptr<quib::AppDatabase> app;
    std::unique_ptr<quib::FolderPath> path;

    quib::PathSync::Outcome pass(quib::Instant now) {
        return quib::PathSync::run(*app, *path, now, false);
    }

    // One change group of `kind` stamped at `at`, inside the caller's write.
    void group(quib::ActionKind kind, quib::Instant at, const std::string& sql,
               const std::vector<quib::DatabaseValue>& values) {
        quib::ScopeSettings settings;
        settings.clock = [at] { return at; };
        quib::ActionScope::scope(
            app->writer(), kind, [&] { app->writer().execute(sql, values); }, settings);
    }

    std::int64_t openQuestions() {
        return app->read([&] {
            return app->writer().scalarInteger(
                "SELECT COUNT(*) FROM log_confusion WHERE closedBy IS NULL");
        });
    }
};

// Mac A is the given data folder; Mac B a new one that joins a temporary shared folder after
// A and receives everything. Both then change the same newest records apart (the ends of 100
// entries, the places of 20, the rates of 10 projects, 5 deletes against edits, 20 pairs of
// overlapping timed entries on shared to-dos) and pass until each has the other's changes.
int makeConflicts(const std::filesystem::path& folderA, const std::filesystem::path& folderB) {
    if (std::filesystem::exists(folderB / quib::AppDatabase::fileName)) {
        throw std::runtime_error(folderB.string() + " holds a database already");
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quib-conflicts-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    const std::filesystem::path scratch = pattern;
    const std::filesystem::path share = scratch / "share";
    std::filesystem::create_directories(share);
    std::filesystem::create_directories(folderB);

    // The passes and the folder's clock run together, from a minute after the real clock.
    quib::Instant now = std::chrono::floor<std::chrono::seconds>(
                            quib::toInstant(std::chrono::system_clock::now())) +
                        std::chrono::minutes(1);
    quib::FolderPath::IO io = quib::FolderPath::IO::live(share);
    io.now = [&now] { return double(now.time_since_epoch().count()) / 1000.0; };
    auto at = [&](std::chrono::seconds later) {
        now += later;
        return now;
    };
    PassingMac a{openData(folderA, false), std::make_unique<quib::FolderPath>(share, io, scratch)};
    PassingMac b{openData(folderB, true), std::make_unique<quib::FolderPath>(share, io, scratch)};

    // A joins the empty folder first (two listings a minute apart find it empty), B after it.
    a.pass(at(std::chrono::seconds(0)));
    const quib::PathSync::Outcome first = a.pass(at(std::chrono::seconds(60)));
    const quib::PathSync::Outcome took = b.pass(at(std::chrono::seconds(30)));
    a.pass(at(std::chrono::seconds(10)));
    if (first.joined != quib::ActionSync::Joined::Way::first ||
        took.joined != quib::ActionSync::Joined::Way::merged || took.received == 0) {
        throw std::runtime_error("the second Mac did not join after the first");
    }
    std::printf("A sent %lld actions, B received %lld\n", static_cast<long long>(first.sent),
                static_cast<long long>(took.received));

    // The newest records, the same on both Macs.
    quib::Database& db = a.app->writer();
    std::vector<quib::Uuid> entries;
    for (const quib::Row& row :
         db.query("SELECT id FROM time_entry WHERE endedAt IS NOT NULL AND linkCopy = 0 ORDER BY "
                  "startedAt DESC LIMIT 125")) {
        entries.push_back(row.uuid("id"));
    }
    std::vector<quib::Uuid> projects;
    for (const quib::Row& row :
         db.query("SELECT projectId FROM time_entry GROUP BY projectId ORDER BY MAX(startedAt) "
                  "DESC LIMIT 10")) {
        projects.push_back(row.uuid("projectId"));
    }
    std::vector<std::pair<quib::Uuid, quib::Uuid>> todos;  // to-do, its project
    for (const quib::Row& row :
         db.query("SELECT planItemId, projectId FROM time_entry WHERE planItemId IS NOT NULL "
                  "GROUP BY planItemId ORDER BY MAX(startedAt) DESC LIMIT 20")) {
        todos.emplace_back(row.uuid("planItemId"), row.uuid("projectId"));
    }
    const auto places = db.query("SELECT id FROM project ORDER BY rowid LIMIT 2");
    if (entries.size() < 125 || projects.size() < 10 || todos.size() < 20 || places.size() < 2) {
        throw std::runtime_error("the database holds too few entries, projects or to-dos");
    }

    // Apart: each Mac's changes in groups of their own, a second apart, none having seen the
    // other's. The time of the shared to-dos' timers: the hour before the changes.
    const quib::Instant changes = at(std::chrono::seconds(60));
    const quib::Instant timed = changes - std::chrono::hours(2);
    auto change = [&](PassingMac& mac, int turn) {
        const bool onA = turn == 0;
        quib::Instant stamp = changes + std::chrono::milliseconds(turn);
        auto next = [&] {
            stamp += std::chrono::seconds(1);
            return stamp;
        };
        mac.app->write([&] {
            for (std::size_t i = 0; i < 100; ++i) {
                mac.group(quib::ActionKind::entryEdit, next(),
                          "UPDATE time_entry SET endedAt = ? WHERE id = ?",
                          {quib::columnValue(
                               *quib::parseStoredInstant(
                                   mac.app->writer()
                                       .queryRow("SELECT endedAt FROM time_entry WHERE id = ?",
                                                 {quib::columnValue(entries[i])})
                                       ->text("endedAt")) -
                               std::chrono::minutes(onA ? 1 : 2)),
                           quib::columnValue(entries[i])});
            }
            for (std::size_t i = 100; i < 120; ++i) {
                mac.group(quib::ActionKind::entryEdit, next(),
                          "UPDATE time_entry SET projectId = ?, planItemId = NULL WHERE id = ?",
                          {places[onA ? 0 : 1].value("id"), quib::columnValue(entries[i])});
            }
            for (const quib::Uuid& project : projects) {
                mac.group(quib::ActionKind::projectEdit, next(),
                          "UPDATE project SET rateMinor = rateMinor + ? WHERE id = ?",
                          {std::int64_t(onA ? 100 : 200), quib::columnValue(project)});
            }
            for (std::size_t i = 120; i < 125; ++i) {
                if (onA) {
                    mac.group(quib::ActionKind::entryDelete, next(),
                              "DELETE FROM time_entry WHERE id = ?",
                              {quib::columnValue(entries[i])});
                } else {
                    mac.group(quib::ActionKind::entryEdit, next(),
                              "UPDATE time_entry SET note = 'Kept on the other Mac' WHERE id = ?",
                              {quib::columnValue(entries[i])});
                }
            }
            const std::optional<std::string> key = mac.app->deviceKey();
            for (const auto& [todo, project] : todos) {
                quib::TimeEntry entry;
                entry.id = quib::Uuid::random();
                entry.projectId = project;
                entry.planItemId = todo;
                entry.startedAt = timed + std::chrono::minutes(onA ? 0 : 20);
                entry.endedAt = entry.startedAt + std::chrono::minutes(onA ? 60 : 30);
                entry.deviceKey = key;
                entry.createdAt = entry.updatedAt = *entry.endedAt;
                quib::ScopeSettings settings;
                const quib::Instant added = next();
                settings.clock = [added] { return added; };
                quib::ActionScope::scope(
                    mac.app->writer(), quib::ActionKind::entryAdd,
                    [&] { quib::insertRecord(mac.app->writer(), entry); }, settings);
            }
        });
    };
    change(a, 0);
    change(b, 1);

    // A sends; B takes A's changes in and sends its own; A takes B's in.
    a.pass(at(std::chrono::seconds(600)));
    const quib::PathSync::Outcome intoB = b.pass(at(std::chrono::seconds(10)));
    const quib::PathSync::Outcome intoA = a.pass(at(std::chrono::seconds(10)));
    b.pass(at(std::chrono::seconds(10)));
    const std::int64_t openA = a.openQuestions();
    const std::int64_t openB = b.openQuestions();
    a.app.reset();
    b.app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    std::printf("%s: %lld open questions (received %lld); %s: %lld (received %lld)\n",
                folderA.c_str(), static_cast<long long>(openA),
                static_cast<long long>(intoA.received), folderB.c_str(),
                static_cast<long long>(openB), static_cast<long long>(intoB.received));
    if (openA == 0 || openB == 0) throw std::runtime_error("the passes left no question");
    return 0;
}

// The rows of a made database as a version from before the action log held them: only the
// tables and columns the older schema has, each row one plain insert, in rowid order, its
// triggers left to fill their own tables.
int makeOlder(const std::filesystem::path& made, const std::filesystem::path& folder) {
    const std::filesystem::path source = made / quib::AppDatabase::fileName;
    if (!std::filesystem::exists(source)) {
        throw std::runtime_error(made.string() + " holds no database");
    }
    const std::filesystem::path file = folder / quib::AppDatabase::fileName;
    if (std::filesystem::exists(file)) {
        throw std::runtime_error(folder.string() + " holds a database already");
    }
    quib::Database::OpenOptions reading;
    reading.readOnly = true;
    reading.create = false;
    quib::Database from = quib::Database::open(source.string(), reading);

    std::filesystem::create_directories(folder);
    quib::Database db = quib::Database::open(file.string());
    db.query("PRAGMA journal_mode = WAL");
    db.execute("PRAGMA synchronous = OFF");
    quib::appMigrator().migrate(db, "v15_agent_made_todo");
    db.execute("ATTACH DATABASE ? AS made", {source.string()});
    std::int64_t rows = 0;
    db.execute("BEGIN");
    // Children may come before their parents' tables (to-dos came after entries).
    db.execute("PRAGMA defer_foreign_keys = ON");
    for (const quib::Row& table :
         db.query("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE "
                  "'sqlite\\_%' ESCAPE '\\' AND name <> 'schema_migration' ORDER BY rowid")) {
        const std::string name = table.text("name");
        // What the older triggers wrote as the records went in, they write again here.
        if (db.scalarInteger("SELECT COUNT(*) FROM main.sqlite_master WHERE type = 'trigger' "
                             "AND instr(sql, 'INSERT INTO ' || ? || '(') > 0",
                             {name}) > 0) {
            continue;
        }
        std::vector<std::string> there = from.columnNames(name);
        if (there.empty()) continue;  // a table the made database no longer has
        std::string columns;
        for (const std::string& column : db.columnNames(name)) {
            if (std::find(there.begin(), there.end(), column) == there.end()) continue;
            columns += (columns.empty() ? "" : ", ") + quib::quoteIdentifier(column);
        }
        const std::string quoted = quib::quoteIdentifier(name);
        db.execute("INSERT INTO main." + quoted + " (" + columns + ") SELECT " + columns +
                   " FROM made." + quoted + " ORDER BY rowid");
        rows += db.scalarInteger("SELECT COUNT(*) FROM main." + quoted);
    }
    db.execute("COMMIT");
    db.execute("DETACH DATABASE made");
    db.query("PRAGMA wal_checkpoint(TRUNCATE)");
    std::printf("%s: %lld rows of %s before the action log\n", folder.c_str(),
                static_cast<long long>(rows), made.c_str());
    return 0;
}

// A whole number above 0, the whole text of it.
bool countFrom(std::string_view text, int& count) {
    const char* last = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), last, count);
    return problem == std::errc() && stop == last && count > 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && (std::string_view(argv[1]) == "--folder-path" ||
                      std::string_view(argv[1]) == "--folder-wires")) {
        int count = 0;
        if (!countFrom(argv[3], count)) {
            std::fprintf(stderr, "error: the count must be a whole number above 0\n");
            return 2;
        }
        try {
            return std::string_view(argv[1]) == "--folder-path" ? makeFolderPath(argv[2], count)
                                                                : makeFolderWires(argv[2], count);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 4 && std::string_view(argv[1]) == "--conflicts") {
        try {
            return makeConflicts(argv[2], argv[3]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 5 && std::string_view(argv[1]) == "--folder-receive") {
        int count = 0;
        if (!countFrom(argv[4], count)) {
            std::fprintf(stderr, "error: the count of wires must be a whole number above 0\n");
            return 2;
        }
        try {
            return makeFolderReceive(argv[2], argv[3], count);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 5 && std::string_view(argv[1]) == "--on-folder") {
        int days = 0;
        if (!countFrom(argv[3], days)) {
            std::fprintf(stderr, "error: the count of days must be a whole number above 0\n");
            return 2;
        }
        try {
            return makeOnFolder(argv[2], days, argv[4]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc >= 5 && std::string_view(argv[1]) == "--receiving") {
        std::vector<int> counts;
        for (int i = 4; i < argc; ++i) {
            if (!countFrom(argv[i], counts.emplace_back())) {
                std::fprintf(stderr, "error: each count of wires must be a whole number above 0\n");
                return 2;
            }
        }
        try {
            return makeReceiving(argv[2], argv[3], counts);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--agents") {
        int linked = 300;
        if (argc == 5 && !countFrom(argv[4], linked)) {
            std::fprintf(stderr,
                         "error: the count of linked entries must be a whole number above 0\n");
            return 2;
        }
        try {
            return addAgents(argv[2], argv[3], linked);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 3 && std::string_view(argv[1]) == "--one-company") {
        try {
            return makeOneCompany(argv[2]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 3 && std::string_view(argv[1]) == "--freelancer") {
        try {
            return makeFreelancer(argv[2]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if ((argc == 5 || argc == 6) && std::string_view(argv[1]) == "--receive-wires") {
        int count = 0;
        std::optional<int> sending;
        if (argc == 6 && !countFrom(argv[5], sending.emplace())) sending = 0;
        if (!countFrom(argv[4], count) || sending == 0) {
            std::fprintf(stderr,
                         "error: the counts of wires and Macs must be whole numbers above 0\n");
            return 2;
        }
        try {
            return makeReceiveWires(argv[2], argv[3], count, false, sending);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 4 && std::string_view(argv[1]) == "--older") {
        try {
            return makeOlder(argv[2], argv[3]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 3 && std::string_view(argv[1]) == "--migrate") {
        try {
            openData(argv[2], false);
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 3 &&
        (std::string_view(argv[1]) == "--today" || std::string_view(argv[1]) == "--app-day" ||
         std::string_view(argv[1]) == "--todos" || std::string_view(argv[1]) == "--capped" ||
         std::string_view(argv[1]) == "--elsewhere" || std::string_view(argv[1]) == "--machines" ||
         std::string_view(argv[1]) == "--received" || std::string_view(argv[1]) == "--rejoin")) {
        const std::string_view step = argv[1];
        try {
            if (step == "--app-day") return addAppDay(argv[2]);
            if (step == "--capped") return addCapped(argv[2]);
            if (step == "--elsewhere") return addElsewhere(argv[2]);
            if (step == "--machines") return addMachines(argv[2]);
            if (step == "--received") return addReceived(argv[2]);
            if (step == "--rejoin") return makeRejoin(argv[2]);
            return step == "--today" ? addToday(argv[2]) : addTodos(argv[2]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: %s <data folder> [entries]\n       %s --today <data folder>\n"
                     "       %s --app-day <data folder>\n"
                     "       %s --agents <data folder> <folder> [linked entries]\n"
                     "       %s --freelancer <data folder>\n"
                     "       %s --todos <data folder>\n"
                     "       %s --capped <data folder>\n"
                     "       %s --elsewhere <data folder>\n"
                     "       %s --machines <data folder>\n"
                     "       %s --received <data folder>\n"
                     "       %s --rejoin <data folder>\n"
                     "       %s --conflicts <data folder> <second data folder>\n"
                     "       %s --migrate <data folder>\n"
                     "       %s --folder-path <sync folder> <days>\n"
                     "       %s --folder-wires <sync folder> <wires>\n"
                     "       %s --folder-receive <sync folder> <wires file> <wires>\n"
                     "       %s --on-folder <data folder> <days> <into>\n"
                     "       %s --receiving <data folder> <into> <wires>...\n"
                     "       %s --older <made data folder> <data folder>\n"
                     "       %s --receive-wires <data folder> <wires file> <wires> [Macs]\n"
                     "       %s --one-company <data folder>\n",
                     argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0],
                     argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0],
                     argv[0], argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    int entries = defaultEntries;
    if (argc == 3 && !countFrom(argv[2], entries)) {
        std::fprintf(stderr, "error: the count of entries must be a whole number above 0\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        auto app = openData(folder, true);

        // 2024-05-01 07:00 UTC; five years of work end here.
        const quib::Instant end{quib::Milliseconds{1714546800000}};
        const quib::Instant start = end - std::chrono::days(5 * 365);

        const quib::CompanyService companyService(app);
        const quib::ProjectService projectService(app);
        std::vector<quib::Uuid> projectIds;
        std::vector<std::string> colours;
        for (int c = 0; c < companies; ++c) {
            const auto company = companyService.add(
                "Client " + std::to_string(c + 1), quib::Company::nextColorHex(colours),
                c % 3 == 0 ? "EUR" : "USD", std::nullopt, false, true, start);
            colours.push_back(company.colorHex);
            for (int p = 0; p < projectsPerCompany; ++p) {
                const auto type = billing[static_cast<std::size_t>(p) % billing.size()];
                const auto project =
                    projectService.add(company.id, "Project " + std::to_string(p + 1), type, 9'500,
                                       500'000, 40 * 3600, std::nullopt, std::nullopt, start);
                projectIds.push_back(project.id);
            }
        }

        // The services stamp their actions with this clock: the history's own time.
        quib::Instant clock = start;
        const quib::TimerService timers =
            quib::TimerService(app).withClock([&clock] { return clock; });
        const quib::TimeEntryService entryService(app);
        const quib::PlanItemService todoService(app);
        const quib::Calendar calendar = quib::Calendar::utc();

        const auto step = (end - start) / entries;
        const auto length = step * 9 / 10;
        std::optional<quib::PlanItem> todo;
        for (int i = 0; i < entries; ++i) {
            const quib::Instant begins = start + step * i;
            const quib::Instant ends = begins + length;
            const int t = i / entriesPerTodo;
            clock = begins;
            if (i % entriesPerTodo == 0) {
                const auto& project =
                    projectIds[static_cast<std::size_t>(t * 31) % projectIds.size()];
                todo = todoService.add("Task " + std::to_string(t + 1), project,
                                       quib::DayKey(begins, calendar), begins);
            }
            const auto entry = timers.start(*todo, false, begins);
            clock = ends;
            timers.stop(entry.id, ends, false);
            quib::EntryEdit edit;
            edit.id = entry.id;
            edit.projectId = entry.projectId;
            edit.planItemId = entry.planItemId;
            edit.startedAt = entry.startedAt;
            edit.endedAt = ends;
            edit.note = "Notes on task " + std::to_string(t + 1);
            entryService.update(edit, ends, calendar);
            edit.endedAt = ends - std::chrono::minutes(1);
            entryService.update(edit, ends, calendar);
            todoService.rename(todo->id,
                               "Task " + std::to_string(t + 1) + ", part " +
                                   std::to_string(i % entriesPerTodo + 1),
                               ends);
            const bool last = i % entriesPerTodo == entriesPerTodo - 1 || i == entries - 1;
            if (last && t % openTodoEvery != 0) {
                todoService.setCompleted(todo->id, true, ends, calendar);
            }
        }
        const std::int64_t actions = app->writer().scalarInteger("SELECT COUNT(*) FROM action");
        std::printf("%s: %d companies, %zu projects, %d entries, %lld actions\n", folder.c_str(),
                    companies, projectIds.size(), entries, static_cast<long long>(actions));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
