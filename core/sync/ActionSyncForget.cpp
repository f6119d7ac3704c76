#include "sync/ActionSyncForget.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "sync/ActionSyncHeld.hpp"
#include "sync/ActionSyncKnowers.hpp"

namespace quib::ActionSync {

namespace {

bool listed(const std::vector<std::string>& keys, const std::string& key) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& k) { return canonicalMachineKey(k) == key; });
}

}  // namespace

Forgotten forgetTail(Database& db, const Forgotten& previous, std::string_view ownKey,
                     const std::vector<Wire>& applied, Receipt& receipt, KeepSet& touched,
                     std::vector<CutForget>* cutForgets) {
    Forgotten current = forgottenSeqs(db);
    std::vector<std::pair<std::string, std::int64_t>> fresh;
    for (const auto& [key, seq] : current) {
        auto before = previous.find(key);
        if (before == previous.end() || before->second != seq) fresh.emplace_back(key, seq);
    }
    if (fresh.empty()) return current;

    const MachineChain chain = readMachineChain(db, ownKey);
    std::vector<Change> changes;
    CutAbove cuts;
    std::int64_t earliestCut = std::numeric_limits<std::int64_t>::max();
    for (const auto& [machine, forgottenSeq] : fresh) {
        std::int64_t cut = forgottenSeq;
        const bool ownKeyOfChain = listed(chain.keys, machine);
        if (ownKeyOfChain || listed(chain.stated, machine)) {
            if (ownKeyOfChain) receipt.forgottenHere = true;
            const std::int64_t owned = chain.ownedUpTo(machine);
            if (owned == std::numeric_limits<std::int64_t>::max()) continue;
            cut = std::max(forgottenSeq, owned);
        }

        std::vector<LoggedAction> removed;
        {
            Statement read =
                db.prepare("SELECT * FROM action WHERE UPPER(machine) = ? AND seq > ?");
            read.bind(1, machine).bind(2, cut);
            while (read.step()) removed.push_back(LoggedAction::fromRow(read.row()));
        }
        std::vector<LoggedAction> inserts;
        for (const LoggedAction& action : removed) {
            changes.push_back(Change::of(action));
            if (action.op == "insert") inserts.push_back(action);
            if (cutForgets) {
                if (std::optional<CutForget> forget = forgetIn(action)) {
                    cutForgets->push_back(*forget);
                }
            }
        }
        readRecords(db, inserts, touched);

        Statement remove = db.prepare("DELETE FROM action WHERE UPPER(machine) = ? AND seq > ?");
        remove.bind(1, machine).bind(2, cut);
        remove.run();
        if (db.changes() > 0) {
            cuts.emplace_back(machine, cut);
            for (const LoggedAction& action : removed) {
                earliestCut = std::min(earliestCut, action.atWall);
            }
            std::set<std::string> gone;
            for (const Wire& wire : applied) {
                if (upperKey(wire.machine) == machine && wire.seq > cut) gone.insert(wire.id());
            }
            std::erase_if(receipt.applied,
                          [&](const std::string& id) { return gone.contains(id); });
        }
        Statement lower =
            db.prepare("UPDATE log_seen SET seq = MIN(seq, ?) WHERE UPPER(machine) = ?");
        lower.bind(1, cut).bind(2, machine);
        lower.run();
    }
    // An action that saw a cut one took over what that one had seen of other machines; with
    // it gone, the actions that knew of it may stand concurrent with others where they came
    // after them before, so their records settle again too.
    const std::vector<Change> knowing = changesOf(db, knewOfCuts(db, cuts, earliestCut));
    changes.insert(changes.end(), knowing.begin(), knowing.end());
    if (!changes.empty()) {
        receipt.replayed += whileReplaying(db, changes);
        receipt.rebuilt = true;
    }
    return current;
}

}  // namespace quib::ActionSync
