// Finding one question by a typed id, showing it, and the questions that touch a report.
#include <algorithm>
#include <map>

#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "model/CaseMapping.hpp"
#include "services/ConflictService.hpp"

namespace quib {

namespace {

std::string quotedTyped(const std::string& text) {
    return "\"" + text + "\"";
}

// An empty text passes, since all_of holds over nothing, so find tests for emptiness itself.
// Capital A to F fail, so the text has to go through compactId before it gets here.
bool allHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A missing name and a value that isn't text both give nothing, so callers can't tell a field that
// was never set from one of another type.
std::optional<Instant> valueInstant(const ConflictValues& values, const std::string& name) {
    auto at = values.find(name);
    if (at == values.end()) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&at->second)) return parseStoredInstant(*text);
    return std::nullopt;
}

std::optional<Uuid> valueId(const ConflictValues& values, const std::string& name) {
    auto at = values.find(name);
    if (at == values.end()) return std::nullopt;
    return uuidInValue(at->second);
}

// Text may also be held as bytes; those are copied as they stand, with no check of their encoding.
// A number or a null gives nothing.
std::optional<std::string> valueText(const ConflictValues& values, const std::string& name) {
    auto at = values.find(name);
    if (at == values.end()) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&at->second)) return *text;
    if (auto* bytes = std::get_if<Blob>(&at->second))
        return std::string(bytes->begin(), bytes->end());
    return std::nullopt;
}

}  // namespace

ConflictService::ConflictError::ConflictError(Case kind, std::string typed, std::string sentence)
    : std::runtime_error(std::move(sentence)), case_(kind), typed_(std::move(typed)) {}

ConflictService::ConflictError ConflictService::ConflictError::notFound(std::string typed) {
    // The sentence is built before typed is moved into the error. Building it afterwards would
    // quote a moved-from string. The other factories keep the same order.
    std::string sentence = "No question matches " + quotedTyped(typed);
    return ConflictError(Case::notFound, std::move(typed), std::move(sentence));
}

ConflictService::ConflictError ConflictService::ConflictError::tooShort(std::string typed) {
    std::string sentence = quotedTyped(typed) +
                           " is too short for a question's id; give at least " +
                           std::to_string(minimumIdPrefix) + " hex digits of one";
    return ConflictError(Case::tooShort, std::move(typed), std::move(sentence));
}

ConflictService::ConflictError ConflictService::ConflictError::ambiguous(
    std::string typed, std::vector<std::string> candidates) {
    std::string sentence =
        quotedTyped(typed) + " matches more than one question; give more of its id";
    ConflictError error(Case::ambiguous, std::move(typed), std::move(sentence));
    error.candidates_ = std::move(candidates);
    return error;
}

ConflictService::ConflictError ConflictService::ConflictError::notASide(
    std::string side, const Uuid& question, std::vector<std::string> words) {
    std::string joined;
    // The separator goes in front of each word but the first, so "a" and "b" give "a, b". An empty
    // list leaves nothing after "it has: ".
    for (const std::string& word : words) joined += (joined.empty() ? "" : ", ") + word;
    std::string sentence = quotedTyped(side) + " is not a side of " + question.text().substr(0, 8) +
                           "; it has: " + joined;
    ConflictError error(Case::notASide, std::move(side), std::move(sentence));
    error.question_ = question;
    error.words_ = std::move(words);
    return error;
}

// Gives exactly one question or throws a ConflictError; there is no empty result to check for.
// Stored questions are matched first, then the answered ones rebuilt from the log, and errors
// quote the text as it was typed, not the compacted prefix.
Conflict ConflictService::find(Database& db, std::string_view typed, const MachineNameMap& names) {
    const std::string asTyped(typed);
    const std::string prefix = compactId(casemapping::trimWhitespaceAndNewlines(typed));
    // This test comes before the length test, so blank text or text with other characters counts
    // as matching nothing however short it is. Only real hex digits are told to be longer.
    if (prefix.empty() || !allHexDigits(prefix)) throw ConflictError::notFound(asTyped);
    if (prefix.size() < minimumIdPrefix) throw ConflictError::tooShort(asTyped);

    // Only the questions the prefix names are read whole, in stored order.
    std::vector<Conflict> matches;
    if (db.tableExists("log_confusion")) {
        for (const Row& row :
             db.query("SELECT * FROM log_confusion ORDER BY tbl, record, unit, id")) {
            // Both sides are compacted the same way, so the typed form and the stored form of an
            // id compare digit by digit from the start.
            if (compactId(row.uuid("id").text()).starts_with(prefix)) {
                matches.push_back(readQuestion(db, row, names));
            }
        }
    }
    // Stored questions win; only without one are the answered ones searched.
    if (matches.empty()) matches = answeredQuestions(db, prefix);
    if (matches.empty()) throw ConflictError::notFound(asTyped);
    if (matches.size() == 1) return std::move(matches.front());
    // Each candidate line holds the full id, the kind and the record's title, so a person can pick
    // the right one and copy more of its id.
    std::vector<std::string> lines;
    for (const Conflict& match : matches) {
        lines.push_back(match.id.text() + "  " + match.kind + "  " +
                        title(db, match.table, match.record));
    }
    throw ConflictError::ambiguous(asTyped, std::move(lines));
}

// The machine names and the question are read inside one db_->read call. An error thrown by find
// passes out through it to the caller.
Conflict ConflictService::resolve(std::string_view typed) const {
    return db_->read([&] {
        Database& db = db_->writer();
        return find(db, typed, MachineService::names(db, std::nullopt));
    });
}

