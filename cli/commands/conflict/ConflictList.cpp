/*
 * Lists the questions between machines under the record they belong to, as text or as JSON. run
 * takes the groups and the pages of words from the conflict service, indexes the pages by question
 * id, and then builds only the form that context.json asks for. Text is finished at once, while
 * JSON is left to a callback that gets the time zone later. Groups and questions keep the order
 * the service gave them.
 */
#include "cli/commands/conflict/ConflictList.hpp"

#include <map>
#include <optional>
#include <utility>

#include "cli/commands/conflict/ConflictCommand.hpp"
#include "cli/output/OneLineText.hpp"
#include "services/ConflictService.hpp"

namespace quib::cli {

Json ConflictList::RecordOutput::toJson() const {
    return Json{{"table", table}, {"id", id}, {"title", title}};
}

Json ConflictList::GroupOutput::toJson(std::string_view zoneId) const {
    // Starting from an array makes a group without questions come out as [] and not as null.
    Json list = Json::array();
    for (const ConflictOutput& question : questions) list.push_back(question.toJson(zoneId));
    return Json{{"record", record.toJson()}, {"questions", std::move(list)}};
}

CommandOutput ConflictList::run(CLIContext& context, bool all) {
    const ConflictService::Listing listing =
        ConflictService(*context.db).list(ConflictCommand::reading(context), all);

    // A later page of the same question replaces an earlier one.
    std::map<Uuid, const ConflictQuestionPage*> pages;
    // The map holds pointers into listing, so they are good only while run is on the stack and
    // must not reach the JSON callback.
    for (const ConflictPage& page : listing.pages) {
        for (const ConflictQuestionPage& question : page.questions) pages[question.id] = &question;
    }
    const auto pageOf = [&](const Uuid& id) -> const ConflictQuestionPage* {
        const auto found = pages.find(id);
        return found == pages.end() ? nullptr : found->second;
    };

    CommandOutput output;
    // Both forms are filled in here, so an empty result needs no look at context.json.
    if (listing.groups.empty()) {
        output.text = all ? "No questions." : "No open questions.";
        output.json = jsonOutput(Json::array());
        return output;
    }
    // Only the form printed is built: a long list would otherwise be made twice.
    if (!context.json) {
        for (const ConflictGroup& group : listing.groups) {
            // The newline goes before a heading or question, not after it, so the text has no
            // newline at its end.
            if (!output.text.empty()) output.text += '\n';
            output.text += oneLineText(group.title) + "  (" +
                           ConflictCommand::recordWord(group.table) + " " +
                           ConflictCommand::id8(group.record) + ")";
            for (const ConflictDetail& detail : group.questions) {
                const ConflictQuestionPage* page = pageOf(detail.conflict.id);
                output.text += "\n  " + ConflictCommand::questionLine(
                                            detail, page ? page->decided : std::nullopt,
                                            context.calendar, page);
            }
        }
        return output;
    }
    std::vector<GroupOutput> groups;
    groups.reserve(listing.groups.size());
    for (const ConflictGroup& group : listing.groups) {
        GroupOutput out{{group.table, group.record.text(), group.title}, {}};
        out.questions.reserve(group.questions.size());
        for (const ConflictDetail& detail : group.questions) {
            // False leaves out under, now and timeline, which belong to the detailed form. A
            // question without a page passes null and has no words.
            out.questions.emplace_back(detail, false, pageOf(detail.conflict.id));
        }
        groups.push_back(std::move(out));
    }
    // The callback runs after this function has returned, so it owns the groups by move instead of
    // referring to locals.
    output.json = [groups = std::move(groups)](std::string_view zoneId) {
        Json array = Json::array();
        for (const GroupOutput& group : groups) array.push_back(group.toJson(zoneId));
        return array;
    };
    return output;
}

}  // namespace quib::cli
