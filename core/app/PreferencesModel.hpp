#pragma once
// The companies-and-projects pages of the preferences: every company and project with the
// selected company, the tracked totals each row's time and progress come from, and the last
// failure as one sentence; and every change those pages make. It keeps itself current from
// the database (one observation of the two lists, one of the totals), the settings (billing
// increment and days' zone restart the totals), the system zone and other processes'
// data-changed notice. It lives on its loop's thread; every callback holds it weakly.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/DatabaseObservation.hpp"
#include "app/ListReorder.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/CurrencyRounding.hpp"
#include "model/Project.hpp"
#include "model/ProjectProgress.hpp"
#include "model/TrackedSeconds.hpp"
#include "platform/DistributedNotifications.hpp"
#include "platform/Environment.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/ZoneWatch.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"
#include "services/TrackedTotals.hpp"
#include "settings/DefaultsSettings.hpp"
#include "settings/LevelNames.hpp"
#include "support/ChangeRule.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct PreferencesModelSurroundings {
    // The loop whose thread the model lives on; none: the process's shared loop, on which
    // the model is then made.
    std::shared_ptr<TaskRunner> loop;
    std::shared_ptr<ZoneWatch> zoneWatch;  // none: the system's, over `environment`
    // Where other processes' data-changed notice arrives; none: the model hears none.
    std::shared_ptr<DistributedNotificationCenter> notifications;
    std::function<Instant()> clock;  // every "current instant"; none: the system clock
    Environment environment;
};

class PreferencesModel : public std::enable_shared_from_this<PreferencesModel> {
public:
    enum class Property { companies, projects, totals, selectedCompanyId, lastError };
    using Observer = ChangeRule<Property>::Observer;
    using ObserverToken = ChangeRule<Property>::Token;
    using Surroundings = PreferencesModelSurroundings;

    // Loads the lists and the totals (the first values are in before it returns), starts
    // every watch and selects the first company.
    static std::shared_ptr<PreferencesModel> make(std::shared_ptr<AppDatabase> db,
                                                  std::shared_ptr<DefaultsSettings> defaults,
                                                  Calendar calendar,
                                                  Surroundings surroundings = {});
    ~PreferencesModel();
    PreferencesModel(const PreferencesModel&) = delete;
    PreferencesModel& operator=(const PreferencesModel&) = delete;

    ObserverToken observe(Observer observer) { return changes_.observe(std::move(observer)); }
    void stopObserving(ObserverToken token) { changes_.stopObserving(token); }

