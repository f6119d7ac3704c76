// The menus an "@" or "#" token opens, ranked by where the query falls in each name.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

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

// The directory's projects of each of the companies, in directory order, found in one pass:
// a menu over hundreds of projects must not scan them once per company.
std::vector<std::vector<const Project*>> projectsByCompany(const AddToDoDirectory& directory,
                                                           const std::vector<const Company*>& of) {
    std::unordered_map<Uuid, std::size_t> slot;
    slot.reserve(of.size());
    for (std::size_t i = 0; i < of.size(); ++i) slot.emplace(of[i]->id, i);
    std::vector<std::vector<const Project*>> out(of.size());
    for (const Project& each : directory.projects) {
        if (const auto found = slot.find(each.companyId); found != slot.end()) {
            out[found->second].push_back(&each);
        }
    }
    return out;
}

std::optional<MenuRow> newProjectRow(const std::vector<const Project*>& projects,
                                     const MenuWords& words, const Company& company,
                                     std::string_view query) {
    const std::string name(casemapping::trimSpacesAndTabs(query));
    if (name.empty()) return std::nullopt;
    const std::string folded = ComposerText::fold(name);
    for (const Project* each : projects) {
        if (ComposerText::fold(each->name) == folded) return std::nullopt;
    }
    MenuRow row;
    row.kind = MenuRow::Kind::newProject(company, name);
    row.name = "New " + words.project.singular + " \u201C" + name + "\u201D in " + company.name;
    row.isPickable = true;
    row.accessibilityLabel = "New " + words.project.singular + " " + name + " in " + company.name;
    return row;
}

AddToDoMenu companyMenu(const AddToDoDirectory& directory, const MenuWords& words,
                        const LevelNames& names, std::string_view query) {
    MenuSection section{AddToDoMenu::Header::titled(words.company.plural), std::nullopt, {}};
    const auto ranked = AddToDoMatch::rank(
        directory.companies, [](const Company& c) -> std::string_view { return c.name; }, query);
    std::unordered_map<Uuid, std::int64_t> counts;
    counts.reserve(directory.companies.size());
    for (const Project& each : directory.projects) ++counts[each.companyId];
    for (const auto& each : ranked) {
        const Company& company = each.item;
        const auto found = counts.find(company.id);
        const std::int64_t count = found == counts.end() ? 0 : found->second;
        MenuRow row;
        row.kind = MenuRow::Kind::ofCompany(company);
        row.name = company.name;
        row.match = each.range;
        row.meta =
            count > 0 ? names.count(count, MenuLevel::project) : "No " + words.project.plural;
        row.isPickable = count > 0;
        row.accessibilityLabel = words.company.singular + ": " + company.name + ", " + *row.meta;
        section.rows.push_back(std::move(row));
    }
    return AddToDoMenu{AddToDoSigil::company, {std::move(section)}, false};
}

AddToDoMenu oneCompanyMenu(const AddToDoDirectory& directory, const MenuWords& words,
                           const Company& company, std::string_view query) {
    MenuSection section{
        AddToDoMenu::Header::titled(words.project.plural + " in " + company.name), company, {}};
    const std::vector<const Project*> projects = projectsByCompany(directory, {&company}).front();
    const auto ranked = AddToDoMatch::rank(
        projects, [](const Project* p) -> std::string_view { return p->name; }, query);
    for (const auto& each : ranked) {
        const Project& project = *each.item;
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
    if (auto row = newProjectRow(projects, words, company, query)) {
        section.rows.push_back(std::move(*row));
    }
    return AddToDoMenu{AddToDoSigil::project, {std::move(section)}, false};
}

AddToDoMenu allCompaniesMenu(const AddToDoDirectory& directory, const MenuWords& words,
                             const std::optional<Uuid>& scope, std::string_view query) {
    std::vector<const Company*> order;
    order.reserve(directory.companies.size());
    const Company* scoped = scope ? directory.company(scope) : nullptr;
    if (scoped) order.push_back(scoped);
    for (const Company& each : directory.companies) {
        if (&each != scoped) order.push_back(&each);
    }
    const std::vector<std::vector<const Project*>> grouped = projectsByCompany(directory, order);
    struct Keyed {
        int tier;
        std::size_t position;
        std::size_t section;
    };
    std::vector<Keyed> keyed;
    std::vector<MenuSection> sections;
    const AddToDoMatch::Query folded(query);
    // The ranking of AddToDoMatch::rank, over the query folded once for every company.
    struct Hit {
        const Project* project;
        AddToDoMatch::Found found;
    };
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Company& company = *order[i];
        hits.clear();
        for (const Project* project : grouped[i]) {
            if (auto found = AddToDoMatch::match(folded, project->name)) {
                hits.push_back({project, *found});
            }
        }
        if (hits.empty()) continue;
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Hit& a, const Hit& b) { return a.found.tier < b.found.tier; });
        MenuSection section{AddToDoMenu::Header::ofCompany(company), company, {}};
        section.rows.reserve(hits.size());
        for (const Hit& hit : hits) {
            MenuRow row;
            row.kind = MenuRow::Kind::ofProject(*hit.project, company);
            row.name = hit.project->name;
            if (!hit.found.range.empty()) row.match = hit.found.range;
            std::string meta;
            meta.reserve(company.name.size() + hit.project->name.size() + 4);
            meta.append(company.name).append(" \u00B7 ").append(hit.project->name);
            row.meta = std::move(meta);
            row.metaOnlyWhenHighlighted = true;
            row.isPickable = true;
            std::string label;
            label.reserve(words.project.singular.size() + hit.project->name.size() +
                          company.name.size() + 4);
            label.append(words.project.singular)
                .append(": ")
                .append(hit.project->name)
                .append(", ")
                .append(company.name);
            row.accessibilityLabel = std::move(label);
            section.rows.push_back(std::move(row));
        }
        keyed.push_back({hits.front().found.tier, i, sections.size()});
        sections.push_back(std::move(section));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.tier != b.tier ? a.tier < b.tier : a.position < b.position;
    });
    AddToDoMenu menu{AddToDoSigil::project, {}, false};
    menu.sections.reserve(keyed.size() + 1);
    for (const Keyed& each : keyed) menu.sections.push_back(std::move(sections[each.section]));
    // The scope company, else the directory's first: either way the head of the order.
    if (!order.empty()) {
        if (auto row = newProjectRow(grouped.front(), words, *order.front(), query)) {
            menu.sections.push_back(
                MenuSection{AddToDoMenu::Header::footer(), std::nullopt, {std::move(*row)}});
        }
    }
    return menu;
}

}  // namespace

std::optional<AddToDoMenu> AddToDoDraft::menu(const AddToDoDirectory& directory) const {
    const std::optional<Token> found = token();
    if (!found) return std::nullopt;
    if (dismissedStart_ == found->start) return std::nullopt;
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
            if (row.isPickable && !row.isNewProject()) return built;
            last = &row;
        }
    }
    if (!last || !last->isNewProject()) return std::nullopt;
    const MenuRow lone = *last;
    AddToDoMenu only{built.sigil, {}, true};
    for (const MenuSection& section : built.sections) {
        if (std::find(section.rows.begin(), section.rows.end(), lone) == section.rows.end()) {
            continue;
        }
        only.sections.push_back(MenuSection{section.header, section.company, {lone}});
    }
    return only;
}

}  // namespace quib
