/*
 * Finds the user's copies of entries that share a session with the given ones but are not among
 * them. It takes two lookups: first the other entries of those sessions, then the entries whose
 * copiedFromId points at one of these. Each result joins the session and project of the source
 * with the time span of the copy.
 */
#include "reports/AgentSessionCopy.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/RecordHash.hpp"
#include "services/RecordQueries.hpp"

namespace quib {

namespace {

// Bounds how many values one statement binds: 1200 values are read as 500, 500 and 200.
constexpr std::size_t chunkSize = 500;

// Every entry whose `column` holds one of the values, read in chunks.
template <class Value>
std::vector<TimeEntry> entriesWhere(Database& db, std::string_view column,
                                    const std::vector<Value>& values) {
    // Rows are in rowid order only within a chunk. The values must be distinct, or an entry could
    // be found again in a later chunk; with no values nothing is queried.
    std::vector<TimeEntry> found;
    for (std::size_t begin = 0; begin < values.size(); begin += chunkSize) {
        const std::size_t count = std::min(chunkSize, values.size() - begin);
        std::vector<ColumnValue> bound;
        bound.reserve(count);
        for (std::size_t i = 0; i < count; ++i) bound.push_back(columnValue(values[begin + i]));
        std::vector<TimeEntry> chunk = fetchRecords<TimeEntry>(
            db, quoteIdentifier(column) + " IN (" + RecordQueries::marks(count) + ")", bound,
            "rowid");
        found.insert(found.end(), std::make_move_iterator(chunk.begin()),
                     std::make_move_iterator(chunk.end()));
    }
    return found;
}

}  // namespace

std::vector<AgentSessionCopy> AgentSessionCopy::fetch(Database& db,
                                                      const std::vector<TimeEntry>& entries,
                                                      Instant now) {
    std::vector<std::string> sessions;
    std::unordered_set<std::string> seenSessions;
    std::unordered_set<Uuid> given;
    for (const TimeEntry& entry : entries) {
        // Entries without a session are noted too, though only sessions lead to a lookup.
        given.insert(entry.id);
        if (entry.agentSession && seenSessions.insert(*entry.agentSession).second)
            sessions.push_back(*entry.agentSession);
    }
    if (sessions.empty()) return {};

    std::unordered_map<Uuid, TimeEntry> kept;
    std::vector<Uuid> keptIds;
    for (TimeEntry& other : entriesWhere(db, "agentSession", sessions)) {
        if (given.count(other.id)) continue;
        // The check has to precede the insertion below, which would make every id look already
        // seen.
        if (!kept.count(other.id)) keptIds.push_back(other.id);
        kept[other.id] = std::move(other);
    }
    if (kept.empty()) return {};

    std::vector<AgentSessionCopy> copies;
    for (const TimeEntry& copy : entriesWhere(db, "copiedFromId", keptIds)) {
        if (!copy.copiedFromId) continue;
        const auto source = kept.find(*copy.copiedFromId);
        if (source == kept.end() || !source->second.agentSession) continue;
        const Instant end = copy.endedAt.value_or(now);
        // Drops spans without length, such as a running copy that starts at or after now.
        if (!(end > copy.startedAt)) continue;
        copies.push_back(AgentSessionCopy{*source->second.agentSession, source->second.projectId,
                                          InstantRange{copy.startedAt, end}});
    }
    return copies;
}

}  // namespace quib

// Feeds in the session, the project and both ends of the span, the same values equality rests on,
// so equal copies hash alike.
std::size_t std::hash<quib::AgentSessionCopy>::operator()(
    const quib::AgentSessionCopy& copy) const noexcept {
    return quib::RecordHasher()
        .add(copy.session)
        .add(copy.projectId)
        .add(copy.span.lower)
        .add(copy.span.upper)
        .value();
}
