/*
 * Lays a report out as terminal text: a heading, the main table and its notes, then the agent,
 * breakdown and progress sections when there are any, and a count of entries. reportText is the
 * entry point. It first builds the tables it will need, has renderTable draw them in one call, and
 * then puts the drawn strings between the text lines. Table cells come from the record that
 * buildReport made, while the notes and the average are worked out from the report itself.
 */
#include "cli/commands/report/ReportText.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/input/DateInput.hpp"
#include "database/RecordAccess.hpp"
#include "model/BillingType.hpp"
#include "model/DayKey.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlainDecimal.hpp"
#include "settings/DefaultsValues.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

std::string moneyText(const MoneyDTO& money) {
    return money.amount + " " + money.currency;
}

// A raw name that is not listed comes back unchanged as a view of the argument, so the caller has
// to copy it while that text is alive.
std::string_view billingWord(std::string_view raw) {
    if (raw == "hourly") return "hourly";
    if (raw == "cappedHourly") return "capped hourly";
    if (raw == "monthlyRetainer") return "monthly retainer";
    if (raw == "fixedFee") return "fixed fee";
    if (raw == "prepaidHours") return "prepaid hours";
    if (raw == "nonBillable") return "non-billable";
    return raw;
}

std::string capitalised(std::string word) {
    if (!word.empty() && word.front() >= 'a' && word.front() <= 'z') {
        word.front() = static_cast<char>(word.front() - 'a' + 'A');
    }
    return word;
}

// The weekday of a day, as en_US_POSIX abbreviates it; a day names its weekday in every
// calendar alike.
std::string weekdayAbbreviation(const std::string& day) {
    static constexpr std::array<std::string_view, 7> names = {"Sun", "Mon", "Tue", "Wed",
                                                              "Thu", "Fri", "Sat"};
    // Text that DayKey cannot parse gets an empty weekday and does not reach std::stoi, which
    // throws on text without digits.
    const std::optional<DayKey> key = DayKey::parse(day);
    if (!key) return "";
    using namespace std::chrono;
    const int y = std::stoi(day.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoi(day.substr(5, 2)));
    const unsigned d = static_cast<unsigned>(std::stoi(day.substr(8, 2)));
    // c_encoding counts from Sunday as 0, matching the order of names: 2026-09-01 is a Tuesday,
    // encoded 2, so the result is "Tue".
    const weekday w{sys_days{year{y} / month{m} / std::chrono::day{d}}};
    return std::string(names[w.c_encoding()]);
}

// Hours are labelled by clock time, days by date and weekday. A longer unit shows its span, and
// since the column's end is exclusive, one second comes off: a week ending at the start of
// 2026-09-07 reads "2026-08-31 to 2026-09-06".
std::string breakdownLabel(const std::string& unit, const ReportDTO::Column& column,
                           const CLIContext& context) {
    if (unit == "hour") return clockText(column.start, context.calendar);
    if (unit == "day") return column.day + " " + weekdayAbbreviation(column.day);
    return column.day + " to " +
           DayKey(column.end - std::chrono::seconds(1), context.calendar).string();
}

// Both branches give four cells in the order of progressTable's header: name, kind, used and
// status. An item with both money amounts is told in money, any other in durations.
std::vector<std::string> progressRow(const ProgressDTO& item, const CLIContext& context) {
    std::vector<std::string> row;
    row.push_back(item.company.value_or("?") + " · " + item.project.value_or("?"));
    row.push_back(item.kind);
    if (item.used && item.cap) {
        row.push_back(item.used->amount + " of " + item.cap->amount + " " + item.cap->currency);
        // The two parts are independent, so the status can be "cap reached, resets 2026-10-01",
        // either half alone, or empty.
        std::string status;
        if (item.reached) status = "cap reached";
        if (item.nextReset) {
            if (!status.empty()) status += ", ";
            status += "resets " + DayKey(*item.nextReset, context.calendar).string();
        }
        row.push_back(std::move(status));
    } else {
        row.push_back(item.usedDuration + " of " + item.limitDuration);
        if (item.reached) {
            std::string status = item.overDuration + " over";
            if (item.overEarned) status += ", " + moneyText(*item.overEarned) + " past the bank";
            row.push_back(std::move(status));
        } else {
            row.push_back(item.leftDuration + " left");
        }
    }
    return row;
}

