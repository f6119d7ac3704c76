#pragma once
// The greeting right after a company is added: whether it still asks for a first to-do or
// has one already, and every line it shows, in the user's own level words. A value computed
// from what it is given; it reads and writes nothing.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct NewCompanyGreeting {
    // What the greeting does about a first to-do: ask for one under a project, or show the
    // one the company has.
    struct FirstToDo {
        enum class Case { ask, added };
        Case kind = Case::ask;
        std::variant<Project, PlanItem> record;

        static FirstToDo ask(Project project) { return {Case::ask, std::move(project)}; }
        static FirstToDo added(PlanItem item) { return {Case::added, std::move(item)}; }
        const Project* project() const { return std::get_if<Project>(&record); }
        const PlanItem* item() const { return std::get_if<PlanItem>(&record); }
        friend bool operator==(const FirstToDo&, const FirstToDo&) = default;
    };

    std::string hint;
    std::optional<FirstToDo> firstToDo;
    std::string title;
    std::string placeholder;
    std::optional<std::string> footnote;

    static constexpr std::string_view addTitle = "Add";
    static constexpr std::string_view addAndStartTitle = "Add and start";
    static constexpr std::string_view placeholderText = "What will you work on first?";

    // `projects` in the order the company shows them: a first to-do goes under the first.
    // `runningHere`: the to-dos whose timer runs on this Mac.
    NewCompanyGreeting(const Company& company, const std::vector<Project>& projects,
                       const std::vector<PlanItem>& items, const std::set<Uuid>& runningHere,
                       const LevelNames& names);

    // (The field `title` is the heading.) The typed text on one line, spaces and tabs trimmed from
    // both ends; may be empty.
    static std::string typedTitle(std::string_view typed);

    friend bool operator==(const NewCompanyGreeting&, const NewCompanyGreeting&) = default;
};

}  // namespace quib
