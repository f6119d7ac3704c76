/*
 * Decides one or several questions for a side in three steps: plan, confirm, pick. run gets the
 * plans from the conflict service, asks one question covering all that are still open, and passes
 * the agreed plans back with the pick so that a change in between can be noticed. The results are
 * then matched with their plans by question id to word the text and the JSON. Planning and picking
 * both go through translated, so a refusal of either reaches the user as one of the tool's
 * failures.
 */
#include "cli/commands/conflict/ConflictPick.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "cli/commands/conflict/ConflictCommand.hpp"
#include "cli/output/OneLineText.hpp"
#include "model/CaseMapping.hpp"
#include "services/ConflictService.hpp"

namespace quib::cli {

Json ConflictPick::Output::toJson() const {
    // asks is written even when empty, while decision appears only when there is one.
    Json json{{"id", id}, {"picked", picked}, {"alreadyDecided", alreadyDecided}, {"asks", asks}};
    if (decision) json["decision"] = *decision;
    return json;
}

std::string ConflictPick::planSentence(const ConflictPlan& plan, const Calendar& calendar) {
    const Conflict& question = plan.conflict;
    std::string text = "Pick " + oneLineText(plan.picked) + " for " +
                       ConflictCommand::id8(question.id) + " (" + oneLineText(question.kind) +
                       ", " + oneLineText(ConflictCommand::unitText(question.unit)) + ")";
    // An overlap is worded without the values it keeps: picked "a" on a unit of "overlap:" and an
    // id gives "Pick a for 3F2A9C1D (overlap, overlap:9B01C2D3)".
    if (!plan.keeps.empty() && question.kind != "overlap") {
        text += ", keeping " + ConflictCommand::valuesText(plan.keeps, calendar);
    }
    return text;
}

std::string ConflictPick::resultLine(const PickedConflict& picked) {
    const std::string side = oneLineText(picked.picked);
    if (picked.wrote) return "Picked " + side + " for " + ConflictCommand::id8(picked.id) + ".";
    return ConflictCommand::id8(picked.id) + " was decided already (" + side + ", by " +
           (picked.decision ? oneLineText(*picked.decision) : "a pick no longer in the log") +
           "); nothing was written.";
}

CommandOutput ConflictPick::run(CLIContext& context, const std::string& typedId,
                                const std::string& typedSide, bool yes) {
    const ConflictService service(*context.db);
    const std::vector<ConflictPlan> plans = ConflictCommand::translated(
        [&] { return service.plan(typedId, typedSide, ConflictCommand::reading(context)); });

    std::string question;
    std::string asks;
    for (const ConflictPlan& plan : plans) {
        // Closed questions are left out of what is asked. If all are closed the text stays empty,
        // nobody is asked, and the pick below still runs to report what decided them.
        if (plan.closed) continue;
        if (!question.empty()) question += "; ";
        question += planSentence(plan, context.calendar);
        for (const std::string& ask : plan.asks) asks += " " + oneLineText(ask) + ".";
    }
    // The plans a person said yes to: the pick writes nothing when a sync changed them since.
    std::optional<std::vector<ConflictPlan>> confirmed;
    // No answer is tested after this call, so going on means yes; a no has to leave run from
    // inside confirmFirst by an exception.
    if (!question.empty()) {
        // confirmFirst adds " This cannot be undone. [y/N] ".
        context.confirmFirst(question + "?" + asks, yes, "Nothing was picked.",
                             "Nothing was picked: stdin is not a terminal, so there is no one to "
                             "ask. Add --yes (-y) to pick without being asked.");
        // Copied, not moved, because plans is searched again for the results. With --yes this
        // stays empty, and the pick gets no plans to compare against.
        if (!yes) confirmed = plans;
    }

    // "both" on an id that names no question (a to-do's) answers a list even of one.
    bool alwaysList = false;
    if (casemapping::lower(casemapping::trimWhitespaceAndNewlines(typedSide)) == "both") {
        try {
            // Called only to see whether it throws; the result is dropped. So "both" on a
            // question's own id may answer a single object, while on a to-do's id it answers an
            // array.
            service.resolve(typedId);
        } catch (const std::exception&) {
            alwaysList = true;
        }
    }

    const std::vector<PickedConflict> picked = ConflictCommand::translated(
        [&] { return service.pick(typedId, typedSide, context.now, confirmed); });

    CommandOutput output;
    std::vector<Output> outputs;
    outputs.reserve(picked.size());
    for (const PickedConflict& one : picked) {
        if (!output.text.empty()) output.text += '\n';
        output.text += resultLine(one);
        Output out{one.id.text(), one.picked, one.decision, !one.wrote};
        if (one.wrote) {
            // Matched by id, because the order and number of the results need not follow the
            // plans. A question that was already decided skips this and keeps an empty asks.
            const auto plan = std::find_if(plans.begin(), plans.end(), [&](const ConflictPlan& p) {
                return p.conflict.id == one.id;
            });
            if (plan != plans.end()) {
                for (const std::string& ask : plan->asks) out.asks.push_back(oneLineText(ask));
                // Money a pick restates, changes or drops is told even when nobody was
                // asked first.
                if (!plan->restates.empty() || !plan->moves.empty()) {
                    for (const std::string& ask : out.asks) output.text += " " + ask + ".";
                }
            }
        }
        outputs.push_back(std::move(out));
        // One written pick is enough to set this; it stays unset when all the questions were
        // decided before.
        if (one.wrote) output.didWrite = true;
    }
    // The shape of the JSON depends on both tests: one result gives an object unless alwaysList is
    // set, and several results, or none, give an array.
    if (!alwaysList && outputs.size() == 1) {
        output.json = jsonOutput(outputs.front().toJson());
    } else {
        Json array = Json::array();
        for (const Output& one : outputs) array.push_back(one.toJson());
        output.json = jsonOutput(std::move(array));
    }
    return output;
}

}  // namespace quib::cli
