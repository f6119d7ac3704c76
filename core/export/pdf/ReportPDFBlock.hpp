#pragma once
// A block placed on a page: it spans the page's width, from `y` (points from the page's
// top) down by `height`.
#include "export/pdf/ReportPDFBlockKind.hpp"

namespace quib {

struct ReportPDFBlock {
    ReportPDFBlockKind kind;
    double y = 0;
    double height = 0;

    double bottom() const { return y + height; }

    friend bool operator==(const ReportPDFBlock&, const ReportPDFBlock&) = default;
};

}  // namespace quib
