// Drawing a laid-out month to PDF bytes, the libraries and fonts already loaded: a month of
// two-line rows with header, summary and bars, at 25 pages (550 entries) and at 150 pages (a
// month as dense as the lists benchmark's last year).
#include <benchmark/benchmark.h>

#include <string>

#include "export/pdf/ReportPDFRenderer.hpp"

namespace quib {
namespace {

ReportPDF month(int pages) {
    ReportPDF made;
    made.title = "Time Report";
    made.scope.parts = {"Acme Ltd", "1 \u2013 31 March 2026"};
    made.scope.exported = "Exported 1 April 2026, 09:30";
    made.summary.tracked = "142:30";
    made.summary.billable = {"\u20AC 12,450.00"};
    made.summary.itemsLabel = "PROJECTS";
    made.summary.items = {{}, {}};
    made.summary.items[0].colorHex = "#F97316";
    made.summary.items[0].name = "Website";
    made.summary.items[0].share = "62%";
    made.summary.items[0].duration = "88:15";
    made.summary.items[0].amount = "\u20AC 7,720.00";
    made.summary.items[1].colorHex = "#3B82F6";
    made.summary.items[1].name = "App";
    made.summary.items[1].share = "38%";
    made.summary.items[1].duration = "54:15";
    made.summary.items[1].amount = "\u20AC 4,730.00";
    made.summary.effort = {{}, {}};
    made.summary.effort[0].colorHex = "#F97316";
    made.summary.effort[0].fraction = 0.62;
    made.summary.effort[1].colorHex = "#3B82F6";
    made.summary.effort[1].fraction = 0.38;
    ReportPDFBars bars;
    bars.showsValues = true;
    bars.barWidth = 10;
    for (int day = 1; day <= 31; ++day) {
        ReportPDFBar bar;
        bar.dateText = std::to_string(day);
        bar.showsLabel = day % 2 == 1;
        bar.fraction = (day % 7) / 7.0;
        bar.value = bar.fraction > 0 ? "5:00" : "";
        bar.segments = {{}, {}};
        bar.segments[0].colorHex = "#F97316";
        bar.segments[0].fraction = bar.fraction * 0.6;
        bar.segments[1].colorHex = "#3B82F6";
        bar.segments[1].fraction = bar.fraction * 0.4;
        bars.bars.push_back(bar);
    }
    made.chart.title = "BY DAY";
    made.chart.content = bars;
    made.chart.height = 119.475;
    made.columns = {
        {ReportPDFColumnKind::companyProject, "Company / Project", 42, 150, false},
        {ReportPDFColumnKind::time, "Time", 200, 90, false},
        {ReportPDFColumnKind::duration, "Duration", 400, 60, true},
        {ReportPDFColumnKind::amount, "Amount", 553, 70, true},
    };
    made.totals.count = "550 entries";
    made.totals.duration = "142:30:00";
    made.totals.amounts = {"\u20AC 12,450.00"};
    made.groupsByDay = true;
    made.timeZone = "Europe/Berlin";
    int entry = 0;
    for (int number = 1; number <= pages; ++number) {
        ReportPDFPage page;
        page.number = number;
        page.count = pages;
        double y = 0;
        if (number == 1) {
            page.blocks.push_back({ReportPDFBlockKind::header(), 0, 82.5});
            page.blocks.push_back({ReportPDFBlockKind::summary(), 82.5, 100});
            page.blocks.push_back({ReportPDFBlockKind::chart(), 182.5, 119.475});
            y = 302;
        } else {
            page.blocks.push_back({ReportPDFBlockKind::smallHeader(), 0, 73.5});
            y = 73.5;
        }
        page.blocks.push_back({ReportPDFBlockKind::tableHead(), y, 44.25});
        y += 44.25;
        bool first = true;
        while (y + 30.75 < 768.75) {
            if (entry % 20 == 0) {
                ReportPDFGroupHeader header{DayKey::unchecked("2026-03-02"), "", false, "", ""};
                header.title = "Monday " + std::to_string(entry / 20 + 1) + " Mar";
                header.count = "20 entries";
                header.total = "7:30";
                page.blocks.push_back({ReportPDFBlockKind::group(header), y, 20.25});
                y += 20.25;
                first = true;
            }
            ReportPDFRow row;
            row.todo = "\u2014";
            row.colorHex = entry % 2 ? "#F97316" : "#3B82F6";
            row.name = entry % 2 ? "Acme Ltd" : "Globex";
            row.detail = "Project " + std::to_string(entry % 12);
            row.time = std::to_string(8 + entry % 9) + ":00 \u2013 " + std::to_string(9 + entry % 9) + ":15";
            row.duration = "1:" + std::to_string(10 + entry % 50) + ":00";
            row.amount = "\u20AC " + std::to_string(50 + entry % 90) + ".00";
            page.blocks.push_back({ReportPDFBlockKind::row(row, !first), y, first ? 30 : 30.75});
            y += first ? 30 : 30.75;
            first = false;
            ++entry;
        }
        if (number == pages) page.blocks.push_back({ReportPDFBlockKind::totals(), y, 30});
        made.pages.push_back(page);
    }
    return made;
}

void drawMonth(benchmark::State& state) {
    const ReportPDF document = month(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(ReportPDFRenderer::data(document));  // loads the libraries
    std::size_t rows = 0;
    for (const auto& page : document.pages) rows += page.blocks.size();
    for (auto _ : state) {
        auto bytes = ReportPDFRenderer::data(document);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pages"] = static_cast<double>(document.pages.size());
    state.counters["blocks"] = static_cast<double>(rows);
}
BENCHMARK(drawMonth)->Arg(25)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quib
