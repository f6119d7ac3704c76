/*
 * Words conflict questions for the terminal and turns the conflict service's refusals into the
 * tool's own failures. questionLine builds one line: id8 and unitText shorten the ids, sideText
 * words each side with the help of valuesText, and decidedText tells how a closed question ended.
 * For errors, the template translated in the header hands what it caught to cliError, which leaves
 * the choice of failure to refusalError. No state is kept between calls; the calendar and the page
 * of words come in as arguments.
 */
#include "cli/commands/conflict/ConflictCommand.hpp"

#include <utility>
#include <vector>

#include "cli/commands/log/LogList.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/input/ProjectFieldOptions.hpp"
#include "cli/output/OneLineText.hpp"
#include "platform/UserLocale.hpp"
#include "services/ConflictService.hpp"

namespace quib::cli {

namespace {

// A separator goes in only once the text has content, so empty parts at the front leave no trace,
// while an empty part later still gets its separator: {"", "a", "b"} with ", " gives "a, b", but
// {"a", "", "b"} gives "a, , b". Callers therefore add a part only when it has words.
std::string joinedWith(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// The service's sentence with the typed text quoted the way every refusal of the tool
// quotes typed text, so a typed control character is shown, not sent to the terminal.
std::string refusalSentence(const ConflictService::ConflictError& error) {
    std::string sentence = error.what();
    const std::string raw = "\"" + error.typed() + "\"";
    // Only the first quoted occurrence is replaced. A sentence that does not hold the typed text
    // in plain quotes comes back unchanged.
    if (const std::size_t at = sentence.find(raw); at != std::string::npos) {
        sentence.replace(at, raw.size(), quotedInput(error.typed()));
    }
    return sentence;
}

CLIError refusalError(const ConflictService::ConflictError& error) {
    using Case = ConflictService::ConflictError::Case;
    const std::string sentence = refusalSentence(error);
    // Each kind ends the sentence in its own way: a full stop and a hint for notFound, a colon
    // before the candidates for ambiguous, and nothing added for changed, whose sentence is
    // printed as it came. The kinds that break share the full stop after the switch. There is no
    // default label, so a compiler that warns about unhandled enumerators will point here when a
    // kind is added.
    switch (error.kind()) {
        case Case::notFound:
            return CLIError::notFound(
                sentence + ". `" + tool + " conflict list --all` shows every question.", {});
        case Case::ambiguous:
            return CLIError::ambiguous(sentence + ":", error.candidates());
        case Case::changed:
            return CLIError::usage(sentence);
        case Case::tooShort:
        case Case::notASide:
            break;
    }
    return CLIError::usage(sentence + ".");
}

}  // namespace

ConflictReading ConflictCommand::reading(const CLIContext& context) {
    return ConflictReading{context.calendar, context.names, context.now,
                           userLocaleId(context.environment), std::string("HH:mm")};
}

std::string ConflictCommand::recordWord(std::string_view table) {
    if (table == "time_entry") return "entry";
    if (table == "plan_item") return "to-do";
    return std::string(table);
}

std::string ConflictCommand::id8(const Uuid& id) {
    return id.text().substr(0, 8);
}

// The text is cut only when everything after the first colon parses as an id; a unit whose tail is
// something else stays whole. The 8 characters keep the letter case of the unit, whereas id8 takes
// them from the id's own text.
std::string ConflictCommand::unitText(std::string_view unit) {
    const std::size_t colon = unit.find(':');
    if (colon == std::string_view::npos) return std::string(unit);
    const std::string_view tail = unit.substr(colon + 1);
    if (!Uuid::parse(tail)) return std::string(unit);
    return std::string(unit.substr(0, colon + 1)) + std::string(tail.substr(0, 8));
}

std::string ConflictCommand::valuesText(const ConflictValues& values, const Calendar& calendar) {
    std::vector<std::string> words;
    // The map keeps its names in plain byte order.
    for (const auto& [name, stored] : values) {
        if (name == "id" || name == "updatedAt") continue;
        // The ending of the name is only a hint. A value that is no string, or does not parse as a
        // stored instant, falls through to the plain form below, so it is still shown.
        if (name.ends_with("At")) {
            if (const auto* text = std::get_if<std::string>(&stored)) {
                if (const auto at = parseStoredInstant(*text)) {
                    words.push_back(name + "=" + dateTimeText(*at, calendar, true));
                    continue;
                }
            }
        }
        words.push_back(name + "=" + LogList::Value(stored).text());
    }
    return joinedWith(words, " ");
}

std::string ConflictCommand::sideText(const ConflictSide& side, const Calendar& calendar,
                                      const std::optional<std::string>& amounts) {
    std::vector<std::string> parts = {side.letter + ": " + oneLineText(side.machineName)};
    if (side.name) {
        // These two names are words that pick takes as a side, so they are shown whole. Any other
        // name is treated as an entry id and cut to 8 characters; a shorter one is kept as it is.
        if (*side.name == "time" || *side.name == "archive") {
            parts.push_back(*side.name);
        } else {
            parts.push_back("entry " + oneLineText(side.name->substr(0, 8)));
        }
    }
    // The order of the cases matters: a side that deletes the record shows neither values nor
    // amounts, even if it has them.
    if (side.deletes) {
        parts.emplace_back("deletes it");
    } else if (amounts) {
        // A copy, because the side is const and its JSON form still lists these values. Erasing a
        // name that is not there does nothing.
        ConflictValues others = side.values;
        for (const char* money :
             {"billingType", "rateMinor", "amountMinor", "prepaidSeconds", "capReset"}) {
            others.erase(money);
        }
        if (!others.empty()) parts.push_back(valuesText(others, calendar));
        parts.push_back(oneLineText(*amounts));
    } else if (!side.values.empty()) {
        parts.push_back(valuesText(side.values, calendar));
    }
    return joinedWith(parts, " ");
}

std::string ConflictCommand::decidedText(const std::string& by,
                                         const std::optional<std::string>& decided, bool inLine) {
    const std::string shownBy = oneLineText(by);
    if (inLine) {
        if (decided) return "(" + oneLineText(*decided) + ", decided by " + shownBy + ")";
        return "(decided by " + shownBy + ")";
    }
    if (decided) return oneLineText(*decided) + " (decided by " + shownBy + ").";
    return "Decided by " + shownBy + ".";
}

// Sides are matched by position, not by letter, so the page must list them in the order of the
// question's own sides. A null page, or one with fewer sides, gives none.
std::optional<std::string> ConflictCommand::sideAmounts(const ConflictQuestionPage* page,
                                                        std::size_t index) {
    if (!page || index >= page->sides.size()) return std::nullopt;
    return page->sides[index].amounts;
}

std::string ConflictCommand::questionLine(const ConflictDetail& detail,
                                          const std::optional<std::string>& decided,
                                          const Calendar& calendar,
                                          const ConflictQuestionPage* page) {
    const Conflict& question = detail.conflict;
    std::vector<std::string> parts = {id8(question.id), oneLineText(question.kind),
                                      oneLineText(unitText(question.unit))};
    for (std::size_t i = 0; i < question.sides.size(); ++i) {
        parts.push_back(sideText(question.sides[i], calendar, sideAmounts(page, i)));
    }
    // closedBy is tested first: once a question is decided, a provisional side it may still carry
    // is no longer what stands.
    if (question.closedBy) {
        parts.push_back(decidedText(*question.closedBy, decided, true));
    } else if (question.provisional) {
        parts.push_back("(" + oneLineText(*question.provisional) + " stands for now)");
    } else {
        parts.emplace_back("(both stand for now)");
    }
    if (!detail.overruled.empty()) {
        parts.push_back("(overruled: " + oneLineText(joinedWith(detail.overruled, ", ")) + ")");
    }
    // Two spaces part the columns of the line, while sideText joins the words within a side with
    // one.
    return joinedWith(parts, "  ");
}

// Rethrowing is how the type behind an exception_ptr is found out. The result is returned, not
// thrown, and another error comes back as the same pointer with its type and message intact. The
// pointer must not be null; translated meets that by calling from inside a catch block.
std::exception_ptr ConflictCommand::cliError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ConflictService::ConflictError& refusal) {
        return std::make_exception_ptr(refusalError(refusal));
    } catch (...) {
        return error;
    }
}

}  // namespace quib::cli
