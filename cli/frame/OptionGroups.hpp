#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

struct ParsedCommand;
struct TableOptions;

// The options whose value may be a negative number: the command line joins "--rate -5"
// into "--rate=-5" so that the field checks refuse it as negative rather than the parser
// taking "-5" for an option.
inline constexpr std::array<std::string_view, 3> moneyOptions{"--rate", "--amount",
                                                              "--prepaid-hours"};

// The period words, in the order help lists them.
enum class PeriodName { today, yesterday, week, lastWeek, month, lastMonth };

std::string_view periodWord(PeriodName name);
const std::vector<PeriodName>& allPeriodNames();

// A typed period: a word and a step in the word's own unit (week-1 is last week).
struct PeriodArgument {
    PeriodName name = PeriodName::today;
    std::int64_t offset = 0;

    // Read in any case, trimmed of blanks; none when the text is no period.
    static std::optional<PeriodArgument> parse(std::string_view typed);
    friend bool operator==(const PeriodArgument&, const PeriodArgument&) = default;
};

// Option groups that many commands include whole. Each returns the arguments to
// append to a command's own.
std::vector<ArgumentSpec> commonOptions();     // --json/-j, --data-dir
std::vector<ArgumentSpec> configOptions();     // --json/-j only
std::vector<ArgumentSpec> periodOptions();     // [period], --from, --to
std::vector<ArgumentSpec> scopeOptions();      // -c/--company (repeatable), agent time pair
std::vector<ArgumentSpec> agentTimeOptions();  // --agent-time / --no-agent-time
std::vector<ArgumentSpec> tableOptions();      // --style auto|boxed|plain
std::vector<ArgumentSpec> yesOption();         // --yes/-y

// What the --style of tableOptions() asked for; a word it does not know draws automatically.
TableOptions tableOptionsOf(const ParsedCommand& command);

// Small builders for declaring arguments.
ArgumentSpec flag(std::string key, std::vector<std::string> longNames, std::vector<char> shorts,
                  std::string help);
ArgumentSpec option(std::string key, std::vector<std::string> longNames, std::vector<char> shorts,
                    std::string help);
ArgumentSpec positional(std::string key, std::string help, bool required = false,
                        bool repeating = false);

}  // namespace quib::cli
