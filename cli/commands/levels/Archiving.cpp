/*
 * Archives and unarchives companies and projects and words the reply. The four bodies share one
 * path: load the catalogue, find what was typed, answer at once with `unchanged` if the flag
 * already stands as asked, otherwise flip it on a copy, hand the copy to the service, read the
 * catalogue again and build the DTO from that. Archiving also gathers the running timers before
 * the update and lists them after it; unarchiving checks first that the name is still free.
 * `didWrite` is true just for the replies that follow an update.
 */
#include "cli/commands/levels/Archiving.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/StoppedTimers.hpp"
#include "cli/output/OutputRecords.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

ArgumentSpec companyArgument() {
    return positional("company", "Name (or id) of the company.", true);
}

// Shared by archive and unarchive, so both take the same arguments, and `findProject` reads these
// two keys.
std::vector<ArgumentSpec> projectArguments() {
    return {
        positional("project", "Name (or id) of the project.", true),
        option("company", {"company"}, {'c'}, "Name (or id) of the company, to narrow the match.")};
}

// The parser guarantees required positionals; an empty text still reaches the lookup, which
// words its own refusal.
std::string typed(const ParsedCommand& command, const std::string& key) {
    return command.value(key).value_or("");
}

// Archived companies can be named too: they are what unarchive is for.
Company findCompany(const Catalogue& catalogue, const ParsedCommand& command,
                    const LevelNames& names) {
    return Lookup::company(typed(command, "company"), catalogue.companies, names);
}

// The company is passed on as an optional, unset when `-c` is not given, so the lookup can tell an
// absent company from an empty text.
Project findProject(const Catalogue& catalogue, const ParsedCommand& command,
                    const LevelNames& names) {
    return catalogue.project(typed(command, "project"), command.value("company"), names);
}

// The view after the write. It only words the reply, so a failing read falls back to the
// view from before the write rather than failing a change that has been made.
Catalogue archivingReread(const CLIContext& context, const Catalogue& before) {
    try {
        return Catalogue::load(context);
    } catch (const std::exception&) {
        return before;
    }
}

template <class DTO>
CommandOutput archivingReply(std::string text, DTO dto, bool didWrite) {
    CommandOutput output;
    output.text = std::move(text);
    // The DTO is moved into the closure, which is called later with the time zone and so must not
    // refer to a body's locals.
    output.json =
        JSONOutput([dto = std::move(dto)](std::string_view zoneId) { return dto.toJson(zoneId); });
    output.didWrite = didWrite;
    return output;
}

// Gives `StoppedTimers::gather` the whole company as project ids; a company with no projects gives
// an empty list.
std::vector<Uuid> projectIdsOf(const Catalogue& catalogue, const Uuid& companyId) {
    std::vector<Uuid> ids;
    for (const Project& project : catalogue.projectsOf(companyId)) ids.push_back(project.id);
    return ids;
}

// Company first: the project Website of Acme reads "Acme · Website".
std::string projectName(const ProjectDTO& dto) {
    return dto.company + " · " + dto.name;
}

}  // namespace

CommandSpec companyArchiveSpec() {
    auto spec =
        database("archive", "Archive a company and stop its timers; its time stays in reports.",
                 {companyArgument()});
    spec.discussion =
        "An archived company and its projects are left out of the lists, and the time already "
        "tracked still counts in reports. Timers running on its projects are stopped, and the "
        "reply names them.\n\n" +
        examples({" company archive Acme", " company unarchive Acme        # brings it back"});
    return spec;
}

CommandOutput companyArchiveBody(CLIContext& context, const ParsedCommand& command) {
    const Catalogue before = Catalogue::load(context);
    const Company company = findCompany(before, command, context.names);

    // Returning here keeps a repeated archive from writing again or touching timers.
    if (company.isArchived) {
        CompanyDTO dto =
            CompanyDTO::make(company, before.projectsOf(company.id), context.billingEnabled);
        dto.unchanged = true;
        // An empty list says that nothing was stopped; the unarchive bodies leave this field
        // alone.
        dto.stopped = std::vector<EntryDTO>{};
        return archivingReply("Already archived: " + company.name, std::move(dto), false);
    }

    // Gathered before the write, which ends them: the reply names what was running then.
    const StoppedTimers timers = StoppedTimers::gather(context, projectIdsOf(before, company.id));
    Company changed = company;
    changed.isArchived = true;
    // The returned company replaces the copy, so `changed` holds what the service gave back,
    // should the reread not list it.
    changed =
        CompanyService(context.db).update(changed, std::nullopt, context.now, context.calendar);
    // Asked for after the update, so the entries are read from the database once the timers have
    // ended.
    std::vector<EntryDTO> stopped = timers.entries(*context.db);

    const Catalogue after = archivingReread(context, before);
    // A pointer into `after`, null when the company is not in it; `shown` then refers to
    // `changed`. Both outlive the DTO made from them.
    const Company* found = after.company(company.id);
    const Company& shown = found ? *found : changed;
    CompanyDTO dto = CompanyDTO::make(shown, after.projectsOf(shown.id), context.billingEnabled);
    std::string text = "Archived: " + dto.name + StoppedTimers::sentence(stopped);
    // Moved last: the sentence above still needs the list.
    dto.stopped = std::move(stopped);
    return archivingReply(std::move(text), std::move(dto), true);
}

CommandSpec companyUnarchiveSpec() {
    auto spec = database("unarchive", "Bring an archived company back.", {companyArgument()});
    spec.discussion =
        "The company and its projects show in the lists again. It is refused when another "
        "company has taken the name since: rename one of them first.\n\n" +
        examples({" company unarchive Acme",
                  " company list --all            # archived companies are marked"});
    return spec;
}

