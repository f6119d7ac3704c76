/*
 * Lists crash logs as an aligned table and as JSON. crashListBody asks the service once, then goes
 * over the entries a single time to make each JSON record, its table cells and the running column
 * widths. Rows are padded in a second pass, as a column's width is known only after its last cell.
 * Both forms are filled at each run, and the caller chooses between them.
 */
#include "cli/commands/crash/CrashList.hpp"

#include <chrono>
#include <vector>

#include "cli/commands/crash/CrashRecords.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/DisplayWidth.hpp"
#include "support/TerminalLine.hpp"

namespace quib::cli {

namespace {

// The first `count` characters (scalars) of a text.
std::string firstCharacters(const std::string& text, std::size_t count) {
    // Counts UTF-8 scalars, not bytes: "é" is C3 A9, and A9 & C0 is 80, which marks a continuation
    // byte, so both bytes are taken as one character and none is cut in half.
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

// The last column is empty for a log neither offered nor sent, and its padding would otherwise end
// the line in spaces.
void trimTrailingSpace(std::string& line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
}

}  // namespace

std::array<std::string, 6> crashListCells(const CrashReportService::Entry& entry) {
    const CrashLog& log = entry.log;
    std::array<std::string, 6> cells;
    cells[0] = firstCharacters(oneLineText(log.incident()), 8);
    if (const auto time = log.time()) {
        // 16 characters are the length of a date with hours and minutes, so the seconds are left
        // off.
        cells[1] = CrashLog::utcText(*time).substr(0, 16) + " UTC";
    } else {
        cells[1] = "unknown time";
    }
    cells[2] = oneLineText(log.appName());
    std::string version = oneLineText(log.version().value_or("?"));
    if (const auto build = log.build()) version += " (" + oneLineText(*build) + ")";
    cells[3] = std::move(version);
    cells[4] = oneLineText(log.exception().value_or(""));
    // The case of both marks comes first, since either single test would also match it. With
    // neither mark the cell stays empty.
    if (entry.offered && entry.sent) {
        cells[5] = "offered, sent";
    } else if (entry.offered) {
        cells[5] = "offered";
    } else if (entry.sent) {
        cells[5] = "sent";
    }
    return cells;
}

CrashOutput crashListBody(CrashScene& scene, const ParsedCommand& command) {
    const bool all = command.flag("all");
    // Left empty for --all, which asks the service for logs of any age.
    std::optional<Instant> since;
    if (!all) {
        // Days become seconds: 30 days are 30 * 86,400 = 2,592,000.
        since =
            scene.now - std::chrono::seconds(std::int64_t{CrashReportService::listDays} * 86'400);
    }
    const auto entries = scene.service.list(since);

    Json crashes = Json::array();
    std::vector<std::array<std::string, 6>> rows;
    std::array<std::size_t, 6> widths{};
    for (const auto& entry : entries) {
        crashes.push_back(crashRecord(entry.log, entry.offered, entry.sent));
        auto cells = crashListCells(entry);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(cells[i]));
        }
        rows.push_back(std::move(cells));
    }

    CrashOutput output;
    if (rows.empty()) {
        output.text = all ? "No crash log of Quib's was found."
                          : "No crash log of Quib's in the last " +
                                std::to_string(CrashReportService::listDays) + " days. `" + tool +
                                " crash list --all` shows older ones.";
    } else {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::string line;
            for (std::size_t i = 0; i < rows[r].size(); ++i) {
                if (i > 0) line += "  ";
                line += rows[r][i];
                // Pads by columns on screen, not bytes. The width is the largest of its column,
                // this cell included, so the unsigned subtraction cannot go below zero.
                line.append(widths[i] - displayWidth(rows[r][i]), ' ');
            }
            trimTrailingSpace(line);
            if (r > 0) output.text += '\n';
            output.text += line;
        }
    }
    output.text += '\n';
    Json record = Json::object();
    record["crashes"] = std::move(crashes);
    output.json = std::move(record);
    return output;
}

}  // namespace quib::cli
