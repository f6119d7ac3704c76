// Drawing a laid-out month to PDF bytes, the libraries and fonts already loaded: the export
// document of a month of two-line rows with header, summary and bars, laid out in memory, at
// 550 entries (about 25 pages) and at 3,300 entries (about 150 pages, a month as dense as the
// lists benchmark's last year). The layout is made once, outside the timings.
//
// Target: the 25-page month within 60 ms.
#include <benchmark/benchmark.h>

#include "PdfMonth.hpp"
#include "export/pdf/ReportPDFRenderer.hpp"

namespace quib {
namespace {

void drawMonth(benchmark::State& state) {
    const ExportReport exported = pdfbench::document(pdfbench::month(static_cast<int>(state.range(0))));
    const ReportPDF document(exported, ExportBranding::quibDefault(), exported.report.now, "en_GB");
    benchmark::DoNotOptimize(ReportPDFRenderer::data(document));  // loads the libraries
    std::size_t blocks = 0;
    for (const auto& page : document.pages) blocks += page.blocks.size();
    for (auto _ : state) {
        auto bytes = ReportPDFRenderer::data(document);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pages"] = static_cast<double>(document.pages.size());
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(drawMonth)->Arg(550)->Arg(3300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quib
