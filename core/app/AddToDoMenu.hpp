/*
 * Holds the menu as plain values: sections with a header and rows, where a header and a row's kind
 * are each a tag plus the fields that tag uses. The factory functions set the tag together with
 * its fields and leave the others at their defaults. Equality compares the unused fields as well,
 * so two equal rows depend on those defaults being left alone. Companies and projects are held by
 * value, so a menu does not change with the lists it was built from.
 */
#pragma once
// The menu an "@" or "#" token opens: sections of company, project and new-project rows.
#include <optional>
#include <string>
#include <vector>

#include "app/AddToDoMatch.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"

namespace quib {

// The enumerators are the characters themselves, so a cast to char gives the sign.
enum class AddToDoSigil : char { company = '@', project = '#' };

struct AddToDoMenu {
    struct Header {
        enum class Case { company, title, footer };

        // The footer is the default, which lets footer() return an empty value.
        Case kind = Case::footer;
        Company company;    // company
        std::string title;  // title

        static Header ofCompany(Company company) { return {Case::company, std::move(company), {}}; }
        static Header titled(std::string title) { return {Case::title, {}, std::move(title)}; }
        static Header footer() { return {}; }

        friend bool operator==(const Header&, const Header&) = default;
    };

    struct Row {
        struct Kind {
            enum class Case { company, project, newProject };

            Case kind = Case::company;
            Company company;   // every case: the row's company
            Project project;   // project
            std::string name;  // newProject: the proposed name

            static Kind ofCompany(Company company) {
                return {Case::company, std::move(company), {}, {}};
            }
            static Kind ofProject(Project project, Company company) {
                return {Case::project, std::move(company), std::move(project), {}};
            }
            static Kind newProject(Company company, std::string name) {
                return {Case::newProject, std::move(company), {}, std::move(name)};
            }

            friend bool operator==(const Kind&, const Kind&) = default;
        };

        Kind kind;
        std::string name;
        // Counted in characters of the name, not in bytes.
        std::optional<AddToDoMatch::Range> match;
        std::optional<std::string> meta;
        bool metaOnlyWhenHighlighted = false;
        bool isPickable = false;
        std::string accessibilityLabel;

        // "company-", "project-" or "new-" and the upper-case id.
        std::string id() const;
        // "@", "#" or "+".
        std::string sigil() const;
        // The company's colour for a company row, none for the other kinds, even though those
        // carry a company too.
        std::optional<std::string> dotHex() const;
        bool isNewProject() const { return kind.kind == Kind::Case::newProject; }

        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Section {
        Header header;
        std::optional<Company> company;
        std::vector<Row> rows;

        friend bool operator==(const Section&, const Section&) = default;
    };

    AddToDoSigil sigil = AddToDoSigil::company;
    std::vector<Section> sections;
    bool isNewProjectOnly = false;

    std::vector<Row> rows() const;
    // The order of rows(), without the rows whose isPickable is false.
    std::vector<Row> pickableRows() const;

    friend bool operator==(const AddToDoMenu&, const AddToDoMenu&) = default;
};

}  // namespace quib
