/*
 * Keeps the state of the agent settings: a switch for each agent, the repositories with their link
 * targets, and the projects a repository may be linked to. Two sources feed it: the installer,
 * read by reloadAgents, tells whether the hook is installed, and the database catalogue, observed
 * from start on, goes through apply. Changes are written through the services, and the results
 * come back along those same paths instead of being edited into the fields. Published fields are
 * set through changes_, together with the property they belong to. Failures end up as text in
 * lastError.
 */
#include "app/AgentSettingsModel.hpp"

#include <exception>
#include <set>
#include <stdexcept>

#include "agents/AgentRecording.hpp"
#include "agents/AgentRuntime.hpp"
#include "agents/AgentSessionService.hpp"
#include "app/ModelFailure.hpp"
#include "app/ModelLoop.hpp"
#include "database/RecordAccess.hpp"
#include "platform/ProcessTable.hpp"
#include "services/ChangeNotification.hpp"

namespace quib {

namespace {

// Gives the recording its two session steps as functions: listing the live sessions, reduced to
// the session itself, and ending one, for which the machine's boot time is passed along.
AgentRecording agentRecording(const std::shared_ptr<AppDatabase>& db) {
    AgentRecording::Sessions steps;
    steps.live = [](Database& reader, Instant now) {
        std::vector<AgentSession> sessions;
        for (LiveAgentSession& live : AgentSessionService::liveSessions(reader, now))
            sessions.push_back(std::move(live.session));
        return sessions;
    };
    steps.end = [](Database& writer, const std::string& session, Instant now, const Calendar&) {
        AgentSessionService::sessionEnded(writer, session, now,
                                          SystemProcessTable::shared().bootTime());
    };
    return AgentRecording(db, std::move(steps));
}

AgentLinkChoice choiceOf(const Project& project, const Company& company) {
    AgentLinkChoice choice;
    choice.projectId = project.id;
    choice.projectName = project.name;
    choice.companyId = company.id;
    choice.companyName = company.name;
    // Either one being archived is enough. The groups in apply leave out archived projects and
    // companies, so the flag can be true only on a repository row's existing target.
    choice.isArchived = project.isArchived || company.isArchived;
    return choice;
}

}  // namespace

// Runs inside make, which checks the database first. Observing begins in start and not here.
AgentSettingsModel::AgentSettingsModel(Key, Arguments& arguments)
    : db_(arguments.db),
      canInstall_(arguments.command.has_value()),
      noCommandReason_(arguments.noCommandReason),
      isExecutable_(arguments.isExecutable ? arguments.isExecutable
                                           : ExecutableTest(&AgentRuntime::isExecutable)),
      loop_(arguments.loop),
      notifications_(arguments.notifications),
      calendar_([] { return Calendar(); }) {
    if (arguments.settingsURL) {
        // The installer is made even without a command, so that an installed hook can still be
        // seen and removed. The fallback name only fills the argument: canInstall_ stays false and
        // keeps setRecording from installing.
        installer_.emplace(*arguments.settingsURL, arguments.command.value_or("quib-cli"));
    } else {
        unavailableReason_ = arguments.unavailableReason;
    }
}

std::shared_ptr<AgentSettingsModel> AgentSettingsModel::make(Arguments arguments) {
    if (!arguments.db) throw std::invalid_argument("The agent settings need an open database");
    const bool follows = arguments.followsOtherProcesses;
    const auto build = [&] {
        auto model = std::make_shared<AgentSettingsModel>(Key{}, arguments);
        // start calls weak_from_this, which gives an empty pointer until a shared_ptr owns the
        // model, so it cannot move into the constructor.
        model->start(follows);
        return model;
    };
    return buildOnLoop<AgentSettingsModel>(arguments.loop, build);
}

void AgentSettingsModel::start(bool followsOtherProcesses) {
    // The callbacks hold the model weakly: a strong pointer in an observer the model itself owns
    // would keep it alive for good.
    std::weak_ptr<AgentSettingsModel> weak = weak_from_this();
    observer_ = DatabaseObservation::value<Catalogue>(
        db_, *loop_, [](Database& db) { return Catalogue::fetch(db); },
        [weak](Catalogue catalogue) {
            if (auto model = weak.lock()) model->apply(catalogue);
        },
        [weak](std::exception_ptr failure) {
            if (auto model = weak.lock()) model->setLastError(describeFailure(failure));
        });
    // apply only fills companies into states that are already in agents_, so the list has to be
    // built here once.
    reloadAgents();
    if (followsOtherProcesses && notifications_) {
        std::shared_ptr<TaskRunner> loop = loop_;
        // The centre may call on its own thread: the observer only posts to the loop.
        changeObserver_ = observeDistributed(*notifications_, ChangeNotification::name(),
                                             [weak, loop](const DistributedNotification&) {
                                                 // The pointer is locked on the loop and not on the
                                                 // centre's thread, so the model is neither used nor
                                                 // kept alive over there.
                                                 loop->post([weak] {
                                                     if (auto model = weak.lock())
                                                         model->refreshIfOnScreen();
                                                 });
                                             });
    }
}

// The centre needs the token to drop the observer. A refresh already posted to the loop finds its
// weak pointer expired and does nothing.
AgentSettingsModel::~AgentSettingsModel() {
    if (changeObserver_ && notifications_) notifications_->removeObserver(*changeObserver_);
    observer_.reset();
}

AgentSettingsModel::Catalogue AgentSettingsModel::Catalogue::fetch(Database& db) {
    Catalogue catalogue;
    catalogue.repositories = AgentService::repositories(db);
    // The sort order set for companies and projects below carries through to the link choices, as
    // apply keeps the order it gets.
    catalogue.companies = fetchRecords<Company>(db, {}, {}, "sortOrder, name");
    catalogue.projects = fetchRecords<Project>(db, {}, {}, "sortOrder, name");
    return catalogue;
}

void AgentSettingsModel::setLastError(std::optional<std::string> text) {
    changes_.set(lastError_, std::move(text), Property::lastError);
}

std::optional<std::filesystem::path> AgentSettingsModel::settingsPath() const {
    if (!installer_) return std::nullopt;
    return installer_->settingsURL;
}

// Rebuilds everything that depends on the database from one catalogue: link choices, repository
// rows and the agents' companies. Whether a hook is installed is not read again here.
void AgentSettingsModel::apply(const Catalogue& catalogue) {
    // These maps point into the catalogue's vectors and are valid during this call only; what is
    // stored in the model is copied out.
    std::map<Uuid, const Company*> byId;
    for (const Company& company : catalogue.companies) byId.emplace(company.id, &company);

    std::vector<AgentLinkChoiceGroup> groups;
    for (const Company& company : catalogue.companies) {
        // An agent's own company is no target for a link, and neither is an archived one.
        if (company.agent || company.isArchived) continue;
        AgentLinkChoiceGroup group{company.id, company.name, {}};
        for (const Project& project : catalogue.projects)
            if (project.companyId == company.id && !project.isArchived)
                group.choices.push_back(choiceOf(project, company));
        // A company without an active project would be an empty group, so it is dropped.
        if (!group.choices.empty()) groups.push_back(std::move(group));
    }

    std::map<Uuid, const Project*> projectsById;
    for (const Project& project : catalogue.projects) projectsById.emplace(project.id, &project);
    std::vector<AgentRepositoryRow> rows;
    rows.reserve(catalogue.repositories.size());
    for (const AgentRepository& repository : catalogue.repositories) {
        AgentRepositoryRow row{repository, std::nullopt};
        // The target stays empty for an ignored repository, for one without a project, when the
        // project or its company is not in the catalogue, and when the company belongs to an
        // agent. An archived target is kept and marked as such, although it is missing from the
        // choices.
        if (!repository.isIgnored && repository.projectId) {
            const auto project = projectsById.find(*repository.projectId);
            if (project != projectsById.end()) {
                const auto company = byId.find(project->second->companyId);
                if (company != byId.end() && !company->second->agent)
                    row.target = choiceOf(*project->second, *company->second);
            }
        }
        rows.push_back(std::move(row));
    }
    changes_.set(choices_, std::move(groups), Property::choices);
    changes_.set(repositories_, std::move(rows), Property::repositories);

    std::map<std::string, Company> byAgent;
    for (const Company& company : catalogue.companies)
        if (company.agent) byAgent.emplace(*company.agent, company);  // the first one stays
    // Stored before the loop below, which looks companies up in it; switchState uses it later as
    // well, between two catalogues.
    agentCompanies_ = std::move(byAgent);

    // Edited as a copy, so that changes_.set gets the old and the new list apart from each other.
    std::vector<AgentSwitchState> states = agents_;
    for (AgentSwitchState& state : states) {
        const auto found = agentCompanies_.find(state.agent.id);
        state.company =
            found == agentCompanies_.end() ? std::nullopt : std::optional<Company>(found->second);
    }
    changes_.set(agents_, std::move(states), Property::agents);
}

// Combines the installer's current state with the company known from the last catalogue. Only the
// Claude agent can be on, and only with an installer; for others isOn keeps its default.
AgentSwitchState AgentSettingsModel::switchState(const Agent& agent) const {
    AgentSwitchState state;
    state.agent = agent;
    if (agent == Agent::claude() && installer_) {
        state.isOn = installer_->isInstalled();
        if (state.isOn) state.command = installer_->hookCommand();
    }
    const auto found = agentCompanies_.find(agent.id);
    if (found != agentCompanies_.end()) state.company = found->second;
    // The hook's command is tested only when the switch is on, so an agent that is off never
    // reports a missing command.
    state.commandIsMissing =
        state.isOn && installer_ && installer_->hookCommandIsMissing(isExecutable_);
    return state;
}

void AgentSettingsModel::reloadAgents() {
    std::vector<AgentSwitchState> states;
    for (const Agent& agent : Agent::all()) states.push_back(switchState(agent));
    changes_.set(agents_, std::move(states), Property::agents);
}

std::optional<AgentSwitchState> AgentSettingsModel::state(const Agent& agent) const {
    for (const AgentSwitchState& state : agents_)
        if (state.agent == agent) return state;
    return std::nullopt;
}

// Reads both sources at once instead of waiting for the observer. The switches are rebuilt first,
// still with the companies known so far, and apply then puts in the new ones. When the read fails,
// the earlier rows and choices stay and only the error changes.
void AgentSettingsModel::refresh() {
    reloadAgents();
    std::optional<Catalogue> catalogue;
    try {
        Database& db = db_->writer();
        catalogue = db_->read([&] { return Catalogue::fetch(db); });
    } catch (...) {
        setLastError(describeFailure(std::current_exception()));
        return;
    }
    apply(*catalogue);
}

// A change from another process is not read while the settings are off screen.
void AgentSettingsModel::refreshIfOnScreen() {
    if (isOnScreen_) refresh();
}

// Turns an agent's hook on or off. Without an installer, or for an agent other than Claude,
// nothing happens and no error is set.
void AgentSettingsModel::setRecording(const Agent& agent, bool on, const LevelNames& names,
                                      Instant now) {
    if (!installer_ || !(agent == Agent::claude())) return;
    try {
        if (!on) {
            agentRecording(db_).stopRecording(agent, *installer_, true, now, calendar_());
            // Turning off is tried first and does not ask canInstall_, so recording can be stopped
            // without a command.
            setLastError(std::nullopt);
        } else if (installer_->isInstalled()) {
            // The hook is in place already, so nothing is installed and only the agent's company
            // is ensured.
            AgentService(db_).ensureCompany(agent, now);
        } else if (!canInstall_) {
            // Installing is the one step that needs a command, hence the check after the test for
            // an existing hook.
            setLastError(noCommandReason_);
        } else {
            agentRecording(db_).startRecording(agent, *installer_, now);
            setLastError(std::nullopt);
        }
    } catch (const std::exception& error) {
        setLastError(names.message(error));
    }
    // Runs after a failure too, so the switch shows what is really installed. refresh sets
    // lastError only when its own read fails, so a message from above otherwise survives.
    refresh();
}

// Runs one write and records how it went: success clears the last error, an exception becomes its
// text. Exceptions not derived from std::exception pass through. No refresh follows, as the
// observation begun in start brings the changed catalogue to apply.
template <class Body>
void AgentSettingsModel::acting(const LevelNames& names, Body&& body) {
    try {
        body();
        setLastError(std::nullopt);
    } catch (const std::exception& error) {
        setLastError(names.message(error));
    }
}

// Takes the name from the known rows, or else the last non-empty piece between slashes. For
// "/work/tool/" the piece after the final slash is empty, the rest becomes "/work/tool", and the
// next round finds "tool". A string of slashes alone has no such piece and serves as its own name.
RepositoryIdentity AgentSettingsModel::identity(const std::string& repository) const {
    for (const AgentRepositoryRow& row : repositories_)
        if (row.id() == repository) return {repository, row.name()};
    std::string_view rest = repository;
    while (!rest.empty()) {
        const std::size_t slash = rest.rfind('/');
        const std::string_view piece =
            slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (!piece.empty()) return {repository, std::string(piece)};
        if (slash == std::string_view::npos) break;
        rest = rest.substr(0, slash);
    }
    return {repository, repository};
}

void AgentSettingsModel::link(const std::string& repository, const Uuid& projectId,
                              const LevelNames& names, Instant now) {
    const RepositoryIdentity identity = this->identity(repository);
    acting(names, [&] { AgentService(db_).link(identity, projectId, now); });
}

void AgentSettingsModel::unlink(const std::string& repository, const LevelNames& names) {
    acting(names, [&] { AgentService(db_).unlink(repository); });
}

void AgentSettingsModel::setIgnored(const std::string& repository, bool ignored,
                                    const LevelNames& names, Instant now) {
    acting(names, [&] {
        const AgentService service(db_);
        if (ignored) {
            service.ignore(identity(repository), now);
            return;
        }
        // Only an ignoring rule is removed. A repository linked to a project keeps its link when
        // it is set to not ignored, which a plain unlink would have deleted.
        const std::optional<RepositoryLink> rule = service.rule(repository);
        if (rule && rule->isIgnored) service.unlink(repository);
    });
}

}  // namespace quib
