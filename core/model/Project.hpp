#pragma once
// A project of one company: where time is tracked and money is earned.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/BillingType.hpp"
#include "model/CapReset.hpp"
#include "model/ColumnValue.hpp"
#include "model/RecordRelation.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct Company;
class Currency;

struct Project {
    Uuid id{};
    Uuid companyId{};
    std::string name{};
    BillingType billingType = BillingType::hourly;
    std::int64_t rateMinor = 0;    // minor units per hour
    std::int64_t amountMinor = 0;  // a cap, a monthly amount or a fee
    std::int64_t prepaidSeconds = 0;
    std::optional<CapReset> capReset{};  // absent counts as never
    std::int64_t sortOrder = 0;
    bool isArchived = false;
    std::optional<Instant> archivedAt{};
    std::optional<std::string> currencyCode{};  // the currency rateMinor and amountMinor count in
    std::optional<std::string> colorHex{};      // absent or blank: the company's colour
    std::optional<std::string> repository{};    // set on an agent's per-repository projects
    Instant createdAt{};
    Instant updatedAt{};

    static constexpr std::string_view databaseTableName = "project";
    static constexpr std::array<std::string_view, 16> columnNames{
        "id",        "companyId",   "name",           "billingType",
        "rateMinor", "amountMinor", "prepaidSeconds", "capReset",
        "sortOrder", "isArchived",  "archivedAt",     "currencyCode",
        "colorHex",  "repository",  "createdAt",      "updatedAt"};
    struct Columns {
        static constexpr std::string_view id = "id";
        static constexpr std::string_view companyId = "companyId";
        static constexpr std::string_view sortOrder = "sortOrder";
        static constexpr std::string_view isArchived = "isArchived";
        static constexpr std::string_view repository = "repository";
    };
    static constexpr RecordRelation companyRelation{"project", "company", false, "project",
                                                    "companyId"};
    static constexpr RecordRelation planItemsRelation{"project", "plan_item", true, "plan_item",
                                                      "projectId"};
    static constexpr RecordRelation timeEntriesRelation{"project", "time_entry", true, "time_entry",
                                                        "projectId"};

    std::vector<ColumnValue> toColumns() const;
    static Project fromColumns(std::span<const ColumnValue> values);
    // The same from a row read where it stands (see fetchRecords).
    static Project fromRow(const ColumnReader& row);

    CapReset capResets() const { return capReset.value_or(CapReset::never); }
    void setCapResets(CapReset reset) { capReset = reset; }
    // Only a capped project whose cap reset is present and monthly.
    bool resetsMonthly() const {
        return billingType == BillingType::cappedHourly && capReset == CapReset::monthly;
    }
    // Changing the billing type also sets the cap reset: monthly for a capped
    // project, absent for any other. Assigning the type it has changes nothing.
    void assignBillingType(BillingType type);

    // The own colour trimmed of spaces and tabs; none when absent or blank.
    std::optional<std::string> ownColorHex() const;
    // The own colour when there is one, else the company's colour, shaded by
    // the step when one is given.
    std::string resolvedColorHex(const Company& company,
                                 std::optional<int> shadeStep = std::nullopt) const;
    // The sentence that refuses work on an archived project or company; none
    // when neither is archived.
    std::optional<std::string> archivedRefusal(const Company* company) const;
    // The money fields moved from one currency's minor units to another's,
    // rounded half away from zero and held at the int64_t bounds.
    Project rescaled(const Currency& from, const Currency& to) const;
    // One count of minor units moved the same way; unchanged between currencies of the
    // same number of digits.
    static std::int64_t rescaledMinor(std::int64_t minor, const Currency& from, const Currency& to);

    friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::Project> {
    std::size_t operator()(const quib::Project& project) const noexcept;
};
