#pragma once
// A path's wires as a join and a receive take them, in the order they came: a list borrowed
// or held while it is short, a scratch file once it grows past that, read back a piece at a
// time. Beside them, what a join decides its way by, worked out as the wires come in, so
// that a path of years is never held whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncWire.hpp"

namespace quib::ActionSync {

class PathWires {
public:
    // Past this many wires the list is written out.
    static constexpr std::size_t keptWires = 32768;

    // Empty, taking wires through add.
    explicit PathWires(std::size_t keptUpTo = keptWires);
    // Holding `wires`.
    explicit PathWires(std::vector<Wire>&& wires, std::size_t keptUpTo = keptWires);
    // A view of `wires`, which must outlive it and stay as they are; add is refused.
    static PathWires borrowing(const std::vector<Wire>& wires);
    // A view of another's wires, held or written out, which must outlive it and stay as
    // they are: what takes the view and lets it go leaves them for the next taker. add is
    // refused.
    static PathWires viewing(const PathWires& wires);

    PathWires(PathWires&&) noexcept;
    PathWires& operator=(PathWires&&) noexcept;
    ~PathWires();

    // Takes `wires` in after those held. Throws std::runtime_error when the scratch file
    // cannot be made or written, and std::logic_error on a borrowed list.
    void add(std::vector<Wire>&& wires);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Whether the wires went to the scratch file.
    bool writtenOut() const {
        return viewed_ != nullptr ? viewed_->writtenOut() : scratch_ != nullptr;
    }
    bool borrowed() const { return borrowed_ != nullptr || viewed_ != nullptr; }
    // Whether release let the wires go.
    bool released() const { return released_; }

    // The machines the path holds numbers of, or a snapshot head on it covers, by
    // canonical key.
    const std::set<std::string>& machines() const { return summary().machines; }
    // The largest number of each machine the path holds, by canonical key.
    const std::map<std::string, std::int64_t>& reach() const { return summary().reach; }
    // The machines named in the wires' seen clocks, by canonical key.
    const std::set<std::string>& seenMachines() const { return summary().seen; }
    // Whether every snapshot on the path came whole: its numbers run from 1 without a gap
    // and its last one ends a group.
    bool snapshotsWhole() const;

    // Calls `take` with each wire in order; a wire written out is valid for its call only.
    void forEach(const std::function<void(const Wire&)>& take) const;
    // Every wire as one list, read back when written out.
    std::vector<Wire> list() const;
    // The same list in place: one written out is read back and held from then on.
    const std::vector<Wire>& whole();
    // The list moved out, read back when written out.
    std::vector<Wire> takeList() &&;
    // Lets every wire go. What was worked out of them stays: a borrowed list's, once asked
    // for while the list was held.
    void release();

private:
    struct Summary {
        std::set<std::string> machines;
        std::map<std::string, std::int64_t> reach;
        std::set<std::string> seen;
        // Each snapshot's numbers and group ends, in the order they came.
        std::map<std::string, std::vector<std::pair<std::int64_t, bool>>> snapshots;

        void note(const Wire& wire);
    };
    class Scratch;

    const Summary& summary() const;
    void writeOut();

    const std::vector<Wire>* borrowed_ = nullptr;
    const PathWires* viewed_ = nullptr;
    std::vector<Wire> held_;
    std::unique_ptr<Scratch> scratch_;
    std::size_t keptUpTo_ = keptWires;
    std::size_t count_ = 0;
    bool released_ = false;
    // Worked out as wires come in; a borrowed list's on first asking.
    mutable std::optional<Summary> summary_;
};

}  // namespace quib::ActionSync
