// Laying out a month's export document as PDF pages, built in memory without a database:
// 550 entries over 12 companies (about 25 pages of two-line rows) and a month as dense as
// the lists benchmark's last year (about 3,300 entries, about 150 pages). Each run makes
// the whole `ReportPDF`: scope, chart, summary, rows with their texts, pagination.
//
// Targets: the 550-entry month within 5 ms, the 3,300-entry month within 25 ms.
#include <benchmark/benchmark.h>

#include "PdfMonth.hpp"
#include "export/pdf/ReportPDF.hpp"

namespace quib {
namespace {

void layOutMonth(benchmark::State& state) {
    const ExportReport export_ = pdfbench::document(pdfbench::month(static_cast<int>(state.range(0))));
    const ExportBranding branding = ExportBranding::quibDefault();
    std::size_t pages = 0;
    for (auto _ : state) {
        ReportPDF pdf(export_, branding, export_.report.now, "en_GB");
        pages = pdf.pages.size();
        benchmark::DoNotOptimize(pdf);
    }
    state.counters["entries"] = static_cast<double>(export_.report.entries.size());
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(layOutMonth)->Arg(550)->Arg(3300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quib
