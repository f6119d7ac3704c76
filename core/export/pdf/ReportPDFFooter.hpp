#pragma once
// The foot of every page: a hairline, the branding line, the page number and the provisional
// note when there is one.
#include <optional>
#include <string>

namespace quib {

class DrawingCanvas;

struct ReportPDFFooter {
    std::string text;
    std::string pageText;
    std::optional<std::string> note;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
