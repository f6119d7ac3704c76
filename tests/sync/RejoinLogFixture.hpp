#pragma once
// A fresh database that logs its writes under one machine key, for the rejoin's tests that
// need a real log and the rows it explains.
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib::rejoinfixture {

struct LoggingDatabase {
    std::string key;
    Database db = SchemaTemplate::freshSchemaDatabase();

    explicit LoggingDatabase(std::string machine) : key(std::move(machine)) {
        MachineIdentity::bindMachine(db, key);
    }

    // One change group of `kind`, logged by the triggers.
    void write(ActionKind kind, const std::string& sql, const std::vector<DatabaseValue>& values) {
        writeTransaction(db,
                         [&] { ActionScope::scope(db, kind, [&] { db.execute(sql, values); }); });
    }
};

}  // namespace quib::rejoinfixture
