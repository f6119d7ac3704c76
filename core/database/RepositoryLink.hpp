#pragma once
// One code repository's rule for agent time: linked to a project, ignored, or
// neither. The id is derived from the repository key, so every Mac gives the
// same repository the same row.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ColumnValue.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct RepositoryLink {
    Uuid id;
    std::string repository;
    std::string name;
    std::optional<Uuid> projectId;
    bool isIgnored = false;
    Instant createdAt{};
    Instant updatedAt{};

    RepositoryLink() = default;
    RepositoryLink(std::string repository, std::string name, std::optional<Uuid> projectId,
                   bool isIgnored, Instant createdAt, Instant updatedAt);

    static constexpr std::string_view databaseTableName = "repository_link";
    static constexpr std::array<std::string_view, 7> columnNames{
        "id", "repository", "name", "projectId", "isIgnored", "createdAt", "updatedAt"};
    struct Columns {
        static constexpr std::string_view id = "id";
        static constexpr std::string_view repository = "repository";
        static constexpr std::string_view projectId = "projectId";
        static constexpr std::string_view isIgnored = "isIgnored";
    };

    // DerivedID of "repository-link" and the key, compared as exact text.
    static Uuid idFor(std::string_view repository);
    // The row holds a rule: ignored, or linked to a project.
    bool isInEffect() const { return isIgnored || projectId.has_value(); }

    std::vector<ColumnValue> toColumns() const;
    static RepositoryLink fromColumns(std::span<const ColumnValue> values);

    friend bool operator==(const RepositoryLink&, const RepositoryLink&) = default;
};

}  // namespace quib
