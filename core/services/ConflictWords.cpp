// Value texts and question shapes: the shape that chooses every sentence, days, times,
// ranges, money terms, names, level words and counts of entries.
#include "services/ConflictWords.hpp"

#include <algorithm>
#include <set>

#include "model/BillingType.hpp"
#include "model/CaseMapping.hpp"
#include "model/Currency.hpp"
#include "model/DurationFormat.hpp"
#include "model/FormatterCache.hpp"
#include "services/ConflictService.hpp"
#include "support/Utf8Check.hpp"

namespace quib {

namespace {

// The first character upper-cased, the rest as it stands.
std::string firstUpperCased(const std::string& text) {
    if (text.empty()) return text;
    // The lead byte of UTF-8 tells how many bytes the first character takes. For "é", which begins
    // with 0xC3, that is 2, so both bytes go to the case mapping together; cutting between them
    // would hand it a broken character.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    // A text that ends inside its first character must not be cut past its end, where
    // substr(length) would throw.
    length = std::min(length, text.size());
    return casemapping::upper(std::string_view(text).substr(0, length)) + text.substr(length);
}

// Negative lengths count as zero, so an end before its start reads as an empty duration and not as
// a minus sign.
std::string lengthText(std::int64_t seconds) {
    return DurationFormat::hoursMinutes(static_cast<double>(std::max<std::int64_t>(seconds, 0))) +
           " h";
}

}  // namespace

// The order here is the order in which differingMoneyFields reports. moneyValue decides by these
// same column names, so a new column with a special format needs a branch there as well.
const std::vector<ConflictWords::MoneyField>& ConflictWords::moneyFields() {
    static const std::vector<MoneyField> fields{
        {"billingType", "Billing type"}, {"rateMinor", "Rate"},
        {"amountMinor", "Amount"},       {"prepaidSeconds", "Prepaid hours"},
        {"capReset", "Cap reset"},       {"currencyCode", "Currency"}};
    return fields;
}

// A blob is accepted as text only when it is valid UTF-8. Missing columns, numbers and other bytes
// all give nullopt, so callers cannot tell an absent value from one of another type.
std::optional<std::string> ConflictWords::textIn(const ConflictValues& values,
                                                 std::string_view column) {
    const auto at = values.find(std::string(column));
    if (at == values.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&at->second)) return *text;
    if (const auto* bytes = std::get_if<Blob>(&at->second)) {
        const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (isValidUtf8(view)) return std::string(view);
    }
    return std::nullopt;
}

std::optional<Instant> ConflictWords::dateIn(const ConflictValues& values,
                                             std::string_view column) {
    const auto at = values.find(std::string(column));
    if (at == values.end()) return std::nullopt;
    const auto* text = std::get_if<std::string>(&at->second);
    if (!text) return std::nullopt;
    if (auto instant = parseStoredInstant(*text)) return instant;
    // SQLite's own datetime() writes whole seconds.
    if (text->size() == 19) return parseStoredInstant(*text + ".000");
    return std::nullopt;
}

std::optional<Uuid> ConflictWords::uuidIn(const ConflictValues& values, std::string_view column) {
    const auto at = values.find(std::string(column));
    if (at == values.end()) return std::nullopt;
    return uuidInValue(at->second);
}

// The kind decides first, then the unit, then the sides' actions. An unknown kind, or a time
// question with another unit, falls back to Shape::change, so a stored row always has some
// wording.
ConflictWords::Shape ConflictWords::shape(const Question& question) {
    const Conflict& conflict = question.detail.conflict;
    const std::string& kind = conflict.kind;
    if (kind == "time") {
        // Tested before the unit, because a question that carries both ends would otherwise be
        // worded as a start or an end alone.
        if (ConflictService::endCarriesStart(conflict)) return Shape::startAndEnd;
        if (conflict.unit == "startedAt") return Shape::start;
        if (conflict.unit == "end") return Shape::end;
        return Shape::change;
    }
    if (kind == "move") return Shape::place;
    if (kind == "money") {
        if (conflict.unit != "currency") return Shape::money;
        // One side with a real project edit is enough for the currency wording; when the sides
        // hold no such edit, the question is worded as a rescale.
        const bool edits = std::any_of(conflict.sides.begin(), conflict.sides.end(),
                                       [](const ConflictSide& side) { return editsProject(side); });
        return edits ? Shape::currency : Shape::rescale;
    }
    if (kind == "deleteVsChange") return Shape::deleteVsChange;
    if (kind == "parentDeleted") return Shape::parentDeleted;
    if (kind == "archived") return Shape::archived;
    if (kind == "overlap") return Shape::overlap;
    return Shape::change;
}

