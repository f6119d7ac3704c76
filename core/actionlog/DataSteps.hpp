#pragma once
// Data-service work that the log's machinery must run at fixed points but that lives
// above it (the link copies and the currency repairs are the data services' own). The
// log knows none of it: whoever opens a database hands these down, as with the steps
// that end every change group.
#include <functional>

namespace quib {

class Database;

struct DataSteps {
    // Redoes the derived link copies after a replay has rebuilt the tables; none leaves
    // them as the replay wrote them.
    std::function<void(Database&)> refreshLinkCopies;
    // The two currency repairs run on an older database's rows before they become its
    // first actions, inside the switch's write transaction.
    std::function<void(Database&)> alignCurrencyCodes;
    std::function<void(Database&)> alignCurrencies;
};

}  // namespace quib
