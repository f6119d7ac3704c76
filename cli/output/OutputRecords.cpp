#include "cli/output/OutputRecords.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "cli/output/JSONDates.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/Table.hpp"
#include "model/Currency.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlainDecimal.hpp"
#include "model/RecordedZone.hpp"
#include "support/JsonStream.hpp"

namespace quib::cli {

namespace {

// The open questions a record is part of, by id.
void writeIds(JsonStream& out, std::string_view key, const std::vector<Uuid>& ids) {
    // The key has to come before the array it names. An empty list still writes an empty array.
    out.key(key);
    out.beginArray();
    for (const Uuid& id : ids) out.string(id.text());
    out.endArray();
}

// Takes seconds that are already whole, so the text matches the number stored beside it: 3661
// gives 01:01:01.
std::string clockOf(std::int64_t wholeSeconds) {
    return DurationFormat::clock(static_cast<double>(wholeSeconds));
}

std::string money(std::int64_t minorUnits, const std::string& code) {
    return plainDecimal(minorUnits, Currency(code));
}

// Starts from an explicit array, so that no ids give [] and not null.
Json idList(const std::vector<Uuid>& ids) {
    Json list = Json::array();
    for (const Uuid& id : ids) list.push_back(id.text());
    return list;
}

// Members that hold no value stay out.
template <class T>
void putIfSet(Json& json, const char* key, const std::optional<T>& value) {
    // Tests whether a value is present, not whether it is true or filled: a flag holding false and
    // an empty string are both written.
    if (value) json[key] = *value;
}

void putIdIfSet(Json& json, const char* key, const std::optional<Uuid>& id) {
    if (id) json[key] = id->text();
}

// The date becomes text here, in the caller's zone; the tree holds no instants.
void putDateIfSet(Json& json, const char* key, const std::optional<Instant>& date,
                  std::string_view zoneId) {
    if (date) json[key] = jsonDate(*date, zoneId);
}

void putIdsIfSet(Json& json, const char* key, const std::optional<std::vector<Uuid>>& ids) {
    if (ids) json[key] = idList(*ids);
}

bool earnsByTheHour(BillingType type) {
    return usesHourlyRate(type);
}

}  // namespace

MoneyDTO MoneyDTO::make(std::int64_t minorUnits, std::string code) {
    MoneyDTO dto;
    // Has to come before the move of the code below, which would leave no currency to format the
    // amount with.
    dto.amount = money(minorUnits, code);
    dto.amountMinor = minorUnits;
    dto.currency = std::move(code);
    return dto;
}

// The same sum goes out twice, as decimal text and as a whole number of minor units, so a reader
// can calculate without parsing the text.
Json MoneyDTO::toJson() const {
    return Json{{"amount", amount}, {"amountMinor", amountMinor}, {"currency", currency}};
}

// The seconds are the stored ones, not worked out again from start and end.
Json OverlapDTO::toJson(std::string_view zoneId) const {
    return Json{{"entryId", entryId.text()},
                {"start", jsonDate(start, zoneId)},
                {"end", jsonDate(end, zoneId)},
                {"seconds", seconds}};
}

RemovedDTO RemovedDTO::make(std::int64_t projects, std::int64_t todos, std::int64_t entries,
                            double trackedSeconds) {
    RemovedDTO dto;
    dto.projects = projects;
    dto.todos = todos;
    dto.entries = entries;
    // The clock text is made from this whole number and not from the parameter, so a fraction of a
    // second cannot make the two differ.
    dto.trackedSeconds = flooredInt(trackedSeconds);
    dto.trackedDuration = clockOf(dto.trackedSeconds);
    return dto;
}

Json RemovedDTO::toJson() const {
    return Json{{"projects", projects},
                {"todos", todos},
                {"entries", entries},
                {"trackedSeconds", trackedSeconds},
                {"trackedDuration", trackedDuration}};
}

// Sets the number and its text together; setting one field alone would let them drift apart. A
// length of 59.9 seconds is stored as 59 and shown as 00:00:59.
void EntryDTO::setLength(double lengthSeconds) {
    seconds = flooredInt(lengthSeconds);
    duration = clockOf(seconds);
}

// Both billed members are optional and are filled as a pair here. Until this is called, neither
// appears in the JSON.
void EntryDTO::setBilledLength(double lengthSeconds) {
    billedSeconds = flooredInt(lengthSeconds);
    billed = clockOf(*billedSeconds);
}

// Keeps what RecordedZone::shown makes of the zone, which decides whether the member appears.
void EntryDTO::setStartZone(const std::optional<std::string>& zone) {
    startZone = RecordedZone::shown(zone);
}

// The order of these lines does not show in the result, since the tree sorts its keys. The
// required members come first and the optional ones follow, whereas write has to keep the sorted
// order itself.
Json EntryDTO::toJson(std::string_view zoneId) const {
    Json json{{"id", id.text()},
              {"company", company},
              {"companyId", companyId.text()},
              {"project", project},
              {"projectId", projectId.text()},
              {"startedAt", jsonDate(startedAt, zoneId)},
              {"running", running},
              {"seconds", seconds},
              {"duration", duration}};
    putIfSet(json, "billingType", billingType);
    putIfSet(json, "todo", todo);
    putIdIfSet(json, "todoId", todoId);
    putIfSet(json, "note", note);
    putDateIfSet(json, "endedAt", endedAt, zoneId);
    putIfSet(json, "billedSeconds", billedSeconds);
    putIfSet(json, "billed", billed);
    if (earned) json["earned"] = earned->toJson();
    putIfSet(json, "archived", archived);
    putIfSet(json, "partial", partial);
    if (overlaps) json["overlaps"] = recordList(*overlaps, zoneId);
    putIfSet(json, "onAnotherMac", onAnotherMac);
    putIfSet(json, "machine", machine);
    putDateIfSet(json, "lastChange", lastChange, zoneId);
    putIfSet(json, "unchanged", unchanged);
    putIfSet(json, "agent", agent);
    putIdIfSet(json, "copiedFromId", copiedFromId);
    putIfSet(json, "startZone", startZone);
    putIdsIfSet(json, "questions", questions);
    return json;
}

// Gives the members of toJson without building a tree, which pays off in long lists. The stream
// takes members in the order of the calls, so a new one belongs at its sorted place and not at the
// end.
void EntryDTO::write(JsonStream& out, JSONDates& dates) const {
    // The members in the byte order of their keys, as toJson's tree writes them.
    const auto text = [&](std::string_view key, const std::optional<std::string>& value) {
        if (value) out.member(key, *value);
    };
    const auto optionalId = [&](std::string_view key, const std::optional<Uuid>& value) {
        if (value) out.member(key, value->text());
    };
    // Uses text and not view, because a view lasts only until the next date is made.
    const auto date = [&](std::string_view key, const std::optional<Instant>& value) {
        if (value) out.member(key, dates.text(*value));
    };
    const auto flag = [&](std::string_view key, const std::optional<bool>& value) {
        if (value) out.member(key, *value);
    };
    out.beginObject();
    text("agent", agent);
    flag("archived", archived);
    text("billed", billed);
    if (billedSeconds) out.member("billedSeconds", *billedSeconds);
    text("billingType", billingType);
    out.member("company", company);
    out.member("companyId", companyId.text());
    optionalId("copiedFromId", copiedFromId);
    out.member("duration", duration);
    // Repeats the members of MoneyDTO::toJson by hand, so a change there has to be made here too.
    if (earned) {
        out.key("earned");
        out.beginObject();
        out.member("amount", earned->amount);
        out.member("amountMinor", earned->amountMinor);
        out.member("currency", earned->currency);
        out.endObject();
    }
    date("endedAt", endedAt);
    out.member("id", id.text());
    date("lastChange", lastChange);
    text("machine", machine);
    text("note", note);
    flag("onAnotherMac", onAnotherMac);
    // Set but empty overlaps still write an empty array; unset ones write no member.
    if (overlaps) {
        out.key("overlaps");
        out.beginArray();
        // The order inside is sorted as well: "seconds" comes before "start" because e sorts
        // before t.
        for (const OverlapDTO& overlap : *overlaps) {
            out.beginObject();
            out.member("end", dates.text(overlap.end));
            out.member("entryId", overlap.entryId.text());
            out.member("seconds", overlap.seconds);
            out.member("start", dates.text(overlap.start));
            out.endObject();
        }
        out.endArray();
    }
    flag("partial", partial);
    out.member("project", project);
    out.member("projectId", projectId.text());
    if (questions) writeIds(out, "questions", *questions);
    out.member("running", running);
    out.member("seconds", seconds);
    // Comes before startedAt because capitals sort before small letters in byte order: Z is 0x5A
    // and e is 0x65.
    text("startZone", startZone);
    out.member("startedAt", dates.text(startedAt));
    text("todo", todo);
    optionalId("todoId", todoId);
    flag("unchanged", unchanged);
    out.endObject();
}

void TodoDTO::write(JsonStream& out, JSONDates& dates) const {
    // The members in the byte order of their keys, as toJson's tree writes them.
    out.beginObject();
    if (archived) out.member("archived", *archived);
    out.member("company", company);
    out.member("companyId", companyId.text());
    if (completedAt) out.member("completedAt", dates.text(*completedAt));
    out.member("done", done);
    out.member("durationToday", durationToday);
    out.member("id", id.text());
    // Goes out as stored, with no zone applied, unlike completedAt above.
    out.member("plannedDay", plannedDay);
    out.member("project", project);
    out.member("projectId", projectId.text());
    if (questions) writeIds(out, "questions", *questions);
    out.member("running", running);
    out.member("secondsToday", secondsToday);
    if (stopped) {
        out.key("stopped");
        out.beginArray();
        // The stopped entries share the caller's dates object, so the zone offset and date text it
        // has kept serve them too.
        for (const EntryDTO& entry : *stopped) entry.write(out, dates);
        out.endArray();
    }
    out.member("title", title);
    if (unchanged) out.member("unchanged", *unchanged);
    out.endObject();
}

// Sets both of today's members from one whole number, as EntryDTO::setLength does for an entry.
void TodoDTO::setLengthToday(double lengthSeconds) {
    secondsToday = flooredInt(lengthSeconds);
    durationToday = clockOf(secondsToday);
}

Json TodoDTO::toJson(std::string_view zoneId) const {
    Json json{{"id", id.text()},
              {"title", title},
              {"company", company},
              {"companyId", companyId.text()},
              {"project", project},
              {"projectId", projectId.text()},
              {"plannedDay", plannedDay},
              {"done", done},
              {"running", running},
              {"secondsToday", secondsToday},
              {"durationToday", durationToday}};
    putDateIfSet(json, "completedAt", completedAt, zoneId);
    putIfSet(json, "archived", archived);
    // The zone is handed on, so the stopped entries show their times in the same zone as
    // completedAt.
    if (stopped) json["stopped"] = recordList(*stopped, zoneId);
    putIfSet(json, "unchanged", unchanged);
    putIdsIfSet(json, "questions", questions);
    return json;
}

// Fills what the company and its projects tell. The members stopped, removed, unchanged and
// questions describe a command's effect and are not set here.
CompanyDTO CompanyDTO::make(const Company& company, const std::vector<Project>& projects,
                            bool billingOn) {
    CompanyDTO dto;
    dto.id = company.id;
    dto.name = company.name;
    dto.color = company.colorHex;
    // With billing off the currency stays unset, and so the JSON has no such member.
    if (billingOn) dto.currency = company.currencyCode;
    dto.headerValue = company.header() == CompanyHeaderValue::money ? "money" : "time";
    dto.archived = company.isArchived;
    // Names and ids are added in step, so the same index in both lists means the same project. The
    // order is that of the list passed in.
    for (const Project& project : projects) {
        dto.projects.push_back(project.name);
        dto.projectIds.push_back(project.id);
    }
    dto.agent = company.agent;
    return dto;
}

Json CompanyDTO::toJson(std::string_view zoneId) const {
    Json json{{"id", id.text()},
              {"name", name},
              {"color", color},
              {"headerValue", headerValue},
              {"archived", archived},
              {"projects", Json(projects)},
              {"projectIds", idList(projectIds)}};
    // Sets the array outright, so that a company without projects shows [] however an empty vector
    // is converted.
    if (projects.empty()) json["projects"] = Json::array();
    putIfSet(json, "currency", currency);
    if (stopped) json["stopped"] = recordList(*stopped, zoneId);
    if (removed) json["removed"] = removed->toJson();
    putIfSet(json, "unchanged", unchanged);
    putIfSet(json, "agent", agent);
    putIdsIfSet(json, "questions", questions);
    return json;
}

// Describes a cap in money and a prepaid bank in time, while the four lengths are filled for both.
// The fraction is rounded to four decimals, so 0.123456 goes out as 0.1235. The company and
// project members are not set here.
ProgressDTO ProgressDTO::make(const ProjectProgress& progress, const std::string& currencyCode) {
    ProgressDTO dto;
    const bool isCap = progress.kind.isCap();
    dto.kind = isCap ? "cap" : "prepaid";
    // A prepaid bank has no capResets member, as a reset belongs to caps.
    if (isCap) dto.capResets = std::string(rawName(progress.kind.capReset));
    // Each length is cut to whole seconds by itself, so the parts need not add up: 40.5 used and
    // 59.5 left of 100 give 40 and 59.
    dto.usedSeconds = flooredInt(progress.usedSeconds);
    dto.usedDuration = clockOf(dto.usedSeconds);
    dto.limitSeconds = flooredInt(progress.limitSeconds);
    dto.limitDuration = clockOf(dto.limitSeconds);
    dto.leftSeconds = flooredInt(progress.leftSeconds);
    dto.leftDuration = clockOf(dto.leftSeconds);
    dto.overSeconds = flooredInt(progress.overSeconds);
    dto.overDuration = clockOf(dto.overSeconds);
    // The money members depend on the kind: a cap shows what was used and the limit, a prepaid
    // bank what was earned beyond it. The others stay unset and out of the JSON.
    if (isCap) {
        dto.used = MoneyDTO::make(progress.usedMinor, currencyCode);
        dto.cap = MoneyDTO::make(progress.limitMinor, currencyCode);
    } else {
        dto.overEarned = MoneyDTO::make(progress.overMinor, currencyCode);
    }
    // std::round takes halves away from zero.
    dto.fraction = std::round(progress.fraction() * 10000.0) / 10000.0;
    dto.reached = progress.isReached;
    dto.nextReset = progress.nextReset;
    dto.text = progressText(progress, currencyCode);
    return dto;
}

Json ProgressDTO::toJson(std::string_view zoneId) const {
    Json json{{"kind", kind},
              {"usedSeconds", usedSeconds},
              {"usedDuration", usedDuration},
              {"limitSeconds", limitSeconds},
              {"limitDuration", limitDuration},
              {"leftSeconds", leftSeconds},
              {"leftDuration", leftDuration},
              {"overSeconds", overSeconds},
              {"overDuration", overDuration},
              {"fraction", fraction},
              {"reached", reached},
              {"text", text}};
    // These four name what the progress belongs to. A progress made for a ProjectDTO lacks them,
    // since the project's own record already says it.
    putIdIfSet(json, "companyId", companyId);
    putIfSet(json, "company", company);
    putIdIfSet(json, "projectId", projectId);
    putIfSet(json, "project", project);
    putIfSet(json, "capResets", capResets);
    if (used) json["used"] = used->toJson();
    if (cap) json["cap"] = cap->toJson();
    if (overEarned) json["overEarned"] = overEarned->toJson();
    putDateIfSet(json, "nextReset", nextReset, zoneId);
    return json;
}

// Fills identity and tracked time in any case, and the billing members just when billing is on.
// Stopped, removed, unchanged and questions are not set here.
ProjectDTO ProjectDTO::make(const Project& project, const Company& company, bool billingOn,
                            const std::optional<ProjectProgress>& progress, double trackedSeconds,
                            double trackedMonthSeconds) {
    ProjectDTO dto;
    dto.id = project.id;
    dto.name = project.name;
    dto.company = company.name;
    dto.companyId = company.id;
    dto.color = project.ownColorHex();
    dto.trackedSeconds = flooredInt(trackedSeconds);
    dto.trackedDuration = clockOf(dto.trackedSeconds);
    dto.trackedMonthSeconds = flooredInt(trackedMonthSeconds);
    dto.trackedMonthDuration = clockOf(dto.trackedMonthSeconds);
    // A project counts as archived when its company is, even if its own flag is off.
    dto.archived = project.isArchived || company.isArchived;
    // Everything below concerns money or limits. With billing off those members stay unset, and a
    // progress passed in is ignored.
    if (!billingOn) return dto;

    // The code as Currency gives it formats the amounts and goes to the progress; the currency
    // member below carries the company's own text.
    const std::string code = Currency(company.currencyCode).code();
    const BillingType type = project.billingType;
    dto.currency = company.currencyCode;
    dto.billingType = std::string(rawName(type));
    // This test and the next are independent, so a type that passes both shows a rate and an
    // amount.
    if (earnsByTheHour(type)) dto.rate = money(project.rateMinor, code);
    if (usesAmount(type)) dto.amount = money(project.amountMinor, code);
    if (type == BillingType::cappedHourly) {
        dto.capResets = std::string(rawName(project.capResets()));
    }
    // Dividing seconds by 36 gives hundredths of an hour: 26,399 / 36 is about 733.3, which rounds
    // to 733 and then reads 7.33.
    if (type == BillingType::prepaidHours) {
        // Rounded as the texts round them, so that a bank of 7.333 hours (26,399 seconds)
        // reads 7.33 and not a binary fraction; the seconds say it exactly.
        dto.prepaidHours =
            std::round(static_cast<double>(project.prepaidSeconds) / 36.0) / 100.0;
        dto.prepaidSeconds = project.prepaidSeconds;
    }
    // Progress is worked out by the caller; without one the member is left out.
    if (progress) dto.progress = ProgressDTO::make(*progress, code);
    return dto;
}

Json ProjectDTO::toJson(std::string_view zoneId) const {
    Json json{{"id", id.text()},
              {"name", name},
              {"company", company},
              {"companyId", companyId.text()},
              {"trackedSeconds", trackedSeconds},
              {"trackedDuration", trackedDuration},
              {"trackedMonthSeconds", trackedMonthSeconds},
              {"trackedMonthDuration", trackedMonthDuration},
              {"archived", archived}};
    putIfSet(json, "color", color);
    putIfSet(json, "currency", currency);
    putIfSet(json, "billingType", billingType);
    putIfSet(json, "rate", rate);
    putIfSet(json, "amount", amount);
    putIfSet(json, "capResets", capResets);
    putIfSet(json, "prepaidHours", prepaidHours);
    putIfSet(json, "prepaidSeconds", prepaidSeconds);
    // The progress takes the zone too, because its next reset is a date.
    if (progress) json["progress"] = progress->toJson(zoneId);
    if (stopped) json["stopped"] = recordList(*stopped, zoneId);
    if (removed) json["removed"] = removed->toJson();
    putIfSet(json, "unchanged", unchanged);
    putIdsIfSet(json, "questions", questions);
    return json;
}

// Puts progress into one line: time for a prepaid bank, money for a cap. ProgressDTO::make stores
// the same line as its text member.
std::string progressText(const ProjectProgress& progress, const std::string& currencyCode) {
    if (!progress.kind.isCap()) {
        const std::int64_t limit = flooredInt(progress.limitSeconds);
        // Once the bank is used up, the limit stands in for the used time and the excess follows:
        // 12 hours on a bank of 10 read as 10 of 10 used and 2 over.
        if (progress.isReached) {
            return DurationFormat::hours(limit) + " of " + DurationFormat::hours(limit) +
                   " used \u00B7 " + DurationFormat::shortText(progress.overSeconds) + " over";
        }
        return DurationFormat::shortText(progress.usedSeconds) + " of " +
               DurationFormat::hours(limit) + " used";
    }
    // The code is printed once, after both amounts, and the used amount is not held down to the
    // limit here.
    const std::string amounts = money(progress.usedMinor, currencyCode) + " of " +
                                money(progress.limitMinor, currencyCode) + " " + currencyCode;
    // Asked before the monthly case, so a monthly cap that is reached says so and drops "this
    // month".
    if (progress.isReached) return amounts + " \u00B7 cap reached";
    if (progress.kind.capReset == CapReset::monthly) return amounts + " this month";
    return amounts;
}

// Puts a project's billing terms into one line. It reads the project and the company's currency
// alone, so it tells nothing about time tracked.
std::string billingLine(const Project& project, const Company& company) {
    const std::string code = Currency(company.currencyCode).code();
    // The code directly follows each amount, so a suffix such as "/h" or "/month" attaches to the
    // code.
    const auto amount = [&](std::int64_t minorUnits) {
        return money(minorUnits, code) + " " + code;
    };
    // There is no default case, so that a compiler with switch warnings on can point out a billing
    // type added later.
    switch (project.billingType) {
        case BillingType::hourly:
            return "hourly " + amount(project.rateMinor) + "/h";
        // Here amountMinor is the cap, while for a retainer it is the monthly sum and for a fixed
        // fee the whole price. "/month" follows just when the cap resets monthly.
        case BillingType::cappedHourly:
            return "capped hourly " + amount(project.rateMinor) + "/h, cap " +
                   amount(project.amountMinor) + (project.resetsMonthly() ? "/month" : "");
        case BillingType::monthlyRetainer:
            return "retainer " + amount(project.amountMinor) + "/month";
        case BillingType::fixedFee:
            return "fixed fee " + amount(project.amountMinor);
        // The rate is the one that applies after the prepaid hours are used up.
        case BillingType::prepaidHours:
            return "prepaid " + DurationFormat::hours(project.prepaidSeconds) + ", then " +
                   amount(project.rateMinor) + "/h";
        case BillingType::nonBillable:
            return "non-billable";
    }
    // Reached just for a value outside the named types; without it such a value would run off the
    // end of the function, which is undefined behaviour.
    return "non-billable";
}

}  // namespace quib::cli
