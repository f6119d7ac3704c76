/*
 * Makes whole copies of the database through LogSwitch. backUp picks a stamped name beside the
 * file and passes it to copyDatabase, which works through a temporary name in the same directory.
 */
#include "sync/RejoinBackup.hpp"

#include "database/Database.hpp"
#include "database/LogSwitch.hpp"
#include "support/Files.hpp"

namespace quib::Rejoin {

namespace fs = std::filesystem;

void copyDatabase(Database& db, const fs::path& location) {
    LogSwitch::copyDatabase(db, location.parent_path() / (temporaryPrefix(location) + "copy"),
                            location);
}

fs::path backUp(Database& db, const fs::path& file, std::string_view prefix, Instant now) {
    const fs::path target = LogSwitch::stampedCopyName(file.parent_path(), prefix, now);
    copyDatabase(db, target);
    return target;
}

}  // namespace quib::Rejoin
