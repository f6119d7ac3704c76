#include "sync/PathWires.hpp"

#include <algorithm>
#include <stdexcept>

#include "actionlog/Compaction.hpp"
#include "actionlog/CompactionHead.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "platform/ProcessHeap.hpp"

namespace quib::ActionSync {

// SQLite's private temporary database, deleted when closed: the wires as rows of the log's
// own columns, in the order they came.
class PathWires::Scratch {
public:
    Scratch() : db_(Database::open("", Database::OpenOptions{})) {
        // A few pages in memory: what is written goes on to the file.
        db_.executeScript(
            "PRAGMA cache_size = -4096;\n"
            "CREATE TABLE wire(machine TEXT NOT NULL, seq INTEGER NOT NULL, atWall INTEGER NOT "
            "NULL, atCount INTEGER NOT NULL, kind TEXT NOT NULL, grp TEXT, tbl TEXT NOT NULL, "
            "target BLOB NOT NULL, op TEXT NOT NULL, fields TEXT NOT NULL, background INTEGER "
            "NOT NULL, seen TEXT, version INTEGER NOT NULL, groupEnd INTEGER, origin TEXT, saw "
            "TEXT);");
    }

    void write(const std::vector<Wire>& wires) {
        Transaction write(db_, Transaction::Mode::immediate);
        if (!insert_) {
            insert_.emplace(db_.prepare(
                "INSERT INTO wire(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
                "fields, background, seen, version, groupEnd, origin, saw) VALUES (?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        }
        for (const Wire& wire : wires) {
            insert_->reset();
            wire.bindInsert(*insert_);
            insert_->run();
        }
        insert_->reset();
        write.commit();
    }

    void forEach(const std::function<void(Wire&&)>& take) {
        Statement read = db_.prepare("SELECT * FROM wire ORDER BY rowid");
        while (read.step()) take(Wire::fromRow(read.row()));
    }

private:
    Database db_;
    std::optional<Statement> insert_;
};

void PathWires::Summary::note(const Wire& wire) {
    const std::string machine = canonicalMachineKey(wire.machine);
    std::int64_t& last = reach[machine];
    last = std::max(last, wire.seq);
    machines.insert(machine);
    if (std::optional<Compaction::Head> head = Compaction::Head::fromWire(wire)) {
        for (const auto& [covered, seq] : head->covers) {
            machines.insert(canonicalMachineKey(covered));
        }
    }
    if (wire.seen) {
        for (const auto& [named, seq] : *wire.seen) seen.insert(canonicalMachineKey(named));
    }
    if (Compaction::isSnapshotKey(wire.machine)) {
        snapshots[wire.machine].emplace_back(wire.seq, wire.groupEnd.value_or(false));
    }
}

PathWires::PathWires(std::size_t keptUpTo) : keptUpTo_(keptUpTo), summary_(Summary{}) {}

PathWires::PathWires(std::vector<Wire>&& wires, std::size_t keptUpTo) : PathWires(keptUpTo) {
    add(std::move(wires));
}

PathWires PathWires::borrowing(const std::vector<Wire>& wires) {
    PathWires view;
    view.borrowed_ = &wires;
    view.count_ = wires.size();
    view.summary_.reset();
    return view;
}

PathWires::PathWires(PathWires&& other) noexcept
    : borrowed_(std::exchange(other.borrowed_, nullptr)),
      held_(std::move(other.held_)),
      scratch_(std::move(other.scratch_)),
      keptUpTo_(other.keptUpTo_),
      count_(std::exchange(other.count_, 0)),
      released_(other.released_),
      summary_(std::move(other.summary_)) {}

PathWires& PathWires::operator=(PathWires&& other) noexcept {
    if (this != &other) {
        borrowed_ = std::exchange(other.borrowed_, nullptr);
        held_ = std::move(other.held_);
        scratch_ = std::move(other.scratch_);
        keptUpTo_ = other.keptUpTo_;
        count_ = std::exchange(other.count_, 0);
        released_ = other.released_;
        summary_ = std::move(other.summary_);
    }
    return *this;
}

PathWires::~PathWires() = default;

void PathWires::add(std::vector<Wire>&& given) {
    if (borrowed_ != nullptr) throw std::logic_error("wires were added to a borrowed list");
    // Taken whole, so that the caller's list holds nothing more once it is here.
    std::vector<Wire> wires = std::move(given);
    for (const Wire& wire : wires) summary_->note(wire);
    count_ += wires.size();
    if (scratch_) {
        scratch_->write(wires);
        return;
    }
    if (held_.empty()) {
        held_ = std::move(wires);
    } else {
        held_.insert(held_.end(), std::make_move_iterator(wires.begin()),
                     std::make_move_iterator(wires.end()));
    }
    if (held_.size() > keptUpTo_) writeOut();
}

void PathWires::writeOut() {
    scratch_ = std::make_unique<Scratch>();
    scratch_->write(held_);
    std::vector<Wire>().swap(held_);
    releaseFreedHeap();
}

const PathWires::Summary& PathWires::summary() const {
    if (!summary_) {
        summary_.emplace();
        forEach([&](const Wire& wire) { summary_->note(wire); });
    }
    return *summary_;
}

bool PathWires::snapshotsWhole() const {
    for (const auto& [machine, parts] : summary().snapshots) {
        std::vector<std::pair<std::int64_t, bool>> sorted = parts;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i].first != static_cast<std::int64_t>(i) + 1) return false;
        }
        if (!sorted.back().second) return false;
    }
    return true;
}

void PathWires::forEach(const std::function<void(const Wire&)>& take) const {
    if (borrowed_ != nullptr) {
        for (const Wire& wire : *borrowed_) take(wire);
    } else if (scratch_) {
        scratch_->forEach([&](Wire&& wire) { take(wire); });
    } else {
        for (const Wire& wire : held_) take(wire);
    }
}

std::vector<Wire> PathWires::list() const {
    if (borrowed_ != nullptr) return *borrowed_;
    if (!scratch_) return held_;
    std::vector<Wire> all;
    all.reserve(count_);
    scratch_->forEach([&](Wire&& wire) { all.push_back(std::move(wire)); });
    return all;
}

const std::vector<Wire>& PathWires::whole() {
    if (borrowed_ != nullptr) return *borrowed_;
    if (scratch_) {
        held_ = list();
        scratch_.reset();
    }
    return held_;
}

std::vector<Wire> PathWires::takeList() && {
    if (borrowed_ != nullptr || scratch_) return list();
    return std::move(held_);
}

void PathWires::release() {
    borrowed_ = nullptr;
    std::vector<Wire>().swap(held_);
    scratch_.reset();
    count_ = 0;
    released_ = true;
}

}  // namespace quib::ActionSync
