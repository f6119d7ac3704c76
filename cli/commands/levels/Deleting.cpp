/*
 * Deletes a company or a project from the command line, along with the to-dos and entries in it.
 * Both bodies keep one order: find the record in a catalogue, count what would go, list the
 * running timers that would end, apply the --force rule, fill the DTO, ask, and only then call the
 * service that removes. All that the output reports is gathered before the removal, because
 * afterwards the rows could no longer be read. The counts, the ended timers and the removal share
 * context.now, so they speak of the same instant.
 */
#include "cli/commands/levels/Deleting.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/MachineNames.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/lookup/StoppedTimers.hpp"
#include "database/RecordAccess.hpp"
#include "model/DurationFormat.hpp"
#include "model/TimeEntry.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"
#include "services/RecordQueries.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// Opens with a full stop because requireForce puts it straight after the summary or the timers
// phrase, neither of which ends its sentence.
const char* const archiveInstead =
    ". Archive it instead to keep the history, or add --force to delete it all.";

ArgumentSpec forceFlag() {
    return flag("force", {"force"}, {'f'}, "Delete even with to-dos and entries in it.");
}

// The level's own arguments stay in front and the shared switches follow, so both delete commands
// offer the same --force and --yes that their bodies read back by name.
std::vector<ArgumentSpec> deleteArguments(std::vector<ArgumentSpec> own) {
    append(own, {forceFlag()});
    append(own, yesOption());
    return own;
}

// The level goes in as a plain word, "company" or "project", so this help keeps those words even
// where the user has renamed the levels.
std::string deleteDiscussion(const std::string& level, const std::vector<std::string>& lines) {
    return "Takes the whole name or the id, never part of a name. A " + level +
           " with to-dos or entries is deleted only with --force. Without it the command says "
           "what would go. It asks before deleting, and --yes (-y) answers ahead. Where it "
           "cannot ask (stdin is not a terminal: a script, a pipe) it deletes only with --yes. "
           "There is no undo: archive the " +
           level + " instead to keep its history.\n\n" + examples(lines);
}

// Carries the counts taken before the delete into the JSON record, so they match the numbers in
// the question and in the closing line.
RemovedDTO removedOf(const DeletionImpact& impact) {
    return RemovedDTO::make(impact.projectCount, impact.todoCount, impact.entryCount,
                            impact.trackedSeconds);
}

// Only a count of exactly 1 takes the singular; 0 is plural like 2 or 12.
std::string countedWord(std::int64_t count, const LevelNames& names, Level level) {
    return std::to_string(count) + " " + names.inSentence(level, count != 1);
}

// The --force rule: to-dos or entries only go when the user says so, and the refusal says
// what would have gone. It comes before the question, so a refused delete never asks.
void requireForce(const DeletionImpact& impact, bool force, const std::string& name,
                  const std::string& summary, const std::vector<EntryDTO>& timers) {
    // A record with nothing to lose passes without --force and goes on to the question.
    if (!impact.hasSomethingToLose() || force) return;
    // With one timer running, the message reads "Deleting Acme removes 2 projects, 5 to-dos and 12
    // entries, 3h 20m tracked, and ends 1 running timer (...). Archive it instead ...". The throw
    // leaves the body before anything is asked or removed.
    throw CLIError::usage("Deleting " + name + " removes " + summary +
                          endedTimersPhrase(timers, "and ends") + archiveInstead);
}

// An id match wins over a name match, and the name is tried only when no id fits. Archived
// companies are not filtered out here, so they can be deleted too.
Company findCompany(const Catalogue& catalogue, const std::string& typed, const LevelNames& names) {
    if (auto byId = Lookup::companyByIdPrefix(typed, catalogue.companies, names)) return *byId;
    NameMatch<Company> how;
    how.id = [](const Company& c) { return c.id; };
    how.exactFor = "delete";
    how.label = Lookup::companyLabel;
    return Lookup::byName(typed, catalogue.companies, Level::company, names, how);
}

template <class DTO>
JSONOutput jsonOf(DTO dto) {
    // The closure owns the DTO, because it is called after the body has returned and its locals
    // are gone. The zone is known only at that call, so the JSON cannot be built earlier.
    return [dto = std::move(dto)](std::string_view zoneId) { return dto.toJson(zoneId); };
}

// Counts inside a single read, so the projects, to-dos, entries and seconds belong together. The
// flag chooses the level: true counts for a company, false for a project.
DeletionImpact readImpact(CLIContext& context, bool company, const Uuid& id) {
    return context.db->read([&] {
        Database& db = context.db->writer();
        return company ? DeletionImpact::ofCompany(db, id, context.now)
                       : DeletionImpact::ofProject(db, id, context.now);
    });
}

}  // namespace

