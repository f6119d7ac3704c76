#pragma once
// A computed report as comma-separated text for spreadsheets and invoicing tools: one row
// per entry, or one row per project with totals per currency. Pure functions; none fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Calendar.hpp"
#include "model/Currency.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

struct ReportCSV {
    // Money columns appear only when both `billingEnabled` and the report's own switch are
    // on. `timeZone` names the zone column's value; the calendar's zone id without it.
    static std::string entries(const Report& report, const Calendar& calendar, bool billingEnabled,
                               const LevelNames& levelNames, bool copySource,
                               const std::optional<std::string>& timeZone = std::nullopt);
    // The calendar is taken for symmetry with `entries` and not used.
    static std::string summary(const Report& report, const Calendar& calendar, bool billingEnabled,
                               const LevelNames& levelNames);
    // "12.34", "0.05", "1234": the amount with exactly the currency's minor digits.
    static std::string decimal(std::int64_t minorUnits, const Currency& currency);
    // The bytes of a file: a UTF-8 byte-order mark, then the text.
    static std::vector<std::uint8_t> fileData(std::string_view text);
    // "quib-<kind>-<first day>-to-<last day>.<extension>".
    static std::string fileName(const Report& report, std::string_view kind,
                                std::string_view pathExtension, const Calendar& calendar);

    // One cell as written: quoted (with its quotes doubled) when it holds a comma, a
    // double quote or a line break of any kind anywhere.
    static std::string cell(std::string_view text);
    // Text a user typed, with an apostrophe in front when a spreadsheet would read it as a
    // formula (it starts with "=", "+", "-", "@", a tab or a carriage return).
    static std::string guarded(std::string_view text);
};

}  // namespace quib
