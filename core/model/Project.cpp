/*
 * Stores and restores a project, and holds its rules for billing type, colour, archiving and
 * change of currency. toColumns and fromRow mirror each other by position, with fromColumns as a
 * thin way into fromRow. The colour and currency methods work on copies or return values;
 * assignBillingType is the one here that changes the project in place.
 */
#include "model/Project.hpp"

#include "model/CaseMapping.hpp"
#include "model/ColorHex.hpp"
#include "model/Company.hpp"
#include "model/Currency.hpp"
#include "model/RecordHash.hpp"

namespace quib {

std::vector<ColumnValue> Project::toColumns() const {
    // The order is that of columnNames. An absent cap reset is written as an empty ColumnValue and
    // not as the name of CapReset::never, so the two stay apart in storage although capResets()
    // treats them alike.
    return {columnValue(id),
            columnValue(companyId),
            columnValue(name),
            ColumnValue(std::string(rawName(billingType))),
            columnValue(rateMinor),
            columnValue(amountMinor),
            columnValue(prepaidSeconds),
            capReset ? ColumnValue(std::string(rawName(*capReset))) : ColumnValue(),
            columnValue(sortOrder),
            columnValue(isArchived),
            columnValue(archivedAt),
            columnValue(currencyCode),
            columnValue(colorHex),
            columnValue(repository),
            columnValue(createdAt),
            columnValue(updatedAt)};
}

Project Project::fromColumns(std::span<const ColumnValue> values) {
    return fromRow(ColumnReader(databaseTableName, columnNames, values));
}

Project Project::fromRow(const ColumnReader& row) {
    // Each number is a position in columnNames, so moving a column means renumbering here and
    // reordering toColumns. The two enum columns are stored as names and turned back by
    // billingTypeNamed and capResetNamed.
    return Project{
        .id = row.uuid(0),
        .companyId = row.uuid(1),
        .name = row.text(2),
        .billingType = row.choice<BillingType>(3, billingTypeNamed),
        .rateMinor = row.integer(4),
        .amountMinor = row.integer(5),
        .prepaidSeconds = row.integer(6),
        .capReset = row.optionalChoice<CapReset>(7, capResetNamed),
        .sortOrder = row.integer(8),
        .isArchived = row.boolean(9),
        .archivedAt = row.optionalInstant(10),
        .currencyCode = row.optionalText(11),
        .colorHex = row.optionalText(12),
        .repository = row.optionalText(13),
        .createdAt = row.instant(14),
        .updatedAt = row.instant(15),
    };
}

void Project::assignBillingType(BillingType type) {
    // Without this return, choosing cappedHourly again on a capped project set to never would turn
    // its reset to monthly.
    if (type == billingType) return;
    billingType = type;
    capReset = type == BillingType::cappedHourly ? std::optional(CapReset::monthly) : std::nullopt;
}

std::optional<std::string> Project::ownColorHex() const {
    if (!colorHex) return std::nullopt;
    const std::string_view trimmed = casemapping::trimSpacesAndTabs(*colorHex);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string Project::resolvedColorHex(const Company& company, std::optional<int> shadeStep) const {
    if (auto own = ownColorHex()) return *own;
    // The step shades only the company's colour; an own colour has already been returned as it is.
    if (!shadeStep) return company.colorHex;
    return ColorHex::shade(company.colorHex, *shadeStep);
}

// The project is checked first, so when both are archived the sentence names the project. With a
// null company only the project's own flag counts.
std::optional<std::string> Project::archivedRefusal(const Company* company) const {
    if (isArchived) return name + " is archived; `quib-cli project unarchive` brings it back.";
    if (company != nullptr && company->isArchived) {
        return company->name + " is archived; `quib-cli company unarchive` brings it back.";
    }
    return std::nullopt;
}

Project Project::rescaled(const Currency& from, const Currency& to) const {
    Project result = *this;
    // Currencies with equal digits need no conversion: the counts already mean the same number of
    // minor units.
    if (from.minorUnitDigits() == to.minorUnitDigits()) return result;
    result.rateMinor = rescaledMinor(rateMinor, from, to);
    result.amountMinor = rescaledMinor(amountMinor, from, to);
    result.currencyCode = to.code();
    return result;
}

std::int64_t Project::rescaledMinor(std::int64_t minor, const Currency& from, const Currency& to) {
    const int oldDigits = from.minorUnitDigits();
    if (oldDigits == to.minorUnitDigits()) return minor;
    // The count is read as a decimal with oldDigits places and counted again in the new unit. 1050
    // with two digits is 10.50, which becomes 10500 with three digits and, rounded half away from
    // zero, 11 with none.
    return to.toMinor(Decimal::fromParts(minor, -oldDigits));
}

}  // namespace quib

// Covers the same fields as the defaulted operator==. A new field joins the comparison by itself
// but has to be added here by hand for the hash to tell it apart.
std::size_t std::hash<quib::Project>::operator()(const quib::Project& p) const noexcept {
    quib::RecordHasher h;
    h.add(p.id).add(p.companyId).add(p.name).add(p.billingType).add(p.rateMinor);
    h.add(p.amountMinor).add(p.prepaidSeconds).add(p.capReset).add(p.sortOrder);
    h.add(p.isArchived).add(p.archivedAt).add(p.currencyCode).add(p.colorHex);
    h.add(p.repository).add(p.createdAt).add(p.updatedAt);
    return h.value();
}
