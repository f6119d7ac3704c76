#include "sync/PathSyncSend.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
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

// The seq a claim id under `prefix` (a key and "/") stands for, when the rest is one.
std::optional<std::int64_t> claimSeq(std::string_view id, std::string_view prefix) {
    const std::string_view rest = id.substr(prefix.size());
    std::int64_t n = 0;
    const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (failure != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return n;
}

// The claim of `key` with the smallest seq above `seq`: its seq and the batch it reserves.
std::optional<std::pair<std::int64_t, std::string>> nearestClaimAbove(
    const std::map<std::string, std::string>& claims, const std::string& key, std::int64_t seq) {
    const std::string prefix = canonicalKey(key) + "/";
    std::optional<std::pair<std::int64_t, std::string>> nearest;
    for (auto it = claims.lower_bound(prefix); it != claims.end(); ++it) {
        if (!it->first.starts_with(prefix)) break;
        const std::optional<std::int64_t> n = claimSeq(it->first, prefix);
        if (!n) continue;
        if (*n > seq && (!nearest || *n < nearest->first)) nearest = std::pair(*n, it->second);
    }
    return nearest;
}

// The claim of `key` with the largest seq below `seq`, and the batch it reserves.
std::optional<std::pair<std::int64_t, std::string>> nearestClaimBelow(
    const std::map<std::string, std::string>& claims, const std::string& key, std::int64_t seq) {
    const std::optional<std::string> id = PathChain::claimId(key, claimName(seq));
    if (!id) return std::nullopt;
    const std::string prefix = canonicalKey(key) + "/";
    auto it = claims.lower_bound(*id);
    if (it == claims.begin()) return std::nullopt;
    --it;
    if (!it->first.starts_with(prefix)) return std::nullopt;
    const std::optional<std::int64_t> n = claimSeq(it->first, prefix);
    if (!n) return std::nullopt;
    return std::pair(*n, it->second);
}

// The log shrank under a send: a run held fewer actions than it counted when planned.
struct LogChanged {};

// One key's pending actions, taken from the log a bounded number at a time: a send looks at
// a window from its current place on, and what lies behind that place is let go. Indexes
// count from the first action of the key's first run, across its runs in order.
class PendingWires {
public:
    PendingWires(AppDatabase& app, std::vector<ActionSync::OutgoingRun> runs)
        : app_(app), runs_(std::move(runs)) {
        std::size_t start = 0;
        for (const ActionSync::OutgoingRun& run : runs_) {
            starts_.push_back(start);
            start += static_cast<std::size_t>(run.count);
        }
        size_ = start;
    }

    std::size_t size() const { return size_; }

    // Throws LogChanged when the log no longer holds the action.
    const Wire& operator[](std::size_t index) {
        while (index >= base_ + held_.size()) load();
        return held_[index - base_];
    }

    // The actions from `from` up to `to`, copied.
    std::vector<Wire> slice(std::size_t from, std::size_t to) {
        std::vector<Wire> wires;
        if (to <= from) return wires;
        (*this)[to - 1];
        wires.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) wires.push_back(held_[i - base_]);
        return wires;
    }

    // Lets go of the actions before `index`.
    void release(std::size_t index) {
        while (base_ < index && !held_.empty()) {
            held_.pop_front();
            ++base_;
        }
        if (held_.empty() && base_ < index) skipTo(index);
    }

    // The first index from `from` on whose seq is at least `seq`, or size(); counted in the
    // log, nothing read.
    std::size_t firstFrom(std::size_t from, std::int64_t seq) {
        for (std::size_t r = runOf(from); r < runs_.size(); ++r) {
            const std::size_t end = starts_[r] + static_cast<std::size_t>(runs_[r].count);
            const std::int64_t below =
                app_.read([&] { return ActionSync::countRunBelow(app_.writer(), runs_[r], seq); });
            const std::size_t found =
                std::max(from, starts_[r] + static_cast<std::size_t>(std::max<std::int64_t>(
                                                0, std::min(below, runs_[r].count))));
            if (found < end) return found;
            from = end;
        }
        return size_;
    }

private:
    static constexpr std::int64_t chunk = 4096;

    std::size_t runOf(std::size_t index) const {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), index);
        return static_cast<std::size_t>(after - starts_.begin()) - 1;
    }

    // Reads on from the first index not held: the rest of its run, a chunk at most.
    void load() {
        const std::size_t next = base_ + held_.size();
        if (next >= size_ || runs_.empty()) throw LogChanged{};
        const std::size_t r = runOf(next);
        const std::size_t offset = next - starts_[r];
        // The seq after which the run goes on: the last one held of it, else found anew.
        std::int64_t above = runs_[r].after;
        if (!held_.empty() && next > starts_[r]) {
            above = held_.back().seq;
        } else if (offset > 0) {
            above = seqBefore(r, offset);
        }
        const std::int64_t want =
            std::min<std::int64_t>(chunk, runs_[r].count - static_cast<std::int64_t>(offset));
        std::vector<Wire> read =
            app_.read([&] { return ActionSync::readRun(app_.writer(), runs_[r], above, want); });
        if (static_cast<std::int64_t>(read.size()) < want) throw LogChanged{};
        for (Wire& wire : read) held_.push_back(std::move(wire));
    }

    // The seq of the run's action just before `offset` within it, for a place reached
    // without holding what lay before.
    std::int64_t seqBefore(std::size_t r, std::size_t offset) {
        const std::optional<std::int64_t> seq = app_.read([&]() -> std::optional<std::int64_t> {
            Statement statement = app_.writer().prepare(
                "SELECT seq FROM action WHERE machine = ? AND seq > ? AND seq <= ? ORDER BY seq "
                "LIMIT 1 OFFSET ?");
            statement.bind(1, runs_[r].machine).bind(2, runs_[r].after).bind(3, runs_[r].upTo);
            statement.bind(4, static_cast<std::int64_t>(offset) - 1);
            if (!statement.step()) return std::nullopt;
            return statement.row().integer("seq");
        });
        if (!seq) throw LogChanged{};
        return *seq;
    }

    void skipTo(std::size_t index) { base_ = std::min(index, size_); }

    AppDatabase& app_;
    std::vector<ActionSync::OutgoingRun> runs_;
    std::vector<std::size_t> starts_;
    std::size_t size_ = 0;
    std::deque<Wire> held_;
    std::size_t base_ = 0;  // the index of held_.front()
};

