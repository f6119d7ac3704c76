#include "sync/SnapshotWires.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"

namespace quib::Compaction {

namespace {

// Wires go out this many at a time, each batch in one transaction.
constexpr std::size_t batch = 4096;

constexpr std::string_view insertSQL =
    "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
    "background, seen, version, groupEnd, origin, saw)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

}  // namespace

SnapshotWires::SnapshotWires(std::size_t keptUpTo) : keptUpTo_(keptUpTo) {}
SnapshotWires::SnapshotWires(SnapshotWires&&) noexcept = default;
SnapshotWires& SnapshotWires::operator=(SnapshotWires&&) noexcept = default;
SnapshotWires::~SnapshotWires() = default;

void SnapshotWires::writeOut() {
    // SQLite's private temporary database: its pages past a small cache go to a file of
    // its own, gone once it closes. Nothing here needs to outlive the process, so nothing
    // is journalled or synced. A seq is the row's own key, read back by number at once.
    auto file = std::make_unique<Database>(Database::open("", Database::OpenOptions{}));
    file->executeScript(
        "PRAGMA cache_size = -8192; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;\n"
        "CREATE TABLE action(machine TEXT NOT NULL, seq INTEGER PRIMARY KEY, atWall INTEGER, "
        "atCount INTEGER, kind TEXT, grp TEXT, tbl TEXT, target BLOB, op TEXT, fields TEXT, "
        "background INTEGER, seen TEXT, version INTEGER, groupEnd INTEGER, origin TEXT, "
        "saw TEXT)");
    file_ = std::move(file);
}

void SnapshotWires::flush() {
    if (held_.empty()) return;
    writeTransaction(*file_, [&] {
        Statement insert = file_->prepare(insertSQL);
        for (const ActionSync::Wire& wire : held_) {
            wire.bindInsert(insert);
            insert.run();
            insert.reset();
        }
    });
    // The list that held the first wires goes whole: only a batch waits here from now on.
    held_ = {};
    held_.reserve(batch);
}

void SnapshotWires::add(ActionSync::Wire&& wire) {
    if (wire.seq != static_cast<std::int64_t>(count_) + 1) {
        throw std::logic_error("a snapshot's wires come in seq order from 1");
    }
    held_.push_back(std::move(wire));
    ++count_;
    if (!file_ && count_ > keptUpTo_) writeOut();
    if (file_ && held_.size() >= batch) flush();
}

void SnapshotWires::endGroup() {
    if (count_ == 0) return;
    if (!held_.empty()) {
        held_.back().groupEnd = true;
        return;
    }
    file_->execute("UPDATE action SET groupEnd = 1 WHERE seq = ?",
                   {static_cast<std::int64_t>(count_)});
}

void SnapshotWires::forEach(const std::function<void(const ActionSync::Wire&)>& take) const {
    if (file_) {
        Statement read = file_->prepare("SELECT * FROM action ORDER BY seq");
        while (read.step()) take(ActionSync::Wire::fromRow(read.row()));
        read.reset();
    }
    for (const ActionSync::Wire& wire : held_) take(wire);
}

void SnapshotWires::read(const std::vector<std::int64_t>& seqs,
                         std::vector<LoggedAction>& into) const {
    // The wires still held follow those written out, one seq after another.
    const std::int64_t firstHeld = static_cast<std::int64_t>(count_ - held_.size()) + 1;
    std::optional<Statement> read;
    for (const std::int64_t seq : seqs) {
        if (seq < 1 || seq > static_cast<std::int64_t>(count_)) continue;
        if (seq >= firstHeld) {
            into.push_back(held_[static_cast<std::size_t>(seq - firstHeld)].loggedAction());
            continue;
        }
        if (!read) read.emplace(file_->prepare("SELECT * FROM action WHERE seq = ?"));
        read->bind(1, seq);
        if (read->step()) into.push_back(LoggedAction::fromRow(read->row()));
        read->reset();
    }
}

std::vector<ActionSync::Wire> SnapshotWires::list() const {
    std::vector<ActionSync::Wire> all;
    all.reserve(count_);
    forEach([&](const ActionSync::Wire& wire) { all.push_back(wire); });
    return all;
}

std::set<Uuid> SnapshotWires::targets(std::string_view table) const {
    std::set<Uuid> found;
    if (file_) {
        Statement read = file_->prepare("SELECT target FROM action WHERE tbl = ?");
        read.bind(1, std::string(table));
        while (read.step()) found.insert(read.row().uuid("target"));
        read.reset();
    }
    for (const ActionSync::Wire& wire : held_) {
        if (wire.table == table) found.insert(wire.target);
    }
    return found;
}

}  // namespace quib::Compaction
