/*
 * Wraps the services' follow-up work in callbacks that receive the database when they run. The
 * link-copy steps first check for the link_copy_skip table, so a database without it passes
 * through with no link copies refreshed.
 */
#include "services/DataServices.hpp"

#include "database/Database.hpp"
#include "services/CurrencyAlignment.hpp"
#include "services/LinkCopies.hpp"

namespace quib {

GroupEndSteps DataServices::groupEndSteps() {
    return {[](Database& db) {
        if (db.tableExists("link_copy_skip")) LinkCopies::refreshAfterGroup(db);
    }};
}

DataSteps DataServices::dataSteps() {
    DataSteps steps;
    steps.refreshLinkCopies = [](Database& db) {
        if (db.tableExists("link_copy_skip")) LinkCopies::refreshLinkCopies(db);
    };
    steps.alignCurrencyCodes = [](Database& db) { CurrencyAlignment::alignCurrencyCodes(db); };
    steps.alignCurrencies = [](Database& db) { CurrencyAlignment::alignCurrencies(db); };
    return steps;
}

}  // namespace quib
