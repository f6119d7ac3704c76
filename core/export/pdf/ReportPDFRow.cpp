/*
 * Turns one report entry into the texts of its table row, with the document-wide settings deciding
 * which optional cells are filled.
 */
#include "export/pdf/ReportPDFRow.hpp"

#include "model/DurationFormat.hpp"

namespace quib {

ReportPDFRow ReportPDFRow::of(const ReportEntry& entry, const ProjectSlice* slice,
                              const Settings& settings, const std::optional<std::string>& source,
                              ReportPDFClockTexts& clock) {
    ReportPDFRow row;
    row.id = entry.id;
    row.hasTodo = entry.planItemTitle.has_value();
    row.todo = row.hasTodo ? *entry.planItemTitle : std::string(ReportAmounts::dash);
    // The project's colour in the report wins; the entry's own is the fallback.
    if (slice != nullptr) {
        row.colorHex = slice->colorHex;
    } else {
        row.colorHex = entry.colorHex();
    }
    if (settings.oneCompany) {
        row.name = entry.projectName;
    } else {
        row.name = entry.companyName;
        row.detail = entry.projectName;
    }
    row.isRunning = entry.isRunning();
    // An entry without an end reads "09:00 – now".
    row.time = clock.text(entry.startedAt) + " \u2013 " +
               (entry.endedAt ? clock.text(*entry.endedAt) : std::string("now"));
    row.duration = DurationFormat::precise(entry.seconds);
    if (settings.billsInIncrements) row.billed = ReportAmounts::billedCell(entry);
    if (settings.amounts) row.amount = settings.amounts->cell(entry);
    // With to-dos shown, the source becomes the line under the to-do. Otherwise it joins the name
    // cell's second line, as in "Website · Calendar", or forms that line alone.
    if (source) {
        if (settings.showsTodos) {
            row.source = source;
        } else {
            row.detail = row.detail ? *row.detail + " \u00B7 " + *source : *source;
        }
    }
    return row;
}

}  // namespace quib
