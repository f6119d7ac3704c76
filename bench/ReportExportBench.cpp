// The report writers on the last year of the large database made by bench_MakeListsDatabase:
// the entries CSV, the summary CSV, the HTML page (data block, JSON text, escaping and
// template fill) and the export document of an HTML export (names replaced, short entries
// skipped, totals, slices, buckets and timeline made again). The report is built once,
// outside the timings.
//
//   bench_ReportExportBench <large data folder> [benchmark flags]
//
// Targets: the entries CSV within 30 ms, the summary within 1 ms, the page within 40 ms, the
// export document within 25 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "export/ExportArea.hpp"
#include "export/ExportContext.hpp"
#include "export/ExportOptions.hpp"
#include "export/ExportReport.hpp"
#include "export/ReportCSV.hpp"
#include "export/ReportHTML.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"
#include "services/DataServices.hpp"

namespace {

namespace fs = std::filesystem;

// Where the generated years of work end: 2024-05-01 07:00 UTC.
const quib::Instant dataEnd{quib::Milliseconds{1714546800000}};
const quib::Instant now = dataEnd + std::chrono::hours(1);

quib::Report yearReport(const fs::path& source, const quib::Calendar& calendar) {
    std::string pattern = (fs::temp_directory_path() / "quib-export-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    const fs::path root = pattern;
    fs::copy(source, root / "data", fs::copy_options::recursive);
    quib::Report report;
    {
        quib::AppDatabase::OpenOptions options;
        options.directory = root / "data";
        options.groupEndSteps = quib::DataServices::groupEndSteps();
        const auto app = quib::AppDatabase::onDisk(options);
        const quib::Instant end = calendar.startOfNextDay(dataEnd);
        const quib::InstantRange range{calendar.addingMonths(end, -12), end};
        report = app->read([&] {
            return quib::Report::build(app->writer(), range, now, calendar,
                                       std::optional<std::set<quib::Uuid>>{}, 15, true, false);
        });
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return report;
}

const quib::Calendar& calendar() {
    static const quib::Calendar value("Europe/London", 2);
    return value;
}

void entriesCSV(benchmark::State& state, const quib::Report* report) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text =
            quib::ReportCSV::entries(*report, calendar(), true, quib::LevelNames(), false);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["entries"] = static_cast<double>(report->entries.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}

void summaryCSV(benchmark::State& state, const quib::Report* report) {
    for (auto _ : state) {
        const std::string text =
            quib::ReportCSV::summary(*report, calendar(), true, quib::LevelNames());
        benchmark::DoNotOptimize(text.data());
    }
}

void htmlPage(benchmark::State& state, const quib::Report* report) {
    quib::ReportHTMLInput input;
    input.report = *report;
    input.title = "Year";
    input.generatedAt = now;
    input.calendar = calendar();
    input.branding = quib::ExportBranding::quibDefault();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string page = quib::ReportHTML::render(input);
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The options of an HTML export of the whole year that replaces names, with money and the
// table of entries, every company chosen.
quib::ExportOptions documentOptions(const quib::Report& report) {
    std::vector<quib::ExportArea> areas;
    for (const quib::CompanyTotal& total : report.companies) {
        areas.push_back(quib::ExportArea::of(total.company));
    }
    const quib::Instant last = report.range.upper - std::chrono::hours(12);
    const quib::ReportPeriod period = quib::ReportPeriod::custom(
        quib::DayKey(report.range.lower, calendar()), quib::DayKey(last, calendar()));
    quib::ExportOptions options(
        quib::ExportContext::fromReport(report, period, std::nullopt, true, quib::LevelNames(),
                                        std::move(areas), calendar(), now),
        quib::ExportFormat::html);
    options.period = period;
    options.setMoney(true);
    options.setTimeEntries(true);
    options.replaceNames = true;
    options.skipShortEntries = true;
    return options;
}

void exportDocument(benchmark::State& state, const quib::Report* report) {
    const quib::ExportOptions options = documentOptions(*report);
    std::size_t entries = 0;
    long long skipped = 0;
    for (auto _ : state) {
        const quib::ExportReport document(*report, options);
        entries = document.report.entries.size();
        skipped = document.skippedCount;
        benchmark::DoNotOptimize(document.report.entries.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["skipped"] = static_cast<double>(skipped);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <large data folder> [benchmark flags]\n", argv[0]);
        return 2;
    }
    static const quib::Report report = yearReport(argv[1], calendar());
    benchmark::RegisterBenchmark("csv/entries", entriesCSV, &report)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("csv/summary", summaryCSV, &report)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("html/page", htmlPage, &report)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("export/document", exportDocument, &report)
        ->Unit(benchmark::kMillisecond);
    return quib::bench::runBenchmarks(argc, argv, 2);
}
