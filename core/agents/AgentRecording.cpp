/*
 * Switches an agent's recording by changing its hooks first and the database second, so an
 * installer that throws leaves the database untouched. Ending sessions goes through two functions
 * handed to the constructor: one lists live sessions, which are filtered here by agent, and the
 * other ends a single one.
 */
#include "agents/AgentRecording.hpp"

#include <stdexcept>

#include "actionlog/AppDatabase.hpp"
#include "services/AgentService.hpp"

namespace quib {

AgentRecording::AgentRecording(std::shared_ptr<AppDatabase> db, Sessions sessions)
    : db_(std::move(db)), sessions_(std::move(sessions)) {
    if (!db_) throw std::invalid_argument("AgentRecording needs a database");
}

Company AgentRecording::startRecording(const Agent& agent, const ClaudeCode::Installer& installer,
                                       Instant now) const {
    installer.install();
    return AgentService(db_).ensureCompany(agent, now);
}

AgentRecording::Stopped AgentRecording::stopRecording(const Agent& agent,
                                                      const ClaudeCode::Installer& installer,
                                                      bool endingSessions, Instant now,
                                                      const Calendar& calendar) const {
    Stopped stopped;
    stopped.removed = installer.remove();
    if (endingSessions) stopped.ended = endRecording(agent, now, calendar);
    return stopped;
}

int AgentRecording::endRecording(const Agent& agent, Instant now, const Calendar& calendar) const {
    // Checked on use, not in the constructor, so an object made without these functions can still
    // start recording, or stop it without ending sessions.
    if (!sessions_.live || !sessions_.end) {
        throw std::logic_error("AgentRecording was made without the session service's steps");
    }
    // The list is taken in one read that is over before the first write begins.
    const std::vector<AgentSession> live =
        db_->read([&] { return sessions_.live(db_->writer(), now); });
    int ended = 0;
    for (const AgentSession& session : live) {
        if (session.agent != agent.id) continue;
        db_->write([&] { sessions_.end(db_->writer(), session.session, now, calendar); });
        ++ended;
    }
    return ended;
}

}  // namespace quib
