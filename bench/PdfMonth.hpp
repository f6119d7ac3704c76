#pragma once
// A month of work built in memory for the PDF benchmarks: 12 companies of two projects
// each (one billed hourly, one not), entries of 5 to 25 minutes on the working days of
// March 2026, as many a day as the count needs; and its export document with money shown.
#include <string>
#include <vector>

#include "export/ExportOptions.hpp"
#include "export/ExportReport.hpp"
#include "model/Calendar.hpp"
#include "reports/Report.hpp"
#include "support/Uuid.hpp"

namespace quib::pdfbench {

inline const Calendar& calendar() {
    static const Calendar value("Europe/Berlin", 2, 4);
    return value;
}

inline Instant at(int day, int minute) { return *calendar().instant(2026, 3, day, 0, 0) + std::chrono::minutes(minute); }

inline Report month(int count) {
    ReportInputs inputs;
    inputs.calendar = calendar();
    inputs.range = InstantRange{at(1, 0), *calendar().instant(2026, 4, 1)};
    inputs.billingIncrementMinutes = 0;
    const char* colours[] = {"#F97316", "#3B82F6", "#10B981", "#EF4444", "#8B5CF6", "#EC4899"};
    for (int c = 0; c < 12; ++c) {
        Company company;
        company.id = DerivedID::make({"bench-company", std::to_string(c)});
        company.name = "Client " + std::to_string(c + 1);
        company.colorHex = colours[c % 6];
        company.currencyCode = c % 4 == 3 ? "USD" : "EUR";
        company.sortOrder = c;
        inputs.companies.push_back(company);
        for (int p = 0; p < 2; ++p) {
            Project project;
            project.id = DerivedID::make({"bench-project", std::to_string(c), std::to_string(p)});
            project.companyId = company.id;
            project.name = (p == 0 ? "Website " : "Support ") + std::to_string(c + 1);
            project.billingType = p == 0 ? BillingType::hourly : BillingType::nonBillable;
            project.rateMinor = 9000;
            project.sortOrder = p;
            inputs.projects.push_back(project);
        }
    }
    std::vector<int> days;
    for (int day = 1; day <= 31; ++day) {
        const int weekday = calendar().weekday(at(day, 12 * 60));
        if (weekday != 1 && weekday != 7) days.push_back(day);
    }
    const int perDay = (count + static_cast<int>(days.size()) - 1) / static_cast<int>(days.size());
    // Entries of 5 to 25 minutes from 07:00 on, as many a day as the count needs.
    for (int i = 0; i < count; ++i) {
        const int day = days[static_cast<std::size_t>(i / perDay)];
        const int slot = i % perDay;
        TimeEntry entry;
        entry.id = DerivedID::make({"bench-entry", std::to_string(i)});
        entry.projectId = inputs.projects[static_cast<std::size_t>((i * 7) % 24)].id;
        entry.startedAt = at(day, 7 * 60 + slot * (660 / perDay));
        entry.endedAt = entry.startedAt + std::chrono::minutes(5 + (i * 13) % 21);
        inputs.entries.push_back(entry);
    }
    return Report::compute(inputs, at(31, 23 * 60));
}

inline ExportReport document(const Report& report) {
    ExportContext context;
    context.period = ReportPeriod::thisMonth();
    context.billingEnabled = true;
    context.calendar = calendar();
    context.now = report.now;
    for (const CompanyTotal& total : report.companies) context.areas.push_back(ExportArea::of(total.company));
    ExportOptions options(context, ExportFormat::pdf);
    options.setMoney(true);
    options.skipShortEntries = false;
    return ExportReport(report, options);
}

}  // namespace quib::pdfbench
