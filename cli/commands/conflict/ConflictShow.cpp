/*
 * Shows one conflict question in full, as text or as JSON. `run` loads it through the service,
 * then either builds the text at once or hands back a closure that writes the JSON when it is
 * given a zone id. `text` gathers lines in a fixed order (header, state, sides, timeline, later
 * actions, how to pick) and joins them at the end. The page of words is optional throughout:
 * without it the sides still show their actions, and the pick command is put together here.
 */
#include "cli/commands/conflict/ConflictShow.hpp"

#include <utility>
#include <vector>

#include "cli/commands/conflict/ConflictCommand.hpp"
#include "cli/commands/conflict/ConflictOutput.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/output/OneLineText.hpp"
#include "services/ConflictService.hpp"

namespace quib::cli {

namespace {

// The separator goes between parts only, so no parts give an empty text and a single part stands
// alone: "a" and "b" with "|" give "a|b".
std::string shownJoin(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// An action without a time reads "folded", so its line under a side still has something in the
// time column.
std::string actionTimeText(const ConflictAction& action, const Calendar& calendar) {
    return action.at ? dateTimeText(*action.at, calendar) : std::string("folded");
}

// A later action in the since line: its time and kind when known, then its id.
std::string sinceText(const ConflictAction& action, const Calendar& calendar) {
    std::vector<std::string> parts;
    if (action.at) parts.push_back(dateTimeText(*action.at, calendar));
    if (action.kind) parts.push_back(oneLineText(*action.kind));
    parts.push_back(oneLineText(action.id));
    return shownJoin(parts, " ");
}

// The words a pick of this question takes.
std::vector<std::string> pickChoices(const Conflict& question) {
    // An archived question is answered with fixed words, and the letters of its sides are not
    // consulted.
    if (question.kind == "archived") return {"time", "archive"};
    std::vector<std::string> choices;
    for (const ConflictSide& side : question.sides) choices.push_back(side.letter);
    // Sides a and b of an overlap give a, b and both, which the closing line of `text` shows as
    // "a|b|both".
    if (question.kind == "overlap") choices.emplace_back("both");
    return choices;
}

}  // namespace

// `page` may be null, so it is tested before each use. Entries of `lines` are joined with newlines
// at the end and an empty entry makes a blank line, which is why stored words pass through
// oneLineText on their way in. The result has no newline after its last line.
std::string ConflictShow::text(const ConflictDetail& detail, const ConflictQuestionPage* page,
                               const Calendar& calendar) {
    const Conflict& question = detail.conflict;
    std::vector<std::string> lines;
    lines.push_back(question.id.text() + "  " + oneLineText(question.kind) + "  " +
                    ConflictCommand::recordWord(question.table) + " " +
                    ConflictCommand::id8(question.record) + "  " +
                    oneLineText(ConflictCommand::unitText(question.unit)));
    if (page) {
        lines.push_back(oneLineText(page->prompt));
        lines.push_back(oneLineText(page->showing));
    }
    // The closed state is tested first, so a question that has been decided says so even if it
    // still carries a provisional side.
    if (question.closedBy) {
        lines.push_back(ConflictCommand::decidedText(*question.closedBy,
                                                     page ? page->decided : std::nullopt, false));
    } else if (question.provisional) {
        lines.push_back("Open: " + oneLineText(*question.provisional) + " stands until you pick.");
    } else {
        lines.emplace_back("Open: both stand until you pick.");
    }

    // A side and its page are matched by position, not by letter, so `question.sides` and
    // `page->sides` have to keep the same order.
    for (std::size_t index = 0; index < question.sides.size(); ++index) {
        const ConflictSide& side = question.sides[index];
        lines.emplace_back();
        lines.push_back(
            ConflictCommand::sideText(side, calendar, ConflictCommand::sideAmounts(page, index)) +
            "  (head " + oneLineText(side.head) + ")");
        // A page short of side pages shows the sides it lacks without their words.
        if (page && index < page->sides.size()) {
            const ConflictSidePage& words = page->sides[index];
            std::vector<std::string> parts = {words.caption + ":", words.headline};
            if (words.detail) parts.push_back(*words.detail);
            if (words.note) parts.push_back(*words.note);
            lines.push_back("  " + oneLineText(shownJoin(parts, " ")));
            for (const std::string& ask : words.asks) {
                lines.push_back("  Picking it: " + oneLineText(ask) + ".");
            }
        }
        for (const ConflictAction& action : side.actions) {
            lines.push_back("  " + actionTimeText(action, calendar) + "  " +
                            oneLineText(action.kind.value_or("")) + "  " + oneLineText(action.id));
        }
        // Three cases are told apart: no entry for the letter leaves the line out, an entry
        // without a value reads "gone", and an entry with one shows its values.
        if (const auto under = detail.under.find(side.letter); under != detail.under.end()) {
            lines.push_back("  under it: " +
                            (under->second ? ConflictCommand::valuesText(*under->second, calendar)
                                           : std::string("gone")));
        }
    }

    if (page && !page->timeline.empty()) {
        lines.emplace_back();
        for (const ConflictTimelineLine& line : page->timeline) {
            lines.push_back(oneLineText(line.line));
        }
    }
    if (!detail.since.empty()) {
        std::vector<std::string> actions;
        for (const ConflictAction& action : detail.since) {
            actions.push_back(sinceText(action, calendar));
        }
        lines.emplace_back();
        lines.push_back("Since (saw every side): " + shownJoin(actions, "; "));
    }
    if (page && page->now) lines.push_back(oneLineText(*page->now));
    if (!detail.overruled.empty()) {
        lines.push_back("Overruled (made apart from an earlier pick, it does nothing): " +
                        oneLineText(shownJoin(detail.overruled, ", ")));
    }
    // Only an open question ends with a way to pick. The page's own command is used when there is
    // one; otherwise the command is built from the short id and the choices, such as "a|b" for two
    // sides.
    if (question.isOpen()) {
        lines.emplace_back();
        if (page) lines.push_back(oneLineText(page->closing));
        lines.push_back("Pick with: " +
                        (page ? oneLineText(page->command)
                              : tool + " conflict pick " + ConflictCommand::id8(question.id) + " " +
                                    shownJoin(pickChoices(question), "|")));
    }
    return shownJoin(lines, "\n");
}

CommandOutput ConflictShow::run(CLIContext& context, const std::string& typed) {
    ConflictService::Shown shown = ConflictCommand::translated([&] {
        return ConflictService(*context.db).show(typed, ConflictCommand::reading(context));
    });
    // This points into `shown`, which has to stay alive and unmoved until the text or the record
    // has been built from it.
    const ConflictQuestionPage* page = shown.words ? &*shown.words : nullptr;
    CommandOutput output;
    if (!context.json) {
        output.text = text(shown.detail, page, context.calendar);
        return output;
    }
    // The record is built now and kept inside the closure, because the closure runs after `run`
    // has returned, when `shown` and `page` no longer exist.
    output.json = [record = ConflictOutput(shown.detail, true, page)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

}  // namespace quib::cli
