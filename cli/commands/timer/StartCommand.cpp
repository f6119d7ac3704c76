/*
 * Starts a timer on this Mac for a to-do or a project. The words typed are resolved against a day
 * snapshot into an open to-do, or into a title that TimerService is to create or reopen. Work
 * already running here can end the command early; otherwise the service is asked to start. If it
 * refuses because the work runs on another Mac, the user is asked, or gets an error naming the
 * flags, and an answer repeats the same attempt with that choice. Starts that go through are
 * worded in one place, after the day is read again.
 */
#include "cli/commands/timer/StartCommand.hpp"

#include <algorithm>
#include <utility>

#include "cli/commands/timer/TimerPhrases.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/output/JSONText.hpp"
#include "database/RecordAccess.hpp"
#include "model/DayKey.hpp"

namespace quib::cli {

namespace {

// Lets a further clause follow a finished sentence: "Not found." becomes "Not found", ready for ";
// to make a to-do". Only one stop is taken off, and empty text is returned as it is.
std::string withoutFullStop(std::string text) {
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The day of completion in the given calendar, or the planned day for an item without a completion
// time.
std::string day(const PlanItem& item, const Calendar& calendar) {
    return item.completedAt ? DayKey(*item.completedAt, calendar).string() : item.plannedDay;
}

std::string machineWord(const std::optional<std::string>& name) {
    return name.value_or("another Mac");
}

}  // namespace

Json StartCommand::Moved::toJson(std::string_view zoneId) const {
    Json json{{"entryId", entryId.text()},
              {"machineKey", machineKey},
              {"startedAt", jsonDate(startedAt, zoneId)}};
    if (machine) json["machine"] = *machine;
    if (endedAt) json["endedAt"] = jsonDate(*endedAt, zoneId);
    if (lastChange) json["lastChange"] = jsonDate(*lastChange, zoneId);
    return json;
}

Json StartCommand::NamedTodoDTO::toJson() const {
    Json json{{"id", id.text()}, {"title", title}};
    if (typed) json["typed"] = *typed;
    return json;
}

// Lists are written only when they hold something and the two to-do flags only when true, so a
// missing key means none or no. `alreadyRunning` is written either way.
Json StartCommand::Output::toJson(std::string_view zoneId) const {
    Json json{{"started", started.toJson(zoneId)}, {"alreadyRunning", alreadyRunning}};
    if (moved && !moved->empty()) json["moved"] = recordList(*moved, zoneId);
    if (keptBoth && !keptBoth->empty()) {
        Json list = Json::array();
        for (const auto& kept : *keptBoth) list.push_back(kept.toJson());
        json["keptBoth"] = std::move(list);
    }
    if (createdTodo.value_or(false)) json["createdTodo"] = true;
    if (reopenedTodo.value_or(false)) json["reopenedTodo"] = true;
    if (todo) json["todo"] = todo->toJson();
    return json;
}

std::optional<std::string> StartCommand::title() const {
    return titleOf(words);
}

// Ends with a full stop, so a caller that adds a clause strips it first, and one that adds a
// sentence does not.
std::string StartCommand::finishedTodoSentence(const PlanItem& item) {
    return "\"" + item.title + "\" is finished; reopen it with `" + tool +
           " todo reopen` to track more time on it.";
}

// Reads the project's to-dos from the database, not from the snapshot, so those finished on
// earlier days are found as well. The sort gives the candidates in an error a settled order.
std::vector<PlanItem> StartCommand::todosOfProject(const Uuid& projectId, AppDatabase& db) {
    Database& reader = db.writer();
    std::vector<PlanItem> todos = db.read(
        [&] { return fetchRecords<PlanItem>(reader, "projectId = ?", {columnValue(projectId)}); });
    std::sort(todos.begin(), todos.end(), PlanItem::todoOrder);
    return todos;
}

// Keeps a fragment of an old title from quietly becoming a new to-do. With "Monthly report"
// finished last week, typing "report" throws, while the whole title returns normally and goes on
// to be started by name. It also returns when nothing matches, which leaves the title free for a
// new to-do.
void StartCommand::checkFinishedTitles(const std::string& typed, const Project& project,
                                       const DaySnapshot& snapshot, const CLIContext& context) {
    const std::string key = Lookup::matchKey(typed);
    std::vector<PlanItem> kept;
    for (PlanItem& item : todosOfProject(project.id, *context.db)) {
        // Open to-dos and those in the snapshot are skipped, because the title match that failed
        // before this call already had the snapshot to search.
        if (!item.isCompleted() || snapshot.item(item.id)) continue;
        const std::string title = Lookup::matchKey(item.title);
        if (title != key && title.find(key) != std::string::npos) kept.push_back(std::move(item));
    }
    if (kept.empty()) return;
    // A single match can be named in the sentence with its day; several go out as a list of
    // candidates, each with its own day to tell equal titles apart.
    if (kept.size() == 1) {
        throw CLIError::usage("\"" + typed + "\" is part of \"" + kept.front().title +
                              "\", finished on " + day(kept.front(), context.calendar) +
                              ". Give its whole title to reopen it and start it.");
    }
    std::vector<std::string> candidates;
    for (const PlanItem& item : kept) {
        candidates.push_back(item.title + " (finished " + day(item, context.calendar) + ")");
    }
    throw CLIError::ambiguous("\"" + typed + "\" is part of " + std::to_string(kept.size()) +
                                  " titles finished before today; give the whole title of the "
                                  "one to reopen and start.",
                              std::move(candidates));
}

// Gives back a PlanItem when an open to-do matches, and a Named when the title has to be created
// or reopened. Either of the latter needs a project from the user, so without one the function
// throws.
StartCommand::Target StartCommand::resolveTarget(const std::string& title,
                                                 const std::optional<std::string>& company,
                                                 const std::optional<std::string>& project,
                                                 const DaySnapshot& snapshot,
                                                 const CLIContext& context) {
    std::optional<Project> found;
    // The project is looked up before the title, so a problem with its name is reported first. For
    // a company given alone the result is dropped, and the call matters only for an error it may
    // throw.
    if (project) {
        found = Lookup::project(*project, company, snapshot);
    } else if (company) {
        (void)Lookup::company(*company, snapshot);
    }

    Lookup::StartMatch match;
    try {
        match = Lookup::startMatch(title, company, project, snapshot);
    } catch (const CLIError& error) {
        // Only "not found" may lead to a new to-do. Other failures, such as an ambiguous title, go
        // to the user as they are.
        if (error.kind() != CLIError::Case::notFound) throw;
        if (!found) {
            throw CLIError::notFound(error.message() + " Add --project to create it.",
                                     error.candidates());
        }
        // Runs before the id check, so a part of an old finished title gets the more exact
        // message.
        checkFinishedTitles(title, *found, snapshot, context);
        if (looksLikeId(title)) {
            // A mistyped id should not become a to-do; the hint makes one on purpose.
            throw CLIError::notFound(
                withoutFullStop(error.message()) + "; to make a to-do with this title: " + tool +
                    " todo add \"" + title + "\" -p " + shellQuoted(found->name, true) + " --start",
                error.candidates());
        }
        // No id is passed along, so the service has only the title and the project to go by.
        return Named{title, found->id, std::nullopt};
    }

    switch (match.kind) {
        case Lookup::StartMatch::Kind::open:
            return match.item;
        case Lookup::StartMatch::Kind::finishedWhole: {
            // Reopening asks for the same explicit project as creating, so a title alone does not
            // bring finished work back.
            if (!project) {
                throw CLIError::usage(withoutFullStop(finishedTodoSentence(match.item)) +
                                      "; or add --project to reopen it and start it.");
            }
            // Finds out whether the user typed the to-do's id or its title, by searching for the
            // text as an id prefix in a list of just this item. A throw simply means it was not an
            // id, so it is swallowed and `byId` stays empty.
            std::optional<PlanItem> byId;
            try {
                byId = Lookup::todoByIdPrefix(title, {match.item}, context.names,
                                              [](const PlanItem& item) { return item.title; });
            } catch (const std::exception&) {
            }
            // The title comes from the item, not from what was typed. If an id prefix was typed
            // for "Invoice", the result holds "Invoice" and the item's id; if the title was typed,
            // the id is left empty.
            return Named{match.item.title, match.item.projectId,
                         byId ? std::optional<Uuid>(match.item.id) : std::nullopt};
        }
        // The hint about the whole title appears only with a project, since without one the whole
        // title would be refused too.
        case Lookup::StartMatch::Kind::finishedPart:
            throw CLIError::usage(finishedTodoSentence(match.item) +
                                  (project ? " Give its whole title to reopen it." : ""));
    }
    return match.item;
}

namespace {

// The reply to a start that went through, worded over the command's snapshot with the day
// read again after it.
CommandOutput startReply(const TimerStart& start, CLIContext& context, DaySnapshot& snapshot) {
    // Comes before the entry is described, because the snapshot was taken before the start and may
    // lack the new entry or its to-do.
    snapshot.rereadDay();
    const bool rowSync = ElsewhereWords::rowSyncOn(context);

    StartCommand::Output record;
    record.started = entryDTO(start.entry, snapshot);
    record.alreadyRunning = start.alreadyRunning;
    if (!start.moved.empty()) {
        std::vector<StartCommand::Moved> moved;
        for (const RemoteRun& run : start.moved) {
            moved.push_back({run.entry.id, run.machineKey, run.machineName, run.entry.startedAt,
                             run.entry.endedAt, ElsewhereWords::shownLastChange(run, rowSync)});
        }
        record.moved = std::move(moved);
    }
    if (!start.keptBoth.empty()) record.keptBoth = ResumeCommand::KeptBoth::of(start);
    if (start.todo) {
        if (start.todo->created) record.createdTodo = true;
        if (start.todo->reopened) record.reopenedTodo = true;
        record.todo = StartCommand::NamedTodoDTO{start.todo->item.id, start.todo->item.title,
                                                 start.todo->typed};
    }

    // A reference into `record`, so it must not be used once the record is moved into the JSON
    // lambda below.
    const EntryDTO& started = record.started;
    const std::string entryLabel = label(started);
    std::string headline;
    // Of the three headlines only the one for a created to-do ends with a full stop. Code that
    // adds a sentence has to allow for both endings.
    if (start.todo && start.todo->created) {
        headline = "Created " + context.names.inSentence(LevelNames::Level::todo, false) + " \"" +
                   start.todo->item.title + "\" on " + started.company + " \u00B7 " +
                   started.project + " and started it.";
    } else if (start.todo && start.todo->reopened) {
        headline = "Reopened \"" + start.todo->item.title + "\" and started it: " + entryLabel;
    } else {
        headline = "Started: " + entryLabel;
        if (start.todo && start.todo->typed) {
            headline += " (matched \"" + *start.todo->typed + "\")";
        }
    }
    const std::string work = started.todo.value_or(started.project);
    const std::string already = "Already running: " + entryLabel + " (" + started.duration + ")";

    std::string text;
    // Stopped runs take precedence over kept ones in the wording. If the timer already ran here,
    // the news is that the others stopped; otherwise the move comes first and the headline follows
    // on its own line.
    if (!start.moved.empty()) {
        std::vector<std::string> phrases;
        for (const RemoteRun& run : start.moved) phrases.push_back(remoteEntryText(run, context));
        const std::string stopped = "Stopped " + joinedWithAnd(phrases) + ".";
        text = start.alreadyRunning ? stopped + " " + work + " runs here only now."
                                    : "Moved " + work + " here. " + stopped + "\n" + headline;
    } else if (!start.keptBoth.empty()) {
        std::vector<std::optional<std::string>> names;
        for (const RemoteRun& run : start.keptBoth) names.push_back(run.machineName);
        std::vector<std::string> machines;
        for (const auto& name : distinctNames(names)) machines.push_back(machineWord(name));
        // The owners take a possessive because the word "timer" is left unsaid: "kept beside
        // Studio's".
        if (start.alreadyRunning) {
            std::vector<std::string> owners;
            for (const std::string& machine : machines) owners.push_back(machine + "'s");
            text = already + "; kept beside " + joinedWithAnd(owners) + ".";
        } else {
            // Adds the stop only where the headline lacks one, so a created to-do does not end in
            // two.
            text = headline + (headline.ends_with('.') ? "" : ".") + " It runs on " +
                   joinedWithAnd(machines) + " too; both are kept.";
        }
    } else {
        text = start.alreadyRunning ? already : headline;
    }

    CommandOutput output;
    output.text = std::move(text);
    // False only if the timer already ran here and nothing else happened: no run was moved, no
    // decision came back and no to-do was created or reopened. An already running timer with one
    // moved run therefore counts as a write.
    output.didWrite = !(start.alreadyRunning && start.moved.empty() && start.decisions.empty() &&
                        (!start.todo || (!start.todo->created && !start.todo->reopened)));
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

}  // namespace

CommandOutput StartCommand::run(CLIContext& context) const {
    // Checked before the snapshot is made, so contradictory flags fail without any reading. The
    // later code relies on at most one of them being set.
    if (elsewhere.move && elsewhere.both) throw CLIError::usage("Give --move or --both, not both.");
    DaySnapshot::Reach reach = Lookup::reach(project, company, context.names);
    // Without a title there is no to-do to match by name, so the snapshot is asked for less. This
    // must be set before the snapshot is made from it.
    reach.entriesTodosOnly = !title();
    DaySnapshot snapshot = DaySnapshot::make(context, reach);

    Uuid projectId;
    std::optional<Uuid> todoId;
    std::optional<Named> named;
    if (const auto typed = title()) {
        const Target target = resolveTarget(*typed, company, project, snapshot, context);
        if (const auto* item = std::get_if<PlanItem>(&target)) {
            projectId = item->projectId;
            todoId = item->id;
        } else {
            named = std::get<Named>(target);
            projectId = named->projectId;
        }
    } else if (project) {
        projectId = Lookup::project(*project, company, snapshot).id;
    } else {
        throw CLIError::usage("Give a title or --project <name>.");
    }

    // The shortcut is skipped for a named title, which still has to be created or reopened, and
    // for either flag, which may have to settle a run on another Mac even though the work runs
    // here.
    if (!named && !elsewhere.move && !elsewhere.both) {
        const std::optional<std::string> here = snapshot.deviceKey();
        for (const TimeEntry& entry : snapshot.runningEntries()) {
            // A start on a project matches only an entry without a to-do. If a timer runs on one
            // of the project's to-dos, starting the project itself is different work and goes on.
            const bool isWork = todoId ? entry.planItemId == todoId
                                       : entry.projectId == projectId && !entry.planItemId;
            if (!isWork || !DaySnapshot::runsHere(entry, here)) continue;
            Output record;
            record.started = entryDTO(entry, snapshot);
            record.alreadyRunning = true;
            CommandOutput output;
            output.text =
                "Already running: " + label(record.started) + " (" + record.started.duration + ")";
            output.json = [record = std::move(record)](std::string_view zoneId) {
                return record.toJson(zoneId);
            };
            return output;
        }
    }

    const TimerService timers = context.timerService();
    // Kept as a lambda so that the call after the user's answer uses the same target and the same
    // `context.now` as the first one; only the choice differs.
    const auto attempt = [&](const RunningElsewhere& choice) {
        if (named) {
            return timers.startNamed(named->title, named->projectId,
                                     DayKey(context.now, context.calendar), choice,
                                     named->reopening, false, context.now);
        }
        return timers.startHere(projectId, todoId, choice, false, context.now);
    };
    // With no flag the service is told to ask, which it does by throwing `runningElsewhere`,
    // caught below.
    const RunningElsewhere choice = elsewhere.move   ? RunningElsewhere::move()
                                    : elsewhere.both ? RunningElsewhere::both()
                                                     : RunningElsewhere::ask();
    std::vector<RemoteRun> runs;
    try {
        return startReply(attempt(choice), context, snapshot);
    } catch (const TimerService::TimerError& error) {
        if (error.kind() != TimerService::TimerError::Case::runningElsewhere) throw;
        // The runs are copied out because the error ends with the catch block and they are needed
        // for the question and the errors after it.
        runs = error.runs();
    }

    // The same work runs on another Mac: name it, then ask, or say how to answer ahead.
    std::string work;
    const std::optional<Uuid> runTodo =
        !runs.empty() && runs.front().entry.planItemId ? runs.front().entry.planItemId : todoId;
    if (const PlanItem* item = snapshot.item(runTodo)) {
        work = item->title;
    } else if (named) {
        work = named->title;
    } else if (const Project* found = snapshot.project(projectId)) {
        work = found->name;
    } else {
        work = "It";
    }
    const ElsewhereWords elsewhereWords(context);
    const std::string sentence = work + " is running on " + elsewhereWords.describeAll(runs) + ".";
    if (context.hasSomeoneToAsk()) {
        const auto answer =
            context.choose(sentence + " Move it here, or run it here too? [m]ove, [b]oth, [N]o ",
                           {{"m", "move"}, {"b", "both"}});
        // The answer is a position in the list above: 0 moves, 1 keeps both, and anything else, no
        // answer included, starts nothing and throws. These attempts stand outside the try, so a
        // new refusal goes to the caller instead of asking again.
        if (answer == 0u) return startReply(attempt(RunningElsewhere::move()), context, snapshot);
        if (answer == 1u) return startReply(attempt(RunningElsewhere::both()), context, snapshot);
        throw CLIError::runningElsewhere("Nothing was started.", elsewhereWords.runs(runs),
                                         context.calendar.zoneId());
    }
    // With nobody to ask, as in a script, the message names the flags that answer the question
    // ahead, and the runs go along with the error.
    throw CLIError::runningElsewhere(
        sentence + " Give --move to stop it there and start it here, or --both to run it here too.",
        elsewhereWords.runs(runs), context.calendar.zoneId());
}

}  // namespace quib::cli
