/*
 * Gathers the newest key of a chain and the ids of the devices stated by it, throwing on a row it
 * cannot decode.
 */
#include <stdexcept>

#include "actionlog/Rejoin.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"
#include "support/Uuid.hpp"

namespace quib {

std::set<std::string> Rejoin::keysStated(Database& db, const std::vector<std::string>& keys) {
    if (keys.empty()) throw std::invalid_argument("a machine chain has at least one key");
    const std::string& last = keys.back();
    std::set<std::string> stated{last};
    Statement rows = db.prepare("SELECT id, statedBy FROM device WHERE statedBy IS NOT NULL");
    while (rows.step()) {
        const DatabaseValue statedBy = rows.value(1);
        const auto* text = std::get_if<std::string>(&statedBy);
        if (text == nullptr) {
            throw ColumnDecodeError("device", "statedBy", "is not a text");
        }
        // The stored key is made canonical but `last` is compared as given, so a newest key in
        // another form would match no row.
        if (canonicalMachineKey(*text) != last) continue;
        // The id is decoded for matching rows only, so a malformed one under another key does not
        // throw.
        const DatabaseValue id = rows.value(0);
        const auto* bytes = std::get_if<Blob>(&id);
        std::optional<Uuid> uuid = bytes ? Uuid::fromBlob(*bytes) : std::nullopt;
        if (!uuid) throw ColumnDecodeError("device", "id", "is not a UUID");
        stated.insert(uuid->text());
    }
    return stated;
}

}  // namespace quib
