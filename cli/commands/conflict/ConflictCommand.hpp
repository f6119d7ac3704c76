#pragma once
// The pieces the three conflict commands print alike (a question's unit, a record's values,
// a side, what decided a question, a question's line), the reading they word questions in,
// and the translation of the conflict service's refusals into the tool's failures.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "cli/frame/CLIContext.hpp"
#include "model/Calendar.hpp"
#include "services/Conflict.hpp"
#include "services/ConflictDetail.hpp"
#include "services/ConflictPage.hpp"
#include "services/ConflictReading.hpp"

namespace quib::cli {

struct ConflictCommand {
    // The run's calendar, level words, clock and locale, with times of day as "HH:mm".
    static ConflictReading reading(const CLIContext& context);

    // "entry" for time entries, "to-do" for to-dos, any other table as stored.
    static std::string recordWord(std::string_view table);
    // The first 8 characters of the id's upper-case text.
    static std::string id8(const Uuid& id);

    // "overlap:" and 8 characters of the entry id after it; any other unit whole.
    static std::string unitText(std::string_view unit);
    // The record's values as name=value words in name order, without id and updatedAt;
    // stored dates of names ending in "At" written to the second in the calendar's zone.
    static std::string valuesText(const ConflictValues& values, const Calendar& calendar);
    // "a: <machine>", the side's name, then "deletes it" or its values. With the words of
    // the amounts the side leaves (a question on a company's currency), those stand in for
    // its values of the projects' money, whose minor units would read a hundred times off.
    static std::string sideText(const ConflictSide& side, const Calendar& calendar,
                                const std::optional<std::string>& amounts = std::nullopt);
    // What decided a question: in brackets inside a line, or as a sentence of its own.
    static std::string decidedText(const std::string& by, const std::optional<std::string>& decided,
                                   bool inLine);
    // One question on one line: its id8, kind, unit, sides and what stands.
    // The page, when there is one, gives the words of each side's amounts.
    static std::string questionLine(const ConflictDetail& detail,
                                    const std::optional<std::string>& decided,
                                    const Calendar& calendar,
                                    const ConflictQuestionPage* page = nullptr);
    // The words of the amounts of the side at `index`, from the page; none without them.
    static std::optional<std::string> sideAmounts(const ConflictQuestionPage* page,
                                                  std::size_t index);

    // The tool's failure for a refusal of the conflict service; any other error unchanged.
    static std::exception_ptr cliError(std::exception_ptr error);
    // Runs `body`, turning the conflict service's refusals into the tool's failures.
    template <class Body>
    static auto translated(Body&& body) {
        try {
            return body();
        } catch (...) {
            std::rethrow_exception(cliError(std::current_exception()));
        }
    }
};

}  // namespace quib::cli
