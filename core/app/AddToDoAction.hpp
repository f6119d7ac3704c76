#pragma once
// What the composer asks its host to do after a pick or a commit: add a to-do (and maybe
// start it), start the to-do it added last, create a project, or nothing.
#include <string>

#include "support/Uuid.hpp"

namespace quib {

struct AddToDoAction {
    enum class Case { add, start, newProject, none };

    Case kind = Case::none;
    std::string title;   // add
    Uuid projectId{};    // add
    bool start = false;  // add
    Uuid itemId{};       // start
    Uuid companyId{};    // newProject
    std::string name;    // newProject

    static AddToDoAction add(std::string title, const Uuid& projectId, bool start) {
        AddToDoAction out;
        out.kind = Case::add;
        out.title = std::move(title);
        out.projectId = projectId;
        out.start = start;
        return out;
    }
    static AddToDoAction startTimer(const Uuid& itemId) {
        AddToDoAction out;
        out.kind = Case::start;
        out.itemId = itemId;
        return out;
    }
    static AddToDoAction newProject(const Uuid& companyId, std::string name) {
        AddToDoAction out;
        out.kind = Case::newProject;
        out.companyId = companyId;
        out.name = std::move(name);
        return out;
    }
    static AddToDoAction none() { return {}; }

    friend bool operator==(const AddToDoAction&, const AddToDoAction&) = default;
};

}  // namespace quib