// Speaks only for a closed overlap whose closing action was found in the log; questionView sets
// keptBothAtStart just in that case.
std::optional<std::string> ConflictWords::decided(const Question& question) const {
    const Conflict& conflict = question.detail.conflict;
    if (!conflict.closedBy || conflict.kind != "overlap" || !question.keptBothAtStart) {
        return std::nullopt;
    }
    return "Kept both when started on " +
           ConflictService::machineName(*question.keptBothAtStart, names.machines);
}

std::string ConflictWords::dayText(Instant date) const {
    const Calendar& calendar = reading.calendar;
    // Days are compared by their start in the reading's calendar, not by elapsed hours: at 00:10,
    // a moment 20 minutes earlier is "yesterday".
    const Instant day = calendar.startOfDay(date);
    if (day == calendar.startOfDay(reading.now)) return "today";
    if (day == calendar.startOfDay(calendar.addingDays(reading.now, -1))) return "yesterday";
    // The year is shown only when it differs from the current one. Future days, tomorrow included,
    // take this path too.
    const bool sameYear = calendar.fields(date).year == calendar.fields(reading.now).year;
    return FormatterCache::string(
        date, FormatterCache::DatePattern::format(sameYear ? "d MMM" : "d MMM yyyy"), calendar,
        reading.locale);
}

std::string ConflictWords::timeText(Instant date) const {
    const FormatterCache::DatePattern pattern =
        reading.timePattern ? FormatterCache::DatePattern::format(*reading.timePattern)
                            : FormatterCache::DatePattern::shortTime();
    return FormatterCache::string(date, pattern, reading.calendar, reading.locale);
}

// The values the record would have if this side won: the last known values with the side's laid
// over them. Columns the side does not mention keep their last value, which lets sides that
// changed different columns be compared.
ConflictValues ConflictWords::resultingValues(const Question& question, const ConflictSide& side) {
    ConflictValues values = question.last.value_or(ConflictValues{});
    const ConflictDetail& detail = question.detail;
    // Values worked out for this side replace side.values entirely as the overlay; the two are not
    // merged.
    const auto under = detail.under.find(side.letter);
    const ConflictValues& overlay =
        under != detail.under.end() && under->second ? *under->second : side.values;
    for (const auto& [column, value] : overlay) values[column] = value;
    return values;
}

// The start wins when a side holds both. A side with neither readable date reads "Ends ?".
std::string ConflictWords::startOrEnd(const ConflictSide& side) const {
    if (auto start = dateIn(side.values, "startedAt")) return "Starts " + timeText(*start);
    const std::optional<Instant> end = dateIn(side.values, "endedAt");
    return "Ends " + (end ? timeText(*end) : std::string("?"));
}

std::pair<std::string, std::optional<std::string>> ConflictWords::timeRange(
    const ConflictValues& values) const {
    const std::optional<Instant> start = dateIn(values, "startedAt");
    const std::string startText = start ? timeText(*start) : "?";
    const std::optional<Instant> end = dateIn(values, "endedAt");
    // A missing end and an unreadable one look the same here: both read as running, without a
    // length.
    if (!end) return {startText + "\u2013running", std::nullopt};
    std::optional<std::string> length;
    // The length needs both ends; with an unknown start the range reads "?" to the end time and
    // has no length.
    if (start) length = lengthText(unixSeconds(*end) - unixSeconds(*start));
    return {startText + "\u2013" + timeText(*end), length};
}

// Compares results, not edits: if one side sets a rate of 5000 and the other leaves a last value
// of 5000 alone, the set holds one value and the rate is left out. With fewer than two sides
// nothing can differ.
std::vector<ConflictWords::MoneyField> ConflictWords::differingMoneyFields(
    const Question& question) {
    std::vector<ConflictValues> resulting;
    for (const ConflictSide& side : question.detail.conflict.sides) {
        resulting.push_back(resultingValues(question, side));
    }
    std::vector<MoneyField> differing;
    for (const MoneyField& field : moneyFields()) {
        std::set<DatabaseValue> seen;
        for (const ConflictValues& values : resulting) {
            const auto at = values.find(std::string(field.column));
            // An absent column counts as the default value, so it differs from a side that sets a
            // real one.
            seen.insert(at == values.end() ? DatabaseValue{} : at->second);
        }
        if (seen.size() > 1) differing.push_back(field);
    }
    return differing;
}

