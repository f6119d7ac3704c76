/*
 * Finds projects whose currency has another number of minor-unit digits than their company's and
 * repairs them in one of two ways. One way rewrites just the code, under a mark in sync_state and
 * inside a background action scope; the other works on whole records and can convert the money
 * too. Both gather the full list of mismatches before the first write, so their updates cannot
 * disturb the search.
 */
#include "services/CurrencyAlignment.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "model/Currency.hpp"
#include "model/Project.hpp"
#include "services/RecordQueries.hpp"

namespace quib {

namespace {

struct OutOfLine {
    Project project;
    Company company;
};

// Projects whose code has another number of minor-unit digits than their
// company's; projects without a code or without a company row are left alone.
std::vector<OutOfLine> outOfLine(Database& db) {
    std::map<Uuid, Company> companies;
    for (Company& company : fetchRecords<Company>(db)) {
        companies.emplace(company.id, std::move(company));
    }
    std::vector<OutOfLine> found;
    if (companies.empty()) return found;
    // The filter leaves just projects with a code, which is what allows the code to be
    // dereferenced below.
    for (Project& project : fetchRecords<Project>(db, "currencyCode IS NOT NULL")) {
        const auto company = companies.find(project.companyId);
        if (company == companies.end()) continue;
        const Currency own(*project.currencyCode);
        const Currency theirs(company->second.currencyCode);
        // Digits are compared, not codes. A EUR project in a USD company has two digits on both
        // sides and is left alone, while JPY, with none, is out of line with either.
        if (own.minorUnitDigits() == theirs.minorUnitDigits()) continue;
        found.push_back({std::move(project), company->second});
    }
    return found;
}

}  // namespace

void CurrencyAlignment::alignCurrencyCodes(Database& db) {
    // Any key besides 'applying' stops this repair before it reads a project.
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM sync_state WHERE key <> 'applying')") != 0) {
        return;
    }
    std::vector<std::pair<Uuid, std::string>> pairs;
    for (const OutOfLine& item : outOfLine(db)) {
        pairs.emplace_back(item.project.id, Currency(item.company.currencyCode).code());
    }
    if (pairs.empty()) return;
    // The mark must be in place before the update and be gone afterwards, so it is deleted on both
    // the normal and the failing path.
    db.execute("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('applying', 1)");
    try {
        ScopeSettings settings;
        settings.background = true;
        ActionScope::scope(
            db, ActionKind::projectEdit,
            [&] {
                for (const auto& [id, code] : pairs) {
                    db.execute("UPDATE project SET currencyCode = ? WHERE id = ?",
                               {code, columnValue(id)});
                }
            },
            settings);
    } catch (...) {
        try {
            db.execute("DELETE FROM sync_state WHERE key = 'applying'");
        } catch (...) {
            // The update's failure is the one to pass on.
        }
        throw;
    }
    db.execute("DELETE FROM sync_state WHERE key = 'applying'");
}

void CurrencyAlignment::alignCurrencies(Database& db) {
    for (const OutOfLine& item : outOfLine(db)) {
        const Currency target(item.company.currencyCode);
        Project project = item.project;
        // Equal update times mean the amounts are kept and just the code is replaced. Otherwise
        // the amounts are converted from the project's old currency, which is why the old code is
        // still read here.
        if (project.updatedAt == item.company.updatedAt) {
            project.currencyCode = target.code();
        } else {
            project = project.rescaled(Currency(*project.currencyCode), target);
        }
        // Not the clock: the repair must give the same row on every machine.
        project.updatedAt = item.project.updatedAt + Milliseconds{1};
        updateAllColumns(db, project);
    }
}

}  // namespace quib
