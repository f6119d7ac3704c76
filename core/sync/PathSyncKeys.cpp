#include "sync/PathSyncKeys.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/Rejoin.hpp"
#include "database/Database.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib {

namespace {

// An earlier key of the chain counts as this Mac's own only up to where its rejoin kept it,
// yet the other Macs keep that key up to the seq its forget names: the part between was this
// Mac's own work before its data was put back, and it comes back here as another machine's
// actions. No other Mac answers for a key of this chain, so a path made anew would never
// hold that part again unless this Mac sends it: it answers for what its log holds of it,
// never past the forget.
void answerForOldTails(Database& db, PathSync::Keys& keys,
                       const std::map<std::string, std::int64_t>& forgotten) {
    const std::vector<std::string>& chain = keys.machine.keys;
    for (std::size_t at = 0; at + 1 < chain.size(); ++at) {
        const std::string canonical = canonicalMachineKey(chain[at]);
        const auto kept = keys.machine.ownTo.find(canonical);
        if (kept == keys.machine.ownTo.end()) continue;
        const std::int64_t from = kept->second;
        if (from == std::numeric_limits<std::int64_t>::max()) continue;
        const auto forget = forgotten.find(canonical);
        if (forget == forgotten.end() || forget->second <= from) continue;
        // The log holds a key's actions in one run from its start: a receive takes only
        // the run that continues a machine's position.
        const std::int64_t held = PathSync::countActions(db, chain[at], from + 1, forget->second);
        if (held == 0) continue;
        auto own = keys.own.find(chain[at]);
        if (own != keys.own.end()) own->second = std::max(own->second, from + held);
    }
}

// A forgotten Mac never writes again, and every other Mac keeps its actions up to the seq
// its forget names. A path made anew (a zone reset or deleted, a folder started over) would
// never hold them again, and a Mac that joins it without them holds for good the later work
// whose seen clocks name them: so each Mac answers for what its log holds of them, never
// past the forget. A forget at 0 names nothing. One at the open end is a rejoin's of a key
// whose end it did not know: the others keep all of that key and every later clock may name
// any of it, while the rejoined Mac, put back, may hold only the start, so each Mac answers
// for all its log holds of it.
void answerForForgottenMachines(Database& db, PathSync::Keys& keys,
                                const std::map<std::string, std::int64_t>& forgotten) {
    std::set<std::string> chain;
    for (const std::string& key : keys.chain) chain.insert(canonicalMachineKey(key));
    for (const auto& [key, forgottenSeq] : forgotten) {
        if (forgottenSeq <= 0) continue;
        if (chain.contains(key)) continue;
        if (PathSync::countActions(db, key, 1, forgottenSeq) == 0) continue;
        keys.own.emplace(key, forgottenSeq);
    }
}

// A snapshot stays its maker's to send; once the maker is forgotten nobody would. A path
// made anew would then never hold it, and there the chains of the keys it folded start past
// their first seq, where no reader follows them: every Mac would lack those keys for good.
// So each Mac that holds a forgotten Mac's snapshot answers for it, as its maker would.
void answerForForgottenMakersSnapshot(PathSync::Keys& keys,
                                      const std::map<std::string, std::int64_t>& forgotten) {
    if (!keys.held) return;
    const std::string maker = canonicalMachineKey(keys.held->maker);
    if (!forgotten.contains(maker)) return;
    keys.own[canonicalMachineKey(keys.held->key)] = std::numeric_limits<std::int64_t>::max();
}

}  // namespace

PathSync::Keys PathSync::readKeys(Database& db, std::string_view machine) {
    Keys keys;
    keys.machine = readMachineChain(db, machine);
    keys.chain.insert(keys.machine.keys.begin(), keys.machine.keys.end());
    keys.chain.insert(keys.machine.stated.begin(), keys.machine.stated.end());
    keys.current = Rejoin::keysStated(db, keys.machine.keys);
    for (const std::string& key : keys.chain) {
        keys.own[key] = keys.machine.ownedUpTo(key);
    }
    const std::map<std::string, std::int64_t> forgotten = ActionSync::forgottenSeqs(db);
    answerForOldTails(db, keys, forgotten);
    answerForForgottenMachines(db, keys, forgotten);
    keys.held = Compaction::latestHead(db);
    if (keys.held) {
        const std::string maker = canonicalMachineKey(keys.held->maker);
        bool mine = false;
        for (const std::string& key : keys.chain) {
            if (canonicalMachineKey(key) == maker) {
                mine = true;
                break;
            }
        }
        // What this Mac folded into its own snapshot stays its own to answer for.
        if (mine) {
            keys.own[canonicalMachineKey(keys.held->key)] =
                std::numeric_limits<std::int64_t>::max();
        }
    }
    answerForForgottenMakersSnapshot(keys, forgotten);
    return keys;
}

bool PathSync::holdsKey(const std::set<std::string>& keys, std::string_view canonical) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return canonicalMachineKey(key) == canonical;
    });
}

std::int64_t PathSync::coveredSeq(const Keys& keys, std::string_view key) {
    if (!keys.held) return 0;
    const std::string wanted = canonicalMachineKey(key);
    for (const auto& [machine, seq] : keys.held->covers) {
        if (canonicalMachineKey(machine) == wanted) return seq;
    }
    return 0;
}

}  // namespace quib
