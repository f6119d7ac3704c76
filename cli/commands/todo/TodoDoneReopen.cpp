/*
 * Finishes a to-do or opens it again. Both bodies take the same path: find the to-do, answer
 * without writing if it is already in the wanted state, write, then read the day again so that the
 * reply shows the stored result. They differ in how an unclear title is settled, as done leans
 * towards running to-dos and reopen towards finished ones. Done also refuses a to-do whose timer
 * runs on another Mac unless told otherwise.
 */
#include "cli/commands/todo/TodoDoneReopen.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/todo/TodoFinder.hpp"
#include "cli/commands/todo/TodoScopeOptions.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "services/PlanItemService.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

const char* const titleHelp =
    "Title (or id) of the to-do; quote it when it has a character your shell reads (& * $ ; "
    "and the like).";

// Archived projects may be named by --project; the company is one of the active ones.
constexpr TodoScopeOptions::Admits scopeAdmits{true, false};

// Goes from the surest match to the loosest: an id, one whole title, several equal whole titles, a
// running to-do, then any to-do. A later step is reached only when the earlier ones settle
// nothing, so changing the order changes which to-do a short title finishes.
PlanItem findToFinish(const TodoFinder& finder, const TodoScopeOptions& options,
                      const DaySnapshot& snapshot) {
    if (auto found = finder.byId()) return *found;
    const std::vector<PlanItem> same = finder.wholeTitle();
    if (same.size() == 1) return same.front();
    if (same.size() > 1) {
        return Lookup::doneMatch(finder.typed(), same, snapshot,
                                 [&](const PlanItem& item) { return finder.candidateLabel(item); });
    }
    // Running to-dos come before the wide search, so a part of a title that fits one running to-do
    // can settle on it even if idle ones contain it too. Only a CLIError moves on to the next
    // step; any other exception leaves the function.
    try {
        return Lookup::runningTodo(finder.typed(), options.project, options.company, snapshot,
                                   false, true);
    } catch (const CLIError&) {
        // The search over every to-do below words the failure.
    }
    return finder.byTitleAmongAll();
}

PlanItem findToReopen(const TodoFinder& finder) {
    if (auto found = finder.byId()) return *found;
    const std::vector<PlanItem> same = finder.wholeTitle();
    if (same.size() == 1) return same.front();
    if (same.size() > 1) {
        std::vector<PlanItem> finished;
        for (const PlanItem& item : same) {
            if (item.isCompleted()) finished.push_back(item);
        }
        // Only finished to-dos can be reopened, so they decide among equal titles. Of three with
        // the same title, one finished is taken outright, two finished are the only ones offered,
        // and with none finished all three are offered.
        if (finished.size() == 1) return finished.front();
        return finder.askForId(finished.empty() ? same : finished);
    }
    // Today first: a part of a title among today's to-dos wins over the same part matching
    // several of other days.
    const std::vector<PlanItem> today = finder.today();
    if (auto found = finder.byIdToday()) return *found;
    std::vector<PlanItem> finishedToday;
    for (const PlanItem& item : today) {
        if (item.isCompleted()) finishedToday.push_back(item);
    }
    if (auto found = finder.quietlyByTitle(finishedToday)) return *found;
    if (auto found = finder.quietlyByTitle(today)) return *found;
    return finder.byTitleAmongAll();
}

// The snapshot with the day read again after the write: a to-do's write changes no company
// or project, and so none of what else the snapshot holds.
DaySnapshot reread(const DaySnapshot& before) {
    // Works on a copy, so the caller's snapshot still holds the day as it was before the write.
    DaySnapshot after = before;
    after.rereadDay();
    return after;
}

// The to-do as the snapshot after the write holds it among today's, else as found.
PlanItem afterWrite(const DaySnapshot& snapshot, const PlanItem& found) {
    const PlanItem* shown = snapshot.item(found.id);
    return shown ? *shown : found;
}

CommandOutput unchanged(const std::string& lead, const PlanItem& item,
                        const DaySnapshot& snapshot) {
    TodoDTO dto = todoDTO(item, snapshot);
    dto.unchanged = true;
    return todoOutput(lead + snapshot.placeLabel(item), std::move(dto), false);
}

}  // namespace

// Only builds the error; the caller throws it when a write reports that it found nothing to
// change.
CLIError todoGone(const LevelNames& names) {
    return CLIError::notFound(names.words(Level::todo).singular + " no longer exists.", {});
}

bool hasLinkCopies(const DaySnapshot& snapshot) {
    // Looks at today's entries alone, and gives false for a day without any.
    return std::any_of(snapshot.todayEntries.begin(), snapshot.todayEntries.end(),
                       [](const TimeEntry& e) { return e.linkCopy; });
}

