/*
 * Answers questions about a finished page by walking its blocks; nothing is cached, so each call
 * walks them again.
 */
#include "export/pdf/ReportPDFPage.hpp"

#include <algorithm>

namespace quib {

std::string ReportPDFPage::pageText() const {
    return "Page " + std::to_string(number) + " of " + std::to_string(count);
}

// Copies the rows in the order of the blocks; a page without any gives an empty list.
std::vector<ReportPDFRow> ReportPDFPage::rows() const {
    std::vector<ReportPDFRow> result;
    for (const auto& block : blocks) {
        if (const auto* row = block.kind.as<ReportPDFBlockKind::Row>()) result.push_back(row->row);
    }
    return result;
}

std::vector<ReportPDFGroupHeader> ReportPDFPage::groupHeaders() const {
    std::vector<ReportPDFGroupHeader> result;
    for (const auto& block : blocks) {
        if (const auto* group = block.kind.as<ReportPDFBlockKind::Group>()) {
            result.push_back(group->header);
        }
    }
    return result;
}

// Stops at the first equal block, and is false for a page without blocks.
bool ReportPDFPage::contains(const ReportPDFBlockKind& kind) const {
    return std::any_of(blocks.begin(), blocks.end(),
                       [&](const ReportPDFBlock& block) { return block.kind == kind; });
}

}  // namespace quib
