/*
 * Makes a company together with its first project, and holds the two builders that
 * CompanyService::add uses as well. addWithFirstProject checks the input and hands over to
 * writeFirstCompany, which inserts both rows in one transaction, so a failure leaves neither.
 * writeFirstCompany checks nothing itself and counts on trimmed, valid values. The builders insert
 * nothing; that is left to their callers.
 */
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/RecordAccess.hpp"
#include "services/CompanyService.hpp"

namespace quib {

CompanyService::FirstCompany CompanyService::addWithFirstProject(
    std::string_view name, const std::string& colorHex, std::string_view currencyCode,
    std::string_view projectName, bool billingEnabled, std::int64_t rateMinor, Instant now) const {
    const std::string company = requiredName(name);
    const std::string project = requiredName(projectName);
    const std::string code = requiredCurrency(currencyCode);
    // Zero passes. A negative rate is refused even with billing off, where firstProject would
    // store 0 anyway.
    if (rateMinor < 0) throw CompanyError::invalidMoney();
    return writeFirstCompany(company, colorHex, code, project, billingEnabled, rateMinor, now);
}

CompanyService::FirstCompany CompanyService::writeFirstCompany(
    const std::string& name, const std::string& colorHex, const std::string& upperCode,
    const std::string& projectName, bool billingEnabled, std::int64_t rateMinor,
    Instant now) const {
    Database& db = db_->writer();
    return db_->write([&] {
        FirstCompany made;
        // The company has to be built first, because the project copies its id and currency code.
        made.company = placedCompany(db, name, colorHex, upperCode, now);
        made.project = firstProject(made.company, projectName, billingEnabled, rateMinor, now);
        ActionScope::scope(db, ActionKind::companyCreate, [&] {
            insertRecord(db, made.company);
            insertRecord(db, made.project);
        });
        return made;
    });
}

Company CompanyService::placedCompany(Database& db, const std::string& name,
                                      const std::string& colorHex, const std::string& upperCode,
                                      Instant now) {
    // MAX gives NULL on an empty table, and the first company then gets 0. With orders 0, 1 and 5
    // the next is 6, so gaps stay. This must run in the same write as the insert, or another
    // company could take the position.
    const DatabaseValue largest = db.scalar("SELECT MAX(sortOrder) FROM company");
    Company company;
    company.id = Uuid::random();
    company.name = name;
    company.colorHex = colorHex;
    company.currencyCode = upperCode;
    company.sortOrder = isNull(largest) ? 0 : std::get<std::int64_t>(largest) + 1;
    company.isArchived = false;
    company.createdAt = now;
    company.updatedAt = now;
    return company;
}

Project CompanyService::firstProject(const Company& company, const std::string& name,
                                     bool billingEnabled, std::int64_t rateMinor, Instant now) {
    Project project;
    project.id = Uuid::random();
    project.companyId = company.id;
    project.name = name;
    project.billingType = billingEnabled ? BillingType::hourly : BillingType::nonBillable;
    // With billing off the given rate is dropped, so a non-billable project starts at 0.
    project.rateMinor = billingEnabled ? rateMinor : 0;
    project.sortOrder = 0;
    project.currencyCode = company.currencyCode;
    project.createdAt = now;
    project.updatedAt = now;
    return project;
}

}  // namespace quib
