#pragma once
// Where the composer's to-do will go, and in which state each name is: the fallback
// (quiet), what picking the highlighted row would set (preview), or picked (tag).
#include <optional>
#include <string>

#include "model/Company.hpp"
#include "model/Project.hpp"

namespace quib {

struct AddToDoDestinationLine {
    enum class Style { quiet, preview, tag };

    Company company;
    Style companyStyle = Style::quiet;
    std::optional<Project> project;
    Style projectStyle = Style::quiet;  // set also when there is no project
    std::optional<std::string> reason;  // only for the quiet fallback
    std::optional<std::string> newProjectName;

    friend bool operator==(const AddToDoDestinationLine&, const AddToDoDestinationLine&) = default;
};

}  // namespace quib