// The record is moved into the lambda and turned into JSON only when a zone id is supplied, so the
// output stays valid after the caller's locals are gone.
CommandOutput todoOutput(std::string text, TodoDTO dto, bool didWrite) {
    CommandOutput output;
    output.text = std::move(text);
    output.json = [dto = std::move(dto)](std::string_view zoneId) { return dto.toJson(zoneId); };
    output.didWrite = didWrite;
    return output;
}

CommandSpec todoDoneSpec() {
    std::vector<ArgumentSpec> arguments = {todoTitleWords(titleHelp)};
    append(arguments, TodoScopeOptions::arguments());
    arguments.push_back(
        flag("anyMac", {"any-mac"}, {}, "Finish it even while its timer runs on another Mac."));
    auto spec = database("done", "Mark a to-do as done and stop its timer.", std::move(arguments));
    spec.discussion =
        "The to-do stays in today's list, marked [x]. Finishing a to-do stops every timer on it, "
        "on every Mac, as ticking it in the app does. So one whose timer runs on another Mac is "
        "refused, since finishing it would end the work there; --any-mac finishes it anyway.\n\n" +
        examples({" todo done Fix login bug",
                  " todo done login -p Website    # part of a title, on one project"});
    return spec;
}

CommandOutput todoDoneBody(CLIContext& context, const ParsedCommand& command) {
    const TodoScopeOptions options = TodoScopeOptions::of(command);
    const std::string typed = todoTitle(command);
    const std::optional<PlanItem> sole = TodoFinder::soleWholeTitle(context, typed, options);
    const DaySnapshot snapshot = TodoFinder::snapshotFor(context, sole);
    const TodoFinder finder(context, snapshot, typed, options.resolve(snapshot, scopeAdmits));
    const PlanItem item = sole ? *sole : findToFinish(finder, options, snapshot);

    // Comes before the check for other Macs, so a to-do that is already done is never refused for
    // a timer elsewhere.
    if (item.isCompleted()) return unchanged("Already done: ", item, snapshot);

    // Has to precede the write, because finishing stops the timers on every Mac. With several
    // timers elsewhere the message names only the first, and "another Mac" stands in when its
    // machine has no name.
    if (!command.flag("anyMac")) {
        const std::vector<TimeEntry> elsewhere = snapshot.runsElsewhere(item.id);
        if (!elsewhere.empty()) {
            const TimeEntry& entry = elsewhere.front();
            const EntryDTO dto = entryDTO(entry, snapshot);
            const std::string machine =
                entryRunsElsewhereName(entry, *context.db).value_or("another Mac");
            throw CLIError::usage("Running on " + machine + ": " + label(dto) + " (" +
                                  dto.duration +
                                  "); stop it there first. Give --any-mac to reach it anyway.");
        }
    }

    // The to-do was found in an earlier read, so it may have been deleted since, here or on
    // another Mac; a false result is reported as that.
    if (!PlanItemService(context.db).setCompleted(item.id, true, context.now, context.calendar)) {
        throw todoGone(context.names);
    }
    // The label and the record both come from the new snapshot, so the reply shows the to-do as
    // done and its timers as they stand after the write.
    const DaySnapshot after = reread(snapshot);
    const PlanItem done = afterWrite(after, item);
    return todoOutput("Done: " + after.placeLabel(done), todoDTO(done, after), true);
}

CommandSpec todoReopenSpec() {
    std::vector<ArgumentSpec> arguments = {todoTitleWords(titleHelp)};
    append(arguments, TodoScopeOptions::arguments());
    auto spec = database("reopen", "Open a finished to-do again.", std::move(arguments));
    spec.discussion =
        "The to-do is open again and listed today, whatever day it was finished on.\n\n" +
        examples({" todo reopen Fix login bug",
                  " todo reopen login -c Acme     # part of a title, in one company"});
    return spec;
}

CommandOutput todoReopenBody(CLIContext& context, const ParsedCommand& command) {
    const TodoScopeOptions options = TodoScopeOptions::of(command);
    const std::string typed = todoTitle(command);
    const std::optional<PlanItem> sole = TodoFinder::soleWholeTitle(context, typed, options);
    const DaySnapshot snapshot = TodoFinder::snapshotFor(context, sole);
    const TodoFinder finder(context, snapshot, typed, options.resolve(snapshot, scopeAdmits));
    const PlanItem item = sole ? *sole : findToReopen(finder);

    if (!item.isCompleted()) return unchanged("Already open: ", item, snapshot);

    // Today's date goes along with the write because a reopened to-do is listed today, whatever
    // day it was finished on.
    if (!PlanItemService(context.db).reopen(item.id, context.today(), context.now)) {
        throw todoGone(context.names);
    }
    const DaySnapshot after = reread(snapshot);
    const PlanItem reopened = afterWrite(after, item);
    return todoOutput("Reopened: " + after.placeLabel(reopened), todoDTO(reopened, after), true);
}

}  // namespace quib::cli
