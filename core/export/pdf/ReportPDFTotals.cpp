#include "export/pdf/ReportPDFTotals.hpp"

namespace quib {

std::string ReportPDFTotals::text() const {
    static constexpr std::string_view joiner = " \u00B7 ";
    std::vector<std::string> pieces{count, duration};
    if (billed) pieces.push_back(*billed + " billed");
    pieces.insert(pieces.end(), amounts.begin(), amounts.end());
    for (const auto& extra : extras) pieces.push_back(extra.label + std::string(joiner) + extra.amount);
    std::string result;
    for (const auto& piece : pieces) {
        if (!result.empty()) result += joiner;
        result += piece;
    }
    return result;
}

}  // namespace quib
