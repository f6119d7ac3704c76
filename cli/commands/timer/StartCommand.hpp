#pragma once
// `start`: a timer on a to-do named by its title or id, or on a project without one. With a
// project, a title nothing matches makes the to-do and a finished one named in full is
// reopened. The same work running on another Mac is moved here, kept beside, or left, as the
// user answers or said ahead.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/timer/ResumeCommand.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/OutputRecords.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"
#include "timers/TimerService.hpp"

namespace quib::cli {

// What to do when another Mac runs the work: answered ahead of the question.
struct ElsewhereOptions {
    bool move = false;
    bool both = false;
};

// The input of a start, as the parser or `todo start` fills it. (`--json` and `--data-dir`
// are the frame's and reach the body through the context.)
struct StartCommand {
    std::vector<std::string> words;
    std::optional<std::string> project;
    std::optional<std::string> company;
    ElsewhereOptions elsewhere;

    // A timer of another Mac that a move stopped there.
    struct Moved {
        Uuid entryId;
        std::string machineKey;
        std::optional<std::string> machine;
        Instant startedAt{};
        std::optional<Instant> endedAt;
        std::optional<Instant> lastChange;

        Json toJson(std::string_view zoneId) const;
    };

    struct NamedTodoDTO {
        Uuid id;
        std::string title;
        std::optional<std::string> typed;

        Json toJson() const;
    };

    struct Output {
        EntryDTO started;
        bool alreadyRunning = false;
        std::optional<std::vector<Moved>> moved;
        std::optional<std::vector<ResumeCommand::KeptBoth>> keptBoth;
        std::optional<bool> createdTodo;
        std::optional<bool> reopenedTodo;
        std::optional<NamedTodoDTO> todo;

        Json toJson(std::string_view zoneId) const;
    };

    // A to-do the timer service finds, reopens or makes on a project by its title.
    struct Named {
        std::string title;
        Uuid projectId;
        std::optional<Uuid> reopening;  // a finished to-do to reopen and start
        friend bool operator==(const Named&, const Named&) = default;
    };
    // An open to-do of today's list, or one to name to the timer service.
    using Target = std::variant<PlanItem, Named>;

    // The words joined by single spaces as typed; none without words.
    std::optional<std::string> title() const;

    CommandOutput run(CLIContext& context) const;

    static Target resolveTarget(const std::string& title, const std::optional<std::string>& company,
                                const std::optional<std::string>& project,
                                const DaySnapshot& snapshot, const CLIContext& context);
    // "\"Fix login bug\" is finished; reopen it with `quib-cli todo reopen` to track more time
    // on it."
    static std::string finishedTodoSentence(const PlanItem& item);
    // Refuses a typed title that is only part of titles of the project's to-dos finished on
    // earlier days, so a start does not make a new to-do beside the one the user meant.
    static void checkFinishedTitles(const std::string& typed, const Project& project,
                                    const DaySnapshot& snapshot, const CLIContext& context);
    // Every to-do of the project, in one read, in the to-do order.
    static std::vector<PlanItem> todosOfProject(const Uuid& projectId, AppDatabase& db);
};

}  // namespace quib::cli
