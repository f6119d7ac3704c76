/*
 * Deletes one to-do after a confirmation and reports the timers that ended with it. The body
 * settles which to-do is meant, lists its running timers, asks, and only then removes it. The
 * question, the reply and the JSON all draw on what was read before the removal, because the
 * snapshot is not read again afterwards.
 */
#include "cli/commands/todo/TodoDelete.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/levels/Deleting.hpp"
#include "cli/commands/todo/TodoFinder.hpp"
#include "cli/commands/todo/TodoScopeOptions.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/lookup/StoppedTimers.hpp"
#include "services/PlanItemService.hpp"

namespace quib::cli {

namespace {

// Only an id or a whole title: part of a title never deletes.
PlanItem findToDelete(const TodoFinder& finder) {
    if (auto found = finder.byId()) return *found;
    const std::vector<PlanItem> same = finder.wholeTitle();
    if (same.size() == 1) return same.front();
    // Several to-dos sharing the whole title go to askForId rather than the first being taken,
    // since a wrong pick here would be removed.
    if (same.size() > 1) return finder.askForId(same);
    return finder.byTitleAmongAll("delete");
}

std::string machineOf(const EntryDTO& timer) { return timer.machine.value_or("another Mac"); }

}  // namespace

// Starts with a space so it can follow the place label directly. A timer whose onAnotherMac is
// unset counts as this Mac's. Each remote timer adds its own part, even on the same machine: three
// timers, two of them on Studio, give " and stop its 3 timers, one on Studio, one on Studio".
std::string stopTimersClause(const std::vector<EntryDTO>& timers) {
    if (timers.empty()) return {};
    if (timers.size() == 1) {
        const EntryDTO& timer = timers.front();
        return " and stop its timer" +
               (timer.onAnotherMac.value_or(false) ? " on " + machineOf(timer) : std::string());
    }
    std::string clause = " and stop its " + std::to_string(timers.size()) + " timers";
    for (const EntryDTO& timer : timers) {
        if (timer.onAnotherMac.value_or(false)) clause += ", one on " + machineOf(timer);
    }
    return clause;
}

CommandSpec todoDeleteSpec() {
    std::vector<ArgumentSpec> arguments = {
        todoTitleWords("Whole title (or id) of the to-do; quote it when it has a character your "
                       "shell reads (& * $ ; and the like).")};
    append(arguments, TodoScopeOptions::arguments());
    append(arguments, yesOption());
    auto spec = database("delete", "Delete a to-do and stop its timer.", std::move(arguments));
    spec.discussion =
        "Takes the whole title, in any case, or the id: part of a title is not enough. The "
        "to-do's time entries stay, with their time and without the to-do. Its running timers "
        "stop, every Mac's, as deleting it in the app does; the question names each. It asks "
        "before deleting, and --yes (-y) answers ahead. Where it cannot ask (stdin is not a "
        "terminal: a script, a pipe) it deletes only with --yes.\n\n" +
        examples({" todo delete Fix login bug",
                  " todo delete \"Fix login bug\" -p Website -y   # without asking"});
    return spec;
}

CommandOutput todoDeleteBody(CLIContext& context, const ParsedCommand& command) {
    const TodoScopeOptions options = TodoScopeOptions::of(command);
    const std::string typed = todoTitle(command);
    const std::optional<PlanItem> sole = TodoFinder::soleWholeTitle(context, typed, options);
    const DaySnapshot snapshot = TodoFinder::snapshotFor(context, sole);
    const TodoFinder finder(context, snapshot, typed, options.resolve(snapshot, {true, false}));
    // A sole whole-title match settles the item at once, and findToDelete runs only without one.
    const PlanItem item = sole ? *sole : findToDelete(finder);

    // Has to be collected before the removal, while the timers still run on this to-do.
    const std::vector<EntryDTO> timers = timersEndedByDeleting(context, snapshot, {}, {item.id});
    const std::string place = snapshot.placeLabel(item);
    // The result is not looked at, so the removal below happens whenever this call returns; a
    // declined question can stop it only by throwing.
    context.confirmDelete("Delete " + place + stopTimersClause(timers) + "?", command.flag("yes"));

    TodoDTO dto = todoDTO(item, snapshot);
    dto.stopped = timers;
    PlanItemService(context.db).remove(item.id, context.now);

    CommandOutput output;
    output.text = "Deleted: " + place + StoppedTimers::sentence(timers);
    // The lambda owns its record because it is called after this function's locals are gone.
    output.json = [dto = std::move(dto)](std::string_view zoneId) { return dto.toJson(zoneId); };
    output.didWrite = true;
    return output;
}

}  // namespace quib::cli
