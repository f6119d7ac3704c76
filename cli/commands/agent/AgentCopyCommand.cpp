/*
 * Copies recorded agent time onto a chosen project, or tells what such a copy would do. The parsed
 * options become a command object whose run method refuses clashing flags, finds the entry and the
 * project, and settles on a source (one entry, part of one, or a day's row) and a to-do choice.
 * The service then plans the copy, and the messages and JSON draw on that plan. A dry run returns
 * at that point; otherwise the service writes, and its result supplies the lines for what was
 * made.
 */
#include "cli/commands/agent/AgentCopyCommand.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "agents/AgentCopyService.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/input/TimeNotes.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/EntryIdLookup.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/Table.hpp"
#include "database/RecordAccess.hpp"
#include "model/CaseMapping.hpp"
#include "model/DayKey.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlanItem.hpp"

namespace quib::cli {

namespace {

// Stands between company and project in a place name, with a space on both sides of the middle
// dot.
constexpr const char* copyDot = " \u00B7 ";

// The cast drops the fraction, so 59.9 seconds is reported as 59 in JSON and not rounded up to 60.
std::int64_t copyWhole(double seconds) {
    return static_cast<std::int64_t>(seconds);
}
// The fraction goes before formatting, so the text shows the same whole seconds as the JSON.
std::string copyClock(double seconds) {
    return DurationFormat::clock(static_cast<double>(flooredInt(seconds)));
}

// The end floored to a whole second minus the start floored the same way.
std::int64_t wholeLength(Instant start, Instant end) {
    using std::chrono::floor;
    using std::chrono::seconds;
    // Flooring each end makes the length agree with the clock times printed beside it: from
    // 10:00:00.9 to 10:00:02.1 is 1.2 seconds, yet it counts as 2 because the ends read 10:00:00
    // and 10:00:02.
    return (floor<seconds>(end) - floor<seconds>(start)).count();
}

// "  start to end  length", the end with its day only when it falls on another one.
std::string spanLine(Instant start, std::optional<Instant> end, double seconds,
                     bool withSeconds, const Calendar& calendar) {
    // The start carries its day in every case, so a line can be read without knowing which day the
    // entry belongs to.
    std::string line = "  " + dateTimeText(start, calendar, withSeconds) + " to ";
    if (!end) {
        // An entry without an end is a running one; the caller passes the length it has reached so
        // far.
        line += "now";
    } else if (DayKey(start, calendar) == DayKey(*end, calendar)) {
        line += clockText(*end, calendar, withSeconds);
    } else {
        line += dateTimeText(*end, calendar, withSeconds);
    }
    return line + "  " + copyClock(seconds);
}

// The break goes in front of each line but the first, so the text has no trailing newline and an
// empty list gives an empty string.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Gives nothing both when the to-do no longer exists and when reading it fails; the caller then
// prints the entry without a title.
std::optional<std::string> todoTitle(const CLIContext& context, const Uuid& id) {
    try {
        return context.db->read([&]() -> std::optional<std::string> {
            auto item = fetchRecord<PlanItem>(context.db->writer(), columnValue(id));
            if (!item) return std::nullopt;
            return item->title;
        });
    } catch (const std::exception&) {
        // The copy is made; a title that cannot be read only goes unshown.
        return std::nullopt;
    }
}

// The service's refusals are the user's to mend, like a usage error: exit code 1 with the
// service's sentence (an error the frame does not know would exit 3).
template <class Body>
auto refusalsAsUsage(Body&& body) {
    // Only the service's own refusals are translated. Any other exception passes through unchanged
    // and keeps its own exit code.
    try {
        return body();
    } catch (const AgentCopyService::CopyError& error) {
        throw CLIError::usage(error.errorDescription());
    }
}

}  // namespace

// The checks that need only the flags come first, so a contradictory command is refused before
// anything is looked up. Nothing is written before the call to the service's copy near the end.
CommandOutput AgentCopyCommand::run(CLIContext& context) const {
    // This is the one place where extend is read. Further down the mode depends on parallel alone,
    // so giving --extend has the same effect as giving neither.
    if (extend && parallel) throw CLIError::usage("Give --extend or --parallel, not both.");
    if (noTodo && todo) throw CLIError::usage("Give --todo or --no-todo, not both.");
    // A title of nothing but spaces or newlines counts as no title, and is refused instead of
    // being taken as a wish for no to-do.
    if (todo && casemapping::trimWhitespaceAndNewlines(*todo).empty()) {
        throw CLIError::usage(
            "--todo names no title; give one, or --no-todo for a copy on no to-do.");
    }
    // A row spans the whole day of the entry, and the choice of source below tests row first, so
    // the two bounds would otherwise be ignored without a word.
    if (row && (from || to)) {
        throw CLIError::usage("--row copies whole entries; it does not take --from or --to.");
    }

    const TimeEntry source = findEntryByIdPrefix(entry, context);
    // True for a single agent entry that is still running, whose copy may go on as the user's
    // timer. With --row it is false even if the named entry is running: running entries of a row
    // are left out and counted instead.
    const bool takenOver = source.isRunning() && source.isAgentTime() && !row;
    if (takenOver && (from || to)) {
        throw CLIError::usage(
            "That agent time is still being recorded: copy it whole, without --from and --to, "
            "or a part of it once it stops.");
    }
    // Takes the sentence from the service's own error, so the user reads the same words whichever
    // of the two refuses.
    if (takenOver && parallel) {
        throw CLIError::usage(
            AgentCopyService::CopyError::sentence(AgentCopyService::CopyError::Case::runningParallel));
    }

    const Project target = Catalogue::load(context).project(project, company, context.names,
                                                            std::nullopt, true);

    // The day is that of the entry's start: one that began at 23:30 and ran past midnight belongs
    // to the earlier day, both for --row and for a bare time in --from or --to.
    const DayKey day(source.startedAt, context.calendar);
    TimeNotes notes;
    AgentCopySource copySource = AgentCopySource::entry(source.id);
    if (row) {
        copySource =
            AgentCopySource::row(source.projectId, source.planItemId, day.range(context.calendar));
    } else if (from || to) {
        const Instant dayStart = day.start(context.calendar);
        // A missing bound falls back to the entry's own: --from alone copies up to its end, or up
        // to now if it has none, and --to alone copies from its start. Bounds outside the entry
        // are not clipped here.
        const Instant lower = from ? parseDateTime(*from, context.calendar, dayStart, context.now,
                                                   &notes, false)
                                   : source.startedAt;
        const Instant upper =
            to ? parseDateTime(*to, context.calendar, dayStart, context.now, &notes, false)
               : source.endedAt.value_or(context.now);
        // Written as a negated comparison so that equal bounds are refused too; --from 10:15 --to
        // 10:15 would be an empty part.
        if (!(upper > lower)) throw CLIError::usage("--to must be after --from.");
        copySource = AgentCopySource::part(source.id, InstantRange{lower, upper});
    }

    // With neither flag the copy goes on a to-do titled as the agent named its work. Both flags
    // together were refused above, so the order of the tests does not matter.
    AgentCopyToDo choice = AgentCopyToDo::agentTitle();
    if (noTodo) {
        choice = AgentCopyToDo::none();
    } else if (todo) {
        choice = AgentCopyToDo::titled(*todo);
    }

    // The plan is made for a real copy as well, because its overlap and earlier copies go into the
    // messages. It must come before the copy, or the entries just made could be listed as already
    // existing.
    const AgentCopyService service(context.db);
    const AgentCopyPlan plan =
        refusalsAsUsage([&] { return service.plan(copySource, target.id, choice, context.now); });
    const std::string label = Catalogue::load(context).projectLabel(target);
    // For an hour of which the project already has 15 minutes, extending adds 45 minutes and a
    // parallel copy adds the full hour.
    const double adds = parallel ? plan.seconds : plan.extendSeconds();
    // Only extending leaves time out, so a parallel copy never says that some was already covered.
    const bool covered = plan.overlapSeconds > 0 && !parallel;

    std::vector<std::string> lines;
    if (!plan.existingCopies.empty()) {
        std::vector<std::string> places;
        // Several copies on the same project are named once, in the order they were first met; the
        // JSON further down still lists every one.
        for (const ExistingAgentCopy& copy : plan.existingCopies) {
            std::string place = copy.companyName + copyDot + copy.projectName;
            if (std::find(places.begin(), places.end(), place) == places.end()) {
                places.push_back(std::move(place));
            }
        }
        std::string joined;
        for (const std::string& place : places) joined += (joined.empty() ? "" : ", ") + place;
        lines.push_back("A copy of this agent time already exists on " + joined + ".");
    }
    if (plan.skippedRunning == 1) {
        lines.push_back("One entry is still being recorded and left out.");
    } else if (plan.skippedRunning > 1) {
        lines.push_back(std::to_string(plan.skippedRunning) +
                        " entries are still being recorded and left out.");
    }

    // These keys are common to the dry run and the real copy, and each branch adds its own. The
    // "overlap" key names the mode, not an amount of time.
    Json json = {{"overlap", parallel ? "parallel" : "extend"},
                 {"sourceSeconds", copyWhole(plan.seconds)},
                 {"overlapSeconds", copyWhole(plan.overlapSeconds)},
                 {"coveredSeconds", copyWhole(plan.coveredSeconds())},
                 {"selfOverlapSeconds", copyWhole(plan.selfOverlapSeconds)},
                 {"skippedRunning", plan.skippedRunning}};
    // Starting from an array makes the key print as [] rather than null when there are no earlier
    // copies.
    Json existing = Json::array();
    for (const ExistingAgentCopy& copy : plan.existingCopies) {
        existing.push_back({{"entryId", copy.entryId.text()},
                            {"company", copy.companyName},
                            {"project", copy.projectName}});
    }
    json["existingCopies"] = std::move(existing);

    CommandOutput output;
    // Only the parsing of --from and --to adds notes, so this is empty for a whole entry or a row.
    output.note = joinedLines(notes.lines);
    output.noteUnderJSON = true;

    // This branch has to return before the service's copy is called, since that is what keeps a
    // dry run from writing. It leaves didWrite untouched.
    if (dryRun) {
        lines.push_back(
            "Would add " + copyClock(adds) + " to " + label +
            (covered ? " (" + copyClock(plan.overlapSeconds) + " is already covered)." : "."));
        if (takenOver) {
            lines.push_back(plan.startsTimer
                                ? "Its last part would run on as your timer until you stop it; "
                                  "the agent's entry goes on recording."
                                : label + " already has time running, so no timer would start.");
        }
        if (parallel && plan.overlapSeconds > 0) {
            lines.push_back(copyClock(plan.overlapSeconds) + " of it overlaps time already there.");
        }
        // Below one second the clock text would show zero, so the line is left out.
        if (plan.selfOverlapSeconds >= 1) {
            lines.push_back(copyClock(plan.selfOverlapSeconds) +
                            " of the overlap is these entries overlapping each other.");
        }
        // Stays empty for a parallel copy, which adds the whole source and has no gaps to list.
        std::vector<InstantRange> pieces;
        if (!parallel) {
            pieces = plan.extendPieces;
            std::stable_sort(pieces.begin(), pieces.end(),
                             [](const InstantRange& a, const InstantRange& b) {
                                 return a.lower < b.lower;
                             });
        }
        // A lone piece is listed only if at least a second was covered, because otherwise it is
        // simply the whole source. From 9:00 to 10:00 with 9:20 to 9:30 taken there are two pieces
        // and both are listed; with 9:00 to 9:15 taken, the one piece from 9:15 shows what is
        // left.
        if (pieces.size() > 1 || (pieces.size() == 1 && plan.overlapSeconds >= 1)) {
            for (const InstantRange& piece : pieces) {
                const std::int64_t length = wholeLength(piece.lower, piece.upper);
                // Under a minute the seconds are shown, as 10:15:05 to 10:15:45 would otherwise
                // read 10:15 to 10:15.
                lines.push_back(spanLine(piece.lower, piece.upper, static_cast<double>(length),
                                         length < 60, context.calendar));
            }
        }

        json["dryRun"] = true;
        if (takenOver) json["startsTimer"] = plan.startsTimer;
        // Holds what would be copied, while the two arrays below stay empty, so a script finds the
        // same keys as after a real copy.
        json["copiedSeconds"] = copyWhole(adds);
        json["copies"] = Json::array();
        json["createdTodoIds"] = Json::array();
        output.text = joinedLines(lines);
        // A parallel dry run has no dates in its JSON and can be built at once. The pieces have
        // dates, which need the zone that is known only when the output is printed.
        if (parallel) {
            output.json = jsonOutput(std::move(json));
        } else {
            // Captures by value because the function has returned by the time this runs, and fills
            // a fresh copy of the JSON so that a second call would not change the first one's
            // data.
            output.json = [json = std::move(json), pieces](std::string_view zoneId) {
                Json value = json;
                Json list = Json::array();
                for (const InstantRange& piece : pieces) {
                    list.push_back({{"start", jsonDate(piece.lower, zoneId)},
                                    {"end", jsonDate(piece.upper, zoneId)},
                                    {"seconds", wholeLength(piece.lower, piece.upper)}});
                }
                value["pieces"] = std::move(list);
                return value;
            };
        }
        return output;
    }

    // Takes the same source, project, to-do choice and moment as the plan, so a running entry is
    // measured up to the same instant in both.
    const AgentCopyResult result = refusalsAsUsage([&] {
        return service.copy(copySource, target.id, choice,
                            parallel ? AgentCopyOverlap::parallel : AgentCopyOverlap::extend,
                            false, context.now, context.calendar);
    });
    // Made after the copy, so that it is read with the new entries already stored.
    const DaySnapshot snapshot = DaySnapshot::make(context);
    std::vector<EntryDTO> copies;
    for (const TimeEntry& made : result.entries) copies.push_back(entryDTO(made, snapshot));

    // Extending can find no gap at all. That is a normal outcome with a message of its own, not an
    // error.
    if (result.isEmpty()) {
        lines.push_back(label +
                        " already covers that time; nothing was copied. Give --parallel to add "
                        "it alongside.");
    } else {
        std::string line = "Copied " + copyClock(result.seconds()) + " to " + label;
        if (result.entries.size() > 1) {
            line += " in " + std::to_string(result.entries.size()) + " pieces";
        }
        line += covered ? " (" + copyClock(plan.overlapSeconds) + " was already covered)." : ".";
        lines.push_back(std::move(line));
        for (const TimeEntry& made : result.entries) {
            // A copy that is still running has no end, so it takes no seconds here and its line
            // ends in "now".
            const bool withSeconds =
                made.endedAt && wholeLength(made.startedAt, *made.endedAt) < 60;
            std::string entryLine = spanLine(made.startedAt, made.endedAt,
                                             made.duration(context.now), withSeconds,
                                             context.calendar);
            if (made.planItemId) {
                if (auto title = todoTitle(context, *made.planItemId)) entryLine += "  " + *title;
            }
            lines.push_back(std::move(entryLine));
        }
        // The timer comes from the result, not the plan, so the message tells what did happen. The
        // second message is for a running entry whose project already had time running.
        if (result.timer()) {
            lines.push_back("The last part runs on as your timer until you stop it (" + tool +
                            " stop); the agent's entry goes on recording.");
        } else if (takenOver) {
            lines.push_back(label + " already has time running, so no timer started.");
        }
    }

    // Present only when a running entry was copied; for other copies the key is absent, not false.
    if (takenOver) json["startsTimer"] = result.timer().has_value();
    json["copiedSeconds"] = copyWhole(result.seconds());
    // Replaces the plan's count with the one from the copy itself.
    json["skippedRunning"] = result.skippedRunning;
    Json created = Json::array();
    for (const Uuid& id : result.createdToDoIds) created.push_back(id.text());
    json["createdTodoIds"] = std::move(created);
    output.text = joinedLines(lines);
    output.json = [json = std::move(json), copies = std::move(copies)](std::string_view zoneId) {
        Json value = json;
        value["copies"] = recordList(copies, zoneId);
        return value;
    };
    // Stays false when the project already covered everything and no entry was made.
    output.didWrite = !result.isEmpty();
    return output;
}

CommandSpec agentCopyCommand() {
    auto project = option("project", {"project"}, {'p'},
                          "The project of yours the copy lands on, by name or id.");
    // Set on the option before it is moved into the list below.
    project.required = true;
    // The first string of each option is the key that agentCopyBody looks up, and the braced one
    // is what the user types: "dryRun" for --dry-run. Renaming a key here means renaming it there
    // too.
    auto spec = database(
        "copy", "Copy agent time onto one of your own projects.",
        {positional(
             "entry",
             "The agent time entry's id, or the start of it (" + tool + " agent time --ids).",
             true),
         std::move(project),
         option("company", {"company"}, {'c'},
                "That project's company, when two projects share the name."),
         option("todo", {"todo"}, {},
                "The to-do's title on your project: one that exists is used, otherwise it is "
                "made (default: the agent's title)."),
         flag("noTodo", {"no-todo"}, {}, "Put the copy on no to-do."),
         option("from", {"from"}, {},
                "Copy only from this time on: \"YYYY-MM-DD HH:MM\" local time, \"yesterday "
                "9am\", \"-2d 17:30\", a bare time (09:00, 5pm) for the entry's day, or ISO 8601 "
                "with its offset as --json prints it (2026-10-05T11:00:00+05:00)."),
         option("to", {"to"}, {}, "Copy only up to this time."),
         flag("row", {"row"}, {},
              "Copy every entry of the same to-do on the entry's day, not this one alone."),
         flag("extend", {"extend"}, {},
              "Add only the time the project does not already cover (the default)."),
         flag("parallel", {"parallel"}, {}, "Add the whole copy alongside what is there."),
         flag("dryRun", {"dry-run"}, {}, "Show what the copy would do; write nothing.")});
    // Relies on run writing nothing in a dry run, so any new write has to go below its early
    // return.
    spec.switches.readOnlyWhenDryRun = true;
    spec.discussion =
        "The copy is an ordinary time entry on the project you name: yours to edit, billed by "
        "that project's rule. The agent's own entry stays where it is, and each says where the "
        "other is. Copy one entry by its id (" +
        tool +
        " agent time --ids), a part of it with --from and --to, or with --row every entry of "
        "the same to-do on that day.\n\n"
        "Where the copy overlaps time the project already has, --extend (the default) adds "
        "only the time the project does not cover yet, which can be several pieces or nothing, "
        "and --parallel adds the whole copy alongside. The copy goes on a to-do with the title "
        "the agent gave its work, found on your project or made there finished; --todo names "
        "another, and --no-todo none. --dry-run shows what would happen and writes nothing.\n\n"
        "An entry still being recorded is taken over: it is copied from its start up to now "
        "with --extend, and the copy goes on as your own timer on that to-do until you stop it "
        "(" +
        tool +
        " stop), whatever the agent does. The agent's entry goes on recording as before. Its "
        "to-do must be unfinished: one with the agent's title is used, or made unfinished. "
        "--from, --to and --parallel are refused for it; where the project already has time "
        "running, nothing starts and only the gaps before it are added.\n\n" +
        examples({" agent copy 3F2A9C1B -p Website",
                  " agent copy 3F2A9C1B -p Website --todo \"Fix login bug\"",
                  " agent copy 3F2A9C1B -p Website --from 10:15 --to 11:00",
                  " agent copy 3F2A9C1B -p Website --row --parallel",
                  " agent copy 3F2A9C1B -p Website --dry-run"});
    return spec;
}

CommandOutput agentCopyBody(CLIContext& context, const ParsedCommand& command) {
    AgentCopyCommand copy;
    copy.entry = command.value("entry").value_or("");
    copy.project = command.value("project").value_or("");
    copy.company = command.value("company");
    copy.todo = command.value("todo");
    copy.noTodo = command.flag("noTodo");
    copy.from = command.value("from");
    copy.to = command.value("to");
    copy.row = command.flag("row");
    copy.extend = command.flag("extend");
    copy.parallel = command.flag("parallel");
    copy.dryRun = command.flag("dryRun");
    return copy.run(context);
}

}  // namespace quib::cli
