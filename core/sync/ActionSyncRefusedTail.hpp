#pragma once
// What a forgotten machine's refused tail made that work still in the log stands on. A
// forget names its machine as far as its writer had it; another Mac may have built on the
// machine's later records before either of them met the forget, and when that Mac stops
// syncing too, its work reaches the others only through the path, where the tail it stands
// on is read and refused on every pass. Those records are kept as the records a cut takes
// from under other work are kept.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncWire.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

class RefusedTail {
public:
    // Keeps `wire`, refused for a forgotten writer, when its table is a parent of another
    // logged table: only those can carry work that is not their writer's. Reads the
    // schema's foreign keys once.
    void note(Database& db, const Wire& wire);

    bool empty() const { return wires_.empty(); }

    // For each record an insert among the noted wires made, that has no row here and that
    // no insert in the log makes: its row as the tail left it (its insert, then the tail's
    // changes of it in log order) goes into `keep.rows` unless that holds one already, and
    // where the log holds the insert of a record naming it, it goes into `keep.known`, so
    // the record checks put it back as this Mac's own, with the tail's records it needs.
    // Answers how many went into `keep.known`. Throws statement errors.
    std::size_t keepStoodOn(Database& db, KeepSet& keep) const;

private:
    std::vector<ParentLink> links_;
    std::set<std::string> parents_;
    bool read_ = false;
    std::vector<Wire> wires_;
};

}  // namespace quib::ActionSync
