#pragma once
// An agent's entry ends by rules, not only by an event: a session that waits for a reply that
// never comes ends five minutes after its turn did, and nothing need run at that moment. A
// command that shows agent time, or totals made from it, therefore makes the ends that are due
// before it reads, as the app's tick does every few seconds where the app runs.
#include <memory>

#include "actionlog/AppDatabase.hpp"
#include "agents/AgentPresence.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

struct DueAgentEnds {
    // The database the command is to read.
    std::shared_ptr<AppDatabase> db;
    // Whether ends were written to the file: the data changed.
    bool wrote = false;

    // `opened` is the command's read-only database; `options` opened it. When the tick's own
    // question finds nothing due (or cannot be asked), that is all: `opened` is read as it is.
    // When an end is due it is made in a short write of its own, through a writing open of the
    // same folder, before `opened` is read. Where the file may not be written (a read-only
    // folder or file, a writer that keeps it past the wait), the ends are made in a private
    // copy instead, which the command then reads; the file is left as it was.
    static DueAgentEnds apply(std::shared_ptr<AppDatabase> opened,
                              const AppDatabase::OpenOptions& options, Instant now,
                              const AgentPresence& presence);
};

}  // namespace quib::cli
