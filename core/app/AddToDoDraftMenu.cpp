// The menus an "@" or "#" token opens, ranked by where the query falls in each name.
#include <algorithm>

#include "app/AddToDoDraft.hpp"
#include "app/ComposerText.hpp"
#include "model/CaseMapping.hpp"

namespace quib {

namespace {

using MenuLevel = LevelNames::Level;
using MenuRow = AddToDoMenu::Row;
using MenuSection = AddToDoMenu::Section;

// The level words a menu uses, read once per menu.
struct MenuWords {
    LevelNames::Words company;
    LevelNames::Words project;
    LevelNames::Words todo;

    explicit MenuWords(const LevelNames& names)
        : company(names.words(MenuLevel::company)),
          project(names.words(MenuLevel::project)),
          todo(names.words(MenuLevel::todo)) {}
};

std::vector<Project> projectsOfCompany(const AddToDoDirectory& directory, const Uuid& companyId) {
    return directory.projectsOf(companyId);
}

// Offers to create a project named after the query, trimmed but otherwise as typed. There is no
// row when the trimmed query is empty or when this company already has a project whose name folds
// to the same text. The same name in another company does not prevent the row.
std::optional<MenuRow> newProjectRow(const AddToDoDirectory& directory, const MenuWords& words,
                                     const Company& company, std::string_view query) {
    const std::string name(casemapping::trimSpacesAndTabs(query));
    if (name.empty()) return std::nullopt;
    const std::string folded = ComposerText::fold(name);
    for (const Project& each : directory.projects) {
        if (each.companyId == company.id && ComposerText::fold(each.name) == folded) {
            return std::nullopt;
        }
    }
    MenuRow row;
    // The kind carries company and name because pick builds its newProject action from these two
    // alone.
    row.kind = MenuRow::Kind::newProject(company, name);
    row.name = "New " + words.project.singular + " \u201C" + name + "\u201D in " + company.name;
    row.isPickable = true;
    row.accessibilityLabel = "New " + words.project.singular + " " + name + " in " + company.name;
    return row;
}

// Lists the companies that match an "@" query, with the number of projects in each as the meta
// text.
AddToDoMenu companyMenu(const AddToDoDirectory& directory, const MenuWords& words,
                        const LevelNames& names, std::string_view query) {
    MenuSection section{AddToDoMenu::Header::titled(words.company.plural), std::nullopt, {}};
    const auto ranked = AddToDoMatch::rank(
        directory.companies, [](const Company& c) -> std::string_view { return c.name; }, query);
    for (const auto& each : ranked) {
        const Company& company = each.item;
        const auto count =
            std::count_if(directory.projects.begin(), directory.projects.end(),
                          [&](const Project& p) { return p.companyId == company.id; });
        MenuRow row;
        row.kind = MenuRow::Kind::ofCompany(company);
        row.name = company.name;
        row.match = each.range;
        row.meta =
            count > 0 ? names.count(count, MenuLevel::project) : "No " + words.project.plural;
        // A company without projects is listed but cannot be picked. If the matches are all of
        // that sort, menu finds no pickable row and shows no menu at all.
        row.isPickable = count > 0;
        row.accessibilityLabel = words.company.singular + ": " + company.name + ", " + *row.meta;
        section.rows.push_back(std::move(row));
    }
    return AddToDoMenu{AddToDoSigil::company, {std::move(section)}, false};
}

// The "#" menu once a company is picked with "@": that company's matching projects with their
// to-do counts, then the new-project row in the same section.
AddToDoMenu oneCompanyMenu(const AddToDoDirectory& directory, const MenuWords& words,
                           const Company& company, std::string_view query) {
    MenuSection section{
        AddToDoMenu::Header::titled(words.project.plural + " in " + company.name), company, {}};
    const auto ranked = AddToDoMatch::rank(
        projectsOfCompany(directory, company.id),
        [](const Project& p) -> std::string_view { return p.name; }, query);
    for (const auto& each : ranked) {
        const Project& project = each.item;
        const auto found = directory.toDoCounts.find(project.id);
        const int count = found == directory.toDoCounts.end() ? 0 : found->second;
        MenuRow row;
        row.kind = MenuRow::Kind::ofProject(project, company);
        row.name = project.name;
        row.match = each.range;
        row.meta = count == 0 ? "No " + words.todo.plural
                              : std::to_string(count) + " " +
                                    (count == 1 ? words.todo.singular : words.todo.plural);
        row.isPickable = true;
        row.accessibilityLabel = words.project.singular + ": " + project.name + ", " + company.name;
        section.rows.push_back(std::move(row));
    }
    // Appended after the matches so that existing projects come first when the highlight moves
    // down. It also keeps the row last, which menu relies on when it looks for a lone new-project
    // row.
    if (auto row = newProjectRow(directory, words, company, query)) {
        section.rows.push_back(std::move(*row));
    }
    return AddToDoMenu{AddToDoSigil::project, {std::move(section)}, false};
}

// The "#" menu with no "@" company: one section for each company that has a matching project, best
// match first, and a footer offering a new project.
AddToDoMenu allCompaniesMenu(const AddToDoDirectory& directory, const MenuWords& words,
                             const std::optional<Uuid>& scope, std::string_view query) {
    std::vector<const Company*> order;
    order.reserve(directory.companies.size());
    const Company* scoped = scope ? directory.company(scope) : nullptr;
    if (scoped) order.push_back(scoped);
    for (const Company& each : directory.companies) {
        // Compared by address, which relies on directory.company returning a pointer into
        // directory.companies. A pointer to a copy would list the scoped company twice.
        if (&each != scoped) order.push_back(&each);
    }
    struct Keyed {
        int tier;
        std::size_t position;
        MenuSection section;
    };
    std::vector<Keyed> keyed;
    const AddToDoMatch::Query folded(query);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Company& company = *order[i];
        MenuSection section{AddToDoMenu::Header::ofCompany(company), company, {}};
        int best = 0;
        // The ranking of AddToDoMatch::rank, over the query folded once for every company.
        struct Hit {
            const Project* project;
            AddToDoMatch::Found found;
        };
        std::vector<Hit> hits;
        for (const Project& project : directory.projects) {
            if (project.companyId != company.id) continue;
            if (auto found = AddToDoMatch::match(folded, project.name)) {
                hits.push_back({&project, *found});
            }
        }
        // Companies without a hit get no section. An empty query matches every name at tier 0, so
        // it lists each company that has projects.
        if (hits.empty()) continue;
        // The stable sort keeps projects of equal tier in directory order. After it the front hit
        // has the lowest tier, which becomes the tier of the whole section.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Hit& a, const Hit& b) { return a.found.tier < b.found.tier; });
        best = hits.front().found.tier;
        for (const Hit& hit : hits) {
            MenuRow row;
            row.kind = MenuRow::Kind::ofProject(*hit.project, company);
            row.name = hit.project->name;
            // An empty query matches with the range 0 to 0, which leaves nothing to mark in the
            // name.
            if (!hit.found.range.empty()) row.match = hit.found.range;
            row.meta = company.name + " \u00B7 " + hit.project->name;
            row.metaOnlyWhenHighlighted = true;
            row.isPickable = true;
            row.accessibilityLabel =
                words.project.singular + ": " + hit.project->name + ", " + company.name;
            section.rows.push_back(std::move(row));
        }
        keyed.push_back({best, i, std::move(section)});
    }
    // Match quality outranks scope, and position only breaks ties. If the scoped company at
    // position 0 has best tier 2 and another at position 1 has tier 0, the other comes first; with
    // an empty query all tiers are 0 and the scoped company leads.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.tier != b.tier ? a.tier < b.tier : a.position < b.position;
    });
    AddToDoMenu menu{AddToDoSigil::project, {}, false};
    for (Keyed& each : keyed) menu.sections.push_back(std::move(each.section));
    // A new project needs a company to belong to: the scoped one, else the first in the directory.
    // With no companies there is no footer.
    const Company* home = scoped                        ? scoped
                          : directory.companies.empty() ? nullptr
                                                        : &directory.companies.front();
    if (home) {
        if (auto row = newProjectRow(directory, words, *home, query)) {
            menu.sections.push_back(
                MenuSection{AddToDoMenu::Header::footer(), std::nullopt, {std::move(*row)}});
        }
    }
    return menu;
}

}  // namespace

