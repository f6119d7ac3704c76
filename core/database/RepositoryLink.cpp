/*
 * Builds a link, derives its id and converts it to and from a row's values. Values travel by
 * position, so toColumns, fromColumns and columnNames must keep the same order.
 */
#include "database/RepositoryLink.hpp"

namespace quib {

// Members initialise in the order they are declared, so id reads repositoryKey before repository
// moves it away. Declaring repository ahead of id would derive the id from a moved-from string.
RepositoryLink::RepositoryLink(std::string repositoryKey, std::string displayName,
                               std::optional<Uuid> linkedProject, bool ignored, Instant created,
                               Instant updated)
    : id(idFor(repositoryKey)),
      repository(std::move(repositoryKey)),
      name(std::move(displayName)),
      projectId(linkedProject),
      isIgnored(ignored),
      createdAt(created),
      updatedAt(updated) {}

Uuid RepositoryLink::idFor(std::string_view repository) {
    return DerivedID::make({"repository-link", repository});
}

std::vector<ColumnValue> RepositoryLink::toColumns() const {
    return {columnValue(id),        columnValue(repository), columnValue(name),
            columnValue(projectId), columnValue(isIgnored),  columnValue(createdAt),
            columnValue(updatedAt)};
}

RepositoryLink RepositoryLink::fromColumns(std::span<const ColumnValue> values) {
    const ColumnReader row(databaseTableName, columnNames, values);
    RepositoryLink link;
    // The stored id is taken as it is, not derived again from the repository key.
    link.id = row.uuid(0);
    link.repository = row.text(1);
    link.name = row.text(2);
    link.projectId = row.optionalUuid(3);
    link.isIgnored = row.boolean(4);
    link.createdAt = row.instant(5);
    link.updatedAt = row.instant(6);
    return link;
}

}  // namespace quib