CommandOutput companyUnarchiveBody(CLIContext& context, const ParsedCommand& command) {
    const Catalogue before = Catalogue::load(context);
    const Company company = findCompany(before, command, context.names);

    if (!company.isArchived) {
        CompanyDTO dto =
            CompanyDTO::make(company, before.projectsOf(company.id), context.billingEnabled);
        dto.unchanged = true;
        return archivingReply("Already active: " + company.name, std::move(dto), false);
    }
    // The name may have been taken while this company was archived. Its own id goes along with the
    // name, and the refusal comes before the update, so the archived flag stays set.
    if (const Company* other = before.activeCompany(company.name, company.id)) {
        throw CLIError::usage("Another " + context.names.inSentence(Level::company, false) +
                              " called \"" + other->name +
                              "\" is active already; rename one of them first (`" + tool +
                              " company edit <id> --name`).");
    }

    // Timers play no part here: archiving stopped them, and bringing the company back does not
    // restart them.
    Company changed = company;
    changed.isArchived = false;
    changed =
        CompanyService(context.db).update(changed, std::nullopt, context.now, context.calendar);

    const Catalogue after = archivingReread(context, before);
    const Company* found = after.company(company.id);
    const Company& shown = found ? *found : changed;
    CompanyDTO dto = CompanyDTO::make(shown, after.projectsOf(shown.id), context.billingEnabled);
    std::string text = "Unarchived: " + dto.name;
    return archivingReply(std::move(text), std::move(dto), true);
}

CommandSpec projectArchiveSpec() {
    auto spec =
        database("archive", "Archive a project and stop its timers; its time stays in reports.",
                 projectArguments());
    spec.discussion =
        "An archived project is left out of the lists, and the time already tracked still "
        "counts in reports. Timers running on it are stopped, and the reply names them.\n\n" +
        examples({" project archive Website", " project archive Website -c Acme",
                  " project unarchive Website     # brings it back"});
    return spec;
}

CommandOutput projectArchiveBody(CLIContext& context, const ParsedCommand& command) {
    const Catalogue before = Catalogue::load(context);
    const Project project = findProject(before, command, context.names);

    // Only the project's own flag counts: under an archived company it is still archived here.
    if (project.isArchived) {
        ProjectDTO dto = before.projectDTO(project, context);
        dto.unchanged = true;
        dto.stopped = std::vector<EntryDTO>{};
        // The text is made first, in its own statement. As arguments of one call, the text and the
        // moved DTO would be evaluated in no fixed order, and the name could be read from a DTO
        // already emptied.
        std::string text = "Already archived: " + projectName(dto);
        return archivingReply(std::move(text), std::move(dto), false);
    }

    // Same order as for a company: gather, update, then read the stopped entries. Here the list
    // holds the one project.
    const StoppedTimers timers = StoppedTimers::gather(context, {project.id});
    Project changed = project;
    changed.isArchived = true;
    changed =
        ProjectService(context.db).update(changed, std::nullopt, context.now, context.calendar);
    std::vector<EntryDTO> stopped = timers.entries(*context.db);

    const Catalogue after = archivingReread(context, before);
    const Project* found = after.project(project.id);
    // Built through the catalogue, since the reply needs the company's name as well as the
    // project's.
    ProjectDTO dto = after.projectDTO(found ? *found : changed, context);
    std::string text = "Archived: " + projectName(dto) + StoppedTimers::sentence(stopped);
    dto.stopped = std::move(stopped);
    return archivingReply(std::move(text), std::move(dto), true);
}

CommandSpec projectUnarchiveSpec() {
    auto spec = database("unarchive", "Bring an archived project back.", projectArguments());
    spec.discussion =
        "The project shows in the lists again, unless its company is still archived. It is "
        "refused when another project of the company has taken the name since: rename one of "
        "them first.\n\n" +
        examples({" project unarchive Website", " project unarchive Website -c Acme"});
    return spec;
}

CommandOutput projectUnarchiveBody(CLIContext& context, const ParsedCommand& command) {
    const Catalogue before = Catalogue::load(context);
    const Project project = findProject(before, command, context.names);

    // The project's own flag decides, so one that is active under an archived company is answered
    // as already active, without the note about the company.
    if (!project.isArchived) {
        ProjectDTO dto = before.projectDTO(project, context);
        dto.unchanged = true;
        std::string text = "Already active: " + projectName(dto);
        return archivingReply(std::move(text), std::move(dto), false);
    }
    // The name check needs the company, both for its id and for the wording, and is skipped when
    // the catalogue does not list it. Names are compared within that company, so a project called
    // Website may be active in two companies.
    if (const Company* company = before.company(project.companyId)) {
        if (const Project* other = before.activeProject(project.name, company->id, project.id)) {
            throw CLIError::usage(company->name + " already has an active " +
                                  context.names.inSentence(Level::project, false) + " called \"" +
                                  other->name + "\"; rename one of them first (`" + tool +
                                  " project edit <id> --name`).");
        }
    }

    Project changed = project;
    changed.isArchived = false;
    changed =
        ProjectService(context.db).update(changed, std::nullopt, context.now, context.calendar);

    const Catalogue after = archivingReread(context, before);
    const Project* found = after.project(project.id);
    ProjectDTO dto = after.projectDTO(found ? *found : changed, context);
    std::string text = "Unarchived: " + projectName(dto);
    // Unarchiving a project leaves its company's flag alone, so the reply says why the project may
    // still be missing from the lists: "Unarchived: Acme · Website (Acme is still archived)".
    const Company* company = after.company(project.companyId);
    if (company && company->isArchived) text += " (" + dto.company + " is still archived)";
    return archivingReply(std::move(text), std::move(dto), true);
}

}  // namespace quib::cli
