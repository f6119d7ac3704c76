// What the composer shows around its line: where the to-do goes, its spoken form, the
// preview in the picked project's list and the key hints. Computed afresh, never stored.
#include "app/AddToDoDraft.hpp"

namespace quib {

namespace {

using LineStyle = AddToDoDestinationLine::Style;
using RowCase = AddToDoMenu::Row::Kind::Case;
using LineLevel = LevelNames::Level;

}  // namespace

// Sources are tried in a fixed order and the first that resolves wins: the highlighted menu row,
// the picked project, the picked company, then the directory's default. The style tells them
// apart: preview for what a highlighted row would give, tag for a pick already made, quiet for the
// default.
std::optional<AddToDoDestinationLine> AddToDoDraft::destinationLine(
    const AddToDoDirectory& directory) const {
    if (const std::optional<AddToDoMenu::Row> row = highlightedRow(directory)) {
        const auto& kind = row->kind;
        const Company* at = atCompany(directory);
        AddToDoDestinationLine line;
        line.company = kind.company;
        line.projectStyle = LineStyle::preview;
        // Mirrors what pick would leave behind for a company row: its only project is taken along,
        // an earlier picked project stays if it belongs to this company, and otherwise the line
        // has a company but no project. The two must change together, or the preview promises
        // something the key does not do.
        if (kind.kind == RowCase::company) {
            line.companyStyle = LineStyle::preview;
            const std::vector<Project> projects = directory.projectsOf(kind.company.id);
            if (projects.size() == 1) {
                line.project = projects.front();
            } else if (const Project* picked = pickedProject(directory);
                       picked && picked->companyId == kind.company.id) {
                line.project = *picked;
            }
            return line;
        }
        // A company already picked with "@" keeps its tag look while its projects are browsed;
        // only the project part is then a preview.
        line.companyStyle = at && at->id == kind.company.id ? LineStyle::tag : LineStyle::preview;
        if (kind.kind == RowCase::project) {
            line.project = kind.project;
        } else {
            line.newProjectName = kind.name;
        }
        return line;
    }
    // The company comes from the project itself, not from companyId_. If the directory does not
    // know that company, the code falls through to the sources below.
    if (const Project* picked = pickedProject(directory)) {
        if (const Company* company = directory.company(picked->companyId)) {
            return AddToDoDestinationLine{*company,       LineStyle::tag, *picked,
                                          LineStyle::tag, std::nullopt,   std::nullopt};
        }
    }
    if (const Company* company = pickedCompany(directory)) {
        return AddToDoDestinationLine{*company,       LineStyle::tag, std::nullopt,
                                      LineStyle::tag, std::nullopt,   std::nullopt};
    }
    // Reached only when no row is highlighted and no pick resolves. The project and its company
    // are both looked up again, so a default that names a project the directory lacks shows no
    // line.
    if (const auto& fallback = directory.defaultDestination) {
        if (const Project* project = directory.project(fallback->projectId)) {
            if (const Company* company = directory.company(project->companyId)) {
                const auto reason = fallback->reasonText();
                return AddToDoDestinationLine{
                    *company,
                    LineStyle::quiet,
                    *project,
                    LineStyle::quiet,
                    reason ? std::optional<std::string>(std::string(*reason)) : std::nullopt,
                    std::nullopt};
            }
        }
    }
    return std::nullopt;
}

// Asks destination, as commit does, so the spoken text names the project a committed line goes to.
// A highlighted row has no influence here, unlike in destinationLine.
std::string AddToDoDraft::spokenDestination(const AddToDoDirectory& directory) const {
    if (const Project* project = destination(directory)) {
        if (const Company* company = directory.company(project->companyId)) {
            return "Adds to " + company->name + ", " + project->name;
        }
    }
    const LevelNames::Words projectWords = directory.names.words(LineLevel::project);
    // In this state commit opens the project menu instead of adding, hence "Choose" and not "Adds
    // to".
    if (const Company* company = pickedCompany(directory)) {
        return "Choose " + projectWords.singular + " in " + company->name;
    }
    return "No " + projectWords.plural + " to add to";
}

std::optional<AddToDoDraft::ListPreview> AddToDoDraft::listPreview(
    const AddToDoDirectory& directory) const {
    // While a menu is open its token is still part of the text, so the title would carry the
    // half-typed "@" or "#" into the preview.
    if (menu(directory)) return std::nullopt;
    std::string line = title();
    if (line.empty()) return std::nullopt;
    // Only an explicit pick gets a preview; the default destination does not count.
    const Project* picked = pickedProject(directory);
    if (!picked) return std::nullopt;
    return ListPreview{picked->id, std::move(line)};
}

// The order of the checks follows commit: an open menu first, then a company still lacking its
// project, then a typed line, then the item added last. Changing what a key does there means
// changing its label here.
std::vector<AddToDoHint> AddToDoDraft::hints(const AddToDoDirectory& directory) const {
    const std::string company = directory.names.words(LineLevel::company).singular;
    const std::string project = directory.names.words(LineLevel::project).singular;
    if (const std::optional<AddToDoMenu> shown = menu(directory)) {
        const std::optional<AddToDoMenu::Row> row = highlightedRow(directory);
        // highlightedRow gives nothing for a lone new-project row until it is armed by the down
        // key or setHighlight, so until then ↩ commits the line with its "#" text in it.
        if (shown->isNewProjectOnly && !row) {
            return {{"\u21A9", "add as typed"}, {"\u2193", "New " + project}, {"esc", "cancel"}};
        }
        if (row && row->isNewProject()) {
            return {{"\u2191\u2193", "choose"}, {"\u21A9", "create " + project}, {"esc", "cancel"}};
        }
        if (shown->sigil == Sigil::project) {
            // Without a company picked by "@", picking a project sets the company as well, so the
            // label names both.
            const std::string label =
                atCompany(directory) ? "pick " + project : "pick " + project + " + " + company;
            return {{"\u2191\u2193", "choose"}, {"\u21A9", label}, {"esc", "cancel"}};
        }
        return {{"\u2191\u2193", "choose"},
                {"\u21A9", "pick " + company},
                {"#", "then " + project},
                {"esc", "cancel"}};
    }
    // Checked before the title, because even with text typed ↩ opens the project menu here and
    // adds nothing.
    if (pickedCompany(directory) && !pickedProject(directory)) {
        return {{"#", "then " + project}, {"esc", "close"}};
    }
    if (!title().empty()) {
        return {{"\u21A9", "add"},
                {"\u2318\u21A9", "add & start timer"},
                {"@ #", "change destination"}};
    }
    // The line is empty at this point, and commit then starts the timer of the remembered item
    // once.
    if (lastAddedItemId_) {
        return {{"\u21A9", "start timer"},
                {"@", "choose " + company},
                {"#", "choose " + project},
                {"esc", "close"}};
    }
    return {{"@", "choose " + company},
            {"#", "choose " + project},
            {"\u21A9", "add"},
            {"esc", "close"}};
}

}  // namespace quib
