/*
 * Turns an entry's device key into another machine's shown name, comparing the raw keys first so
 * that the list of machines isn't read for this machine's entries.
 */
#include "cli/lookup/MachineNames.hpp"

#include "actionlog/MachineService.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

std::optional<std::string> entryRunsElsewhereName(const TimeEntry& entry, AppDatabase& app) {
    if (!entry.deviceKey) return std::nullopt;
    const std::optional<std::string> here = app.deviceKey();
    if (here && *here == *entry.deviceKey) return std::nullopt;
    MachineNameMap names;
    try {
        names = app.read([&] { return MachineService::names(app.writer(), std::nullopt); });
    } catch (const std::exception&) {
        names.clear();
    }
    // Parsed and written again, so the lookup uses the spelling that Uuid::text gives.
    auto key = Uuid::parse(*entry.deviceKey);
    if (!key) return std::nullopt;
    return Machine::shownName(names, key->text());
}

}  // namespace quib::cli
