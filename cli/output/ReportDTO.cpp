#include "cli/output/ReportDTO.hpp"

#include <cmath>
#include <stdexcept>

#include "cli/output/JSONDates.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/Table.hpp"
#include "model/DurationFormat.hpp"

namespace quib::cli {

namespace {

void putLength(Json& json, const char* secondsKey, const char* textKey, const SecondsText& length) {
    json[secondsKey] = length.seconds;
    json[textKey] = length.text;
}

void putLength(Json& json, const char* secondsKey, const char* textKey,
               const std::optional<SecondsText>& length) {
    if (length) putLength(json, secondsKey, textKey, *length);
}

void putMoney(Json& json, const char* key, const std::optional<MoneyDTO>& money) {
    if (money) json[key] = money->toJson();
}

template <class Record>
Json plainList(const std::vector<Record>& records) {
    Json list = Json::array();
    for (const Record& record : records) list.push_back(record.toJson());
    return list;
}

// A tree's value written as writeJson writes it: an object's members in its (sorted) order.
void streamReportTree(JsonStream& out, const Json& value) {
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

SecondsText SecondsText::of(double seconds) {
    SecondsText result;
    result.seconds = flooredInt(seconds);
    result.text = DurationFormat::clock(static_cast<double>(result.seconds));
    return result;
}

double reportShare(double part, double whole) {
    if (!(whole > 0)) return 0;
    return std::round(part / whole * 10'000.0) / 10'000.0;
}

Json ReportDTO::ProjectRow::toJson() const {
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
    json["projects"] = plainList(projects);
    return json;
}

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

std::string ReportDTO::jsonText(std::string_view zoneId, std::size_t entryCount,
                                const EntriesWriter& writeEntries) const {
    const Json tree = toJson(zoneId);
    std::string text;
    // Room for the tree and a year of entries at once: growing by doubling would copy the
    // text and hold both copies at the peak, while room never written costs no memory.
    text.reserve(entryCount * 1024 + 256 * 1024);
    JsonStream out(text, {}, true);
    JSONDates dates(zoneId);
    out.beginObject();
    for (auto member = tree.begin(); member != tree.end(); ++member) {
        out.key(member.key());
        if (member.key() == "entries") {
            out.beginArray();
            writeEntries(out, dates);
            out.endArray();
        } else {
            streamReportTree(out, member.value());
        }
    }
    out.endObject();
    return text;
}

}  // namespace quib::cli
