/*
 * Turns a finished report into JSON in two ways that must agree: toJson builds a tree for each
 * record, while jsonText appends the text straight to one string through a JsonStream. The tree
 * side nests through the rows' own toJson methods. The stream side walks the same fields with the
 * write functions and places each key by hand where the tree would sort it. A member added,
 * renamed or made optional on one side needs the same change on the other, at its sorted place.
 * Agent time, open questions and totals are the exception: jsonText builds their small trees and
 * streams those, so their toJson methods serve both ways.
 */
#include "cli/output/ReportDTO.hpp"

#include <array>
#include <cmath>
#include <stdexcept>

#include "cli/output/JSONDates.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/JsonCursor.hpp"
#include "cli/output/Table.hpp"
#include "model/DurationFormat.hpp"

namespace quib::cli {

namespace {

// A length is two members from one SecondsText, so the number and its clock text can't drift
// apart. The key names come from the caller because they follow no single pattern: "seconds" goes
// with "duration", but "billedSeconds" with "billed".
void putLength(Json& json, const char* secondsKey, const char* textKey, const SecondsText& length) {
    json[secondsKey] = length.seconds;
    json[textKey] = length.text;
}

// Without a value neither key is written, so a reader finds both or none. The dereferenced value
// picks the overload above, so this does not call itself.
void putLength(Json& json, const char* secondsKey, const char* textKey,
               const std::optional<SecondsText>& length) {
    if (length) putLength(json, secondsKey, textKey, *length);
}

// An absent amount leaves the key out; an amount of zero is a value and is still written.
void putMoney(Json& json, const char* key, const std::optional<MoneyDTO>& money) {
    if (money) json[key] = money->toJson();
}

// For records whose toJson takes no zone because they hold no dates; those with dates go through
// recordList instead.
template <class Record>
Json plainList(const std::vector<Record>& records) {
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    Json list = Json::array();
    for (const Record& record : records) list.push_back(record.toJson());
    return list;
}

// A tree's value written as writeJson writes it: an object's members in its (sorted) order.
void streamReportTree(JsonStream& out, const Json& value) {
    // Used for the parts of jsonText that still come as trees. It calls itself for each nested
    // object or array, so the depth of the calls is the depth of the tree.
    switch (value.type()) {
        case Json::value_t::object:
            out.beginObject();
            for (auto member = value.begin(); member != value.end(); ++member) {
                out.key(member.key());
                streamReportTree(out, member.value());
            }
            out.endObject();
            return;
        case Json::value_t::array:
            out.beginArray();
            for (const Json& item : value) streamReportTree(out, item);
            out.endArray();
            return;
        case Json::value_t::string:
            out.string(value.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            out.boolean(value.get<bool>());
            return;
        case Json::value_t::number_integer:
            out.integer(value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            // The stream is handed signed integers in both integer cases, so a number the tree
            // stores as unsigned is converted first.
            out.integer(static_cast<std::int64_t>(value.get<std::uint64_t>()));
            return;
        case Json::value_t::number_float:
            out.real(value.get<double>());
            return;
        default:
            // The report record never holds null (or anything else).
            throw std::logic_error("a report record holds a value its JSON never writes");
    }
}

}  // namespace

// The text is made from the whole seconds, not from the length passed in, so both members describe
// the same number: 59.9 becomes 59 and the clock text of 59.
SecondsText SecondsText::of(double seconds) {
    SecondsText result;
    result.seconds = flooredInt(seconds);
    result.text = DurationFormat::clock(static_cast<double>(result.seconds));
    return result;
}

// A fraction rounded to four decimals: 1 of 3 gives 3333.33, rounded to 3333, hence 0.3333. Since
// each share is rounded on its own, the shares of a list need not add up to exactly 1; three such
// thirds give 0.9999.
double reportShare(double part, double whole) {
    // Written as a negated comparison so that a NaN whole gives 0 too, along with zero and
    // negative ones. An empty report therefore shows shares of 0 and never divides by zero.
    if (!(whole > 0)) return 0;
    return std::round(part / whole * 10'000.0) / 10'000.0;
}

Json ReportDTO::ProjectRow::toJson() const {
    // The braces make an object only because every element is a pair that starts with a string;
    // one element of another shape would turn the whole value into an array.
    Json json{{"id", id.text()}, {"name", name}, {"share", share}};
    putLength(json, "seconds", "duration", length);
    if (billingType) json["billingType"] = *billingType;
    putLength(json, "billedSeconds", "billed", billed);
    putMoney(json, "earned", earned);
    putMoney(json, "flat", flat);
    return json;
}

Json ReportDTO::CompanyRow::toJson() const {
    Json json{{"id", id.text()}, {"name", name}, {"share", share}};
    putLength(json, "seconds", "duration", length);
    if (currency) json["currency"] = *currency;
    putLength(json, "billedSeconds", "billed", billed);
    putMoney(json, "earned", earned);
    // The company's projects are always present, as [] when there are none, unlike the optional
    // members above.
    json["projects"] = plainList(projects);
    return json;
}

// The zone only decides how the start instant is written; the day text is stored already and goes
// out unchanged.
Json ReportDTO::DayRow::toJson(std::string_view zoneId) const {
    Json json{{"day", day}, {"start", jsonDate(start, zoneId)}, {"entryCount", entryCount}};
    putLength(json, "seconds", "duration", length);
    putLength(json, "billedSeconds", "billed", billed);
    return json;
}

Json ReportDTO::ColumnProject::toJson() const {
    Json json{{"projectId", projectId.text()},
              {"project", project},
              {"companyId", companyId.text()},
              {"company", company}};
    putLength(json, "seconds", "duration", length);
    return json;
}

// The column's projects carry no dates, so only its own start and end need the zone.
Json ReportDTO::Column::toJson(std::string_view zoneId) const {
    Json json{{"start", jsonDate(start, zoneId)},
              {"end", jsonDate(end, zoneId)},
              {"day", day},
              {"state", state},
              {"entryCount", entryCount},
              {"projects", plainList(projects)}};
    putLength(json, "seconds", "duration", length);
    putLength(json, "agentUncopiedSeconds", "agentUncopied", agentUncopied);
    return json;
}

Json ReportDTO::Breakdown::toJson(std::string_view zoneId) const {
    return Json{{"unit", unit},
                {"title", title},
                {"summary", summary},
                {"columns", recordList(columns, zoneId)}};
}

Json ReportDTO::AgentProject::toJson() const {
    Json json{{"id", id.text()}, {"name", name}};
    if (repository) json["repository"] = *repository;
    putLength(json, "seconds", "duration", length);
    return json;
}

Json ReportDTO::Agent::toJson() const {
    Json json{{"agent", agent},
              {"name", name},
              {"companyId", companyId.text()},
              {"projects", plainList(projects)}};
    putLength(json, "seconds", "duration", length);
    return json;
}

Json ReportDTO::AgentTime::toJson() const {
    Json json{{"counted", counted}, {"agents", plainList(agents)}};
    putLength(json, "seconds", "duration", length);
    putLength(json, "uncopiedSeconds", "uncopied", uncopied);
    return json;
}

Json ReportDTO::OpenQuestion::toJson() const {
    return Json{{"id", id.text()}, {"kind", kind}, {"table", table}, {"record", record.text()}};
}

// The zone passed in governs every date, including those of the nested days, columns, entries and
// progress, whereas the timeZone member is written as stored. The caller has to pass a zone that
// matches it if the two are to agree.
Json ReportDTO::toJson(std::string_view zoneId) const {
    Json json{{"period", period},
              {"timeZone", timeZone},
              {"from", from},
              {"to", to},
              {"start", jsonDate(start, zoneId)},
              {"end", jsonDate(end, zoneId)},
              {"now", jsonDate(now, zoneId)},
              {"runningCount", runningCount},
              {"companies", plainList(companies)},
              {"days", recordList(days, zoneId)},
              {"breakdown", breakdown.toJson(zoneId)},
              {"entries", recordList(entries, zoneId)}};
    // From here on a member may be missing. The optional lists tell two cases apart: no list
    // leaves the key out, while an empty list is written as [].
    if (unit) json["unit"] = *unit;
    if (billingIncrementMinutes) json["billingIncrementMinutes"] = *billingIncrementMinutes;
    if (roundingNote) json["roundingNote"] = *roundingNote;
    putLength(json, "totalSeconds", "totalDuration", total);
    putLength(json, "totalBilledSeconds", "totalBilled", totalBilled);
    if (totals) json["totals"] = plainList(*totals);
    if (progress) json["progress"] = recordList(*progress, zoneId);
    if (agentTime) json["agentTime"] = agentTime->toJson();
    if (openQuestions) json["openQuestions"] = plainList(*openQuestions);
    return json;
}

namespace {

// The report's records written straight into the stream, each member where toJson's tree
// would sort it: a year's days, weekly columns and their projects never become a tree.
void writeLength(JsonStream& out, std::string_view textKey, std::string_view secondsKey,
                 const SecondsText& length) {
    // The text goes before the seconds because its key is the beginning of the other: "billed"
    // sorts before "billedSeconds". This helper fits only such pairs, with no other key of the
    // record between them. "duration" and "seconds" lie apart, so the callers write those two
    // separately.
    out.key(textKey);
    out.plainString(length.text);
    out.member(secondsKey, length.seconds);
}

void writeLength(JsonStream& out, std::string_view textKey, std::string_view secondsKey,
                 const std::optional<SecondsText>& length) {
    if (length) writeLength(out, textKey, secondsKey, *length);
}

// The same three members as MoneyDTO's JSON, already in sorted order, without building a tree for
// each amount.
void writeMoney(JsonStream& out, std::string_view key, const std::optional<MoneyDTO>& money) {
    if (!money) return;
    out.key(key);
    out.beginObject();
    out.member("amount", money->amount);
    out.member("amountMinor", money->amountMinor);
    out.member("currency", money->currency);
    out.endObject();
}

void writeId(JsonStream& out, std::string_view key, const Uuid& id) {
    // The characters need a named local, since the view passed on below points into it and would
    // dangle if it were taken from a temporary.
    const auto text = id.textChars();
    out.key(key);
    out.plainString(std::string_view(text.data(), text.size()));
}

// Follows ProjectRow::toJson in sorted order, which is why the length is split: "duration" comes
// before "earned", "seconds" only after "name". Names go through member, while plainString gets
// nothing but clock texts, ids and dates.
void writeProject(JsonStream& out, const ReportDTO::ProjectRow& row) {
    out.beginObject();
    writeLength(out, "billed", "billedSeconds", row.billed);
    if (row.billingType) out.member("billingType", *row.billingType);
    out.key("duration");
    out.plainString(row.length.text);
    writeMoney(out, "earned", row.earned);
    writeMoney(out, "flat", row.flat);
    writeId(out, "id", row.id);
    out.member("name", row.name);
    out.member("seconds", row.length.seconds);
    out.key("share");
    out.real(row.share);
    out.endObject();
}

// Keeps the members of CompanyRow::toJson in sorted order, with the nested projects between "name"
// and "seconds".
void writeCompany(JsonStream& out, const ReportDTO::CompanyRow& row) {
    out.beginObject();
    writeLength(out, "billed", "billedSeconds", row.billed);
    if (row.currency) out.member("currency", *row.currency);
    out.key("duration");
    out.plainString(row.length.text);
    writeMoney(out, "earned", row.earned);
    writeId(out, "id", row.id);
    out.member("name", row.name);
    out.key("projects");
    out.beginArray();
    for (const ReportDTO::ProjectRow& project : row.projects) writeProject(out, project);
    out.endArray();
    out.member("seconds", row.length.seconds);
    out.key("share");
    out.real(row.share);
    out.endObject();
}

void writeDay(JsonStream& out, JSONDates& dates, const ReportDTO::DayRow& row) {
    out.beginObject();
    writeLength(out, "billed", "billedSeconds", row.billed);
    out.member("day", row.day);
    out.key("duration");
    out.plainString(row.length.text);
    out.member("entryCount", row.entryCount);
    out.member("seconds", row.length.seconds);
    out.key("start");
    // The date's view is written out at once, before another date is asked for, so nothing depends
    // on how long its characters last.
    out.plainString(dates.view(row.start));
    out.endObject();
}

// The columns' projects: thousands in a year of weeks, so each is laid out in place, its
// members' openings made once for the depth they sit at.
class ColumnProjectWriter {
public:
    void write(JsonStream& stream, const ReportDTO::ColumnProject& project) {
        // These constants index both the keys below and the openings made from them, so the two
        // lists must keep the same order, which is also the sorted order of the keys.
        enum : std::size_t { kCompany, kCompanyId, kDuration, kProject, kProjectId, kSeconds };
        static constexpr std::array<std::string_view, 6> keys{"company", "companyId", "duration",
                                                              "project", "projectId", "seconds"};
        // The members sit one level deeper than the record itself. If the stream's depth is 5, the
        // openings are made for level 6 and the closing brace is indented for level 5.
        const std::size_t depth = stream.depth() + 1;
        // The prepared texts hold for one depth and one layout only. An empty list marks the first
        // use; after that they are remade only when either of the two changes, so one writer can
        // serve all columns of a breakdown.
        if (openings_.empty() || depth != depth_ || stream.isPretty() != pretty_) {
            openings_ = jsonOpenings(keys, depth, stream.isPretty());
            close_ = jsonIndent(depth - 1, stream.isPretty()) + "}";
            depth_ = depth;
            pretty_ = stream.isPretty();
        }
        std::string& text = stream.rawValue();
        // Measured after rawValue, so anything that call appends stays in front of the record and
        // the position marks the record's own first character.
        const std::size_t start = text.size();
        JsonCursor out(text, stream.escapes());
        out.put(openings_[kCompany]);
        out.string(project.company);
        out.put(openings_[kCompanyId]);
        out.id(project.companyId);
        out.put(openings_[kDuration]);
        out.plain(project.length.text);
        out.put(openings_[kProject]);
        out.string(project.project);
        out.put(openings_[kProjectId]);
        out.id(project.projectId);
        out.put(openings_[kSeconds]);
        out.integer(project.length.seconds);
        out.put(close_);
        // The cursor has to finish before the string is touched directly again.
        out.done();
        // The first member's comma becomes the record's brace.
        text[start] = '{';
    }

private:
    std::vector<std::string> openings_;
    std::string close_;
    std::size_t depth_ = 0;
    bool pretty_ = false;
};

void writeBreakdown(JsonStream& out, JSONDates& dates, const ReportDTO::Breakdown& breakdown) {
    // One writer for all columns, declared outside the loop so that its prepared openings outlive
    // a single column.
    ColumnProjectWriter projects;
    out.beginObject();
    out.key("columns");
    out.beginArray();
    for (const ReportDTO::Column& column : breakdown.columns) {
        out.beginObject();
        writeLength(out, "agentUncopied", "agentUncopiedSeconds", column.agentUncopied);
        out.member("day", column.day);
        out.key("duration");
        out.plainString(column.length.text);
        out.key("end");
        out.plainString(dates.view(column.end));
        out.member("entryCount", column.entryCount);
        out.key("projects");
        out.beginArray();
        for (const ReportDTO::ColumnProject& project : column.projects) {
            projects.write(out, project);
        }
        out.endArray();
        out.member("seconds", column.length.seconds);
        out.key("start");
        out.plainString(dates.view(column.start));
        out.member("state", column.state);
        out.endObject();
    }
    out.endArray();
    out.member("summary", breakdown.summary);
    out.member("title", breakdown.title);
    out.member("unit", breakdown.unit);
    out.endObject();
}

void writeDate(JsonStream& out, JSONDates& dates, std::string_view key, Instant instant) {
    out.key(key);
    out.plainString(dates.view(instant));
}

// The progress items written straight, as ProgressDTO::toJson's tree would be.
class ProgressWriter {
public:
    void write(JsonStream& out, JSONDates& dates, const ProgressDTO& item) {
        // The order must match keys_ below entry by entry: the constants are positions in that
        // list, and a key inserted in only one of them would label every later value wrongly.
        enum : std::size_t {
            kCap,
            kCapResets,
            kCompany,
            kCompanyId,
            kFraction,
            kKind,
            kLeftDuration,
            kLeftSeconds,
            kLimitDuration,
            kLimitSeconds,
            kNextReset,
            kOverDuration,
            kOverEarned,
            kOverSeconds,
            kProject,
            kProjectId,
            kReached,
            kText,
            kUsed,
            kUsedDuration,
            kUsedSeconds,
        };
        out.beginObject();
        money(out, kCap, item.cap);
        // Optional members are tested one by one and skipped, which leaves the order of the rest
        // intact.
        if (item.capResets) out.member(keys_, kCapResets, *item.capResets);
        if (item.company) out.member(keys_, kCompany, *item.company);
        if (item.companyId) id(out, kCompanyId, *item.companyId);
        out.key(keys_, kFraction);
        out.real(item.fraction);
        out.member(keys_, kKind, item.kind);
        out.member(keys_, kLeftDuration, item.leftDuration);
        out.member(keys_, kLeftSeconds, item.leftSeconds);
        out.member(keys_, kLimitDuration, item.limitDuration);
        out.member(keys_, kLimitSeconds, item.limitSeconds);
        if (item.nextReset) out.plainMember(keys_, kNextReset, dates.view(*item.nextReset));
        out.member(keys_, kOverDuration, item.overDuration);
        money(out, kOverEarned, item.overEarned);
        out.member(keys_, kOverSeconds, item.overSeconds);
        if (item.project) out.member(keys_, kProject, *item.project);
        if (item.projectId) id(out, kProjectId, *item.projectId);
        out.member(keys_, kReached, item.reached);
        out.member(keys_, kText, item.text);
        money(out, kUsed, item.used);
        out.member(keys_, kUsedDuration, item.usedDuration);
        out.member(keys_, kUsedSeconds, item.usedSeconds);
        out.endObject();
    }

private:
    void id(JsonStream& out, std::size_t key, const Uuid& id) {
        const auto text = id.textChars();
        out.plainMember(keys_, key, std::string_view(text.data(), text.size()));
    }
    void money(JsonStream& out, std::size_t key, const std::optional<MoneyDTO>& money) {
        if (!money) return;
        out.key(keys_, key);
        out.beginObject();
        out.member(moneyKeys_, 0, money->amount);
        out.member(moneyKeys_, 1, money->amountMinor);
        out.member(moneyKeys_, 2, money->currency);
        out.endObject();
    }

    // Built once with the writer and shared by all progress items, which is why jsonText creates
    // the writer before its loop.
    JsonKeys keys_{"cap",        "capResets",    "company",     "companyId",     "fraction",
                   "kind",       "leftDuration", "leftSeconds", "limitDuration", "limitSeconds",
                   "nextReset",  "overDuration", "overEarned",  "overSeconds",   "project",
                   "projectId",  "reached",      "text",        "used",          "usedDuration",
                   "usedSeconds"};
    JsonKeys moneyKeys_{"amount", "amountMinor", "currency"};
};

// Each record's tree lives only while that record is written, so the list never exists as one
// large tree. A null inside a record makes streamReportTree throw.
template <class Record>
void writePlainList(JsonStream& out, std::string_view key, const std::vector<Record>& records) {
    out.key(key);
    out.beginArray();
    for (const Record& record : records) streamReportTree(out, record.toJson());
    out.endArray();
}

}  // namespace

// The entries come from writeEntries, not from the entries member that toJson uses, so the caller
// must supply the same ones in the same order for both outputs to match. The entryCount only sizes
// the buffer. When pieces are handed on, the returned text still matters: everything after the
// entries is found only there.
std::string ReportDTO::jsonText(std::string_view zoneId, std::size_t entryCount,
                                const EntriesWriter& writeEntries, const TextPieces& pieces) const {
    std::string text;
    // Room for the report and a year of entries at once: growing by doubling would copy the
    // text and hold both copies at the peak, while room never written costs no memory. Text
    // handed on in pieces needs room for one piece and the entry that ends it.
    text.reserve(pieces ? pieces.size + 64 * 1024 : entryCount * 1024 + 256 * 1024);
    JsonStream out(text, {}, true);
    // One date writer for the whole report, so days, columns, entries and progress all show their
    // dates in the same zone.
    JSONDates dates(zoneId);
    // The members in the byte order of their keys, as toJson's tree writes them.
    out.beginObject();
    // Byte order puts upper case before lower case and a shorter key before a longer one that
    // starts with it. So "to" comes before "totalBilled", and "totalSeconds" before "totals".
    if (agentTime) {
        out.key("agentTime");
        streamReportTree(out, agentTime->toJson());
    }
    if (billingIncrementMinutes) out.member("billingIncrementMinutes", *billingIncrementMinutes);
    out.key("breakdown");
    writeBreakdown(out, dates, breakdown);
    out.key("companies");
    out.beginArray();
    for (const CompanyRow& company : companies) writeCompany(out, company);
    out.endArray();
    out.key("days");
    out.beginArray();
    for (const DayRow& day : days) writeDay(out, dates, day);
    out.endArray();
    writeDate(out, dates, "end", end);
    out.key("entries");
    out.beginArray();
    // The writer runs inside the open array and must leave only complete entries there. The
    // callback offers the text gathered so far, so it belongs between two entries, where no record
    // is half written.
    writeEntries(out, dates, [&] { pieces.offer(text); });
    out.endArray();
    out.member("from", from);
    writeDate(out, dates, "now", now);
    if (openQuestions) writePlainList(out, "openQuestions", *openQuestions);
    out.member("period", period);
    if (progress) {
        out.key("progress");
        out.beginArray();
        ProgressWriter writer;
        for (const ProgressDTO& item : *progress) writer.write(out, dates, item);
        out.endArray();
    }
    if (roundingNote) out.member("roundingNote", *roundingNote);
    out.member("runningCount", runningCount);
    writeDate(out, dates, "start", start);
    out.member("timeZone", timeZone);
    out.member("to", to);
    // Written by hand because the totals' keys share no prefix rule with writeLength's other uses:
    // the total without billing pairs "totalDuration" with "totalSeconds", and both pairs must
    // stay between "to" and "totals".
    if (totalBilled) {
        out.member("totalBilled", totalBilled->text);
        out.member("totalBilledSeconds", totalBilled->seconds);
    }
    out.member("totalDuration", total.text);
    out.member("totalSeconds", total.seconds);
    if (totals) writePlainList(out, "totals", *totals);
    if (unit) out.member("unit", *unit);
    out.endObject();
    return text;
}

}  // namespace quib::cli