// Asks detail for the values under each side as well, which the listing leaves out. The clock
// cache lives for this one call only.
ConflictDetail ConflictService::show(std::string_view typed, Instant now) const {
    return db_->read([&] {
        Database& db = db_->writer();
        const MachineNameMap names = MachineService::names(db, std::nullopt);
        const Conflict question = find(db, typed, names);
        ClockCache cache;
        return detail(db, question, true, now, names, cache);
    });
}

// Walks the open questions and collects for each the entries and companies it touches. Only
// questions on time entries can be left out, by their dates or their project's billing; those on
// other tables are returned whatever the range.
std::vector<ReportQuestion> ConflictService::reportQuestions(Database& db,
                                                             const InstantRange& range) {
    const MachineNameMap names = MachineService::names(db, std::nullopt);
    std::vector<ReportQuestion> out;
    // Every version of every question names a project, most of them the same few.
    std::map<Uuid, std::optional<ConflictValues>> projects;
    // Adds the project's company to the question as a side effect and hands back the project's
    // values, which the time entry branch needs for the billing type. Without a project it does
    // neither.
    auto addCompanyOf = [&](ReportQuestion& question, const std::optional<Uuid>& project) {
        if (!project) return std::optional<ConflictValues>();
        auto known = projects.find(*project);
        if (known == projects.end()) {
            // A project that has no values is remembered as an empty result too, so it is looked
            // up once and not again for each version naming it.
            known = projects.emplace(*project, recordValues(db, "project", *project)).first;
        }
        const std::optional<ConflictValues>& values = known->second;
        if (values) {
            if (std::optional<Uuid> company = valueId(*values, "companyId")) {
                question.companies.insert(*company);
            }
        }
        return values;
    };
    for (const Conflict& conflict : readQuestions(db, names)) {
        if (!conflict.isOpen()) continue;
        ReportQuestion question{conflict.id, conflict.kind, conflict.table, conflict.record, {},
                                {}};
        bool included = true;
        if (conflict.table == "time_entry") {
            question.entries.push_back(conflict.record);
            bool partnerAdded = false;
            // The unit of an overlap carries the other entry's id after the colon, so both entries
            // are looked at. If that part doesn't parse as an id, the question keeps only its own
            // entry.
            const std::string overlap = "overlap:";
            if (conflict.unit.starts_with(overlap)) {
                if (std::optional<Uuid> other = Uuid::parse(conflict.unit.substr(overlap.size()))) {
                    question.entries.push_back(*other);
                    partnerAdded = true;
                }
            }
            // An archived question is reported whatever its dates. Other kinds on a time entry
            // start as left out and must earn their place through one of the versions below.
            included = conflict.kind == "archived";
            // An overlap with a known partner is judged by the two entries as they are now, and an
            // archived one is already in. For the rest, each side could still win, so each side's
            // version counts as well.
            const bool sideVersions = conflict.kind != "archived" && !partnerAdded;
            for (const Uuid& entry : question.entries) {
                std::optional<ConflictValues> values = recordValues(db, "time_entry", entry);
                // An entry with no values adds no version, not even from the sides, because those
                // are only laid over a current record.
                if (!values) continue;
                std::vector<ConflictValues> versions{*values};
                if (sideVersions) {
                    for (const ConflictSide& side : conflict.sides) {
                        // A side may hold just the fields it changed, so it is laid over the
                        // current values. With a start of 9:00 and project P stored, a side that
                        // sets only the start to 10:00 gives 10:00 and still P.
                        ConflictValues laid = *values;
                        for (const auto& [name, value] : side.values) laid[name] = value;
                        versions.push_back(std::move(laid));
                    }
                }
                for (const ConflictValues& version : versions) {
                    const std::optional<Instant> start = valueInstant(version, "startedAt");
                    const std::optional<Instant> end = valueInstant(version, "endedAt");
                    // The range is half open and an entry that only touches it is out. For 9:00 to
                    // 17:00, an entry from 8:00 to 9:00 fails, 8:00 to 9:01 passes and one
                    // starting at 17:00 fails. An entry without an end counts as still running;
                    // one without a start can't pass here.
                    if (start && *start < range.upper && (!end || *end > range.lower)) {
                        included = true;
                    }
                    // Runs for versions outside the range too, so the question names the companies
                    // of all its versions and not just of the one that brought it in.
                    std::optional<ConflictValues> project =
                        addCompanyOf(question, valueId(version, "projectId"));
                    if (project) {
                        const std::optional<std::string> billing =
                            valueText(*project, "billingType");
                        // With these two billing types a question is included even when no version
                        // of it meets the range.
                        if (billing == "cappedHourly" || billing == "prepaidHours") included = true;
                    }
                }
            }
        } else if (conflict.table == "plan_item") {
            // A missing plan item becomes an empty version, which names no project. The sides are
            // taken alone here, not laid over the record: a side that doesn't set projectId adds
            // nothing, and the current version already covers that case.
            std::vector<ConflictValues> versions{
                recordValues(db, "plan_item", conflict.record).value_or(ConflictValues{})};
            for (const ConflictSide& side : conflict.sides) versions.push_back(side.values);
            for (const ConflictValues& version : versions) {
                addCompanyOf(question, valueId(version, "projectId"));
            }
        } else if (conflict.table == "project") {
            if (std::optional<ConflictValues> values =
                    recordValues(db, "project", conflict.record)) {
                if (std::optional<Uuid> company = valueId(*values, "companyId")) {
                    question.companies.insert(*company);
                }
            }
        } else if (conflict.table == "company") {
            question.companies.insert(conflict.record);
        } else if (std::optional<ConflictValues> values =
                       recordValues(db, conflict.table, conflict.record)) {
            addCompanyOf(question, valueId(*values, "projectId"));
        }
        if (included) out.push_back(std::move(question));
    }
    return out;
}

}  // namespace quib
