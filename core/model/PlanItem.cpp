/*
 * Turns a to-do into column values and back, and hashes it. toColumns writes the values in the
 * order of columnNames, and fromColumns wraps such a list in a ColumnReader, so fromRow alone
 * picks values out by position. A new column therefore has to take the same place in toColumns,
 * fromRow and columnNames.
 */
#include "model/PlanItem.hpp"

#include "model/RecordHash.hpp"

namespace quib {

std::vector<ColumnValue> PlanItem::toColumns() const {
    return {columnValue(id),         columnValue(projectId),   columnValue(title),
            columnValue(plannedDay), columnValue(completedAt), columnValue(sortOrder),
            columnValue(createdAt),  columnValue(updatedAt)};
}

PlanItem PlanItem::fromColumns(std::span<const ColumnValue> values) {
    return fromRow(ColumnReader(databaseTableName, columnNames, values));
}

PlanItem PlanItem::fromRow(const ColumnReader& row) {
    return PlanItem{
        .id = row.uuid(0),
        .projectId = row.uuid(1),
        .title = row.text(2),
        .plannedDay = row.text(3),
        .completedAt = row.optionalInstant(4),
        .sortOrder = row.integer(5),
        .createdAt = row.instant(6),
        .updatedAt = row.instant(7),
    };
}

}  // namespace quib

std::size_t std::hash<quib::PlanItem>::operator()(const quib::PlanItem& p) const noexcept {
    quib::RecordHasher h;
    // Takes in the same fields the defaulted operator== compares, so equal to-dos hash alike.
    h.add(p.id).add(p.projectId).add(p.title).add(p.plannedDay).add(p.completedAt);
    h.add(p.sortOrder).add(p.createdAt).add(p.updatedAt);
    return h.value();
}
