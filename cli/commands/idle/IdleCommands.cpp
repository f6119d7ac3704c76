/*
 * Declares the idle command group and runs its verbs. IdleShow reads the pending question and
 * prints it, while IdleAnswer::run serves keep, discard and discard --continue on one path. That
 * path takes a snapshot, answers inside the callback of PendingIdlePrompt::take, takes a second
 * snapshot, and builds the text, the JSON and the request to the app from the results. The body
 * functions at the end only pick the response. Having no question is an ordinary result for show
 * and an error for an answer.
 */
#include "cli/commands/idle/IdleCommands.hpp"

#include <algorithm>
#include <utility>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/lookup/IdleQuestion.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/output/JSONText.hpp"
#include "database/RecordAccess.hpp"
#include "services/RecordQueries.hpp"
#include "settings/AppRequest.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib::cli {

namespace {

// Shared by show's reply and the errors of an answer, so both word it alike.
const std::string noQuestion = "No idle question is waiting.";

std::string timerCount(std::size_t count) {
    return count == 1 ? "1 timer" : std::to_string(count) + " timers";
}

// How many of the question's entries still exist, in one read.
std::size_t existingEntries(const IdlePrompt& prompt, AppDatabase& app) {
    if (prompt.entryIds.empty()) return 0;
    std::vector<ColumnValue> ids;
    for (const Uuid& id : prompt.entryIds) ids.push_back(columnValue(id));
    Database& db = app.writer();
    const std::vector<Row> rows = app.read([&] {
        // One placeholder is written for each id and the ids are bound as values, so both must
        // come from the same list. COUNT runs over table rows, so an id listed twice counts once.
        return db.query("SELECT COUNT(*) AS found FROM time_entry WHERE id IN (" +
                            valueMarks(ids.size()) + ")",
                        ids);
    });
    return rows.empty() ? 0 : static_cast<std::size_t>(rows.front().integer("found"));
}

// The record of another Mac's run: which Mac, when it is not this one.
EntryDTO runRecord(const RemoteRun& run, const DaySnapshot& snapshot, AppDatabase& app) {
    EntryDTO record = entryDTO(run.entry, snapshot);
    const std::optional<std::string> here = app.deviceKey();
    // An entry without a device key counts as this Mac's. One that has a key counts as elsewhere
    // when this Mac's own key differs or is not known.
    const bool elsewhere = run.entry.deviceKey && (!here || *run.entry.deviceKey != *here);
    record.onAnotherMac = elsewhere;
    if (elsewhere) record.machine = entryRunsElsewhereName(run.entry, app);
    return record;
}

}  // namespace

CommandSpec idleGroup() {
    auto show = readOnly(database("show", "Show the idle question and the timers it asks about."));
    show.discussion =
        "Prints when the idle time began and each timer it would come off. With no question "
        "waiting it says so, and --json prints null.\n\n" +
        examples({" idle show", " idle show -j"});

    // Declared read-only like show, which agrees with IdleAnswer::run reporting didWrite as false
    // for this answer.
    auto keep = readOnly(database("keep", "Keep the idle time: the timers go on as they were."));
    keep.discussion =
        "The time you were away stays on the timers, and the question is answered. It fails "
        "when no question is waiting.\n\n" +
        examples({" idle                        # read the question first", " idle keep"});

    // Not wrapped in readOnly, unlike the two verbs above: this answer reports didWrite as true.
    auto discard = database("discard", "Cut the idle time off the timers and stop them.",
                            {flag("continue", {"continue"}, {},
                                  "After the cut, start a new timer now on each to-do.")});
    discard.discussion =
        "Each timer the question asks about is cut back to when the idle time began, and stops "
        "there. With --continue a new timer then starts now on each of their to-dos, except one "
        "another Mac is running now unless you chose to run it on both Macs (Run here too); the "
        "reply says what was not restarted. It fails when no question is waiting.\n\n" +
        examples({" idle discard                # the timers stay stopped",
                  " idle discard --continue     # carry on working from now"});

    auto spec = group("idle", "Show or answer the idle question.",
                      {std::move(show), std::move(keep), std::move(discard)}, "show");
    spec.discussion =
        "When a timer ran while you were away (no input for timers.idle-after minutes, or the "
        "Mac slept), the Quib app asks whether that time counts. The question waits until it is "
        "answered, here or in the Quib app. With no verb it shows the question.\n\n" +
        examples({" idle                        # the question and its timers",
                  " idle keep                   # the time away counts",
                  " idle discard                # cut it off and stop the timers",
                  " idle discard --continue     # cut it off, then start them again"});
    return spec;
}

