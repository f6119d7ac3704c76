#pragma once
// What the session logic may ask of the world outside the database: how long the user has
// been away, whether a session's agent process still runs, when its transcript was last
// written, and whether long silence may end a working session.
#include <functional>
#include <memory>
#include <optional>

#include "database/AgentSession.hpp"
#include "platform/IdleSource.hpp"
#include "platform/ProcessTable.hpp"
#include "support/Instant.hpp"

namespace quib {

struct AgentPresence {
    // Seconds since the user's last input; asked on first use and kept, so a run that never
    // needs it never pays for it, and every rule of one run sees the same value.
    std::function<std::optional<double>()> idle = [] { return std::optional<double>(); };
    std::function<std::optional<bool>(const AgentSession&)> isAlive =
        [](const AgentSession&) { return std::optional<bool>(); };
    std::function<std::optional<Instant>(const AgentSession&)> lastWrite =
        [](const AgentSession&) { return std::optional<Instant>(); };
    bool judgesSilence = false;
    // The boot clock now, on which silence is measured and a session's own time runs; none
    // where it cannot be read, and then the wall clock decides.
    std::function<std::optional<BootTime>()> bootClock = [] { return std::optional<BootTime>(); };

    std::optional<double> idleSeconds() const { return idle(); }

    // Knows nothing: no idle time, liveness, last write or boot clock, and silence is not
    // judged.
    static AgentPresence unknown() { return {}; }
    // The same with fixed idle seconds.
    static AgentPresence idleFor(std::optional<double> seconds);
    // This machine: the idle source read once on first use, the process table, the
    // transcript's modification time and the boot clock, read once on first use like the
    // run's own now, so that every step of one run places its events alike; silence is
    // judged.
    static AgentPresence system(std::shared_ptr<const IdleSource> idle,
                                const ProcessTable& table = SystemProcessTable::shared());
    // Liveness of a session's recorded process against the table: none without a pid; false
    // when nothing runs there or what runs there is not the recorded process (another start
    // on the boot clock; for a row without one, a start more than 2 seconds away).
    static std::optional<bool> liveness(const AgentSession& session, const ProcessTable& table);
};

}  // namespace quib
