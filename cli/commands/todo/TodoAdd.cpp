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
Destination defaultDestination(const CLIContext& context, const DaySnapshot& snapshot,
                               const std::optional<Uuid>& lastUsed) {
    const LevelNames& names = context.names;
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

// What an add reads of the day besides the companies: the projects its options need to be
// settled as over every project, and the day's entries with their to-dos. Never the rest of
// the day's to-dos: the reply shows the added one alone, read once it is written.
DaySnapshot::Reach namedReach(const std::optional<std::string>& projectText,
                              const std::optional<std::string>& companyText,
                              const LevelNames& names) {
    DaySnapshot::Reach reach = Lookup::reach(projectText, companyText, names);
    reach.entriesTodosOnly = true;
    return reach;
}

// The quick add's rule weighs the running timers' projects (the day's entries', always read),
// the project last added to and the first project of the list: the last one's company and the
// list's first company are read whole, and no other.
DaySnapshot::Reach quickAddReach(const std::optional<Uuid>& lastUsed) {
    DaySnapshot::Reach reach = DaySnapshot::Reach::day([](const std::vector<Company>& all) {
        // Among the companies a quick add picks from: own and active, in list order.
        for (const Company& company : all) {
            if (!company.isArchived && !company.isAgent()) return std::vector<Uuid>{company.id};
        }
        return std::vector<Uuid>{};
    });
    reach.entriesTodosOnly = true;
    reach.runningHistories = true;
    if (lastUsed) reach.companiesOfProjects = {*lastUsed};
    return reach;
}

// The snapshot the quick add's rule decides on as it would over every project: when the list's
// first company has no active project, the first project is further down the list, and every
// project is read.
DaySnapshot quickAddSnapshot(const CLIContext& context, const std::optional<Uuid>& lastUsed) {
    DaySnapshot snapshot = DaySnapshot::make(context, quickAddReach(lastUsed));
    if (snapshot.companies.empty() ||
        !snapshot.projectsOfCompany(snapshot.companies.front().id).empty()) {
        return snapshot;
    }
    DaySnapshot::Reach every = DaySnapshot::Reach::every();
    every.entriesTodosOnly = true;
    every.runningHistories = true;
    return DaySnapshot::make(context, every);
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

// An add or a start changes no company or project: the day alone is read again, with the
// added to-do.
DaySnapshot snapshotAgain(const DaySnapshot& before, const Uuid& added) {
    try {
        DaySnapshot after = before;
        after.rereadDay(added);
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
    auto spec = database("add", "Add a to-do for today.", std::move(arguments));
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
    const std::optional<Uuid> lastUsed = projectText || companyText || !context.store
                                             ? std::nullopt
                                             : AddToDoDefault::lastUsed(*context.store);
    DaySnapshot snapshot =
        projectText || companyText
            ? DaySnapshot::make(context, namedReach(projectText, companyText, context.names))
            : quickAddSnapshot(context, lastUsed);
    Destination destination;
    if (projectText) {
        destination.project = Lookup::project(*projectText, companyText, snapshot);
    } else if (companyText) {
        destination.project = onlyProjectOf(*companyText, snapshot);
    } else {
        destination = defaultDestination(context, snapshot, lastUsed);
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

    snapshot = snapshotAgain(snapshot, added.id);
    std::string text = "Added: " + snapshot.placeLabel(added);
    if (destination.note) text += " (" + *destination.note + ")";

    if (command.flag("start")) {
        try {
            context.timerService().start(projectId, added.id, false, context.now);
            snapshot = snapshotAgain(snapshot, added.id);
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
