#include "cli/commands/todo/TodoAdd.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/todo/TodoFinder.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/NameChecks.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "services/PlanItemService.hpp"
#include "settings/AddToDoDefault.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

struct Destination {
    Project project;
    std::optional<std::string> note;  // how the project was chosen, when no option named it
};

// The quick add's rule: the newest running timer's project, else the last one added to, else
// the first project.
Destination defaultDestination(const CLIContext& context, const DaySnapshot& snapshot) {
    const LevelNames& names = context.names;
    const std::optional<Uuid> lastUsed =
        context.store ? AddToDoDefault::lastUsed(*context.store) : std::nullopt;
    const std::vector<TimeEntry> running = snapshot.runningEntries();
    const std::optional<Uuid> runningProject =
        running.empty() ? std::nullopt : std::optional<Uuid>(running.back().projectId);

    std::vector<Project> candidates;
    for (const Company& company : snapshot.companies) {
        for (Project& project : snapshot.projectsOfCompany(company.id)) {
            candidates.push_back(std::move(project));
        }
    }
    const std::optional<AddToDoDefault> chosen =
        AddToDoDefault::resolve(runningProject, lastUsed, candidates);
    if (!chosen) {
        throw CLIError::usage("No " + names.inSentence(Level::project, false) + " to add to; `" +
                              tool + " project add \"<name>\" --company \"<" +
                              names.inSentence(Level::company, false) + ">\"` makes one.");
    }
    const std::string project = names.inSentence(Level::project, false);
    std::string note = "no --project given: used ";
    switch (chosen->reason) {
        case AddToDoDefault::Reason::runningTimer:
            note += "the running timer's " + project;
            break;
        case AddToDoDefault::Reason::lastUsed:
            note += "the " + project + " you last added to";
            break;
        case AddToDoDefault::Reason::firstProject:
            note += "the first " + project;
            break;
    }
    for (Project& candidate : candidates) {
        if (candidate.id == chosen->projectId) return {std::move(candidate), std::move(note)};
    }
    return {candidates.front(), std::move(note)};
}

// A company named alone stands for its one active project.
Project onlyProjectOf(const std::string& companyText, const DaySnapshot& snapshot) {
    const LevelNames& names = snapshot.names;
    const Company company = Lookup::company(companyText, snapshot);
    std::vector<Project> projects = snapshot.projectsOfCompany(company.id);
    if (projects.size() == 1) return std::move(projects.front());
    if (projects.empty()) {
        throw CLIError::usage(company.name + " has no " + names.inSentence(Level::project, true) +
                              " to add to; `" + tool + " project add \"<name>\" --company \"" +
                              company.name + "\"` makes one.");
    }
    std::vector<std::string> candidates;
    for (const Project& project : projects) {
        candidates.push_back(company.name + " \u00B7 " + project.name);
    }
    throw CLIError::ambiguous(company.name + " has " + std::to_string(projects.size()) + " " +
                                  names.inSentence(Level::project, true) + "; give --project too.",
                              std::move(candidates));
}

// An add or a start changes no company or project: the day alone is read again.
DaySnapshot snapshotAgain(const DaySnapshot& before) {
    try {
        DaySnapshot after = before;
        after.rereadDay();
        return after;
    } catch (const std::exception&) {
        // The add is made; the reply then shows the data as it was read before.
        return before;
    }
}

std::string failureSentence(const std::exception& failure, const LevelNames& names) {
    if (const auto* labelled = dynamic_cast<const LevelLabelledError*>(&failure)) {
        return labelled->message(names);
    }
    return failure.what();
}

}  // namespace

CommandSpec todoAddSpec() {
    std::vector<ArgumentSpec> arguments = {
        todoTitleWords("The to-do's title; quote it when it has a character your shell reads (& * "
                       "$ ; and the like)."),
        option("project", {"project"}, {'p'}, "Project name (or id) to add the to-do to."),
        option("company", {"company"}, {'c'},
               "Company name (or id) that --project is in; alone, a company with one project."),
        flag("start", {"start"}, {}, "Start the to-do's timer as well."),
    };
    // A blank or missing title is the add's own refusal, after the project was found.
    arguments.front().required = false;
    auto spec = database("add", "TodoAdd", "Add a to-do for today.", std::move(arguments));
    spec.discussion =
        "The title needs no quotes: its words are joined with single spaces. Quote one that has "
        "a character your shell reads, such as & * $ ; or '. Without --project the to-do goes "
        "to the project of the newest running timer, else the project you last added to, else "
        "the first project. The reply says which.\n\n" +
        examples({" todo add Fix login bug -p Website",
                  " todo add \"Fix login bug\" -p Website -c Acme --start",
                  " todo add Fix login bug        # the reply says where it went",
                  " todo add 'R&D: price the *big* job; $40?' -p Website"});
    return spec;
}

CommandOutput todoAddBody(CLIContext& context, const ParsedCommand& command) {
    const std::string title = todoTitle(command);
    checkName(title, "The title");

    const std::optional<std::string> projectText = command.value("project");
    const std::optional<std::string> companyText = command.value("company");
    DaySnapshot snapshot = DaySnapshot::make(context);
    Destination destination;
    if (projectText) {
        destination.project = Lookup::project(*projectText, companyText, snapshot);
    } else if (companyText) {
        destination.project = onlyProjectOf(*companyText, snapshot);
    } else {
        destination = defaultDestination(context, snapshot);
    }
    const Uuid projectId = destination.project.id;

    PlanItem added;
    try {
        added = PlanItemService(context.db).add(title, projectId, context.today(), context.now);
    } catch (const PlanItemService::PlanItemError& failure) {
        if (failure.kind() == PlanItemService::PlanItemError::Case::emptyTitle) {
            throw CLIError::usage("A title is required.");
        }
        throw;
    }

    if (context.store) {
        try {
            AddToDoDefault::rememberLastUsed(projectId, *context.store);
        } catch (const std::exception&) {
            // The to-do is stored: a preferences file that takes no write only costs the next
            // add its remembered project, and a failure here would invite a second add.
        }
    }

    snapshot = snapshotAgain(snapshot);
    std::string text = "Added: " + snapshot.placeLabel(added);
    if (destination.note) text += " (" + *destination.note + ")";

    if (command.flag("start")) {
        try {
            context.timerService().start(projectId, added.id, false, context.now);
            snapshot = snapshotAgain(snapshot);
            text += "\nStarted: " + snapshot.placeLabel(added);
        } catch (const std::exception& failure) {
            // The to-do stays added and the add succeeds; the line says why no timer runs.
            text += "\nNot started: " + failureSentence(failure, context.names);
        }
    }

    const PlanItem* shown = snapshot.item(added.id);
    CommandOutput output;
    output.text = std::move(text);
    output.json = [dto = todoDTO(shown ? *shown : added, snapshot)](std::string_view zoneId) {
        return dto.toJson(zoneId);
    };
    output.didWrite = true;
    return output;
}

}  // namespace quib::cli
