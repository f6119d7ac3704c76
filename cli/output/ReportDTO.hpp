#pragma once
// The record of `report --json`, which the text report reads too. Billing members are
// left out, at every level, while billing is off; nothing is ever written as null.
// Seconds are whole (the fraction dropped) beside their "HH:MM:SS" text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output/OutputRecords.hpp"
#include "cli/output/TextPieces.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/JsonStream.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// Whole seconds and their clock text, the pair every length of the report is written as.
struct SecondsText {
    std::int64_t seconds = 0;
    std::string text;

    static SecondsText of(double seconds);
    friend bool operator==(const SecondsText&, const SecondsText&) = default;
};

struct ReportDTO {
    struct ProjectRow {
        Uuid id;
        std::string name;
        std::optional<std::string> billingType;
        SecondsText length;
        double share = 0;
        std::optional<SecondsText> billed;
        std::optional<MoneyDTO> earned;
        std::optional<MoneyDTO> flat;
        Json toJson() const;
    };

    struct CompanyRow {
        Uuid id;
        std::string name;
        std::optional<std::string> currency;
        SecondsText length;
        double share = 0;
        std::optional<SecondsText> billed;
        std::optional<MoneyDTO> earned;
        std::vector<ProjectRow> projects;
        Json toJson() const;
    };

    struct DayRow {
        std::string day;
        Instant start{};
        std::int64_t entryCount = 0;
        SecondsText length;
        std::optional<SecondsText> billed;
        Json toJson(std::string_view zoneId) const;
    };

    struct ColumnProject {
        Uuid projectId;
        std::string project;
        Uuid companyId;
        std::string company;
        SecondsText length;
        Json toJson() const;
    };

    struct Column {
        Instant start{};
        Instant end{};
        std::string day;
        std::string state;  // "past", "today" or "future"
        SecondsText length;
        std::int64_t entryCount = 0;
        std::vector<ColumnProject> projects;
        SecondsText agentUncopied;
        Json toJson(std::string_view zoneId) const;
    };

    struct Breakdown {
        std::string unit;  // "hour", "day", "week" or "month"
        std::string title;
        std::string summary;
        std::vector<Column> columns;
        Json toJson(std::string_view zoneId) const;
    };

    struct AgentProject {
        Uuid id;
        std::string name;
        std::optional<std::string> repository;
        SecondsText length;
        Json toJson() const;
    };

    struct Agent {
        std::string agent;
        std::string name;
        Uuid companyId;
        SecondsText length;
        std::vector<AgentProject> projects;
        Json toJson() const;
    };

    struct AgentTime {
        bool counted = true;
        SecondsText length;
        SecondsText uncopied;
        std::vector<Agent> agents;
        Json toJson() const;
    };

    struct OpenQuestion {
        Uuid id;
        std::string kind;
        std::string table;
        Uuid record;
        Json toJson() const;
    };

    std::string period;
    std::string timeZone;
    std::optional<std::string> unit;
    std::string from;
    std::string to;
    Instant start{};
    Instant end{};
    Instant now{};
    std::int64_t runningCount = 0;
    std::optional<std::int64_t> billingIncrementMinutes;
    std::optional<std::string> roundingNote;
    SecondsText total;
    std::optional<SecondsText> totalBilled;
    std::vector<CompanyRow> companies;
    std::optional<std::vector<MoneyDTO>> totals;
    std::vector<DayRow> days;
    Breakdown breakdown;
    std::optional<std::vector<ProgressDTO>> progress;
    std::vector<EntryDTO> entries;
    std::optional<AgentTime> agentTime;
    std::optional<std::vector<OpenQuestion>> openQuestions;

    Json toJson(std::string_view zoneId) const;

    // Writes the records of the "entries" list where it stands, one by one, calling
    // `written` after each.
    using EntriesWriter =
        std::function<void(JsonStream&, JSONDates&, const std::function<void()>& written)>;
    // The same text as encodeJSON of toJson's tree, with the entries written by `writeEntries`
    // as they come instead of `this->entries` (left empty), so a year's records are never
    // all held as a tree.
    // `entryCount`: how many entries `writeEntries` writes, to make room for the text once.
    // `pieces`: when not empty, the text is offered to it after each entry, so a year's text
    // is never held whole either; the rest is returned.
    std::string jsonText(std::string_view zoneId, std::size_t entryCount,
                         const EntriesWriter& writeEntries, const TextPieces& pieces = {}) const;
};

// A part's seconds as a share of the whole, to four decimals, halves away from zero;
// 0 when the whole is not above 0.
double reportShare(double part, double whole);

}  // namespace quib::cli
