#include "cli/commands/entry/EntryListTable.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "cli/input/DateInput.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "model/Agent.hpp"
#include "model/Currency.hpp"
#include "model/DayKey.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlainDecimal.hpp"
#include "model/ZoneText.hpp"
#include "reports/Report.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

std::int64_t listWholeSeconds(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

// Under a minute, measured between whole seconds; a running entry never is.
bool underAMinute(const EntryDTO& record) {
    return record.endedAt &&
           listWholeSeconds(*record.endedAt) - listWholeSeconds(record.startedAt) < 60;
}

std::string placeCell(const EntryDTO& record) {
    std::string place = record.company + " \u00B7 " + record.project;
    if (record.archived.value_or(false)) place += " (archived)";
    if (record.todo) place += " \u00B7 " + *record.todo;
    if (record.questions && !record.questions->empty()) place += " (decide)";
    return place;
}

std::string fromCell(const EntryDTO& record) {
    if (!record.copiedFromId) return {};
    if (!record.agent) return "agent";
    if (const auto agent = Agent::named(*record.agent)) return agent->name;
    return *record.agent;
}

}  // namespace

Table EntryListTable::make(const std::vector<EntryDTO>& records,
                           const CLIContext& context) const {
    const Calendar& calendar = context.calendar;
    const bool billed = context.billingEnabled && billingIncrementMinutes > 0;
    const bool earned = context.billingEnabled;
    const bool from = std::any_of(records.begin(), records.end(),
                                  [](const EntryDTO& r) { return r.copiedFromId.has_value(); });
    const bool status = std::any_of(records.begin(), records.end(),
                                    [](const EntryDTO& r) { return r.partial.value_or(false); });
    const bool seconds = std::any_of(records.begin(), records.end(), underAMinute);

    Table table;
    const auto column = [&](std::string title) {
        table.header.push_back(std::move(title));
        return table.header.size() - 1;
    };
    std::optional<std::size_t> idColumn;
    if (ids) idColumn = column("Id");
    const std::size_t startColumn = column("Start");
    const std::size_t endColumn = column("End");
    const std::size_t durationColumn = column("Duration");
    std::optional<std::size_t> billedColumn;
    if (billed) billedColumn = column("Billed");
    const std::size_t placeColumn =
        column(context.names.words(Level::company).singular + " / " +
               context.names.words(Level::project).singular + " / " +
               context.names.words(Level::todo).singular);
    std::optional<std::size_t> earnedColumn;
    if (earned) earnedColumn = column("Earned");
    const std::size_t noteColumn = column("Note");
    std::optional<std::size_t> fromColumn;
    if (from) fromColumn = column("From");
    std::optional<std::size_t> statusColumn;
    if (status) statusColumn = column("Status");

    table.right.insert(durationColumn);
    if (billedColumn) table.right.insert(*billedColumn);
    if (earnedColumn) table.right.insert(*earnedColumn);
    table.text = {placeColumn, noteColumn};

    std::int64_t totalSeconds = 0;
    std::int64_t totalBilled = 0;
    std::size_t partial = 0;
    std::vector<std::pair<std::string, std::int64_t>> money;  // first-seen order
    for (const EntryDTO& record : records) {
        std::vector<std::string> row(table.header.size());
        if (idColumn) row[*idColumn] = record.id.text();
        std::string start = dateTimeText(record.startedAt, calendar, seconds);
        if (ZoneText::differs(record.startZone, calendar.zoneId(), record.startedAt)) {
            start += " (" + ZoneText::city(*record.startZone) + ")";
        }
        row[startColumn] = std::move(start);
        if (!record.endedAt) {
            row[endColumn] = "running";
        } else if (DayKey(record.startedAt, calendar) == DayKey(*record.endedAt, calendar)) {
            row[endColumn] = clockText(*record.endedAt, calendar, seconds);
        } else {
            row[endColumn] = dateTimeText(*record.endedAt, calendar, seconds);
        }
        row[durationColumn] = record.duration;
        if (billedColumn) row[*billedColumn] = record.billed.value_or("");
        row[placeColumn] = placeCell(record);
        if (earnedColumn && record.earned) {
            row[*earnedColumn] = record.earned->amount + " " + record.earned->currency;
        }
        row[noteColumn] = record.note.value_or("");
        if (fromColumn) row[*fromColumn] = fromCell(record);
        if (statusColumn && record.partial.value_or(false)) row[*statusColumn] = "partial";
        table.rows.push_back(std::move(row));

        totalSeconds += record.seconds;
        totalBilled += record.billedSeconds.value_or(0);
        if (record.partial.value_or(false)) ++partial;
        if (record.earned) {
            auto found = std::find_if(money.begin(), money.end(), [&](const auto& m) {
                return m.first == record.earned->currency;
            });
            if (found == money.end()) {
                money.emplace_back(record.earned->currency, record.earned->amountMinor);
            } else {
                found->second = Report::addClamped(found->second, record.earned->amountMinor);
            }
        }
    }

    std::vector<std::string> total(table.header.size());
    total[0] = std::to_string(records.size()) + (records.size() == 1 ? " entry" : " entries");
    if (partial > 0) total[placeColumn] = std::to_string(partial) + " partial";
    total[durationColumn] = DurationFormat::clock(double(totalSeconds));
    if (billedColumn) total[*billedColumn] = DurationFormat::clock(double(totalBilled));
    if (earnedColumn) {
        std::string amounts;
        for (const auto& [code, minor] : money) {
            const Currency currency(code);
            if (!amounts.empty()) amounts += " \u00B7 ";
            amounts += plainDecimal(minor, currency) + " " + currency.code();
        }
        total[*earnedColumn] = std::move(amounts);
    }
    table.total = std::move(total);
    return table;
}

}  // namespace quib::cli
