#include "sync/PathSyncSend.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "database/MachineChain.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib {

namespace {

using ActionSync::Wire;
constexpr std::int64_t noClaim = std::numeric_limits<std::int64_t>::max();

std::string withCase(std::string key, int (*change)(int)) {
    for (char& c : key) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return key;
}

// The path's position under every spelling the log may hold a key in: exactly as the path
// gave it, upper-cased and lower-cased. A spelling two keys share takes the larger seq.
ActionSync::Position lackingOf(const ActionPath::Seqs& position) {
    ActionSync::Position lacking = position;
    for (const auto& [key, seq] : position) {
        for (const std::string& spelling : {withCase(key, ::toupper), withCase(key, ::tolower)}) {
            if (position.contains(spelling)) continue;
            auto [entry, made] = lacking.try_emplace(spelling, seq);
            if (!made) entry->second = std::max(entry->second, seq);
        }
    }
    return lacking;
}

bool holds(const std::set<std::string>& keys, std::string_view key) {
    const std::string wanted = canonicalMachineKey(key);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& k) { return canonicalMachineKey(k) == wanted; });
}

// The claim of `key` with the smallest seq above `seq`: its seq and the batch it reserves.
std::optional<std::pair<std::int64_t, std::string>> nearestClaimAbove(
    const std::map<std::string, std::string>& claims, const std::string& key, std::int64_t seq) {
    const std::string prefix = canonicalKey(key) + "/";
    std::optional<std::pair<std::int64_t, std::string>> nearest;
    for (auto it = claims.lower_bound(prefix); it != claims.end(); ++it) {
        const std::string& id = it->first;
        if (!id.starts_with(prefix)) break;
        const std::string_view rest = std::string_view(id).substr(prefix.size());
        std::int64_t n = 0;
        const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        if (failure != std::errc() || end != rest.data() + rest.size()) continue;
        if (n > seq && (!nearest || n < nearest->first)) nearest = std::pair(n, it->second);
    }
    return nearest;
}

// This Mac's claim for exactly the range that starts at `first`, when pending holds all of
// it: the batch an earlier pass claimed and did not finish, rebuilt under that claim's writer.
std::optional<Batch> claimedBatch(const PathSync::SendInputs& inputs, const PathSync::Keys& keys,
                                  const std::string& key, const std::vector<Wire>& pending,
                                  std::size_t at) {
    const std::int64_t first = pending[at].seq;
    const std::optional<std::string> id = PathChain::claimId(key, claimName(first));
    if (!id) return std::nullopt;
    const auto claim = inputs.chain.claims().find(*id);
    if (claim == inputs.chain.claims().end()) return std::nullopt;
    const std::optional<BatchName> name = parseBatchName(claim->second);
    if (!name || name->first != first || !holds(keys.chain, name->writer)) return std::nullopt;
    // parseBatchName keeps first at least 1 and last at least first, so this cannot overflow.
    const std::uint64_t count = static_cast<std::uint64_t>(name->last - name->first) + 1;
    if (pending.size() - at < count) return std::nullopt;
    const auto begin = pending.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = begin + static_cast<std::ptrdiff_t>(count);
    if ((end - 1)->seq != name->last) return std::nullopt;
    return Batch(key, name->writer, std::vector<Wire>(begin, end));
}

// Sends one machine key's pending wires, one batch per turn; the claims are looked at again
// before each batch. Stops at the first failed send.
class KeySender {
public:
    KeySender(PathState& state, PathSync::Outcome& outcome, PathSync::BehindMap& behind,
              const PathSync::Keys& keys, const PathSync::SendInputs& inputs, ActionPath& path,
              const std::string& machine, std::optional<std::string>& text,
              ActionPath::Seqs& running)
        : state_(state),
          outcome_(outcome),
          behind_(behind),
          keys_(keys),
          inputs_(inputs),
          path_(path),
          machine_(machine),
          text_(text),
          running_(running),
          whole_(path.recordsAreWhole()) {}

    void send(const std::string& key, const std::vector<Wire>& pending) {
        std::size_t at = 0;
        dropCut();
        while (at < pending.size()) {
            const std::int64_t first = pending[at].seq;
            if (crossesUnusableClaim(key, first)) return;
            std::optional<Batch> batch = claimedBatch(inputs_, keys_, key, pending, at);
            if (batch && onThePath(key, *batch)) {
                // This Mac's batch under that claim reached the path in an earlier pass and is
                // listed there still: it counts as lacking only because the path's position
                // stops below it (nothing there holds the seqs before it, as when the snapshot
                // that covered them is not on a path made anew). Sent again, it would go again
                // at every pass and change nothing.
                at += batch->wires.size();
                dropCut();
                continue;
            }
            if (!batch) {
                std::size_t end = pending.size();
                if (const auto claim = nearestClaimAbove(inputs_.chain.claims(), key, first)) {
                    const auto [n, name] = *claim;
                    std::optional<std::int64_t> limit;
                    if (state_.ownChecked.contains(key + "/" + name)) {
                        // That batch of this Mac's is on the path already: what lies below it
                        // is there too, unless the snapshot on the path stops short of it.
                        limit = n - 1;
                        if (inputs_.snapshotCovers) {
                            const auto covered = inputs_.snapshotCovers->find(key);
                            limit = std::min(*limit, covered == inputs_.snapshotCovers->end()
                                                         ? 0
                                                         : covered->second);
                        }
                    } else if (inputs_.snapshotDamaged && !inputs_.snapshotCovers) {
                        limit = n - 1;
                    }
                    if (limit && *limit >= first) {
                        while (at < pending.size() && pending[at].seq <= *limit) ++at;
                        dropCut();
                        continue;
                    }
                    if (limit) {
                        end = at;
                        while (end < pending.size() && pending[end].seq < n) ++end;
                    }
                }
                batch = nextCut(key, pending, at, end);
                if (!batch) return;
            }
            at += batch->wires.size();
            if (!sendOne(key, *batch)) return;
        }
    }

private:
    void dropCut() {
        cut_.clear();
        next_ = 0;
    }

