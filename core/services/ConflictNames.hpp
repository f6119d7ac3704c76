#pragma once
// The names, colours and currencies of the companies, projects and to-dos a set of questions
// mentions, as they are now or last were, and the shown names of every machine of the log.
// Gathered once, before the questions are worded, so the wording reads nothing more.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/Machine.hpp"
#include "model/Currency.hpp"
#include "services/Conflict.hpp"
#include "services/ConflictQuestionView.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

struct ConflictNames {
    struct Company {
        std::string name;
        std::optional<std::string> colorHex{};
        std::optional<Currency> currency{};
        friend bool operator==(const Company&, const Company&) = default;
    };
    struct Project {
        std::string name;
        std::optional<Uuid> companyId{};
        std::optional<std::string> colorHex{};
        friend bool operator==(const Project&, const Project&) = default;
    };
    struct Todo {
        std::string title;
        std::optional<Uuid> projectId{};
        friend bool operator==(const Todo&, const Todo&) = default;
    };

    std::map<Uuid, Company> companies{};
    std::map<Uuid, Project> projects{};
    std::map<Uuid, Todo> todos{};
    MachineNameMap machines{};

    friend bool operator==(const ConflictNames&, const ConflictNames&) = default;

    // Everything the groups' questions mention, and the machine names of the log, inside
    // the caller's read. Throws the database's errors; nothing partial is returned.
    static ConflictNames gather(Database& db, const std::vector<ConflictViewGroup>& groups);

    // Inside the caller's read. The first reading of a record wins, so none is read twice;
    // a record of which nothing is left is not added. A project adds its company, a to-do
    // its project. Throw the database's errors.
    void addCompany(const Uuid& id, Database& db);
    void addProject(const Uuid& id, Database& db);
    void addTodo(const Uuid& id, Database& db);
    // What the values' "companyId", "projectId" and "planItemId" name, when they are ids.
    void addIds(const std::optional<ConflictValues>& values, Database& db);
};

}  // namespace quib

template <>
struct std::hash<quib::ConflictNames> {
    std::size_t operator()(const quib::ConflictNames& names) const noexcept;
};
