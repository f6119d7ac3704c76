#pragma once
// One stretch of tracked time on a project, optionally on one of its to-dos,
// from a start to an end, or still running.
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ColumnValue.hpp"
#include "model/InstantRange.hpp"
#include "model/RecordRelation.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct TimeEntry {
    Uuid id{};
    Uuid projectId{};
    std::optional<Uuid> planItemId{};
    Instant startedAt{};
    std::optional<Instant> endedAt{};  // absent while it runs
    std::optional<std::string> note{};
    std::optional<std::string> deviceKey{};  // the machine key of the recording machine
    std::optional<std::string> agent{};
    std::optional<std::string> agentSession{};  // present exactly on agent time
    std::optional<Uuid> copiedFromId{};         // not a foreign key: the source may be gone
    std::optional<std::string> stretches{};     // JSON kept by the agent sessions
    std::optional<std::string> startZone{};     // the zone recorded at the start
    bool linkCopy = false;
    bool copiesFrozen = false;
    Instant createdAt{};
    Instant updatedAt{};

    static constexpr std::string_view databaseTableName = "time_entry";
    static constexpr std::array<std::string_view, 16> columnNames{
        "id",        "projectId",    "planItemId",   "startedAt",    "endedAt",   "note",
        "deviceKey", "agent",        "agentSession", "copiedFromId", "stretches", "startZone",
        "linkCopy",  "copiesFrozen", "createdAt",    "updatedAt"};
    struct Columns {
        static constexpr std::string_view id = "id";
        static constexpr std::string_view projectId = "projectId";
        static constexpr std::string_view planItemId = "planItemId";
        static constexpr std::string_view startedAt = "startedAt";
        static constexpr std::string_view endedAt = "endedAt";
        static constexpr std::string_view deviceKey = "deviceKey";
        static constexpr std::string_view agent = "agent";
        static constexpr std::string_view agentSession = "agentSession";
        static constexpr std::string_view copiedFromId = "copiedFromId";
    };
    static constexpr RecordRelation projectRelation{"time_entry", "project", false, "time_entry",
                                                    "projectId"};
    static constexpr RecordRelation planItemRelation{"time_entry", "plan_item", false, "time_entry",
                                                     "planItemId"};

    std::vector<ColumnValue> toColumns() const;
    static TimeEntry fromColumns(std::span<const ColumnValue> values);
    // The same from a row read where it stands (see fetchRecords).
    static TimeEntry fromRow(const ColumnReader& row);

    bool isRunning() const { return !endedAt.has_value(); }
    // Agent time has a session; an empty session text counts.
    bool isAgentTime() const { return agentSession.has_value(); }
    bool isCopy() const { return copiedFromId.has_value(); }
    // An entry without a machine belongs to every machine; one with a machine
    // belongs only to exactly that key.
    bool isLocal(const std::optional<std::string>& machineKey) const;

    // Whole seconds from the start to the end (now while running), both ends
    // rounded down to a whole second; never negative.
    double duration(Instant now) const;
    // The whole seconds of the entry inside [range.lower, range.upper), every
    // bound rounded down to a whole second, so adjacent ranges add up exactly.
    double duration(const InstantRange& range, Instant now) const;

    friend bool operator==(const TimeEntry&, const TimeEntry&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::TimeEntry> {
    std::size_t operator()(const quib::TimeEntry& entry) const noexcept;
};