// Builds the one phrase that the refusal, the question and the closing line all use, so the three
// cannot differ in their numbers.
std::string deletionSummary(const DeletionImpact& impact, const LevelNames& names,
                            bool withProjects) {
    std::vector<std::string> parts;
    if (withProjects) parts.push_back(countedWord(impact.projectCount, names, Level::project));
    parts.push_back(countedWord(impact.todoCount, names, Level::todo));
    // Entries have fixed words, unlike projects and to-dos, which follow the user's level names.
    parts.push_back(std::to_string(impact.entryCount) +
                    (impact.entryCount == 1 ? " entry" : " entries"));

    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last part is joined by "and", the earlier ones by commas. Three parts give "2
        // projects, 5 to-dos and 12 entries"; a project delete has two parts and gives "5 to-dos
        // and 12 entries".
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    // From a minute up the short form is enough: 12000 seconds read as 3h 20m. From 1 to 59
    // seconds the precise form is used, so that a little time still shows, and 0 adds nothing.
    if (impact.trackedSeconds >= 60) {
        text += ", " + DurationFormat::shortText(impact.trackedSeconds) + " tracked";
    } else if (impact.trackedSeconds >= 1) {
        text += ", " + DurationFormat::precise(impact.trackedSeconds) + " tracked";
    }
    return text;
}

// For callers without a day snapshot: makes one and passes no extra to-dos, so only the projects
// and their own to-dos decide.
std::vector<EntryDTO> timersEndedByDeleting(const CLIContext& context,
                                            const std::vector<Uuid>& projectIds) {
    return timersEndedByDeleting(context, DaySnapshot::make(context), projectIds, {});
}

// Works in two steps: one read picks the running entries concerned, then each is turned into a DTO
// outside that read. Nothing is stored; the timers themselves end only with the later delete.
std::vector<EntryDTO> timersEndedByDeleting(const CLIContext& context, const DaySnapshot& snapshot,
                                            const std::vector<Uuid>& projectIds,
                                            const std::vector<Uuid>& todoIds) {
    const std::set<Uuid> projects(projectIds.begin(), projectIds.end());
    const std::vector<TimeEntry> running = context.db->read([&] {
        Database& db = context.db->writer();
        std::set<Uuid> todos(todoIds.begin(), todoIds.end());
        // Without projects there are no ids to look up, so the query is skipped and just the
        // to-dos passed in count.
        if (!projects.empty()) {
            std::vector<ColumnValue> values;
            // The ids come from the set, so a project named twice is bound once and the number of
            // marks equals the number of values.
            for (const Uuid& id : projects) values.push_back(columnValue(id));
            for (const Row& row : db.query("SELECT id FROM plan_item WHERE projectId IN (" +
                                               valueMarks(values.size()) + ")",
                                           values)) {
                todos.insert(row.uuid("id"));
            }
        }
        // A timer filed under another project but tied to one of these to-dos ends too.
        std::vector<TimeEntry> concerned;
        for (TimeEntry& entry : RecordQueries::running(db)) {
            // Both conditions sit in one test, so a timer that is on a project and also tied to
            // one of its to-dos is listed once.
            if (projects.count(entry.projectId) > 0 ||
                (entry.planItemId && todos.count(*entry.planItemId) > 0)) {
                concerned.push_back(std::move(entry));
            }
        }
        return concerned;
    });

    // Without a key for this machine, an entry that carries a key counts as running elsewhere. An
    // entry without a key is never marked so.
    const std::optional<std::string> here = context.db->deviceKey();
    std::vector<EntryDTO> timers;
    timers.reserve(running.size());
    for (const TimeEntry& entry : running) {
        TimeEntry ended = entry;
        // An entry may start later than context.now, for instance when another machine's clock
        // runs ahead. Started at 10:05 with now at 10:00, it ends at 10:05 and lasts zero time
        // instead of a negative one.
        ended.endedAt = std::max(entry.startedAt, context.now);
        EntryDTO dto = entryDTO(ended, snapshot);
        if (entry.deviceKey && (!here || *here != *entry.deviceKey)) {
            dto.onAnotherMac = true;
            // Outside the read above: the machine names are read in a transaction of their own.
            dto.machine = entryRunsElsewhereName(entry, *context.db);
        }
        timers.push_back(std::move(dto));
    }
    return timers;
}