// Finds the token at the caret, builds the menu for its sigil and then decides whether the result
// is worth showing. Since highlightedRow, moveHighlight, commit and hints all call this, they
// agree on what is open.
std::optional<AddToDoMenu> AddToDoDraft::menu(const AddToDoDirectory& directory) const {
    const std::optional<Token> found = token();
    if (!found) return std::nullopt;
    // Dismissal is tied to where the sigil stands, so a token starting at another index still
    // opens its menu.
    if (dismissedStart_ == found->start) return std::nullopt;
    // White space right after the sigil makes it ordinary text: "# 5" has the query " 5" and opens
    // nothing. The query is not empty here, so cuts[1], the end of its first character, exists.
    if (!found->query.empty()) {
        const std::vector<std::size_t> cuts = ComposerText::boundaries(found->query);
        if (ComposerText::isWhitespace(std::string_view(found->query).substr(0, cuts[1]))) {
            return std::nullopt;
        }
    }
    const MenuWords words(directory.names);
    AddToDoMenu built;
    if (found->sigil == Sigil::company) {
        built = companyMenu(directory, words, directory.names, found->query);
    } else if (const Company* at = atCompany(directory)) {
        built = oneCompanyMenu(directory, words, *at, found->query);
    } else {
        built = allCompaniesMenu(directory, words, scopeCompanyId(directory), found->query);
    }
    const MenuRow* last = nullptr;
    for (const MenuSection& section : built.sections) {
        for (const MenuRow& row : section.rows) {
            // One pickable company or project is enough to show the menu in full. Otherwise the
            // loop runs to the end and leaves the final row in last, which is the new-project row
            // if there is one.
            if (row.isPickable && !row.isNewProject()) return built;
            last = &row;
        }
    }
    if (!last || !last->isNewProject()) return std::nullopt;
    const MenuRow lone = *last;
    // With just the new-project row left, the menu is flagged so that ↩ does not create a project
    // by accident. For "Fix #42" with no project matching "42", ↩ adds the line as typed unless
    // the row has been armed first.
    AddToDoMenu only{built.sigil, {}, true};
    for (const MenuSection& section : built.sections) {
        if (std::find(section.rows.begin(), section.rows.end(), lone) == section.rows.end()) {
            continue;
        }
        // The section's header and company are kept, so the row still stands under the heading it
        // had in the full menu.
        only.sections.push_back(MenuSection{section.header, section.company, {lone}});
    }
    return only;
}

}  // namespace quib