    // A batch of this Mac's that it confirmed on the path and that the path still lists.
    bool onThePath(const std::string& key, const Batch& batch) const {
        const std::string id = key + "/" + Batch::name(batch.first, batch.last, batch.writer);
        return state_.ownChecked.contains(id) && inputs_.chain.listed().contains(id);
    }

    // A claim file nobody can read lies at the first pending seq or between it and the next
    // readable claim: a batch sent there could overlap whatever it reserves.
    bool crossesUnusableClaim(const std::string& key, std::int64_t first) const {
        const auto unusable = inputs_.unusableClaims.find(key);
        if (unusable == inputs_.unusableClaims.end()) return false;
        const std::set<std::int64_t>& starts = unusable->second;
        if (starts.contains(first)) return true;
        const auto next = nearestClaimAbove(inputs_.chain.claims(), key, first);
        const std::int64_t bound = next ? next->first : noClaim;
        const auto above = starts.upper_bound(first);
        return above != starts.end() && *above < bound;
    }

    // The first batch of the wires from `at` to `end`. The rest of an earlier cut is reused
    // when it covers exactly these wires under the same budget: cutting them again would give
    // the same batches.
    std::optional<Batch> nextCut(const std::string& key, const std::vector<Wire>& pending,
                                 std::size_t at, std::size_t end) {
        // The budget looks at the first wire only.
        const std::int64_t budget = PathSync::batchBudget(key, {pending[at]}, whole_);
        const bool reusable = next_ < cut_.size() && cutBudget_ == budget &&
                              cut_[next_].first == pending[at].seq &&
                              cut_.back().last == pending[end - 1].seq;
        if (!reusable) {
            const std::vector<Wire> candidate(pending.begin() + static_cast<std::ptrdiff_t>(at),
                                              pending.begin() + static_cast<std::ptrdiff_t>(end));
            cut_ = Batch::cut(candidate, key, machine_, budget);
            cutBudget_ = budget;
            next_ = 0;
            if (cut_.empty()) return std::nullopt;
        }
        return std::move(cut_[next_++]);
    }

    // True when the batch reached the path.
    bool sendOne(const std::string& key, const Batch& batch) {
        try {
            const PathState::Stamp stamp = path_.send(batch);
            state_.ownChecked[key + "/" + Batch::name(batch.first, batch.last, batch.writer)] =
                stamp;
            outcome_.files += 1;
            outcome_.sent += static_cast<std::int64_t>(batch.wires.size());
            auto [seq, made] = running_.try_emplace(key, batch.last);
            if (!made) seq->second = std::max(seq->second, batch.last);
            return true;
        } catch (const PathError& error) {
            switch (error.kind()) {
                case PathError::Kind::unreachable:
                case PathError::Kind::cloud:
                    if (!text_) text_ = error.description();
                    return false;
                case PathError::Kind::spoilt:
                    return false;
                case PathError::Kind::clash:
                    if (holds(keys_.current, key)) PathSync::markBehind(behind_, key, batch.first);
                    return false;
                default:
                    throw;
            }
        }
    }

    PathState& state_;
    PathSync::Outcome& outcome_;
    PathSync::BehindMap& behind_;
    const PathSync::Keys& keys_;
    const PathSync::SendInputs& inputs_;
    ActionPath& path_;
    const std::string& machine_;
    std::optional<std::string>& text_;
    ActionPath::Seqs& running_;
    const bool whole_;
    std::vector<Batch> cut_;  // the batches of the last cut; those before next_ are taken
    std::size_t next_ = 0;
    std::int64_t cutBudget_ = 0;
};

}  // namespace

std::optional<std::string> PathSync::sendNewBatches(PathState& state, Outcome& outcome,
                                                    BehindMap& behind, const Keys& keys,
                                                    const SendInputs& inputs, AppDatabase& app,
                                                    ActionPath& path, const std::string& machine,
                                                    Instant now) {
    const ActionSync::Position lacking = lackingOf(inputs.position);
    Database& db = app.writer();
    const Outgoing out = app.read([&] { return outgoing(db, lacking, keys); });

    std::vector<std::pair<std::string, std::vector<Wire>>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (const Wire& wire : out.wires) {
        const std::string key = canonicalMachineKey(wire.machine);
        auto [slot, made] = groupOf.try_emplace(key, groups.size());
        if (made) groups.emplace_back(key, std::vector<Wire>{});
        groups[slot->second].second.push_back(wire);
    }
    ActionPath::Seqs running;
    for (const auto& [key, seq] : inputs.position) {
        auto [entry, made] = running.try_emplace(canonicalMachineKey(key), seq);
        if (!made) entry->second = std::max(entry->second, seq);
    }

    std::optional<std::string> text;
    KeySender sender(state, outcome, behind, keys, inputs, path, machine, text, running);
    for (const auto& [key, wires] : groups) sender.send(key, wires);

    if (out.snapshot && out.snapshot->last > 0) {
        const auto reached = running.find(out.snapshot->key);
        if (reached != running.end() && reached->second >= out.snapshot->last &&
            state.snapshotSentKey != out.snapshot->key) {
            state.snapshotSentKey = out.snapshot->key;
            state.snapshotSentAt = now;
        }
    }
    return text;
}

}  // namespace quib