// Agents and their projects go through alignedColumns as one list, so their times line up; two
// leading spaces mark a project under its agent. The "Not yet copied" line is left out at zero.
std::string agentSection(const ReportDTO::AgentTime& agentTime) {
    std::string text = agentTime.counted ? "Agent time (counted above)"
                                         : "Agent time (not part of the time above)";
    std::vector<std::vector<std::string>> rows;
    for (const ReportDTO::Agent& agent : agentTime.agents) {
        rows.push_back({agent.name, agent.length.text});
        for (const ReportDTO::AgentProject& project : agent.projects) {
            rows.push_back({"  " + project.name, project.length.text});
        }
    }
    if (!rows.empty()) text += "\n" + alignedColumns(rows);
    if (agentTime.uncopied.seconds > 0) text += "\nNot yet copied: " + agentTime.uncopied.text;
    return text;
}

// One entry with one running gives "1 entry (one running)"; three with two running give "3 entries
// (2 running)". With none running there is no bracket.
std::string countLine(std::size_t count, const ReportDTO& dto) {
    std::string line = std::to_string(count) + (count == 1 ? " entry" : " entries");
    if (dto.runningCount >= 1) {
        line += " (" +
                (dto.runningCount == 1 ? std::string("one") : std::to_string(dto.runningCount)) +
                " running)";
    }
    return line;
}

}  // namespace

// reportText sets billedColumn only when billing is on and the increment is at least one minute;
// Earned follows billing alone. Header, rows and total have to test these two flags in the same
// order, or cells would slide under the wrong heading.
Table reportTable(const ReportDTO& dto, bool billedColumn, const CLIContext& context) {
    const bool earnedColumn = context.billingEnabled;
    Table table;
    table.header = {
        context.names.singular(Level::company) + " / " + context.names.singular(Level::project),
        "Time"};
    if (billedColumn) table.header.push_back("Billed");
    if (earnedColumn) table.header.push_back("Earned");
    for (std::size_t column = 1; column < table.header.size(); ++column) table.right.insert(column);
    table.text = {0};

    const auto cells = [&](std::string name, const SecondsText& length,
                           const std::optional<SecondsText>& billed,
                           const std::optional<MoneyDTO>& earned) {
        std::vector<std::string> row{std::move(name), length.text};
        if (billedColumn) row.push_back(billed ? billed->text : "");
        if (earnedColumn) row.push_back(earned ? moneyText(*earned) : "");
        return row;
    };
    for (const ReportDTO::CompanyRow& company : dto.companies) {
        table.rows.push_back(cells(company.name, company.length, company.billed, company.earned));
        for (const ReportDTO::ProjectRow& project : company.projects) {
            std::string name = "  " + project.name;
            if (project.billingType) {
                name += " (" + std::string(billingWord(*project.billingType)) + ")";
            }
            table.rows.push_back(
                cells(std::move(name), project.length, project.billed, project.earned));
        }
    }
    std::vector<std::string> total{"Total", dto.total.text};
    if (billedColumn) total.push_back(dto.totalBilled ? dto.totalBilled->text : "");
    if (earnedColumn) {
        // Currencies are not added together: two of them share one cell, such as "100.00 EUR ·
        // 50.00 USD".
        std::string earned;
        if (dto.totals) {
            for (const MoneyDTO& money : *dto.totals) {
                if (!earned.empty()) earned += " · ";
                earned += moneyText(money);
            }
        }
        total.push_back(std::move(earned));
    }
    table.total = std::move(total);
    return table;
}

