/*
 * Builds the answers that the session rules ask of the machine, as closures that do their work
 * only when called. The idle seconds and the boot clock are asked once and kept, while liveness
 * and the transcript's last write are read afresh on each call. Liveness joins the process table
 * with what the session row recorded, and stays unknown without a usable pid.
 */
#include "agents/AgentPresence.hpp"

#include <cmath>

#include "agents/AgentProcess.hpp"

namespace quib {

AgentPresence AgentPresence::idleFor(std::optional<double> seconds) {
    AgentPresence presence;
    presence.idle = [seconds] { return seconds; };
    return presence;
}

std::optional<bool> AgentPresence::liveness(const AgentSession& session, const ProcessTable& table) {
    if (!session.pid || *session.pid < 1) return std::nullopt;
    std::optional<AgentProcess> found = AgentProcess::find(*session.pid, table);
    if (!found) return false;
    return found->isRecordedIn(session);
}

AgentPresence AgentPresence::system(std::shared_ptr<const IdleSource> idle,
                                    const ProcessTable& table) {
    AgentPresence presence;
    // The outer optional tells whether the source was asked, the inner one what it answered, so a
    // missing source or a reading that is not finite is remembered as well.
    auto cache = std::make_shared<std::optional<std::optional<double>>>();
    presence.idle = [idle = std::move(idle), cache]() -> std::optional<double> {
        if (!*cache) {
            if (!idle) {
                cache->emplace(std::nullopt);
            } else {
                double seconds = idle->secondsSinceLastInput();
                cache->emplace(std::isfinite(seconds) ? std::optional<double>(seconds)
                                                      : std::nullopt);
            }
        }
        return **cache;
    };
    // Holds an address, not a copy: the table must outlive this presence and its copies.
    const ProcessTable* source = &table;
    presence.isAlive = [source](const AgentSession& session) { return liveness(session, *source); };
    presence.lastWrite = [source](const AgentSession& session) -> std::optional<Instant> {
        if (!session.transcript) return std::nullopt;
        return source->modified(*session.transcript);
    };
    auto boot = std::make_shared<std::optional<std::optional<BootTime>>>();
    presence.bootClock = [source, boot] {
        if (!*boot) boot->emplace(source->bootTime());
        return **boot;
    };
    presence.judgesSilence = true;
    return presence;
}

}  // namespace quib
