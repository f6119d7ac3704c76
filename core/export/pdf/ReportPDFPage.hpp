#pragma once
// One A4 page of a laid-out report: its blocks from top to bottom.
#include <string>
#include <vector>

#include "export/pdf/ReportPDFBlock.hpp"

namespace quib {

struct ReportPDFPage {
    int number = 1;  // 1-based
    int count = 1;   // pages of the document
    std::vector<ReportPDFBlock> blocks;

    int id() const { return number; }
    std::string pageText() const;  // "Page 3 of 7"
    std::vector<ReportPDFRow> rows() const;
    std::vector<ReportPDFGroupHeader> groupHeaders() const;  // "(continued)" ones included
    bool contains(const ReportPDFBlockKind& kind) const;
    bool hasTotals() const { return contains(ReportPDFBlockKind::totals()); }
    bool hasTableHead() const { return contains(ReportPDFBlockKind::tableHead()); }

    friend bool operator==(const ReportPDFPage&, const ReportPDFPage&) = default;
};

}  // namespace quib
