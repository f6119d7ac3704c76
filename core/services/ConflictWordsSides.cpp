// Side pages and plan wording: what each side of a question says, and what picking it
// would do to other data.
#include <algorithm>
#include <map>

#include "model/BillingType.hpp"
#include "services/ConflictWords.hpp"

namespace quib {

namespace {

// The words of the fields a side touches, for the lines that begin with "Changed ".
const std::map<std::string, std::string, std::less<>>& fieldWords() {
    // Built on the first call and shared afterwards. The transparent comparator lets string views
    // be looked up without making a string. Both projectId and planItemId map to "place", so a
    // side that moves an entry names the change once after changedFields has dropped repeats.
    static const std::map<std::string, std::string, std::less<>> words{
        {"startedAt", "start"},
        {"endedAt", "end"},
        {"note", "note"},
        {"projectId", "place"},
        {"planItemId", "place"},
        {"title", "title"},
        {"name", "name"},
        {"plannedDay", "day"},
        {"isCompleted", "done"},
        {"colorHex", "colour"},
        {"isArchived", "archive"},
        {"rateMinor", "rate"},
        {"amountMinor", "amount"},
        {"billingType", "billing type"},
        {"prepaidSeconds", "prepaid hours"},
        {"capReset", "cap reset"},
        {"currencyCode", "currency"}};
    return words;
}

// The money fields that matter for a billing type, by the stored name.
std::vector<std::string_view> moneyFieldsFor(const std::optional<BillingType>& type) {
    // A missing or unknown billing type leaves no way to tell which figures count, so just the
    // type itself is shown. Each list starts with billingType, and moneyDetail keeps this order
    // when it joins the values.
    if (!type) return {"billingType"};
    switch (*type) {
        case BillingType::hourly:
            return {"billingType", "rateMinor"};
        case BillingType::cappedHourly:
            return {"billingType", "rateMinor", "amountMinor"};
        case BillingType::monthlyRetainer:
        case BillingType::fixedFee:
            return {"billingType", "amountMinor"};
        case BillingType::prepaidHours:
            return {"billingType", "rateMinor", "prepaidSeconds"};
        // Leaves the switch for the shared return below: a non-billable project has no rate or
        // amount to show.
        case BillingType::nonBillable:
            break;
    }
    return {"billingType"};
}

// What a figure of a project is called: its rate, else its amount by the billing type.
std::string figureWord(std::string_view billingType, std::string_view field) {
    // The rate is tested first because its name is the same under every billing type. An amount
    // takes its name from the type: amountMinor under cappedHourly is a "cap", under fixedFee a
    // "fixed fee", and under hourly or an unknown type plain "amount".
    if (field == "rateMinor") return "hourly rate";
    if (const std::optional<BillingType> type = billingTypeNamed(billingType)) {
        if (*type == BillingType::cappedHourly) return "cap";
        if (*type == BillingType::monthlyRetainer) return "monthly retainer";
        if (*type == BillingType::fixedFee) return "fixed fee";
    }
    return "amount";
}

}  // namespace

// Starts from the words of a deletion, and each shape overwrites what differs. A case that leaves
// the headline alone therefore reads "Deleted", which the two delete shapes rely on, and the
// button stays "Keep this" unless a case replaces it.
ConflictWords::SideWords ConflictWords::sideWords(Shape shape, const Question& question,
                                                  const ConflictSide& side) const {
    SideWords words{"Deleted", std::nullopt, std::nullopt, "Keep this"};
    const Conflict& conflict = question.detail.conflict;
    // Shared by the time shapes and by the time side of an archive question. It works on the
    // values that would result from the side, not on the side's own changes, since a side may hold
    // just one of the two times.
    const auto rangeWords = [&] {
        auto [range, length] = timeRange(resultingValues(question, side));
        words.headline = std::move(range);
        words.detail = std::move(length);
    };
    // The headline is the side's new currency code, or "?" when it carries none. The detail stays
    // empty when rescaleCount finds nothing to rescale.
    const auto rescaleWords = [&] {
        words.headline = textIn(side.values, "currencyCode").value_or("?");
        words.detail = rescaleCount(question, side);
    };
    switch (shape) {
        case Shape::end:
        case Shape::start:
        case Shape::overlap:
            rangeWords();
            break;
        case Shape::startAndEnd:
            words.headline = startOrEnd(side);
            words.note = "The other time stays as it was.";
            break;
        // The headline names the to-do and the detail gives the company and project, so two to-dos
        // with the same title can still be told apart by where they lie.
        case Shape::place: {
            const ConflictValues values = resultingValues(question, side);
            words.headline = todoTitle(uuidIn(values, "planItemId"));
            words.detail = projectPath(uuidIn(values, "projectId"));
            break;
        }
        case Shape::money: {
            const std::vector<MoneyField> differing = differingMoneyFields(question);
            // With no differing money field there is no figure to put in the headline, so the side
            // falls back to the list of changed fields, or to "Changed" when none of them has a
            // word.
            if (differing.empty()) {
                words.headline = changedFields(side).value_or("Changed");
                break;
            }
            const ConflictValues values = resultingValues(question, side);
            // The first differing column becomes the headline, and the same column is passed as
            // the exception so that the detail does not repeat it. If the rate of a capped project
            // differs, the headline is the rate and the detail holds the billing type and the cap.
            words.headline = moneyValue(differing.front().column, values, question);
            words.detail = moneyDetail(values, differing.front().column, question);
            break;
        }
        case Shape::rescale:
            rescaleWords();
            break;
        // Tries four layouts in order: a side that changes the currency, a single figure, a list
        // of amounts, and last the side's own money value. Each success breaks out, so the order
        // decides which wording wins.
        case Shape::currency: {
            const auto named = question.detail.amounts.find(side.letter);
            // An empty list for the reference below to bind to when the side has no amounts. It
            // has to be declared before the reference and live as long as it does.
            const std::vector<ConflictAmount> none;
            const std::vector<ConflictAmount>& amounts =
                named == question.detail.amounts.end() ? none : named->second;
            if (changesCurrency(side)) {
                rescaleWords();
                // A list of the amounts says more than the number of rescaled rates, so it
                // replaces that count. Without amounts the count set by rescaleWords stays.
                if (std::optional<std::string> text = amountsText(amounts)) words.detail = text;
                break;
            }
            // One figure has room for its own layout, with the value as headline and the project
            // below it. An amount with an empty field stands for a billing type, not a figure, and
            // goes on to the list wording.
            if (amounts.size() == 1 && !amounts.front().field.empty()) {
                const ConflictAmount& one = amounts.front();
                words.headline = amountValue(one);
                words.detail = projectName(one.project);
                // The detail was given a project name just above, so it holds a string that can be
                // appended to.
                if (one.typedIn) *words.detail += " (restated from " + *one.typedIn + ")";
                break;
            }
            if (std::optional<std::string> text = amountsText(amounts)) {
                words.headline = std::move(*text);
                break;
            }
            // The first column in moneyFields order that the side sets is the one shown. The rate
            // is the fallback when the side sets none of them.
            std::string_view column = "rateMinor";
            for (const MoneyField& field : moneyFields()) {
                if (side.values.contains(std::string(field.column))) {
                    column = field.column;
                    break;
                }
            }
            words.headline = moneyValue(column, side.values, question);
            const auto last = std::find_if(
                side.actions.rbegin(), side.actions.rend(),
                [](const ConflictAction& action) { return action.table == "project"; });
            words.detail = projectName(last->target);
            break;
        }
        case Shape::deleteVsChange:
        case Shape::parentDeleted:
            // A side without values has nothing to keep, so it is treated like one that deletes.
            // The headline keeps its starting word "Deleted" and just the button changes.
            if (side.deletes || side.values.empty()) {
                words.button = "Delete it";
                break;
            }
            words.headline = "Kept";
            // A changed record lists which fields were changed, and this may be empty when none
            // has a word. Under a deleted parent the detail tells of the recorded entries instead.
            words.detail = shape == Shape::deleteVsChange
                               ? changedFields(side)
                               : std::optional<std::string>(entriesRecorded(side));
            words.button = "Keep it";
            break;
        case Shape::archived:
            // The side's name is optional, and an absent one compares unequal, so any side not
            // named "archive" is worded as the one that keeps the time.
            if (side.name == "archive") {
                words.headline = "Archived";
                constexpr std::string_view prefix = "archived:";
                // The unit holds the archived record's id after the prefix, as in "archived:"
                // followed by a UUID. When the prefix is missing, the id does not parse or the
                // name is unknown, the detail stays empty and the headline still stands.
                if (conflict.unit.starts_with(prefix)) {
                    if (auto id =
                            Uuid::parse(std::string_view(conflict.unit).substr(prefix.size()))) {
                        words.detail = archivedName(*id);
                    }
                }
                words.button = "Keep the archive";
            } else {
                rangeWords();
                words.button = "Keep the time";
            }
            break;
        case Shape::change:
            words.headline = changedFields(side).value_or("Changed");
            break;
    }
    return words;
}

// Builds one line for each effect the side's plan has, in a fixed order: deletions, records
// brought back, a stopped timer, an unarchived record, restated and moved amounts, and last a
// later change that would be replaced.
std::vector<std::string> ConflictWords::asks(const Question& question, const ConflictSide& side,
                                             const std::optional<ConflictAction>& since) const {
    std::vector<std::string> asks;
    const auto plan = question.plans.find(side.letter);
    // A side without a plan, or with a closed one, gets no lines at all. That includes the line
    // about a later change, even when one is passed in.
    if (plan == question.plans.end() || plan->second.closed) return asks;
    const Conflict& conflict = question.detail.conflict;
    for (const Uuid& deleted : plan->second.deletes) {
        // In an overlap the sides are named by entry ids, so the deleted id is matched against
        // each side's parsed name to find which entry would go. A side without a name cannot
        // match.
        if (conflict.kind == "overlap") {
            const auto named = std::find_if(
                conflict.sides.begin(), conflict.sides.end(), [&](const ConflictSide& other) {
                    return other.name && Uuid::parse(*other.name) == deleted;
                });
            if (named != conflict.sides.end()) {
                const ConflictValues values = resultingValues(question, *named);
                const auto end = values.find("endedAt");
                // A running timer is an endedAt that is present and null. When the column is
                // missing from the values, nothing is known about the end, and the plain wording
                // below is used.
                if (end != values.end() && isNull(end->second)) {
                    asks.push_back("Deletes the timer running on " +
                                   machineOfEntry(values).value_or(named->machineName));
                    continue;
                }
            }
            asks.push_back("Deletes the other entry");
            continue;
        }
        // Outside an overlap the deletion is worded by the question's own record, and without a
        // row for it the line is left out.
        if (!question.row) continue;
        std::string ask = "Deletes " + recordTitle(question);
        // Projects and companies hold other records, so the line warns that those go too. Other
        // tables get just the title.
        if (conflict.table == "project" || conflict.table == "company") {
            ask += " and everything under it";
        }
        asks.push_back(std::move(ask));
    }
    for (const ConflictPlanRecord& record : plan->second.alsoDeletes) {
        asks.push_back("Deletes " + plannedRecord(record));
    }
    for (const ConflictPlanRecord& record : plan->second.bringsBack) {
        asks.push_back("Brings back " + plannedRecord(record));
    }
    if (plan->second.stops) {
        asks.push_back(
            "Stops the timer running on " +
            projectName(question.row ? uuidIn(*question.row, "projectId") : std::nullopt) + " now");
    }
    if (const std::optional<Uuid>& unarchived = plan->second.unarchives) {
        // The id may belong to a project or a company. When neither list knows it, the line reads
        // "Unarchives it".
        asks.push_back("Unarchives " + archivedName(*unarchived).value_or("it"));
    }
    for (const ConflictRestatement& restatement : plan->second.restates) {
        asks.push_back("Restates " + restatedAmount(restatement));
    }
    for (const ConflictMove& move : plan->second.moves) asks.push_back(movedAmount(move));
    if (since) {
        const std::string machine = since->machineName.value_or("another machine");
        // Shows the later value where it can be put in words, such as "Replaces running, set since
        // on another machine" for an end that was cleared by an action without a machine name.
        // Otherwise the line just says that something changed.
        if (auto value = shownValue(*since, question)) {
            asks.push_back("Replaces " + *value + ", set since on " + machine);
        } else {
            asks.push_back("Replaces what changed since on " + machine);
        }
    }
    return asks;
}

std::string ConflictWords::plannedRecord(const ConflictPlanRecord& record) const {
    // Just time entries get a day and time range after the title, because entries often share a
    // title. Other tables, and entries whose start cannot be read, show the title alone.
    if (record.table != "time_entry") return record.title;
    const std::optional<Instant> start = dateIn(record.values, "startedAt");
    if (!start) return record.title;
    return record.title + " (" + dayText(*start) + " " + timeRange(record.values).first + ")";
}

// Gives the text after "Restates ", which asks puts in front. Each amount is formatted in its own
// currency, and a held restatement says that the new figure is the limit of what the field takes.
std::string ConflictWords::restatedAmount(const ConflictRestatement& restatement) const {
    std::string text = projectName(restatement.project) + "'s " +
                       figureWord(restatement.billingType, restatement.field) + " " +
                       amountText(restatement.fromMinor, restatement.fromCurrency) + " as " +
                       amountText(restatement.toMinor, restatement.toCurrency);
    if (restatement.held) text += ", the most it takes";
    return text;
}

std::string ConflictWords::amountValue(const ConflictAmount& amount) const {
    // An empty field marks an entry about the billing type itself, so its display name is shown,
    // or "?" for an unknown type. Figures are shown as money, and a rate gets "/h" so it cannot be
    // mistaken for a total.
    if (amount.field.empty()) {
        const std::optional<BillingType> type = billingTypeNamed(amount.billingType);
        return type ? std::string(displayName(*type)) : "?";
    }
    const std::string text = amountText(amount.minor, amount.currency);
    return amount.field == "rateMinor" ? text + "/h" : text;
}

std::optional<std::string> ConflictWords::amountsText(
    const std::vector<ConflictAmount>& amounts) const {
    if (amounts.empty()) return std::nullopt;
    // One note for all when every amount was typed in the same other currency.
    std::optional<std::string> common;
    // Stays true while each figure was typed in, and all in the same currency. Figures typed in
    // EUR and EUR share one note at the end; EUR and USD, or EUR and one that was not typed in,
    // each carry their own.
    bool alike = true;
    for (const ConflictAmount& amount : amounts) {
        if (amount.field.empty()) continue;
        if (!amount.typedIn || (common && *common != *amount.typedIn)) alike = false;
        if (!common) common = amount.typedIn;
    }
    // If the list holds billing types alone, the loop never sets a common currency. This check
    // keeps the note at the end from reading an empty optional.
    alike = alike && common.has_value();
    std::string text;
    std::optional<Uuid> project;
    for (const ConflictAmount& amount : amounts) {
        std::string value = amountValue(amount);
        if (!alike && amount.typedIn) value += " (restated from " + *amount.typedIn + ")";
        // Amounts of one project are joined under a single name, so a rate and a cap of A and then
        // a rate of B give A's two values, a comma, and B's value. This compares with the previous
        // amount alone, so a project's amounts must stand next to each other or its name is
        // repeated.
        if (project == amount.project) {
            text += " \u00B7 " + value;
            continue;
        }
        if (!text.empty()) text += ", ";
        text += projectName(amount.project) + " " + value;
        project = amount.project;
    }
    if (alike) text += " (restated from " + *common + ")";
    return text;
}

std::string ConflictWords::movedAmount(const ConflictMove& move) const {
    // A dropped figure is named by the billing type it had before, since it is the old figure that
    // goes away. The other kinds are named by where the figure ends up.
    const ConflictAmount& figureOf = move.kind == ConflictMove::Kind::drops ? move.from : move.to;
    const std::string what = projectName(move.to.project) + "'s " +
                             figureWord(figureOf.billingType, figureOf.field) + " ";
    const std::string from = amountText(move.from.minor, move.from.currency);
    const std::string to = amountText(move.to.minor, move.to.currency);
    switch (move.kind) {
        case ConflictMove::Kind::restates:
            return "Restates " + what + from + " as " + to;
        case ConflictMove::Kind::changes:
            return "Changes " + what + from + " to " + to;
        case ConflictMove::Kind::drops:
            // Drops is worded after the switch, so the function returns a string on every path. It
            // shows the old amount alone.
            break;
    }
    return "Drops " + what + from;
}

// Words the value an action set for the unit in question. An empty result means the action holds
// no value that can be shown, and asks then uses its general wording.
std::optional<std::string> ConflictWords::shownValue(const ConflictAction& action,
                                                     const Question& question) const {
    const std::string& unit = question.detail.conflict.unit;
    if (unit == "end") {
        // Absence and null differ here: an action that does not touch the end has no value to
        // show, while one that sets it without a readable time means the timer runs.
        if (!action.values.contains("endedAt")) return std::nullopt;
        const auto end = dateIn(action.values, "endedAt");
        return end ? timeText(*end) : std::string("running");
    }
    if (unit == "startedAt") {
        const auto start = dateIn(action.values, "startedAt");
        if (!start) return std::nullopt;
        return timeText(*start);
    }
    if (unit == "place") {
        // An action may set just the project or just the to-do, so its values are laid over a copy
        // of the last known ones before the place is worded.
        ConflictValues values = question.last.value_or(ConflictValues{});
        for (const auto& [column, value] : action.values) values[column] = value;
        return placeText(values);
    }
    if (unit == "money") {
        // The first column in moneyFields order that the action sets stands for the whole change,
        // even when it sets several.
        for (const MoneyField& field : moneyFields()) {
            if (action.values.contains(std::string(field.column))) {
                return moneyValue(field.column, action.values, question);
            }
        }
        return std::nullopt;
    }
    if (unit == "currency") return textIn(action.values, "currencyCode");
    return std::nullopt;
}

// Looks the record up in the names of its table and falls back to the word for that kind of record
// when the name is not known.
std::string ConflictWords::recordTitle(const Question& question) const {
    const Conflict& conflict = question.detail.conflict;
    if (conflict.table == "project") {
        if (const auto at = names.projects.find(conflict.record); at != names.projects.end()) {
            return at->second.name;
        }
    } else if (conflict.table == "company") {
        if (const auto at = names.companies.find(conflict.record); at != names.companies.end()) {
            return at->second.name;
        }
    } else if (conflict.table == "plan_item") {
        if (const auto at = names.todos.find(conflict.record); at != names.todos.end()) {
            return at->second.title;
        }
    } else {
        // Records of other tables have no name of their own, so a filled note serves as the title.
        // A missing or empty note gives way to the place.
        const ConflictValues last = question.last.value_or(ConflictValues{});
        if (auto note = textIn(last, "note"); note && !note->empty()) return *note;
        return placeText(last);
    }
    return levelWord(conflict.table);
}

std::string ConflictWords::placeText(const ConflictValues& values) const {
    // The to-do wins over the project because it is the narrower place. An unknown to-do falls
    // through to the project name.
    if (auto todo = uuidIn(values, "planItemId")) {
        if (const auto at = names.todos.find(*todo); at != names.todos.end()) {
            return at->second.title;
        }
    }
    return projectName(uuidIn(values, "projectId"));
}

std::optional<std::string> ConflictWords::projectPath(const std::optional<Uuid>& id) const {
    if (!id) return std::nullopt;
    const auto project = names.projects.find(*id);
    if (project == names.projects.end()) return std::nullopt;
    if (project->second.companyId) {
        const auto company = names.companies.find(*project->second.companyId);
        if (company != names.companies.end()) {
            return company->second.name + " \u00B7 " + project->second.name;
        }
    }
    return project->second.name;
}

// Collects the words from the side's actions first and then from its own values, and keeps the
// first place of each word. An action setting planItemId, projectId and startedAt gives "Changed
// place, start". Columns without a word are skipped, and if none is left the caller picks its own
// fallback.
std::optional<std::string> ConflictWords::changedFields(const ConflictSide& side) {
    std::vector<std::string> words;
    const auto add = [&](const ConflictValues& values) {
        // The map holds its keys sorted already.
        for (const auto& [column, value] : values) {
            const auto word = fieldWords().find(column);
            if (word == fieldWords().end()) continue;
            if (std::find(words.begin(), words.end(), word->second) == words.end()) {
                words.push_back(word->second);
            }
        }
    };
    for (const ConflictAction& action : side.actions) add(action.values);
    add(side.values);
    if (words.empty()) return std::nullopt;
    std::string text = "Changed ";
    for (std::size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : ", ") + words[i];
    return text;
}

std::optional<std::string> ConflictWords::moneyDetail(const ConflictValues& values,
                                                      std::string_view except,
                                                      const Question& question) const {
    const std::optional<std::string> stored = textIn(values, "billingType");
    // A stored name that is missing or not recognised leaves the type empty, and moneyFieldsFor
    // then returns the billing type alone.
    const std::optional<BillingType> type = stored ? billingTypeNamed(*stored) : std::nullopt;
    std::string text;
    for (std::string_view column : moneyFieldsFor(type)) {
        if (column == except) continue;
        if (!text.empty()) text += " \u00B7 ";
        text += moneyValue(column, values, question);
    }
    // Happens when the excepted column was the only one, as for a non-billable project whose
    // headline is already the billing type.
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> ConflictWords::rescaleCount(const Question& question,
                                                       const ConflictSide& side) {
    const auto count = question.rescales.find(side.letter);
    // No count and a count of zero are treated alike, so no line ever says that 0 rates are
    // rescaled.
    if (count == question.rescales.end() || count->second == 0) return std::nullopt;
    if (count->second == 1) return "Rescales 1 rate";
    return "Rescales " + std::to_string(count->second) + " rates";
}

std::optional<std::string> ConflictWords::archivedName(const Uuid& id) const {
    if (const auto at = names.projects.find(id); at != names.projects.end()) return at->second.name;
    if (const auto at = names.companies.find(id); at != names.companies.end()) {
        return at->second.name;
    }
    return std::nullopt;
}

std::optional<std::string> ConflictWords::machineOfEntry(const ConflictValues& values) const {
    std::optional<std::string> key = textIn(values, "deviceKey");
    if (!key) return std::nullopt;
    // A key that is a UUID is written back through text(), so different spellings of the same id
    // find the same machine. Any other key is looked up as it stands.
    if (auto id = Uuid::parse(*key)) key = id->text();
    const auto at = names.machines.find(*key);
    if (at == names.machines.end()) return std::nullopt;
    return at->second;
}

}  // namespace quib
