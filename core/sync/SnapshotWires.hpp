#pragma once
// A snapshot's actions on their way from the fold's build to its write: held in a list while
// they are few, in a temporary database of their own once they grow past that, so that a
// snapshot of years (a quarter of a million rows) is never held whole. They are read back in
// order for the write and by number for a replay in parts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/LoggedAction.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
}

namespace quib::Compaction {

class SnapshotWires {
public:
    // Past this many wires the list is written out.
    static constexpr std::size_t keptWires = 32768;

    explicit SnapshotWires(std::size_t keptUpTo = keptWires);
    SnapshotWires(SnapshotWires&&) noexcept;
    SnapshotWires& operator=(SnapshotWires&&) noexcept;
    ~SnapshotWires();

    // Takes the next wire; each one's seq is one above the one before, from 1. Throws the
    // temporary database's errors.
    void add(ActionSync::Wire&& wire);
    // Marks the last wire as the one that ends the snapshot's group.
    void endGroup();

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The last wire's seq; 0 when there is none.
    std::int64_t lastSeq() const { return static_cast<std::int64_t>(count_); }
    bool writtenOut() const { return file_ != nullptr; }

    // Calls `take` with each wire in seq order; a wire read back is valid for its call only.
    void forEach(const std::function<void(const ActionSync::Wire&)>& take) const;
    // Appends the wires of `seqs`, in that order, as logged actions; a seq it does not hold
    // is skipped.
    void read(const std::vector<std::int64_t>& seqs, std::vector<LoggedAction>& into) const;
    // Every wire as one list.
    std::vector<ActionSync::Wire> list() const;
    // The records of `table` its actions name.
    std::set<Uuid> targets(std::string_view table) const;

private:
    void writeOut();
    void flush();

    std::size_t keptUpTo_;
    std::vector<ActionSync::Wire> held_;  // all of them, or those not yet written out
    std::unique_ptr<Database> file_;
    std::size_t count_ = 0;
};

}  // namespace quib::Compaction
