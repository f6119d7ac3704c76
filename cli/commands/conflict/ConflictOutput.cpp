/*
 * Turns the service's conflict details into output records and writes those as JSON. The
 * constructors decide what a record holds: ConflictOutput combines the detail with the words of
 * its page, if there is one, and builds the side, action and timeline records from them. The
 * toJson methods then write what is there, and instants stay instants until that point because
 * only toJson is given the zone. Most optional members leave out their key when unset, so a reader
 * has to test for the key.
 */
#include "cli/commands/conflict/ConflictOutput.hpp"

#include <utility>

#include "cli/output/JSONText.hpp"

namespace quib::cli {

ConflictValuesOutput conflictValuesOutput(const ConflictValues& values) {
    ConflictValuesOutput out;
    for (const auto& [name, stored] : values) out.emplace(name, LogList::Value(stored));
    return out;
}

Json conflictValuesJson(const ConflictValuesOutput& values) {
    // An object from the start, so a record without values is written as {} and not as null.
    Json json = Json::object();
    for (const auto& [name, value] : values) json[name] = value.toJson();
    return json;
}

ConflictActionOutput::ConflictActionOutput(const ConflictAction& action)
    : id(action.id), at(action.at), kind(action.kind) {}

Json ConflictActionOutput::toJson(std::string_view zoneId) const {
    Json json{{"id", id}};
    if (at) json["at"] = jsonDate(*at, zoneId);
    if (kind) json["kind"] = *kind;
    return json;
}

ConflictAmountOutput::ConflictAmountOutput(const ConflictAmount& amount)
    : project(amount.project.text()), billingType(amount.billingType), typedIn(amount.typedIn) {
    // An empty field marks a project that has its billing type alone. Returning here leaves field
    // and money both unset, so their keys are not written; typedIn was already copied above and
    // does not depend on them.
    if (amount.field.empty()) return;
    field = amount.field;
    money = MoneyDTO::make(amount.minor, amount.currency);
}

Json ConflictAmountOutput::toJson() const {
    Json json{{"project", project}, {"billingType", billingType}};
    if (field) json["field"] = *field;
    // The money is spread over three keys beside the project instead of being nested under one.
    if (money) {
        json["amount"] = money->amount;
        json["amountMinor"] = money->amountMinor;
        json["currency"] = money->currency;
    }
    if (typedIn) json["typedIn"] = *typedIn;
    return json;
}

// amounts and amountsText stay unset here, since a ConflictSide does not carry them. The
// ConflictOutput constructor fills them in right after it has made the side.
ConflictSideOutput::ConflictSideOutput(const ConflictSide& source)
    : side(source.letter),
      head(source.head),
      machine(source.machine),
      machineName(source.machineName),
      values(conflictValuesOutput(source.values)),
      name(source.name) {
    actions.reserve(source.actions.size());
    for (const ConflictAction& action : source.actions) actions.emplace_back(action);
}

Json ConflictSideOutput::toJson(std::string_view zoneId) const {
    Json actionsJson = Json::array();
    for (const ConflictActionOutput& action : actions) actionsJson.push_back(action.toJson(zoneId));
    Json json{{"side", side},
              {"head", head},
              {"machine", machine},
              {"machineName", machineName},
              {"actions", std::move(actionsJson)},
              {"values", conflictValuesJson(values)}};
    if (name) json["name"] = *name;
    // An empty list is written as [], which differs from no key at all: the key is missing only
    // when the question gave no amounts for this side.
    if (amounts) {
        Json list = Json::array();
        for (const ConflictAmountOutput& amount : *amounts) list.push_back(amount.toJson());
        json["amounts"] = std::move(list);
    }
    if (amountsText) json["amountsText"] = *amountsText;
    return json;
}

ConflictTimelineOutput::ConflictTimelineOutput(const ConflictTimelineLine& line)
    : at(line.at), machine(line.machine), text(line.text) {}

Json ConflictTimelineOutput::toJson(std::string_view zoneId) const {
    return Json{{"at", jsonDate(at, zoneId)}, {"machine", machine}, {"text", text}};
}

// A side's extra data is found in two ways: its amounts by letter in the detail, its words by
// position in the page. The page must therefore keep its sides in the question's order.
ConflictOutput::ConflictOutput(const ConflictDetail& detail, bool detailed,
                               const ConflictQuestionPage* page)
    : id(detail.conflict.id.text()),
      kind(detail.conflict.kind),
      table(detail.conflict.table),
      record(detail.conflict.record.text()),
      unit(detail.conflict.unit),
      provisional(detail.conflict.provisional),
      closedBy(detail.conflict.closedBy),
      overruled(detail.overruled) {
    sides.reserve(detail.conflict.sides.size());
    for (std::size_t i = 0; i < detail.conflict.sides.size(); ++i) {
        const ConflictSide& side = detail.conflict.sides[i];
        // The reference points into the vector and is used only until the next side is added, so
        // growth of the vector cannot leave it dangling.
        ConflictSideOutput& out = sides.emplace_back(side);
        if (const auto amounts = detail.amounts.find(side.letter);
            amounts != detail.amounts.end()) {
            auto& list = out.amounts.emplace();
            for (const ConflictAmount& amount : amounts->second) list.emplace_back(amount);
        }
        // The range check covers a page with fewer sides than the question; the sides beyond it
        // get no words.
        if (page && i < page->sides.size()) out.amountsText = page->sides[i].amounts;
    }
    since.reserve(detail.since.size());
    for (const ConflictAction& action : detail.since) since.emplace_back(action);
    if (detailed) {
        // Emplaced before the loop, so a detailed question has an "under" key even if the detail
        // lists no record.
        auto& byLetter = under.emplace();
        for (const auto& [letter, values] : detail.under) {
            if (values) {
                byLetter.emplace(letter, conflictValuesOutput(*values));
            } else {
                // The letter is kept with nothing inside, so the JSON says null for a record that
                // would be gone; dropping it would look as if the side had not been worked out.
                byLetter.emplace(letter, std::nullopt);
            }
        }
    }
    // Without a page these members stay unset whatever detailed says. summary, showing and decided
    // are taken for the short form too, while now and timeline need both a page and detailed.
    if (page) {
        summary = page->summary;
        showing = page->showing;
        decided = page->decided;
        if (detailed) {
            now = page->now;
            auto& lines = timeline.emplace();
            lines.reserve(page->timeline.size());
            for (const ConflictTimelineLine& line : page->timeline) lines.emplace_back(line);
        }
    }
}

Json ConflictOutput::toJson(std::string_view zoneId) const {
    Json sidesJson = Json::array();
    for (const ConflictSideOutput& side : sides) sidesJson.push_back(side.toJson(zoneId));
    Json sinceJson = Json::array();
    for (const ConflictActionOutput& action : since) sinceJson.push_back(action.toJson(zoneId));
    // The keys in this block are there for every question, with null for a missing provisional or
    // closedBy; the ones added below appear only when set. Both arms of each conditional are made
    // Json because the operator needs one common type.
    Json json{{"id", id},
              {"kind", kind},
              {"table", table},
              {"record", record},
              {"unit", unit},
              {"sides", std::move(sidesJson)},
              {"since", std::move(sinceJson)},
              {"provisional", provisional ? Json(*provisional) : Json(nullptr)},
              {"closedBy", closedBy ? Json(*closedBy) : Json(nullptr)},
              {"overruled", overruled}};
    if (summary) json["summary"] = *summary;
    if (showing) json["showing"] = *showing;
    if (now) json["now"] = *now;
    if (timeline) {
        Json lines = Json::array();
        for (const ConflictTimelineOutput& line : *timeline) lines.push_back(line.toJson(zoneId));
        json["timeline"] = std::move(lines);
    }
    if (decided) json["decided"] = *decided;
    if (under) {
        Json byLetter = Json::object();
        for (const auto& [letter, values] : *under) {
            byLetter[letter] = values ? conflictValuesJson(*values) : Json(nullptr);
        }
        json["under"] = std::move(byLetter);
    }
    return json;
}

}  // namespace quib::cli
