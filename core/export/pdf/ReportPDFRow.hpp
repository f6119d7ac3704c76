#pragma once
// One entry of the entries table with every text it shows already written.
#include <optional>
#include <string>

#include "export/pdf/ReportPDFClockTexts.hpp"
#include "reports/Report.hpp"
#include "reports/ReportAmounts.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportPDFRow {
    Uuid id;
    std::string todo;  // the to-do title, or an em dash
    bool hasTodo = false;
    std::string colorHex;
    std::string name;                   // company with several companies, else project
    std::optional<std::string> detail;  // second line of the name cell
    std::string time;                   // "09:00 – 10:30", or ending in "now"
    bool isRunning = false;
    std::string duration;
    std::optional<std::string> billed;  // absent when billed time is not rounded
    std::string amount;                 // empty when billing is off
    std::optional<std::string> source;  // where the entry was copied from, to-dos shown

    // What every row of one document shares.
    struct Settings {
        bool oneCompany = false;
        bool billsInIncrements = false;
        bool showsTodos = true;
        std::optional<ReportAmounts> amounts;  // none: billing is off
    };

    // The row of one of the report's entries; `slice` is the report's share of the entry's
    // project, none when it has none, and `source` names where a copied entry came from.
    static ReportPDFRow of(const ReportEntry& entry, const ProjectSlice* slice,
                           const Settings& settings, const std::optional<std::string>& source,
                           ReportPDFClockTexts& clock);

    // A second line makes the row taller.
    bool isTwoLines() const { return detail.has_value() || source.has_value(); }

    friend bool operator==(const ReportPDFRow&, const ReportPDFRow&) = default;
};

}  // namespace quib
