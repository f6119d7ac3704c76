#pragma once
// The last moment this machine knew a running entry to be alive; keyed by
// the entry's id, at most one per entry.
#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "model/ColumnValue.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct Heartbeat {
    Uuid entryId{};
    Instant lastAliveAt{};

    static constexpr std::string_view databaseTableName = "heartbeat";
    static constexpr std::array<std::string_view, 2> columnNames{"entryId", "lastAliveAt"};

    std::vector<ColumnValue> toColumns() const {
        return {columnValue(entryId), columnValue(lastAliveAt)};
    }
    static Heartbeat fromColumns(std::span<const ColumnValue> values) {
        const ColumnReader row(databaseTableName, columnNames, values);
        return Heartbeat{row.uuid(0), row.instant(1)};
    }

    friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::Heartbeat> {
    std::size_t operator()(const quib::Heartbeat& beat) const noexcept {
        return std::hash<quib::Uuid>{}(beat.entryId) ^
               (std::hash<std::int64_t>{}(beat.lastAliveAt.time_since_epoch().count()) << 1);
    }
};
