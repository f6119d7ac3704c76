#include "cli/commands/entry/EntryListTable.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "cli/lookup/OutputRecordBuilders.hpp"
#include "model/Agent.hpp"
#include "model/Currency.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlainDecimal.hpp"
#include "model/RecordedZone.hpp"
#include "model/WallClock.hpp"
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

// Two digits, or four for a year, as "%02d" and "%04d" write them.
void appendNumber(std::string& out, int value, int width) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value).ptr;
    const int length = static_cast<int>(end - digits);
    if (value < 0) out += '-';
    for (int pad = length + (value < 0 ? 1 : 0); pad < width; ++pad) out += '0';
    out.append(digits, end);
}

// The texts of clockText and dateTimeText, from fields already read.
void appendClock(std::string& out, const CivilDateTime& f, bool seconds) {
    appendNumber(out, f.hour, 2);
    out += ':';
    appendNumber(out, f.minute, 2);
    if (seconds) {
        out += ':';
        appendNumber(out, f.second, 2);
    }
}

std::string dateTimeCell(const CivilDateTime& f, bool seconds) {
    std::string out;
    appendNumber(out, f.year, 4);
    out += '-';
    appendNumber(out, f.month, 2);
    out += '-';
    appendNumber(out, f.day, 2);
    out += ' ';
    appendClock(out, f, seconds);
    return out;
}

std::string clockCell(const CivilDateTime& f, bool seconds) {
    std::string out;
    appendClock(out, f, seconds);
    return out;
}

// Whether a recorded zone shows another clock than the list's, as ZoneText::differs
// answers, with each zone read once for the whole list.
class ZoneNotes {
public:
    explicit ZoneNotes(WallClock& list) : list_(list) {}

    bool differs(const std::optional<std::string>& recorded, Instant at) {
        if (!recorded) return false;
        auto found = zones_.find(*recorded);
        if (found == zones_.end()) {
            std::optional<WallClock> clock;
            if (RecordedZone::isReal(*recorded)) {
                if (std::optional<Calendar> zone = Calendar::make(*recorded)) clock.emplace(*zone);
            }
            found = zones_.emplace(*recorded, std::move(clock)).first;
        }
        if (!found->second) return false;
        return found->second->offsetSeconds(at) != list_.offsetSeconds(at);
    }

private:
    WallClock& list_;
    std::map<std::string, std::optional<WallClock>, std::less<>> zones_;
};

std::string fromCell(const EntryDTO& record) {
    if (!record.copiedFromId) return {};
    if (!record.agent) return "agent";
    if (const auto agent = Agent::named(*record.agent)) return agent->name;
    return *record.agent;
}

// What the whole list decides for every row: which columns show, and seconds or not.
struct ListShape {
    bool ids = false;
    int billingIncrementMinutes = 0;
    bool from = false;
    bool status = false;
    bool seconds = false;
};

// Calls its argument with each record in list order.
using EachRecord = std::function<void(const std::function<void(const EntryDTO&)>&)>;

Table listTable(const ListShape& shape, const EachRecord& each, std::size_t count,
                const CLIContext& context) {
    const bool ids = shape.ids;
    const bool from = shape.from;
    const bool status = shape.status;
    const bool seconds = shape.seconds;
    WallClock clock(context.calendar);
    ZoneNotes zones(clock);
    const bool billed = context.billingEnabled && shape.billingIncrementMinutes > 0;
    const bool earned = context.billingEnabled;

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
    table.rows.reserve(count);
    each([&](const EntryDTO& record) {
        std::vector<std::string> row(table.header.size());
        if (idColumn) row[*idColumn] = record.id.text();
        std::string start = dateTimeCell(clock.fields(record.startedAt), seconds);
        if (zones.differs(record.startZone, record.startedAt)) {
            start += " (" + ZoneText::city(*record.startZone) + ")";
        }
        row[startColumn] = std::move(start);
        if (!record.endedAt) {
            row[endColumn] = "running";
        } else if (clock.sameDay(record.startedAt, *record.endedAt)) {
            row[endColumn] = clockCell(clock.fields(*record.endedAt), seconds);
        } else {
            row[endColumn] = dateTimeCell(clock.fields(*record.endedAt), seconds);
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
    });

    std::vector<std::string> total(table.header.size());
    total[0] = std::to_string(count) + (count == 1 ? " entry" : " entries");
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

}  // namespace

Table EntryListTable::make(const std::vector<EntryDTO>& records, const CLIContext& context) const {
    ListShape shape{ids, billingIncrementMinutes};
    shape.from = std::any_of(records.begin(), records.end(),
                             [](const EntryDTO& r) { return r.copiedFromId.has_value(); });
    shape.status = std::any_of(records.begin(), records.end(),
                               [](const EntryDTO& r) { return r.partial.value_or(false); });
    shape.seconds = std::any_of(records.begin(), records.end(), underAMinute);
    return listTable(
        shape,
        [&](const auto& visit) {
            for (const EntryDTO& record : records) visit(record);
        },
        records.size(), context);
}

Table EntryListTable::make(const std::vector<ReportEntry>& entries, bool billingOn, Instant now,
                           const CLIContext& context) const {
    // The shape from the entries themselves, as their records would give it.
    ListShape shape{ids, billingIncrementMinutes};
    for (const ReportEntry& entry : entries) {
        shape.from = shape.from || entry.isCopy();
        shape.status = shape.status || entry.isPartial(now);
        shape.seconds = shape.seconds ||
                        (entry.endedAt &&
                         listWholeSeconds(*entry.endedAt) - listWholeSeconds(entry.startedAt) < 60);
    }
    return listTable(
        shape,
        [&](const auto& visit) {
            for (const ReportEntry& entry : entries) visit(entryDTO(entry, billingOn, now));
        },
        entries.size(), context);
}

}  // namespace quib::cli
