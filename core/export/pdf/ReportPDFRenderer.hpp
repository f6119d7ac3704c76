#pragma once
// A laid-out report drawn as one PDF document: one A4 page per layout page, with the title
// and creator in its information. Drawing runs on the caller's thread and keeps nothing
// between calls but the loaded libraries and the font configuration.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "export/ExportBranding.hpp"
#include "export/ExportReport.hpp"
#include "export/pdf/ReportPDF.hpp"
#include "platform/DrawingLibrary.hpp"

namespace quib {

struct ReportPDFRenderer {
    // The PDF's bytes; none when the drawing libraries are missing (a null table) or the
    // PDF surface ends in an error.
    static std::optional<std::string> data(const ReportPDF& document,
                                           const DrawingLibrary* library = DrawingLibrary::shared());
    // Writes the PDF atomically: an existing file keeps its content when anything fails.
    // DrawingError when it cannot be drawn (nothing is written); the FileError of the write
    // unchanged.
    static void write(const ReportPDF& document, const std::filesystem::path& file,
                      const DrawingLibrary* library = DrawingLibrary::shared());
    // The export document laid out for drawing; the caller passes the user's locale.
    static ReportPDF document(const ExportReport& report, const ExportBranding& branding,
                              Instant exportedAt, std::string_view locale);
    // Lays the export out as `document` does and writes it as the other `write` does.
    static void write(const ExportReport& report, const ExportBranding& branding,
                      Instant exportedAt, std::string_view locale,
                      const std::filesystem::path& file,
                      const DrawingLibrary* library = DrawingLibrary::shared());
    // The document's information: the title, then its scope's parts, joined by " · ".
    static std::string title(const ReportPDF& document);
};

}  // namespace quib