CommandOutput IdleShow::run(CLIContext& context) {
    const DaySnapshot snapshot = DaySnapshot::make(context);
    const std::optional<IdleQuestion> question = IdleQuestion::pending(context, snapshot);

    CommandOutput output;
    // Not a failure here: the text says so and the JSON is null, so a script can ask without
    // handling an error.
    if (!question) {
        output.text = noQuestion;
        output.json = jsonOutput(Json(nullptr));
        return output;
    }
    std::string text = question->headline(context);
    for (const EntryDTO& entry : question->entries) {
        text += "\n  " + label(entry) + " (" + entry.duration + (entry.running ? "" : ", stopped") +
                ")";
    }
    text += "\nAnswer: " + tool + " idle keep, " + tool + " idle discard, or " + tool +
            " idle discard --continue";
    output.text = std::move(text);
    // The JSON is produced later, once the time zone is given, so the lambda holds its own record
    // and does not refer to the local question.
    output.json = [record = question->dto()](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

Json IdleAnswer::Output::toJson(std::string_view zoneId) const {
    Json json{{"answer", answer},
              {"idleSince", jsonDate(idleSince, zoneId)},
              {"entries", recordList(entries, zoneId)},
              {"resumed", recordList(resumed, zoneId)}};
    // An empty "resumed" is still written as a list, but "notRestarted" is left out, so a reader
    // must test for that key.
    if (!notRestarted.empty()) json["notRestarted"] = recordList(notRestarted, zoneId);
    return json;
}

// Each run builds a full line naming the Macs that run the same work, and equal lines are then
// dropped. Two runs of one to-do on Macs "Studio" and "Laptop" both build "... runs on Studio and
// Laptop now.", and one line remains. This works because the inner loop goes through the runs in
// the same order each time, which keeps the names in the same order.
std::vector<std::string> IdleAnswer::notRestartedLines(const std::vector<RemoteRun>& runs,
                                                       const DaySnapshot& snapshot) {
    std::vector<std::string> lines;
    for (const RemoteRun& run : runs) {
        const TimeEntry& entry = run.entry;
        std::vector<std::string> machines;
        for (const RemoteRun& other : runs) {
            // Runs match by to-do when there is one, whatever their projects. When neither run has
            // a to-do, the first comparison holds for both and the project decides.
            const bool sameWork = other.entry.planItemId == entry.planItemId &&
                                  (entry.planItemId || other.entry.projectId == entry.projectId);
            if (!sameWork) continue;
            // Macs without a name share the words "another Mac", so several of them appear once in
            // the line.
            std::string name = other.machineName.value_or("another Mac");
            if (std::find(machines.begin(), machines.end(), name) == machines.end()) {
                machines.push_back(std::move(name));
            }
        }
        std::string work = "it";
        // The name falls back step by step: the to-do's title, then the project's name when there
        // is no to-do or the snapshot lacks it, then "it".
        if (const PlanItem* item = entry.planItemId ? snapshot.item(entry.planItemId) : nullptr) {
            work = item->title;
        } else if (const Project* project = snapshot.project(entry.projectId)) {
            work = project->name;
        }
        std::string names;
        for (const std::string& name : machines) names += (names.empty() ? "" : " and ") + name;
        std::string line = "Not restarted: " + work + " runs on " + names + " now.";
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

CommandOutput IdleAnswer::run(IdleResponse response, CLIContext& context) {
    // Without a store there is nowhere a question could be waiting, so this is the same error as
    // finding none.
    if (!context.store) throw CLIError::notFound(noQuestion, {});
    // Taken before the answer so that a view is at hand if the second read fails.
    const DaySnapshot before = DaySnapshot::make(context);

    std::size_t answered = 0;
    IdleRestart restart;
    // answered and restart live outside the callback because the replies below need them after
    // take has returned. The callback runs only with a prompt in hand, so they keep their starting
    // values on the other outcomes, which throw below.
    const PendingIdlePrompt::Outcome outcome = PendingIdlePrompt::take(
        *context.store, context.db->fileURL(), [&](const IdlePrompt& prompt) {
            // Counted before answerIdle, because the answer can remove entries; the reply tells
            // how many timers the question covered when it was answered.
            answered = existingEntries(prompt, *context.db);
            // A question of entries that are all gone stays stored, for the app to drop.
            if (answered == 0) throw CLIError::notFound(noQuestion, {});
            restart = context.timerService().answerIdle(prompt, response, false, context.now);
        });
    // Only taken gets past this switch, and the prompt is dereferenced right after it. A busy
    // question gets an error of its own, since trying again can help there.
    switch (outcome.kind) {
        case PendingIdlePrompt::Outcome::Kind::none:
            throw CLIError::notFound(noQuestion, {});
        case PendingIdlePrompt::Outcome::Kind::busy:
            throw CLIError::unavailable(
                "The idle question is being answered this moment; try again.");
        case PendingIdlePrompt::Outcome::Kind::taken:
            break;
    }
    const IdlePrompt& prompt = *outcome.prompt;

    // The records show what the answer changed; the earlier view serves if this read fails.
    std::optional<DaySnapshot> after;
    // The answer has already been given at this point, so letting the exception out would report a
    // finished action as failed.
    try {
        after = DaySnapshot::make(context);
    } catch (const std::exception&) {
    }
    const DaySnapshot& snapshot = after ? *after : before;

    Output record;
    record.answer = std::string(idleResponseName(response));
    record.idleSince = prompt.idleSince;
    record.entries = IdleQuestion::entryRecords(prompt, context, snapshot);
    // These entries and the runs below come from the restart that the callback stored, and are
    // described with whichever snapshot was picked above.
    for (const TimeEntry& entry : restart.resumed) {
        record.resumed.push_back(entryDTO(entry, snapshot));
    }
    for (const RemoteRun& run : restart.notRestarted) {
        record.notRestarted.push_back(runRecord(run, snapshot, *context.db));
    }

    const std::string since = clockText(prompt.idleSince, context.calendar);
    std::vector<std::string> lines;
    if (response == IdleResponse::keep) {
        lines.push_back("Kept: the time since " + since + " stays on " + timerCount(answered) +
                        ".");
    } else {
        lines.push_back("Discarded: the time since " + since + " is off " +
                        timerCount(answered) + ".");
        for (const EntryDTO& started : record.resumed) {
            lines.push_back("Started again: " + label(started));
        }
        // There can be fewer lines than records in the JSON: one to-do running on two other Macs
        // gives two notRestarted records but a single line.
        for (std::string& line : notRestartedLines(restart.notRestarted, snapshot)) {
            lines.push_back(std::move(line));
        }
        // Only --continue asks for a restart, so only then does an empty result need a reason. If
        // another Mac's run held a timer back, the lines above already say so. stoppedBySleep
        // picks between the two explanations.
        if (response == IdleResponse::discardAndContinue && restart.resumed.empty() &&
            restart.notRestarted.empty()) {
            lines.push_back(
                prompt.stoppedBySleep
                    ? "Nothing started again: a sleep or a quit had already stopped the timers. "
                      "The running app restarts the ones it paused for a sleep; after a quit "
                      "they stay stopped (`" +
                          tool + " start`)."
                    : "Nothing started again: the to-dos are finished or their projects "
                      "archived.");
        }
    }

    CommandOutput output;
    for (const std::string& line : lines) {
        if (!output.text.empty()) output.text += '\n';
        output.text += line;
    }
    // record is moved into the lambda here, so the text above, which reads record.resumed, has to
    // be finished first.
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    // Keep counts as no write, but the app request below is set for each of the three answers.
    output.didWrite = response != IdleResponse::keep;
    output.appRequest = AppRequest::idleAnswered(response);
    return output;
}

CommandOutput idleShowBody(CLIContext& context, const ParsedCommand&) {
    return IdleShow::run(context);
}

CommandOutput idleKeepBody(CLIContext& context, const ParsedCommand&) {
    return IdleAnswer::run(IdleResponse::keep, context);
}

CommandOutput idleDiscardBody(CLIContext& context, const ParsedCommand& command) {
    // The flag only selects the response; the cut, the restart and the reply are all handled in
    // IdleAnswer::run.
    return IdleAnswer::run(
        command.flag("continue") ? IdleResponse::discardAndContinue : IdleResponse::discard,
        context);
}

}  // namespace quib::cli
