#include "export/pdf/ReportPDFSummary.hpp"

#include <algorithm>

#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {

namespace {

using L = ReportPDFLayout;

constexpr double pageOneRoom = L::tableBottom - L::headerHeight;

int capacity(double room, double step) {
    const double q = room / step;
    // Truncation toward zero; a negative room still leaves one line.
    return std::max(1, static_cast<int>(q) + 1);
}

}  // namespace

int ReportPDFSummary::maxItems(double chartHeight) {
    return capacity(pageOneRoom - chartHeight - L::effortBarHeight -
                        (L::summaryItemFirstBaseline + L::summaryBarAfterItem),
                    L::summaryItemStep);
}

int ReportPDFSummary::maxBillable(double chartHeight, bool hasRoundingNote) {
    const double column = hasRoundingNote ? L::summaryBillableFirstBaseline + L::summaryNoteStep +
                                                L::summaryBarAfterNote
                                          : L::summaryBillableFirstBaseline + L::summaryBarAfterLine;
    return capacity(pageOneRoom - chartHeight - L::effortBarHeight - column,
                    L::summaryBillableLineStep);
}

std::vector<double> ReportPDFSummary::billableBaselines() const {
    std::vector<double> result;
    for (std::size_t i = 0; i < billable.size(); ++i) {
        result.push_back(L::summaryBillableFirstBaseline +
                         static_cast<double>(i) * L::summaryBillableLineStep);
    }
    return result;
}

double ReportPDFSummary::roundingNoteBaseline() const {
    const auto lines = billableBaselines();
    return (lines.empty() ? L::summaryTrackedBaseline : lines.back()) + L::summaryNoteStep;
}

std::vector<double> ReportPDFSummary::itemBaselines() const {
    std::vector<double> result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        result.push_back(L::summaryItemFirstBaseline + static_cast<double>(i) * L::summaryItemStep);
    }
    return result;
}

double ReportPDFSummary::effortBarTop() const {
    const auto lines = billableBaselines();
    double left = 0;
    if (roundingNote) {
        left = roundingNoteBaseline() + L::summaryBarAfterNote;
    } else {
        left = lines.empty() ? L::summaryBarAfterTracked : lines.back() + L::summaryBarAfterLine;
    }
    const auto itemLines = itemBaselines();
    const double right =
        (itemLines.empty() ? L::summaryItemsLabelBaseline : itemLines.back()) + L::summaryBarAfterItem;
    return std::max(left, right);
}

double ReportPDFSummary::height() const { return effortBarTop() + L::effortBarHeight; }

}  // namespace quib
