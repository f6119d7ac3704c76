#pragma once
// The books kept around recording coding agents: each agent's own company, its
// project per code repository, the repositories' rules (link or ignore), the
// listing of repositories, and to-dos found or made by title.
//
// Each public operation runs in one transaction of its own; the static steps
// taking a Database run inside a transaction the caller already holds.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "database/RepositoryLink.hpp"
#include "model/Agent.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/RepositoryIdentity.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Database;

// One line of the repository listing.
struct AgentRepository {
    std::string repository;           // the key; also the line's id
    std::string name;                 // of the earliest agent project, else the rule's
    std::vector<std::string> agents;  // agents with a project for it, by project age
    std::optional<Uuid> projectId;    // set only when the rule in effect is a link
    bool isIgnored = false;

    const std::string& id() const { return repository; }
    bool isLinked() const { return projectId.has_value() && !isIgnored; }
    friend bool operator==(const AgentRepository&, const AgentRepository&) = default;
};

class AgentService {
public:
    class AgentError : public std::runtime_error, public LevelLabelledError {
    public:
        enum class Case { targetArchived, unknownAgent, projectNotFound, targetIsAgentCompany };

        static AgentError targetArchived(std::string what);
        static AgentError unknownAgent(std::string name);
        static AgentError projectNotFound();
        static AgentError targetIsAgentCompany();

        Case kind() const { return case_; }
        // The archived record's name, or the unknown agent's name; else empty.
        const std::string& payload() const { return payload_; }
        std::string message(const LevelNames& names) const override;

        friend bool operator==(const AgentError& a, const AgentError& b) {
            return a.case_ == b.case_ && a.payload_ == b.payload_;
        }

    private:
        AgentError(Case kind, std::string payload);
        Case case_;
        std::string payload_;
    };

    explicit AgentService(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {}

    Company ensureCompany(const Agent& agent, Instant now) const;
    std::optional<Company> company(const Agent& agent) const;
    // Every agent's company, archived ones too, in list order.
    std::vector<Company> companies() const;
    Project project(const Agent& agent, const RepositoryIdentity& repository, Instant now) const;

    RepositoryLink link(const RepositoryIdentity& repository, const Uuid& projectId,
                        Instant now) const;
    RepositoryLink ignore(const RepositoryIdentity& repository, Instant now) const;
    bool unlink(const std::string& repository) const;
    std::optional<RepositoryLink> rule(const std::string& repository) const;
    std::vector<AgentRepository> repositories() const;
    std::vector<PlanItem> openTodos(const Uuid& projectId) const;
    // The project's to-do with that title (folded), found as it is, even when
    // completed, or made for `day`. Throws PlanItemService::PlanItemError
    // (emptyTitle, then noSuchProject).
    PlanItem todo(std::string_view title, const Uuid& projectId, const DayKey& day,
                  Instant now) const;

    // The steps inside the caller's transaction.
    static Company ensureCompany(Database& db, const Agent& agent, Instant now);
    static std::optional<Company> company(Database& db, const Agent& agent);
    static std::vector<Company> companies(Database& db);
    static Project project(Database& db, const Agent& agent, const RepositoryIdentity& repository,
                           Instant now);
    static RepositoryLink link(Database& db, const RepositoryIdentity& repository,
                               const Uuid& projectId, Instant now);
    static RepositoryLink ignore(Database& db, const RepositoryIdentity& repository, Instant now);
    static bool unlink(Database& db, const std::string& repository);
    // The key's row updated last, whatever its shape.
    static std::optional<RepositoryLink> rule(Database& db, const std::string& repository);
    static std::vector<AgentRepository> repositories(Database& db);
    static std::vector<PlanItem> openTodos(Database& db, const Uuid& projectId);
    static PlanItem todo(Database& db, std::string_view title, const Uuid& projectId,
                         const DayKey& day, Instant now);
    // The same, telling whether the to-do was made by this call.
    struct FoundToDo {
        PlanItem item;
        bool created = false;
    };
    static FoundToDo findOrMakeTodo(Database& db, std::string_view title, const Uuid& projectId,
                                    const DayKey& day, Instant now);
    // Writes a rule row of either shape, inside the caller's scope, leaving
    // one row for the key; a row that was there keeps its createdAt.
    static RepositoryLink saveRule(Database& db, const RepositoryIdentity& repository,
                                   const std::optional<Uuid>& projectId, bool isIgnored,
                                   Instant now);

    // The text as a one-line title of at most 200 characters; may be empty.
    static std::string cleanTitle(std::string_view text);
    // The to-do of the list with that title by folded comparison: the first
    // open match, else the first match.
    static std::optional<PlanItem> todos(std::string_view title, const std::vector<PlanItem>& list);

private:
    std::shared_ptr<AppDatabase> db_;
};

}  // namespace quib