std::string ConflictWords::amountText(std::int64_t minor, std::string_view code) const {
    const Currency currency(code);
    const Decimal amount = currency.toMajor(minor);
    // When the formatter gives no text, the plain decimal and the code are joined, so an amount
    // always has a readable form.
    return FormatterCache::string(amount, currency.code(), reading.locale)
        .value_or(amount.text() + " " + currency.code());
}

std::string ConflictWords::moneyValue(std::string_view column, const ConflictValues& values,
                                      const Question& question) const {
    // Stays 0 when the column is absent or holds something other than an integer, so a missing
    // rate reads as a zero amount and not as "none".
    std::int64_t n = 0;
    if (const auto at = values.find(std::string(column)); at != values.end()) {
        if (const auto* integer = std::get_if<std::int64_t>(&at->second)) n = *integer;
    }
    if (column == "rateMinor" || column == "amountMinor") {
        std::string text = amountText(n, currencyCode(question.detail.conflict));
        return column == "rateMinor" ? text + "/h" : text;
    }
    if (column == "prepaidSeconds") return lengthText(n);
    const std::optional<std::string> text = textIn(values, column);
    if (column == "billingType") {
        // Both a missing billing type and a name that is not known end as "?".
        const std::optional<BillingType> type = text ? billingTypeNamed(*text) : std::nullopt;
        return type ? std::string(displayName(*type)) : "?";
    }
    return text ? firstUpperCased(*text) : "none";
}

// A project leads to its company through the gathered names; a company question uses its record
// directly. A missing link, a company without a currency or another table all end in US dollars,
// so amounts always have a code.
std::string ConflictWords::currencyCode(const Conflict& conflict) const {
    std::optional<Uuid> company;
    if (conflict.table == "project") {
        if (const auto at = names.projects.find(conflict.record); at != names.projects.end()) {
            company = at->second.companyId;
        }
    } else if (conflict.table == "company") {
        company = conflict.record;
    }
    if (company) {
        const auto at = names.companies.find(*company);
        if (at != names.companies.end() && at->second.currency) return at->second.currency->code();
    }
    return Currency::usd().code();
}

// A project that has no id or was not gathered is called by the level's own word, so a sentence
// never has a gap.
std::string ConflictWords::projectName(const std::optional<Uuid>& id) const {
    if (id) {
        if (const auto at = names.projects.find(*id); at != names.projects.end()) {
            return at->second.name;
        }
    }
    return levelWord("project");
}

std::string ConflictWords::todoTitle(const std::optional<Uuid>& id) const {
    if (id) {
        if (const auto at = names.todos.find(*id); at != names.todos.end()) return at->second.title;
    }
    return reading.levelNames.noToDoText();
}

std::string ConflictWords::levelWord(std::string_view table) const {
    using Level = LevelNames::Level;
    if (table == "company") return reading.levelNames.singular(Level::company);
    if (table == "project") return reading.levelNames.singular(Level::project);
    if (table == "plan_item") return reading.levelNames.singular(Level::todo);
    if (table == "time_entry") return "Entry";
    return "It";
}

// Counts distinct entries, not actions: three actions on two entries give "2 entries recorded".
// Actions without a target are not counted, and a side with none left reads "changed".
std::string ConflictWords::entriesRecorded(const ConflictSide& side) {
    std::set<Uuid> entries;
    for (const ConflictAction& action : side.actions) {
        if (action.table == "time_entry" && action.target) entries.insert(*action.target);
    }
    if (entries.empty()) return "changed";
    if (entries.size() == 1) return "1 entry recorded";
    return std::to_string(entries.size()) + " entries recorded";
}

// False only for a side that edits the project and has no action on a company. A side holding
// nothing but rescales, or no actions at all, counts as changing the currency.
bool ConflictWords::changesCurrency(const ConflictSide& side) {
    const bool company =
        std::any_of(side.actions.begin(), side.actions.end(),
                    [](const ConflictAction& action) { return action.table == "company"; });
    return company || !editsProject(side);
}

// Rescale actions also touch the project table but are not counted as edits, so a side made only
// of them gives false. Both shape and changesCurrency rest on this distinction.
bool ConflictWords::editsProject(const ConflictSide& side) {
    return std::any_of(side.actions.begin(), side.actions.end(), [](const ConflictAction& action) {
        return action.table == "project" && action.kind != "project.rescale";
    });
}

}  // namespace quib
