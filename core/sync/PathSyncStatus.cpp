#include "sync/PathSyncStatus.hpp"

#include <algorithm>
#include <cctype>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/PathSyncKeys.hpp"

namespace quib {

namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The key the view reads under: the key the database writes this Mac's actions under, the
// one the pass itself works with ("memory" for a database without a device key).
std::string keyOf(AppDatabase& app) {
    return MachineIdentity::machineOf(app.writer());
}

}  // namespace

PathSyncStatus::FolderView PathSyncStatus::view(Database& db, const Fetched& fetched,
                                                const ActionSync::Position& lacking,
                                                const std::string& key) {
    FolderView view;
    for (const std::string& id : fetched.chain.listed()) {
        if (!fetched.chain.batches().contains(id)) view.offChain.push_back(id);
    }
    std::sort(view.offChain.begin(), view.offChain.end());

    const MachineNameMap names = MachineService::names(db, key);
    // Every held snapshot counts, however far ahead its maker's clock runs.
    for (const ActionSync::WaitingSnapshot& held : ActionSync::heldSnapshots(db, Instant::max())) {
        if (!fetched.chain.contradicts(held.head)) continue;
        const auto name = names.find(canonicalMachineKey(held.head.maker));
        view.waitingOnNames.push_back(name != names.end() ? name->second
                                                          : held.head.maker.substr(0, 8));
    }
    view.toSend = toSend(db, key, lacking);
    return view;
}

std::int64_t PathSyncStatus::toSend(Database& db, const std::string& key,
                                    const ActionSync::Position& lacking) {
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 0) return 0;
    const PathSync::Keys keys = PathSync::readKeys(db, key);
    // The path states keys in canonical form; actions stored under a lower-case spelling
    // are held by the path all the same.
    ActionSync::Position held = lacking;
    for (const auto& [machine, seq] : lacking) held.emplace(lowerCased(machine), seq);
    return std::int64_t(ActionSync::sending(db, held, keys.own).size());
}

std::optional<PathSyncStatus::FolderView> PathSyncStatus::folderView(
    AppDatabase& app, ActionPath& path, const std::optional<Fetched>& fetched) {
    if (!fetched) return std::nullopt;
    ActionSync::Position lacking;
    try {
        lacking = path.position();
    } catch (...) {
        lacking = fetched->position;
    }
    try {
        const std::string key = keyOf(app);
        return app.read([&] { return view(app.writer(), *fetched, lacking, key); });
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quib