    const std::shared_ptr<AppDatabase>& db() const { return db_; }
    const CompanyService& companyService() const { return companyService_; }
    const ProjectService& projectService() const { return projectService_; }
    // Every company and every project, archived and agents' included, by order then name.
    const std::vector<Company>& companies() const { return companies_; }
    const std::vector<Project>& projects() const { return projects_; }
    const TrackedTotals& totals() const { return totals_; }
    const std::optional<Uuid>& selectedCompanyId() const { return selectedCompanyId_; }
    void setSelectedCompanyId(std::optional<Uuid> id);
    const std::optional<std::string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::string> text);
    const Calendar& baseCalendar() const { return baseCalendar_; }
    int billingIncrementMinutes() const { return billingIncrementMinutes_; }
    // How many times the totals observation was started; a restart is one more.
    std::size_t totalsStarts() const { return totalsStarts_; }
    const DatabaseObservation* listsObservation() const { return observer_.get(); }
    const DatabaseObservation* totalsObservation() const { return totalsObserver_.get(); }

    // The base calendar with the user's week start and days' zone, made at each call.
    Calendar calendar() const;
    std::optional<Company> selectedCompany() const;
    std::vector<Project> projects(const Company& company) const;
    std::vector<CurrencyRounding> currencyRounding(const Company& company, const Currency& to,
                                                   const std::optional<Project>& draft,
                                                   std::string_view locale) const;
    TrackedSeconds tracked(const Project& project, Instant now) const;
    double trackedSeconds(const Project& project, Instant now) const;
    double trackedSeconds(const Company& company, Instant now) const;
    std::optional<ProjectProgress> progress(const Project& project, Instant now) const;
    // Never for an agent's own company, nor with billing off.
    bool showsBilling(const Project& project, bool billingEnabled) const;

    // Reads the lists, then the totals, again.
    void refresh();

    // The actions: one write each; the lists follow through the observation. A failure
    // shows as its sentence in lastError, and the adding, editing and colour actions then
    // answer none; success clears lastError.
    std::optional<Company> addCompany(std::optional<std::string> name, const LevelNames& names,
                                      bool billingEnabled);
    std::optional<Company> update(const Company& edited, const std::optional<Company>& loaded,
                                  Instant now);
    void deleteCompany(const Uuid& id);
    // Offsets outside the list are ignored without a word.
    void moveCompanies(const ListReorder::Offsets& from, long to);
    std::optional<Project> addProject(const Company& company, std::optional<std::string> name,
                                      const LevelNames& names, bool billingEnabled);
    // Blank or none: the project takes its company's colour.
    std::optional<Project> setColour(const std::optional<std::string>& colour,
                                     const Uuid& projectId);
    std::optional<Project> update(const Project& edited, const std::optional<Project>& loaded,
                                  Instant now);
    void deleteProject(const Uuid& id);
    // The company's project ids in their new order, or unchanged when the offsets are out of
    // bounds; returned also when the save failed.
    std::vector<Uuid> moveProjects(const Company& company, const ListReorder::Offsets& from,
                                   long to);

    struct Lists {
        std::vector<Company> companies;
        std::vector<Project> projects;
    };
    // Both lists in the caller's one read.
    static Lists fetchLists(Database& db);

private:
    struct Key {};

public:
    PreferencesModel(Key, std::shared_ptr<AppDatabase> db,
                     std::shared_ptr<DefaultsSettings> defaults, Calendar calendar,
                     Surroundings& surroundings);

private:
    void start();
    void apply(Lists lists);
    // What the observation reads after a commit: the projects only when a row of theirs was
    // written on the connection since they were last read, else none (the held ones stand).
    struct Fetched {
        std::vector<Company> companies;
        std::optional<std::vector<Project>> projects;
    };
    static Fetched fetchChanged(Database& db, std::atomic<bool>& projectsWritten);
    void applyFetched(Fetched fetched);
    void startTotals();
    void armSettings();
    void settingsChanged();
    void zoneChanged(const std::string& zone);
    Instant currentInstant() const { return clock_(); }
    // Runs one action: its failure's sentence in lastError, else lastError cleared.
    template <class Body>
    auto acting(Body&& body) -> std::optional<decltype(body())>;

    std::shared_ptr<AppDatabase> db_;
    CompanyService companyService_;
    ProjectService projectService_;
    std::shared_ptr<DefaultsSettings> defaults_;
    std::shared_ptr<TaskRunner> loop_;
    std::shared_ptr<ZoneWatch> zoneWatch_;
    std::shared_ptr<DistributedNotificationCenter> notifications_;
    std::function<Instant()> clock_;
    Calendar baseCalendar_;
    ChangeRule<Property> changes_;

    std::vector<Company> companies_;
    std::vector<Project> projects_;
    TrackedTotals totals_;
    std::optional<Uuid> selectedCompanyId_;
    std::optional<std::string> lastError_;
    int billingIncrementMinutes_ = 0;
    std::size_t totalsStarts_ = 0;

    // Set by the connection's update hook on every write of a project row; cleared by the
    // read that takes the projects again.
    std::shared_ptr<std::atomic<bool>> projectsWritten_ = std::make_shared<std::atomic<bool>>(true);
    std::optional<Database::HookToken> projectsHook_;
    std::unique_ptr<DatabaseObservation> observer_;
    std::unique_ptr<DatabaseObservation> totalsObserver_;
    std::optional<quib::ObserverToken> changeObserver_;
    bool watchesZone_ = false;
    int defaultsObserver_ = -1;
    bool settingsArmed_ = false;
    std::optional<std::string> capturedDayZone_;
};

}  // namespace quib
