#pragma once
// The two repairs that bring projects whose currency disagrees with their
// company's (in its number of minor-unit digits) back in line. Both run inside
// a write transaction the caller already holds.
namespace quib {

class Database;

struct CurrencyAlignment {
    // Replaces only the code, as one background "project.edit" change; only in
    // a database where the older row sync has kept no state of its own.
    static void alignCurrencyCodes(Database& db);
    // Replaces the code and converts the money of projects edited apart from
    // their company; each moves its updatedAt on by one millisecond.
    static void alignCurrencies(Database& db);
};

}  // namespace quib
