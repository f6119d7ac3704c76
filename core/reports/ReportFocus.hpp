#pragma once
// The companies, projects and to-dos a report is narrowed to: which entries
// belong, how the focus reads in a heading, and how a click changes it.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/Uuid.hpp"

namespace quib {

struct ReportEntry;

class ReportFocus {
public:
    struct Target {
        enum class Kind { company, project, todo };
        Kind kind = Kind::company;
        Uuid id{};

        static Target company(const Uuid& id) { return {Kind::company, id}; }
        static Target project(const Uuid& id) { return {Kind::project, id}; }
        static Target todo(const Uuid& id) { return {Kind::todo, id}; }

        // A company and a project sharing an id are different targets.
        friend auto operator<=>(const Target&, const Target&) = default;
    };

    struct Item {
        Target target{};
        std::string label{};
        // Shown only to tell apart items whose labels are the same.
        std::optional<std::string> place{};

        Item() = default;
        Item(Target aTarget, std::string aLabel, std::optional<std::string> aPlace = std::nullopt)
            : target(aTarget), label(std::move(aLabel)), place(std::move(aPlace)) {}

        friend bool operator==(const Item&, const Item&) = default;
    };

    ReportFocus() = default;
    // One item per target, unlabelled.
    explicit ReportFocus(const std::set<Target>& targets);
    // The first item of each target, in the order given.
    explicit ReportFocus(const std::vector<Item>& items);

    const std::vector<Item>& items() const { return items_; }
    std::set<Target> targets() const;
    bool isEmpty() const { return items_.empty(); }

    // "Design · North, Design · South, Design, Support"; "Design (2)" for two
    // items that cannot be told apart.
    std::string text() const;

    // Items are alternatives; an empty focus matches everything.
    bool matches(const Uuid& companyId, const Uuid& projectId,
                 const std::optional<Uuid>& planItemId) const;
    bool matches(const ReportEntry& entry) const;

    // A plain click focuses the clicked target alone, or clears the focus
    // when it was the only one; an adding click toggles it; a double click
    // changes nothing.
    ReportFocus clicked(const Item& item, bool adding, int clickCount) const;

    friend bool operator==(const ReportFocus&, const ReportFocus&) = default;

private:
    std::vector<Item> items_;
};

}  // namespace quib
