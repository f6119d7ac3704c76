#pragma once
// A company the user works for: the top level above projects and to-dos.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ColumnValue.hpp"
#include "model/CompanyHeaderValue.hpp"
#include "model/Currency.hpp"
#include "model/RecordRelation.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct Company {
    Uuid id{};
    std::string name{};
    std::string colorHex{};  // "#" and six hexadecimal digits
    std::string currencyCode{};
    std::int64_t sortOrder = 0;
    bool isArchived = false;
    std::optional<Instant> archivedAt{};
    std::optional<CompanyHeaderValue> headerValue{};  // absent shows time
    std::optional<std::string> agent{};               // set on a coding agent's own company
    Instant createdAt{};
    Instant updatedAt{};

    static constexpr std::string_view databaseTableName = "company";
    // Every column, in field order.
    static constexpr std::array<std::string_view, 11> columnNames{
        "id",         "name",        "colorHex", "currencyCode", "sortOrder", "isArchived",
        "archivedAt", "headerValue", "agent",    "createdAt",    "updatedAt"};
    struct Columns {
        static constexpr std::string_view id = "id";
        static constexpr std::string_view name = "name";
        static constexpr std::string_view sortOrder = "sortOrder";
        static constexpr std::string_view isArchived = "isArchived";
        static constexpr std::string_view agent = "agent";
    };
    static constexpr RecordRelation projectsRelation{"company", "project", true, "project",
                                                     "companyId"};

    // Values in the order of columnNames.
    std::vector<ColumnValue> toColumns() const;
    // Throws ColumnDecodeError when a value cannot make the record.
    static Company fromColumns(std::span<const ColumnValue> values);
    // The same from a row read where it stands (see fetchRecords).
    static Company fromRow(const ColumnReader& row);

    // The currency of the code upper-cased (not trimmed).
    Currency currency() const { return Currency(currencyCode); }
    CompanyHeaderValue header() const { return headerValue.value_or(CompanyHeaderValue::time); }
    void setHeader(CompanyHeaderValue value) { headerValue = value; }
    // An empty agent text counts as an agent too.
    bool isAgent() const { return agent.has_value(); }

    // The colours a new company gets, in turn.
    static const std::array<std::string_view, 5> clientPalette;
    // The counterparts of clientPalette for light backgrounds, position by position.
    static const std::array<std::string_view, 5> clientPaletteLight;
    // Further (dark, light) pairs of preset colours.
    static const std::array<std::pair<std::string_view, std::string_view>, 3> presetLightVariants;
    static const std::array<std::string_view, 10> colorPresets;

    // The first palette colour no company has (compared upper-cased, not
    // trimmed); when all are taken, the palette entry at (count of texts) mod 5.
    static std::string nextColorHex(std::span<const std::string> taken);
    // The light-background variant of a palette, preset or agent colour or of
    // one of their shades; none for any other text.
    static std::optional<std::string> lightVariant(std::string_view colorHex);
    // False only for the first five presets (compared upper-cased, not trimmed).
    static bool isCustomColour(std::string_view colorHex);

    friend bool operator==(const Company&, const Company&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::Company> {
    std::size_t operator()(const quib::Company& company) const noexcept;
};
