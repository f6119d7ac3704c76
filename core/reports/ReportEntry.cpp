/*
 * Works out an entry's length in whole seconds and the name of the agent it was copied from, and
 * supplies hashes for entries and existing agent copies.
 */
#include "reports/ReportEntry.hpp"

#include <chrono>

#include "model/Agent.hpp"
#include "model/RecordHash.hpp"

namespace quib {

double ReportEntry::spanSeconds(Instant now) const {
    using std::chrono::floor;
    using std::chrono::seconds;
    const Instant end = endedAt.value_or(now);
    // Each end is floored before subtracting, so 0.9 s to 2.1 s counts as 2 seconds.
    const auto length = floor<seconds>(end) - floor<seconds>(startedAt);
    // An end before the start gives 0, not a negative length.
    return length.count() < 0 ? 0.0 : static_cast<double>(length.count());
}

std::optional<std::string> ReportEntry::copySourceName(bool replaced) const {
    if (!copiedFromId) return std::nullopt;
    // A replaced copy skips the entry's own `agentName` and goes by the known agent's name, or the
    // general wording.
    if (!replaced && agentName) return agentName;
    if (agent) {
        if (std::optional<Agent> known = Agent::named(*agent)) return known->name;
    }
    return std::string("an agent");
}

}  // namespace quib

std::size_t std::hash<quib::ReportEntry>::operator()(const quib::ReportEntry& entry) const noexcept {
    // Fields such as `agentName` are left out, so entries differing only there share a hash.
    return quib::RecordHasher()
        .add(entry.id)
        .add(entry.projectId)
        .add(entry.startedAt)
        .add(entry.endedAt)
        .add(entry.seconds)
        .add(entry.billedSeconds)
        .add(entry.amountMinor)
        .add(entry.note)
        .value();
}

std::size_t std::hash<quib::ExistingAgentCopy>::operator()(
    const quib::ExistingAgentCopy& copy) const noexcept {
    return quib::RecordHasher()
        .add(copy.entryId)
        .add(copy.originalId)
        .add(copy.projectId)
        .add(copy.projectName)
        .add(copy.companyName)
        .value();
}
