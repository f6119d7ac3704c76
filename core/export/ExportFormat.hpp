/*
 * Ties each format to its stored text, file extension and display title. Parsing searches the same
 * raw texts that writing uses, so a new format has to be in allCases to be read back.
 */
#pragma once
// The kinds of file an export writes.
#include <array>
#include <optional>
#include <string_view>

namespace quib {

enum class ExportFormat { pdf, html, csv };

struct ExportFormats {
    static constexpr std::array<ExportFormat, 3> allCases{ExportFormat::pdf, ExportFormat::html,
                                                          ExportFormat::csv};
    static constexpr std::string_view rawValue(ExportFormat format) {
        switch (format) {
            case ExportFormat::pdf: return "pdf";
            case ExportFormat::html: return "html";
            case ExportFormat::csv: return "csv";
        }
        // Reached only by a value outside the enumerators, since each of them returns above.
        return "pdf";
    }
    // The extension is the raw value itself, so changing one changes both.
    static constexpr std::string_view pathExtension(ExportFormat format) { return rawValue(format); }
    static constexpr std::string_view title(ExportFormat format) {
        switch (format) {
            case ExportFormat::pdf: return "PDF";
            case ExportFormat::html: return "HTML";
            case ExportFormat::csv: return "CSV";
        }
        return "PDF";
    }
    // Exact and case-sensitive: "PDF" names nothing.
    static constexpr std::optional<ExportFormat> fromRawValue(std::string_view raw) {
        for (ExportFormat format : allCases) {
            if (rawValue(format) == raw) return format;
        }
        return std::nullopt;
    }
};

}  // namespace quib
