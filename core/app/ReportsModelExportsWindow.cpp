// The export sheet's reads (its areas, its starting context, the report, document, CSV, HTML
// page and preview of a set of options) and the window's PDFs of its report.
#include <algorithm>
#include <exception>

#include "app/ReportsModel.hpp"
#include "database/RecordAccess.hpp"
#include "export/ReportPDFScope.hpp"

namespace quib {

std::vector<ExportArea> ReportsModel::exportAreas() {
    const std::optional<std::vector<Company>> companies = read([](Database& db) {
        return fetchRecords<Company>(db, {}, {}, "\"sortOrder\" ASC, \"name\" ASC");
    });
    std::vector<ExportArea> areas;
    if (!companies) return areas;
    areas.reserve(companies->size());
    for (const Company& company : *companies) areas.push_back(ExportArea::of(company));
    return areas;
}

ExportContext ReportsModel::exportContext(Instant now) {
    std::vector<ExportArea> areas = exportAreas();
    std::optional<Report> ownTime;
    const bool agentFilter =
        companyId_ && std::any_of(areas.begin(), areas.end(), [&](const ExportArea& area) {
            return area.id == *companyId_ && area.isAgent;
        });
    if (agentFilter) {
        ReportsSnapshotRequest request;
        request.range = period_.range(calendar_, now);
        request.calendar = calendar_;
        request.billingIncrementMinutes = billingIncrementMinutes_;
        request.billingEnabled = billingEnabled_;
        request.countsAgentTime = false;
        request.goneFilterReadsAsAll = false;
        try {
            ownTime = db_->read([&] { return makeSnapshot(db_->writer(), request, now); });
        } catch (const std::exception&) {
            // Without it the window's own report decides the area with most time.
        }
    }
    ExportContext context =
        ExportContext::fromReport(report_, period_, companyId_, billingEnabled_, levelNames_,
                                  std::move(areas), calendar_, now, ownTime);
    context.timeZone = appliedDefaults_.dayTimeZone;
    return context;
}

ReportsSnapshotRequest ReportsModel::exportRequest(const ExportOptions& options,
                                                   Instant now) const {
    ReportsSnapshotRequest request;
    request.range = options.period.range(calendar_, now);
    request.calendar = calendar_;
    request.companyIds = options.areaIds();
    request.billingIncrementMinutes = billingIncrementMinutes_;
    request.billingEnabled = billingEnabled_;
    request.countsAgentTime = options.countsAgentTime();
    // Areas that are all gone give a report of none, never of all.
    request.goneFilterReadsAsAll = false;
    return request;
}

Report ReportsModel::exportReport(const ExportOptions& options, Instant now) const {
    const ReportsSnapshotRequest request = exportRequest(options, now);
    return db_->read([&] { return makeSnapshot(db_->writer(), request, now); });
}

ExportReport ReportsModel::exportDocument(const ExportOptions& options, Instant now) const {
    return ExportReport(exportReport(options, now), options);
}

std::string ReportsModel::exportCSV(const ExportOptions& options, Instant now) const {
    // Plain data: the stored names and every entry, whatever the document's switches say.
    // A CSV of entries prints their rows alone, so a year's totals, progress and buckets are
    // never made for it; a summary's rows are those totals.
    ReportsSnapshotRequest request = exportRequest(options, now);
    request.entriesOnly = options.csvContents == ExportCSVContents::entries;
    return options.csvText(db_->read([&] { return makeSnapshot(db_->writer(), request, now); }));
}

std::string ReportsModel::exportHTML(const ExportOptions& options, const ExportBranding& branding,
                                     Instant now, std::string_view locale) const {
    return exportDocument(options, now).html(branding, now, locale);
}

void ReportsModel::exportPreview(const ExportOptions& options, const ExportBranding& branding,
                                 Instant now, std::string locale,
                                 std::function<void(ExportPreviewResult)> delivered,
                                 std::function<void(std::exception_ptr)> failed) const {
    struct Outcome {
        std::optional<ExportPreviewResult> result;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    // The background work holds copies and the database handle, nothing of the model. The
    // handle's read takes the connection's lock for its whole transaction, so it waits for
    // (and never nests in) a read of the loop's thread.
    loop_->detach(
        [outcome, db = db_, request = exportRequest(options, now), options, branding, now,
         locale = std::move(locale)] {
            try {
                const Report report =
                    db->read([&] { return makeSnapshot(db->writer(), request, now); });
                outcome->result = ExportPreview::build(report, options, branding, now, locale);
            } catch (...) {
                outcome->failure = std::current_exception();
            }
        },
        [outcome, delivered = std::move(delivered), failed = std::move(failed)] {
            if (outcome->result) {
                delivered(std::move(*outcome->result));
            } else {
                failed(outcome->failure);
            }
        });
}

std::optional<std::string> ReportsModel::companyName(const Uuid& id, const Report& report) const {
    for (const Company& company : companyChoices_)
        if (company.id == id) return company.name;
    for (const CompanyTotal& total : report.companies)
        if (total.company.id == id) return total.company.name;
    return std::nullopt;
}

ExportScope ReportsModel::scope(const Report& report) const {
    if (!report.companyIds) return ExportScope::all();
    const std::set<Uuid>& filter = *report.companyIds;
    if (filter.size() == 1) {
        const std::optional<std::string> name = companyName(*filter.begin(), report);
        return name ? ExportScope::one(*name) : ExportScope::all();
    }
    std::vector<Uuid> ordered;
    for (const Company& company : companyChoices_)
        if (filter.count(company.id)) ordered.push_back(company.id);
    for (const CompanyTotal& total : report.companies) {
        const Uuid& id = total.company.id;
        if (filter.count(id) && std::find(ordered.begin(), ordered.end(), id) == ordered.end())
            ordered.push_back(id);
    }
    std::vector<std::string> names;
    for (const Uuid& id : ordered)
        if (std::optional<std::string> name = companyName(id, report)) names.push_back(*name);
    return ExportScope::several(std::move(names));
}

ReportPDF ReportsModel::pdf(const Report& report, const ReportPeriod& period, Instant exportedAt,
                            std::string_view locale, const ExportBranding& branding) const {
    return ReportPDF(report, period, scope(report).text(levelNames_), exportedAt, locale,
                     levelNames_, branding, true, true, std::string(ReportPDFScope::title), {});
}

ReportPDF ReportsModel::pdf(const Report& report, Instant exportedAt, std::string_view locale,
                            const ExportBranding& branding) const {
    return pdf(report, period_, exportedAt, locale, branding);
}

std::optional<ReportPDF> ReportsModel::pdf(Instant exportedAt, std::string_view locale) const {
    if (!report_) return std::nullopt;
    return pdf(*report_, exportedAt, locale, ExportBranding::quibDefault());
}

std::optional<Report> ReportsModel::currentReport(const Report& matching) const {
    if (!report_) return std::nullopt;
    if (!(report_->range == matching.range)) return std::nullopt;
    if (report_->companyIds != matching.companyIds) return std::nullopt;
    return report_;
}

ReportPDF ReportsModel::pdfForExport(const Report& given, Instant now, std::string_view locale) {
    refresh(now);
    const std::optional<Report> current = currentReport(given);
    const Report& chosen = current ? *current : given;
    // The window may show another period by now: its period names the laid-out report's days
    // only while it still covers them, else the report's own first and last day do.
    ReportPeriod period = period_;
    if (!(period_.range(calendar_, now) == chosen.range)) {
        const Instant last = std::max(chosen.range.lower, chosen.range.upper - Milliseconds{1});
        period = ReportPeriod::custom(DayKey(chosen.range.lower, chosen.calendar),
                                      DayKey(last, chosen.calendar));
    }
    return pdf(chosen, period, now, locale, ExportBranding::quibDefault());
}

}  // namespace quib
