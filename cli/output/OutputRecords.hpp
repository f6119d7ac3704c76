#pragma once
// The JSON records that commands share: entries, to-dos, companies, projects, the
// progress of a cap or a prepaid bank, money, overlaps. A member that holds no value is
// left out, never written as null; only JSONNull and JSONNullable write a null. Ids are
// upper-case UUID texts, lengths are whole seconds plus their "HH:MM:SS" text, money is
// {amount, amountMinor, currency}, and dates are written in the zone the output is
// encoded for.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/ProjectProgress.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib {
class JsonStream;
}

namespace quib::cli {

class JSONDates;

// The records whose `unchanged` member says that a write changed nothing.
template <class T>
concept UnchangedMarkable = requires(T record) {
    { record.unchanged } -> std::same_as<std::optional<bool>&>;
};

// An output with nothing to show: the JSON value null.
struct JSONNull {
    Json toJson() const { return nullptr; }
};

// A member that is always written: its value, or null when it has none.
template <class T>
struct JSONNullable {
    std::optional<T> value;

    Json toJson(std::string_view zoneId = "UTC") const {
        if (!value) return nullptr;
        if constexpr (requires { value->toJson(zoneId); }) {
            return value->toJson(zoneId);
        } else if constexpr (requires { value->toJson(); }) {
            return value->toJson();
        } else {
            return Json(*value);
        }
    }
};

// Records written one after another as a JSON array, their dates in the zone.
template <class Record>
Json recordList(const std::vector<Record>& records, std::string_view zoneId) {
    Json list = Json::array();
    for (const Record& record : records) list.push_back(record.toJson(zoneId));
    return list;
}

struct MoneyDTO {
    std::string amount;  // plain decimal text in the currency's units
    std::int64_t amountMinor = 0;
    std::string currency;

    // The code is shown as given; its minor-unit digits are those of the code upper-cased.
    static MoneyDTO make(std::int64_t minorUnits, std::string code);
    Json toJson() const;
    friend bool operator==(const MoneyDTO&, const MoneyDTO&) = default;
};

// One stretch that an entry shares with another entry.
struct OverlapDTO {
    Uuid entryId;
    Instant start;
    Instant end;
    std::int64_t seconds = 0;

    Json toJson(std::string_view zoneId) const;
};

// What a removal deleted.
struct RemovedDTO {
    std::int64_t projects = 0;
    std::int64_t todos = 0;
    std::int64_t entries = 0;
    std::int64_t trackedSeconds = 0;
    std::string trackedDuration;

    // Counts and the tracked seconds, with their clock text.
    static RemovedDTO make(std::int64_t projects, std::int64_t todos, std::int64_t entries,
                           double trackedSeconds);
    Json toJson() const;
};

struct EntryDTO {
    Uuid id;
    std::string company;
    Uuid companyId;
    std::string project;
    Uuid projectId;
    std::optional<std::string> billingType;
    std::optional<std::string> todo;
    std::optional<Uuid> todoId;
    std::optional<std::string> note;
    Instant startedAt;
    std::optional<Instant> endedAt;
    bool running = false;
    std::int64_t seconds = 0;
    std::string duration;
    std::optional<std::int64_t> billedSeconds;
    std::optional<std::string> billed;
    std::optional<MoneyDTO> earned;
    std::optional<bool> archived;
    std::optional<bool> partial;
    std::optional<std::vector<OverlapDTO>> overlaps;
    std::optional<bool> onAnotherMac;
    std::optional<std::string> machine;
    std::optional<Instant> lastChange;
    std::optional<bool> unchanged;
    std::optional<std::string> agent;
    std::optional<Uuid> copiedFromId;
    std::optional<std::string> startZone;
    std::optional<std::vector<Uuid>> questions;

