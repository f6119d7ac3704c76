/*
 * Settles which path the iCloud zone holds and whether this Mac may use it, making the zone and
 * its path record where there is none. identify checks the stored probe against environment and
 * account, refreshes the index, then answers from the path it finds, refuses, or saves a new
 * record and takes whichever one the store ends up with. The outcome goes into the locked state as
 * an index row and a header, where later calls find it. Store calls run through guarded, outside
 * the state lock.
 */
#include <algorithm>

#include "support/Uuid.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"

namespace quib {

namespace {

// identify gets these three parts back through parseProbe, so the order and the bars must stay as
// that parser expects.
std::string probeText(std::string_view environment, std::string_view account,
                      std::string_view pathId) {
    return std::string(CloudPath::markPrefix) + std::string(environment) + "|" +
           std::string(account) + "|" + std::string(pathId);
}

// A path with id C and from {A, B} counts as started from A, B or C.
bool startedFrom(const CloudPath::PathInfo& info, const std::string& known) {
    return info.pathId == known ||
           std::find(info.from.begin(), info.from.end(), known) != info.from.end();
}

}  // namespace

CloudRecord CloudPath::readRecord(const std::string& name) {
    const CloudAnswers answers = guarded([&] { return store_->records({name}, zone_); });
    const auto answer = answers.find(name);
    // An answer map without the name counts as no network, apart from a failure the store gives
    // for the record itself.
    if (answer == answers.end()) throw PathError::cloud(std::string(noNetworkSentence));
    if (const auto failure = cloudFailure(answer->second)) throw pathError(*failure);
    return std::get<CloudRecord>(answer->second);
}

std::optional<CloudPath::PathInfo> CloudPath::readPathRecord() {
    ensureRows();
    const std::string name(CloudNames::pathRecord);
    const CloudAnswers answers = guarded([&] { return store_->records({name}, zone_); });
    const auto answer = answers.find(name);
    if (answer == answers.end()) throw PathError::cloud(std::string(noNetworkSentence));
    if (const auto failure = cloudFailure(answer->second)) {
        // A missing record is no error here: identify goes on to refuse or to make one.
        if (failure->code() == CloudErrorCode::unknownItem) return std::nullopt;
        throw pathError(*failure);
    }
    const PathIndexRow row = indexRow(std::get<CloudRecord>(answer->second), std::nullopt);
    const auto info = pathInfo(row);
    // A record that exists but cannot be read must not pass for a missing one, or identify would
    // go on as if the zone held no path.
    if (!info || info->pathId.empty() || row.state != "ok") {
        throw PathError::cloud(std::string(unreadablePathSentence));
    }
    state_.withLock([&](State& state) {
        state.index.insert_or_assign(row.name, row);
        state.upserted.insert(row.name);
        state.deleted.erase(row.name);
        state.indexChanged();
        // A header is updated but never made here; identify builds one after saving.
        if (state.header) state.header->path = info;
    });
    return info;
}

// Without known this is a join, which takes whatever path the zone holds. With known, the path
// found must be that one or descend from it.
PathIdentity CloudPath::identify(const std::optional<std::string>& known,
                                 const std::vector<std::string>& from,
                                 const std::optional<std::string>& probed) {
    // A join writes the account into the probe that every later pass holds it to, so it rests
    // on the account signed into now, never on a name remembered from before a switch.
    if (!known) state_.withLock([](State& state) { state.accountReadAt.reset(); });
    std::string account = currentAccount();
    const auto probe = parseProbe(probed);
    if (known && probe) {
        if (probe->environment != environment_) {
            throw PathError::unavailable(
                environmentChangedSentence(probe->environment, environment_));
        }
        if (probe->account != account) {
            // The remembered name may be the one read before signing back in: a refusal that
            // has the user leave rests on the name as it is now.
            state_.withLock([](State& state) { state.accountReadAt.reset(); });
            account = currentAccount();
            if (probe->account != account) {
                // Forgotten again before the refusal, so that the next pass reads the account
                // afresh and sees a user who has signed back in.
                state_.withLock([](State& state) { state.accountReadAt.reset(); });
                throw PathError::unavailable(std::string(accountChangedSentence));
            }
        }
    }
    // A refusal that has the user leave must rest on a certain account: another account,
    // signed into within the hour its name is remembered, holds zones of its own.
    const auto accountSwitched = [&] {
        // Without a probe there is no account to compare, so the caller gives its own refusal.
        if (!probe) return false;
        state_.withLock([](State& state) { state.accountReadAt.reset(); });
        if (currentAccount() == probe->account) return false;
        // Nor is the other account's name remembered: signing back in must be seen.
        state_.withLock([](State& state) { state.accountReadAt.reset(); });
        return true;
    };
    const bool present = refresh(account);
    std::optional<PathInfo> info =
        state_.withLock([](const State& state) -> std::optional<PathInfo> {
            if (!state.header) return std::nullopt;
            return state.header->path;
        });
    // The record is asked for only where the zone exists and the header holds no path.
    if (!info && present) info = readPathRecord();

    if (info) {
        if (known && !startedFrom(*info, *known)) {
            if (accountSwitched())
                throw PathError::unavailable(std::string(accountChangedSentence));
            throw PathError::unavailable(std::string(otherPathSentence));
        }
        return PathIdentity{info->pathId, info->from, false,
                            probeText(environment_, account, info->pathId)};
    }

    // The probe shows that this Mac already used the known path here, so its absence is a refusal.
    // With no probe, or one for another path, the code goes on to make a new path descending from
    // known.
    if (known && probe && probe->pathId == *known) {
        // The sentence tells the user to leave on every Mac: another account holds no such
        // zone either.
        if (accountSwitched()) throw PathError::unavailable(std::string(accountChangedSentence));
        const bool reset = state_.withLock([](const State& state) { return state.zoneReset; });
        throw PathError::unavailable(std::string(reset ? keysResetSentence : deletedSentence));
    }
    if (!present) guarded([&] { store_->saveZone(zone_); });

    std::vector<std::string> ancestors;
    if (known) {
        ancestors.push_back(*known);
        // Known comes first and is not repeated: known B with from {A, B} gives {B, A}.
        for (const auto& entry : from) {
            if (entry != *known) ancestors.push_back(entry);
        }
    } else {
        ancestors = from;
    }
    const Instant madeAt = fromUnixSeconds(unixSeconds(clock_()));
    const std::string name(CloudNames::pathRecord);
    const CloudRecord made{name,
                           std::string(CloudNames::pathType),
                           {{"format", CloudValue::ofInt(1)},
                            {"pathId", CloudValue::ofString(Uuid::random().text())},
                            {"madeAt", CloudValue::ofDate(madeAt)},
                            {"from", CloudValue::ofStrings(ancestors)}},
                           {},
                           std::nullopt};
    const CloudAnswers answers = guarded([&] { return store_->save({made}, zone_, false); });
    const auto answer = answers.find(name);
    if (answer == answers.end()) throw PathError::cloud(std::string(noNetworkSentence));
    CloudRecord saved;
    bool created = false;
    if (const auto failure = cloudFailure(answer->second)) {
        // A record already there makes the save fail rather than be replaced, which settles a race
        // between two Macs.
        if (failure->code() != CloudErrorCode::serverRecordChanged) throw pathError(*failure);
        // Another Mac made the path first: this Mac takes that one.
        saved = failure->serverRecord() ? *failure->serverRecord() : readRecord(name);
    } else {
        saved = std::get<CloudRecord>(answer->second);
        created = true;
    }
    ensureRows();
    const PathIndexRow row = indexRow(saved, std::nullopt);
    const auto decoded = pathInfo(row);
    if (!decoded || decoded->pathId.empty()) {
        throw PathError::cloud(std::string(unreadablePathSentence));
    }
    // Row and header change under one lock, so they are never seen apart. The old header's
    // relisted and orphans are carried over.
    state_.withLock([&](State& state) {
        state.index.insert_or_assign(row.name, row);
        state.upserted.insert(row.name);
        state.deleted.erase(row.name);
        state.indexChanged();
        Header header;
        header.zone = zone_;
        header.environment = environment_;
        header.account = account;
        header.path = decoded;
        if (state.header) {
            header.relisted = state.header->relisted;
            header.orphans = state.header->orphans;
        }
        state.header = std::move(header);
    });
    // Checked after storing, so the path found is remembered even when it is refused.
    if (known && !created && !startedFrom(*decoded, *known)) {
        if (accountSwitched()) throw PathError::unavailable(std::string(accountChangedSentence));
        throw PathError::unavailable(std::string(otherPathSentence));
    }
    // The id comes from the saved record, which may be another Mac's and not the one generated
    // above.
    return PathIdentity{decoded->pathId, decoded->from, created,
                        probeText(environment_, account, decoded->pathId)};
}

}  // namespace quib
