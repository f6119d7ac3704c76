#pragma once
// The tool's manual page, section 1, in roff: made from the help of the whole command tree,
// then fixed sections on exit status, environment and files. One build and one date give the
// same bytes on every machine.
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CommandTree.hpp"
#include "platform/Environment.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

struct ManualPage {
    // The latest day $SOURCE_DATE_EPOCH may name: 9999-12-31 23:59:59 UTC.
    static constexpr std::int64_t lastEpochSecond = 253402300799;

    // "yyyy-MM-dd": the UTC day $SOURCE_DATE_EPOCH names when it is 1 to 12 ASCII digits and
    // at most lastEpochSecond, else the day `now` falls on in the zone.
    static std::string date(const Environment& environment, Instant now, std::string_view zoneId);

    // The page of the tree below `root`, dated `date`; every line ends in a line break.
    static std::string text(const CommandSpec& root, const std::string& date);

    // A command's help as the page holds it: 72 columns, example blocks unwrapped, a
    // repeatable option's dots behind its bracket. `path` runs from the tool's name down.
    static std::string helpText(const CommandSpec& command, const std::vector<std::string>& path);

    // One line for roff: "\" as "\e", "-" as "\-", every character outside ASCII as
    // "\[uXXXX]", and "\&" before a leading "." or "'".
    static std::string escaped(std::string_view line);

    // Words filled into lines of at most `width` characters; a longer word stands alone.
    static std::vector<std::string> filled(std::string_view text, std::size_t width = 72);
};

}  // namespace quib::cli
