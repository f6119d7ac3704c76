#pragma once
// The JSON records of the conflict commands: one question with its sides, actions and words,
// and, for `show`, the record under each side, what shows now and the sides' timeline.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/log/LogList.hpp"
#include "cli/output/OutputRecords.hpp"
#include "services/ConflictDetail.hpp"
#include "services/ConflictPage.hpp"
#include "support/Json.hpp"

namespace quib::cli {

using ConflictValuesOutput = std::map<std::string, LogList::Value>;

struct ConflictActionOutput {
    std::string id;
    std::optional<Instant> at;
    std::optional<std::string> kind;

    explicit ConflictActionOutput(const ConflictAction& action);
    Json toJson(std::string_view zoneId) const;
};

// An amount a side of a question on a company's currency leaves: the project, its billing
// type, and the figure as money ({amount, amountMinor, currency}) with the currency it was
// typed in when that is another. A project left billing none of the figures asked about
// has its billing type alone.
struct ConflictAmountOutput {
    std::string project;
    std::string billingType;
    std::optional<std::string> field;
    std::optional<MoneyDTO> money;
    std::optional<std::string> typedIn;

    explicit ConflictAmountOutput(const ConflictAmount& amount);
    Json toJson() const;
};

struct ConflictSideOutput {
    std::string side;
    std::string head;
    std::string machine;
    std::string machineName;
    std::vector<ConflictActionOutput> actions;
    // Every value, id and updatedAt included.
    ConflictValuesOutput values;
    std::optional<std::string> name;
    // Of a question on a company's currency: every amount the side leaves, and their words.
    std::optional<std::vector<ConflictAmountOutput>> amounts;
    std::optional<std::string> amountsText;

    explicit ConflictSideOutput(const ConflictSide& side);
    Json toJson(std::string_view zoneId) const;
};

struct ConflictTimelineOutput {
    Instant at;
    std::string machine;
    std::string text;

    explicit ConflictTimelineOutput(const ConflictTimelineLine& line);
    Json toJson(std::string_view zoneId) const;
};

struct ConflictOutput {
    std::string id;
    std::string kind;
    std::string table;
    std::string record;
    std::string unit;
    std::vector<ConflictSideOutput> sides;
    std::vector<ConflictActionOutput> since;
    std::optional<std::string> provisional;  // written as null when absent
    std::optional<std::string> closedBy;     // written as null when absent
    std::vector<std::string> overruled;
    std::optional<std::string> summary;
    std::optional<std::string> showing;
    std::optional<std::string> now;
    std::optional<std::vector<ConflictTimelineOutput>> timeline;
    std::optional<std::string> decided;
    // Side letter to the record's values under it; none inside for a record that would be
    // gone. Written only when detailed.
    std::optional<std::map<std::string, std::optional<ConflictValuesOutput>>> under;

    // Detailed adds under, now and timeline; a question without a page (null) has none of
    // its words.
    ConflictOutput(const ConflictDetail& detail, bool detailed, const ConflictQuestionPage* page);
    Json toJson(std::string_view zoneId) const;
};

// Every value of a record as JSON values.
ConflictValuesOutput conflictValuesOutput(const ConflictValues& values);
Json conflictValuesJson(const ConflictValuesOutput& values);

}  // namespace quib::cli
