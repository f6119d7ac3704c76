#pragma once
// The agent settings screen: one switch per known coding agent (whether its settings file
// holds this tool's hooks, its own company, the program the hooks run), the repositories in
// which agents recorded time with the project that receives copies of it, and the user's
// projects that can be picked as that target. The lists follow the database through one
// catalogue read; the actions go through the hook installer and the agent service and show
// their outcome in the published fields, never by throwing. Lives on its loop's thread;
// every callback holds it weakly.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/DatabaseObservation.hpp"
#include "agents/AgentLinkChoice.hpp"
#include "agents/AgentSwitchState.hpp"
#include "agents/ClaudeInstaller.hpp"
#include "model/Agent.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/RepositoryIdentity.hpp"
#include "platform/DistributedNotifications.hpp"
#include "platform/TaskRunner.hpp"
#include "services/AgentService.hpp"
#include "settings/LevelNames.hpp"
#include "support/ChangeRule.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

// The link targets of one company.
struct AgentLinkChoiceGroup {
    Uuid companyId{};
    std::string companyName;
    std::vector<AgentLinkChoice> choices;

    const Uuid& id() const { return companyId; }
    friend bool operator==(const AgentLinkChoiceGroup&, const AgentLinkChoiceGroup&) = default;
};

// One repository of the screen's table.
struct AgentRepositoryRow {
    AgentRepository repository;
    std::optional<AgentLinkChoice> target;  // the linked project, when it can be shown

    const std::string& id() const { return repository.repository; }
    const std::string& identity() const { return repository.repository; }
    const std::string& name() const { return repository.name; }
    bool isIgnored() const { return repository.isIgnored; }
    std::optional<Uuid> projectId() const {
        if (repository.isIgnored || !target) return std::nullopt;
        return target->projectId;
    }
    friend bool operator==(const AgentRepositoryRow&, const AgentRepositoryRow&) = default;
};

class AgentSettingsModel : public std::enable_shared_from_this<AgentSettingsModel> {
public:
    enum class Property { agents, repositories, choices, lastError };
    using Observer = ChangeRule<Property>::Observer;
    using ObserverToken = ChangeRule<Property>::Token;
    using ExecutableTest = ClaudeCode::Installer::ExecutableTest;
    using CalendarSource = std::function<Calendar()>;

    // What one catalogue read gives.
    struct Catalogue {
        std::vector<AgentRepository> repositories;
        std::vector<Company> companies;  // by order, then name
        std::vector<Project> projects;   // by order, then name

        // Inside the caller's one read.
        static Catalogue fetch(Database& db);
        friend bool operator==(const Catalogue&, const Catalogue&) = default;
    };

    struct Arguments {
        std::shared_ptr<AppDatabase> db;
        // The agent settings file the app may edit; none: the screen cannot work.
        std::optional<std::filesystem::path> settingsURL;
        // The program the hooks are to run; none: recording cannot be turned on.
        std::optional<std::string> command;
        std::string unavailableReason;
        std::string noCommandReason;
        ExecutableTest isExecutable;  // none: the agent runtime's test
        bool followsOtherProcesses = false;
        // The loop whose thread the model lives on; none: the process's shared loop.
        std::shared_ptr<TaskRunner> loop;
        // Where other processes' data-changed notice arrives; none: it is not followed.
        std::shared_ptr<DistributedNotificationCenter> notifications;
    };

    // Starts the catalogue observation (its first value is applied before the switches are
    // read, so they carry their companies at once) and reads the switches.
    static std::shared_ptr<AgentSettingsModel> make(Arguments arguments);
    ~AgentSettingsModel();
    AgentSettingsModel(const AgentSettingsModel&) = delete;
    AgentSettingsModel& operator=(const AgentSettingsModel&) = delete;

    ObserverToken observe(Observer observer) { return changes_.observe(std::move(observer)); }
    void stopObserving(ObserverToken token) { changes_.stopObserving(token); }

    const std::shared_ptr<AppDatabase>& db() const { return db_; }
    const std::optional<std::string>& unavailableReason() const { return unavailableReason_; }
    const std::vector<AgentSwitchState>& agents() const { return agents_; }
    const std::vector<AgentRepositoryRow>& repositories() const { return repositories_; }
    const std::vector<AgentLinkChoiceGroup>& choices() const { return choices_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::string> text);
    bool isAvailable() const { return installer_.has_value(); }
    std::optional<std::filesystem::path> settingsPath() const;
    bool canInstall() const { return canInstall_; }
    const std::map<std::string, Company>& agentCompanies() const { return agentCompanies_; }
    void setCalendar(CalendarSource calendar) { calendar_ = std::move(calendar); }
    bool isOnScreen() const { return isOnScreen_; }
    void setIsOnScreen(bool onScreen) { isOnScreen_ = onScreen; }
    const DatabaseObservation* observation() const { return observer_.get(); }

    // Reads the hooks and the catalogue again.
    void refresh();
    void refreshIfOnScreen();
    std::optional<AgentSwitchState> state(const Agent& agent) const;

    void setRecording(const Agent& agent, bool on, const LevelNames& names, Instant now);
    void link(const std::string& repository, const Uuid& projectId, const LevelNames& names,
              Instant now);
    void unlink(const std::string& repository, const LevelNames& names);
    void setIgnored(const std::string& repository, bool ignored, const LevelNames& names,
                    Instant now);

    // The key with the row's name; without a row, the key's last non-empty piece between
    // slashes, or the key itself.
    RepositoryIdentity identity(const std::string& repository) const;

    void apply(const Catalogue& catalogue);
    void reloadAgents();
    AgentSwitchState switchState(const Agent& agent) const;

private:
    struct Key {};

public:
    explicit AgentSettingsModel(Key, Arguments& arguments);

private:
    void start(bool followsOtherProcesses);
    // Runs one database action: none in lastError on success, the failure's sentence else.
    template <class Body>
    void acting(const LevelNames& names, Body&& body);

    std::shared_ptr<AppDatabase> db_;
    std::optional<std::string> unavailableReason_;
    std::vector<AgentSwitchState> agents_;
    std::vector<AgentRepositoryRow> repositories_;
    std::vector<AgentLinkChoiceGroup> choices_;
    std::optional<std::string> lastError_;
    std::optional<ClaudeCode::Installer> installer_;
    bool canInstall_ = false;
    std::string noCommandReason_;
    std::map<std::string, Company> agentCompanies_;
    ExecutableTest isExecutable_;
    std::unique_ptr<DatabaseObservation> observer_;
    std::shared_ptr<TaskRunner> loop_;
    std::shared_ptr<DistributedNotificationCenter> notifications_;
    std::optional<quib::ObserverToken> changeObserver_;
    CalendarSource calendar_;
    bool isOnScreen_ = false;
    ChangeRule<Property> changes_;
};

}  // namespace quib
