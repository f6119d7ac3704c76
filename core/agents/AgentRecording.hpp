#pragma once
// Turning an agent's recording on this Mac on and off: the hooks in the agent's settings
// file, the agent's own company, and the sessions still recording when it is turned off.
// Whether an agent records is the settings file's business alone; nothing of it is stored.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agents/ClaudeInstaller.hpp"
#include "database/AgentSession.hpp"
#include "model/Agent.hpp"
#include "model/Company.hpp"
#include "support/Instant.hpp"

namespace quib {

class AppDatabase;
class Calendar;
class Database;

class AgentRecording {
public:
    // What ending sessions needs of the agent-session service: its live sessions (those whose
    // agent entry is running) read inside the caller's read, and its session-end step run
    // inside the caller's write, which opens its own "entry.stop" scope.
    struct Sessions {
        std::function<std::vector<AgentSession>(Database&, Instant now)> live;
        std::function<void(Database&, const std::string& session, Instant now,
                           const Calendar& calendar)>
            end;
    };

    struct Stopped {
        bool removed = false;  // whether the installer took anything out of the file
        int ended = 0;         // sessions ended
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };

    AgentRecording(std::shared_ptr<AppDatabase> db, Sessions sessions);

    // Installs the hooks, then finds or makes the agent's company in one write. An install
    // failure writes nothing; a database failure after it leaves the hooks installed.
    Company startRecording(const Agent& agent, const ClaudeCode::Installer& installer,
                           Instant now) const;
    // Removes the hooks, then ends the agent's sessions when asked. A removal failure ends
    // no session. The company and its projects stay.
    Stopped stopRecording(const Agent& agent, const ClaudeCode::Installer& installer,
                          bool endingSessions, Instant now, const Calendar& calendar) const;
    // Ends each live session of this agent in a write of its own; the first failure stops
    // the loop and is thrown, sessions ended before it stay ended.
    int endRecording(const Agent& agent, Instant now, const Calendar& calendar) const;

private:
    std::shared_ptr<AppDatabase> db_;
    Sessions sessions_;
};

}  // namespace quib
