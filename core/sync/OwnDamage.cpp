#include "sync/OwnDamage.hpp"

#include "database/MachineChain.hpp"
#include "sync/PathNames.hpp"

namespace quib::PathSync {

bool needsALook(const Skipped& file) {
    return file.key && !file.isClaim && file.why == Skipped::Why::partial &&
           parseBatchName(file.name).has_value();
}

OwnDamage judgeOwnDamage(const Skipped& file, bool mayBeABatch,
                         const std::map<std::string, PathState::Stamp>& placed,
                         const std::set<std::string>& unreadable,
                         const std::set<std::string>& listed) {
    using Kind = OwnDamage::Kind;
    if (!file.key) return {};
    const std::string id = file.id();
    if (!file.isClaim) {
        const std::optional<BatchName> name = parseBatchName(file.name);
        if (!name) return {};
        // Every batch a Mac writes says what its name says.
        if (file.why == Skipped::Why::wrong) return {Kind::notABatch, std::nullopt, {}};
        if (file.why != Skipped::Why::partial) return {};
        if (!mayBeABatch) return {Kind::notABatch, std::nullopt, {}};
        // Placed by this database: its log holds exactly what the batch held.
        if (placed.contains(id)) return {Kind::placedHere, std::nullopt, {}};
        return {};
    }
    if (file.why != Skipped::Why::partial) return {};
    const std::optional<std::int64_t> first = file.first ? file.first : parseClaimName(file.name);
    if (!first) return {};
    // The claim stands for a batch of its first seq. The one batch there, read whole and
    // placed by this database, tells what the claim must say; any other must be proved by
    // the log byte for byte.
    const std::string key = canonicalMachineKey(*file.key);
    std::vector<std::string> found;
    for (const std::string& listedId : listed) {
        const std::size_t slash = listedId.find('/');
        if (slash == std::string::npos || canonicalMachineKey(listedId.substr(0, slash)) != key) {
            continue;
        }
        const std::optional<BatchName> name = parseBatchName(listedId.substr(slash + 1));
        if (name && name->first == *first) found.push_back(listedId);
    }
    if (found.empty()) return {Kind::claimAlone, std::nullopt, {}};
    if (found.size() == 1 && placed.contains(found.front()) &&
        !unreadable.contains(found.front())) {
        return {Kind::placedHere, found.front(), {}};
    }
    return {Kind::claimOfBatch, std::nullopt, std::move(found)};
}

}  // namespace quib::PathSync
