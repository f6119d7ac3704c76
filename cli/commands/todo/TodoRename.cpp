/*
 * Gives one to-do a new title: the typed text is narrowed to a single to-do, the new title is
 * checked, and PlanItemService writes it. The body tries for a sole whole-title match first,
 * because the snapshot is read with that result in hand; findToRename decides when there is none.
 * The write and its reply stand apart in renameFoundTodo, which takes a to-do already found and a
 * title already checked. The reply is worded from the snapshot, so the order is find, check,
 * write, then reread if needed.
 */
#include "cli/commands/todo/TodoRename.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/todo/TodoDoneReopen.hpp"
#include "cli/commands/todo/TodoFinder.hpp"
#include "cli/commands/todo/TodoScopeOptions.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/input/NameChecks.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "model/CaseMapping.hpp"
#include "services/PlanItemService.hpp"

namespace quib::cli {

namespace {

// The order ranks the ways to match: an id, then a whole title, then today's to-dos, then all of
// them. Several whole-title matches go to askForId instead of falling through, so none is picked
// by its place in the list.
PlanItem findToRename(const TodoFinder& finder) {
    if (auto found = finder.byId()) return *found;
    const std::vector<PlanItem> same = finder.wholeTitle();
    if (same.size() == 1) return same.front();
    if (same.size() > 1) return finder.askForId(same);
    if (auto found = finder.byIdToday()) return *found;
    if (auto found = finder.quietlyByTitle(finder.today())) return *found;
    return finder.byTitleAmongAll();
}

}  // namespace

CommandSpec todoRenameSpec() {
    std::vector<ArgumentSpec> arguments = {
        positional("title", "Title (or id) of the to-do, in quotes when it has a space.", true),
        positional("newTitle", "The new title, in quotes when it has a space.", true),
    };
    append(arguments, TodoScopeOptions::arguments());
    auto spec = database("rename", "Give a to-do a new title.", std::move(arguments));
    spec.discussion =
        "Takes two titles, the current one (or the to-do's id) and the new one. Here a title of "
        "more than one word needs quotes, so the two can be told apart.\n\n" +
        examples({" todo rename \"Fix login bug\" \"Fix the login bug\"",
                  " todo rename login \"Fix sign-in bug\" -p Website"});
    return spec;
}

CommandOutput todoRenameBody(CLIContext& context, const ParsedCommand& command) {
    const TodoScopeOptions options = TodoScopeOptions::of(command);
    const std::string typed = command.value("title").value_or("");
    const std::optional<PlanItem> sole = TodoFinder::soleWholeTitle(context, typed, options);
    const DaySnapshot snapshot = TodoFinder::snapshotFor(context, sole);
    // {true, false} lets --project name an archived project but keeps archived companies out of
    // the company lookup. The scope is resolved even when sole is set, so a --project that names
    // nothing still fails the command.
    const TodoFinder finder(context, snapshot, typed, options.resolve(snapshot, {true, false}));
    const PlanItem item = sole ? *sole : findToRename(finder);

    // Trimmed before both tests below: a title of blanks counts as empty, and "Fix bug " typed for
    // "Fix bug" counts as unchanged.
    const std::string newTitle =
        casemapping::trimWhitespaceAndNewlines(command.value("newTitle").value_or(""));
    if (newTitle.empty()) throw CLIError::usage("A title is required.");
    checkName(newTitle, "The title");

    // The comparison is exact, so a change of case alone, "fix bug" to "Fix bug", is still
    // written.
    if (newTitle == item.title) {
        TodoDTO dto = todoDTO(item, snapshot);
        dto.unchanged = true;
        return todoOutput("Unchanged: " + snapshot.placeLabel(item), std::move(dto), false);
    }

    return renameFoundTodo(context, snapshot, item, newTitle);
}

CommandOutput renameFoundTodo(CLIContext& context, const DaySnapshot& snapshot,
                              const PlanItem& item, const std::string& newTitle) {
    if (!PlanItemService(context.db).rename(item.id, newTitle, context.now)) {
        throw todoGone(context.names);
    }
    // A copy, because the reply also quotes the old title from item.
    PlanItem renamed = item;
    renamed.title = newTitle;
    // A rename changes no company, project or entry: the day read before answers for the
    // reply, unless today has link copies, which are booked on a to-do by its title.
    if (!hasLinkCopies(snapshot)) {
        return todoOutput(
            "Renamed: " + snapshot.placeLabel(renamed) + " (was \"" + item.title + "\")",
            todoDTO(renamed, snapshot), true);
    }
    // Starts as the old view and is replaced only once the reread has succeeded, so a reread that
    // throws halfway leaves it whole.
    DaySnapshot after = snapshot;
    try {
        // A rename changes no company or project: the day alone is read again.
        DaySnapshot reread = snapshot;
        reread.rereadDay();
        after = std::move(reread);
    } catch (const std::exception&) {
        // The title is written; the reply uses the view read before.
    }
    return todoOutput("Renamed: " + after.placeLabel(renamed) + " (was \"" + item.title + "\")",
                      todoDTO(renamed, after), true);
}

}  // namespace quib::cli