// This Mac's claim for exactly the range that starts at `first`, when pending holds all of
// it: the batch an earlier pass claimed and did not finish, rebuilt under that claim's writer.
std::optional<Batch> claimedBatch(const PathSync::SendInputs& inputs, const PathSync::Keys& keys,
                                  const std::string& key, PendingWires& pending, std::size_t at) {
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
    const std::size_t end = at + static_cast<std::size_t>(count);
    if (pending[end - 1].seq != name->last) return std::nullopt;
    return Batch(key, name->writer, pending.slice(at, end));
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

    // The log shrinking under the send ends the key's sending where it stood; what went
    // before is on the path whole.
    void send(const std::string& key, PendingWires& pending) {
        try {
            sendFrom(key, pending);
        } catch (const LogChanged&) {
        }
    }

private:
    void sendFrom(const std::string& key, PendingWires& pending) {
        std::size_t at = 0;
        dropCut();
        while (at < pending.size()) {
            pending.release(at);
            const std::int64_t first = pending[at].seq;
            if (crossesUnusableClaim(key, first)) return;
            if (const std::optional<std::int64_t> last = onThePathAcross(key, first)) {
                // The log lost the start of that batch to a fold of its own, but the batch
                // holds the rest still: placed again, it would overlap the claim below.
                at = pending.firstFrom(at, *last + 1);
                dropCut();
                continue;
            }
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
                        // is there too, unless the snapshot on the path stops short of it, or
                        // the listing shows that batch with none of this Mac's below it up to
                        // here (one moved aside by hand) and no snapshot that might cover them
                        // is damaged: no Mac could get those actions then.
                        limit = n - 1;
                        if (inputs_.snapshotCovers) {
                            const auto covered = inputs_.snapshotCovers->find(key);
                            limit = std::min(*limit, covered == inputs_.snapshotCovers->end()
                                                         ? 0
                                                         : covered->second);
                        } else if (!inputs_.snapshotDamaged &&
                                   confirmedAndListed(key + "/" + name) &&
                                   !listedWithin(key, first, n - 1)) {
                            limit.reset();
                        }
                    } else if (inputs_.snapshotDamaged && !inputs_.snapshotCovers) {
                        limit = n - 1;
                    }
                    if (limit && *limit >= first) {
                        at = pending.firstFrom(at, *limit + 1);
                        dropCut();
                        continue;
                    }
                    // A claim reserves its seqs whether or not its batch reads now: one cut
                    // short waits to be set aside and sent again under that very claim.
                    end = pending.firstFrom(at, n);
                }
                batch = nextCut(key, pending, at, end);
                if (!batch) return;
            }
            at += batch->wires.size();
            if (!sendOne(key, *batch)) return;
        }
    }

    void dropCut() {
        cut_.clear();
        next_ = 0;
    }

    // A batch of this Mac's that it confirmed on the path and that the path still lists.
    bool onThePath(const std::string& key, const Batch& batch) const {
        return confirmedAndListed(key + "/" + Batch::name(batch.first, batch.last, batch.writer));
    }

    bool confirmedAndListed(const std::string& id) const {
        return state_.ownChecked.contains(id) && inputs_.chain.listed().contains(id);
    }

    // Whether the path lists a batch of `key` holding any seq from `from` to `to`.
    bool listedWithin(const std::string& key, std::int64_t from, std::int64_t to) const {
        const std::string prefix = key + "/";
        const std::set<std::string>& listed = inputs_.chain.listed();
        for (auto it = listed.lower_bound(prefix); it != listed.end(); ++it) {
            if (!it->starts_with(prefix)) break;
            const std::optional<BatchName> name = parseBatchName(it->substr(prefix.size()));
            if (name && name->first <= to && name->last >= from) return true;
        }
        return false;
    }

    // The last seq of this Mac's batch on the path that begins below `first` and runs to it or
    // past it, under the nearest claim below.
    std::optional<std::int64_t> onThePathAcross(const std::string& key, std::int64_t first) const {
        const auto claim = nearestClaimBelow(inputs_.chain.claims(), key, first);
        if (!claim) return std::nullopt;
        const std::optional<BatchName> name = parseBatchName(claim->second);
        if (!name || name->first != claim->first || name->last < first) return std::nullopt;
        if (!confirmedAndListed(key + "/" + claim->second)) return std::nullopt;
        return name->last;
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

    // The first batch of the wires from `at` to `end`. The batches are cut from a window of
    // the wires; a batch is taken only when the window shows where it ends (the cut of the
    // window agrees with the cut of all the wires on every batch but its last, unless the
    // window reaches `end`), and a window too short for one batch grows. The rest of an
    // earlier cut is reused while it covers these wires under the same budget: cutting them
    // again would give the same batches.
    std::optional<Batch> nextCut(const std::string& key, PendingWires& pending, std::size_t at,
                                 std::size_t end) {
        // The budget looks at the first wire only.
        const std::int64_t budget = PathSync::batchBudget(key, {pending[at]}, whole_);
        const bool reusable = next_ < cut_.size() && cutBudget_ == budget && cutEnd_ == end &&
                              cutStarts_[next_] == at;
        if (!reusable) {
            std::size_t window = windowWires;
            for (;;) {
                const std::size_t stop = end - at <= window ? end : at + window;
                const std::vector<Wire> candidate = pending.slice(at, stop);
                cut_ = Batch::cut(candidate, key, machine_, budget);
                if (cut_.empty()) return std::nullopt;
                if (stop < end) cut_.pop_back();
                if (!cut_.empty()) break;
                window *= 2;
            }
            cutStarts_.clear();
            std::size_t start = at;
            for (const Batch& batch : cut_) {
                cutStarts_.push_back(start);
                start += batch.wires.size();
            }
            cutBudget_ = budget;
            cutEnd_ = end;
            next_ = 0;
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
                case PathError::Kind::unwritable:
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
    // Wires in a first window: a few batches' worth of wires of a usual size.
    static constexpr std::size_t windowWires = 8192;

    std::vector<Batch> cut_;  // the batches of the last cut; those before next_ are taken
    std::vector<std::size_t> cutStarts_;  // the index of each one's first wire
    std::size_t next_ = 0;
    std::size_t cutEnd_ = 0;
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

    // One key's runs go together, in the order its first run comes.
    std::vector<std::pair<std::string, std::vector<ActionSync::OutgoingRun>>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (const ActionSync::OutgoingRun& run : out.runs) {
        const std::string key = canonicalMachineKey(run.machine);
        auto [slot, made] = groupOf.try_emplace(key, groups.size());
        if (made) groups.emplace_back(key, std::vector<ActionSync::OutgoingRun>{});
        groups[slot->second].second.push_back(run);
    }
    ActionPath::Seqs running;
    for (const auto& [key, seq] : inputs.position) {
        auto [entry, made] = running.try_emplace(canonicalMachineKey(key), seq);
        if (!made) entry->second = std::max(entry->second, seq);
    }

    std::optional<std::string> text;
    KeySender sender(state, outcome, behind, keys, inputs, path, machine, text, running);
    for (auto& [key, runs] : groups) {
        PendingWires pending(app, std::move(runs));
        sender.send(key, pending);
    }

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
