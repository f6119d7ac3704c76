#pragma once
// What one export produced: CSV text, an HTML page or the document the PDF layout draws,
// with the facts the caller turns into notes.
#include <string>
#include <variant>

#include "export/ExportReport.hpp"

namespace quib {

struct ExportOutput {
    struct CSV {
        std::string text;
        friend bool operator==(const CSV&, const CSV&) = default;
    };
    struct HTML {
        std::string page;
        friend bool operator==(const HTML&, const HTML&) = default;
    };
    using Content = std::variant<CSV, HTML, ExportReport>;

    Content content;
    long long skippedCount = 0;
    bool showsTodoTitles = false;
    long long openQuestionCount = 0;

    friend bool operator==(const ExportOutput&, const ExportOutput&) = default;
};

}  // namespace quib
