#pragma once
// The waiting idle question as the tool words it, wherever it shows: `idle` prints it whole,
// and a command that shows the day mentions it in one line with what to type to answer it.
#include <optional>
#include <string>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/IdlePromptDTO.hpp"
#include "cli/output/OutputRecords.hpp"
#include "timers/IdlePrompt.hpp"

namespace quib::cli {

struct IdleQuestion {
    IdlePrompt prompt;
    // The question's entries that still exist, in the question's order; never empty.
    std::vector<EntryDTO> entries;

    // The stored question of this data folder, when its store holds one and some of its
    // entries still exist. Never fails; a question of deleted entries is left stored.
    static std::optional<IdleQuestion> pending(const CLIContext& context,
                                               const DaySnapshot& snapshot);
    // The records of the prompt's entries that exist, in its order, as of the snapshot's
    // now. A read that fails finds none.
    static std::vector<EntryDTO> entryRecords(const IdlePrompt& prompt, const CLIContext& context,
                                              const DaySnapshot& snapshot);

    // "Are you still there? No input since 14:02 · 20m idle", or "Your Mac was asleep."
    // and the sleep's times: 24-hour times in the days' zone, whatever the user's locale.
    std::string headline(const CLIContext& context) const;
    // The headline, the number of timers, and the two commands that answer it.
    std::string sentence(const CLIContext& context) const;
    IdlePromptDTO dto() const;
};

}  // namespace quib::cli
