#pragma once
// The facts of a report built for an export, kept so the form can tell why an export is
// blocked without building the report again.
#include <optional>
#include <string>

#include "reports/Report.hpp"

namespace quib {

struct ExportBuiltReport {
    bool holdsOneArea = false;
    bool isEmpty = false;
    long long skippedCount = 0;
    long long openQuestionCount = 0;

    static ExportBuiltReport of(const Report& report, long long skippedCount) {
        return {report.isOneCompany(), report.isEmpty(), skippedCount,
                static_cast<long long>(report.openQuestions.size())};
    }
    std::optional<std::string> openQuestionsNote() const {
        return ReportQuestion::exportNote(openQuestionCount);
    }

    friend bool operator==(const ExportBuiltReport&, const ExportBuiltReport&) = default;
};

}  // namespace quib