Table breakdownTable(const ReportDTO::Breakdown& breakdown, const CLIContext& context) {
    // A first pass over the columns decides whether the uncopied-time and status columns are
    // needed, since the header and each row must agree on them.
    bool allPast = true;
    bool someUncopied = false;
    for (const ReportDTO::Column& column : breakdown.columns) {
        if (column.state != "past") allPast = false;
        if (column.agentUncopied.seconds >= 1) someUncopied = true;
    }
    Table table;
    table.header = {capitalised(breakdown.unit), "Time", "Entries"};
    table.right = {1, 2};
    if (someUncopied) {
        // The set gets the index that the next push_back will fill, 3 here, so this line has to
        // come before it.
        table.right.insert(table.header.size());
        table.header.push_back("Agent time not copied");
    }
    if (!allPast) table.header.push_back("Status");
    for (const ReportDTO::Column& column : breakdown.columns) {
        // A future column gets a blank time, while a past one without time still shows its length.
        // An entry count of zero is blank whatever the state.
        std::vector<std::string> row{
            breakdownLabel(breakdown.unit, column, context),
            column.state == "future" ? "" : column.length.text,
            column.entryCount == 0 ? "" : std::to_string(column.entryCount)};
        if (someUncopied) {
            row.push_back(column.agentUncopied.seconds >= 1 ? column.agentUncopied.text : "");
        }
        if (!allPast) {
            row.push_back(column.state == "today"    ? "today"
                          : column.state == "future" ? "not yet"
                                                     : "");
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

Table progressTable(const std::vector<ProgressDTO>& progress, const CLIContext& context) {
    Table table;
    table.header = {context.names.singular(Level::project), "Kind", "Used", "Status"};
    table.right = {2};
    table.text = {0};
    for (const ProgressDTO& item : progress) table.rows.push_back(progressRow(item, context));
    return table;
}

std::string earnedNote(const Report& report) {
    const std::vector<CurrencyTotal> flat = report.flatCurrencies();
    if (flat.empty()) return "";
    bool retainers = false;
    bool fixedFees = false;
    for (const CompanyTotal& company : report.companies) {
        for (const ProjectTotal& project : company.projects) {
            // Only projects with a flat amount decide the wording, so a retainer that brought
            // nothing is not named. With both flags set, kinds becomes "retainers and fixed fees".
            if (project.flatMinor == 0) continue;
            retainers |= project.project.billingType == BillingType::monthlyRetainer;
            fixedFees |= project.project.billingType == BillingType::fixedFee;
        }
    }
    std::string kinds;
    if (retainers) kinds = "retainers";
    if (fixedFees) kinds += std::string(kinds.empty() ? "" : " and ") + "fixed fees";
    std::string amounts;
    for (const CurrencyTotal& total : flat) {
        if (!amounts.empty()) amounts += " · ";
        amounts += plainDecimal(total.amountMinor, total.currency) + " " + total.currency.code();
    }
    return "Earned includes " + amounts + " from " + kinds + ", not from tracked time.";
}

// Averages over the buckets that have time and rounds to whole minutes: buckets of 3600, 0 and
// 3700 seconds sum to 7300, which over 2 is 3650, or 60.83 minutes, so 61 minutes (3660 seconds)
// are printed. Hourly reports and reports without a tracked bucket get an empty string, and the
// caller adds no line.
std::string averageLine(const Report& report) {
    const ReportBucketUnit unit = report.bucketUnit();
    if (unit == ReportBucketUnit::hour) return "";
    double sum = 0;
    std::size_t count = 0;
    for (const ReportBucket& bucket : report.buckets) {
        if (bucket.seconds > 0) {
            sum += bucket.seconds;
            ++count;
        }
    }
    if (count == 0) return "";
    const double minutes = std::round(sum / static_cast<double>(count) / 60.0);
    const std::int64_t seconds = flooredInt(minutes * 60.0);
    return "Average " + DurationFormat::clock(static_cast<double>(seconds)) + " per tracked " +
           std::string(rawValue(unit));
}

namespace {

// Whether the report's scope holds a prepaid bank or a cap that progress could be shown for: an
// active capped or prepaid project of one of the user's active companies, among the report's
// companies when it names some. Read only when the report shows none, from the index of
// active projects by billing type.
bool scopeHasBankOrCap(const CLIContext& context, const Report& report) {
    return context.db->read([&] {
        Database& db = context.db->writer();
        const std::vector<Project> held =
            fetchRecords<Project>(db, "isArchived = 0 AND billingType IN (?, ?)",
                                  {ColumnValue(std::string(rawName(BillingType::cappedHourly))),
                                   ColumnValue(std::string(rawName(BillingType::prepaidHours)))});
        // Each company is looked up once, however many of its projects match: one already in the
        // set did not qualify, or the function would have returned.
        std::set<Uuid> asked;
        for (const Project& project : held) {
            if (report.companyIds && !report.companyIds->count(project.companyId)) continue;
            if (!asked.insert(project.companyId).second) continue;
            const std::optional<Company> company =
                fetchRecord<Company>(db, columnValue(project.companyId));
            if (company && !company->isArchived && !company->isAgent()) return true;
        }
        return false;
    });
}

}  // namespace

std::string reportText(const BuiltReport& built, const ReportDTO& dto, const CLIContext& context,
                       const ReportTextOptions& options) {
    const Report& report = built.report;
    const bool billingOn = context.billingEnabled;
    const bool increments = billingOn && report.billingIncrementMinutes >= 1;

    // The order of these pushes is a contract: next walks through drawn, one string per table, so
    // the sections below must use them in the same order: main, breakdown, progress. Without
    // companies the main table is not pushed, and drawn[0] is then the breakdown if it was asked
    // for.
    std::vector<Table> tables;
    const bool hasMain = !report.companies.empty();
    if (hasMain) tables.push_back(reportTable(dto, increments, context));
    if (options.breakdown) tables.push_back(breakdownTable(dto.breakdown, context));
    const bool hasProgress = options.progress && dto.progress && !dto.progress->empty();
    if (hasProgress) tables.push_back(progressTable(*dto.progress, context));
    const std::vector<std::string> drawn =
        tables.empty()
            ? std::vector<std::string>{}
            : renderTable(tables, context.terminalColumns, context.boxDrawing, options.table);
    std::size_t next = 0;

    std::vector<std::string> lines;
    std::string heading = built.title;
    // A custom period's title already gives its dates, so they are added for other periods only.
    if (!built.period.isCustom()) heading += ": " + dto.from + " to " + dto.to;
    lines.push_back(std::move(heading));
    if (increments) {
        lines.push_back("Billed time rounded up to " +
                        DefaultsValues::billingIncrementTitle(report.billingIncrementMinutes) +
                        " per entry");
    }
    lines.push_back(hasMain ? drawn[next++] : "No time tracked.");
    // Billing is tested here because earnedNote reads the report, whose amounts are not cleared as
    // the record's are.
    if (billingOn) {
        if (std::string note = earnedNote(report); !note.empty()) lines.push_back(std::move(note));
    }
    if (auto note = report.openQuestionsNote()) lines.push_back(*note);

    // Becomes true with the first optional section, so that a blank line sets off the closing
    // count; without sections the count follows directly.
    bool sections = false;
    if (dto.agentTime) {
        lines.emplace_back();
        lines.push_back(agentSection(*dto.agentTime));
        sections = true;
    }
    if (options.breakdown) {
        lines.emplace_back();
        lines.push_back(dto.breakdown.title);
        lines.push_back(drawn[next++]);
        if (std::string average = averageLine(report); !average.empty()) {
            lines.push_back(std::move(average));
        }
        sections = true;
    }
    // The order of the cases matters: an absent list means billing is off, a filled one is drawn,
    // and only an empty one leads to the database read in scopeHasBankOrCap, which picks between
    // the last two messages.
    if (options.progress) {
        lines.emplace_back();
        if (!dto.progress) {
            lines.push_back("Prepaid and caps are hidden while billing is off.");
        } else if (hasProgress) {
            lines.push_back("Prepaid and caps (as of " +
                            dateTimeText(context.now, context.calendar) + ")");
            lines.push_back(drawn[next++]);
        } else if (scopeHasBankOrCap(context, report)) {
            // Progress is shown for the banks and caps with time in the period only.
            lines.push_back("No time on prepaid or capped projects in this period.");
        } else {
            lines.push_back("No prepaid banks or caps.");
        }
        sections = true;
    }
    if (sections) lines.emplace_back();
    lines.push_back(countLine(report.entries.size(), dto));

    std::string text;
    // Newlines go between the items only, so none is added at the end; an item that is a drawn
    // table can span several lines itself.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace quib::cli
