#pragma once
// A to-do: a titled piece of work of one project, planned for a day.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ColumnValue.hpp"
#include "model/RecordRelation.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct PlanItem {
    Uuid id{};
    Uuid projectId{};
    std::string title{};
    std::string plannedDay{};  // a day key's text, stored and compared as text
    std::optional<Instant> completedAt{};
    std::int64_t sortOrder = 0;
    Instant createdAt{};
    Instant updatedAt{};

    static constexpr std::string_view databaseTableName = "plan_item";
    static constexpr std::array<std::string_view, 8> columnNames{
        "id",          "projectId", "title",     "plannedDay",
        "completedAt", "sortOrder", "createdAt", "updatedAt"};
    struct Columns {
        static constexpr std::string_view id = "id";
        static constexpr std::string_view projectId = "projectId";
        static constexpr std::string_view plannedDay = "plannedDay";
        static constexpr std::string_view completedAt = "completedAt";
        static constexpr std::string_view sortOrder = "sortOrder";
    };
    static constexpr RecordRelation projectRelation{"plan_item", "project", false, "plan_item",
                                                    "projectId"};
    static constexpr RecordRelation timeEntriesRelation{"plan_item", "time_entry", true,
                                                        "time_entry", "planItemId"};

    std::vector<ColumnValue> toColumns() const;
    static PlanItem fromColumns(std::span<const ColumnValue> values);
    // The same from a row read where it stands (see fetchRecords).
    static PlanItem fromRow(const ColumnReader& row);

    // Completed whenever a completion time is present, whatever it is.
    bool isCompleted() const { return completedAt.has_value(); }

    // The to-do order every list shows: open before completed, then sortOrder, then
    // creation, then id, which every machine holding the to-dos shares.
    static bool todoOrder(const PlanItem& a, const PlanItem& b) {
        if (a.isCompleted() != b.isCompleted()) return !a.isCompleted();
        if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return a.id < b.id;
    }

    friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::PlanItem> {
    std::size_t operator()(const quib::PlanItem& item) const noexcept;
};
