/*
 * Converts a time entry to and from a database row, tells whether it belongs to this machine and
 * measures its length. Columns are matched by position, so toColumns and fromRow must change
 * together. Both durations work on whole seconds and treat an entry without an end as running
 * until now.
 */
#include "model/TimeEntry.hpp"

#include <algorithm>

#include "model/RecordHash.hpp"
#include "model/WholeSecond.hpp"

namespace quib {

// The order is the contract with fromRow, which reads by index: note is the sixth value here and
// index 5 there.
std::vector<ColumnValue> TimeEntry::toColumns() const {
    return {columnValue(id),           columnValue(projectId),    columnValue(planItemId),
            columnValue(startedAt),    columnValue(endedAt),      columnValue(note),
            columnValue(deviceKey),    columnValue(agent),        columnValue(agentSession),
            columnValue(copiedFromId), columnValue(stretches),    columnValue(startZone),
            columnValue(linkCopy),     columnValue(copiesFrozen), columnValue(createdAt),
            columnValue(updatedAt)};
}

TimeEntry TimeEntry::fromColumns(std::span<const ColumnValue> values) {
    return fromRow(ColumnReader(databaseTableName, columnNames, values));
}

TimeEntry TimeEntry::fromRow(const ColumnReader& row) {
    return TimeEntry{
        .id = row.uuid(0),
        .projectId = row.uuid(1),
        .planItemId = row.optionalUuid(2),
        .startedAt = row.instant(3),
        .endedAt = row.optionalInstant(4),
        .note = row.optionalText(5),
        .deviceKey = row.optionalText(6),
        .agent = row.optionalText(7),
        .agentSession = row.optionalText(8),
        .copiedFromId = row.optionalUuid(9),
        .stretches = row.optionalText(10),
        .startZone = row.optionalText(11),
        .linkCopy = row.boolean(12),
        .copiesFrozen = row.boolean(13),
        .createdAt = row.instant(14),
        .updatedAt = row.instant(15),
    };
}

// An entry without a device key counts as local on any machine. One that has a key is not local
// when the machine's own key is unknown.
bool TimeEntry::isLocal(const std::optional<std::string>& machineKey) const {
    if (!deviceKey) return true;
    if (!machineKey) return false;
    return *deviceKey == *machineKey;
}

namespace {

// An end before the start gives 0, never a negative length.
double secondsBetween(Instant from, Instant to) {
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
    return length > 0 ? static_cast<double>(length) : 0.0;
}

}  // namespace

double TimeEntry::duration(Instant now) const {
    // Each end goes through wholeSecond before the subtraction, so fractions of a second are dealt
    // with at the ends and not in the difference.
    return secondsBetween(wholeSecond(startedAt), wholeSecond(endedAt.value_or(now)));
}

double TimeEntry::duration(const InstantRange& range, Instant now) const {
    const Instant end = wholeSecond(endedAt.value_or(now));
    // The overlap runs from the later start to the earlier end. An entry from 09:00 to 11:00 in a
    // range from 10:00 to 12:00 gives 3600; in a range from 12:00 to 13:00 the ends cross and
    // secondsBetween returns 0.
    const Instant from = std::max(wholeSecond(range.lower), wholeSecond(startedAt));
    const Instant to = std::min(wholeSecond(range.upper), end);
    return secondsBetween(from, to);
}

}  // namespace quib

std::size_t std::hash<quib::TimeEntry>::operator()(const quib::TimeEntry& e) const noexcept {
    quib::RecordHasher h;
    // The hash takes in the same sixteen fields as toColumns, in the same order.
    h.add(e.id).add(e.projectId).add(e.planItemId).add(e.startedAt).add(e.endedAt);
    h.add(e.note).add(e.deviceKey).add(e.agent).add(e.agentSession).add(e.copiedFromId);
    h.add(e.stretches).add(e.startZone).add(e.linkCopy).add(e.copiesFrozen);
    h.add(e.createdAt).add(e.updatedAt);
    return h.value();
}