    // `seconds` and `duration` from a length (the fraction dropped).
    void setLength(double lengthSeconds);
    // `billedSeconds` and `billed` together.
    void setBilledLength(double lengthSeconds);
    // The zone is kept only when it is a real zone name.
    void setStartZone(const std::optional<std::string>& zone);
    Json toJson(std::string_view zoneId) const;
    // The same object as toJson, written straight into the stream, its dates in the zone
    // of `dates`.
    void write(JsonStream& out, JSONDates& dates) const;
};

struct TodoDTO {
    Uuid id;
    std::string title;
    std::string company;
    Uuid companyId;
    std::string project;
    Uuid projectId;
    std::string plannedDay;  // "yyyy-MM-dd"
    bool done = false;
    std::optional<Instant> completedAt;
    bool running = false;
    std::int64_t secondsToday = 0;
    std::string durationToday;
    std::optional<bool> archived;
    std::optional<std::vector<EntryDTO>> stopped;
    std::optional<bool> unchanged;
    std::optional<std::vector<Uuid>> questions;

    void setLengthToday(double lengthSeconds);
    Json toJson(std::string_view zoneId) const;
    // The same text as toJson's, written as it goes.
    void write(JsonStream& out, JSONDates& dates) const;
};

struct CompanyDTO {
    Uuid id;
    std::string name;
    std::string color;
    std::optional<std::string> currency;
    std::string headerValue;  // "money" or "time"
    bool archived = false;
    std::vector<std::string> projects;
    std::vector<Uuid> projectIds;
    std::optional<std::vector<EntryDTO>> stopped;
    std::optional<RemovedDTO> removed;
    std::optional<bool> unchanged;
    std::optional<std::string> agent;
    std::optional<std::vector<Uuid>> questions;

    // The projects in the order given; with billing off the currency stays out.
    static CompanyDTO make(const Company& company, const std::vector<Project>& projects,
                           bool billingOn);
    Json toJson(std::string_view zoneId) const;
};

struct ProgressDTO {
    std::optional<Uuid> companyId;
    std::optional<std::string> company;
    std::optional<Uuid> projectId;
    std::optional<std::string> project;
    std::string kind;  // "cap" or "prepaid"
    std::optional<std::string> capResets;
    std::int64_t usedSeconds = 0;
    std::string usedDuration;
    std::int64_t limitSeconds = 0;
    std::string limitDuration;
    std::int64_t leftSeconds = 0;
    std::string leftDuration;
    std::int64_t overSeconds = 0;
    std::string overDuration;
    std::optional<MoneyDTO> used;
    std::optional<MoneyDTO> cap;
    std::optional<MoneyDTO> overEarned;
    double fraction = 0;
    bool reached = false;
    std::optional<Instant> nextReset;
    std::string text;

    // Without the company and project members, which only a report fills in.
    static ProgressDTO make(const ProjectProgress& progress, const std::string& currencyCode);
    Json toJson(std::string_view zoneId) const;
};

struct ProjectDTO {
    Uuid id;
    std::string name;
    std::string company;
    Uuid companyId;
    std::optional<std::string> color;
    std::optional<std::string> currency;
    std::optional<std::string> billingType;
    std::optional<std::string> rate;
    std::optional<std::string> amount;
    std::optional<std::string> capResets;
    // The bank as hours the way the texts show them (two decimals at most), and exactly.
    std::optional<double> prepaidHours;
    std::optional<std::int64_t> prepaidSeconds;
    std::optional<ProgressDTO> progress;
    std::int64_t trackedSeconds = 0;
    std::string trackedDuration;
    std::int64_t trackedMonthSeconds = 0;
    std::string trackedMonthDuration;
    bool archived = false;
    std::optional<std::vector<EntryDTO>> stopped;
    std::optional<RemovedDTO> removed;
    std::optional<bool> unchanged;
    std::optional<std::vector<Uuid>> questions;

    // The members the project, its company, its progress and its tracked time give;
    // with billing off no money or billing member is written.
    static ProjectDTO make(const Project& project, const Company& company, bool billingOn,
                           const std::optional<ProjectProgress>& progress, double trackedSeconds,
                           double trackedMonthSeconds);
    Json toJson(std::string_view zoneId) const;
};

// "2h of 2h used · 30m over", "250.00 of 1000.00 EUR this month", ...
std::string progressText(const ProjectProgress& progress, const std::string& currencyCode);
// "hourly 85.00 EUR/h", "capped hourly 80.00 EUR/h, cap 4000.00 EUR/month", ...
std::string billingLine(const Project& project, const Company& company);

}  // namespace quib::cli