// Starts with a comma and a space so that callers can append it directly to a summary; with no
// timers it adds nothing and the sentence still reads well.
std::string endedTimersPhrase(const std::vector<EntryDTO>& timers, const std::string& verb) {
    if (timers.empty()) return {};
    std::string text = ", " + verb + " " + std::to_string(timers.size()) + " running timer" +
                       (timers.size() == 1 ? "" : "s") + " (";
    for (std::size_t i = 0; i < timers.size(); ++i) {
        // Timers are parted by semicolons, since a comma already stands between each label and its
        // duration.
        if (i > 0) text += "; ";
        text += label(timers[i]) + ", " + timers[i].duration;
    }
    return text + ")";
}

CommandSpec companyDeleteSpec() {
    auto spec = database(
        "delete", "Delete a company with its projects, to-dos and time entries.",
        deleteArguments({positional("company", "Whole name (or id) of the company.", true)}));
    spec.discussion =
        deleteDiscussion("company", {" company delete Acme --force   # with everything in it",
                                     " company delete Acme -f -y     # the same, without the "
                                     "question"});
    return spec;
}

// Passes the company's projects on twice: as ids to find the timers, and whole to fill the DTO.
CommandOutput companyDeleteBody(CLIContext& context, const ParsedCommand& command) {
    const Catalogue catalogue = Catalogue::load(context);
    const Company company =
        findCompany(catalogue, command.value("company").value_or(""), context.names);
    const DeletionImpact impact = readImpact(context, true, company.id);
    const std::string summary = deletionSummary(impact, context.names, true);

    // Timers are filed under projects, not companies, so the company is first resolved to its
    // project ids.
    const std::vector<Project> projects = catalogue.projectsOf(company.id);
    std::vector<Uuid> projectIds;
    for (const Project& project : projects) projectIds.push_back(project.id);
    const std::vector<EntryDTO> timers = timersEndedByDeleting(context, projectIds);

    requireForce(impact, command.flag("force"), company.name, summary, timers);

    // The DTO is filled while the company and its projects are still at hand, then gains the
    // counts and the ended timers.
    CompanyDTO dto = CompanyDTO::make(company, projects, context.billingEnabled);
    dto.removed = removedOf(impact);
    dto.stopped = timers;

    // Returns no value that is looked at here, so only an exception keeps the removal below from
    // running. An archived company is marked as such in the question.
    context.confirmDelete("Delete " + company.name + (company.isArchived ? " (archived)" : "") +
                              " with " + summary + endedTimersPhrase(timers, "ending") + "?",
                          command.flag("yes"));
    CompanyService(context.db).remove(company.id, context.now);

    CommandOutput output;
    output.text =
        "Deleted: " + company.name + " (" + summary + ")" + StoppedTimers::sentence(timers);
    output.json = jsonOf(std::move(dto));
    output.didWrite = true;
    return output;
}

CommandSpec projectDeleteSpec() {
    auto spec =
        database("delete", "Delete a project with its to-dos and time entries.",
                 deleteArguments({positional("project", "Whole name (or id) of the project.", true),
                                  option("company", {"company"}, {'c'},
                                         "Name (or id) of the company, to narrow the match.")}));
    spec.discussion = deleteDiscussion(
        "project", {" project delete General -c Acme   # an empty one needs no --force",
                    " project delete Website --force   # with its to-dos and entries",
                    " project delete Website -f -y     # the same, without the question"});
    return spec;
}

// Follows the company delete, but the name may be narrowed by --company, and the summary leaves
// out the project count because the project itself is what goes.
CommandOutput projectDeleteBody(CLIContext& context, const ParsedCommand& command) {
    const Catalogue catalogue = Catalogue::load(context);
    const Project project = catalogue.project(command.value("project").value_or(""),
                                              command.value("company"), context.names, "delete");
    const DeletionImpact impact = readImpact(context, false, project.id);
    const std::string summary = deletionSummary(impact, context.names, false);
    const std::vector<EntryDTO> timers = timersEndedByDeleting(context, {project.id});

    requireForce(impact, command.flag("force"), project.name, summary, timers);

    ProjectDTO dto = catalogue.projectDTO(project, context);
    dto.removed = removedOf(impact);
    dto.stopped = timers;

    // The question uses the catalogue's label for the project, while the refusal above gives just
    // its name.
    context.confirmDelete("Delete " + catalogue.projectLabel(project) + " with " + summary +
                              endedTimersPhrase(timers, "ending") + "?",
                          command.flag("yes"));
    ProjectService(context.db).remove(project.id, context.now);

    CommandOutput output;
    output.text = "Deleted: " + dto.company + " · " + project.name + " (" + summary + ")" +
                  StoppedTimers::sentence(timers);
    // Must come after the text, which still reads dto.company; the move empties the DTO.
    output.json = jsonOf(std::move(dto));
    output.didWrite = true;
    return output;
}

}  // namespace quib::cli
