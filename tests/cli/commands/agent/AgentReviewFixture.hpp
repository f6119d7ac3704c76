#pragma once
// Agent time, sessions and repository rules made through the core, and command lines run
// with an agent runtime of given values: a current folder under the fixture's root and a
// resolver that names folders without running git.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "agents/AgentRuntime.hpp"
#include "agents/AgentSessionService.hpp"
#include "agents/RepositoryResolving.hpp"
#include "cli/SeededCommandTest.hpp"
#include "database/RecordAccess.hpp"
#include "model/Agent.hpp"
#include "model/PlanItem.hpp"
#include "services/AgentService.hpp"
#include "services/RecordBuilders.hpp"

namespace quib::cli::testing {

// Names a folder by the identity given for it, else by its own path, and counts the calls.
class GivenResolver : public RepositoryResolving {
public:
    std::map<std::string, RepositoryIdentity> names;
    mutable std::vector<std::string> asked;

    RepositoryIdentity identity(std::string_view folder) const override {
        asked.emplace_back(folder);
        auto found = names.find(std::string(folder));
        if (found != names.end()) return found->second;
        return RepositoryIdentity(std::string(folder),
                                  std::filesystem::path(folder).filename().string());
    }
};

class AgentReviewTest : public SeededCommandTest {
protected:
    void SetUp() override {
        SeededCommandTest::SetUp();
        now = at("12:00");
        folder = root / "work";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(root / "home");
    }

    // A time of 2024-05-01 UTC, "HH:MM" or "HH:MM:SS", or of another day given with it.
    static Instant at(const std::string& time, const std::string& day = "2024-05-01") {
        const std::string full = time.size() == 5 ? time + ":00" : time;
        return *parseStoredInstant(day + " " + full + ".000");
    }

    AgentRuntime runtime() const {
        AgentRuntime made = AgentRuntime::none();
        made.currentDirectory = folder.string();
        made.resolver = resolver;
        made.presence = [] { return AgentPresence::unknown(); };
        return made;
    }
    CLIResult runAgent(std::vector<std::string> arguments) const {
        RunInputs made = inputs(std::move(arguments));
        made.agentRuntime = runtime();
        made.notifier = [count = changes] { ++*count; };
        return QuibCLI::run(made);
    }
    std::string agentOk(std::vector<std::string> arguments) const {
        const CLIResult result = runAgent(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return result.standardOutput;
    }
    Json agentJson(std::vector<std::string> arguments) const {
        arguments.push_back("--json");
        return parseJson(agentOk(std::move(arguments)));
    }

    // The agent's project for the repository, with the agent's company made first.
    Project agentProject(const RepositoryIdentity& repository) const {
        AgentService service(writable());
        const Instant made = now - std::chrono::hours(72);
        service.ensureCompany(Agent::claude(), made);
        return service.project(Agent::claude(), repository, made);
    }

    template <class Record>
    void insert(const Record& record) const {
        auto db = writable();
        db->write([&] {
            ActionScope::scope(db->writer(), ActionKind::entryCreate,
                               [&] { insertRecord(db->writer(), record); });
        });
    }

    TimeEntry agentEntry(const Project& on, Instant start, std::optional<Instant> end,
                         std::optional<Uuid> todo = std::nullopt,
                         const std::string& session = "s1") const {
        TimeEntry entry = quib::testing::newEntry(on, start, end, todo, hereKey(), session);
        entry.agent = "claude";
        insert(entry);
        return entry;
    }
    // A running agent entry as the hooks leave one: its working session holds it and was
    // heard from now, so no read finds its end due.
    TimeEntry recording(const Project& on, Instant start, const std::string& session = "s1") const {
        const TimeEntry entry = agentEntry(on, start, std::nullopt, std::nullopt, session);
        AgentSession holder;
        holder.session = session;
        holder.agent = "claude";
        holder.entryId = entry.id;
        holder.projectId = on.id;
        holder.state = AgentSessionState::working;
        holder.promptedAt = holder.turnStartedAt = start;
        holder.seenAt = now;
        holder.createdAt = start;
        auto db = writable();
        db->write([&] {
            ActionScope::scope(db->writer(), ActionKind::entryStretch,
                               [&] { AgentSessionService::save(db->writer(), holder); });
        });
        return entry;
    }
    TimeEntry ownEntry(const Project& on, Instant start, std::optional<Instant> end) const {
        TimeEntry entry = quib::testing::newEntry(on, start, end, std::nullopt, hereKey(),
                                                  std::nullopt);
        insert(entry);
        return entry;
    }
    PlanItem todo(const Project& on, const std::string& title) const {
        PlanItem item = quib::testing::newTodo(on, title, "2024-05-01");
        insert(item);
        return item;
    }

    // A session whose user prompted at `start`, recording since.
    std::optional<TimeEntry> prompted(const std::string& session,
                                      const RepositoryIdentity& repository, Instant start) const {
        return AgentSessionService(writable())
            .prompted(Agent::claude(), session, repository, folder.string(), true, std::nullopt,
                      std::nullopt, std::nullopt, AgentPresence::unknown(), start);
    }

    std::filesystem::path folder;
    // How many runs told the app that the data changed.
    std::shared_ptr<int> changes = std::make_shared<int>(0);
    std::shared_ptr<GivenResolver> resolver = std::make_shared<GivenResolver>();
    RepositoryIdentity site{"github.com/acme/site", "site"};
};

}  // namespace quib::cli::testing
