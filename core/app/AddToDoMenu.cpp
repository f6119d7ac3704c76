/*
 * Derives a row's identity and signs from its kind, and flattens the menu's sections into plain
 * lists of rows. Both lists hold copies, in section order and then in row order, so a position in
 * them is not a position within a section.
 */
#include "app/AddToDoMenu.hpp"

namespace quib {

// The prefix matters because a company's own row and the new-project row under it carry the same
// company id.
std::string AddToDoMenu::Row::id() const {
    switch (kind.kind) {
        case Kind::Case::company:
            return "company-" + kind.company.id.text();
        case Kind::Case::project:
            return "project-" + kind.project.id.text();
        case Kind::Case::newProject:
            break;
    }
    return "new-" + kind.company.id.text();
}

std::string AddToDoMenu::Row::sigil() const {
    switch (kind.kind) {
        case Kind::Case::company:
            return "@";
        case Kind::Case::project:
            return "#";
        case Kind::Case::newProject:
            break;
    }
    return "+";
}

std::optional<std::string> AddToDoMenu::Row::dotHex() const {
    if (kind.kind != Kind::Case::company) return std::nullopt;
    return kind.company.colorHex;
}

std::vector<AddToDoMenu::Row> AddToDoMenu::rows() const {
    std::vector<Row> out;
    for (const Section& section : sections) {
        out.insert(out.end(), section.rows.begin(), section.rows.end());
    }
    return out;
}

// A section without a pickable row adds nothing, so the list may be empty while rows() is not.
std::vector<AddToDoMenu::Row> AddToDoMenu::pickableRows() const {
    std::vector<Row> out;
    for (const Section& section : sections) {
        for (const Row& row : section.rows) {
            if (row.isPickable) out.push_back(row);
        }
    }
    return out;
}

}  // namespace quib
